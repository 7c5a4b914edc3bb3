// The logo picture: the makers' name in bevelled steel lettering standing
// on a perspective floor, in the colours 0 to 7. The torus silhouette of
// the effect that shows it sets the fourth bit plane, so entries 8 to 15
// give each colour as seen through the silhouette: the same picture in
// glowing amber. The night sky, most of the picture, turns a bright amber
// there, so the torus stands out wherever it passes. The 48 zero bytes of the black palette that the effect
// blinks with follow the pixels.
#include <cmath>

#include "lib/assetFile.h"
#include "lib/raster.h"
#include "lib/rix3.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

enum : std::uint8_t {
  kSky = 0,
  kGrid = 1,
  kOutline = 2,
  kBevelDark = 3,
  kFaceLow = 4,
  kFaceHigh = 5,
  kBevelLit = 6,
  kGlint = 7,
};

const std::vector<art::Rgb> kPalette = {
    // as painted
    {0, 0, 7},
    {7, 4, 20},
    {1, 1, 3},
    {12, 16, 33},
    {21, 27, 45},
    {38, 44, 58},
    {52, 56, 63},
    {63, 63, 63},
    // under the silhouette
    {46, 23, 5},
    {56, 33, 9},
    {24, 9, 2},
    {36, 13, 4},
    {49, 23, 6},
    {60, 40, 12},
    {63, 53, 30},
    {63, 63, 52},
};

constexpr int kHorizon = 138;

bool floorLine(int x, int y) {
  if (y == kHorizon) return true;
  if (y < kHorizon) return false;
  // Depth of this row on the floor; lines every unit of depth and every
  // unit across, seen from a little above.
  double dy = y - kHorizon + 0.5;
  double z = 260.0 / dy;
  double across = (x + 0.5 - 160) * z / 110.0;
  double fz = z - std::floor(z), fa = across - std::floor(across);
  double dzdy = 260.0 / (dy * dy);  // depth change per pixel row
  double dadx = z / 110.0;
  // Near the horizon the lines would crowd into a solid band: leave the
  // far floor empty.
  if (dy < 6) return false;
  return (fz < dzdy * 0.9 && dzdy < 0.5) || fa < dadx * 1.2;
}

void generate(const std::string& dir) {
  art::Canvas pic(kWidth, kHeight, kSky);
  art::Rng rng(0x10605u);
  for (int i = 0; i < 90; ++i) {
    int x = static_cast<int>(rng.next() % kWidth), y = static_cast<int>(rng.next() % (kHorizon - 4));
    pic.set(x, y, i % 6 == 0 ? kBevelLit : kGrid);
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (floorLine(x, y)) pic.set(x, y, kGrid);

  const std::string name = "QUARZEL";
  const double unitX = 7.9, unitY = 12, gap = 1.45, thick = 12;
  double width = art::Lettering::measure(name, unitX, gap);
  double left = (kWidth - width) / 2, top = 58;
  art::Lettering word(name, left, top, unitX, unitY, gap, thick);
  art::Lettering shadow(name, left + 5, top + 5, unitX, unitY, gap, thick);
  double horizonOfFace = top + 2.6 * unitY;
  const double bevel = 3.2;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double d = word.distance(px, py);
      if (d >= 2) {
        if (shadow.distance(px, py) < 0) pic.set(x, y, kOutline);
        continue;
      }
      if (d >= 0) {
        pic.set(x, y, kOutline);
        continue;
      }
      std::uint8_t c;
      if (-d < bevel) {
        // The bevel faces where the edge does: the outward direction.
        double gx = word.distance(px + 1, py) - word.distance(px - 1, py);
        double gy = word.distance(px, py + 1) - word.distance(px, py - 1);
        double facing = (-0.6 * gx - 0.8 * gy) / (std::sqrt(gx * gx + gy * gy) + 1e-9);
        c = facing > 0.55 ? kGlint : facing > -0.2 ? kBevelLit : kBevelDark;
      } else if (py < horizonOfFace) {
        c = kFaceHigh;
      } else if (py < horizonOfFace + 1.5) {
        c = kGlint;
      } else {
        c = kFaceLow;
      }
      pic.set(x, y, c);
    }
  }
  art::Bytes out = art::rix3Planar(kWidth, kHeight, kPalette, pic.pixels);
  out.insert(out.end(), 48, 0);
  art::writeAsset(dir, "logoPicture.bin", out);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
