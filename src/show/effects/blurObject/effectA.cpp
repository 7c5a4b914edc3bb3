// Effect A's entry: the slab flies in, spins, shakes and is thrown away,
// shown through a motion blur. The loop never waits for the retrace: it
// renders as fast as the machine allows, and the script catches up by the
// timer ticks that have passed, so the motion keeps its timing while the
// blur trail follows the rendered passes.
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/blurObject/blurObject.h"
#include "show/effects/effects.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"

namespace show {

namespace blurObject {

std::uint8_t* blendTable;
std::uint8_t* compositeBuffer;
std::uint32_t effectTicks;
std::uint32_t passCount;

namespace {

StoredValues stored([] {
  blendTable = nullptr;
  compositeBuffer = nullptr;
  renderBuffer = nullptr;
  effectTicks = 0;
  passCount = 0;
});

struct Rgb {
  std::uint8_t r, g, b;
};

// Black through dark teal and grey-green to white: the blend and the
// shading live in entries 0..95.
constexpr Rgb kRamp[96] = {
    {0, 0, 0},    {0, 0, 0},    {0, 1, 1},    {1, 1, 1},    {1, 2, 2},    {1, 3, 3},    {2, 3, 4},    {2, 4, 5},
    {3, 5, 6},    {3, 6, 6},    {4, 6, 7},    {4, 7, 8},    {5, 8, 9},    {6, 9, 10},   {6, 9, 11},   {7, 10, 12},
    {7, 11, 12},  {8, 12, 13},  {8, 12, 14},  {9, 13, 15},  {9, 14, 16},  {10, 15, 17}, {10, 15, 17}, {10, 16, 17},
    {10, 17, 17}, {10, 17, 16}, {10, 17, 16}, {11, 17, 15}, {11, 17, 14}, {11, 17, 14}, {11, 17, 14}, {11, 17, 13},
    {11, 17, 13}, {11, 17, 12}, {11, 17, 12}, {12, 17, 12}, {13, 18, 12}, {14, 19, 13}, {14, 19, 13}, {15, 20, 14},
    {15, 21, 14}, {16, 21, 15}, {16, 22, 15}, {17, 23, 16}, {18, 23, 17}, {18, 24, 17}, {19, 25, 18}, {19, 25, 18},
    {20, 26, 18}, {20, 26, 18}, {20, 26, 19}, {21, 27, 19}, {21, 28, 20}, {22, 29, 20}, {23, 30, 21}, {23, 30, 21},
    {24, 31, 22}, {25, 32, 23}, {25, 33, 23}, {26, 34, 24}, {27, 34, 24}, {27, 35, 25}, {28, 36, 25}, {29, 37, 26},
    {29, 38, 27}, {30, 38, 27}, {30, 39, 28}, {31, 40, 28}, {32, 41, 29}, {32, 42, 30}, {33, 42, 30}, {34, 43, 31},
    {34, 44, 31}, {35, 45, 32}, {35, 46, 32}, {36, 46, 33}, {37, 47, 34}, {37, 48, 34}, {38, 49, 35}, {38, 50, 35},
    {39, 51, 36}, {41, 52, 39}, {44, 54, 42}, {47, 55, 45}, {50, 57, 48}, {53, 58, 52}, {56, 60, 55}, {59, 61, 59},
    {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63},
};

// Entry k of a 24-step hue ring over the levels l[0] < ... < l[4]: from
// blue through magenta, red, yellow, green and cyan back towards blue.
constexpr Rgb ringEntry(const int (&l)[5], int k) {
  int side = k / 4, step = k % 4;
  auto up = [&](int i) { return static_cast<std::uint8_t>(l[i]); };
  switch (side) {
    case 0:
      return {up(step), up(0), up(4)};
    case 1:
      return {up(4), up(0), up(4 - step)};
    case 2:
      return {up(4), up(step), up(0)};
    case 3:
      return {up(4 - step), up(4), up(0)};
    case 4:
      return {up(0), up(4), up(step)};
    default:
      return {up(0), up(4 - step), up(4)};
  }
}

constexpr std::array<std::uint8_t, 256 * 3> buildPalette() {
  std::array<std::uint8_t, 256 * 3> p{};
  auto put = [&](int i, Rgb c) {
    p[3 * i] = c.r;
    p[3 * i + 1] = c.g;
    p[3 * i + 2] = c.b;
  };
  for (int i = 0; i < 96; ++i) put(i, kRamp[i]);
  const int bright[5] = {45, 49, 54, 58, 63};
  for (int k = 0; k < 8; ++k) put(96 + k, ringEntry(bright, 16 + k));
  const int rings[3][5] = {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 24; ++k) put(104 + 24 * r + k, ringEntry(rings[r], k));
  // 176 black, then a dark blue ramp down to almost black, black, a grey.
  for (int k = 0; k < 72; ++k) {
    int left = 71 - k;
    put(177 + k,
        {static_cast<std::uint8_t>((4 * left + 35) / 71), 0, static_cast<std::uint8_t>(1 + (15 * left + 35) / 71)});
  }
  put(255, {21, 21, 21});
  return p;
}

constexpr std::array<std::uint8_t, 256 * 3> kPalette = buildPalette();

// Rounds up past the allocation's start to the next dword.
std::uint8_t* dwordAbove(std::uint8_t* p) { return p + (4 - (reinterpret_cast<std::uintptr_t>(p) & 3)); }

std::uint32_t takeEffectTicks() {
  // No machine call between the read and the store, so no tick between them.
  std::uint32_t n = effectTicks;
  effectTicks = 0;
  return n;
}

}  // namespace

const std::uint8_t* const effectAPalette = kPalette.data();

void fillBlendTable(std::uint8_t* table) {
  for (std::uint32_t i = 0; i < 65536; ++i) {
    std::uint32_t fresh = i & 255, old = i >> 8;
    table[i] = static_cast<std::uint8_t>((fresh * 35 + old * 221) >> 8);
  }
}

// Each composite pixel moves 35/256 of the way towards the new rendering.
// The table holds exactly this sum; worked out in place, sixteen pixels at
// a time in 16-bit lanes (255 * 256 still fits), it beats a look-up each.
void blendFrame() {
  const std::uint8_t* fresh = renderBuffer;
  std::uint8_t* out = compositeBuffer;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), freshWeight = _mm_set1_epi16(35), oldWeight = _mm_set1_epi16(221);
  for (; i + 16 <= kFrameBytes; i += 16) {
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + i));
    __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(f, zero), freshWeight),
                                               _mm_mullo_epi16(_mm_unpacklo_epi8(o, zero), oldWeight)),
                                 8);
    __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(f, zero), freshWeight),
                                                _mm_mullo_epi16(_mm_unpackhi_epi8(o, zero), oldWeight)),
                                  8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < kFrameBytes; ++i) out[i] = static_cast<std::uint8_t>((fresh[i] * 35 + out[i] * 221) >> 8);
}

void effectTickHandler() {
  ++effectTicks;
  platform::outByte(platform::kPicCommand, platform::kEndOfInterrupt);
}

}  // namespace blurObject

void runEffectA() {
  using namespace blurObject;
  blendTable = static_cast<std::uint8_t*>(allocateOrExit(65536));
  compositeBuffer = static_cast<std::uint8_t*>(allocateOrExit(kFrameBytes));
  std::memset(compositeBuffer, 0, kFrameBytes);
  fillBlendTable(blendTable);

  resetScript();
  trianglePoolOffset = 0;
  for (SceneObject* object : sceneObjects) prepareObject(*object);

  renderBuffer = dwordAbove(static_cast<std::uint8_t*>(allocateOrExit(kRenderAllocation)));
  std::memset(renderBuffer, 0, kFrameBytes);
  buildProjectionReciprocals();

  platform::setVideoMode(0x13);
  platform::disableInterrupts();
  platform::setInterruptHandler(0, effectTickHandler);
  lockTimerToRefresh();
  platform::enableInterrupts();
  effectTicks = 0;
  setPalette(0, 256, effectAPalette);

  passCount = 0;
  for (;;) {
    ++passCount;
    blendFrame();
    platform::copyToDisplay(0, compositeBuffer, kFrameBytes);
    std::memset(renderBuffer, 0, kFrameBytes);
    renderScene();
    for (std::uint32_t n = takeEffectTicks(); n > 0; --n)
      for (SceneObject* object : sceneObjects) stepScript(*object);
    if (scriptMode == kScriptEnded) break;
    if (pollSkipKey() != kNoKey) break;
  }

  // The handler stays until the sequencer puts the frame clock back; the
  // timer goes back to its standard rate now.
  platform::setStandardTimerRate();
}

}  // namespace show
