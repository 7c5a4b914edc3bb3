// Effect C as the sequence runs it: its length, its palette and picture on
// the screen, the key it leaves for the page, and the lack of memory.
#include <gtest/gtest.h>

#include <string>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/textPage.h"
#include "show/effects/prism/prism.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

// What the sequence has in place when the effect starts.
void startUp() {
  buildSineTable();
  installKeyboardHandler();
  platform::setInterruptHandler(0, frameTickHandler);
  platform::setVideoMode(0x0D);
}

// Takes the palette and the picture shown at one refresh, and counts the
// refreshes in which the roll did not move by exactly one tick.
struct Watch {
  machine::Machine& m;
  int snapshotAt;
  int refreshes = 0;
  int unevenSteps = 0;
  std::uint16_t lastAngle = 0;
  std::array<std::uint8_t, 768> dac{};
  std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(64000);

  Watch(machine::Machine& machine, int at) : m(machine), snapshotAt(at) {
    m.vga().onRetraceStart = [this] {
      ++refreshes;
      if (rollAngle != 0 && lastAngle != 0 && !prismDone && rollAngle != lastAngle + 4) ++unevenSteps;
      lastAngle = rollAngle;
      if (refreshes == snapshotAt) {
        dac = m.vga().dac();
        for (int i = 0; i < 64000; ++i) screen[i] = m.vga().planeByte(i & 3, static_cast<std::uint16_t>(i >> 2));
      }
    };
  }
  ~Watch() { m.vga().onRetraceStart = nullptr; }
};

}  // namespace

TEST(EffectC, RollsAbout955TicksOverTheTitleInTheShadedPalette) {
  TestPc pc;
  startUp();
  Watch watch(pc.machine, 400);
  runEffectC();

  // 875 ticks of rolling and 80 of falling, one frame a tick: the copy to
  // the screen fits in a refresh. The timer's whole-clock divisor runs a
  // little fast, so its ticks drift past the retrace and one frame in the
  // run catches up two.
  EXPECT_EQ(dropOffset, 160);
  EXPECT_EQ(prismDone, 1);
  std::uint32_t rolled = rollAngle / 4u;
  EXPECT_NEAR(rolled, 955, 2);
  EXPECT_LE(watch.unevenSteps, 1);
  // Then the news page, two frames a byte, terminator included.
  EXPECT_EQ(typingDelay, 2u);
  EXPECT_NEAR(tickCount2 - rolled, 846 * 2, 2);

  // Entry 16L + i: colour i of the texture at (80 + 60L) / 256, at most 63.
  const std::uint8_t* colours = assets::texturePalette();
  for (int level = 0; level < 15; ++level)
    for (int i = 0; i < 48; ++i) {
      int v = colours[i] * (80 + 60 * level) >> 8;
      ASSERT_EQ(watch.dac[48 * level + i], v > 63 ? 63 : v) << "level " << level << " byte " << i;
    }

  // Where the prism is not, the title shows through in its own values 0
  // and 1; the prism itself is never lit above level 10.
  const std::uint8_t* title = assets::titlePixels();
  int background = 0, prism = 0;
  for (int i = 0; i < 64000; ++i) {
    ASSERT_LT(watch.screen[i], 11 * 16) << i;
    if (watch.screen[i] == title[i])
      ++background;
    else
      ++prism;
  }
  EXPECT_GT(prism, 3000);
  EXPECT_GT(background, 32000);
}

TEST(EffectC, AKeyDoesNotSkipItAndEndsTheNewsPageAtItsFirstFrame) {
  TestPc pc;
  startUp();
  Watch watch(pc.machine, -1);
  pc.machine.events().schedule(pc.machine.now() + machine::picosFromMicros(5'000'000),
                               [&] { pc.machine.keyboard().pressAndRelease(0x39); });
  runEffectC();
  EXPECT_EQ(dropOffset, 160);
  std::uint32_t rolled = rollAngle / 4u;
  EXPECT_NEAR(rolled, 955, 2);
  EXPECT_LE(tickCount2 - rolled, 2u);  // the page's first frame, no more
  EXPECT_EQ(pc.platform.keysQueued(), 0u);
}

TEST(EffectC, WithoutMemoryForItsFrameTheProgramLeavesWithTheMessage) {
  platform::PlatformConfig small;
  small.conventionalBytes = 60000;
  small.extendedBytes = 60000;
  TestPc pc({}, small);
  std::string console;
  pc.platform.consoleOut = [&](std::string_view s) { console += s; };
  startUp();
  EXPECT_THROW(runEffectC(), platform::ExitToDos);
  EXPECT_EQ(console, "Couldn't allocate memory for the program!");
  EXPECT_EQ(pc.platform.videoMode(), 3);
  EXPECT_EQ(pc.platform.exitStatus(), 1);
}
