// The prism's tables, its motion, its transform, and the band filler with
// its edge walker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "show/effects/prism/prism.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

constexpr std::uint8_t kUntouched = 0xEE;

// A frame with room past its spare row, so that a stray write shows.
struct FrameFixture {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWorkFrameBytes + 4096, kUntouched);
  std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(256 * 256, 0);
  FrameFixture() {
    workFrame = frame.data();
    faceTexture = texture.data();
  }
  // Every texel tells its row, or its column, or just one value.
  void texelIsRow() {
    for (int r = 0; r < 256; ++r) std::fill_n(texture.begin() + 256 * r, 256, static_cast<std::uint8_t>(r));
  }
  void texelIsColumnOver16() {
    for (int r = 0; r < 256; ++r)
      for (int c = 0; c < 256; ++c) texture[256 * r + c] = static_cast<std::uint8_t>(c >> 4);
  }
  std::uint8_t at(int x, int y) const { return frame[320 * y + x]; }
  bool untouchedFrom(std::size_t offset) const {
    return std::all_of(frame.begin() + static_cast<std::ptrdiff_t>(offset), frame.end(),
                       [](std::uint8_t b) { return b == kUntouched; });
  }
};

ScreenPoint pt(int x, int y) { return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }

// A band with straight vertical sides from line top to line top + n - 1.
void fillRectangle(int left, int right, int top, int n, std::uint8_t shade) {
  fillBand(pt(left, top), pt(right, top), pt(right, top + n), pt(left, top + n), shade);
}

std::vector<std::int16_t> walk(int x0, int y0, int x1, int y1) {
  std::vector<std::int16_t> list(kEdgeLines, -999);
  edgeWalk(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1),
           static_cast<std::int16_t>(y1), list.data());
  auto end = std::find(list.begin(), list.end(), -999);
  return {list.begin(), end};
}

}  // namespace

TEST(PrismTables, NamedEntriesAndRanges) {
  // The ring is 70 (cos, sin) of each eleventh of a turn, cut towards zero;
  // the left end at x = -100, the right end at x = 100.
  for (int k = 0; k < 11; ++k) {
    double a = 2 * M_PI * k / 11;
    SCOPED_TRACE(k);
    EXPECT_EQ(prismVertices[3 * k], -100);
    EXPECT_EQ(prismVertices[3 * (11 + k)], 100);
    for (int end : {k, 11 + k}) {
      EXPECT_EQ(prismVertices[3 * end + 1], static_cast<int>(std::trunc(70 * std::cos(a))));
      EXPECT_EQ(prismVertices[3 * end + 2], static_cast<int>(std::trunc(70 * std::sin(a))));
    }
  }
  EXPECT_EQ(prismVertices[3 * 3 + 1], -9);
  EXPECT_EQ(prismVertices[3 * 3 + 2], 69);

  const std::uint8_t first[4] = {0, 11, 12, 1}, last[4] = {10, 21, 11, 0};
  EXPECT_TRUE(std::equal(first, first + 4, prismFaces));
  EXPECT_TRUE(std::equal(last, last + 4, prismFaces + 40));

  struct Entry {
    int index, value;
  };
  for (Entry e : {Entry{0, 260}, {25, 195}, {50, 65}, {74, 0}, {75, 0}, {100, 64}, {125, 195}, {148, 259}}) {
    EXPECT_EQ(depthTable[e.index], e.value) << "depth " << e.index;
  }
  for (Entry e : {Entry{0, 80}, {2, 79}, {64, 40}, {128, 0}, {192, 40}, {254, 79}}) {
    EXPECT_EQ(swayTable[e.index], e.value) << "sway " << e.index;
  }
  for (int i = 0; i < kDepthEntries; ++i) ASSERT_TRUE(depthTable[i] >= 0 && depthTable[i] <= 260) << i;
  for (int i = 0; i < kSwayEntries; ++i) ASSERT_TRUE(swayTable[i] >= 0 && swayTable[i] <= 80) << i;
}

TEST(PrismMotion, EveryCaughtUpTickAdvancesAngleDepthAndSwayOnce) {
  TestPc pc;
  // With nothing pending only the sway is looked up.
  advancePrism();
  EXPECT_EQ(rollAngle, 0);
  EXPECT_EQ(depthIndex, 0);
  EXPECT_EQ(depthOffset, 0);
  EXPECT_EQ(swayOffset, 80);

  tickCount = 3;
  advancePrism();
  EXPECT_EQ(tickCount, 0u);
  EXPECT_EQ(rollAngle, 12);
  EXPECT_EQ(depthIndex, 6);
  EXPECT_EQ(swayIndex, 6);
  EXPECT_EQ(depthOffset, depthTable[6]);
  EXPECT_EQ(swayOffset, swayTable[6]);
  EXPECT_EQ(dropOffset, 0);

  // Both indexes wrap to 0 on the same tick.
  depthIndex = 148;
  swayIndex = 254;
  tickCount = 1;
  advancePrism();
  EXPECT_EQ(depthIndex, 0);
  EXPECT_EQ(swayIndex, 0);
  EXPECT_EQ(depthOffset, 260);
  EXPECT_EQ(swayOffset, 80);
}

TEST(PrismMotion, TheDropStartsAt875TicksAndEndsAt160) {
  TestPc pc;
  tickCount2 = 874;
  tickCount = 5;
  advancePrism();
  EXPECT_EQ(dropOffset, 0);
  EXPECT_EQ(prismDone, 0);

  tickCount2 = 875;
  tickCount = 1;
  advancePrism();
  EXPECT_EQ(dropOffset, 2);

  // Caught-up ticks each fall two lines; done the moment 160 is reached.
  dropOffset = 154;
  tickCount = 2;
  advancePrism();
  EXPECT_EQ(dropOffset, 158);
  EXPECT_EQ(prismDone, 0);
  tickCount = 1;
  advancePrism();
  EXPECT_EQ(dropOffset, 160);
  EXPECT_EQ(prismDone, 1);
}

TEST(PrismTransform, RotationAboutTheLongAxis) {
  TestPc pc;
  buildSineTable();
  struct Case {
    std::uint16_t angle;
    std::int32_t c, s;
  };
  // 512 steps per turn: 128 is a quarter, 64 an eighth.
  for (Case k : {Case{0, 512, 0}, Case{64, 362, 362}, Case{128, 0, 512}, Case{256, -512, 0}, Case{384, 0, -512}}) {
    buildRotation(k.angle, 0, 0);
    const std::int32_t expected[3][3] = {{512, 0, 0}, {0, k.c, -k.s}, {0, k.s, k.c}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rotation.m[r][c], expected[r][c]) << k.angle << " m" << r << c;
  }
}

TEST(PrismTransform, ProjectsWithArithmeticShiftsAndTruncatingDivisions) {
  TestPc pc;
  buildSineTable();
  rollAngle = 0;
  depthOffset = 0;
  dropOffset = 0;
  transformPrism();
  // (-100, 70, 0): x = -83 (towards zero) + 120, y = (32900 >> 9) * 200 / 240 + 100.
  EXPECT_EQ(projectedPoints[0].x, 37);
  EXPECT_EQ(projectedPoints[0].y, 153);
  EXPECT_EQ(projectedPoints[11].x, 203);
  EXPECT_EQ(projectedPoints[11].y, 153);
  // (-100, -67, -19): -31490 >> 9 is -62, not -61; D = 221.
  EXPECT_EQ(projectedPoints[6].x, 30);
  EXPECT_EQ(projectedPoints[6].y, 44);

  // Farther away and dropped: D = 240 + 130, 30 lines lower.
  depthOffset = 130;
  dropOffset = 30;
  transformPrism();
  EXPECT_EQ(projectedPoints[0].x, 120 - 54);
  EXPECT_EQ(projectedPoints[0].y, 64 * 200 / 370 + 130);
}

TEST(PrismEdgeWalk, SlopeClassesGiveTheFirstXAtOrRightOfTheEdge) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<std::int16_t> xs;
  };
  const Case cases[] = {
      {"vertical", 7, 10, 7, 14, {7, 7, 7, 7}},
      {"diagonal right", 5, 0, 9, 4, {5, 6, 7, 8}},
      {"diagonal left", 9, 0, 5, 4, {9, 8, 7, 6}},
      {"steep right", 0, 0, 3, 5, {0, 1, 2, 2, 3}},
      {"steep left", 10, 0, 7, 5, {10, 10, 9, 9, 8}},
      {"shallow right", 0, 0, 7, 3, {0, 3, 5}},
      {"shallow left", 10, 0, 3, 3, {10, 8, 6}},
      {"shallow right, whole steps", 0, 0, 8, 4, {0, 2, 4, 6}},
      {"shallow left, whole steps", 8, 0, 0, 4, {8, 6, 4, 2}},
      {"flat", 0, 5, 9, 5, {}},
      {"upwards", 0, 5, 3, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.x0, c.y0, c.x1, c.y1), c.xs) << c.name;

  // The same rule over every slope a face edge can have.
  for (int dy = 1; dy <= 45; ++dy)
    for (int dx = -60; dx <= 60; ++dx) {
      std::vector<std::int16_t> xs = walk(100, 20, 100 + dx, 20 + dy);
      ASSERT_EQ(xs.size(), static_cast<std::size_t>(dy));
      for (int k = 0; k < dy; ++k) {
        int exact = k * dx;  // 100 + ceil(k dx / dy)
        int up = exact >= 0 ? (exact + dy - 1) / dy : -((-exact) / dy);
        ASSERT_EQ(xs[k], 100 + up) << "dx " << dx << " dy " << dy << " line " << k;
      }
    }
}

TEST(PrismFillBand, RowsSpreadOverTheLinesStartingAtRowZero) {
  TestPc pc;
  FrameFixture f;
  f.texelIsRow();
  fillRectangle(10, 20, 50, 10, 0);
  // 0xFF00 / 10 = 6528 a line in 8.8; line k >= 1 shows row (k * 6528 >> 8) + 1.
  const int rows[10] = {0, 26, 52, 77, 103, 128, 154, 179, 205, 230};
  for (int k = 0; k < 10; ++k)
    for (int x = 10; x < 20; ++x) ASSERT_EQ(f.at(x, 50 + k), rows[k]) << "line " << k << " x " << x;
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(f.at(x, 49), kUntouched);
    EXPECT_EQ(f.at(x, 60), kUntouched);
  }
  for (int y = 50; y < 60; ++y) {
    EXPECT_EQ(f.at(9, y), kUntouched);
    EXPECT_EQ(f.at(20, y), kUntouched);
  }
}

TEST(PrismFillBand, ColumnsSpreadOverEachLineFromColumnZeroWithTheShade) {
  TestPc pc;
  FrameFixture f;
  f.texelIsColumnOver16();
  // The right side leans out one pixel a line: widths 1, 2, 3, 4.
  fillBand(pt(10, 50), pt(11, 50), pt(15, 54), pt(10, 54), 0x70);
  // A one-pixel line gets step 0: column 0.
  EXPECT_EQ(f.at(10, 50), 0x70);
  EXPECT_EQ(f.at(11, 50), kUntouched);
  // Two pixels: columns 0 and 128; three: 0, 85, 170; four: 0, 64, 128, 192.
  const std::vector<std::vector<int>> columns = {{0, 128}, {0, 85, 170}, {0, 64, 128, 192}};
  for (int k = 1; k <= 3; ++k) {
    const std::vector<int>& cs = columns[k - 1];
    for (std::size_t j = 0; j < cs.size(); ++j)
      EXPECT_EQ(f.at(10 + static_cast<int>(j), 50 + k), 0x70 | (cs[j] >> 4)) << "line " << k << " pixel " << j;
    EXPECT_EQ(f.at(10 + static_cast<int>(cs.size()), 50 + k), kUntouched);
  }
  // A line whose edges meet draws nothing but still takes its texture row.
  FrameFixture g;
  g.texelIsRow();
  fillBand(pt(10, 50), pt(10, 50), pt(12, 52), pt(10, 52), 0);
  EXPECT_EQ(g.at(10, 50), kUntouched);
  EXPECT_EQ(g.at(10, 51), (0xFF00 / 2 >> 8) + 1);
}

TEST(PrismFillBand, TheBottomCutKeepsTheRowsOfTheWholeBand) {
  TestPc pc;
  struct Case {
    int top, lines;
    std::vector<int> rows;  // texture row on each line drawn from the top
  };
  const Case cases[] = {
      {195, 10, {0, 26, 52, 77, 103}},  // cut at line 199; the step is still that of 10 lines
      {199, 4, {0}},
      {200, 5, {}},  // the top reaches line 200: nothing
      {230, 5, {}},
  };
  for (const Case& c : cases) {
    FrameFixture f;
    f.texelIsRow();
    fillRectangle(0, 320, c.top, c.lines, 0);
    for (std::size_t k = 0; k < c.rows.size(); ++k)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(f.at(x, c.top + static_cast<int>(k)), c.rows[k]) << "top " << c.top << " line " << k;
    EXPECT_TRUE(f.untouchedFrom(static_cast<std::size_t>(kFrameBytes))) << "top " << c.top;
    if (c.rows.empty()) {
      EXPECT_TRUE(f.untouchedFrom(0)) << "top " << c.top;
    }
  }
}

// The whole roll, tick by tick: the faces seen from the front tile one
// unbroken area, lit brighter the taller they stand, inside the frame.
TEST(PrismFillBand, TheVectorLineEqualsThePlainOneAtEveryWidth) {
  // Every texel different, so a wrong column shows; the lines start at an
  // odd address and are followed by guard bytes, so a write past the end shows.
  std::vector<std::uint8_t> texels(256);
  for (int i = 0; i < 256; ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> vector(400 + 64), plain(400 + 64);
  for (int count = 1; count <= 400; ++count) {
    const std::uint16_t steps[] = {static_cast<std::uint16_t>(0x10000 / count), 1, 0x0100, 0x7FFF, 0xFFFF};
    for (std::uint16_t uStep : steps)
      for (std::uint8_t shade : {0x00, 0xF0}) {
        std::fill(vector.begin(), vector.end(), kUntouched);
        std::fill(plain.begin(), plain.end(), kUntouched);
        stretchTexels(vector.data() + 1, texels.data(), count, uStep, shade);
        stretchTexelsPlain(plain.data() + 1, texels.data(), count, uStep, shade);
        ASSERT_EQ(vector, plain) << "count " << count << ", step " << uStep << ", shade " << int{shade};
      }
  }
}

TEST(PrismDraw, VisibleFacesCloseUpWithoutGapsLitByHeight) {
  TestPc pc;
  buildSineTable();
  FrameFixture f;
  tickCount2 = 0;
  advancePrism();
  int brightest = 0, darkest = 255;
  for (int tick = 0; tick < 875; ++tick) {
    std::fill(f.frame.begin(), f.frame.end(), kUntouched);
    drawPrism();
    SCOPED_TRACE(tick);
    int top = -1, bottom = -1;
    std::vector<int> lineShade;
    for (int y = 0; y < 200; ++y) {
      int first = -1, last = -1, drawn = 0;
      for (int x = 0; x < 320; ++x)
        if (f.at(x, y) != kUntouched) {
          if (first < 0) first = x;
          last = x;
          ++drawn;
        }
      if (drawn == 0) continue;
      if (top < 0) top = y;
      bottom = y;
      ASSERT_EQ(drawn, last - first + 1) << "a gap in line " << y;
      ASSERT_GE(first, 2);
      ASSERT_LE(last, 318);
      std::uint8_t shade = f.at(first, y);
      for (int x = first; x <= last; ++x) ASSERT_EQ(f.at(x, y), shade) << "two faces on line " << y;
      lineShade.push_back(shade);
    }
    ASSERT_EQ(static_cast<int>(lineShade.size()), bottom - top + 1) << "a line without prism";
    ASSERT_GE(top, 42);
    ASSERT_LE(bottom, 155);
    // Heights rise to the side facing us and fall again, and so do the levels.
    auto peak = std::max_element(lineShade.begin(), lineShade.end());
    ASSERT_TRUE(std::is_sorted(lineShade.begin(), peak + 1));
    ASSERT_TRUE(std::is_sorted(lineShade.rbegin(), std::make_reverse_iterator(peak)));
    brightest = std::max(brightest, *peak);
    darkest = std::min(darkest, *std::min_element(lineShade.begin(), lineShade.end()));
    ASSERT_TRUE(f.untouchedFrom(kFrameBytes));
    tickCount = 1;
    advancePrism();
  }
  // A face stands at most 43 lines tall: levels 0 to 10 over the roll.
  EXPECT_EQ(brightest, 10 * 16);
  EXPECT_EQ(darkest, 0);
}
