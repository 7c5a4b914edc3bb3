// Effects B and F on a fresh virtual PC: the delayed bands, the timeline,
// the fade, the lengths with and without a key, and leaving when memory
// runs out.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/silhouette/delayedTorus.h"
#include "show/effects/silhouette/meshes.h"
#include "show/effects/silhouette/spinningFlats.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

// The rows of a plane that hold any set pixel.
std::vector<int> rowsSet(TestPc& pc, int plane) {
  std::vector<int> rows;
  for (int y = 0; y < 200; ++y)
    for (int b = 0; b < 40; ++b)
      if (pc.machine.vga().planeByte(plane, static_cast<std::uint16_t>(y * 40 + b))) {
        rows.push_back(y);
        // One set byte settles the row, so each row is listed once and in ascending order: back()
        // is the lowest one on screen.
        break;
      }
  return rows;
}

// Looks at every component of the whole DAC, not just the first 16 entries.
bool dacBlack(TestPc& pc) {
  for (std::uint8_t v : pc.machine.vga().dac())
    if (v) return false;
  return true;
}

// The show's state just before an effect: sine table, tick handler.
void prepareShow() {
  buildSineTable();
  platform::setInterruptHandler(0, frameTickHandler);
}

// Presses space at the start of the given refresh, counted from now.
struct KeyAtRefresh {
  // The hook captures this, so the object must stay where it was built, and a second one would
  // replace its hook.
  KeyAtRefresh(TestPc& pc, std::uint64_t after) : pc(pc), at(pc.machine.vga().refreshCount() + after) {
    pc.machine.vga().onRetraceStart = [this] {
      // Equality with an absolute count gives a single press: made at refresh 5 with after = 100,
      // it fires at 105.
      if (this->pc.machine.vga().refreshCount() == at) this->pc.machine.keyboard().pressAndRelease(0x39);
    };
  }
  // Unhooks before the captured pointer dangles. Declare the key after its TestPc, so that it is
  // destroyed first.
  ~KeyAtRefresh() { pc.machine.vga().onRetraceStart = nullptr; }
  TestPc& pc;
  std::uint64_t at;
};

// State for calling drawTorusFrame directly, without runEffectB. The members are built before the
// constructor body runs, so the virtual PC already exists when the tables and the ring are set up.
struct TorusFixture {
  TorusFixture() {
    buildSineTable();
    // The faces are stored as deltas and decoded in place, so this has to come before the first
    // frame is drawn.
    decodeFaceDeltas(torusFaces, kTorusFaces);
    buildReciprocalTable();
    enterPlanarMode();
    allocateRing(ring);
    startTimeline(timeline);
    // No tick handler is installed here: the tests set tickCount by hand to move the timeline.
    tickCount = 0;
  }
  TestPc pc;
  SilhouetteRing ring{};
  TorusTimeline timeline{};
};

}  // namespace

TEST(EffectB, BandKShowsRingBufferIndexPlusK) {
  TorusFixture f;
  // Buffer i holds i + 1 throughout, so a byte read back from the display tells which buffer it
  // came from.
  for (int i = 0; i < kRingBuffers; ++i) std::memset(f.ring.buffers[i]->bytes, i + 1, kBitmapBytes);
  selectPlanes(0x0F);
  platform::fillDisplay(0, 0xAA, kBitmapBytes);
  showDelayedBands(f.ring, 7);
  for (int y = 0; y < 200; ++y) {
    // Bands are four rows high. Row 9 is in band 2, so it shows buffer 7 + 2 = 9, whose bytes are
    // 10. The 49 bands end at row 195, and the rows below keep the 0xAA fill.
    int want = y < 196 ? (7 + y / 4) % kRingBuffers + 1 : 0xAA;
    ASSERT_EQ(f.pc.machine.vga().planeByte(3, static_cast<std::uint16_t>(y * 40 + 13)), want) << "row " << y;
    ASSERT_EQ(f.pc.machine.vga().planeByte(2, static_cast<std::uint16_t>(y * 40 + 13)), 0xAA) << "plane 3 only";
  }
}

TEST(EffectB, EachSilhouetteReachesTheBottomBandOneFrameLater) {
  TorusFixture f;
  // Each frame moves ring.target on, so the pointer is saved before the call that draws into it.
  SilhouetteBitmap* first = f.ring.target;
  ASSERT_TRUE(drawTorusFrame(f.ring, f.timeline));
  EXPECT_TRUE(rowsSet(f.pc, 3).empty()) << "the first frame shows only empty buffers";
  EXPECT_NE(f.ring.target, first);
  SilhouetteBitmap* second = f.ring.target;
  ASSERT_TRUE(drawTorusFrame(f.ring, f.timeline));
  // Only the bottom band comes from a drawn buffer: the first frame's.
  EXPECT_EQ(f.ring.buffers[(f.ring.index + kBands - 1) % kRingBuffers], first);
  for (int k = 0; k < kBands - 1; ++k) {
    const SilhouetteBitmap* b = f.ring.buffers[(f.ring.index + k) % kRingBuffers];
    EXPECT_TRUE(b != first && b != second) << "band " << k;
  }
  // With the two above this makes 62 frames, more than there are bands, so silhouettes have had
  // time to climb the screen.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(drawTorusFrame(f.ring, f.timeline));
  std::vector<int> rows = rowsSet(f.pc, 3);
  // Must be fatal: back() on an empty vector is undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.back(), 195) << "rows 196-199 are never written";
  // The buffer being drawn into is the one the next frame leaves off screen.
  for (int k = 0; k < kBands; ++k) EXPECT_NE(f.ring.buffers[(f.ring.index + 1 + k) % kRingBuffers], f.ring.target);
}

TEST(EffectB, SixPeriodsOfMaskAndSpeed) {
  TorusFixture f;
  struct Period {
    FaceMask mask;
    // From one period to the next the mask moves up one bit, a and b gain 6 and c loses 9.
    std::int16_t a, b, c;
  } periods[] = {{2, 22, 30, -1}, {4, 28, 36, -10}, {8, 34, 42, -19}, {16, 40, 48, -28}, {32, 46, 54, -37}};
  // Short of 140 ticks nothing changes.
  tickCount = 139;
  ASSERT_TRUE(drawTorusFrame(f.ring, f.timeline));
  EXPECT_EQ(f.timeline.mask, 1u);
  for (const Period& p : periods) {
    // Has to be set again for each period, because the frame that changes period also resets the
    // count to 0.
    tickCount = 140;
    ASSERT_TRUE(drawTorusFrame(f.ring, f.timeline));
    EXPECT_EQ(tickCount, 0u);
    EXPECT_EQ(f.timeline.mask, p.mask);
    EXPECT_EQ(static_cast<std::int16_t>(f.timeline.stepA), p.a);
    EXPECT_EQ(static_cast<std::int16_t>(f.timeline.stepB), p.b);
    EXPECT_EQ(static_cast<std::int16_t>(f.timeline.stepC), p.c);
  }
  // Mask 32 is in force by now. Instead of moving on to 64, the frame returns false.
  tickCount = 140;
  EXPECT_FALSE(drawTorusFrame(f.ring, f.timeline)) << "the sixth period's end ends the effect";
}

TEST(EffectB, RunsTheBlinkThenEightHundredFortyTicks) {
  TestPc pc;
  prepareShow();
  std::uint64_t start = pc.machine.vga().refreshCount();
  runEffectB();
  // The 840 ticks are six periods of 140.
  std::uint64_t refreshes = pc.machine.vga().refreshCount() - start;
  // 270 of blink, 840 of animation, and the timer measurement before them.
  EXPECT_GE(refreshes, 1110u);
  EXPECT_LE(refreshes, 1114u);
  // 48 bytes are 16 entries of three components.
  EXPECT_EQ(std::memcmp(pc.machine.vga().dac().data(), assets::logoPalette(), 48), 0);
  EXPECT_FALSE(rowsSet(pc, 3).empty());
}

// The key comes at refresh 100, yet the blink still runs its full 270: the key only takes effect
// once the animation starts.
TEST(EffectB, AKeyDuringTheBlinkEndsItAtTheFirstFrame) {
  TestPc pc;
  prepareShow();
  std::uint64_t start = pc.machine.vga().refreshCount();
  KeyAtRefresh key(pc, 100);
  runEffectB();
  std::uint64_t refreshes = pc.machine.vga().refreshCount() - start;
  EXPECT_GE(refreshes, 271u);
  EXPECT_LE(refreshes, 274u);
  EXPECT_EQ(std::memcmp(pc.machine.vga().dac().data(), assets::logoPalette(), 48), 0);
}

TEST(EffectF, FadeLevelsFromTheFlagPalette) {
  TestPc pc;
  const std::uint8_t* flag = assets::flagPalette();
  std::uint8_t white[3] = {63, 63, 63};
  // Entry 16 starts at DAC byte 48, just past the faded range, so a fade that writes too far would
  // change this white.
  setPalette(16, 1, white);
  struct Case {
    std::uint32_t t;
    // The level is 252 - 4t, held at 0 from t = 63 on. Even at t = 0 it is below 256, so a
    // component of 63 would show as 63 * 252 >> 8 = 62.
    int level;
  } cases[] = {{0, 252}, {1, 248}, {62, 4}, {63, 0}, {500, 0}};
  for (const Case& c : cases) {
    fadeFlagPalette(c.t);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(pc.machine.vga().dac()[i], (flag[i] * c.level) >> 8) << "t " << c.t;
  }
  // Only entries 0-15 are written.
  EXPECT_EQ(pc.machine.vga().dac()[48], 63);
}

TEST(EffectF, ShowsTheLastFramesBitmapInPlaneZero) {
  TestPc pc;
  buildSineTable();
  buildReciprocalTable();
  decodeFaceDeltas(letteringFaces, kLetteringFaces);
  decodeFaceDeltas(spikyRingFaces, kSpikyRingFaces);
  enterPlanarMode();
  SilhouetteBitmap bitmap{};
  FlatSpin spin{&bitmap, {}, {}};
  startSpin(spin);
  tickCount = 0;
  drawFlatsFrame(spin);
  EXPECT_TRUE(rowsSet(pc, 0).empty()) << "the first frame shows an empty bitmap";
  // Copied because the next frame shows this bitmap and then reuses it for its own drawing.
  SilhouetteBitmap drawn = bitmap;
  tickCount = 3;
  drawFlatsFrame(spin);
  for (int i = 0; i < kBitmapBytes; ++i)
    ASSERT_EQ(pc.machine.vga().planeByte(0, static_cast<std::uint16_t>(i)), drawn.bytes[i]);
  // Angles are unsigned 16-bit values, so -15 is held as 65,521. Counted from 0, three ticks give
  // -5 a tick here and +12 for the ring.
  EXPECT_EQ(spin.lettering.c, static_cast<std::uint16_t>(-15));
  EXPECT_EQ(spin.ring.c, 36);
  // Half of the 4,096-step turn, about X, which puts the lettering upright on screen.
  EXPECT_EQ(spin.lettering.a, 2048);
  // Cleared by the frame, so the next one turns only by the ticks since this one.
  EXPECT_EQ(tickCount, 0u);
}

TEST(EffectF, RunsElevenHundredEightyThreeTicksAndEndsBlack) {
  TestPc pc;
  prepareShow();
  buildReciprocalTable();  // effect B's, in the show
  std::uint64_t start = pc.machine.vga().refreshCount();
  runEffectF();
  std::uint64_t refreshes = pc.machine.vga().refreshCount() - start;
  EXPECT_GE(refreshes, 1183u);
  EXPECT_LE(refreshes, 1188u);
  EXPECT_TRUE(dacBlack(pc));
}

TEST(EffectF, AKeyEndsItAtOnceWithTheScreenBlack) {
  TestPc pc;
  prepareShow();
  buildReciprocalTable();
  std::uint64_t start = pc.machine.vga().refreshCount();
  KeyAtRefresh key(pc, 200);
  runEffectF();
  std::uint64_t refreshes = pc.machine.vga().refreshCount() - start;
  EXPECT_GE(refreshes, 200u);
  EXPECT_LE(refreshes, 204u);
  EXPECT_TRUE(dacBlack(pc));
  // The picture is still in plane 0, so the black screen comes from the palette and not from
  // cleared display memory.
  EXPECT_FALSE(rowsSet(pc, 0).empty());
}

TEST(SilhouetteEffects, NoMemoryLeavesForDosAtOnce) {
  platform::PlatformConfig small;
  // Room for 49 bitmaps of 8,000 bytes, too few for effect B's ring.
  small.conventionalBytes = 49 * 8000;
  small.extendedBytes = 0;
  {
    // The inner scope destroys this virtual PC before the next one is built with less memory.
    TestPc pc({}, small);
    prepareShow();
    EXPECT_THROW(runEffectB(), platform::ExitToDos);
  }
  // One byte short of a single 40 x 200 bitmap, so effect F cannot get even one.
  small.conventionalBytes = 7999;
  {
    TestPc pc({}, small);
    prepareShow();
    EXPECT_THROW(runEffectF(), platform::ExitToDos);
  }
}
