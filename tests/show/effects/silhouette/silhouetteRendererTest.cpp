// The one-bit renderer: edges, fill, face selection, decoding, the matrix,
// the projection and the planar picture load.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/services.h"
#include "show/effects/silhouette/silhouette.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using namespace show;

namespace {

// A row is 40 bytes and the highest bit of a byte is its leftmost pixel: x = 10, y = 2 reads byte
// 81, bit 5. Nothing is range-checked, so x must stay within 0..319 and y within 0..199.
bool pixel(const SilhouetteBitmap& b, int x, int y) { return (b.bytes[y * 40 + x / 8] >> (7 - x % 8)) & 1; }

SilhouetteBitmap cleared() {
  SilhouetteBitmap b;
  clearBitmap(b);
  return b;
}

bool empty(const SilhouetteBitmap& b) {
  for (std::uint8_t v : b.bytes)
    if (v) return false;
  return true;
}

bool same(const SilhouetteBitmap& a, const SilhouetteBitmap& b) {
  return std::memcmp(a.bytes, b.bytes, kBitmapBytes) == 0;
}

// Flipped pixels column by column: the rows set in each.
std::vector<std::vector<int>> flipsByColumn(const SilhouetteBitmap& b) {
  // Scanning rows in the outer loop leaves each column's list in rising order. Two flips of one
  // pixel cancel and are not counted.
  std::vector<std::vector<int>> columns(320);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (pixel(b, x, y)) columns[x].push_back(y);
  return columns;
}

}  // namespace

// An edge covers the columns right of its left end up to and including its right end: (10,
// 20)-(30, 20) flips columns 11 to 30. With this half-open range a closed outline flips every
// column an even number of times, which the fill depends on. Swapping the ends must give the same
// bits, or a shared edge drawn in opposite directions would not cancel.
TEST(SilhouetteXorEdge, OneFlipInEveryColumnRightOfTheLeftEndAndTheSameEitherWay) {
  struct Case {
    ScreenPoint p, q;
  } cases[] = {
      {{10, 20}, {30, 20}},  {{10, 20}, {30, 120}},  {{10, 190}, {300, 3}}, {{0, 0}, {319, 199}},
      {{0, 199}, {319, 0}},  {{100, 100}, {101, 0}}, {{7, 8}, {8, 9}},      {{200, 50}, {40, 60}},
      {{60, 10}, {61, 190}}, {{150, 199}, {152, 0}},
  };
  for (const Case& c : cases) {
    SilhouetteBitmap forward = cleared(), backward = cleared();
    xorEdge(forward, c.p, c.q);
    xorEdge(backward, c.q, c.p);
    EXPECT_TRUE(same(forward, backward)) << c.p.x << "," << c.p.y << " - " << c.q.x << "," << c.q.y;
    int left = std::min(c.p.x, c.q.x), right = std::max(c.p.x, c.q.x);
    int low = std::min(c.p.y, c.q.y), high = std::max(c.p.y, c.q.y);
    auto columns = flipsByColumn(forward);
    for (int x = 0; x < 320; ++x) {
      bool crossed = x > left && x <= right;
      ASSERT_EQ(columns[x].size(), crossed ? 1u : 0u) << "column " << x;
      if (crossed) {
        EXPECT_GE(columns[x][0], low);
        EXPECT_LE(columns[x][0], high);
      }
    }
  }
}

TEST(SilhouetteXorEdge, NothingWhenBothEndsShareAColumn) {
  SilhouetteBitmap b = cleared();
  xorEdge(b, {50, 10}, {50, 190});
  xorEdge(b, {0, 0}, {0, 0});
  EXPECT_TRUE(empty(b));
}

// The expected rows come from adding the slope before each plot and keeping the whole part: from
// row 5 with -0.8 follow 4.2, 3.4, 2.6 and 1.8, hence rows 4, 3, 2, 1.
TEST(SilhouetteXorEdge, RowsFollowTheRotatedCarry) {
  struct Case {
    ScreenPoint p, q;
    std::vector<int> rows;  // columns p.x + 1 ... q.x
  } cases[] = {
      // slope (1 + 1) / (3 + 1) = 0.5: the carry comes every second column
      {{0, 0}, {3, 1}, {0, 1, 1}},
      // slope (-5 + 1) / (4 + 1) = -0.8, truncated: the far end stops a row short
      {{0, 5}, {4, 0}, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SilhouetteBitmap b = cleared();
    xorEdge(b, c.p, c.q);
    auto columns = flipsByColumn(b);
    for (std::size_t j = 0; j < c.rows.size(); ++j) {
      ASSERT_EQ(columns[c.p.x + 1 + j].size(), 1u);
      EXPECT_EQ(columns[c.p.x + 1 + j][0], c.rows[j]) << "column " << c.p.x + 1 + j;
    }
  }
  // A long falling edge: the whole part's bits below the rotated fraction
  // add up to one carry more than the plain fraction would give.
  SilhouetteBitmap b = cleared();
  // The slope is (-195 + 1) / (194 + 1), about -0.9949. After 194 columns plain arithmetic would
  // reach 199 - 193.005 = 5.995 and plot row 5; this edge ends on row 6.
  xorEdge(b, {0, 199}, {194, 4});
  EXPECT_TRUE(pixel(b, 194, 6));
  EXPECT_FALSE(pixel(b, 194, 5));
}

TEST(SilhouetteXorFill, EachPixelIsTheParityOfTheFlipsAtOrAboveIt) {
  std::mt19937 rng(386);
  SilhouetteBitmap b = cleared();
  for (int i = 0; i < 3000; ++i) {
    int x = rng() % 320, y = rng() % 200;
    b.bytes[y * 40 + x / 8] ^= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  // xorFill works in place, so the expected parity needs the unfilled copy. Row 0 has nothing
  // above it and must come through unchanged.
  SilhouetteBitmap before = b;
  xorFill(b);
  EXPECT_EQ(std::memcmp(b.bytes, before.bytes, 40), 0) << "row 0 changed";
  for (int x = 0; x < 320; ++x) {
    bool parity = false;
    for (int y = 0; y < 200; ++y) {
      parity ^= pixel(before, x, y);
      ASSERT_EQ(pixel(b, x, y), parity) << x << "," << y;
    }
  }
}

TEST(SilhouetteXorFill, TrianglesFillCleanlyAndSharedEdgesVanish) {
  auto triangle = [](SilhouetteBitmap& b, ScreenPoint a, ScreenPoint c, ScreenPoint d) {
    xorEdge(b, a, c);
    xorEdge(b, c, d);
    xorEdge(b, d, a);
  };
  // Two triangles of a quad, drawn with opposite windings, fill exactly as
  // its outline does: no line along the diagonal.
  ScreenPoint a{40, 30}, c{250, 60}, d{220, 170}, e{70, 150};
  // Both triangles draw the diagonal, so it cancels and leaves the four outer edges. Some of those
  // run the other way in the outline, so the match also relies on xorEdge ignoring direction.
  SilhouetteBitmap halves = cleared(), outline = cleared();
  triangle(halves, a, c, d);
  triangle(halves, a, e, d);
  xorEdge(outline, a, c);
  xorEdge(outline, c, d);
  xorEdge(outline, d, e);
  xorEdge(outline, e, a);
  EXPECT_TRUE(same(halves, outline));
  xorFill(halves);
  EXPECT_TRUE(pixel(halves, 140, 100));  // on the diagonal, inside
  EXPECT_FALSE(pixel(halves, 20, 100));

  // The same triangle twice leaves nothing.
  SilhouetteBitmap twice = cleared();
  triangle(twice, a, c, d);
  triangle(twice, c, d, a);
  EXPECT_TRUE(empty(twice));

  // Any set of triangles closes every column: nothing runs on below the
  // lowest corner.
  std::mt19937 rng(7);
  SilhouetteBitmap many = cleared();
  // Corners stay above row 180. A triangle flips each column twice or not at all: corners at x =
  // 10, 20, 30 give column 20 the edges 10-20 and 10-30, but not 20-30. Parity is therefore back
  // to zero in the rows checked below.
  for (int i = 0; i < 400; ++i) {
    auto point = [&] {
      return ScreenPoint{static_cast<std::int16_t>(rng() % 320), static_cast<std::int16_t>(rng() % 180)};
    };
    triangle(many, point(), point(), point());
  }
  xorFill(many);
  for (int y = 180; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_FALSE(pixel(many, x, y)) << x << "," << y;
}

TEST(SilhouetteFaceMask, TheMaskSelectsFacesByTheLowByteOfTheirNumber) {
  // Every face but one collapses onto a single point and flips nothing.
  ScreenPoint points[4] = {{0, 0}, {100, 20}, {200, 150}, {30, 120}};
  // A face is drawn when the low byte of its number shares a bit with the mask: 258 has low byte 2
  // and passes mask 2, 256 has low byte 0 and fails mask 1. kAllFaces draws even 0 and 256, where
  // that byte is zero.
  struct Case {
    FaceMask mask;
    int face;
    bool drawn;
  } cases[] = {
      {1, 0, false},        {1, 1, true},           {1, 2, false},   {1, 3, true},    {1, 255, true},
      {kAllFaces, 0, true}, {kAllFaces, 256, true}, {2, 1, false},   {2, 2, true},    {2, 3, true},
      {2, 4, false},        {2, 6, true},           {2, 7, true},    {2, 258, true},  {32, 31, false},
      {32, 32, true},       {32, 63, true},         {32, 64, false}, {1, 256, false}, {1, 257, true},
  };
  for (const Case& c : cases) {
    std::vector<MeshFace> faces(static_cast<std::size_t>(c.face) + 1, MeshFace{{0, 0, 0}});
    faces[c.face] = MeshFace{{1, 2, 3}};
    SilhouetteBitmap b = cleared();
    drawMeshEdges(faces.data(), static_cast<int>(faces.size()), points, b, c.mask);
    EXPECT_EQ(!empty(b), c.drawn) << "mask " << c.mask << " face " << c.face;
  }
}

TEST(SilhouetteFaceDeltas, RunningSumModulo65536) {
  MeshFace faces[2] = {{{0, 17, 65520}}, {{5, 0, 65535}}};
  // The sum carries on from one face into the next: 17 + 65520 wraps to 1, then 1 + 5 = 6, and 6 +
  // 65535 wraps to 5.
  decodeFaceDeltas(faces, 2);
  EXPECT_EQ(faces[0].v[0], 0);
  EXPECT_EQ(faces[0].v[1], 17);
  EXPECT_EQ(faces[0].v[2], 1);
  EXPECT_EQ(faces[1].v[0], 6);
  EXPECT_EQ(faces[1].v[1], 6);
  EXPECT_EQ(faces[1].v[2], 5);
}

TEST(SilhouetteProjection, IdentityAnglesAndTheReciprocalTable) {
  buildSineTable();
  buildReciprocalTable();
  // Without rotation the diagonal is 512, except that screenMatrix shrinks the vertical row to
  // 470; rotationMatrix leaves it at 512.
  RotationMatrix m = screenMatrix({0, 0, 0});
  const std::int32_t want[9] = {512, 0, 0, 0, 470, 0, 0, 0, 512};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], want[i]) << "m" << i;
  EXPECT_EQ(rotationMatrix({0, 0, 0}).m[4], 512);
  // Angles count only their low 12 bits.
  RotationMatrix wrapped = screenMatrix({4096 + 300, 8192 + 7, 65535});
  RotationMatrix plain = screenMatrix({300, 7, 4095});
  EXPECT_EQ(std::memcmp(wrapped.m, plain.m, sizeof plain.m), 0);
  // Half a turn about X: y and z change sign.
  RotationMatrix flip = rotationMatrix({2048, 0, 0});
  EXPECT_EQ(flip.m[4], -512);
  EXPECT_EQ(flip.m[8], -512);

  // Entry d is 7208960 / d rounded down: 7208960 / 200 = 36044.8 gives 36044.
  EXPECT_EQ(reciprocalTable[1], 7208960u);
  EXPECT_EQ(reciprocalTable[200], 36044u);
  EXPECT_EQ(reciprocalTable[4999], 1442u);

  MeshVertex v[3] = {{0, 0, 0}, {100, -100, 0}, {-236, 0, 0}};
  ScreenPoint p[3];
  // The origin lands on the screen centre, (160, 100). The -92 used below is the second vertex's y
  // after the matrix: -100 * 470 / 512 = -91.8, rounded down.
  projectMesh(v, 3, {0, 0, 0}, 200, p);
  EXPECT_EQ(p[0].x, 160);
  EXPECT_EQ(p[0].y, 100);
  // 100 * 36044 >> 16 = 54; the row: -92 * 36044 >> 16 = -51 (rounded down)
  EXPECT_EQ(p[1].x, 214);
  EXPECT_EQ(p[1].y, 49);
  EXPECT_EQ(p[2].x, 160 + ((-236 * 36044) >> 16));
}

TEST(SilhouettePlanarMode, ThePictureRowsGoToTheirPlanes) {
  testing_support::TestPc pc;
  enterPlanarMode();
  EXPECT_EQ(pc.machine.vga().attribute(5), 5);
  // The source has 200 rows of 160 bytes, each row holding 40 bytes for every plane in turn. Row
  // 1, plane 2, byte 17 is index 257 and lands at offset 57 of plane 2.
  std::vector<std::uint8_t> pixels(32000);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 40);
  loadPlanarPicture(pixels.data());
  for (int row : {0, 1, 99, 199})
    for (int plane = 0; plane < 4; ++plane)
      for (int b : {0, 17, 39})
        ASSERT_EQ(pc.machine.vga().planeByte(plane, static_cast<std::uint16_t>(row * 40 + b)),
                  pixels[static_cast<std::size_t>(row * 160 + plane * 40 + b)])
            << "row " << row << " plane " << plane;
}
