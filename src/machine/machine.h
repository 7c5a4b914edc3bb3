#pragma once
// The virtual PC: one deterministic virtual clock and event queue, the port
// bus and the devices on it, display memory behind the VGA, and the CPU's
// interrupt flag and interrupt acknowledge. Everything runs on the caller's
// thread; virtual time advances only inside the operations below.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "machine/events.h"
#include "machine/gf1.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/time.h"
#include "machine/trace.h"
#include "machine/vga.h"

namespace machine {

struct MachineConfig {
  // An ISA bus cycle to a port.
  Time portAccessCost = picosFromMicros(1);
  // One byte written to or read from display memory on an ISA-class card:
  // a 64,000-byte frame copy takes 13 ms.
  Time displayByteCost = 203'125;
  // The sound card, set like its jumpers.
  bool soundCard = true;
  std::uint16_t soundBase = 0x240;
  int soundIrq = 5;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  Time now() const { return now_; }
  EventQueue& events() { return events_; }

  // --- the CPU's bus operations ----------------------------------------------
  std::uint8_t in8(std::uint16_t port);
  void out8(std::uint16_t port, std::uint8_t value);
  std::uint16_t in16(std::uint16_t port);
  void out16(std::uint16_t port, std::uint16_t value);
  // Exactly `while ((in8(port) & mask) != value) {}`, fast-forwarded: the reads
  // that could only return the same value are skipped in whole read cycles.
  std::uint8_t pollUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t value);

  // Display memory at physical 0xA0000-0xBFFFF, through the VGA's CPU side.
  void memWrite(std::uint32_t address, std::uint8_t value);
  std::uint8_t memRead(std::uint32_t address);
  void memWriteBlock(std::uint32_t address, const std::uint8_t* src, std::size_t count);
  void memFill(std::uint32_t address, std::uint8_t value, std::size_t count);
  void memReadBlock(std::uint32_t address, std::uint8_t* dst, std::size_t count);

  // Lets time pass with no bus activity (a halted CPU): up to the next event,
  // which then fires, or to `limit`, whichever is first.
  void idle(Time limit = kNever);
  // Spends `dt` of processor time, then serves what fell due.
  void spend(Time dt);

  // --- interrupts ---------------------------------------------------------------
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on);
  // Called with the line number of every interrupt the CPU takes; the
  // interrupt flag is clear during the call and restored after it (IRET).
  void setInterruptSink(std::function<void(int line)> sink) { sink_ = std::move(sink); }
  // Fires due events and takes pending interrupts.
  void service();

  // --- devices -------------------------------------------------------------------
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Keyboard& keyboard() { return keyboard_; }
  Vga& vga() { return vga_; }
  Gf1* gf1() { return gf1_.get(); }
  Trace& trace() { return trace_; }

  void mapPorts(std::uint16_t first, std::uint16_t last, PortDevice* device);

 private:
  PortDevice* device(std::uint16_t port) const { return ports_[port]; }
  template <typename Chunk>
  void displayBlock(std::uint32_t address, std::size_t count, Chunk chunk);

  MachineConfig config_;
  Time now_ = 0;
  EventQueue events_;
  std::array<PortDevice*, 65536> ports_{};
  bool interruptFlag_ = false;
  int servicing_ = 0;
  std::function<void(int)> sink_;
  Trace trace_;

  Pic pic_;
  Pit pit_;
  Keyboard keyboard_;
  Vga vga_;
  std::unique_ptr<Gf1> gf1_;
};

}  // namespace machine
