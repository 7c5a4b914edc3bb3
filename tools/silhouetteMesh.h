#pragma once
// What the silhouette mesh generators share: the stored layout (vertices as
// three signed 16-bit words, then the face list as the differences of its
// flattened vertex numbers, all little-endian) and a sine computed from +
// and * only, so that every build of the generators writes the same bytes.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/assetFile.h"

namespace mesh {

struct Vertex {
  int x, y, z;
};

struct Face {
  int v[3];
};

constexpr double kPi = 3.14159265358979323846;

// Taylor series after reduction to [-pi, pi]; far more exact than the
// rounding to whole model units that follows.
inline double sine(double x) {
  double turns = std::floor(x / (2 * kPi) + 0.5);
  x -= turns * 2 * kPi;
  double term = x, sum = x;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
inline double cosine(double x) { return sine(x + kPi / 2); }

// Nearest whole unit, halves away from zero.
inline int whole(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

inline void put16(art::Bytes& b, int v) {
  if (v < -32768 || v > 65535) throw std::runtime_error("value out of 16-bit range");
  auto u = static_cast<std::uint16_t>(v);
  b.push_back(static_cast<std::uint8_t>(u & 0xFF));
  b.push_back(static_cast<std::uint8_t>(u >> 8));
}

inline void writeMesh(const std::string& dir, const std::string& name, const std::vector<Vertex>& vertices,
                      const std::vector<Face>& faces, std::size_t wantVertices, std::size_t wantFaces) {
  if (vertices.size() != wantVertices || faces.size() != wantFaces)
    throw std::runtime_error(name + ": " + std::to_string(vertices.size()) + " vertices and " +
                             std::to_string(faces.size()) + " faces");
  art::Bytes b;
  for (const Vertex& v : vertices) {
    if (v.x < -32768 || v.x > 32767 || v.y < -32768 || v.y > 32767 || v.z < -32768 || v.z > 32767)
      throw std::runtime_error(name + ": coordinate out of range");
    put16(b, v.x);
    put16(b, v.y);
    put16(b, v.z);
  }
  int previous = 0;
  for (const Face& f : faces)
    for (int index : f.v) {
      if (index < 0 || index >= static_cast<int>(vertices.size())) throw std::runtime_error(name + ": bad index");
      put16(b, (index - previous) & 0xFFFF);
      previous = index;
    }
  art::writeAsset(dir, name, b);
}

}  // namespace mesh
