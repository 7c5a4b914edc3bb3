#pragma once
// The GF1 straight through the machine's ports, at its default base 0x240:
// what a test writes when it talks to the card itself rather than through
// the show's driver.
#include <cstdint>

#include "machine/machine.h"

namespace testing_support {

struct Gf1Ports {
  machine::Machine& m;
  std::uint16_t base = 0x240;

  void selectVoice(std::uint8_t v) { m.out8(static_cast<std::uint16_t>(base + 0x102), v); }
  void write8(std::uint8_t reg, std::uint8_t v) {
    m.out8(static_cast<std::uint16_t>(base + 0x103), reg);
    m.out8(static_cast<std::uint16_t>(base + 0x105), v);
  }
  void write16(std::uint8_t reg, std::uint16_t v) {
    m.out8(static_cast<std::uint16_t>(base + 0x103), reg);
    m.out16(static_cast<std::uint16_t>(base + 0x104), v);
  }
  std::uint16_t read16(std::uint8_t reg) {
    m.out8(static_cast<std::uint16_t>(base + 0x103), reg);
    return m.in16(static_cast<std::uint16_t>(base + 0x104));
  }
  // A voice's address register pair (position 0x0A, loop start 0x02, loop
  // end 0x04), from the card's own fixed-point value: byte address << 9,
  // nine bits of fraction below.
  void writeFixedAddress(std::uint8_t high, std::uint32_t fixed) {
    write16(high, static_cast<std::uint16_t>(fixed >> 16));
    write16(static_cast<std::uint8_t>(high + 1), static_cast<std::uint16_t>(fixed));
  }
  // The same pair from a whole byte address.
  void writeByteAddress(std::uint8_t high, std::uint32_t byteAddress) { writeFixedAddress(high, byteAddress << 9); }
};

}  // namespace testing_support
