#pragma once
// The 8254 interval timer, channel 0: 1,193,182 Hz input clock, raises IRQ 0.
// Modes 0 (interrupt on terminal count), 2 (rate generator) and 3 (square
// wave); low/high byte access; divisor 0 means 65536; the running count can
// be read without a latch.
#include <cstdint>
#include <functional>

#include "machine/device.h"
#include "machine/events.h"

namespace machine {

class Machine;

class Pit : public PortDevice {
 public:
  static constexpr std::int64_t kClockHz = 1'193'182;

  explicit Pit(Machine& m);

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;

  int mode() const { return mode_; }
  std::uint32_t divisor() const { return reload_; }  // 1..65536
  bool counting() const { return counting_; }
  // The live count of channel 0 at the machine's current time.
  std::uint16_t currentCount() const;

  // Called whenever channel 0 is reprogrammed (control word or full count).
  std::function<void(int mode, std::uint32_t divisor)> onProgrammed;

 private:
  void load(std::uint32_t reload);
  void scheduleNext();
  void fire();

  Machine& m_;
  int access_ = 3;  // 1 low only, 2 high only, 3 low then high
  int mode_ = 3;
  std::uint32_t reload_ = 65536;
  bool counting_ = false;
  Time loadTime_ = 0;
  std::int64_t periodsDone_ = 0;
  EventQueue::Id pending_ = 0;
  bool writeHigh_ = false;  // next data write is the high byte
  std::uint8_t lowByte_ = 0;
  bool readHigh_ = false;  // next data read is the high byte
  bool latched_ = false;
  std::uint16_t latch_ = 0;
};

}  // namespace machine
