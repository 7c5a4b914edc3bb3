// Transform, shading, visibility and the depth order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "show/effects/blurObject/blurObject.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show::blurObject;

namespace {

// A small object of our own, set up the way prepareObject sets up the slab.
struct Fixture {
  TestPc pc;
  std::vector<std::uint8_t> vertexBytes;
  std::vector<std::uint16_t> triangles;
  std::vector<std::int16_t> normals, view;
  std::vector<std::uint16_t> shades;
  std::vector<ScreenTriangle> pool;
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kRenderAllocation, 0);
  SceneObject object{};

  Fixture(std::vector<std::array<int, 3>> vertices, std::vector<std::uint16_t> tris) : triangles(std::move(tris)) {
    show::buildSineTable();
    buildProjectionReciprocals();
    for (const auto& v : vertices)
      for (int c : v) {
        vertexBytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        vertexBytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
      }
    std::size_t n = triangles.size() / 3;
    normals.resize(3 * n);
    view.resize(3 * vertices.size());
    shades.resize(n);
    pool.resize(n);
    object.vertices = vertexBytes.data();
    object.triangles = triangles.data();
    object.vertexCount = static_cast<std::uint32_t>(vertices.size());
    object.triangleCount = static_cast<std::uint32_t>(n);
    object.faceNormals = normals.data();
    object.viewVertices = view.data();
    object.faceShades = shades.data();
    object.position[2] = 650;
    object.rotationOrder[1] = 1;
    object.rotationOrder[2] = 2;
    computeFaceNormals(object);
    trianglePoolOffset = 0;
    for (auto& r : pool) triangleList[trianglePoolOffset++] = &r;
    sceneObjects[0] = &object;
    renderBuffer = frame.data();
  }
  std::uint8_t pixel(int x, int y) const { return frame[320 * y + x]; }
};

}  // namespace

TEST(SceneTransform, ProjectsThroughTheReciprocalTable) {
  Fixture f({{100, 0, 0}, {0, 100, 0}, {0, 0, 0}}, {0, 1, 2});
  EXPECT_EQ(projectionReciprocals[650], 20164u);
  EXPECT_EQ(projectionReciprocals[1], 13107200u);
  EXPECT_EQ(projectionReciprocals[1999], 6556u);
  RotationMatrix m, scaled;
  composeRotation(f.object.angles, f.object.rotationOrder, m, scaled);
  transformVertices(f.object, scaled, f.object.position);
  EXPECT_EQ(f.view[0], 190);  // (100, 0, 0): screen x
  EXPECT_EQ(f.view[1], 100);
  EXPECT_EQ(f.view[2], 650);  // depth
  EXPECT_EQ(f.view[3], 160);
  EXPECT_EQ(f.view[4], 127);  // (0, 100, 0): y' = 91 after the 470/512 squeeze
  EXPECT_EQ(f.view[8], 650);
}

TEST(SceneTransform, RotationOrderChoosesTheProduct) {
  show::buildSineTable();
  const std::uint16_t angles[3] = {1024, 1024, 0};  // a quarter turn about x and about y
  struct Case {
    std::uint8_t order[3];
    std::int32_t f[3][3];
  };
  const Case cases[] = {
      {{0, 1, 2}, {{0, 512, 0}, {0, 0, 512}, {512, 0, 0}}},    // R1 R0 R2: about x first, then about y
      {{1, 0, 2}, {{0, 0, -512}, {512, 0, 0}, {0, -512, 0}}},  // R0 R1 R2
  };
  for (const Case& c : cases) {
    RotationMatrix f, scaled;
    composeRotation(angles, c.order, f, scaled);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(f.m[i][j], c.f[i][j]) << int(c.order[0]) << " (" << i << "," << j << ")";
        EXPECT_EQ(scaled.m[i][j], i == 1 ? c.f[i][j] * 470 / 512 : c.f[i][j]);
      }
  }
}

TEST(SceneShading, VisibilityAndColours) {
  // Facing the eye, facing away, and a zero-area triangle whose normal is 0.
  Fixture f({{0, 0, 0}, {0, 50, 0}, {50, 0, 0}, {100, 0, 0}}, {0, 1, 2, 0, 2, 1, 0, 3, 2});
  RotationMatrix m, scaled;
  composeRotation(f.object.angles, f.object.rotationOrder, m, scaled);
  transformVertices(f.object, scaled, f.object.position);
  shadeFaces(f.object, m);
  visibleCount = 0;
  collectTriangles(f.object);
  ASSERT_EQ(visibleCount, 2u);
  EXPECT_EQ(triangleList[0]->colour, 95);  // straight at the eye: white
  EXPECT_EQ(triangleList[0]->p1, packPoint(f.view[3], f.view[4]));
  EXPECT_EQ(triangleList[1]->colour, 31);
  EXPECT_EQ(depthKey[0], ~std::uint32_t{(650 * 3) >> 2});
}

TEST(SceneOrder, SortIsStableOnTheLow16BitsOfTheKey) {
  TestPc pc;
  ScreenTriangle records[6];
  const std::uint32_t keys[6] = {5, 3, 5, 0x10003, 0x0105, 3};
  for (int i = 0; i < 6; ++i) {
    triangleList[i] = &records[i];
    depthKey[i] = keys[i];
  }
  sortTriangles(6);
  const int order[6] = {1, 3, 5, 0, 2, 4};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(triangleList[i], &records[order[i]]) << i;
    EXPECT_EQ(depthKey[i], keys[order[i]]) << i;
  }
}

TEST(SceneOrder, TheNearerTriangleIsDrawnLastAndBackFacesNotAtAll) {
  // The near triangle comes first in the list; the far one is tilted so
  // that it shades darker.
  Fixture f({{-30, -30, -50}, {-30, 30, -50}, {30, -30, -50}, {-80, -80, 60}, {-80, 80, 60}, {80, -80, 100}},
            {0, 1, 2, 3, 4, 5});
  renderScene();
  ASSERT_EQ(visibleCount, 2u);
  const std::uint8_t farColour = triangleList[0]->colour;
  EXPECT_LT(farColour, 95);
  EXPECT_EQ(triangleList[1]->colour, 95);
  EXPECT_EQ(f.pixel(153, 93), 95);          // object (-20, -20) lies in both
  EXPECT_EQ(f.pixel(140, 100), farColour);  // the far one only

  // Half a turn about y: both face away, nothing is sorted or drawn.
  std::fill(f.frame.begin(), f.frame.end(), 0);
  f.object.angles[1] = 2048;
  renderScene();
  EXPECT_EQ(visibleCount, 0u);
  for (std::uint8_t p : f.frame) ASSERT_EQ(p, 0);
}
