#pragma once
// The VGA: DAC, attribute controller, sequencer, graphics controller, CRT
// controller, miscellaneous output and input status 1, with 256 KiB of
// planar memory behind the CPU window at A0000h-BFFFFh. Timing (refresh
// rate, vertical retrace) follows the CRT registers and the dot clock, and
// one picture per refresh is scanned out at the start of the retrace.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/device.h"
#include "machine/events.h"

namespace machine {

class Machine;

// One scanned-out picture: width pixels by height display lines, each pixel
// 0x00RRGGBB. The pixel aspect is whatever makes the whole picture 4:3.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Receives a scanned-out picture line by line: begin() once, then line()
// for each display line from the top, `width` pixels of 0x00RRGGBB.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  virtual void begin(int width, int height) = 0;
  virtual void line(const std::uint32_t* pixels) = 0;
};

// What a scan-out reads from the registers before the first line: the
// picture's size, how display memory is addressed, and the colours.
struct ScanSetup {
  bool blank;  // palette address source cleared or the screen turned off
  bool graphics, eightBit;
  bool blink, lineGraphics;  // text: attribute bit 7 blinks; line characters' ninth column
  int charWidth, chars;      // text: dots per cell and cells per line
  int width, lines;
  int start, rowOffset;
  int linesPerRow;   // graphics: double scan included
  int textLines;     // text: glyph lines per row
  int addressShift;  // double-word, word or byte addressing
  std::uint32_t rgb[256];
  std::uint32_t attributeLut[16];

  std::uint16_t memAddress(int counter) const { return static_cast<std::uint16_t>(counter << addressShift); }
  // The address counters the picture's lines read: first to first + count.
  int firstCounter() const { return start; }
  int counterCount() const;
};

// A copy of what a scan-out reads at one instant: the set-up and only the
// display memory the picture shows (64,000 bytes for a 320 x 200 picture in
// 256 colours, not the 320 KiB a whole Vga holds). It scans out the picture
// the Vga would have scanned out then, later and on any thread.
class ScanCopy {
 public:
  void scanOut(ScanSink& sink) const;
  void scanOut(Picture& out) const;

 private:
  friend class Vga;
  template <typename Lines>
  void scanInto(Lines& lines) const;
  ScanSetup setup_{};
  // memory_[(counter - first) * counterStride_ + plane * planeStride_]
  int first_ = 0;
  int counterStride_ = 1, planeStride_ = 0;
  std::vector<std::uint8_t> memory_;
  std::vector<std::uint8_t> font_;  // text: plane 2's first 8 KiB, the character generator
};

class Vga : public PortDevice {
 public:
  static constexpr std::int64_t kClock25 = 25'175'000;
  static constexpr std::int64_t kClock28 = 28'322'000;

  explicit Vga(Machine& m);

  // --- ports 0x3C0-0x3DF ---------------------------------------------------
  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;
  Time nextChange(std::uint16_t port, Time now) override;

  // --- CPU memory window, physical 0xA0000-0xBFFFF --------------------------
  // `address` is the physical address; addresses outside the window that the
  // memory map select decodes are ignored (writes) or read as 0xFF.
  void cpuWrite(std::uint32_t address, std::uint8_t value);
  std::uint8_t cpuRead(std::uint32_t address);
  // The same as cpuWrite for each byte in turn (src == nullptr: `fill` for
  // every byte), with fast paths for the plain write mode.
  void cpuWriteBlock(std::uint32_t address, const std::uint8_t* src, std::uint8_t fill, std::size_t count);
  // The widest vector path (128, 256 or 512 bits) block writes may take,
  // for every Vga in the process, at most what the CPU has; returns the
  // limit before. For tests and benchmarks that compare the paths.
  static int limitVectorWidth(int bits);

  // --- state for the hosts and the tests ------------------------------------
  bool inRetrace(Time t) const;
  // Scans out the picture the display shows with the current state.
  void scanOut(Picture& out) const;
  // The same picture line by line, for a consumer that needs no whole
  // picture (the frame hash).
  void scanOut(ScanSink& sink) const;
  // The same picture to scan out later (what it reads copied now).
  void copyForScan(ScanCopy& copy) const;
  // Changes with every port write and every display memory write, so a
  // picture scanned out at an unchanged value is the one scanned out before.
  std::uint64_t pictureGeneration() const { return generation_; }
  double refreshHz() const;
  Time framePeriod() const;  // rounded to the picosecond
  std::uint64_t refreshCount() const { return refreshes_; }
  // Fired at every start of the vertical retrace.
  std::function<void()> onRetraceStart;

  std::uint8_t& plane(int p, std::uint16_t offset) {
    ++generation_;
    flushChain4();
    return planes_[p][offset];
  }
  std::uint8_t planeByte(int p, std::uint16_t offset) const {
    flushChain4();
    return planes_[p][offset];
  }
  std::uint8_t crtc(int i) const { return crtc_[i]; }
  std::uint8_t sequencer(int i) const { return seq_[i]; }
  std::uint8_t graphics(int i) const { return gc_[i]; }
  std::uint8_t attribute(int i) const { return ac_[i]; }
  std::uint8_t misc() const { return misc_; }
  bool paletteAddressSource() const { return (acIndex_ & 0x20) != 0; }
  const std::array<std::uint8_t, 768>& dac() const { return dac_; }

  struct Timing {
    std::int64_t dotClock;  // Hz after the sequencer's divide-by-two
    int dotsPerLine;
    int totalLines;
    int retraceStart;
    int retraceEnd;  // first line no longer in retrace
  };
  Timing timing() const;

 private:
  // The set-up a scan-out reads from the registers; the lines are scanned
  // from display memory by free functions (vga.cpp) that read either the
  // planes themselves or a ScanCopy.
  ScanSetup scanSetup() const;
  void retime();
  void scheduleRetrace();
  Time lineTime(std::int64_t line) const;  // absolute time of a global line index
  std::int64_t lineAt(Time t) const;
  void writeCrtc(int index, std::uint8_t value);
  bool timingRegister(int crtcIndex) const;
  // Chain-4 stores to all four planes from `a` (the CPU window offset).
  void writeChain4(std::uint32_t a, const std::uint8_t* src, std::uint8_t fill, std::size_t count) const;
  void deferChain4(std::uint32_t a, const std::uint8_t* src, std::uint8_t fill, std::size_t count);
  void flushChain4() const;
  std::uint32_t dacRgb(int index) const;

  Machine& m_;
  // Mutable: chain-4 block writes may wait in shadow_ (by CPU window
  // offset, waitingStart_ to waitingEnd_) until something reads the planes.
  mutable std::array<std::array<std::uint8_t, 65536>, 4> planes_{};
  mutable std::array<std::uint8_t, 65536> shadow_{};
  mutable std::uint32_t waitingStart_ = 0, waitingEnd_ = 0;
  std::array<std::uint8_t, 4> latch_{};
  std::array<std::uint8_t, 5> seq_{};
  std::array<std::uint8_t, 9> gc_{};
  std::array<std::uint8_t, 25> crtc_{};
  std::array<std::uint8_t, 21> ac_{};
  std::array<std::uint8_t, 768> dac_{};
  std::uint8_t misc_ = 0x67;
  std::uint8_t seqIndex_ = 0, gcIndex_ = 0, crtcIndex_ = 0, acIndex_ = 0x20;
  bool acFlipFlop_ = false;  // false: next 0x3C0 write is an index
  std::uint8_t dacWrite_ = 0, dacRead_ = 0, dacMask_ = 0xFF;
  int dacWritePhase_ = 0, dacReadPhase_ = 0;
  std::array<std::uint8_t, 3> dacPending_{};
  std::uint8_t dacState_ = 0;  // 0x3C7 read: 0 write mode, 3 read mode

  Timing timing_{};
  Time origin_ = 0;         // time of global line 0 under the current timing
  std::int64_t frame_ = 0;  // index of the frame whose retrace is scheduled next
  EventQueue::Id pending_ = 0;
  std::uint64_t refreshes_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace machine
