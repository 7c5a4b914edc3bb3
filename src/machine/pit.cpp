#include "machine/pit.h"

#include "machine/machine.h"

namespace machine {

Pit::Pit(Machine& m) : m_(m) {}

std::uint16_t Pit::currentCount() const {
  if (!counting_) return static_cast<std::uint16_t>(reload_);
  std::int64_t e = ticksFromPicos(m_.now() - loadTime_, kClockHz);
  std::int64_t r = reload_;
  switch (mode_) {
    case 0:
      // Keeps running below zero: a reload of 10 reads 0xFFFE after 12 ticks.
      return static_cast<std::uint16_t>((r - e) & 0xFFFF);
    case 3: {
      // Counts down by two through each half period.
      std::int64_t half = (r + 1) / 2;
      // With a reload of 65536 and 40,000 ticks elapsed, inHalf is 7,232 and the count reads
      // 51,072.
      std::int64_t inHalf = e % half;
      return static_cast<std::uint16_t>((r - 2 * inHalf) & 0xFFFF);
    }
    default:
      return static_cast<std::uint16_t>((r - (e % r)) & 0xFFFF);
  }
}

std::uint8_t Pit::in8(std::uint16_t port) {
  if (port != 0x40) return 0xFF;
  std::uint16_t v = latched_ ? latch_ : currentCount();
  std::uint8_t out;
  if (access_ == 1) {
    out = static_cast<std::uint8_t>(v);
    latched_ = false;
  } else if (access_ == 2) {
    out = static_cast<std::uint8_t>(v >> 8);
    latched_ = false;
  } else {
    out = readHigh_ ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
    // A low-then-high read keeps the latch until the high byte is out, so both halves come from
    // one count.
    if (readHigh_) latched_ = false;
    readHigh_ = !readHigh_;
  }
  return out;
}

void Pit::out8(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // only channel 0 is modelled
    int access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      latch_ = currentCount();
      latched_ = true;
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    if (mode_ > 5) mode_ -= 4;  // 6 and 7 are aliases of 2 and 3
    writeHigh_ = false;
    readHigh_ = false;
    latched_ = false;
    // A new control word stops the channel until its count is written.
    counting_ = false;
    if (pending_) m_.events().cancel(pending_);
    pending_ = 0;
    return;
  }
  if (port != 0x40) return;
  if (access_ == 1) {
    load(value);
  } else if (access_ == 2) {
    load(static_cast<std::uint32_t>(value) << 8);
  } else if (!writeHigh_) {
    lowByte_ = value;
    writeHigh_ = true;
  } else {
    writeHigh_ = false;
    load(lowByte_ | (static_cast<std::uint32_t>(value) << 8));
  }
}

void Pit::load(std::uint32_t reload) {
  reload_ = reload == 0 ? 65536 : reload;
  counting_ = true;
  loadTime_ = m_.now();
  periodsDone_ = 0;
  if (pending_) m_.events().cancel(pending_);
  pending_ = 0;
  scheduleNext();
  if (onProgrammed) onProgrammed(mode_, reload_);
}

void Pit::scheduleNext() {
  // Counted from loadTime_, not from the previous event, so the rounding of single instants does
  // not accumulate.
  Time at = loadTime_ + picosFromTicks((periodsDone_ + 1) * static_cast<std::int64_t>(reload_), kClockHz);
  pending_ = m_.events().schedule(at, [this] { fire(); });
}

void Pit::fire() {
  // This event is spent, so a later load() or control word must not try to cancel its id.
  pending_ = 0;
  ++periodsDone_;
  m_.pic().raise(0);
  if (mode_ != 0 && mode_ != 1 && mode_ != 4 && mode_ != 5) scheduleNext();
}

}  // namespace machine
