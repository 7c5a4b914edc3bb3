// The background: the texture turned by A and scaled by 256/Z, walked with
// 8.8 coordinates, two additions a pixel. Everything wraps at 16 bits, which
// is what tiles the texture endlessly.
#include <algorithm>
#include <cstring>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "assets/embedded.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/programImage.h"

namespace show {

CosTable256 cosTable256;
const StoredTable<std::uint16_t> cosine512{embedded_rotozoomCosTable};
const StoredTable<std::uint16_t> spinTable{embedded_rotozoomSpinTable};
const StoredTable<std::uint16_t> zoomTable{embedded_rotozoomZoomTable};
WalkerState walker;
const TextureImage* textureImage;

namespace {
// The rows below the frame not yet walked into the background copy, and
// where the first of them starts.
struct PendingRows {
  bool armed;
  std::int16_t rowU, rowV;
  bool pending[kBackgroundRows];
};
PendingRows pendingRows;

StoredValues stored([] {
  for (std::int16_t& c : cosTable256) c = 0;
  walker = {};
  textureImage = nullptr;
  pendingRows = {};
});

inline std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// One row of the walk from (u, v), moving by (du, dv) before each pixel.
// The texel offset is v's high byte then u's: 16 bits that wrap by
// themselves inside the texture's own segment. Eight offsets are worked
// out side by side (16-bit lanes wrap as the registers did), then fetched.
void walkRow(std::uint8_t* out, int count, std::int16_t u, std::int16_t v) {
  const std::uint8_t* texels = textureImage->texels;
  const std::uint16_t du = static_cast<std::uint16_t>(walker.du), dv = static_cast<std::uint16_t>(walker.dv);
  std::uint16_t us[8], vs[8];
  for (int i = 0; i < 8; ++i) {
    us[i] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(u) + (i + 1) * du);
    vs[i] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) + (i + 1) * dv);
  }
  const std::uint16_t du8 = static_cast<std::uint16_t>(8 * du), dv8 = static_cast<std::uint16_t>(8 * dv);
  int x = 0;
#if defined(__wasm_simd128__)
  // WebAssembly has no gather and the scalar lanes above become a chain of
  // extracts: the eight offsets stay in one register, each texel is loaded
  // straight into its byte lane, and the eight go out in one store.
  v128_t uv = wasm_v128_load(us), vv = wasm_v128_load(vs);
  const v128_t du8v = wasm_i16x8_splat(static_cast<std::int16_t>(du8));
  const v128_t dv8v = wasm_i16x8_splat(static_cast<std::int16_t>(dv8));
  const v128_t rowMask = wasm_i16x8_splat(static_cast<std::int16_t>(0xFF00));
  for (; x + 8 <= count; x += 8) {
    const v128_t off = wasm_v128_or(wasm_v128_and(vv, rowMask), wasm_u16x8_shr(uv, 8));
    v128_t px = wasm_i64x2_splat(0);
#define SHOW386_TEXEL(i) px = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(off, i), px, i)
    SHOW386_TEXEL(0);
    SHOW386_TEXEL(1);
    SHOW386_TEXEL(2);
    SHOW386_TEXEL(3);
    SHOW386_TEXEL(4);
    SHOW386_TEXEL(5);
    SHOW386_TEXEL(6);
    SHOW386_TEXEL(7);
#undef SHOW386_TEXEL
    wasm_v128_store64_lane(out + x, px, 0);
    uv = wasm_i16x8_add(uv, du8v);
    vv = wasm_i16x8_add(vv, dv8v);
  }
  wasm_v128_store(us, uv);
  wasm_v128_store(vs, vv);
#endif
  for (; x + 8 <= count; x += 8) {
    std::uint16_t offsets[8];
    for (int i = 0; i < 8; ++i) {
      offsets[i] = static_cast<std::uint16_t>((vs[i] & 0xFF00) | (us[i] >> 8));
      us[i] = static_cast<std::uint16_t>(us[i] + du8);
      vs[i] = static_cast<std::uint16_t>(vs[i] + dv8);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) out[x + i] = texels[offsets[i]];
  }
  for (int i = 0; x < count; ++x, ++i) out[x] = texels[static_cast<std::uint16_t>((vs[i] & 0xFF00) | (us[i] >> 8))];
}
}  // namespace

void buildCosTable256() {
  for (int k = 0; k < 256; ++k)
    cosTable256[k] = static_cast<std::int16_t>(static_cast<std::int16_t>(cosine512[2 * k]) >> 1);
}

void advanceRotozoom() {
  walker.spinCounter = static_cast<std::uint16_t>((walker.spinCounter + 1) % kSpinEntries);
  walker.angle = static_cast<std::uint8_t>(spinTable[walker.spinCounter]);
  walker.zoomCounter = static_cast<std::uint16_t>((walker.zoomCounter + 1) % kZoomEntries);
  walker.zoom = static_cast<std::int16_t>(zoomTable[walker.zoomCounter]);
}

void walkTexture(FrameBuffer* target) {
  // cos and the negated sine (a quarter turn on) times the step length.
  walker.du = wrap16((cosTable256[walker.angle] * walker.zoom) >> 8);
  walker.dv = wrap16((cosTable256[static_cast<std::uint8_t>(walker.angle + 64)] * walker.zoom) >> 8);
  walker.rowU = wrap16(-40 * walker.du);
  walker.rowV = wrap16(-30 * walker.dv);
  continueTextureWalk(target->pixels, kFrameBufferBytes);
}

void continueTextureWalk(std::uint8_t* dest, std::uint32_t count) {
  while (count > 0) {
    int n = count < static_cast<std::uint32_t>(kFrameSide) ? static_cast<int>(count) : kFrameSide;
    walkRow(dest, n, walker.rowU, walker.rowV);
    // One row down is a quarter turn from one pixel right.
    walker.rowU = wrap16(walker.rowU - walker.dv);
    walker.rowV = wrap16(walker.rowV + walker.du);
    dest += n;
    count -= static_cast<std::uint32_t>(n);
  }
}

void startBackgroundCopy(const FrameBuffer* frame) {
  std::memcpy(backgroundCopy->bytes, frame->pixels, kFrameBufferBytes);
  pendingRows.armed = true;
  pendingRows.rowU = walker.rowU;
  pendingRows.rowV = walker.rowV;
  for (int r = kFrameSide; r < kBackgroundRows; ++r) pendingRows.pending[r] = true;
  // Each row below the frame, the short last one too, moves the row start on.
  const int rows = kBackgroundRows - kFrameSide;
  walker.rowU = wrap16(walker.rowU - rows * walker.dv);
  walker.rowV = wrap16(walker.rowV + rows * walker.du);
}

void walkBackgroundRows(std::uint32_t from, std::uint32_t to) {
  if (!pendingRows.armed) return;
  const int last = static_cast<int>(to / kFrameSide);
  for (int r = std::max(static_cast<int>(from / kFrameSide), kFrameSide); r <= last; ++r) {
    if (!pendingRows.pending[r]) continue;
    pendingRows.pending[r] = false;
    const int below = r - kFrameSide;
    const int n = std::min(kFrameSide, kBackgroundBytes - r * kFrameSide);
    walkRow(backgroundCopy->bytes + r * kFrameSide, n, wrap16(pendingRows.rowU - below * walker.dv),
            wrap16(pendingRows.rowV + below * walker.du));
  }
}

void finishBackgroundCopy() {
  walkBackgroundRows(kFrameBufferBytes, kBackgroundBytes - 1);
  pendingRows.armed = false;
}

}  // namespace show
