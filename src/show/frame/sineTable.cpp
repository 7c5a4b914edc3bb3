/*
 * Fills the sine table that cosTable also looks into, and gives an integer square root. The extra
 * quarter circle at the end lets a cosine be read 1024 entries further on without wrapping the
 * index. buildSineTable must run before either view is read, since the table starts as zeros.
 */
#include "show/frame/sineTable.h"

namespace show {

std::int32_t sineTable[kSineEntries];

// The first octant by Taylor series in 2.30 fixed point, the rest of the
// circle and a quarter by symmetry. Integer arithmetic only.
void buildSineTable() {
  const std::int32_t one = 0x40000000;
  for (std::int32_t i = 0; i <= 512; ++i) {
    // The angle in 2.30, about 2*pi/4096 a step; i = 512 gives about 0.785, a quarter of pi, and
    // still fits 32 bits.
    std::int32_t x = i * 0x1921F6;
    std::int32_t s = x;
    std::int32_t c = one;
    std::int32_t term[14] = {};
    for (int n = 2; n <= 13; ++n) {
      std::int32_t p = one;
      std::int32_t f = 1;
      for (int m = n; m >= 1; --m) {
        p = static_cast<std::int32_t>((static_cast<std::int64_t>(p) * x) >> 30);
        // Multiplied unsigned because 13! exceeds 32 bits and wraps; x to the 13th is so small
        // here that the term is 0 either way.
        f = static_cast<std::int32_t>(static_cast<std::uint32_t>(f) * static_cast<std::uint32_t>(m));
      }
      term[n] = p / f;
    }
    c -= term[2];
    s -= term[3];
    c += term[4];
    s += term[5];
    c -= term[6];
    s -= term[7];
    c += term[8];
    s += term[9];
    c -= term[10];
    s -= term[11];
    c += term[12];
    s += term[13];
    std::int32_t S = s >> 14;
    std::int32_t C = c >> 14;
    sineTable[i] = S;
    sineTable[2048 - i] = S;
    sineTable[4096 + i] = S;
    // At i = 512 this lands on the entry the sine was just written to, and the cosine stays.
    sineTable[1024 - i] = C;
    sineTable[1024 + i] = C;
    sineTable[5120 - i] = C;
    sineTable[2048 + i] = -S;
    sineTable[4096 - i] = -S;
    sineTable[3072 - i] = -C;
    sineTable[3072 + i] = -C;
  }
}

// Digit by digit, four bits of the root per byte of n.
std::uint32_t intSqrt(std::uint32_t n) {
  static const std::uint32_t squares[16] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225};
  int top = 3;
  while (top > 0 && ((n >> (8 * top)) & 0xFF) == 0) --top;
  std::uint32_t b = (n >> (8 * top)) & 0xFF;
  std::uint32_t r = 0;
  while (r < 15 && squares[r + 1] <= b) ++r;
  std::uint64_t remainder = b - squares[r];
  // Appending digit d to r adds d * (32r + d) to the square. For n = 1000 the top byte 3 gives r =
  // 1, remainder 2; then v = 744, d is capped at 15, 15 * 47 = 705 fits, and r = 31 with 39 left.
  for (int k = top - 1; k >= 0; --k) {
    std::uint64_t v = remainder * 256 + ((n >> (8 * k)) & 0xFF);
    std::uint64_t d = r == 0 ? 15 : v / (32 * static_cast<std::uint64_t>(r));
    if (d > 15) d = 15;
    while (d * (32 * static_cast<std::uint64_t>(r) + d) > v) --d;
    remainder = v - d * (32 * static_cast<std::uint64_t>(r) + d);
    r = 16 * r + static_cast<std::uint32_t>(d);
  }
  return r;
}

}  // namespace show
