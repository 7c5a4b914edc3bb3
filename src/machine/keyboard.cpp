/*
 * Scan codes queue up and pass one at a time through a one-byte buffer; reading port 0x60 frees
 * it, and the next queued byte is offered after kByteGap.
 */
#include "machine/keyboard.h"

#include "machine/machine.h"

namespace machine {

Keyboard::Keyboard(Machine& m) : m_(m) {}

void Keyboard::send(std::uint8_t scanCode) {
  queue_.push_back(scanCode);
  if (!full_ && !offerPending_) offer();
}

void Keyboard::offer() {
  offerPending_ = false;
  if (full_ || queue_.empty()) return;
  data_ = queue_.front();
  queue_.pop_front();
  full_ = true;
  m_.pic().raise(1);
}

std::uint8_t Keyboard::in8(std::uint16_t port) {
  if (port == 0x64) return full_ ? 0x1D : 0x1C;
  if (port != 0x60) return 0xFF;
  if (full_) {
    full_ = false;
    if (!queue_.empty() && !offerPending_) {
      offerPending_ = true;
      m_.events().schedule(m_.now() + kByteGap, [this] { offer(); });
    }
  }
  // With nothing waiting, a read repeats the last byte.
  return data_;
}

}  // namespace machine
