// The lettering slab as the show embeds it: its bounds, its closed outward
// skin, how it looks from every side, and which way the word reads once
// the spin has stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "show/effects/blurObject/blurObject.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show::blurObject;

namespace {

struct Slab {
  TestPc pc;
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kRenderAllocation, 0);
  Slab() {
    show::buildSineTable();
    buildProjectionReciprocals();
    resetScript();
    trianglePoolOffset = 0;
    prepareObject(slabObject);
    renderBuffer = frame.data();
  }
  std::int64_t at(int vertex, int axis) const {
    const std::uint8_t* p = slabObject.vertices + 6 * vertex + 2 * axis;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
  }
  const std::uint16_t* triangle(int t) const { return slabObject.triangles + 3 * t; }
  // Sets the pose and draws one frame.
  void render(std::uint16_t ax, std::uint16_t ay, std::uint16_t az, std::int16_t z) {
    slabObject.angles[0] = ax, slabObject.angles[1] = ay, slabObject.angles[2] = az;
    slabObject.position[0] = slabObject.position[1] = 0;
    slabObject.position[2] = z;
    std::fill(frame.begin(), frame.end(), 0);
    renderScene();
  }
};

}  // namespace

TEST(SlabMesh, TwoLayersWithinTheirBounds) {
  Slab s;
  ASSERT_EQ(slabObject.vertexCount, 160u);
  ASSERT_EQ(slabObject.triangleCount, 296u);
  std::int64_t minX = 1000, maxX = -1000, minZ = 1000, maxZ = -1000;
  for (int v = 0; v < 80; ++v) {
    EXPECT_EQ(s.at(v, 1), -6) << v;
    EXPECT_EQ(s.at(v + 80, 1), 10) << v;
    EXPECT_EQ(s.at(v + 80, 0), s.at(v, 0)) << v;
    EXPECT_EQ(s.at(v + 80, 2), s.at(v, 2)) << v;
    minX = std::min(minX, s.at(v, 0)), maxX = std::max(maxX, s.at(v, 0));
    minZ = std::min(minZ, s.at(v, 2)), maxZ = std::max(maxZ, s.at(v, 2));
  }
  EXPECT_GE(minX, -174);
  EXPECT_LE(maxX, 157);
  EXPECT_GE(minZ, -54);
  EXPECT_LE(maxZ, 60);
  for (int t = 0; t < 296; ++t)
    for (int k = 0; k < 3; ++k) ASSERT_LT(s.triangle(t)[k], 160) << t;
}

TEST(SlabMesh, ClosedAndWoundOutwards) {
  Slab s;
  // Every edge is met once each way: no hole, no crack, no face turned over
  // against its neighbours.
  std::map<std::pair<int, int>, int> edges;
  std::int64_t volume6 = 0;
  for (int t = 0; t < 296; ++t) {
    const std::uint16_t* p = s.triangle(t);
    for (int k = 0; k < 3; ++k) ++edges[{p[k], p[(k + 1) % 3]}];
    const std::int16_t* n = slabObject.faceNormals + 3 * t;
    EXPECT_TRUE(n[0] != 0 || n[1] != 0 || n[2] != 0) << "flat triangle " << t;
    std::int64_t a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) a[k] = s.at(p[0], k), b[k] = s.at(p[1], k), c[k] = s.at(p[2], k);
    volume6 +=
        a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  for (const auto& [e, count] : edges) {
    EXPECT_EQ(count, 1) << e.first << "-" << e.second;
    auto back = edges.find({e.second, e.first});
    EXPECT_TRUE(back != edges.end()) << "open edge " << e.first << "-" << e.second;
  }
  // A closed, consistently wound skin with a positive volume has every
  // normal pointing out.
  EXPECT_GT(volume6, 0);
}

TEST(SlabMesh, SeenFromAnySideItShowsNoGaps) {
  // Drawn with every triangle, facing or not, the slab covers its
  // silhouette; the kept faces alone must cover the same pixels.
  Slab s;
  std::vector<std::uint8_t> silhouette(kRenderAllocation);
  int views = 0;
  for (int ax = 0; ax < 4096; ax += 256)
    for (int ay = 0; ay < 4096; ay += 256)
      for (int az = 0; az < 4096; az += 1024) {
        s.render(static_cast<std::uint16_t>(ax), static_cast<std::uint16_t>(ay + 37),
                 static_cast<std::uint16_t>(az + 11), 420);
        std::fill(silhouette.begin(), silhouette.end(), 0);
        renderBuffer = silhouette.data();
        const std::int16_t* v = slabObject.viewVertices;
        for (int t = 0; t < 296; ++t) {
          const std::uint16_t* p = s.triangle(t);
          fillTriangle(packPoint(v[3 * p[0]], v[3 * p[0] + 1]), packPoint(v[3 * p[1]], v[3 * p[1] + 1]),
                       packPoint(v[3 * p[2]], v[3 * p[2] + 1]), 1);
        }
        renderBuffer = s.frame.data();
        int gaps = 0;
        for (int i = 0; i < 320 * 201; ++i) gaps += silhouette[i] != 0 && s.frame[i] == 0;
        ASSERT_EQ(gaps, 0) << "angles " << ax << " " << ay + 37 << " " << az + 11;
        ++views;
      }
  EXPECT_EQ(views, 1024);
}

TEST(SlabMesh, InTheShakeTheWordReadsTheRightWayRound) {
  Slab s;
  for (int tick = 0; tick <= 336; ++tick) stepScript(slabObject);
  ASSERT_EQ(slabObject.position[0], 6);  // the first shake position
  RotationMatrix f, scaled;
  composeRotation(slabObject.angles, slabObject.rotationOrder, f, scaled);
  transformVertices(slabObject, scaled, slabObject.position);
  const std::int16_t* v = slabObject.viewVertices;
  // Left to right: every point of the first letter left of every point of
  // the last; upright: every top (z = 60) above every foot (z = -54).
  int firstRight = -1000, lastLeft = 1000, topLowest = -1000, footHighest = 1000;
  for (int i = 0; i < 80; ++i) {
    if (s.at(i, 0) < -113) firstRight = std::max<int>(firstRight, v[3 * i]);
    if (s.at(i, 0) > 90) lastLeft = std::min<int>(lastLeft, v[3 * i]);
    if (s.at(i, 2) == 60) topLowest = std::max<int>(topLowest, v[3 * i + 1]);
    if (s.at(i, 2) == -54) footHighest = std::min<int>(footHighest, v[3 * i + 1]);
  }
  EXPECT_LT(firstRight + 80, lastLeft);
  EXPECT_LT(topLowest + 25, footHighest);
  // Not mirrored: the face shown is the one at y = -6, the front of the
  // letters, not the back seen through.
  shadeFaces(slabObject, f);
  visibleCount = 0;
  collectTriangles(slabObject);
  int front = 0, back = 0;
  for (int t = 0; t < 296; ++t) {
    const std::uint16_t* p = s.triangle(t);
    bool cap = p[0] / 80 == p[1] / 80 && p[1] / 80 == p[2] / 80;
    if (!cap) continue;
    const std::int16_t* a = v + 3 * p[0];
    const std::int16_t* b = v + 3 * p[1];
    const std::int16_t* c = v + 3 * p[2];
    bool kept = (c[0] - a[0]) * (b[1] - a[1]) - (b[0] - a[0]) * (c[1] - a[1]) >= 0;
    (p[0] < 80 ? front : back) += kept;
  }
  EXPECT_EQ(front, 68);  // the whole front cap
  EXPECT_EQ(back, 0);

  // And the letters themselves are not mirrored nor upside down: the E's
  // stem is on its left and it opens to the right; the L's stem is on its
  // left, with its foot running right along the baseline.
  s.render(slabObject.angles[0], slabObject.angles[1], slabObject.angles[2], slabObject.position[2]);
  struct Probe {
    int x, z;
    bool filled;
  };
  const Probe probes[] = {
      {-98, -21, true}, {-75, -21, false},                    // E: stem, the gap between two arms
      {-42, 6, true},   {-20, 6, false},   {-20, -44, true},  // L: stem, beside it, the foot
  };
  for (const Probe& p : probes) {
    std::uint8_t bytes[6];
    const std::int16_t point[3] = {static_cast<std::int16_t>(p.x), -6, static_cast<std::int16_t>(p.z)};
    for (int k = 0; k < 3; ++k) bytes[2 * k] = point[k] & 0xFF, bytes[2 * k + 1] = (point[k] >> 8) & 0xFF;
    std::int16_t screen[3];
    SceneObject probe{};
    probe.vertices = bytes;
    probe.vertexCount = 1;
    probe.viewVertices = screen;
    transformVertices(probe, scaled, slabObject.position);
    EXPECT_EQ(s.frame[320 * screen[1] + screen[0]] != 0, p.filled) << p.x << "," << p.z;
  }
}
