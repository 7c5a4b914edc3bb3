// The flat triangle rasteriser: spans row by row, point order, clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "show/effects/blurObject/blurObject.h"

using namespace show::blurObject;

namespace {

struct Point {
  int x, y;
};

// A render frame with room past row 200, as the effect allocates it.
struct Frame {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRenderAllocation, 0);
  void draw(Point a, Point b, Point c, std::uint8_t colour = 7) {
    renderBuffer = bytes.data();
    fillTriangle(pack(a), pack(b), pack(c), colour);
  }
  static PackedPoint pack(Point p) { return packPoint(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y)); }
  // The filled x range [first, end) of a row, or {0, 0}; fails on a gap.
  std::pair<int, int> span(int row) const {
    int first = -1, end = -1;
    for (int x = 0; x < 320; ++x) {
      bool set = bytes[320 * row + x] != 0;
      if (set && first < 0) first = x;
      if (set && end >= 0) ADD_FAILURE() << "gap in row " << row;
      if (!set && first >= 0 && end < 0) end = x;
    }
    if (first < 0) return {0, 0};
    return {first, end < 0 ? 320 : end};
  }
  int written() const {
    return static_cast<int>(std::count_if(bytes.begin(), bytes.end(), [](auto b) { return b; }));
  }
};

}  // namespace

TEST(FillTriangle, FlatTopExampleRowByRow) {
  Frame f;
  f.draw({10, 10}, {20, 10}, {15, 20}, 9);
  const std::array<std::pair<int, int>, 10> expected = {
      {{10, 20}, {10, 20}, {11, 19}, {11, 19}, {12, 18}, {12, 18}, {13, 17}, {13, 17}, {14, 16}, {14, 16}}};
  for (int row = 0; row < 201; ++row) {
    std::pair<int, int> want = row >= 10 && row < 20 ? expected[row - 10] : std::pair<int, int>{0, 0};
    EXPECT_EQ(f.span(row), want) << "row " << row;
  }
  EXPECT_EQ(f.bytes[320 * 10 + 10], 9);
  EXPECT_EQ(f.written(), 2 * (10 + 8 + 6 + 4 + 2));
}

TEST(FillTriangle, EveryPointOrderGivesTheSamePixels) {
  const std::array<std::array<Point, 3>, 5> triangles = {{
      {{{10, 10}, {20, 10}, {15, 20}}},     // flat top
      {{{15, 10}, {30, 40}, {2, 40}}},      // flat bottom
      {{{5, 3}, {140, 77}, {40, 160}}},     // general, middle on the left
      {{{200, 5}, {120, 90}, {310, 190}}},  // general, middle on the left, long
      {{{-30, 50}, {90, 20}, {60, 230}}},   // clipped
  }};
  for (const auto& t : triangles) {
    Frame reference;
    reference.draw(t[0], t[1], t[2]);
    ASSERT_GT(reference.written(), 0);
    std::array<int, 3> order = {0, 1, 2};
    do {
      Frame f;
      f.draw(t[order[0]], t[order[1]], t[order[2]]);
      EXPECT_EQ(f.bytes, reference.bytes)
          << "order " << order[0] << order[1] << order[2] << " of (" << t[0].x << "," << t[0].y << ")";
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(FillTriangle, SpansCrossingTheSidesAreCutToTheirRow) {
  // Moving a triangle sideways by whole pixels moves its spans alike, so
  // the clamped loop must give the fast loop's spans, cut at x = 0 or after
  // x = 319.
  struct Case {
    std::array<Point, 3> p;
    int shift;  // to bring it wholly inside
  };
  const Case cases[] = {
      {{{{-25, 30}, {40, 12}, {15, 90}}}, 30},      // crosses x = 0
      {{{{-60, 100}, {10, 60}, {-5, 180}}}, 70},    // mostly left of the screen
      {{{{290, 20}, {350, 44}, {300, 120}}}, -40},  // crosses x = 320
      {{{{250, 150}, {339, 100}, {319, 199}}}, -25},
  };
  for (const Case& c : cases) {
    Frame clipped, inside;
    clipped.draw(c.p[0], c.p[1], c.p[2]);
    inside.draw({c.p[0].x + c.shift, c.p[0].y}, {c.p[1].x + c.shift, c.p[1].y}, {c.p[2].x + c.shift, c.p[2].y});
    int spans = 0;
    for (int row = 0; row < 201; ++row) {
      auto [l, r] = inside.span(row);
      std::pair<int, int> want{0, 0};
      if (r > l) {
        l = std::max(l - c.shift, 0);
        r = std::min(r - c.shift, 320);
        if (r > l) want = {l, r}, ++spans;
      }
      EXPECT_EQ(clipped.span(row), want) << "row " << row << " shift " << c.shift;
    }
    EXPECT_GT(spans, 20);
    // Nothing spilled into the row before or after.
    EXPECT_EQ(clipped.bytes[320 * 201], 0);
  }
}

TEST(FillTriangle, RowsOneToTwoHundredAreDrawnAndNoOthers) {
  Frame top;
  top.draw({50, -10}, {90, -10}, {70, 30});
  EXPECT_EQ(top.span(0), (std::pair<int, int>{0, 0}));
  EXPECT_NE(top.span(1).second, 0);
  EXPECT_NE(top.span(29).second, 0);
  EXPECT_EQ(top.span(30), (std::pair<int, int>{0, 0}));

  Frame bottom;
  bottom.draw({50, 180}, {90, 180}, {70, 240});
  EXPECT_NE(bottom.span(199).second, 0);
  EXPECT_NE(bottom.span(200).second, 0);  // the spare row takes pixels
  for (std::size_t i = 320 * 201; i < bottom.bytes.size(); ++i) ASSERT_EQ(bottom.bytes[i], 0) << i;

  // Clipped at both ends and both sides at once: still only rows 1..200.
  Frame huge;
  huge.draw({-400, -300}, {700, -250}, {160, 900});
  for (int row = 1; row <= 200; ++row) EXPECT_EQ(huge.span(row), (std::pair<int, int>{0, 320})) << row;
  EXPECT_EQ(huge.written(), 320 * 200);
}

TEST(FillTriangle, TrianglesThatDrawNothing) {
  const std::array<Point, 3> cases[] = {
      {{{330, 10}, {400, 50}, {350, 90}}},  // wholly right of the screen
      {{{-5, 10}, {-80, 50}, {-20, 90}}},   // wholly left
      {{{-10, 10}, {400, 0}, {500, 190}}},  // covers the screen, but every point is outside
      {{{10, 50}, {100, 50}, {200, 50}}},   // all on one row
      {{{40, 30}, {40, 30}, {90, 80}}},     // middle point on the top point
      {{{40, 202}, {90, 230}, {10, 260}}},  // below the window
      {{{40, -40}, {90, -30}, {10, 1}}},    // above row 1
      {{{40, 201}, {90, 201}, {10, 205}}},  // nothing above row 201
  };
  for (const auto& t : cases) {
    Frame f;
    f.draw(t[0], t[1], t[2]);
    EXPECT_EQ(f.written(), 0) << "(" << t[0].x << "," << t[0].y << ") (" << t[1].x << "," << t[1].y << ") (" << t[2].x
                              << "," << t[2].y << ")";
  }
}
