#pragma once
// A device on the I/O port bus.
#include <cstdint>

#include "machine/time.h"

namespace machine {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t in8(std::uint16_t port) = 0;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
  // A 16-bit access reaches an 8-bit device as two byte cycles, low byte at
  // `port`, high byte at `port + 1`. Devices with 16-bit ports override.
  virtual std::uint16_t in16(std::uint16_t port) {
    std::uint16_t lo = in8(port);
    return static_cast<std::uint16_t>(lo | (in8(static_cast<std::uint16_t>(port + 1)) << 8));
  }
  virtual void out16(std::uint16_t port, std::uint16_t value) {
    out8(port, static_cast<std::uint8_t>(value));
    out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }
  // Earliest instant after `now` at which a read of `port` may return a
  // different value with no other access in between; kNever when it cannot
  // change by itself. Lets a polling loop be fast-forwarded exactly.
  virtual Time nextChange(std::uint16_t /*port*/, Time /*now*/) { return kNever; }
};

}  // namespace machine
