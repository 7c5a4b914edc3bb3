// Effect D's background and glass: the stored curves, the texture walk with
// its 16-bit wrap, the cube's transform and face selection, and the glass
// fill with its edge rules and depth-driven shift and tint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

// Every texel different from its neighbours in both directions, so a
// misplaced read shows.
std::unique_ptr<TextureImage> scrambledTexture() {
  auto t = std::make_unique<TextureImage>();
  for (std::uint32_t o = 0; o < 65536; ++o) t->texels[o] = static_cast<std::uint8_t>((o * 2654435761u) >> 24);
  return t;
}

// The walk in closed form: each 16-bit addition wraps, so the point after
// x + 1 steps right and r rows down is the start plus the products, mod 2^16.
std::uint8_t walkedPixel(const TextureImage& t, int x, int r) {
  const int du = walker.du, dv = walker.dv;
  const std::uint16_t u = static_cast<std::uint16_t>(-40 * du - r * dv + (x + 1) * du);
  const std::uint16_t v = static_cast<std::uint16_t>(-30 * dv + r * du + (x + 1) * dv);
  return t.texels[(v & 0xFF00) | (u >> 8)];
}

struct GlassCube : ::testing::Test {
  static constexpr std::uint8_t kUntouched = 0xEE;
  TestPc pc;
  std::unique_ptr<BackgroundCopy> copy = std::make_unique<BackgroundCopy>();
  std::unique_ptr<FrameBuffer> frame = std::make_unique<FrameBuffer>();

  void SetUp() override {
    buildSineTable();
    buildGlassTables();
    // Background values 0-15 that change along rows and down columns.
    for (int o = 0; o < kBackgroundBytes; ++o) copy->bytes[o] = static_cast<std::uint8_t>((o * 7 + o / 160 * 3) & 15);
    backgroundCopy = copy.get();
    for (std::uint8_t& p : frame->pixels) p = kUntouched;
  }
  // What the glass puts at (x, y) for shade h.
  std::uint8_t glass(int x, int y, int h) const {
    return static_cast<std::uint8_t>(copy->bytes[160 * y + x + 161 * h] | (15 - ((h >> 3) & 15)) * 16);
  }
  std::uint8_t at(int x, int y) const { return frame->pixels[160 * y + x]; }
  int touched() const {
    int n = 0;
    for (std::uint8_t p : frame->pixels) n += p != kUntouched;
    return n;
  }
};

}  // namespace

TEST(RotozoomTables, StoredCurvesHoldTheirTurningPoints) {
  TestPc pc;
  buildCosTable256();
  EXPECT_EQ(static_cast<std::int16_t>(cosine512[0]), 512);
  EXPECT_EQ(static_cast<std::int16_t>(cosine512[128]), 0);
  EXPECT_EQ(static_cast<std::int16_t>(cosine512[256]), -512);
  EXPECT_EQ(static_cast<std::int16_t>(cosine512[384]), 0);
  EXPECT_EQ(static_cast<std::int16_t>(cosine512[1]), 511);  // 511.96, cut towards zero
  EXPECT_EQ(cosTable256[0], 256);
  EXPECT_EQ(cosTable256[64], 0);
  EXPECT_EQ(cosTable256[128], -256);
  EXPECT_EQ(cosTable256[192], 0);
  struct Case {
    int i, spin, zoom;
  } cases[] = {{0, 440, 600},  {1, 439, 599}, {64, 375, 350}, {128, 220, 100},
               {192, 64, 349}, {256, 0, -1},  {384, 219, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(spinTable[c.i], c.spin) << c.i;
    if (c.zoom >= 0) {
      EXPECT_EQ(static_cast<std::int16_t>(zoomTable[c.i]), c.zoom) << c.i;
    }
  }
}

TEST(RotozoomWalk, FirstFrameTakesEntryOneAndTheCountersWrap) {
  TestPc pc;
  advanceRotozoom();
  EXPECT_EQ(walker.angle, 183);  // 439 mod 256
  EXPECT_EQ(walker.zoom, 599);
  for (int i = 1; i < 512; ++i) advanceRotozoom();
  EXPECT_EQ(walker.spinCounter, 0);
  EXPECT_EQ(walker.zoomCounter, 0);
  EXPECT_EQ(walker.angle, 440 - 256);
  EXPECT_EQ(walker.zoom, 600);
}

TEST(RotozoomWalk, OneTexelAPixelUnturnedShowsTheTextureFromColumnMinus39) {
  TestPc pc;
  auto texture = scrambledTexture();
  textureImage = texture.get();
  buildCosTable256();
  walker.angle = 0;
  walker.zoom = 256;
  auto frame = std::make_unique<FrameBuffer>();
  walkTexture(frame.get());
  for (int r = 0; r < 160; ++r)
    for (int x = 0; x < 160; ++x)
      ASSERT_EQ(frame->pixels[160 * r + x], texture->texels[256 * r + ((x - 39) & 255)]) << x << "," << r;
}

TEST(RotozoomWalk, EveryAngleAndZoomWrapsAndKeepsTilingTheTexture) {
  TestPc pc;
  auto texture = scrambledTexture();
  textureImage = texture.get();
  buildCosTable256();
  auto frame = std::make_unique<FrameBuffer>();
  std::vector<std::uint8_t> below(320);
  // Half turns and odd angles, both ends of the zoom: coordinates pass 0
  // and 65,535 in both directions within the frame.
  struct Case {
    std::uint8_t angle;
    std::int16_t zoom;
  } cases[] = {{128, 600}, {32, 599}, {183, 599}, {201, 100}, {64, 350}, {0, 600}};
  for (const Case& c : cases) {
    walker.angle = c.angle;
    walker.zoom = c.zoom;
    walkTexture(frame.get());
    EXPECT_EQ(walker.du, (cosTable256[c.angle] * c.zoom) >> 8);
    for (int r = 0; r < 160; ++r)
      for (int x = 0; x < 160; ++x)
        ASSERT_EQ(frame->pixels[160 * r + x], walkedPixel(*texture, x, r))
            << "angle " << int(c.angle) << " zoom " << c.zoom << " at " << x << "," << r;
    // The walk carried on below the frame is the same walk, rows 160 and 161.
    continueTextureWalk(below.data(), 320);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(below[x], walkedPixel(*texture, x % 160, 160 + x / 160)) << x;
  }
}

TEST(RotozoomWalk, StepsStayWithinTheirSixteenBits) {
  TestPc pc;
  auto texture = scrambledTexture();
  textureImage = texture.get();
  buildCosTable256();
  auto frame = std::make_unique<FrameBuffer>();
  // -256 * 600 >> 8 = -600: du and dv are signed, and -40 du wraps.
  walker.angle = 128;
  walker.zoom = 600;
  walkTexture(frame.get());
  EXPECT_EQ(walker.du, -600);
  EXPECT_EQ(walker.dv, 0);
  EXPECT_EQ(frame->pixels[0], texture->texels[static_cast<std::uint16_t>(24000 - 600) >> 8]);
}

TEST_F(GlassCube, FlatPolygonsAndOneRowPointedTrianglesDrawNothing) {
  const PolygonVertex oneRow[] = {{10, 40, 20}, {50, 40, 20}, {30, 40, 20}, {5, 40, 20}};
  fillGlassPolygon(oneRow, 4, frame.get());
  const PolygonVertex pointedOneRow[] = {{30, 40, 20}, {50, 41, 20}, {10, 41, 20}};
  fillGlassPolygon(pointedOneRow, 3, frame.get());
  EXPECT_EQ(touched(), 0);
  for (const EdgeRecord& r : edgeTable) ASSERT_EQ(r.forwardX | r.backwardX | r.forwardShade | r.backwardShade, 0);
}

TEST_F(GlassCube, FlatTopRectangleFillsBothSpanEndsAndNotTheLastRow) {
  const PolygonVertex square[] = {{10, 10, 22}, {20, 10, 22}, {20, 20, 22}, {10, 20, 22}};
  fillGlassPolygon(square, 4, frame.get());
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 20;
      // Constant shade: the background 22 rows lower and 22 columns to the
      // right, in colour group 15 - 22 / 8 = 13.
      ASSERT_EQ(at(x, y), inside ? glass(x, y, 22) : kUntouched) << x << "," << y;
    }
  EXPECT_EQ(glass(10, 10, 22) & 0xF0, 13 * 16);
  for (const EdgeRecord& r : edgeTable) ASSERT_EQ(r.forwardX | r.backwardX, 0);  // cleared after
}

TEST_F(GlassCube, PointedTopDiamondLeavesOutItsTopAndBottomRows) {
  // Wound either way round: the two chains swap and the spans stay the same.
  const PolygonVertex clockwise[] = {{30, 0, 50}, {40, 10, 50}, {30, 20, 50}, {20, 10, 50}};
  const PolygonVertex anticlockwise[] = {{30, 0, 50}, {20, 10, 50}, {30, 20, 50}, {40, 10, 50}};
  for (const PolygonVertex* diamond : {clockwise, anticlockwise}) {
    for (std::uint8_t& p : frame->pixels) p = kUntouched;
    fillGlassPolygon(diamond, 4, frame.get());
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) {
        const int k = y < 10 ? y : 20 - y;
        const bool inside = y >= 1 && y <= 19 && x >= 30 - k && x <= 30 + k;
        ASSERT_EQ(at(x, y), inside ? glass(x, y, 50) : kUntouched) << x << "," << y;
      }
  }
}

TEST_F(GlassCube, ShadeRunsAlongTheSpanFromOneStepIn) {
  // Shade 16 on the left edge, 96 on the right: len 11, step 80 * 256 / 11.
  const PolygonVertex band[] = {{10, 30, 16}, {20, 30, 96}, {20, 32, 96}, {10, 32, 16}};
  fillGlassPolygon(band, 4, frame.get());
  for (int y = 30; y <= 31; ++y)
    for (int j = 0; j <= 10; ++j) {
      const int h = (16 * 256 + (j + 1) * (80 * 256 / 11)) >> 8;
      ASSERT_EQ(at(10 + j, y), glass(10 + j, y, h)) << j;
    }
  EXPECT_EQ(at(10, 30), glass(10, 30, 23));  // not 16: the first pixel is one step in
  EXPECT_EQ(at(20, 30), glass(20, 30, 95));  // and the last one short of 96
}

TEST_F(GlassCube, TraceEdgeFollowsItsXRuleAndSkipsTheFirstRowWhenAsked) {
  struct Case {
    PolygonVertex from, to;
    bool skipFirst;
    std::vector<int> xs;
    std::vector<int> shades;
  } cases[] = {
      {{7, 0, 10}, {10, 5, 10}, false, {7, 8, 9, 9, 10}, {10, 10, 10, 10, 10}},   // shallow right
      {{10, 0, 10}, {7, 5, 60}, false, {10, 10, 9, 9, 8}, {10, 20, 30, 40, 50}},  // shallow left
      {{0, 0, 40}, {7, 3, 10}, false, {0, 3, 5}, {40, 30, 20}},                   // steep, remainder
      {{0, 0, 10}, {6, 3, 40}, true, {2, 4}, {10, 20}},                           // skipped row moves x only
      {{5, 0, 10}, {5, 4, 10}, true, {5, 5, 5}, {10, 10, 10}},                    // vertical
      {{5, 0, 10}, {1, 4, 10}, false, {5, 4, 3, 2}, {10, 10, 10, 10}},            // one column a row
      {{5, 4, 10}, {9, 4, 10}, false, {}, {}},                                    // dy = 0
      {{5, 4, 10}, {9, 1, 10}, false, {}, {}},                                    // upwards
  };
  for (const Case& c : cases) {
    for (EdgeRecord& r : edgeTable) r = {};
    edgeRecordCount[FORWARD_CHAIN] = edgeRecordCount[BACKWARD_CHAIN] = 0;
    traceEdge(c.from, c.to, BACKWARD_CHAIN, c.skipFirst);
    ASSERT_EQ(edgeRecordCount[BACKWARD_CHAIN], c.xs.size()) << c.from.x << "," << c.from.y;
    EXPECT_EQ(edgeRecordCount[FORWARD_CHAIN], 0);
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_EQ(edgeTable[i].backwardX, c.xs[i]) << i;
      EXPECT_EQ(edgeTable[i].backwardShade, c.shades[i]) << i;
      EXPECT_EQ(edgeTable[i].forwardX, 0);
    }
  }
}

TEST_F(GlassCube, UnturnedCubeShowsOnlyItsNearFace) {
  transformCube({0, 0, 0});
  // Corner 0 (-110, 110, -110): -110 * 310 / 980 + 64 and 110 * 310 / 980 + 60.
  EXPECT_EQ(projectedCube[0].x, 30);
  EXPECT_EQ(projectedCube[0].y, 94);
  EXPECT_EQ(projectedCube[0].z, -110);
  EXPECT_EQ(projectedCube[2].x, 98);
  EXPECT_EQ(projectedCube[2].y, 26);
  EXPECT_EQ(projectedCube[6].x, 92);  // (110, 110, 110) at 1,200
  EXPECT_EQ(projectedCube[6].y, 88);
  drawGlassCube(frame.get());
  // Shade (-110 + 200) >> 2 = 22 all over the face; the far face and the
  // four sides are turned away.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool inside = y >= 26 && y <= 93 && x >= 30 && x <= 98;
      ASSERT_EQ(at(x, y), inside ? glass(x, y, 22) : kUntouched) << x << "," << y;
    }
}

TEST_F(GlassCube, TurningCubeStaysInsideTheShownWindow) {
  // Every angle the effect reaches: a and b repeat after 1,024 frames, c
  // after 4,096. Faces turned towards us are drawn from corners inside the
  // 128 x 120 window, and their depth shades keep the shifted reads within
  // the background copy.
  MeshAngles angles{0, 0, 0};
  int minX = 1000, maxX = -1000, minY = 1000, maxY = -1000, maxH = 0, drawnFaces = 0;
  for (int frameNo = 0; frameNo < 4096; ++frameNo) {
    transformCube(angles);
    int word = 1;
    for (int f = 0; f < cubeFaceList[0]; ++f) {
      const int n = cubeFaceList[word++];
      const ProjectedVertex& p0 = projectedCube[cubeFaceList[word]];
      const ProjectedVertex& p1 = projectedCube[cubeFaceList[word + 1]];
      const ProjectedVertex& p2 = projectedCube[cubeFaceList[word + 2]];
      if ((p1.y - p0.y) * (p2.x - p0.x) - (p1.x - p0.x) * (p2.y - p0.y) >= 0) {
        ++drawnFaces;
        for (int i = 0; i < n; ++i) {
          const ProjectedVertex& v = projectedCube[cubeFaceList[word + i]];
          minX = std::min<int>(minX, v.x), maxX = std::max<int>(maxX, v.x);
          minY = std::min<int>(minY, v.y), maxY = std::max<int>(maxY, v.y);
          maxH = std::max(maxH, (v.z + 200) >> 2);
        }
      }
      word += n;
    }
    angles = {static_cast<std::uint16_t>(angles.a + 12), static_cast<std::uint16_t>(angles.b + 12),
              static_cast<std::uint16_t>(angles.c + 9)};
  }
  EXPECT_GE(drawnFaces, 4096);
  EXPECT_GE(minX, 0);
  EXPECT_LE(maxX, 127);
  EXPECT_GE(minY, 0);
  EXPECT_LE(maxY, 119);
  EXPECT_LT(160 * maxY + maxX + 161 * maxH, kBackgroundBytes);
}
