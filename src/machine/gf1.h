#pragma once
// The GF1 synthesiser of the sound card. (Stub until the synthesiser lands:
// it decodes its ports and reads back as an idle card.)
#include <cstdint>
#include <vector>

#include "machine/device.h"

namespace machine {

class Machine;

class Gf1 : public PortDevice {
 public:
  static constexpr int kOutputRate = 44100;

  Gf1(Machine& m, std::uint16_t base, int irqLine);

  std::uint16_t base() const { return base_; }
  int irqLine() const { return irq_; }

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;

  // Synthesises output up to the machine's current time.
  void catchUp();
  // Moves the stereo 16-bit samples produced so far (left, right, ...) to `out`.
  void takeAudio(std::vector<std::int16_t>& out);

 private:
  Machine& m_;
  std::uint16_t base_;
  int irq_;
};

}  // namespace machine
