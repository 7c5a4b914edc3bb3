/*
 * Types a page of text over the title picture, one byte every typingDelay frames. typePage first
 * resets palette, picture and cursor, then on each retrace counts down to the next byte and polls
 * for a key. Bytes other than newline and the closing zero go to drawGlyph, which finds them in
 * charset and plots them straight into display memory.
 */
#include "show/display/textPage.h"

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"

namespace show {

using namespace platform;

std::uint32_t typingDelay;
PageCursor pageCursor;

const std::uint8_t charset[kCharsetSize] = {
    'a', 'b', 'c', 'd', 'e', 'f',  'g', 'h', 'i',  'j',  'k',  'l', 'm', 'n', 'o', 'p', 'q', 'r',
    's', 't', 'u', 'v', 'w', 'x',  'y', 'z', 0x86, 0x84, 0x94, '0', '1', '2', '3', '4', '5', '6',
    '7', '8', '9', '!', '"', '\'', ';', ':', '.',  ',',  ')',  '(', '?', '-', '/', '#', ' ',
};

namespace {
StoredValues stored([] {
  typingDelay = 1;
  pageCursor = {0, 0};
});

constexpr std::uint32_t kFrameBytes = 64000;
}  // namespace

const std::uint8_t* creditsPage() { return assets::creditsPage(); }
const std::uint8_t* newsPage() { return assets::newsPage(); }
const std::uint8_t* closingPage() { return assets::closingPage(); }

int glyphIndex(std::uint8_t character) {
  for (int i = 0; i < kCharsetSize; ++i)
    if (charset[i] == character) return i;
  return kNoGlyph;
}

void drawGlyph(std::uint8_t character, std::uint32_t destination) {
  int index = glyphIndex(character);
  // A byte outside charset draws nothing, yet typePage still advances the column, so it leaves a
  // gap.
  if (index == kNoGlyph) return;
  // Plane 1 of each strip row: ink is 0 there, and the top bit is the
  // cell's separator column, which is never drawn.
  const std::uint8_t* source = assets::fontStripPixels() + assets::kFontStripPlaneBytes + index;
  for (int row = 0; row < 8; ++row) {
    // A strip byte of 0xC3 inverts to 0x3C, which inks pixels 2 to 5.
    std::uint8_t bits = static_cast<std::uint8_t>(~*source & 0x7F);
    for (std::uint32_t x = 0; x < 8; ++x)
      if ((bits & (0x80 >> x)) && destination + x < kFrameBytes) pokeDisplay(destination + x, 16);
    destination += 320;
    source += assets::kFontStripRowBytes;
  }
}

int typePage(const std::uint8_t* text) {
  waitRetrace();
  setPalette(0, 256, assets::texturePalette());
  copyToDisplay(0, assets::titlePixels(), kFrameBytes);
  pageCursor = {0, 0};
  std::uint32_t countdown = typingDelay;
  for (;;) {
    waitRetrace();
    // The delay must be at least 1: from 0 the unsigned countdown would wrap and hold back the
    // first byte for 2^32 frames.
    if (--countdown == 0) {
      countdown = typingDelay;
      std::uint8_t byte = *text++;
      if (byte == 0x0A) {
        ++pageCursor.row;
        pageCursor.column = 0;
      } else if (byte == 0x00) {
        return 0;
      } else {
        drawGlyph(byte, pageCursor.row * kRowBytes + pageCursor.column * kCellWidth);
        ++pageCursor.column;
      }
    }
    int key = pollSkipKey();
    if (key != kNoKey) return key;
  }
}

}  // namespace show
