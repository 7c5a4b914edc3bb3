// The shared texture: 256 × 256 in the 16 colours of the texture palette,
// seamless in both directions: sixteen bevelled tiles of veined stone, lit
// from the upper left. The tiles repeat every 64 pixels and the veins every
// 256, so copies of the picture meet without a seam.
#include <algorithm>
#include <cmath>

#include "lib/assetFile.h"
#include "lib/raster.h"
#include "lib/rix3.h"
#include "lib/texturePalette.h"

namespace {

constexpr int kSize = 256;
constexpr int kTile = 64;

art::TileNoise grainCoarse(8, 0x5eed0001u);
art::TileNoise grainFine(32, 0x5eed0002u);

// Height of the tiled surface: flat faces, bevels falling to a groove at
// every tile's edge. `edge` is the distance to the nearest tile border.
double edgeDistance(double x, double y) {
  double fx = x + 0.5 - kTile * std::floor((x + 0.5) / kTile);
  double fy = y + 0.5 - kTile * std::floor((y + 0.5) / kTile);
  return std::min(std::min(fx, kTile - fx), std::min(fy, kTile - fy));
}

double height(double x, double y) { return art::smoothstep(1.0, 6.0, edgeDistance(x, y)); }

// Veins of polished stone in 0..1. The tiles of a checkerboard turn their
// veins the other way, as if cut from the slab crosswise.
double marble(double x, double y) {
  int tx = static_cast<int>(std::floor(x / kTile)), ty = static_cast<int>(std::floor(y / kTile));
  double u = x / kSize, v = y / kSize;
  double warp = 2.6 * grainCoarse.at(u * 8, v * 8) + 0.25 * grainFine.at(u * 32, v * 32);
  double dir = ((tx + ty) & 1) ? (2 * u - 1 * v) : (1 * u + 2 * v);
  double band = art::tsin(2 * art::kPi * dir + 2 * warp);
  return 1 - std::fabs(band);
}

void generate(const std::string& dir) {
  std::vector<std::uint8_t> px(kSize * kSize);
  const double lx = -0.55, ly = -0.6, lz = 0.58;  // towards the light
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // The slope comes from neighbours that wrap, like the picture does.
      double hx = (height(x + 1, y) - height(x - 1, y)) * 0.5;
      double hy = (height(x, y + 1) - height(x, y - 1)) * 0.5;
      const double depth = 6;
      double nx = -hx * depth, ny = -hy * depth, nz = 1;
      double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      double diffuse = (nx * lx + ny * ly + nz * lz) / len;
      double h = height(x, y);
      double vein = marble(x, y);
      double cloud = grainCoarse.at(x / 32.0 + 3.5, y / 32.0 + 1.5);
      double v2 = vein * vein, v8 = v2 * v2 * v2 * v2;
      double groove = art::smoothstep(0.5, 1.5, edgeDistance(x, y));
      // Lit bevels shine, the ones turned away only darken a little.
      double slope = diffuse - lz;
      slope *= slope > 0 ? 1.3 : 0.55;
      double light = groove * (0.30 + slope + h * (0.24 * cloud + 0.16 * v2 + 0.42 * v8));
      int v = static_cast<int>(std::floor(art::clamp01(light) * 15.99));
      px[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint8_t>(v);
    }
  }
  art::writeAsset(dir, "texturePicture.bin", art::rix3Chunky(kSize, kSize, art::texturePalette(), px));
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
