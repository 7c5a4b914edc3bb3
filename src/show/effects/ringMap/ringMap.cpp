#include "show/effects/ringMap/ringMap.h"

#include <cstring>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

namespace show {

std::uint8_t ringPalette[768];
std::uint16_t* ringMap;
std::uint8_t* layerA;
std::uint8_t* layerB;
std::uint32_t phaseA;
std::uint32_t phaseB1;
std::uint32_t phaseB2;
std::uint32_t scrollOffset;
const std::uint8_t* ringTexture;
const std::uint8_t* ringTexturePalette;

namespace {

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
    std::uint32_t u = static_cast<std::uint32_t>((2 * b + c) >> 1) & 0xFF;
    copyTextureStretch(layerB + 256 * j, static_cast<std::uint32_t>(m * 256) + u + scrollOffset);
    q1 -= 35;
    q2 -= 40;
  }
}

void drawRings() {
  // A display row goes out in one copy; each cell is a pixel pair.
  std::uint8_t row[2 * kRingCellsAcross];
  for (int k = 0; k < kRingRowsShown; ++k) {
    const std::uint16_t* e = ringMap + (50 + k) * kRingMapWidth + 80;
    for (int j = 0; j < kRingCellsAcross; ++j) {
      std::uint8_t p = static_cast<std::uint8_t>(layerA[e[j]] * 16 + layerB[e[j]]);
      row[2 * j] = row[2 * j + 1] = p;
    }
    platform::copyToDisplay(static_cast<std::uint32_t>(k * 320), row, sizeof row);
  }
}

void fadeRings(std::uint32_t level) {
  platform::outByte(platform::kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i)
    platform::outByte(platform::kDacData, static_cast<std::uint8_t>((ringPalette[i] * 4 * level) >> 8));
}

int ringFadeLevel(std::uint32_t t) {
  if (t < kRingFadeInEnd) return static_cast<int>(t);
  if (t < kRingFadeOutStart) return kRingHold;
  if (t >= kRingEnd) return kRingDone;
  return static_cast<int>(63 - (t - kRingFadeOutStart));
}

}  // namespace show
