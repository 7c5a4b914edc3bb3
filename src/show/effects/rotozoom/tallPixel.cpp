// The tall-pixel mode: 320 x 480 lines, unchained, every memory row shown on
// four lines, so 320 x 120 pixels of 2 x 4 lines for each frame pixel that
// is written twice side by side. Two pages of 9,600 bytes a plane.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/programImage.h"

namespace show {

FrameRing frameRing;
std::uint32_t pageOffset;

namespace {
StoredValues stored([] {
  frameRing = {};
  pageOffset = 0;
});
}  // namespace

void enterTallPixelMode() {
  platform::setVideoMode(0x13);                         // also loads the default 256-colour palette
  writeSequencer(0x04, 0x06);                           // chain-4 and odd/even off
  writeCrtc(0x14, 0x00);                                // no doubleword addressing
  writeCrtc(0x17, 0xE3);                                // byte addressing
  writeSequencer(0x00, 0x01);                           // hold the sequencer while the clock changes
  platform::outByte(platform::kMiscOutputWrite, 0xE3);  // 25 MHz, negative syncs: 480 lines
  writeSequencer(0x00, 0x03);
  // Registers 0-7 are write-protected after the BIOS mode set.
  platform::outByte(platform::kCrtcIndex, 0x11);
  platform::outByte(platform::kCrtcData, static_cast<std::uint8_t>(platform::inByte(platform::kCrtcData) & 0x7F));
  writeCrtc(0x06, 0x0D);  // vertical total
  writeCrtc(0x07, 0x3E);  // overflow
  writeCrtc(0x10, 0xEA);  // retrace start
  writeCrtc(0x11, 0xAC);  // retrace end, and the protection back on
  writeCrtc(0x12, 0xDF);  // 480 lines shown
  writeCrtc(0x15, 0xE7);  // blank start
  writeCrtc(0x16, 0x06);  // blank end
  writeCrtc(0x09, 0x43);  // four lines a row
  selectPlanes(0x0F);
  platform::fillDisplay(0, 0, 64000);
}

// The texture's 16 colours with the guns turned round: red from green,
// green from blue, blue from red. The default palette above them stays for
// the glass tints.
void setEffectDPalette() {
  const std::uint8_t* colours = assets::texturePalette();
  std::uint8_t rgb[16 * 3];
  for (int i = 0; i < 16; ++i) {
    rgb[3 * i] = colours[3 * i + 1];
    rgb[3 * i + 1] = colours[3 * i + 2];
    rgb[3 * i + 2] = colours[3 * i];
  }
  setPalette(0, 16, rgb);
}

// Band k shows ring slot (ringIndex + k) mod 40: the bottom band the frame
// just rendered, the top band the one 39 frames before it. One byte written
// to two planes fills two screen pixels, so a pixel is doubled for nothing.
void showFrameBands(const FrameRing& ring, std::uint16_t ringIndex, std::uint32_t page) {
  std::uint8_t halfRows[2][kShownColumns / 2];
  for (int k = 0; k < kShownRows / kBandRows; ++k) {
    const FrameBuffer* source = ring.buffers[(ringIndex + k) % kRingFrames];
    for (int r = kBandRows * k; r < kBandRows * (k + 1); ++r) {
      const std::uint8_t* row = source->pixels + kFrameSide * r;
      std::uint32_t destination = page + kPlaneRowBytes * r + kBandLeftByte;
      // The even and the odd pixels, both halves from one pass over the row.
#if defined(__SSE2__)
      static_assert(kShownColumns % 32 == 0);
      const __m128i evenBytes = _mm_set1_epi16(0x00FF);
      for (int i = 0; i < kShownColumns / 2; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halfRows[0] + i),
                         _mm_packus_epi16(_mm_and_si128(a, evenBytes), _mm_and_si128(b, evenBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halfRows[1] + i),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
      }
#else
      for (int i = 0; i < kShownColumns / 2; ++i) {
        halfRows[0][i] = row[2 * i];
        halfRows[1][i] = row[2 * i + 1];
      }
#endif
      for (int pair = 0; pair < 2; ++pair) {
        selectPlanes(pair == 0 ? 0x03 : 0x0C);
        platform::copyToDisplay(destination, halfRows[pair], sizeof halfRows[pair]);
      }
    }
  }
}

void flipPage() {
  setDisplayStart(static_cast<std::uint16_t>(pageOffset));
  pageOffset ^= kPageBytes;
}

}  // namespace show
