// The rolling prism's tables: its 22 corners, its 11 side faces and the
// two motion curves (distance and sway). All 16-bit values are stored
// little-endian, the faces as four vertex numbers of one byte each.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lib/assetFile.h"

namespace {

constexpr int kSides = 11;
constexpr double kPi = 3.14159265358979323846;

// The end ring of the prism, (y, z) = 70 (cos, sin) of the k-th eleventh of
// a turn, cut towards zero.
constexpr int kRing[kSides][2] = {{70, 0},    {58, 37},   {29, 63},  {-9, 69},  {-45, 52}, {-67, 19},
                                  {-67, -19}, {-45, -52}, {-9, -69}, {29, -63}, {58, -37}};

void put16(art::Bytes& b, int v) {
  if (v < -32768 || v > 32767) throw std::runtime_error("value out of 16-bit range");
  auto u = static_cast<std::uint16_t>(v);
  b.push_back(static_cast<std::uint8_t>(u & 0xFF));
  b.push_back(static_cast<std::uint8_t>(u >> 8));
}

// base + amp cos(2 pi i / n), rounded down; values that are whole numbers
// in exact arithmetic (cos = 0, +-0.5, +-1) come out whole, not one below.
int cosineCurve(int base, int amp, int i, int n) {
  double v = base + amp * std::cos(2.0 * kPi * i / n);
  double whole = std::round(v);
  if (std::fabs(v - whole) < 1e-9) return static_cast<int>(whole);
  return static_cast<int>(std::floor(v));
}

void generate(const std::string& dir) {
  art::Bytes vertices;
  for (int end = 0; end < 2; ++end)
    for (int k = 0; k < kSides; ++k) {
      int y = kRing[k][0], z = kRing[k][1];
      if (y != static_cast<int>(std::trunc(70 * std::cos(2 * kPi * k / kSides))) ||
          z != static_cast<int>(std::trunc(70 * std::sin(2 * kPi * k / kSides))))
        throw std::runtime_error("prism ring does not match its circle");
      put16(vertices, end == 0 ? -100 : 100);
      put16(vertices, y);
      put16(vertices, z);
    }
  art::writeAsset(dir, "prismVertices.bin", vertices);

  // a and d on the left end, b and c on the right: every side wound the
  // same way, so one height test tells the sides facing us.
  art::Bytes faces;
  for (int k = 0; k < kSides; ++k) {
    int next = (k + 1) % kSides;
    faces.push_back(static_cast<std::uint8_t>(k));
    faces.push_back(static_cast<std::uint8_t>(kSides + k));
    faces.push_back(static_cast<std::uint8_t>(kSides + next));
    faces.push_back(static_cast<std::uint8_t>(next));
  }
  art::writeAsset(dir, "prismFaces.bin", faces);

  // Distance: one swing in and out over 150 steps. Entry 100 sits one
  // unit below the curve, as the table has always had it.
  art::Bytes depth;
  for (int i = 0; i < 150; ++i) put16(depth, i == 100 ? 64 : cosineCurve(130, 130, i, 150));
  art::writeAsset(dir, "prismDepthTable.bin", depth);

  art::Bytes sway;
  for (int i = 0; i < 256; ++i) put16(sway, cosineCurve(40, 40, i, 256));
  art::writeAsset(dir, "prismSwayTable.bin", sway);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
