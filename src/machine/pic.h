#pragma once
// The pair of 8259 interrupt controllers, master at 0x20/0x21 and slave at
// 0xA0/0xA1 cascaded through master line 2, programmed as DOS leaves them:
// edge triggered, fully nested priority, non-specific end-of-interrupt.
#include <array>
#include <cstdint>

#include "machine/device.h"

namespace machine {

class Pic : public PortDevice {
 public:
  Pic();

  // A device's interrupt request edge on line 0..15.
  void raise(int line);
  // True when an unmasked request outranks everything in service. Asked at
  // every bus operation, so the usual answer (no request at all) is inline.
  bool hasRequest() const { return (chips_[0].irr | chips_[1].irr) != 0 && ranksRequest(); }
  // The CPU's interrupt acknowledge: moves the winning request into service
  // and returns its line (0..15). Only valid when hasRequest().
  int acknowledge();

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t mask(int chip) const { return chips_[chip].imr; }
  std::uint8_t inService(int chip) const { return chips_[chip].isr; }

 private:
  struct Chip {
    std::uint8_t irr = 0, isr = 0, imr = 0xFF;
    std::uint8_t icwStep = 0;  // 0: operational; 2..4: expecting that ICW
    bool icw4Needed = false;
    bool readIsr = false;  // OCW3 register read select
    std::uint8_t vectorBase = 0;
  };
  // Highest-priority pending line on a chip (0..7) that beats its in-service
  // bits, or -1. `extra` adds request bits (the cascade).
  static int winner(const Chip& c, std::uint8_t extra);
  bool slaveRequesting() const;
  bool ranksRequest() const;
  void write(Chip& c, bool odd, std::uint8_t value);

  std::array<Chip, 2> chips_;
};

}  // namespace machine
