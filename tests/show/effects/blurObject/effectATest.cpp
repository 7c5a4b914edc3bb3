// Effect A's driver: the blend table, the blur it gives, and whole runs of
// the effect on the virtual PC.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "show/effects/blurObject/blurObject.h"
#include "show/effects/effects.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;
using namespace show::blurObject;

namespace {

// What the display memory holds, read without the bus time a program pays.
std::vector<std::uint8_t> displayed(machine::Machine& m) {
  std::vector<std::uint8_t> bytes(kFrameBytes);
  for (int i = 0; i < kFrameBytes; ++i) bytes[i] = m.vga().cpuRead(platform::kDisplayMemory + i);
  return bytes;
}

void startUp() {
  buildSineTable();
  installKeyboardHandler();
  platform::setInterruptHandler(0, frameTickHandler);
}

}  // namespace

TEST(BlurBlend, TableMovesAThirtyFifthOfTheWay) {
  std::vector<std::uint8_t> table(65536);
  fillBlendTable(table.data());
  for (int v = 0; v < 256; ++v) EXPECT_EQ(table[v + 256 * v], v) << v;
  struct Case {
    int fresh, old, blended;
  };
  const Case cases[] = {{255, 0, 34}, {0, 255, 220}, {95, 0, 12}, {0, 95, 82}, {95, 88, 88}, {95, 87, 88}};
  for (const Case& c : cases) EXPECT_EQ(table[c.fresh + 256 * c.old], c.blended) << c.fresh << " over " << c.old;
}

TEST(BlurBlend, APixelClimbsAndDecaysInTwentyOnePasses) {
  std::vector<std::uint8_t> table(65536), render(kRenderAllocation, 0), composite(kFrameBytes, 0);
  fillBlendTable(table.data());
  blendTable = table.data();
  renderBuffer = render.data();
  compositeBuffer = composite.data();
  // Pixel 0 held at white, the last pixel of the frame too: both ends of the
  // blend loop.
  render[0] = render[kFrameBytes - 1] = 95;
  const int climb[] = {12, 23, 32, 40, 47, 53, 58, 63};
  std::vector<int> seen;
  for (int pass = 1; pass <= 30; ++pass) {
    blendFrame();
    seen.push_back(composite[0]);
    EXPECT_EQ(composite[kFrameBytes - 1], composite[0]);
    EXPECT_EQ(composite[1], 0);
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], climb[i]) << "pass " << i + 1;
  EXPECT_LT(seen[19], 88);
  for (int i = 20; i < 30; ++i) EXPECT_EQ(seen[i], 88) << "pass " << i + 1;

  composite[0] = 95;
  render[0] = 0;
  const int decay[] = {82, 70, 60, 51};
  for (int pass = 1; pass <= 21; ++pass) {
    blendFrame();
    if (pass <= 4) {
      EXPECT_EQ(composite[0], decay[pass - 1]);
    }
    if (pass == 20) {
      EXPECT_GT(composite[0], 0);
    }
  }
  EXPECT_EQ(composite[0], 0);
}

TEST(EffectA, RendersAboutOnePassPerRefreshAndEndsWithTheScript) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  startUp();
  int refreshes = 0, changedFrames = 0;
  machine::Picture lastShown, now;
  m.vga().onRetraceStart = [&] {
    ++refreshes;
    if (refreshes % 20) return;
    m.vga().scanOut(now);
    changedFrames += now.pixels != lastShown.pixels;
    lastShown = now;
  };
  const machine::Time start = m.now();
  runEffectA();
  const double seconds = machine::secondsFromPicos(m.now() - start);
  m.vga().onRetraceStart = nullptr;

  // 506 ticks of the script at 70.086 a second, plus the set-up: the mode
  // change and the two retrace waits of the timer lock.
  EXPECT_NEAR(seconds, 7.27, 0.05);
  EXPECT_NEAR(refreshes, 509, 2);
  // A pass is the 13 ms copy and little else: somewhat more passes than
  // refreshes (about 556), never fewer.
  EXPECT_GE(passCount, 506u);
  EXPECT_LE(passCount, 600u);
  EXPECT_EQ(scriptMode, kScriptEnded);
  EXPECT_GE(changedFrames, 20);

  // Left as the sequencer expects: mode 13h, the effect's palette, the last
  // composite on the screen, the timer back at 18.2 Hz with the effect's
  // handler still counting.
  EXPECT_EQ(displayed(m), std::vector<std::uint8_t>(compositeBuffer, compositeBuffer + kFrameBytes));
  for (int i = 0; i < 768; ++i) ASSERT_EQ(m.vga().dac()[i], effectAPalette[i]) << i;
  EXPECT_EQ(m.pit().mode(), 3);
  EXPECT_EQ(m.pit().divisor(), 65536u);
  EXPECT_EQ(platform::getInterruptHandler(0), &effectTickHandler);
  const std::uint32_t ticks = effectTicks;
  for (int i = 0; i < 4; ++i) waitRetrace();
  EXPECT_EQ(effectTicks, ticks);  // a tick is now 55 ms, not a refresh
  for (int i = 0; i < 20; ++i) waitRetrace();
  EXPECT_GT(effectTicks, ticks);
}

TEST(EffectA, AKeyWaitingEndsItAfterTheFirstPassOnABlackScreen) {
  TestPc pc;
  machine::Machine& m = pc.machine;
  startUp();
  m.keyboard().pressAndRelease(0x39);
  runEffectA();
  EXPECT_EQ(passCount, 1u);
  EXPECT_EQ(pollSkipKey(), kNoKey);  // the key was consumed
  for (std::uint8_t p : displayed(m)) ASSERT_EQ(p, 0);
  // The slab was rendered once, far away, but never shown.
  int drawn = 0;
  for (int i = 0; i < kFrameBytes; ++i) drawn += renderBuffer[i] != 0;
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(m.pit().divisor(), 65536u);
}
