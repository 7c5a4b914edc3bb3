// The facts the show relies on in its embedded pictures: layouts, the pixel
// values each picture may hold, the empty bit planes the silhouettes use,
// the palettes behind the pixels, the font strip's cells and the texture's
// seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "assets/pictures.h"

namespace {

using assets::kPixelsAfter16;
using assets::kPixelsAfter256;

int readWord(std::span<const std::uint8_t> p, std::size_t at) { return p[at] | p[at + 1] << 8; }

// Pixel values of a picture, planar or chunky, row after row.
std::vector<int> pixelValues(std::span<const std::uint8_t> pic) {
  int w = readWord(pic, 4), h = readWord(pic, 6);
  std::vector<int> out;
  if (pic[9] == 0x00) {
    for (int i = 0; i < w * h; ++i) out.push_back(pic[kPixelsAfter256 + i]);
    return out;
  }
  const std::uint8_t* px = pic.data() + kPixelsAfter16;
  int planeBytes = w / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 0;
      for (int p = 0; p < 4; ++p)
        if (px[(y * 4 + p) * planeBytes + x / 8] & (0x80 >> (x % 8))) v |= 1 << p;
      out.push_back(v);
    }
  return out;
}

struct PictureCase {
  const char* name;
  std::span<const std::uint8_t> (*picture)();
  int width, height;
  std::uint8_t paletteType, storage;
  std::size_t trailing;  // bytes stored after the pixels
  std::set<int> values;  // exactly the values present
};

std::set<int> range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

const std::vector<PictureCase>& pictureCases() {
  static const std::vector<PictureCase> cases = {
      {"fontStrip", assets::fontStrip, 640, 8, 0xAB, 0x04, 0, {0, 15}},
      {"texturePicture", assets::texturePicture, 256, 256, 0xAF, 0x00, 0, range(0, 15)},
      {"titlePicture", assets::titlePicture, 320, 200, 0xAF, 0x00, 0, {0, 1}},
      {"logoPicture", assets::logoPicture, 320, 200, 0xAB, 0x04, 48, range(0, 7)},
      {"flagPicture", assets::flagPicture, 320, 200, 0xAB, 0x04, 48, {0, 2, 4, 8}},
  };
  return cases;
}

TEST(Pictures, HeaderSizeAndPixelValues) {
  for (const PictureCase& c : pictureCases()) {
    SCOPED_TRACE(c.name);
    std::span<const std::uint8_t> pic = c.picture();
    ASSERT_GE(pic.size(), 10u);
    EXPECT_EQ(std::string(pic.begin(), pic.begin() + 4), "RIX3");
    EXPECT_EQ(readWord(pic, 4), c.width);
    EXPECT_EQ(readWord(pic, 6), c.height);
    EXPECT_EQ(pic[8], c.paletteType);
    EXPECT_EQ(pic[9], c.storage);
    std::size_t pixels = c.storage == 0x00 ? std::size_t(c.width) * c.height : std::size_t(c.width) * c.height / 2;
    std::size_t start = c.paletteType == 0xAF ? kPixelsAfter256 : kPixelsAfter16;
    ASSERT_EQ(pic.size(), start + pixels + c.trailing);
    for (std::size_t i = assets::kPaletteOffset; i < start; ++i) ASSERT_LE(pic[i], 63) << "palette byte " << i;
    std::vector<int> v = pixelValues(pic);
    EXPECT_EQ(std::set<int>(v.begin(), v.end()), c.values);
  }
}

TEST(Pictures, PalettesBehindThePixels) {
  const std::uint8_t* blank = assets::blankPalette16();
  EXPECT_TRUE(std::all_of(blank, blank + 48, [](std::uint8_t b) { return b == 0; }));
  const std::uint8_t* flag = assets::flagPalette();
  EXPECT_TRUE(std::all_of(flag, flag + 48, [](std::uint8_t b) { return b <= 63; }));
  // A silhouette over colour 2k must show as something else, or it vanishes.
  for (int k : {0, 2, 4, 8})
    EXPECT_FALSE(std::equal(flag + 3 * k, flag + 3 * k + 3, flag + 3 * (k + 1))) << "flag colour " << k;
  const std::uint8_t* logo = assets::logoPalette();
  for (int k = 0; k < 8; ++k)
    EXPECT_FALSE(std::equal(logo + 3 * k, logo + 3 * k + 3, logo + 3 * (k + 8))) << "logo colour " << k;
}

TEST(Pictures, TexturePaletteServesThePages) {
  const std::uint8_t* pal = assets::texturePalette();
  auto light = [&](int e) { return pal[3 * e] * 30 + pal[3 * e + 1] * 59 + pal[3 * e + 2] * 11; };
  EXPECT_EQ(pal[48], 63);
  EXPECT_EQ(pal[49], 63);
  EXPECT_EQ(pal[50], 63);
  // White text must stand out from the background and the title lettering;
  // the lettering must still be seen on the background.
  EXPECT_LT(light(0), light(1));
  EXPECT_LT(light(1) * 3, light(16));
}

// Mean absolute difference between two rows or columns of the texture.
double lineDifference(bool rows, int a, int b) {
  const std::uint8_t* t = assets::texturePixels();
  int sum = 0;
  for (int i = 0; i < 256; ++i) {
    int pa = rows ? t[a * 256 + i] : t[i * 256 + a];
    int pb = rows ? t[b * 256 + i] : t[i * 256 + b];
    sum += std::abs(pa - pb);
  }
  return sum / 256.0;
}

TEST(Pictures, TextureIsSeamlessBothWays) {
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "top to bottom" : "left to right");
    std::vector<double> inner;
    for (int i = 0; i < 255; ++i) inner.push_back(lineDifference(rows, i, i + 1));
    std::sort(inner.begin(), inner.end());
    // The wrap from the last line to the first is as smooth as the steps
    // inside the picture usually are.
    EXPECT_LE(lineDifference(rows, 255, 0), inner[inner.size() * 9 / 10]);
  }
}

TEST(Pictures, LogoAndFlagLeaveTheSilhouettePlanesEmpty) {
  for (auto [pic, plane] : {std::pair{assets::logoPixels(), 3}, std::pair{assets::flagPixels(), 0}}) {
    SCOPED_TRACE(plane);
    for (int y = 0; y < 200; ++y)
      for (int i = 0; i < 40; ++i) ASSERT_EQ(pic[(y * 4 + plane) * 40 + i], 0) << "row " << y;
  }
}

// Ink of glyph n as drawGlyph sees it: plane 1, inverted.
std::uint8_t glyphRow(int n, int row) {
  return static_cast<std::uint8_t>(
      ~assets::fontStripPixels()[row * assets::kFontStripRowBytes + assets::kFontStripPlaneBytes + n]);
}

TEST(Pictures, FontStripCells) {
  const std::uint8_t* px = assets::fontStripPixels();
  for (int n = 0; n < 53; ++n) {
    SCOPED_TRACE(n);
    int ink = 0;
    for (int r = 0; r < 8; ++r) {
      // All four planes agree: ink 0, paper 15.
      for (int p = 0; p < 4; ++p) ASSERT_EQ(px[r * 320 + p * 80 + n], px[r * 320 + 80 + n]);
      EXPECT_TRUE(glyphRow(n, r) & 0x80) << "separator column missing in row " << r;
      ink += __builtin_popcount(glyphRow(n, r) & 0x7F);
    }
    if (n == 52)
      EXPECT_EQ(ink, 0) << "the space must be empty";
    else
      EXPECT_GT(ink, 0);
  }
  // Distinct glyphs, so none was copied into the wrong cell.
  std::set<std::vector<std::uint8_t>> seen;
  for (int n = 0; n < 53; ++n) {
    std::vector<std::uint8_t> g;
    for (int r = 0; r < 8; ++r) g.push_back(glyphRow(n, r) & 0x7F);
    EXPECT_TRUE(seen.insert(g).second) << "glyph " << n << " repeats an earlier one";
  }
}

TEST(Pictures, FontStripOrderOfMarks) {
  // Rows that hold ink, for marks whose place in the order is easy to get
  // wrong: ' (41), . (44), , (45), - (49).
  auto inkRows = [](int n) {
    std::set<int> rows;
    for (int r = 0; r < 8; ++r)
      if (glyphRow(n, r) & 0x7F) rows.insert(r);
    return rows;
  };
  EXPECT_LE(*inkRows(41).rbegin(), 2);
  EXPECT_GE(*inkRows(44).begin(), 4);
  EXPECT_EQ(*inkRows(44).rbegin(), 6);
  EXPECT_EQ(*inkRows(45).rbegin(), 7);
  EXPECT_EQ(inkRows(49).size(), 1u);
}

}  // namespace
