#pragma once
// The keyboard controller's data side: set-1 scan codes at port 0x60, one
// byte at a time, each announced by IRQ 1; status at 0x64 (bit 0: a byte is
// waiting).
#include <cstdint>
#include <deque>

#include "machine/device.h"
#include "machine/events.h"

namespace machine {

class Machine;

class Keyboard : public PortDevice {
 public:
  // Gap between one byte being read and the next being offered.
  static constexpr Time kByteGap = 500'000'000;  // 0.5 ms

  explicit Keyboard(Machine& m);

  // A scan code from the keyboard (press, or release with bit 7 set).
  void send(std::uint8_t scanCode);
  void pressAndRelease(std::uint8_t scanCode) {
    send(scanCode);
    send(static_cast<std::uint8_t>(scanCode | 0x80));
  }
  std::size_t queued() const { return queue_.size() + (full_ ? 1 : 0); }

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t, std::uint8_t) override {}

 private:
  void offer();

  Machine& m_;
  std::deque<std::uint8_t> queue_;
  bool full_ = false;
  bool offerPending_ = false;
  std::uint8_t data_ = 0;
};

}  // namespace machine
