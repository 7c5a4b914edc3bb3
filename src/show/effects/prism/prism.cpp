// The prism's motion, its transform and its textured faces.
#include "show/effects/prism/prism.h"

#if !defined(SHOW386_PRISM_VBMI)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHOW386_PRISM_VBMI 1
#else
#define SHOW386_PRISM_VBMI 0
#endif
#endif
#if SHOW386_PRISM_VBMI
#include <immintrin.h>
#endif

#include "assets/embedded.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

namespace show {

const StoredTable<std::int16_t> prismVertices{embedded_prismVertices};
const std::uint8_t* const prismFaces = embedded_prismFaces;
const StoredTable<std::int16_t> depthTable{embedded_prismDepthTable};
const StoredTable<std::int16_t> swayTable{embedded_prismSwayTable};

std::uint16_t rollAngle;
std::uint16_t depthIndex;
std::uint16_t swayIndex;
std::int16_t depthOffset;
std::int16_t swayOffset;
std::int32_t dropOffset;
std::uint8_t prismDone;
PrismRotation rotation;
ScreenPoint projectedPoints[kPrismVertexCount];
std::int16_t leftEdge[kEdgeLines];
std::int16_t rightEdge[kEdgeLines];
std::uint8_t* workFrame;
const std::uint8_t* faceTexture;

namespace {
// The effect runs once per program run: everything starts from zero when
// the program is loaded and nothing puts it back.
StoredValues stored([] {
  rollAngle = depthIndex = swayIndex = 0;
  depthOffset = swayOffset = 0;
  dropOffset = 0;
  prismDone = 0;
  rotation = {};
  for (ScreenPoint& p : projectedPoints) p = {};
  for (int i = 0; i < kEdgeLines; ++i) leftEdge[i] = rightEdge[i] = 0;
  workFrame = nullptr;
  faceTexture = nullptr;
});

constexpr std::uint32_t kDropStart = 875;  // ticks of rolling before the fall
constexpr std::int32_t kDropEnd = 160;     // far enough to be off the screen
}  // namespace

// Catches up with every tick since the last call, so the roll keeps the
// display's pace however long a frame took.
void advancePrism() {
  std::uint32_t n = exchangeTickCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    rollAngle = static_cast<std::uint16_t>(rollAngle + 4);
    depthIndex = static_cast<std::uint16_t>(depthIndex + 2);
    if (depthIndex >= kDepthEntries) depthIndex = 0;
    swayIndex = static_cast<std::uint16_t>((swayIndex + 2) & 0xFF);
    depthOffset = depthTable[depthIndex];
    if (tickCount2 >= kDropStart) {
      dropOffset += 2;
      prismDone = dropOffset >= kDropEnd ? 1 : 0;
    }
  }
  swayOffset = swayTable[swayIndex];
}

namespace {
// 512 steps per turn on the 4096-step table, scaled to 1.0 = 512.
std::int32_t sine512(std::uint16_t angle) { return sineTable[(angle * 8) & 0xFFF] >> 7; }
std::int32_t cosine512(std::uint16_t angle) { return cosTable[(angle * 8) & 0xFFF] >> 7; }
}  // namespace

void buildRotation(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  std::int32_t cA = cosine512(a), sA = sine512(a);
  std::int32_t cB = cosine512(b), sB = sine512(b);
  std::int32_t cC = cosine512(c), sC = sine512(c);
  std::int32_t(&m)[3][3] = rotation.m;
  m[0][0] = ((cB * cC) >> 9) - ((sB * sA * sC) >> 18);
  m[0][1] = (-cA * sC) >> 9;
  m[0][2] = ((sB * cC) >> 9) + ((cB * sA * sC) >> 18);
  m[1][0] = ((cB * sC) >> 9) + ((sB * sA * cC) >> 18);
  m[1][1] = (cA * cC) >> 9;
  m[1][2] = ((sB * sC) >> 9) - ((cB * sA * cC) >> 18);
  m[2][0] = (-sB * cA) >> 9;
  m[2][1] = sA;
  m[2][2] = (cB * cA) >> 9;
}

void transformPrism() {
  buildRotation(rollAngle, 0, 0);
  const std::int32_t(&m)[3][3] = rotation.m;
  for (int k = 0; k < kPrismVertexCount; ++k) {
    std::int32_t x = prismVertices[3 * k], y = prismVertices[3 * k + 1], z = prismVertices[3 * k + 2];
    auto row = [&](int r) {
      return static_cast<std::int16_t>(((x * m[r][0]) >> 9) + ((y * m[r][1]) >> 9) + ((z * m[r][2]) >> 9));
    };
    std::int16_t rx = row(0), ry = row(1);
    std::int16_t rz = static_cast<std::int16_t>(row(2) + depthOffset);
    std::int16_t d = static_cast<std::int16_t>(rz + 240);
    // The picture is squashed vertically by 470/512 for the tall pixels.
    std::int16_t sy = static_cast<std::int16_t>(((ry * 470) >> 9) * 200 / d);
    projectedPoints[k].x = static_cast<std::int16_t>(rx * 200 / d + 120);
    projectedPoints[k].y = static_cast<std::int16_t>(sy + 100 + dropOffset);
  }
}

// The faces are not sorted: the sides of a convex prism that face us never
// overlap. A side turned away has its two long edges the other way round on
// the screen, so its height comes out zero or less.
void drawPrism() {
  transformPrism();
  for (int f = 0; f < kPrismFaceCount; ++f) {
    ScreenPoint p[4];
    for (int j = 0; j < 4; ++j) {
      p[j] = projectedPoints[prismFaces[4 * f + j]];
      p[j].x = static_cast<std::int16_t>(p[j].x + swayOffset);
    }
    std::int16_t h = static_cast<std::int16_t>(p[2].y - p[0].y);
    if (h <= 0) continue;
    int level = h >> 2;
    if (level > 15) level = 15;
    fillBand(p[0], p[1], p[2], p[3], static_cast<std::uint8_t>(level * 16));
  }
}

// The whole texture is squeezed into the band: rows spread over its lines,
// columns over each line's width.
void fillBand(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, std::uint8_t shade) {
  edgeWalk(p0.x, p0.y, p3.x, p3.y, leftEdge);
  edgeWalk(p1.x, p1.y, p2.x, p2.y, rightEdge);
  std::int16_t y0 = p0.y;
  std::int16_t n = static_cast<std::int16_t>(p2.y - p1.y);
  // A band of no lines draws nothing whatever the clip does; leaving here
  // also keeps the row step from dividing by zero.
  if (n <= 0) return;
  // The row step belongs to the whole band, so a band cut by the bottom of
  // the screen keeps the rows it would have shown.
  std::uint16_t vStep = static_cast<std::uint16_t>(0xFF00u / static_cast<std::uint16_t>(n));
  if (y0 + n >= 200) n = static_cast<std::int16_t>(200 - y0);
  if (n <= 0) return;
  std::uint16_t v = 0;
  std::uint16_t t = 0;
  for (int k = 0; k < n; ++k) {
    std::int16_t w = static_cast<std::int16_t>(rightEdge[k] - leftEdge[k]);
    if (w > 0) {
      auto uStep = static_cast<std::uint16_t>(0x10000 / w);
      stretchTexels(workFrame + (y0 + k) * 320 + leftEdge[k], faceTexture + t * 256, w, uStep, shade);
    }
    v = static_cast<std::uint16_t>(v + vStep);
    t = static_cast<std::uint16_t>((v >> 8) + 1);
  }
}

void stretchTexelsPlain(std::uint8_t* out, const std::uint8_t* texels, int count, std::uint16_t uStep,
                        std::uint8_t shade) {
  std::uint16_t u = 0;
  for (int x = 0; x < count; ++x) {
    out[x] = static_cast<std::uint8_t>(texels[(u >> 8) & 0xFF] | shade);
    u = static_cast<std::uint16_t>(u + uStep);
  }
}

#if SHOW386_PRISM_VBMI
namespace {
// 64 pixels a step: the columns worked out in 16-bit lanes as the plain
// loop has them, their high bytes looked up in the 256 texels held in four
// registers (two 128-byte halves picked by the index's top bit).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void stretchTexelsVbmi(std::uint8_t* out,
                                                                              const std::uint8_t* texels, int count,
                                                                              std::uint16_t uStep, std::uint8_t shade) {
  const __m512i t0 = _mm512_loadu_si512(texels), t1 = _mm512_loadu_si512(texels + 64);
  const __m512i t2 = _mm512_loadu_si512(texels + 128), t3 = _mm512_loadu_si512(texels + 192);
  alignas(64) std::uint16_t first[64];
  alignas(64) std::uint8_t highBytes[64];
  for (int i = 0; i < 64; ++i) {
    first[i] = static_cast<std::uint16_t>(i * uStep);
    highBytes[i] = static_cast<std::uint8_t>(2 * i + 1);
  }
  __m512i lo = _mm512_load_si512(first), hi = _mm512_load_si512(first + 32);
  const __m512i step = _mm512_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(64 * uStep)));
  const __m512i pick = _mm512_load_si512(highBytes);
  const __m512i tint = _mm512_set1_epi8(static_cast<char>(shade));
  for (int x = 0; x < count; x += 64) {
    const __m512i index = _mm512_permutex2var_epi8(lo, pick, hi);
    const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
    const __m512i pixels = _mm512_or_si512(_mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high), tint);
    const int left = count - x;
    const __mmask64 keep = left >= 64 ? ~0ull : (1ull << left) - 1;
    _mm512_mask_storeu_epi8(out + x, keep, pixels);
    lo = _mm512_add_epi16(lo, step);
    hi = _mm512_add_epi16(hi, step);
  }
}

// Asked during static initialisation, so the CPU's features are read first.
const bool kHaveVbmi =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"));
}  // namespace
#endif

void stretchTexels(std::uint8_t* out, const std::uint8_t* texels, int count, std::uint16_t uStep, std::uint8_t shade) {
#if SHOW386_PRISM_VBMI
  // Short lines cost less in the plain loop than the set-up.
  if (kHaveVbmi && count >= 32) return stretchTexelsVbmi(out, texels, count, uStep, shade);
#endif
  stretchTexelsPlain(out, texels, count, uStep, shade);
}

// One x per scan line from y0 to y1 - 1: the first x at or right of the
// exact edge on every line, kept with an error term instead of a division.
void edgeWalk(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t* list) {
  std::int16_t dy = static_cast<std::int16_t>(y1 - y0);
  if (dy <= 0) return;
  std::int16_t dx = static_cast<std::int16_t>(x1 - x0);
  if (dx == 0) {
    for (int k = 0; k < dy; ++k) list[k] = x0;
    return;
  }
  std::int16_t s = dx > 0 ? 1 : -1;
  std::int16_t a = dx > 0 ? dx : static_cast<std::int16_t>(-dx);
  std::int16_t e = dx > 0 ? 0 : static_cast<std::int16_t>(1 - dy);
  std::int16_t x = x0;
  if (a == dy) {
    for (int k = 0; k < dy; ++k) list[k] = static_cast<std::int16_t>(x0 + s * k);
  } else if (a < dy) {
    for (int k = 0; k < dy; ++k) {
      list[k] = x;
      e = static_cast<std::int16_t>(e + a);
      if (e > 0) {
        x = static_cast<std::int16_t>(x + s);
        e = static_cast<std::int16_t>(e - dy);
      }
    }
  } else {
    auto q = static_cast<std::int16_t>(static_cast<std::uint16_t>(a) / static_cast<std::uint16_t>(dy));
    auto r = static_cast<std::int16_t>(static_cast<std::uint16_t>(a) % static_cast<std::uint16_t>(dy));
    for (int k = 0; k < dy; ++k) {
      list[k] = x;
      x = static_cast<std::int16_t>(x + s * q);
      e = static_cast<std::int16_t>(e + r);
      if (e > 0) {
        x = static_cast<std::int16_t>(x + s);
        e = static_cast<std::int16_t>(e - dy);
      }
    }
  }
}

}  // namespace show
