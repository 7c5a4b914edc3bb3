#pragma once
// The GF1 synthesiser of the sound card: its ports and registers, 1 MiB of
// sample memory, 32 voices with 8-bit forward playback (one-shot or looped),
// logarithmic volume with ramps, pan, the two timers and the interrupt latch.
//
// The card is sample-accurate: before any port access takes effect it
// synthesises every output sample up to the machine's current time, so a
// register write lands at its virtual instant. Output runs at
// 617,400 / N samples a second for N active voices (44,100 with 14).
//
// The board's interrupt jumper is modelled: the card drives the PIC only
// when its interrupt latch names the line it is wired to (line 2 arrives on
// the AT's line 9).
#include <array>
#include <cstdint>
#include <vector>

#include "machine/device.h"
#include "machine/events.h"
#include "machine/time.h"

namespace machine {

class Machine;

class Gf1 : public PortDevice {
 public:
  static constexpr int kOutputRate = 44100;
  static constexpr int kVoices = 32;
  static constexpr std::uint32_t kDramSize = 1u << 20;

  Gf1(Machine& m, std::uint16_t base, int irqLine);

  std::uint16_t base() const { return base_; }
  int irqLine() const { return irq_; }

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t in16(std::uint16_t port) override;
  void out16(std::uint16_t port, std::uint16_t value) override;

  // Synthesises output up to the machine's current time.
  void catchUp();
  // Appends the stereo 16-bit samples produced so far (left, right, ...) to
  // `out` and forgets them. Output nobody takes is kept for at most
  // kKeptSeconds (the oldest is dropped).
  void takeAudio(std::vector<std::int16_t>& out);
  static constexpr int kKeptSeconds = 10;
  // Whether anything takes the output (the default). While nothing does,
  // the card makes no samples and takeAudio hands over none, but every
  // voice position, loop and end flag, ramp, timer and interrupt moves on
  // exactly as it would: a listener that comes later hears what it would
  // have heard from the start.
  void setListened(bool listened);

  // Frames (stereo pairs) synthesised since power-on.
  std::uint64_t framesProduced() const { return framesTotal_; }

  // Inspection for tests and tools.
  const std::uint8_t* dram() const { return dram_.data(); }
  bool voiceRunning(int v) const { return (voices_[v & 31].control & 0x03) == 0; }
  std::uint16_t voiceVolume(int v) const { return voices_[v & 31].volume; }
  bool rampRunning(int v) const { return (voices_[v & 31].volumeControl & 0x03) == 0; }

 private:
  struct Voice {
    std::uint8_t control = 0x03;  // register 0x00: bits 0-1 stop
    std::uint16_t fc = 0;         // register 0x01
    std::uint32_t loopStart = 0;  // address << 9 | fraction
    std::uint32_t loopEnd = 0;
    std::uint32_t position = 0;
    std::uint8_t rampRate = 0;          // register 0x06
    std::uint8_t rampStart = 0;         // register 0x07 (EEEEMMMM)
    std::uint8_t rampEnd = 0;           // register 0x08
    std::uint16_t volume = 0;           // register 0x09; 12 bits used (>> 4)
    std::uint8_t pan = 7;               // register 0x0C
    std::uint8_t volumeControl = 0x03;  // register 0x0D: bits 0-1 stop, bit 6 down
    std::uint16_t rampCounter = 0;      // output samples since the last ramp step
  };

  struct Timer {
    std::uint8_t count = 0;  // the register; the period is (256 - count) units
    bool running = false;
    Time due = 0;  // the instant of the next overflow
    EventQueue::Id event = 0;
    bool scheduled = false;
  };

  void writeRegister(std::uint8_t reg, std::uint16_t word);
  std::uint16_t readRegister(std::uint8_t reg);
  void writeReset(std::uint8_t value);
  void setActiveVoices(std::uint8_t value);
  void synthesise(std::int64_t frames);
  void runVoice(Voice& v, std::int32_t* mix, std::int64_t frames);
  void playVoice(Voice& v, std::int32_t* mix, std::int64_t frames);
  void startTimer(int which);
  void stopTimer(int which);
  void timerExpired(int which);
  Time timerPeriod(int which) const;
  int latchedLine() const;

  Machine& m_;
  std::uint16_t base_;
  int irq_;

  std::vector<std::uint8_t> dram_;  // kDramSize bytes and 16 of padding for wide reads
  std::array<Voice, kVoices> voices_{};

  std::uint8_t mixControl_ = 0x0B;
  std::uint8_t irqLatch_ = 0;
  std::uint8_t dmaLatch_ = 0;
  std::uint8_t registerControl_ = 0;
  std::uint8_t voiceSelect_ = 0;
  std::uint8_t registerSelect_ = 0;
  std::uint8_t dataLow_ = 0;
  std::uint8_t reset_ = 0;
  std::uint8_t activeRegister_ = 0xCD;
  int activeVoices_ = 14;
  std::uint32_t dramAddress_ = 0;
  std::uint8_t dramDmaControl_ = 0;
  std::uint8_t samplingControl_ = 0;
  std::uint8_t timerControl_ = 0;  // register 0x45
  std::uint8_t adlibIndex_ = 0;    // timer control port
  std::uint8_t irqStatus_ = 0;     // IRQ status port: bit 2 timer 1, bit 3 timer 2
  std::array<Timer, 2> timers_{};

  // Output timing: frames of the current rate counted from segmentStart_.
  Time segmentStart_ = 0;
  std::int64_t segmentFrames_ = 0;
  std::uint64_t framesTotal_ = 0;

  bool listened_ = true;
  std::vector<std::int16_t> audio_;
  std::vector<std::int32_t> mix_;
  std::array<std::int32_t, 4096> amplitude_{};           // 12-bit volume -> gain, 1.0 = 1 << 16
  std::array<std::int32_t, 16> panLeft_{}, panRight_{};  // 1.0 = 1 << 15
};

}  // namespace machine
