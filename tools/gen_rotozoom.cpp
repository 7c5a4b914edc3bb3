// The rotozoom's tables: the 512-step cosine, the spin and zoom curves, and
// the glass cube's corners and faces. All 16-bit values little-endian.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lib/assetFile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void put16(art::Bytes& b, int v) {
  if (v < -32768 || v > 65535) throw std::runtime_error("value out of 16-bit range");
  auto u = static_cast<std::uint16_t>(v);
  b.push_back(static_cast<std::uint8_t>(u & 0xFF));
  b.push_back(static_cast<std::uint8_t>(u >> 8));
}

double cosine(double amp, int i, int n) { return amp * std::cos(2.0 * kPi * i / n); }

// The curves were made in double precision, where the cosine at three
// quarters of a turn comes out a hair below zero: those entries sit one
// below the middle. These are the values the effect has always had.
void expect(int got, int want, const char* what) {
  if (got != want) throw std::runtime_error(std::string("unexpected value in ") + what);
}

void generate(const std::string& dir) {
  // 512 cos, cut towards zero: the walker halves every second entry.
  art::Bytes cosine512;
  for (int i = 0; i < 512; ++i) {
    int v = static_cast<int>(std::trunc(cosine(512, i, 512)));
    if (i % 128 == 0) expect(v, i == 0 ? 512 : i == 256 ? -512 : 0, "cosine");
    put16(cosine512, v);
  }
  art::writeAsset(dir, "rotozoomCosTable.bin", cosine512);

  // The angle swings from 440 down to 0 and back over 512 frames; only its
  // low byte is used, which gives the one and three quarter turns.
  art::Bytes spin;
  for (int i = 0; i < 512; ++i) {
    int v = static_cast<int>(std::floor(220 + cosine(220, i, 512)));
    if (i == 0) expect(v, 440, "spin");
    if (i == 1) expect(v, 439, "spin");
    if (i == 128) expect(v, 220, "spin");
    if (i == 256) expect(v, 0, "spin");
    if (i == 384) expect(v, 219, "spin");
    put16(spin, v);
  }
  art::writeAsset(dir, "rotozoomSpinTable.bin", spin);

  // One pixel step from 600/256 down to 100/256 texel and back.
  art::Bytes zoom;
  for (int i = 0; i < 256; ++i) {
    int v = static_cast<int>(std::floor(350 + cosine(250, i, 256)));
    if (i == 0) expect(v, 600, "zoom");
    if (i == 1) expect(v, 599, "zoom");
    if (i == 64) expect(v, 350, "zoom");
    if (i == 128) expect(v, 100, "zoom");
    if (i == 192) expect(v, 349, "zoom");
    put16(zoom, v);
  }
  art::writeAsset(dir, "rotozoomZoomTable.bin", zoom);

  constexpr int kCorners[8][3] = {{-110, 110, -110}, {110, 110, -110}, {110, -110, -110}, {-110, -110, -110},
                                  {-110, -110, 110}, {110, -110, 110}, {110, 110, 110},   {-110, 110, 110}};
  art::Bytes vertices;
  put16(vertices, 8);
  for (const auto& v : kCorners)
    for (int c : v) put16(vertices, c);
  art::writeAsset(dir, "rotozoomCubeVertices.bin", vertices);

  // Every face wound the same way seen from outside, so one sign test
  // picks the faces turned towards the viewer.
  constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {3, 2, 5, 4}, {7, 6, 1, 0}, {7, 0, 3, 4}, {1, 6, 5, 2}};
  art::Bytes faces;
  put16(faces, 6);
  for (const auto& f : kFaces) {
    put16(faces, 4);
    for (int i : f) put16(faces, i);
  }
  art::writeAsset(dir, "rotozoomCubeFaces.bin", faces);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
