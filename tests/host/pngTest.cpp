// PNG files decoded again: the pixels are the picture's, whether it went out
// as palette colour (256 colours or fewer) or as RGB.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/core/picture_io.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A decoder for what the encoder may write: 8-bit palette or RGB, no
// interlace, any of the five line filters. Fails the test on anything else
// or on a bad CRC.
struct Decoded {
  int colourType = -1;
  machine::Picture picture;
};

Decoded decodePng(const std::vector<std::uint8_t>& png) {
  Decoded d;
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(png.size() > 8 && std::equal(kSignature, kSignature + 8, png.begin()));
  std::vector<std::uint8_t> idat, plte;
  int width = 0, height = 0;
  bool ended = false;
  for (std::size_t at = 8; at + 12 <= png.size() && !ended;) {
    std::uint32_t length = be32(&png[at]);
    std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* data = &png[at + 8];
    EXPECT_EQ(crc32(0, &png[at + 4], length + 4), be32(data + length)) << type;
    if (type == "IHDR") {
      width = static_cast<int>(be32(data));
      height = static_cast<int>(be32(data + 4));
      EXPECT_EQ(data[8], 8) << "bit depth";
      d.colourType = data[9];
      EXPECT_EQ(data[12], 0) << "interlace";
    } else if (type == "PLTE") {
      plte.assign(data, data + length);
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(ended);
  const int channels = d.colourType == 3 ? 1 : 3;
  EXPECT_TRUE(d.colourType == 2 || d.colourType == 3);
  const std::size_t stride = static_cast<std::size_t>(width) * channels + 1;
  std::vector<std::uint8_t> raw(stride * static_cast<std::size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
  EXPECT_EQ(size, raw.size());
  d.picture.width = width;
  d.picture.height = height;
  std::vector<std::uint8_t> line(stride - 1), above(stride - 1, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * stride];
    for (std::size_t i = 0; i + 1 < stride; ++i) {
      int a = i >= static_cast<std::size_t>(channels) ? line[i - channels] : 0, b = above[i],
          c = i >= static_cast<std::size_t>(channels) ? above[i - channels] : 0;
      int pred = 0;
      switch (in[0]) {
        case 0:
          pred = 0;
          break;
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          ADD_FAILURE() << "filter " << int(in[0]);
      }
      line[i] = static_cast<std::uint8_t>(in[1 + i] + pred);
    }
    for (int x = 0; x < width; ++x) {
      std::uint32_t rgb;
      if (channels == 1) {
        std::size_t k = 3u * line[static_cast<std::size_t>(x)];
        EXPECT_LT(k + 2, plte.size() + 0u) << "index beyond the palette";
        if (k + 2 >= plte.size()) return d;
        rgb = static_cast<std::uint32_t>(plte[k]) << 16 | plte[k + 1] << 8 | plte[k + 2];
      } else {
        const std::uint8_t* px = &line[3 * static_cast<std::size_t>(x)];
        rgb = static_cast<std::uint32_t>(px[0]) << 16 | px[1] << 8 | px[2];
      }
      d.picture.pixels.push_back(rgb);
    }
    above = line;
  }
  return d;
}

machine::Picture picture(int width, int height, int colours, unsigned seed) {
  machine::Picture p;
  p.width = width;
  p.height = height;
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < colours; ++i) palette.push_back(rng() & 0xFFFFFF);
  for (int y = 0; y < height; ++y) {
    // Runs of one colour, and every third line a copy of the one above:
    // what the scaled-up frames look like.
    if (y % 3 == 2) {
      p.pixels.insert(p.pixels.end(), p.pixels.end() - width, p.pixels.end());
      continue;
    }
    std::uint32_t c = palette[0];
    for (int x = 0; x < width; ++x) {
      if (rng() % 4 == 0) c = palette[rng() % palette.size()];
      p.pixels.push_back(c);
    }
  }
  // Every colour of the palette appears at least once.
  for (int i = 0; i < colours && i < width * height; ++i) p.pixels[static_cast<std::size_t>(i)] = palette[i];
  return p;
}

}  // namespace

TEST(Png, DecodesToThePicturesPixelsInPaletteOrRgb) {
  struct Case {
    int width, height, colours, colourType;
  } cases[] = {
      {1, 1, 1, 3},      {320, 200, 16, 3}, {1280, 960, 256, 3}, {641, 3, 2, 3},
      {300, 40, 257, 2}, {64, 64, 4096, 2}, {7, 5, 35, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colours) +
                 " colours");
    machine::Picture p = picture(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 31 + c.colours));
    Decoded d = decodePng(host::encodePng(p));
    EXPECT_EQ(d.colourType, c.colourType);
    EXPECT_EQ(d.picture.width, p.width);
    EXPECT_EQ(d.picture.height, p.height);
    EXPECT_TRUE(d.picture.pixels == p.pixels);
  }
}

TEST(Png, TheTopByteOfAPixelIsNotAColour) {
  // Pixels are 0x00RRGGBB; anything above is not part of the colour.
  machine::Picture p{2, 1, {0xFF102030, 0x00102030}};
  Decoded d = decodePng(host::encodePng(p));
  EXPECT_EQ(d.colourType, 3);
  EXPECT_EQ(d.picture.pixels, (std::vector<std::uint32_t>{0x102030, 0x102030}));
}

TEST(Png, FourByThreeTakesEachPixelFromTheNearestSourcePixel) {
  for (auto [w, h] : {std::pair{320, 200}, std::pair{720, 400}, std::pair{640, 480}, std::pair{3, 7}}) {
    machine::Picture p = picture(w, h, 300, static_cast<unsigned>(w + h));
    machine::Picture q = host::toFourByThree(p);
    const int factor = (640 + w - 1) / w;
    ASSERT_EQ(q.width, w * factor);
    ASSERT_EQ(q.height, q.width * 3 / 4);
    for (int y = 0; y < q.height; ++y)
      for (int x = 0; x < q.width; ++x)
        ASSERT_EQ(q.pixels[static_cast<std::size_t>(y) * q.width + x],
                  p.pixels[static_cast<std::size_t>(y * h / q.height) * w + x / factor])
            << w << "x" << h << " at " << x << "," << y;
  }
}

// The PNG of a scaled picture made from the picture itself is the one made
// by scaling first: the same palette order, lines and bytes. Among the
// cases, lines that repeat in the source, a picture taller than its 4:3
// (some source lines left out) and more than 256 colours.
TEST(Png, FourByThreeFromTheSourceIsTheSameFile) {
  struct Case {
    int width, height, colours;
  } cases[] = {{320, 200, 16}, {320, 400, 256}, {720, 400, 5},   {640, 480, 200},
               {3, 7, 4},      {640, 600, 9},   {320, 200, 257}, {1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colours) +
                 " colours");
    machine::Picture p = picture(c.width, c.height, c.colours, static_cast<unsigned>(c.width + c.colours));
    // Colours first seen late in the picture, past a line-doubled stretch.
    for (int y = 1; y < c.height / 2; y += 2)
      std::copy_n(p.pixels.begin() + (y - 1) * c.width, c.width, p.pixels.begin() + y * c.width);
    EXPECT_TRUE(host::encodeFourByThreePng(p) == host::encodePng(host::toFourByThree(p)));
  }
}
