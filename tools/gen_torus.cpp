// The torus of the delayed silhouette: 16 rings of 16 points around the Y
// axis. Vertex 16 r + k is point k of the tube's cross-section at ring r;
// the faces go cell by cell, two triangles a cell, in the order the face
// masks rely on to draw stripes (mask 1 the second triangle of every cell,
// masks 2 to 16 bands of 1, 2, 4 and 8 cells round the tube, mask 32 the
// odd rings).
#include "silhouetteMesh.h"

namespace {

constexpr int kRings = 16;
constexpr int kPoints = 16;
// 159 + 77 = 236: the outermost points stay within +-236 units.
constexpr double kCentreRadius = 159;
constexpr double kTubeRadius = 77;

int vertexAt(int r, int k) { return kPoints * (r % kRings) + (k % kPoints); }

void generate(const std::string& dir) {
  std::vector<mesh::Vertex> vertices;
  for (int r = 0; r < kRings; ++r) {
    double around = 2 * mesh::kPi * r / kRings;
    for (int k = 0; k < kPoints; ++k) {
      double tube = 2 * mesh::kPi * k / kPoints;
      double reach = kCentreRadius + kTubeRadius * mesh::cosine(tube);
      vertices.push_back({mesh::whole(reach * mesh::cosine(around)), mesh::whole(kTubeRadius * mesh::sine(tube)),
                          mesh::whole(reach * mesh::sine(around))});
    }
  }
  std::vector<mesh::Face> faces;
  for (int r = 0; r < kRings; ++r)
    for (int k = 0; k < kPoints; ++k) {
      faces.push_back({{vertexAt(r, k), vertexAt(r + 1, k + 1), vertexAt(r, k + 1)}});
      faces.push_back({{vertexAt(r, k), vertexAt(r + 1, k), vertexAt(r + 1, k + 1)}});
    }
  mesh::writeMesh(dir, "torusMesh.bin", vertices, faces, 256, 512);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
