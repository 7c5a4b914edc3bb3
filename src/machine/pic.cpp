/*
 * Ranks interrupt requests on two cascaded chips and hands them out one at a time. raise() sets a
 * bit in irr, acknowledge() moves the winner to isr, and an end-of-interrupt write clears it
 * there, letting equal and lower ranks through again. A masked request stays in irr and can win
 * once its mask bit is cleared.
 */
#include "machine/pic.h"

namespace machine {

Pic::Pic() {
  // As DOS leaves them: vectors 08h and 70h, timer, keyboard and the cascade
  // open on the master, everything on the slave closed.
  chips_[0].vectorBase = 0x08;
  chips_[0].imr = 0xB8;
  chips_[1].vectorBase = 0x70;
  chips_[1].imr = 0xFF;
}

// One bit holds each line's request, so a second edge before the acknowledge merges with the
// first.
void Pic::raise(int line) {
  if (line < 0 || line > 15) return;
  if (line < 8)
    chips_[0].irr |= static_cast<std::uint8_t>(1u << line);
  else
    chips_[1].irr |= static_cast<std::uint8_t>(1u << (line - 8));
}

int Pic::winner(const Chip& c, std::uint8_t extra) {
  std::uint8_t pending = static_cast<std::uint8_t>((c.irr | extra) & ~c.imr);
  for (int i = 0; i < 8; ++i) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    if (c.isr & bit) return -1;  // something of higher or equal rank is in service
    if (pending & bit) return i;
  }
  return -1;
}

bool Pic::slaveRequesting() const { return winner(chips_[1], 0) >= 0; }

bool Pic::ranksRequest() const { return winner(chips_[0], slaveRequesting() ? 0x04 : 0) >= 0; }

int Pic::acknowledge() {
  int m = winner(chips_[0], slaveRequesting() ? 0x04 : 0);
  if (m < 0) return -1;
  std::uint8_t mbit = static_cast<std::uint8_t>(1u << m);
  // A slave interrupt occupies both chips, so it needs an end-of-interrupt on each. Until the
  // master's bit 2 clears, even higher-ranking slave lines wait.
  if (m == 2 && slaveRequesting()) {
    int s = winner(chips_[1], 0);
    std::uint8_t sbit = static_cast<std::uint8_t>(1u << s);
    chips_[1].irr &= static_cast<std::uint8_t>(~sbit);
    chips_[1].isr |= sbit;
    chips_[0].isr |= mbit;
    chips_[0].irr &= static_cast<std::uint8_t>(~mbit);
    return 8 + s;
  }
  chips_[0].irr &= static_cast<std::uint8_t>(~mbit);
  chips_[0].isr |= mbit;
  return m;
}

std::uint8_t Pic::in8(std::uint16_t port) {
  Chip& c = chips_[port >= 0xA0 ? 1 : 0];
  if (port & 1) return c.imr;
  return c.readIsr ? c.isr : c.irr;
}

void Pic::out8(std::uint16_t port, std::uint8_t value) { write(chips_[port >= 0xA0 ? 1 : 0], (port & 1) != 0, value); }

void Pic::write(Chip& c, bool odd, std::uint8_t value) {
  if (!odd) {
    // Drops pending requests and unmasks the chip's lines. The next odd-port writes then count as
    // setup, not as masks: three after 0x11, two after 0x10.
    if (value & 0x10) {  // ICW1 starts an initialisation
      c.icwStep = 2;
      c.icw4Needed = (value & 1) != 0;
      c.imr = 0;
      c.isr = 0;
      c.irr = 0;
      c.readIsr = false;
      return;
    }
    if (value & 0x08) {  // OCW3
      if (value & 0x02) c.readIsr = (value & 1) != 0;
      return;
    }
    // OCW2: end of interrupt
    std::uint8_t cmd = value & 0xE0;
    if (cmd == 0x20) {  // non-specific: the highest-ranking bit in service
      for (int i = 0; i < 8; ++i)
        if (c.isr & (1u << i)) {
          c.isr &= static_cast<std::uint8_t>(~(1u << i));
          break;
        }
    } else if (cmd == 0x60) {  // specific
      c.isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
    }
    return;
  }
  switch (c.icwStep) {
    case 2:
      c.vectorBase = value & 0xF8;
      c.icwStep = 3;
      return;
    case 3:
      c.icwStep = c.icw4Needed ? 4 : 0;
      return;
    case 4:
      c.icwStep = 0;
      return;
    default:
      c.imr = value;
  }
}

}  // namespace machine
