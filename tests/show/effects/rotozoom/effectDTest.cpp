// Effect D on the virtual PC: the tall-pixel mode and its scan-out, the
// palette, the delayed bands, the page flip, and whole runs of the effect.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/pictures.h"
#include "machine/machine.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

// Screen pixel (x, row) of the page at `page`: byte x / 4 of plane x mod 4.
std::uint8_t screenPixel(machine::Machine& m, std::uint32_t page, int x, int row) {
  return m.vga().planeByte(x & 3, static_cast<std::uint16_t>(page + 80 * row + x / 4));
}

std::uint16_t displayStart(machine::Machine& m) {
  return static_cast<std::uint16_t>(m.vga().crtc(0x0C) << 8 | m.vga().crtc(0x0D));
}

// What the sequence has in place when the effect starts: effect C's mode
// 13h on the screen, the frame clock and the keyboard handler installed.
void startUp() {
  buildSineTable();
  installKeyboardHandler();
  platform::setInterruptHandler(0, frameTickHandler);
  platform::setVideoMode(0x13);
}

// Ring slot s, pixel (x, y): different in every slot, row and column.
std::uint8_t ringPattern(int slot, int x, int y) { return static_cast<std::uint8_t>(slot * 37 + x * 3 + y * 11 + 1); }

}  // namespace

TEST(TallPixelMode, ProgramsA320By120PictureOn480LinesAndClearsBothPages) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  platform::setVideoMode(0x13);
  platform::fillDisplay(0, 0x5A, 64000);  // what the last effect left
  enterTallPixelMode();
  const machine::Vga& vga = m.vga();
  EXPECT_EQ(vga.sequencer(4), 0x06);
  EXPECT_EQ(vga.misc(), 0xE3);
  struct Reg {
    int index, value;
  } regs[] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x43}, {0x10, 0xEA}, {0x11, 0xAC},
              {0x12, 0xDF}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
  for (const Reg& r : regs) EXPECT_EQ(vga.crtc(r.index), r.value) << std::hex << r.index;
  // Vertical total 0x20D is 527 lines of 800 dots at 25.175 MHz.
  EXPECT_EQ(vga.timing().totalLines, 527);
  EXPECT_EQ(vga.timing().retraceStart, 490);
  EXPECT_EQ(vga.timing().retraceEnd, 492);
  EXPECT_NEAR(vga.refreshHz(), 59.71, 0.01);
  for (int p = 0; p < 4; ++p)
    for (int o = 0; o < 16000; ++o) ASSERT_EQ(vga.planeByte(p, static_cast<std::uint16_t>(o)), 0) << p << ":" << o;

  // Page 1 with a pattern: 320 x 480 lines, each memory row on four lines.
  for (int row = 0; row < 120; ++row)
    for (int x = 0; x < 320; ++x) {
      platform::outWord(0x3C4, static_cast<std::uint16_t>((1 << (x & 3)) << 8 | 2));
      platform::pokeDisplay(kPageBytes + 80 * row + x / 4, static_cast<std::uint8_t>(x + 7 * row));
    }
  setDisplayStart(static_cast<std::uint16_t>(kPageBytes));
  machine::Picture picture;
  vga.scanOut(picture);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 480);
  const auto& dac = vga.dac();
  auto rgb = [&](int i) {
    auto c = [](int v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
    return c(dac[3 * i]) << 16 | c(dac[3 * i + 1]) << 8 | c(dac[3 * i + 2]);
  };
  for (int line = 0; line < 480; ++line)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(picture.pixels[320 * line + x], rgb((x + 7 * (line / 4)) & 255)) << x << "," << line;
}

TEST(TallPixelMode, PaletteTurnsTheTextureColoursAndKeepsTheDefaultAboveThem) {
  TestPc pc;
  platform::setVideoMode(0x13);
  const std::array<std::uint8_t, 768> standard = pc.machine.vga().dac();
  enterTallPixelMode();
  setEffectDPalette();
  const auto& dac = pc.machine.vga().dac();
  const std::uint8_t* colours = assets::texturePalette();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dac[3 * i], colours[3 * i + 1]) << i;      // red from green
    EXPECT_EQ(dac[3 * i + 1], colours[3 * i + 2]) << i;  // green from blue
    EXPECT_EQ(dac[3 * i + 2], colours[3 * i]) << i;      // blue from red
  }
  for (int i = 48; i < 768; ++i) ASSERT_EQ(dac[i], standard[i]) << i / 3;
}

TEST(TallPixelMode, BandsShowOlderFramesUpTheScreenEachPixelDoubled) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  enterTallPixelMode();
  std::vector<std::unique_ptr<FrameBuffer>> frames;
  FrameRing ring{};
  for (int s = 0; s < kRingFrames; ++s) {
    frames.push_back(std::make_unique<FrameBuffer>());
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) frames[s]->pixels[160 * y + x] = ringPattern(s, x, y);
    ring.buffers[s] = frames[s].get();
  }
  showFrameBands(ring, 7, kPageBytes);
  for (int row = 0; row < 120; ++row) {
    const int slot = (7 + row / 3) % 40;  // the bottom band slot 6, the last one drawn
    for (int x = 0; x < 320; ++x) {
      std::uint8_t want = 0;
      if (x >= 32 && x < 288) want = ringPattern(slot, 2 * ((x - 32) / 4) + ((x - 32) % 4) / 2, row);
      ASSERT_EQ(screenPixel(m, kPageBytes, x, row), want) << x << "," << row;
      ASSERT_EQ(screenPixel(m, 0, x, row), 0) << "the page on the screen";
    }
  }
}

TEST(TallPixelMode, FlipShowsThePageJustFilledAndHidesTheOther) {
  TestPc pc;
  enterTallPixelMode();
  ASSERT_EQ(pageOffset, 0u);
  for (std::uint16_t want : {0, 9600, 0, 9600}) {
    const std::uint32_t filled = pageOffset;
    flipPage();
    EXPECT_EQ(displayStart(pc.machine), want);
    EXPECT_EQ(filled, want);
    EXPECT_EQ(pageOffset, want ^ 9600u);
  }
}

TEST(EffectD, RunsOverTicksOfTheModeBeforeItAndFlipsEveryRefresh) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  startUp();
  int refreshes = 0, repeatedPages = 0, edgePixels = 0;
  std::uint16_t lastStart = 1;
  machine::Time firstShown = 0;
  m.vga().onRetraceStart = [&] {
    if (m.vga().crtc(0x09) != 0x43) return;
    if (++refreshes == 1) firstShown = m.now();
    const std::uint16_t start = displayStart(m);
    repeatedPages += start == lastStart;
    lastStart = start;
    for (int row = 0; row < 120; ++row)
      for (int x : {0, 31, 288, 319}) edgePixels += screenPixel(m, start, x, row) != 0;
  };
  runEffectD();
  m.vga().onRetraceStart = nullptr;
  const double seconds = machine::secondsFromPicos(m.now() - firstShown);

  // 1,361 ticks at the 70.09 Hz of mode 13h: 19.4 s, about 1,160 frames of
  // the 59.7 Hz display, a frame each refresh.
  EXPECT_EQ(tickCount, 1361u);
  EXPECT_NEAR(seconds, 1361 / 70.086, 1 / 59.71);
  const int frames = cubeAngles.a / 12;
  EXPECT_NEAR(frames, 1160, 3);
  EXPECT_EQ(cubeAngles.b, cubeAngles.a);
  EXPECT_EQ(cubeAngles.c, 9 * frames);
  EXPECT_EQ(walker.spinCounter, frames % 512);
  EXPECT_NEAR(refreshes, frames, 2);
  EXPECT_LE(repeatedPages, 1);
  EXPECT_EQ(edgePixels, 0);
  EXPECT_EQ(m.vga().crtc(0x09), 0x43);  // the mode stays for the sequencer to change
}

TEST(EffectD, AKeyEndsItAfterTheFirstFrameShownInTheBottomBandOnly) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  startUp();
  m.keyboard().pressAndRelease(0x39);  // waiting before the effect starts
  runEffectD();
  EXPECT_EQ(pollSkipKey(), kNoKey);  // consumed
  EXPECT_EQ(cubeAngles.a, 12);
  EXPECT_EQ(cubeAngles.c, 9);
  EXPECT_EQ(frameRing.index, 1);
  // Drawn into buffer 0 and shown on page 0, which is now on the screen.
  EXPECT_EQ(displayStart(m), 0);
  EXPECT_EQ(pageOffset, 9600u);
  const FrameBuffer& first = *frameRing.buffers[0];
  int imagePixels = 0;
  for (int row = 0; row < 120; ++row)
    for (int x = 32; x < 288; ++x) {
      const std::uint8_t shown = screenPixel(m, 0, x, row);
      if (row < 117) {
        ASSERT_EQ(shown, 0) << x << "," << row;
      } else {
        ASSERT_EQ(shown, first.pixels[160 * row + (x - 32) / 2]) << x << "," << row;
        imagePixels += shown != 0;
      }
    }
  EXPECT_GT(imagePixels, 600);
  for (int s = 1; s < kRingFrames; ++s)
    for (std::uint8_t p : frameRing.buffers[s]->pixels) ASSERT_EQ(p, 0) << "slot " << s;
}

TEST(EffectD, TheGlassSeesMoreTextureBelowTheFrame) {
  TestPc pc;
  startUp();
  pc.machine.keyboard().pressAndRelease(0x39);
  runEffectD();
  // Beyond the 25,600 bytes of the frame the copy holds the walk carried
  // on, in the texture's colours, not what memory held before (the rows
  // the glass did not read walked now).
  finishBackgroundCopy();
  std::vector<std::uint8_t> more(kBackgroundBytes - kFrameBufferBytes);
  walker.rowU = static_cast<std::int16_t>(-40 * walker.du - 160 * walker.dv);
  walker.rowV = static_cast<std::int16_t>(-30 * walker.dv + 160 * walker.du);
  continueTextureWalk(more.data(), static_cast<std::uint32_t>(more.size()));
  for (std::size_t i = 0; i < more.size(); ++i) ASSERT_EQ(backgroundCopy->bytes[kFrameBufferBytes + i], more[i]) << i;
}

TEST(EffectD, RowsBelowTheFrameWalkedOnDemandGiveTheFramesOfTheWholeWalk) {
  TestPc pc;
  buildSineTable();
  buildCosTable256();
  buildGlassTables();
  auto texture = std::make_unique<TextureImage>();
  std::memcpy(texture->texels, assets::texturePixels(), kTextureBytes);
  textureImage = texture.get();
  auto lazyCopy = std::make_unique<BackgroundCopy>(), wholeCopy = std::make_unique<BackgroundCopy>();
  auto lazy = std::make_unique<FrameBuffer>(), whole = std::make_unique<FrameBuffer>();
  // Every frame of the effect and more: the spin, zoom and cube angles the
  // show reaches, many of them reading rows below the frame.
  for (int frame = 0; frame < 1400; ++frame) {
    const WalkerState walkerBefore = walker;
    const MeshAngles anglesBefore = cubeAngles;
    backgroundCopy = lazyCopy.get();
    renderEffectDFrame(lazy.get());
    finishBackgroundCopy();
    const WalkerState lazyWalker = walker;

    walker = walkerBefore;
    cubeAngles = anglesBefore;
    backgroundCopy = wholeCopy.get();
    advanceRotozoom();
    walkTexture(whole.get());
    std::memcpy(wholeCopy->bytes, whole->pixels, kFrameBufferBytes);
    continueTextureWalk(wholeCopy->bytes + kFrameBufferBytes, kBackgroundBytes - kFrameBufferBytes);
    transformCube(cubeAngles);
    drawGlassCube(whole.get());
    cubeAngles.a = static_cast<std::uint16_t>(cubeAngles.a + 12);
    cubeAngles.b = static_cast<std::uint16_t>(cubeAngles.b + 12);
    cubeAngles.c = static_cast<std::uint16_t>(cubeAngles.c + 9);

    ASSERT_EQ(std::memcmp(lazy->pixels, whole->pixels, kFrameBufferBytes), 0) << "frame " << frame;
    ASSERT_EQ(std::memcmp(lazyCopy->bytes, wholeCopy->bytes, kBackgroundBytes), 0) << "frame " << frame;
    ASSERT_EQ(lazyWalker.rowU, walker.rowU) << "frame " << frame;
    ASSERT_EQ(lazyWalker.rowV, walker.rowV) << "frame " << frame;
  }
}

TEST(EffectD, WithoutMemoryForItsFramesTheProgramLeavesAtOnce) {
  platform::PlatformConfig small;
  small.conventionalBytes = 400 * 1024;
  small.extendedBytes = 512 * 1024;  // the texture and some of the ring
  TestPc pc({}, small);
  std::string printed;
  pc.platform.consoleOut = [&](std::string_view s) { printed += s; };
  startUp();
  EXPECT_THROW(runEffectD(), platform::ExitToDos);
  EXPECT_TRUE(pc.platform.exited());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(pc.machine.vga().crtc(0x09), 0x41);  // still mode 13h: no orderly shutdown, no mode change
}
