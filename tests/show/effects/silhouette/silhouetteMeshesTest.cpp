// The stored meshes: the torus's vertex and face order, the flat meshes'
// shapes, and the limits that make the missing clipping safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "show/effects/silhouette/meshes.h"
#include "show/effects/silhouette/silhouette.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

using namespace show;

namespace {

struct Mesh {
  const char* name;
  const MeshVertex* vertices;
  int vertexCount;
  std::vector<MeshFace> faces;  // decoded copy
};

std::vector<MeshFace> decodedCopy(const MeshFace* stored, int count) {
  std::vector<MeshFace> faces(stored, stored + count);
  decodeFaceDeltas(faces.data(), count);
  return faces;
}

class SilhouetteMeshes : public ::testing::Test {
 protected:
  void SetUp() override {
    loadProgramImage();
    buildSineTable();
    buildReciprocalTable();
  }
  Mesh torus() { return {"torus", torusVertices, kTorusVertices, decodedCopy(torusFaces, kTorusFaces)}; }
  Mesh lettering() {
    return {"lettering", letteringVertices, kLetteringVertices, decodedCopy(letteringFaces, kLetteringFaces)};
  }
  Mesh ring() { return {"ring", spikyRingVertices, kSpikyRingVertices, decodedCopy(spikyRingFaces, kSpikyRingFaces)}; }

  // Every point inside the frame and every depth inside the reciprocal table.
  static void expectInsideLimits(const Mesh& mesh, MeshAngles angles, std::int32_t depth) {
    RotationMatrix r = screenMatrix(angles);
    std::vector<ScreenPoint> points(static_cast<std::size_t>(mesh.vertexCount));
    projectMesh(mesh.vertices, mesh.vertexCount, angles, depth, points.data());
    for (int i = 0; i < mesh.vertexCount; ++i) {
      const MeshVertex& v = mesh.vertices[i];
      std::int32_t z = (v.x * r.m[6] + v.y * r.m[7] + v.z * r.m[8] + depth * 512) >> 9;
      ASSERT_TRUE(z >= 1 && z <= 4999) << mesh.name << " vertex " << i << " depth " << z;
      ASSERT_TRUE(points[i].x >= 0 && points[i].x <= 319 && points[i].y >= 0 && points[i].y <= 199)
          << mesh.name << " vertex " << i << " at " << points[i].x << "," << points[i].y << " angles " << angles.a
          << "," << angles.b << "," << angles.c;
    }
  }
};

bool covered(const SilhouetteBitmap& b, int x, int y) { return (b.bytes[y * 40 + x / 8] >> (7 - x % 8)) & 1; }

}  // namespace

TEST_F(SilhouetteMeshes, TorusFacesGoCellByCellInTheOrderTheMasksNeed) {
  Mesh t = torus();
  auto v = [](int r, int k) { return static_cast<std::uint16_t>(16 * (r % 16) + k % 16); };
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 16; ++k) {
      const MeshFace& first = t.faces[static_cast<std::size_t>(32 * r + 2 * k)];
      const MeshFace& second = t.faces[static_cast<std::size_t>(32 * r + 2 * k + 1)];
      ASSERT_EQ(first.v[0], v(r, k));
      ASSERT_EQ(first.v[1], v(r + 1, k + 1));
      ASSERT_EQ(first.v[2], v(r, k + 1));
      ASSERT_EQ(second.v[0], v(r, k));
      ASSERT_EQ(second.v[1], v(r + 1, k));
      ASSERT_EQ(second.v[2], v(r + 1, k + 1));
    }
  // Vertex 16 r + k: the cross-section's points share a ring angle, so the
  // ring position shows in the direction of (x, z).
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 16; ++k) {
      const MeshVertex& p = torusVertices[16 * r + k];
      EXPECT_LE(std::abs(p.x), 236);
      EXPECT_LE(std::abs(p.z), 236);
      EXPECT_LE(std::abs(p.y), 77);
      const MeshVertex& outer = torusVertices[16 * r];  // k = 0, the outermost point
      EXPECT_GE(static_cast<long>(p.x) * outer.x + static_cast<long>(p.z) * outer.z, 0) << r << "," << k;
    }
}

TEST_F(SilhouetteMeshes, FlatMeshesStayInTheirBoxesAndAreCleanRegions) {
  struct Box {
    Mesh mesh;
    int x0, x1, y0, y1;
  } boxes[] = {{lettering(), -158, 173, -50, 64}, {ring(), -126, 117, -118, 122}};
  for (const Box& b : boxes) {
    for (int i = 0; i < b.mesh.vertexCount; ++i) {
      const MeshVertex& p = b.mesh.vertices[i];
      ASSERT_EQ(p.z, 0) << b.mesh.name;
      ASSERT_TRUE(p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1) << b.mesh.name << " vertex " << i;
    }
    // An inner edge belongs to exactly two triangles, so it cancels; each
    // outline edge to one, and the outline points each meet two of them.
    std::map<std::pair<int, int>, int> uses;
    for (const MeshFace& f : b.mesh.faces) {
      ASSERT_TRUE(f.v[0] != f.v[1] && f.v[1] != f.v[2] && f.v[2] != f.v[0]) << b.mesh.name;
      for (int e = 0; e < 3; ++e) {
        int a = f.v[e], c = f.v[(e + 1) % 3];
        ++uses[{std::min(a, c), std::max(a, c)}];
      }
    }
    std::vector<int> outlineDegree(static_cast<std::size_t>(b.mesh.vertexCount));
    for (auto& [edge, n] : uses) {
      ASSERT_LE(n, 2) << b.mesh.name;
      if (n == 1) ++outlineDegree[edge.first], ++outlineDegree[edge.second];
    }
    for (int d : outlineDegree) ASSERT_EQ(d, 2) << b.mesh.name << ": every point on an outline";
  }
}

TEST_F(SilhouetteMeshes, LetteringReadsUprightAndTheRingHasAHole) {
  Mesh l = lettering();
  std::vector<ScreenPoint> p(static_cast<std::size_t>(l.vertexCount));
  projectMesh(l.vertices, l.vertexCount, {2048, 0, 0}, 200, p.data());
  // Turned half a turn about X, the model's top is the screen's top and its
  // left the screen's left.
  int top = 0, left = 0;
  for (int i = 1; i < l.vertexCount; ++i) {
    if (l.vertices[i].y > l.vertices[top].y) top = i;
    if (l.vertices[i].x < l.vertices[left].x) left = i;
  }
  for (int i = 0; i < l.vertexCount; ++i) {
    EXPECT_GE(p[i].y, p[top].y);
    EXPECT_GE(p[i].x, p[left].x);
  }

  Mesh r = ring();
  std::vector<ScreenPoint> q(static_cast<std::size_t>(r.vertexCount));
  SilhouetteBitmap b{};
  projectMesh(r.vertices, r.vertexCount, {0, 0, 0}, 200, q.data());
  drawMeshEdges(r.faces.data(), static_cast<int>(r.faces.size()), q.data(), b, kAllFaces);
  xorFill(b);
  EXPECT_FALSE(covered(b, 160, 100)) << "the hole";
  // Halfway out along the ray to the first outline point the ring is solid.
  EXPECT_TRUE(covered(b, (q[0].x + q[210].x) / 2, (q[0].y + q[210].y) / 2));
  for (int x = 0; x < 320; ++x) EXPECT_FALSE(covered(b, x, 199));
}

TEST_F(SilhouetteMeshes, EveryPointInsideTheFrameAtAnyAngle) {
  Mesh t = torus();
  for (int a = 0; a < 4096; a += 64)
    for (int b = 0; b < 4096; b += 64)
      for (int c = 0; c < 4096; c += 256)
        expectInsideLimits(t,
                           {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b + c / 64),
                            static_cast<std::uint16_t>(c + a / 32)},
                           365);
  Mesh l = lettering(), r = ring();
  for (int c = 0; c < 4096; ++c) {
    expectInsideLimits(l, {2048, 0, static_cast<std::uint16_t>(c)}, 200);
    expectInsideLimits(r, {0, 0, static_cast<std::uint16_t>(c)}, 200);
  }
}

TEST_F(SilhouetteMeshes, VectorProjectionEqualsThePlainOne) {
  // The show's meshes at many angles, then each again from an odd vertex
  // for counts that leave every tail length after the groups of eight.
  Mesh meshes[] = {torus(), lettering(), ring()};
  std::vector<ScreenPoint> vector(512), plain(512);
  for (const Mesh& mesh : meshes)
    for (int turn = 0; turn < 4096; turn += 97) {
      const MeshAngles angles{static_cast<std::uint16_t>(turn), static_cast<std::uint16_t>(3 * turn + 5),
                              static_cast<std::uint16_t>(7 * turn)};
      const std::int32_t depth = mesh.vertexCount == kTorusVertices ? 365 : 200;
      projectMesh(mesh.vertices, mesh.vertexCount, angles, depth, vector.data());
      projectMeshPlain(mesh.vertices, mesh.vertexCount, angles, depth, plain.data());
      ASSERT_EQ(std::memcmp(vector.data(), plain.data(), sizeof(ScreenPoint) * mesh.vertexCount), 0)
          << mesh.name << " turn " << turn;
      for (int count = 1; count <= 17; ++count) {
        std::fill(vector.begin(), vector.end(), ScreenPoint{-1, -1});
        std::fill(plain.begin(), plain.end(), ScreenPoint{-1, -1});
        projectMesh(mesh.vertices + 3, count, angles, depth, vector.data());
        projectMeshPlain(mesh.vertices + 3, count, angles, depth, plain.data());
        ASSERT_EQ(std::memcmp(vector.data(), plain.data(), sizeof(ScreenPoint) * 18), 0)
            << mesh.name << " turn " << turn << " count " << count;
      }
    }
}

// The mesh plotter leaves out the edges that cancel; the bitmap must be the
// one every selected face's three edges give, for the show's meshes and
// masks and for a mesh that names some edges three times.
TEST_F(SilhouetteMeshes, MeshEdgesFlipWhatEverySelectedFacesEdgesFlip) {
  std::vector<MeshFace> odd = {{{0, 1, 2}}, {{2, 1, 0}}, {{0, 1, 3}}, {{1, 0, 3}}, {{3, 0, 1}}, {{4, 4, 2}}};
  Mesh t = torus();
  // Each mesh at angles and a depth the show turns it through.
  struct Case {
    Mesh mesh;
    MeshAngles (*angles)(std::uint16_t turn);
    std::int32_t depth;
  } cases[] = {
      {t,
       [](std::uint16_t k) {
         return MeshAngles{k, static_cast<std::uint16_t>(2 * k), 300};
       },
       365},
      {lettering(),
       [](std::uint16_t k) {
         return MeshAngles{2048, 0, k};
       },
       200},
      {ring(),
       [](std::uint16_t k) {
         return MeshAngles{0, 0, k};
       },
       200},
      {{"triples", t.vertices, 5, odd},
       [](std::uint16_t k) {
         return MeshAngles{k, 0, 0};
       },
       365},
  };
  for (const Case& c : cases) {
    const Mesh& m = c.mesh;
    for (FaceMask mask : {kAllFaces, FaceMask{1}, FaceMask{2}, FaceMask{4}, FaceMask{8}, FaceMask{16}, FaceMask{32}}) {
      for (std::uint16_t turn : {0, 700, 1900, 3333}) {
        SCOPED_TRACE(std::string(m.name) + " mask " + std::to_string(mask) + " turn " + std::to_string(turn));
        std::vector<ScreenPoint> p(static_cast<std::size_t>(m.vertexCount));
        projectMesh(m.vertices, m.vertexCount, c.angles(turn), c.depth, p.data());
        SilhouetteBitmap fast{}, each{};
        drawMeshEdges(m.faces.data(), static_cast<int>(m.faces.size()), p.data(), fast, mask);
        std::uint8_t counter = 0;
        for (std::size_t f = 0; f < m.faces.size(); ++f, ++counter) {
          if (mask != kAllFaces && (counter & mask) == 0) continue;
          const MeshFace& face = m.faces[f];
          xorEdge(each, p[face.v[0]], p[face.v[1]]);
          xorEdge(each, p[face.v[1]], p[face.v[2]]);
          xorEdge(each, p[face.v[2]], p[face.v[0]]);
        }
        ASSERT_EQ(std::memcmp(fast.bytes, each.bytes, kBitmapBytes), 0);
      }
    }
  }
}
