// A ScanCopy holds only the display memory the picture reads, gathered in
// one of several ways by addressing mode: its picture must be the Vga's at
// the instant of the copy in every mode, and stay so while the Vga changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"

namespace {

struct Case {
  const char* name;
  std::uint8_t mode;
  int addressing;  // -1 the mode's own; 0 byte, 1 word, 2 double-word
  bool unchained;  // sequencer chain-4 off (copies land plane by plane)
  int start;       // display start, -1 the mode's own
  int rowOffset;   // CRTC 13h, -1 the mode's own
  bool blank;      // palette address source cleared
  bool waiting;    // the last chain-4 copy still waits to reach the planes
};

void setUp(machine::Machine& m, const Case& c, std::mt19937& rng) {
  platform::setVideoMode(c.mode);
  const std::uint16_t crtc = c.mode == 0x03 ? 0x3D4 : 0x3D4;
  if (c.unchained) m.out16(0x3C4, 0x0604);
  if (c.addressing >= 0) {
    m.out8(crtc, 0x14);
    m.out8(crtc + 1, c.addressing == 2 ? 0x40 : 0x00);
    m.out8(crtc, 0x17);
    m.out8(crtc + 1, c.addressing == 0 ? 0xE3 : 0xA3);
  }
  if (c.start >= 0) {
    m.out16(crtc, static_cast<std::uint16_t>(((c.start >> 8) << 8) | 0x0C));
    m.out16(crtc, static_cast<std::uint16_t>(((c.start & 0xFF) << 8) | 0x0D));
  }
  if (c.rowOffset >= 0) m.out16(crtc, static_cast<std::uint16_t>((c.rowOffset << 8) | 0x13));
  m.out8(0x3C8, 0);
  for (int i = 0; i < 768; ++i) m.out8(0x3C9, static_cast<std::uint8_t>(rng() & 63));
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 65536; ++i) m.vga().plane(p, static_cast<std::uint16_t>(i)) = static_cast<std::uint8_t>(rng());
  if (c.waiting) {
    std::vector<std::uint8_t> bytes(64000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    m.memWriteBlock(0xA0000, bytes.data(), bytes.size());
  }
  if (c.blank) {
    m.in8(0x3DA);
    m.out8(0x3C0, 0x00);
  }
}

void scribble(machine::Machine& m, std::mt19937& rng) {
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 65536; i += 3)
      m.vga().plane(p, static_cast<std::uint16_t>(i)) ^= static_cast<std::uint8_t>(rng() | 1);
  m.out8(0x3C8, 0);
  for (int i = 0; i < 768; ++i) m.out8(0x3C9, static_cast<std::uint8_t>(rng() & 63));
}

TEST(VgaScanCopy, ScansOutThePictureOfItsInstantInEveryMode) {
  const Case cases[] = {
      {"chain-4 256 colours", 0x13, -1, false, -1, -1, false, false},
      {"chain-4, the copy still waiting", 0x13, -1, false, -1, -1, false, true},
      {"chain-4, waiting, display start moved", 0x13, -1, false, 0x0123, -1, false, true},
      {"chain-4, start near the end: addresses wrap", 0x13, -1, false, 0x3F80, -1, false, false},
      {"chain-4, waiting, start past what waits", 0x13, -1, false, 0x3F00, -1, false, true},
      {"chain-4, every row the same memory", 0x13, -1, false, -1, 0, false, false},
      {"unchained, byte addressing", 0x13, 0, true, -1, -1, false, false},
      {"unchained, byte addressing, wrapping start", 0x13, 0, true, 0xFF00, -1, false, false},
      {"unchained, word addressing", 0x13, 1, true, 0x0100, -1, false, false},
      {"planar 16 colours", 0x0D, -1, false, 0x0040, -1, false, false},
      {"planar 16 colours, 640 x 480", 0x12, -1, false, -1, -1, false, false},
      {"text", 0x03, -1, false, -1, -1, false, false},
      {"text, start moved and wide rows", 0x03, -1, false, 0x0150, 60, false, false},
      {"blanked", 0x13, -1, false, -1, -1, true, false},
  };
  std::mt19937 rng(386);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Machine m;
    platform::Platform platform(m);
    platform::PlatformScope scope(platform);
    setUp(m, c, rng);
    machine::ScanCopy copy;
    m.vga().copyForScan(copy);
    machine::Picture live, copied;
    m.vga().scanOut(live);
    scribble(m, rng);
    copy.scanOut(copied);
    ASSERT_GT(live.width, 0);
    EXPECT_EQ(copied.width, live.width);
    EXPECT_EQ(copied.height, live.height);
    EXPECT_TRUE(copied.pixels == live.pixels);
    // A copy taken again (the ScanCopy reused) follows the new state.
    m.vga().copyForScan(copy);
    m.vga().scanOut(live);
    copy.scanOut(copied);
    EXPECT_TRUE(copied.pixels == live.pixels);
  }
}

}  // namespace
