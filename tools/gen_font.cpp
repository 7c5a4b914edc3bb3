// The font strip: the 53 text glyphs side by side in 8 × 8 cells, ink 0 on
// paper 15. Each cell's left column is an ink line that separates the
// glyphs in the strip; the page writer never draws it.
#include "lib/assetFile.h"
#include "lib/raster.h"
#include "lib/rix3.h"
#include "lib/smallFont.h"

namespace {

constexpr int kWidth = 640, kHeight = 8;
constexpr std::uint8_t kInk = 0, kPaper = 15;

void generate(const std::string& dir) {
  art::Canvas strip(kWidth, kHeight, kPaper);
  for (int g = 0; g < art::kGlyphCount; ++g) {
    std::array<std::uint8_t, 8> rows = art::smallGlyph(g);
    for (int y = 0; y < kHeight; ++y) {
      strip.set(8 * g, y, kInk);
      for (int c = 1; c < 8; ++c)
        if (rows[y] & (0x80 >> c)) strip.set(8 * g + c, y, kInk);
    }
  }
  std::vector<art::Rgb> grey;
  for (int i = 0; i < 16; ++i) {
    auto v = static_cast<std::uint8_t>(i * 63 / 15);
    grey.push_back({v, v, v});
  }
  art::writeAsset(dir, "fontStrip.bin", art::rix3Planar(kWidth, kHeight, grey, strip.pixels));
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
