// The flag picture: the makers' banner waving from a pole, with their name
// written underneath. Only the colours 0, 2, 4 and 8
// are painted, leaving the first bit plane empty for the silhouettes that
// spin over it; flagPalette, stored after the pixels, gives every odd entry
// 2k + 1 as the colour 2k takes under a silhouette: a paler, glassy tint.
#include <cmath>

#include "lib/assetFile.h"
#include "lib/raster.h"
#include "lib/rix3.h"
#include "lib/smallFont.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

enum : std::uint8_t { kNight = 0, kGold = 2, kBlue = 4, kWhite = 8 };

std::vector<art::Rgb> flagPalette() {
  std::vector<art::Rgb> p(16);
  p[0] = {1, 2, 9};
  p[1] = {11, 13, 28};
  p[2] = {58, 44, 8};
  p[3] = {63, 60, 36};
  p[4] = {5, 14, 42};
  p[5] = {36, 50, 63};
  p[8] = {60, 60, 58};
  p[9] = {63, 54, 26};  // white seen through a silhouette: as light, but gold
  // Never painted: give them the colour their highest set bit would mean.
  for (int e : {6, 7, 10, 11, 12, 13, 14, 15}) p[e] = p[e & 9];
  return p;
}

// The flag's design on u, v in 0..1 (hoist at u = 0, top at v = 0).
std::uint8_t design(double u, double v) {
  const double aspect = 1.75;  // width over height
  double x = (u - 0.5) * aspect, y = v - 0.5;
  // A white pixel with a blue heart in the middle...
  double m = std::max(std::fabs(x), std::fabs(y));
  if (m < 0.085) return kBlue;
  if (m < 0.2) return kWhite;
  if (m < 0.24) return kGold;
  // ...on a gold band rising from the lower hoist to the upper fly.
  double band = (y + x * 0.55) / std::sqrt(1 + 0.55 * 0.55);
  if (std::fabs(band) < 0.1) return kGold;
  if (std::fabs(band) < 0.125) return kWhite;
  return kBlue;
}

void drawCaption(art::Canvas& pic, const std::string& text, int y0, std::uint8_t colour) {
  const int scale = 2;
  int width = static_cast<int>(text.size()) * 8 * scale;
  int x0 = (kWidth - width) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int g = art::charsetIndex(static_cast<std::uint8_t>(text[i]));
    std::array<std::uint8_t, 8> rows = art::smallGlyph(g);
    for (int r = 0; r < 8; ++r)
      for (int c = 1; c < 8; ++c)
        if (rows[r] & (0x80 >> c))
          pic.fillRect(x0 + static_cast<int>(i) * 8 * scale + (c - 1) * scale, y0 + r * scale, scale, scale, colour);
  }
}

void generate(const std::string& dir) {
  art::Canvas pic(kWidth, kHeight, kNight);
  // The pole with a round knob.
  const int poleX = 36, poleTop = 14, poleBottom = 160;
  pic.fillRect(poleX, poleTop + 4, 4, poleBottom - poleTop - 4, kGold);
  for (int y = -4; y <= 4; ++y)
    for (int x = -4; x <= 4; ++x)
      if (x * x + y * y <= 17) pic.set(poleX + 2 + x, poleTop + y, kGold);

  // The cloth: columns from the pole outwards, each shifted by a wave that
  // grows towards the free end, and a little shorter in the troughs.
  const int left = poleX + 4, clothWidth = 230, clothHeight = 124, clothTop = 22;
  for (int x = left; x < left + clothWidth; ++x) {
    double u = (x - left + 0.5) / clothWidth;
    double wave = art::tsin(2 * art::kPi * (1.6 * u) - 0.6);
    double shift = 7 * u * wave;
    double stretch = 1 - 0.05 * u * (1 - wave);
    for (int y = 0; y < kHeight; ++y) {
      double v = ((y + 0.5) - clothTop - shift) / (clothHeight * stretch);
      if (v < 0 || v >= 1) continue;
      double h = u * 0.985;  // the design's own u: compressed by the folds
      pic.set(x, y, design(h, v));
    }
  }
  drawCaption(pic, "quarzel", 172, kWhite);

  art::Bytes out = art::rix3Planar(kWidth, kHeight, flagPalette(), pic.pixels);
  art::Bytes pal = art::paletteBytes(flagPalette());
  out.insert(out.end(), pal.begin(), pal.end());
  art::writeAsset(dir, "flagPicture.bin", out);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
