#pragma once
// The show's 7 × 8 text font: the 53 characters the pages may use, in the
// order of the font strip.
#include <array>
#include <cstdint>
#include <string>

namespace art {

inline constexpr int kGlyphCount = 53;

// Glyph order: a-z, the code page 437 bytes of å ä ö, 0-9, the marks, space.
const std::string& charset();

// Position of `c` in charset(), or -1.
int charsetIndex(std::uint8_t c);

// The 8 rows of glyph `index` as cell bytes: bit 7 is the cell's left
// column (always 0 here, the strip's separator goes there), bits 6..0 the
// glyph's seven columns; 1 is ink.
std::array<std::uint8_t, 8> smallGlyph(int index);

}  // namespace art
