// The page writer: glyphs drawn from the font strip (transparent, white,
// the cell's left column untouched, nothing past the frame), the time a
// page takes, and the keys that end it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/textPage.h"
#include "show/frame/frameClock.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

constexpr std::uint8_t kFill = 0x55;

// Ink of a glyph row as the strip stores it: plane 1, ink 0, the top bit
// the separator column.
std::uint8_t stripRow(int index, int row) {
  return static_cast<std::uint8_t>(
      ~assets::fontStripPixels()[row * assets::kFontStripRowBytes + assets::kFontStripPlaneBytes + index] & 0x7F);
}

std::vector<std::uint8_t> displayMemory() {
  std::vector<std::uint8_t> m(65536);
  platform::copyFromDisplay(m.data(), 0, m.size());
  return m;
}

// What a glyph drawn at `dest` over a frame of kFill must leave behind.
void overlay(std::vector<std::uint8_t>& m, std::uint8_t ch, std::uint32_t dest) {
  int index = glyphIndex(ch);
  if (index == kNoGlyph) return;
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) {
      std::uint32_t at = dest + r * 320 + x;
      if (at < 64000 && (stripRow(index, r) & (0x80 >> x))) m[at] = 16;
    }
}

TEST(TextPage, GlyphIndexFollowsTheCharset) {
  EXPECT_EQ(glyphIndex('a'), 0);
  EXPECT_EQ(glyphIndex('z'), 25);
  EXPECT_EQ(glyphIndex(0x86), 26);
  EXPECT_EQ(glyphIndex(0x94), 28);
  EXPECT_EQ(glyphIndex('0'), 29);
  EXPECT_EQ(glyphIndex('!'), 39);
  EXPECT_EQ(glyphIndex('#'), 51);
  EXPECT_EQ(glyphIndex(' '), 52);
  for (std::uint8_t none : {std::uint8_t('A'), std::uint8_t('*'), std::uint8_t(0x0A), std::uint8_t(0x00)})
    EXPECT_EQ(glyphIndex(none), kNoGlyph) << int(none);
}

TEST(TextPage, DrawGlyphIsTransparentWhiteAndStaysInTheFrame) {
  struct Case {
    std::uint8_t ch;
    std::uint32_t dest;
    const char* what;
  };
  const Case cases[] = {
      {'a', 0, "the first cell"},
      {'#', 50 * 320 + 101, "an odd offset"},
      {0x86, 17 * 3520 + 39 * 8, "the last whole cell"},
      {0x86, 18 * 3520 + 8, "row 18: only its top two lines"},
      {'q', 19 * 3520, "row 19: below the frame"},
      {' ', 5 * 3520 + 8, "the space draws nothing"},
      {'A', 5 * 3520 + 16, "no glyph, nothing drawn"},
  };
  TestPc pc;
  platform::setVideoMode(0x13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fillDisplay(0, kFill, 65536);
    drawGlyph(c.ch, c.dest);
    std::vector<std::uint8_t> got = displayMemory();
    std::vector<std::uint8_t> want(65536, kFill);
    overlay(want, c.ch, c.dest);
    EXPECT_TRUE(got == want);
    // Only colour 16 is ever written, and never in the cell's left column.
    for (int r = 0; r < 8; ++r) {
      std::uint32_t left = c.dest + r * 320;
      if (left < 65536) {
        EXPECT_EQ(got[left], kFill) << "row " << r;
      }
    }
    for (std::uint8_t v : got) ASSERT_TRUE(v == kFill || v == 16);
  }
  // The glyphs that show are really there: a cell of 'a' holds ink.
  platform::fillDisplay(0, kFill, 65536);
  drawGlyph('a', 0);
  int ink = 0;
  for (std::uint8_t v : displayMemory()) ink += v == 16;
  EXPECT_GT(ink, 8);
}

// Runs typePage in mode 13h and counts the refreshes it spans; `onRefresh`
// sees each refresh's number from 1 on.
struct PageRun {
  int refreshes = 0;
  int result = 0;
};

template <typename F>
PageRun runPage(TestPc& pc, const std::uint8_t* text, F onRefresh) {
  PageRun run;
  pc.machine.vga().onRetraceStart = [&] { onRefresh(++run.refreshes); };
  run.result = typePage(text);
  pc.machine.vga().onRetraceStart = nullptr;
  return run;
}

void startUp() {
  installKeyboardHandler();
  platform::setInterruptHandler(0, frameTickHandler);
  platform::setVideoMode(0x13);
}

TEST(TextPage, APageOfNBytesTakesNTimesTheDelay) {
  const std::uint8_t shortPage[] = {'a', 'b', '\n', 'c', 'd', 0};
  struct Case {
    const std::uint8_t* text;
    std::uint32_t delay;
    int frames;
  };
  const Case cases[] = {
      {shortPage, 1, 6},
      {shortPage, 3, 18},
      {assets::closingPage(), 3, 3 * 471},
      {assets::creditsPage(), 1, 749},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    TestPc pc;
    startUp();
    typingDelay = c.delay;
    int firstTyped = 0;
    PageRun run = runPage(pc, c.text, [&](int n) {
      if (!firstTyped && pageCursor.column + pageCursor.row > 0) firstTyped = n;
    });
    EXPECT_EQ(run.result, 0);
    // One refresh to set the picture, then a byte every `delay` frames,
    // the terminator included.
    EXPECT_EQ(run.refreshes, 1 + c.frames);
    // The first byte appears in the delay-th frame; the refresh after it
    // is the first to see the cursor moved.
    EXPECT_EQ(firstTyped, 2 + static_cast<int>(c.delay));
  }
}

TEST(TextPage, TheTypedPageOverTheTitle) {
  TestPc pc;
  startUp();
  typingDelay = 1;
  const std::uint8_t page[] = {'a', 'b', '\n', ' ', 'c', 'X', 'd', 0};
  typePage(page);
  std::vector<std::uint8_t> got = displayMemory();
  std::vector<std::uint8_t> want(assets::titlePixels(), assets::titlePixels() + 64000);
  want.resize(65536);
  for (std::size_t i = 64000; i < want.size(); ++i) want[i] = got[i];
  overlay(want, 'a', 0);
  overlay(want, 'b', 8);
  overlay(want, 'c', 3520 + 8);
  overlay(want, 'd', 3520 + 24);  // the capital took its step but drew nothing
  EXPECT_TRUE(got == want);
  const auto& dac = pc.machine.vga().dac();
  EXPECT_TRUE(std::equal(dac.begin(), dac.end(), assets::texturePalette()));
}

TEST(TextPage, AKeyEndsThePageInTheFrameItIsSeen) {
  TestPc pc;
  startUp();
  typingDelay = 1;
  int pressedAt = 0;
  std::uint16_t columnWhenSeen = 0;
  PageRun run = runPage(pc, assets::creditsPage(), [&](int n) {
    if (n == 40) {
      pc.machine.keyboard().pressAndRelease(0x39);  // space
      pressedAt = n;
    }
    columnWhenSeen = pageCursor.column;
  });
  EXPECT_EQ(run.result, ' ');
  EXPECT_EQ(run.refreshes, pressedAt);
  // The bytes typed so far stay: one per frame after the first refresh.
  EXPECT_EQ(pageCursor.row, 0);
  EXPECT_EQ(pageCursor.column, columnWhenSeen + 1);
}

TEST(TextPage, AKeyWaitingAtTheStartEndsThePageAfterTheFirstFrame) {
  for (std::uint32_t delay : {1u, 2u}) {
    SCOPED_TRACE(delay);
    TestPc pc;
    startUp();
    typingDelay = delay;
    pc.machine.keyboard().pressAndRelease(0x39);
    PageRun run = runPage(pc, assets::newsPage(), [](int) {});
    EXPECT_EQ(run.result, ' ');
    EXPECT_EQ(run.refreshes, 2);
    EXPECT_EQ(pageCursor.column, delay == 1 ? 1 : 0);
    EXPECT_EQ(pageCursor.row, 0);
  }
}

}  // namespace
