// The shared texture: 256 × 256 in the 16 colours of the texture palette,
// seamless in both directions: sixteen bevelled tiles of veined stone, lit
// from the upper left. The tiles repeat every 64 pixels and the veins every
// 256, so copies of the picture meet without a seam.
//
// Light is turned into colours by share, not by level: the darkest tenth
// becomes colour 0, the body of the stone the dark-to-bronze colours 2 to
// 7, and only the brightest few hundredths of the veins' shine the bright
// colours 8 to 15. The glass cube of effect D tints texels 8 to 15 black
// where it comes closest, and the prism and the ring effect brighten the
// colours far past their stored values, so the bright ones stay rare.
// Colour 1 (the title's blue) marks the grout where four tiles meet.
#include <algorithm>
#include <cmath>
#include <numeric>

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
  std::vector<double> lights(px.size());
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
      lights[static_cast<std::size_t>(y) * kSize + x] =
          std::max(0.0, light);  // above 1 still ranks the brightest shine
    }
  }
  // Colours in order of lightness, with the share of the picture each takes.
  static const int kTone[15] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static const double kShare[15] = {9.0,  8.0,  12.0, 17.0, 20.0, 17.5, 15.0, 0.5,
                                    0.35, 0.25, 0.15, 0.1,  0.07, 0.05, 0.03};
  // The lightness at which each colour ends; equal lights get one colour,
  // so the flat grooves stay one colour all round the picture.
  std::vector<double> sorted = lights;
  std::sort(sorted.begin(), sorted.end());
  double total = std::accumulate(std::begin(kShare), std::end(kShare), 0.0), done = 0;
  double upTo[15];
  for (int t = 0; t < 15; ++t) {
    done += kShare[t];
    std::size_t at = static_cast<std::size_t>(std::lround(done / total * static_cast<double>(sorted.size())));
    upTo[t] = t == 14 ? 2.0 : sorted[std::min(sorted.size() - 1, std::max<std::size_t>(at, 1) - 1)];
  }
  for (std::size_t i = 0; i < px.size(); ++i) {
    int t = 0;
    while (lights[i] > upTo[t]) ++t;
    px[i] = static_cast<std::uint8_t>(kTone[t]);
  }
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      double fx = x + 0.5 - kTile * std::floor((x + 0.5) / kTile), fy = y + 0.5 - kTile * std::floor((y + 0.5) / kTile);
      double dx = std::min(fx, kTile - fx), dy = std::min(fy, kTile - fy);
      if (dx < 1.5 && dy < 1.5) px[static_cast<std::size_t>(y) * kSize + x] = 1;
    }
  art::writeAsset(dir, "texturePicture.bin", art::rix3Chunky(kSize, kSize, art::texturePalette(), px));
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
