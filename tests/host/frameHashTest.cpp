// The frame hash taken line by line as the picture is scanned out, and the
// picture generation that lets an unchanged picture keep its hash: both must
// give exactly the hash of the whole scanned-out picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/core/picture_io.h"
#include "platform/services.h"
#include "support/testPc.h"

namespace {

using testing_support::TestPc;

std::uint64_t streamedHash(const machine::Vga& vga) {
  host::PictureHasher hasher;
  vga.scanOut(hasher);
  return hasher.finish();
}

std::uint64_t wholeHash(const machine::Vga& vga) {
  machine::Picture p;
  vga.scanOut(p);
  return host::pictureHash(p);
}

TEST(FrameHash, KeepsItsValuesAndTakesPixelsInAnyRuns) {
  // Values the frame-hash files already hold: the hash is an interface.
  machine::Picture small{3, 5, {}};
  for (std::uint32_t i = 0; i < 15; ++i) small.pixels.push_back(0xFF000000u * (i & 1) + 0x010203u * (i * 37 + 5));
  EXPECT_EQ(host::pictureHash(small), 0x547423c2c3b6ce75ULL);
  machine::Picture wide{320, 2, {}};
  for (std::uint32_t i = 0; i < 640; ++i) wide.pixels.push_back(i * 2654435761u);
  EXPECT_EQ(host::pictureHash(wide), 0xb97f93cf39f000e8ULL);

  for (std::size_t run : {1u, 3u, 7u, 8u, 13u, 320u}) {
    host::PictureHasher h;
    h.begin(wide.width, wide.height);
    for (std::size_t at = 0; at < wide.pixels.size(); at += run)
      h.add(wide.pixels.data() + at, std::min(run, wide.pixels.size() - at));
    EXPECT_EQ(h.finish(), host::pictureHash(wide)) << "runs of " << run;
  }
}

// Mode set-ups as the show makes them; 0x100 is the unchained 480-line mode.
void enterMode(machine::Machine& m, int mode) {
  platform::setVideoMode(static_cast<std::uint8_t>(mode == 0x100 ? 0x13 : mode));
  if (mode == 0x100) {
    for (std::uint16_t w : {0x0604, 0x0F02}) m.out16(0x3C4, w);
    for (std::uint16_t w : {0x0014, 0xE317, 0x4309, 0x0011, 0x0B06, 0x3E07, 0xDF12, 0xEA10, 0x8C11, 0x1E0C})
      m.out16(0x3D4, w);
    m.out8(0x3C2, 0xE3);
  }
}

TEST(FrameHash, LineByLineScanOutHashesLikeTheWholePicture) {
  for (int mode : {0x03, 0x13, 0x0D, 0x100}) {
    TestPc pc;
    machine::Machine& m = pc.machine;
    enterMode(m, mode);
    std::uint32_t seed = 12345;
    for (int plane = 0; plane < 4; ++plane)
      for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        m.vga().plane(plane, static_cast<std::uint16_t>(i)) = static_cast<std::uint8_t>(seed >> 24);
      }
    EXPECT_EQ(streamedHash(m.vga()), wholeHash(m.vga())) << "mode " << mode;
    // Blanked through the attribute controller's palette address source.
    m.in8(0x3DA);
    m.out8(0x3C0, 0x00);
    EXPECT_EQ(streamedHash(m.vga()), wholeHash(m.vga())) << "mode " << mode << ", blanked";
  }
}

TEST(FrameHash, PictureGenerationMovesWithEveryWriteAndNothingElse) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  platform::setVideoMode(0x13);
  machine::Vga& vga = m.vga();
  std::uint64_t g = vga.pictureGeneration();
  m.in8(0x3DA);
  m.in8(0x3C9);
  m.memRead(0xA0000);
  EXPECT_EQ(vga.pictureGeneration(), g) << "reads change no picture";

  m.out8(0x3C8, 5);  // a DAC index alone
  EXPECT_NE(vga.pictureGeneration(), g);
  g = vga.pictureGeneration();
  m.memWrite(0xA0000 + 100, 7);
  EXPECT_NE(vga.pictureGeneration(), g);
  g = vga.pictureGeneration();
  std::uint8_t row[320] = {};
  m.memWriteBlock(0xA0000, row, sizeof row);
  EXPECT_NE(vga.pictureGeneration(), g);
}

}  // namespace
