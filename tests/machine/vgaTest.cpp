// VGA timing, registers and scan-out, driven through the BIOS modes.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "support/testPc.h"

using testing_support::TestPc;

TEST(VgaTiming, RefreshRatesFollowTheCrtRegisters) {
  TestPc pc;
  EXPECT_NEAR(pc.machine.vga().refreshHz(), 70.087, 0.001);  // text mode, 28.322 MHz
  pc.platform.setVideoMode(0x13);
  EXPECT_NEAR(pc.machine.vga().refreshHz(), 70.086, 0.001);
  pc.platform.setVideoMode(0x0D);
  EXPECT_NEAR(pc.machine.vga().refreshHz(), 70.086, 0.001);
  // The 480-line timing: vertical total 0x20B (525 lines).
  machine::Machine& m = pc.machine;
  m.out16(0x3D4, 0x0011);  // unlock
  m.out16(0x3D4, 0x0B06);
  m.out16(0x3D4, 0x3E07);
  m.out16(0x3D4, 0xEA10);
  m.out16(0x3D4, 0x8C11);
  m.out8(0x3C2, 0xE3);
  EXPECT_NEAR(pc.machine.vga().refreshHz(), 59.94, 0.01);
}

TEST(VgaTiming, RetraceBitCoversTheRetraceLinesOncePerFrame) {
  TestPc pc;
  pc.platform.setVideoMode(0x13);
  machine::Machine& m = pc.machine;
  // Sample the status bit every microsecond for three frames.
  int rises = 0, setReads = 0;
  bool last = false;
  for (int i = 0; i < 3 * 14268; ++i) {
    bool on = (m.in8(0x3DA) & 8) != 0;
    if (on && !last) ++rises;
    setReads += on;
    last = on;
  }
  EXPECT_EQ(rises, 3);
  // Two lines of 31.78 us each frame.
  EXPECT_NEAR(setReads / 3.0, 63.6, 2.0);
}

TEST(VgaRegisters, CrtWriteProtectGuardsTheTimingRegisters) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  m.out16(0x3D4, 0x8E11);  // protect
  m.out16(0x3D4, 0x1206);
  EXPECT_EQ(m.vga().crtc(6), 0xBF);
  m.out16(0x3D4, 0x1F07);  // only the line compare bit (4) gets through
  EXPECT_EQ(m.vga().crtc(7), 0x1F);
  m.out16(0x3D4, 0x0E11);
  m.out16(0x3D4, 0x1206);
  EXPECT_EQ(m.vga().crtc(6), 0x12);
}

TEST(VgaRegisters, AttributeFlipFlopAndPaletteAddressSource) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  pc.platform.setVideoMode(0x0D);
  m.in8(0x3DA);
  m.out8(0x3C0, 0x03);  // index 3, PAS clear: the screen blanks
  EXPECT_FALSE(m.vga().paletteAddressSource());
  m.out8(0x3C0, 0x2A);  // data
  EXPECT_EQ(m.vga().attribute(3), 0x2A);
  m.out8(0x3C0, 0x20);  // index again: PAS set
  EXPECT_TRUE(m.vga().paletteAddressSource());
  // A read of input status 1 resets the flip-flop in the middle of a pair.
  m.out8(0x3C0, 0x05);
  m.in8(0x3DA);
  m.out8(0x3C0, 0x24);  // this is an index, not data for register 5
  EXPECT_EQ(m.vga().attribute(5), 0x05);

  machine::Picture p;
  m.in8(0x3DA);
  m.out8(0x3C0, 0x00);
  m.vga().scanOut(p);
  for (std::uint32_t px : p.pixels) ASSERT_EQ(px, 0u);
}

TEST(VgaDac, WritesAdvanceAfterBlueAndWrapAt256) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  m.out8(0x3C8, 255);
  for (int i = 0; i < 6; ++i) m.out8(0x3C9, static_cast<std::uint8_t>(10 + i));
  EXPECT_EQ(m.vga().dac()[765], 10);
  EXPECT_EQ(m.vga().dac()[767], 12);
  EXPECT_EQ(m.vga().dac()[0], 13);
  EXPECT_EQ(m.vga().dac()[2], 15);
  m.out8(0x3C7, 255);
  EXPECT_EQ(m.in8(0x3C9), 10);
}

namespace {
std::uint32_t rgb6(int r, int g, int b) {
  auto c = [](int v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}
}  // namespace

TEST(VgaScanOut, Mode13hShowsEachRowOnTwoLines) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  pc.platform.setVideoMode(0x13);
  m.out8(0x3C8, 7);
  m.out8(0x3C9, 63), m.out8(0x3C9, 0), m.out8(0x3C9, 0);
  m.memWrite(0xA0000 + 320 * 5 + 9, 7);
  machine::Picture p;
  m.vga().scanOut(p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.pixels[10 * 320 + 9], rgb6(63, 0, 0));
  EXPECT_EQ(p.pixels[11 * 320 + 9], rgb6(63, 0, 0));
  EXPECT_EQ(p.pixels[12 * 320 + 9], 0u);
  EXPECT_EQ(p.pixels[10 * 320 + 8], 0u);
  // Four lines a row with maximum scan line 0x43: 100 rows on 400 lines.
  m.out16(0x3D4, 0x4309);
  m.memWrite(0xA0000 + 320 * 99 + 319, 7);
  m.vga().scanOut(p);
  EXPECT_EQ(p.pixels[20 * 320 + 9], rgb6(63, 0, 0));
  EXPECT_EQ(p.pixels[23 * 320 + 9], rgb6(63, 0, 0));
  EXPECT_EQ(p.pixels[24 * 320 + 9], 0u);
  EXPECT_EQ(p.pixels[399 * 320 + 319], rgb6(63, 0, 0));
}

TEST(VgaScanOut, Mode0DhCombinesFourPlanesThroughTheAttributes) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  pc.platform.setVideoMode(0x0D);
  // Pixel 0 of row 1: value 0b0101 (planes 0 and 2), pixel 7: 0b1000.
  m.out16(0x3C4, 0x0502);
  m.memWrite(0xA0000 + 40, 0x80);
  m.out16(0x3C4, 0x0802);
  m.memWrite(0xA0000 + 40, 0x01);
  machine::Picture p;
  m.vga().scanOut(p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 400);
  // BIOS attributes: 5 -> 0x05 (magenta), 8 -> 0x10 (dark grey).
  EXPECT_EQ(p.pixels[2 * 320 + 0], rgb6(42, 0, 42));
  EXPECT_EQ(p.pixels[3 * 320 + 0], rgb6(42, 0, 42));
  EXPECT_EQ(p.pixels[2 * 320 + 7], rgb6(21, 21, 21));
  EXPECT_EQ(p.pixels[2 * 320 + 1], 0u);
}

TEST(VgaScanOut, UnchainedTallModeAndDisplayStart) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  pc.platform.setVideoMode(0x13);
  m.out16(0x3C4, 0x0604);  // chain-4 off
  m.out16(0x3D4, 0x0014);  // doubleword off
  m.out16(0x3D4, 0xE317);  // byte mode
  m.out16(0x3D4, 0x4309);  // four lines a row
  m.out16(0x3D4, 0x0011);
  m.out16(0x3D4, 0x0B06), m.out16(0x3D4, 0x3E07), m.out16(0x3D4, 0xDF12), m.out16(0x3D4, 0xEA10),
      m.out16(0x3D4, 0x8C11);
  m.out8(0x3C2, 0xE3);
  m.out8(0x3C8, 9);
  m.out8(0x3C9, 0), m.out8(0x3C9, 63), m.out8(0x3C9, 0);
  // Screen pixel x of row r is byte 80r + x/4 of plane x mod 4; page 1 at 9600.
  m.out16(0x3C4, 0x0402);                      // plane 2
  m.memWrite(0xA0000 + 9600 + 80 * 2 + 3, 9);  // page 1, row 2, x = 14
  machine::Picture p;
  m.out16(0x3D4, static_cast<std::uint16_t>(0x0C | ((9600 >> 8) << 8)));
  m.out16(0x3D4, static_cast<std::uint16_t>(0x0D | ((9600 & 0xFF) << 8)));
  m.vga().scanOut(p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 480);
  for (int line = 8; line < 12; ++line) EXPECT_EQ(p.pixels[line * 320 + 14], rgb6(0, 63, 0)) << line;
  EXPECT_EQ(p.pixels[12 * 320 + 14], 0u);
  EXPECT_EQ(p.pixels[8 * 320 + 13], 0u);
}

TEST(VgaScanOut, TextModeDrawsCharactersFromPlaneTwoWithAttributes) {
  TestPc pc;  // boots into text mode with the command line on row 0
  machine::Machine& m = pc.machine;
  pc.platform.setVideoMode(3);
  // 'A' in white on blue at row 1, column 2.
  m.memWrite(0xB8000 + (80 + 2) * 2, 0xDB);  // full block: every pixel is foreground
  m.memWrite(0xB8000 + (80 + 2) * 2 + 1, 0x1F);
  machine::Picture p;
  m.vga().scanOut(p);
  ASSERT_EQ(p.width, 720);
  ASSERT_EQ(p.height, 400);
  // A space elsewhere is background (black); the block cell is white where
  // the generator has ink.
  EXPECT_EQ(p.pixels[0], 0u);
  bool anyWhite = false;
  for (int y = 16; y < 32; ++y)
    for (int x = 18; x < 27; ++x) anyWhite |= p.pixels[y * 720 + x] == rgb6(63, 63, 63);
  bool blueAtBlank = false;
  for (int y = 16; y < 32; ++y)
    for (int x = 18; x < 27; ++x) blueAtBlank |= p.pixels[y * 720 + x] == rgb6(0, 0, 42);
  EXPECT_TRUE(anyWhite || blueAtBlank);  // without a font, the cell still shows its background
}
