/*
 * Accesses run on a virtual clock: each first calls service(), which fires due events and delivers
 * interrupts, then touches the device, and only then adds its cost to now_. A device therefore
 * sees the instant at which the access starts. Polling and block transfers jump over stretches in
 * which nothing can happen, yet stay on the same access cycles as a loop of single accesses.
 */
#include "machine/machine.h"

#include <algorithm>

namespace machine {

namespace {
// Reads of ports that no device decodes float high.
class OpenBus : public PortDevice {
 public:
  std::uint8_t in8(std::uint16_t) override { return 0xFF; }
  void out8(std::uint16_t, std::uint8_t) override {}
};
OpenBus openBus;
}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config), pit_(*this), keyboard_(*this), vga_(*this) {
  ports_.fill(&openBus);
  mapPorts(0x20, 0x21, &pic_);
  mapPorts(0xA0, 0xA1, &pic_);
  mapPorts(0x40, 0x43, &pit_);
  mapPorts(0x60, 0x60, &keyboard_);
  mapPorts(0x64, 0x64, &keyboard_);
  mapPorts(0x3C0, 0x3DF, &vga_);
  if (config_.soundCard) {
    gf1_ = std::make_unique<Gf1>(*this, config_.soundBase, config_.soundIrq);
    // The card decodes base+0x000..0x00F and base+0x100..0x10F.
    mapPorts(config_.soundBase, static_cast<std::uint16_t>(config_.soundBase + 0x0F), gf1_.get());
    mapPorts(static_cast<std::uint16_t>(config_.soundBase + 0x100),
             static_cast<std::uint16_t>(config_.soundBase + 0x10F), gf1_.get());
  }
}

void Machine::mapPorts(std::uint16_t first, std::uint16_t last, PortDevice* dev) {
  // The counter is wider than a port number so that a range ending at 0xFFFF still terminates.
  for (std::uint32_t p = first; p <= last; ++p) ports_[p] = dev ? dev : &openBus;
}

// A handler's own accesses can move the clock, so after each interrupt the loop goes back to due
// events before looking for another request. The flag is down while the sink runs: nested calls
// still fire events but deliver no interrupt unless the handler raises the flag itself.
void Machine::service() {
  for (;;) {
    while (events_.runOne(now_)) {
    }
    if (interruptFlag_ && sink_ && pic_.hasRequest()) {
      int line = pic_.acknowledge();
      interruptFlag_ = false;
      ++servicing_;
      sink_(line);
      --servicing_;
      interruptFlag_ = true;  // IRET restores the flag that let it in
      continue;
    }
    return;
  }
}

void Machine::setInterruptFlag(bool on) {
  interruptFlag_ = on;
  // Requests held back while the flag was down are delivered before this returns.
  if (on) service();
}

std::uint8_t Machine::in8(std::uint16_t port) {
  service();
  std::uint8_t v = device(port)->in8(port);
  now_ += config_.portAccessCost;
  return v;
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
  service();
  device(port)->out8(port, value);
  now_ += config_.portAccessCost;
}

std::uint16_t Machine::in16(std::uint16_t port) {
  service();
  std::uint16_t v = device(port)->in16(port);
  now_ += config_.portAccessCost;
  return v;
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
  service();
  device(port)->out16(port, value);
  now_ += config_.portAccessCost;
}

std::uint8_t Machine::pollUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t value) {
  const Time cost = config_.portAccessCost;
  for (;;) {
    service();
    std::uint8_t v = device(port)->in8(port);
    now_ += cost;
    if ((v & mask) == value) return v;
    // Every read until the port can change or an event falls due returns the
    // same value: jump to the first read cycle at or after that instant.
    Time target = std::min(device(port)->nextChange(port, now_), events_.nextTime());
    if (target == kNever) continue;  // nothing can ever change it; keep polling honestly
    if (target > now_) {
      // Rounding up keeps the reads in phase: at a cost of 10, a target 25 away takes 3 steps and
      // moves the clock by 30.
      Time steps = (target - now_ + cost - 1) / cost;
      now_ += steps * cost;
    }
  }
}

template <typename Chunk>
void Machine::displayBlock(std::uint32_t address, std::size_t count, Chunk chunk) {
  const Time cost = config_.displayByteCost;
  std::size_t done = 0;
  while (done < count) {
    service();
    // Bytes that complete before the next event are written in one go; the
    // event then fires between two bytes, as it would during a string move.
    std::size_t n = count - done;
    Time next = events_.nextTime();
    if (next != kNever && cost > 0) {
      Time room = next - now_;
      // Rounds up as well: at a cost of 300 with an event 1000 away, 4 bytes go out, the clock
      // moves 1200, and the event fires before the fifth.
      std::size_t fit = room <= 0 ? 1 : static_cast<std::size_t>((room + cost - 1) / cost);
      n = std::min(n, std::max<std::size_t>(fit, 1));
    }
    chunk(address + static_cast<std::uint32_t>(done), done, n);
    now_ += static_cast<Time>(n) * cost;
    done += n;
  }
  // The last chunk may have carried the clock past an event.
  service();
}

void Machine::memWrite(std::uint32_t address, std::uint8_t value) {
  service();
  vga_.cpuWrite(address, value);
  now_ += config_.displayByteCost;
}

std::uint8_t Machine::memRead(std::uint32_t address) {
  service();
  std::uint8_t v = vga_.cpuRead(address);
  now_ += config_.displayByteCost;
  return v;
}

void Machine::memWriteBlock(std::uint32_t address, const std::uint8_t* src, std::size_t count) {
  displayBlock(address, count,
               [&](std::uint32_t a, std::size_t off, std::size_t n) { vga_.cpuWriteBlock(a, src + off, 0, n); });
}

void Machine::memFill(std::uint32_t address, std::uint8_t value, std::size_t count) {
  displayBlock(address, count,
               [&](std::uint32_t a, std::size_t, std::size_t n) { vga_.cpuWriteBlock(a, nullptr, value, n); });
}

void Machine::memReadBlock(std::uint32_t address, std::uint8_t* dst, std::size_t count) {
  displayBlock(address, count, [&](std::uint32_t a, std::size_t off, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[off + i] = vga_.cpuRead(a + static_cast<std::uint32_t>(i));
  });
}

void Machine::idle(Time limit) {
  service();
  // Stops at whichever comes first, so a caller waiting for the limit may have to call again. A
  // limit already past leaves the clock alone.
  Time next = std::min(events_.nextTime(), limit);
  if (next == kNever) return;
  if (next > now_) now_ = next;
  service();
}

void Machine::spend(Time dt) {
  // The whole span is added first, so events falling inside it run with the clock already at its
  // end.
  now_ += dt;
  service();
}

}  // namespace machine
