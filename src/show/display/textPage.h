#pragma once
// The typed text pages: the title picture in the texture's palette, and a
// page text typed over it in white 7 x 8 glyphs from the font strip, a
// character every typingDelay frames, until the text ends or a key comes.
#include <cstdint>

namespace show {

// Frames per typed byte: 1 as stored, 2 for the middle page, 3 for the last.
extern std::uint32_t typingDelay;

// The characters that have glyphs, in the font strip's order.
inline constexpr int kCharsetSize = 53;
extern const std::uint8_t charset[kCharsetSize];

struct PageCursor {
  std::uint16_t column;
  std::uint16_t row;
};
extern PageCursor pageCursor;

// Cells are 8 pixels wide and 11 scan lines apart in the 320-byte frame.
inline constexpr std::uint32_t kCellWidth = 8;
inline constexpr std::uint32_t kRowBytes = 11 * 320;

const std::uint8_t* creditsPage();
const std::uint8_t* newsPage();
const std::uint8_t* closingPage();

inline constexpr int kNoGlyph = -1;
// Position of `character` in charset, or kNoGlyph.
int glyphIndex(std::uint8_t character);

// Draws one glyph in colour 16 with its cell's top-left at frame offset
// `destination`; the glyph's paper and the cell's left column are left as
// they are, and nothing is drawn past the end of the frame.
void drawGlyph(std::uint8_t character, std::uint32_t destination);

// Types a page; returns the code of the key that ended it, or 0.
int typePage(const std::uint8_t* text);

}  // namespace show
