// The title picture, the background of the text pages and of the prism:
// the production's name in large slanted lettering between two rules, in
// colour 1 on colour 0, with slits cut through the letters' feet. The
// pages show it in the texture's palette, where 1 is a clear blue that
// still leaves the typed white text easy to read over it. The rules lie
// in the gaps between two rows of text, never through a typed line.
#include <cmath>

#include "lib/assetFile.h"
#include "lib/raster.h"
#include "lib/rix3.h"
#include "lib/texturePalette.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

void generate(const std::string& dir) {
  art::Canvas pic(kWidth, kHeight, 0);
  const std::string name = "HELIUM";
  const double unitX = 9.6, unitY = 13, gap = 1.6, thick = 9, slant = 0.2;
  double width = art::Lettering::measure(name, unitX, gap);
  double top = (kHeight - 6 * unitY) / 2;
  // Centre the slanted word: its foot starts at left, its head 6 units
  // further to the right.
  double left = (kWidth - width - 6 * unitY * slant) / 2;
  art::Lettering word(name, left, top, unitX, unitY, gap, thick, slant);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (word.distance(x + 0.5, y + 0.5) < 0) pic.set(x, y, 1);
  // Slits through the lower part of the letters, widening towards the foot.
  int foot = static_cast<int>(top + 6 * unitY + thick / 2);
  for (int slit : {7, 13, 18}) {
    int h = slit == 7 ? 3 : slit == 13 ? 2 : 1;
    for (int y = foot - slit; y < foot - slit + h; ++y)
      for (int x = 0; x < kWidth; ++x) pic.set(x, y, 0);
  }
  // Two rules frame the word, broken where the lettering's slant would
  // touch them.
  // Text rows are 11 lines apart with 8 lines of glyphs: line 11r + 9 is
  // the middle of the gap below row r.
  auto gapBelow = [](double y) { return 11 * static_cast<int>(std::floor((y - 9) / 11)) + 9; };
  int ruleTop = gapBelow(top - 8), ruleBottom = gapBelow(top + 6 * unitY + 20);
  for (int x = 8; x < kWidth - 8; ++x) {
    pic.set(x, ruleTop, 1);
    pic.set(x, ruleBottom, 1);
  }
  art::writeAsset(dir, "titlePicture.bin", art::rix3Chunky(kWidth, kHeight, art::texturePalette(), pic.pixels));
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
