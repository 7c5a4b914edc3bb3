/*
 * Packs a palette and indexed pixels into one run of bytes. Both layouts check the size, write the
 * header, pad the palette to a fixed length and then add the pixels. Pixels therefore start at
 * byte 10 + 768 = 778 in the chunky form and at 10 + 48 = 58 in the planar one. Bad input throws,
 * so no partial picture is returned.
 */
#include "lib/rix3.h"

#include <stdexcept>

namespace art {

namespace {

Bytes header(int width, int height, std::uint8_t paletteType, std::uint8_t storage) {
  Bytes out = {'R', 'I', 'X', '3'};
  // Sizes are stored low byte first in 16 bits: 320 becomes 0x40, 0x01.
  out.push_back(static_cast<std::uint8_t>(width));
  out.push_back(static_cast<std::uint8_t>(width >> 8));
  out.push_back(static_cast<std::uint8_t>(height));
  out.push_back(static_cast<std::uint8_t>(height >> 8));
  out.push_back(paletteType);
  out.push_back(storage);
  return out;
}

void appendPalette(Bytes& out, const std::vector<Rgb>& palette, std::size_t entries) {
  if (palette.size() > entries) throw std::runtime_error("palette too long");
  Bytes p = paletteBytes(palette);
  // Padding keeps the pixels at a fixed offset however short the palette is.
  p.resize(entries * 3, 0);
  out.insert(out.end(), p.begin(), p.end());
}

void checkSize(int width, int height, const std::vector<std::uint8_t>& pixels) {
  // The sign tests come first because a negative size would turn into a huge unsigned one in the
  // cast.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height)
    throw std::runtime_error("pixel count does not match the size");
}

}  // namespace

Bytes paletteBytes(const std::vector<Rgb>& palette) {
  Bytes out;
  for (const Rgb& c : palette) {
    if (c.r > 63 || c.g > 63 || c.b > 63) throw std::runtime_error("colour component above 63");
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

Bytes rix3Chunky(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& pixels) {
  checkSize(width, height, pixels);
  Bytes out = header(width, height, 0xAF, 0x00);
  appendPalette(out, palette, 256);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes rix3Planar(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& pixels) {
  checkSize(width, height, pixels);
  if (width % 8 != 0) throw std::runtime_error("planar width must be a multiple of 8");
  Bytes out = header(width, height, 0xAB, 0x04);
  appendPalette(out, palette, 16);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &pixels[static_cast<std::size_t>(y) * width];
    // Planes alternate within a row: at width 320, 40 bytes of plane 0, then 40 of plane 1, and so
    // on, 160 bytes a row.
    for (int plane = 0; plane < 4; ++plane) {
      for (int x0 = 0; x0 < width; x0 += 8) {
        std::uint8_t byte = 0;
        for (int i = 0; i < 8; ++i) {
          std::uint8_t v = row[x0 + i];
          if (v > 15) throw std::runtime_error("planar pixel value above 15");
          // Value 5 at i = 2 sets bit 0x20 in planes 0 and 2.
          if (v >> plane & 1) byte |= static_cast<std::uint8_t>(0x80 >> i);
        }
        out.push_back(byte);
      }
    }
  }
  return out;
}

}  // namespace art
