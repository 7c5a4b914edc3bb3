#pragma once
// The "RIX3" picture layout: a 10-byte header, the palette (256 or 16
// entries of 6-bit red, green, blue) and the pixels, chunky or planar.
#include <cstdint>
#include <vector>

#include "lib/assetFile.h"

namespace art {

struct Rgb {
  std::uint8_t r, g, b;
};

// 256 colours, one byte per pixel. `palette` may be shorter than 256
// entries; the rest is written black. Throws on a component above 63.
Bytes rix3Chunky(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& pixels);

// 16 colours, four bit planes per row (plane 0 first, most significant bit
// leftmost). Pixel values must be below 16; width a multiple of 8.
Bytes rix3Planar(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& pixels);

// 3 bytes per entry, as stored after a picture or uploaded to the DAC.
Bytes paletteBytes(const std::vector<Rgb>& palette);

}  // namespace art
