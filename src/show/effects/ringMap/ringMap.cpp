/*
 * Draws swirling rings by sending two layers of texture rows through a fixed map. The palette and
 * map are built once; then each frame both layers are rebuilt from the phases and the scroll
 * offset, merged into one table and read through the map's centre window. A map entry holds the
 * layer row in its high byte and the column in its low byte, so it indexes the 64 KiB tables
 * directly. The layer and map pointers start null and must point at allocated blocks before the
 * build functions run.
 */
#include "show/effects/ringMap/ringMap.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

namespace show {

std::uint8_t ringPalette[768];
std::uint16_t* ringMap;
std::uint8_t* layerA;
std::uint8_t* layerB;
// The phases are angles on the 4096-step sine table, scrollOffset a texel offset. All wrap at
// 2^32, a multiple of both 4096 and 65536, so masking at use stays continuous when they pass below
// zero.
std::uint32_t phaseA;
std::uint32_t phaseB1;
std::uint32_t phaseB2;
std::uint32_t scrollOffset;
const std::uint8_t* ringTexture;
const std::uint8_t* ringTexturePalette;

namespace {

// runEffectE only advances the phases and the scroll, so their first frame depends on these zeros.
StoredValues stored([] {
  phaseA = phaseB1 = phaseB2 = 0;
  scrollOffset = 0;
  ringMap = nullptr;
  layerA = layerB = nullptr;
  ringTexturePalette = assets::texturePalette();
  ringTexture = assets::texturePixels();
});

std::uint8_t addClamped(std::uint8_t a, std::uint8_t b) {
  int s = a + b;
  return static_cast<std::uint8_t>(s > 63 ? 63 : s);
}

// 256 consecutive texture bytes from `offset`, wrapping at the texture's end:
// a row that starts inside a texture row runs on into the next one.
void copyTextureStretch(std::uint8_t* row, std::uint32_t offset) {
  // Near the texture's end the copy is split: offset 65500 takes 36 bytes there and 220 from the
  // start.
  offset &= 0xFFFF;
  std::uint32_t first = 65536 - offset;
  if (first >= 256) {
    std::memcpy(row, ringTexture + offset, 256);
  } else {
    std::memcpy(row, ringTexture + offset, first);
    std::memcpy(row + first, ringTexture, 256 - first);
  }
}

}  // namespace

// combineLayers puts layer A's texel in the high nibble, so layer A is the one shown with red and
// blue exchanged.
void buildRingPalette() {
  for (int n = 0; n < 256; ++n) {
    const std::uint8_t* lo = ringTexturePalette + 3 * (n & 15);
    const std::uint8_t* hi = ringTexturePalette + 3 * (n >> 4);
    ringPalette[3 * n + 0] = addClamped(lo[0], hi[2]);
    ringPalette[3 * n + 1] = addClamped(lo[1], hi[1]);
    ringPalette[3 * n + 2] = addClamped(lo[2], hi[0]);
  }
}

void buildRingMap() {
  for (int y = 0; y < kRingMapHeight; ++y) {
    for (int x = 0; x < kRingMapWidth; ++x) {
      int dx = x - 160, dy = y - 100;
      std::uint32_t r = intSqrt(static_cast<std::uint32_t>(dy * dy + dx * dx));
      // The cosine has 1.0 = 65536, so the column swings between 0 and 200 and fits the low byte.
      // The wave repeats every 256 cells across and every 512 rows down.
      std::int32_t w = ((100 * cosTable[(16 * x + 8 * y) & 0xFFF]) >> 16) + 100;
      ringMap[y * kRingMapWidth + x] = static_cast<std::uint16_t>(((r & 0xFF) << 8) | (w & 0xFF));
    }
  }
}

void buildLayerA() {
  std::uint32_t p = phaseA;
  for (int j = 0; j < 256; ++j) {
    int m = 256 - j;
    p &= 0xFFF;
    std::int32_t s = ((60 * sineTable[p]) >> 16) + 60;
    // s lies between 0 and 120. With s = 60 the first row gives 120 + 512 - 1 = 631, which wraps
    // to texture row 119; each later layer row steps back two texture rows, bent by the sine.
    std::uint32_t textureRow = static_cast<std::uint32_t>(2 * s + 2 * m - 1) & 0xFF;
    copyTextureStretch(layerA + 256 * j, textureRow * 256 + scrollOffset);
    p -= 45;
  }
}

void buildLayerB() {
  std::uint32_t q1 = phaseB1, q2 = phaseB2;
  for (int j = 0; j < 256; ++j) {
    int m = 256 - j;
    q2 &= 0xFFF;
    std::int32_t c = (50 * cosTable[q2]) >> 16;
    q1 &= 0xFFF;
    std::int32_t b = ((40 * sineTable[q1]) >> 16) + 40;
    // The sum may be negative: -50 halves to -25 and wraps to column 231.
    std::uint32_t u = static_cast<std::uint32_t>((2 * b + c) >> 1) & 0xFF;
    copyTextureStretch(layerB + 256 * j, static_cast<std::uint32_t>(m * 256) + u + scrollOffset);
    q1 -= 35;
    q2 -= 40;
  }
}

namespace {
// Skipping 50 rows and 80 columns puts the rings' centre, (160, 100), at cell 80 of row 50, the
// middle of the window.
const std::uint16_t* windowRow(int k) { return ringMap + (50 + k) * kRingMapWidth + 80; }

// Both layers' texels of an entry as the one palette index they make, for
// the layer rows the window names (the rings' distances from the centre):
// one look-up a cell instead of two. Scratch in the host's memory, apart
// from the program's.
std::uint8_t combinedLayers[kLayerBytes];

void combineLayers() {
  int lowest = 255, highest = 0;
  int i = 0;
#if defined(__SSE2__)
  static_assert(kRingCellsAcross % 8 == 0);
  __m128i low = _mm_set1_epi16(255), high = _mm_setzero_si128();
  for (int k = 0; k < kRingRowsShown; ++k) {
    const std::uint16_t* e = windowRow(k);
    for (int j = 0; j < kRingCellsAcross; j += 8) {
      const __m128i rows = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j)), 8);
      // Signed 16-bit compares are enough, as the shifted rows never exceed 255.
      low = _mm_min_epi16(low, rows);
      high = _mm_max_epi16(high, rows);
    }
  }
  alignas(16) std::int16_t lows[8], highs[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  for (int j = 0; j < 8; ++j) {
    lowest = std::min<int>(lowest, lows[j]);
    highest = std::max<int>(highest, highs[j]);
  }
  i = lowest * 256;
  const int end = (highest + 1) * 256;
  const __m128i highNibbles = _mm_set1_epi8(static_cast<char>(0xF0));
  for (; i < end; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layerA + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layerB + i));
    // The shift works on 16-bit lanes; the mask drops bits carried in from the neighbouring byte,
    // so each byte equals the plain loop's result.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(combinedLayers + i),
                     _mm_add_epi8(_mm_and_si128(_mm_slli_epi16(a, 4), highNibbles), b));
  }
#else
  for (int k = 0; k < kRingRowsShown; ++k) {
    const std::uint16_t* e = windowRow(k);
    for (int j = 0; j < kRingCellsAcross; ++j) {
      lowest = std::min(lowest, e[j] >> 8);
      highest = std::max(highest, e[j] >> 8);
    }
  }
  const int end = (highest + 1) * 256;
  for (i = lowest * 256; i < end; ++i) combinedLayers[i] = static_cast<std::uint8_t>(layerA[i] * 16 + layerB[i]);
#endif
}
}  // namespace

void drawRings() {
  combineLayers();
  // A display row goes out in one copy; each cell is a pixel pair, two
  // cells a store.
  std::uint8_t row[2 * kRingCellsAcross];
  for (int k = 0; k < kRingRowsShown; ++k) {
    const std::uint16_t* e = windowRow(k);
    for (int j = 0; j < kRingCellsAcross; j += 2) {
      // The multiplication doubles each index: 0x12 and 0x34 give 0x34341212, stored on a
      // little-endian host as 12 12 34 34.
      const std::uint32_t pairs =
          (combinedLayers[e[j]] | static_cast<std::uint32_t>(combinedLayers[e[j + 1]]) << 16) * 0x0101u;
      std::memcpy(row + 2 * j, &pairs, 4);
    }
    platform::copyToDisplay(static_cast<std::uint32_t>(k * 320), row, sizeof row);
  }
}

// Level 63 falls just short of full: a component of 63 becomes 15876 >> 8 = 62.
void fadeRings(std::uint32_t level) {
  platform::outByte(platform::kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i)
    platform::outByte(platform::kDacData, static_cast<std::uint8_t>((ringPalette[i] * 4 * level) >> 8));
}

int ringFadeLevel(std::uint32_t t) {
  if (t < kRingFadeInEnd) return static_cast<int>(t);
  if (t < kRingFadeOutStart) return kRingHold;
  if (t >= kRingEnd) return kRingDone;
  // The earlier tests leave t between 840 and 903, so the unsigned subtraction cannot wrap and the
  // level runs from 63 down to 0.
  return static_cast<int>(63 - (t - kRingFadeOutStart));
}

}  // namespace show
