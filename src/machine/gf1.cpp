#include "machine/gf1.h"

#include "machine/machine.h"

namespace machine {

Gf1::Gf1(Machine& m, std::uint16_t base, int irqLine) : m_(m), base_(base), irq_(irqLine) {}

std::uint8_t Gf1::in8(std::uint16_t) { return 0xFF; }
void Gf1::out8(std::uint16_t, std::uint8_t) {}
void Gf1::catchUp() {}
void Gf1::takeAudio(std::vector<std::int16_t>&) {}

}  // namespace machine
