// The program's icon for desktop menus and the web page: a sunset over a
// perspective grid on a rounded night-blue tile, in the show's colours.
// Drawn from one description at every size the icon themes ask for, each
// size with as much detail as its pixels can carry (a 16-pixel icon gets
// two sun stripes and no grid columns), 4 x 4 samples a pixel, written as
// RGBA PNG files by a small encoder of our own so the bytes never depend
// on a library's version.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "lib/assetFile.h"

namespace {

using art::Bytes;

// --- PNG ------------------------------------------------------------------

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  // `count` bits of `value`, least significant first (deflate's order).
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      acc_ |= ((value >> i) & 1u) << fill_;
      if (++fill_ == 8) flushByte();
    }
  }
  // A Huffman code, which deflate stores most significant bit first.
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
  }
  void finish() {
    if (fill_ > 0) flushByte();
  }

 private:
  void flushByte() {
    out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    fill_ = 0;
  }
  Bytes& out_;
  std::uint32_t acc_ = 0;
  int fill_ = 0;
};

void literal(BitWriter& w, int v) {
  if (v < 144)
    w.code(0x30 + v, 8);
  else if (v < 256)
    w.code(0x190 + (v - 144), 9);
  else if (v < 280)
    w.code(v - 256, 7);
  else
    w.code(0xC0 + (v - 280), 8);
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void match(BitWriter& w, int length, int distance) {
  int l = 28;
  while (kLengthBase[l] > length) --l;
  literal(w, 257 + l);
  w.bits(length - kLengthBase[l], kLengthExtra[l]);
  int d = 29;
  while (kDistBase[d] > distance) --d;
  w.code(d, 5);
  w.bits(distance - kDistBase[d], kDistExtra[d]);
}

// One fixed-Huffman deflate block with greedy LZ77 matches from hash chains.
Bytes deflate(const Bytes& in) {
  Bytes out;
  BitWriter w(out);
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed codes
  constexpr int kWindow = 32768, kMaxLen = 258, kChain = 128;
  std::vector<int> head(1 << 15, -1), prev(in.size(), -1);
  auto hash = [&](std::size_t i) { return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & 0x7FFF; };
  auto insert = [&](std::size_t i) {
    if (i + 2 >= in.size()) return;
    int h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  std::size_t i = 0;
  while (i < in.size()) {
    int bestLen = 0, bestDist = 0;
    if (i + 2 < in.size()) {
      int cand = head[hash(i)];
      for (int steps = 0; cand >= 0 && steps < kChain && static_cast<int>(i) - cand <= kWindow; ++steps) {
        int len = 0;
        int limit = static_cast<int>(std::min<std::size_t>(kMaxLen, in.size() - i));
        while (len < limit && in[cand + len] == in[i + len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestDist = static_cast<int>(i) - cand;
          if (len == limit) break;
        }
        cand = prev[cand];
      }
    }
    if (bestLen >= 3) {
      match(w, bestLen, bestDist);
      for (int k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      literal(w, in[i]);
      insert(i);
      ++i;
    }
  }
  literal(w, 256);
  w.finish();
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// RGBA rows, each given the filter whose output has the smallest sum of
// magnitudes (the usual heuristic).
Bytes encodePng(int size, const Bytes& rgba) {
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  Bytes raw;
  for (int y = 0; y < size; ++y) {
    const std::uint8_t* row = &rgba[y * stride];
    const std::uint8_t* up = y > 0 ? &rgba[(y - 1) * stride] : nullptr;
    Bytes best;
    long bestCost = -1;
    for (int f = 0; f < 5; ++f) {
      Bytes line{static_cast<std::uint8_t>(f)};
      long cost = 0;
      for (std::size_t x = 0; x < stride; ++x) {
        int a = x >= 4 ? row[x - 4] : 0, b = up ? up[x] : 0, c = (up && x >= 4) ? up[x - 4] : 0;
        int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
        auto v = static_cast<std::uint8_t>(row[x] - pred);
        line.push_back(v);
        cost += v < 128 ? v : 256 - v;
      }
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        best = std::move(line);
      }
    }
    raw.insert(raw.end(), best.begin(), best.end());
  }
  Bytes z{0x78, 0x01};
  Bytes body = deflate(raw);
  z.insert(z.end(), body.begin(), body.end());
  std::uint32_t s1 = 1, s2 = 0;
  for (std::uint8_t v : raw) {
    s1 = (s1 + v) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  put32(z, (s2 << 16) | s1);

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, size);
  put32(ihdr, size);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// --- The picture ------------------------------------------------------------

struct Colour {
  double r, g, b, a;
};

Colour mix(const Colour& p, const Colour& q, double t) {
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

Colour over(const Colour& top, const Colour& under) { return mix(under, {top.r, top.g, top.b, under.a}, top.a); }

constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kSkyTop{0.035, 0.043, 0.16, 1};
constexpr Colour kSkyLow{0.25, 0.07, 0.34, 1};
constexpr Colour kSunTop{1.0, 0.85, 0.30, 1};
constexpr Colour kSunLow{1.0, 0.24, 0.55, 1};
constexpr Colour kFloor{0.05, 0.03, 0.14, 1};
constexpr Colour kGrid{0.25, 0.82, 1.0, 1};
constexpr Colour kRim{0.45, 0.40, 0.80, 1};

constexpr double kHorizon = 0.64;

// What each size can carry.
struct Detail {
  int stripes;  // gaps cut across the lower half of the sun
  int rows;     // grid lines across the floor below the horizon
  int columns;  // grid lines running to the vanishing point, each side
  double line;  // grid line width in pixels
};

Detail detailFor(int size) {
  if (size <= 16) return {2, 1, 0, 1.0};
  if (size <= 32) return {3, 2, 1, 1.0};
  if (size <= 48) return {3, 3, 2, 1.2};
  if (size <= 64) return {4, 3, 3, 1.4};
  return {4, 4, 4, size / 48.0};
}

// The colour at (u, v) on the unit square, v growing downwards; `px` is
// one pixel in those units.
Colour sample(double u, double v, double px, const Detail& d) {
  // The tile: a square with round corners and a small margin.
  const double margin = 0.035, radius = 0.2;
  double qx = std::max(std::abs(u - 0.5) - (0.5 - margin - radius), 0.0);
  double qy = std::max(std::abs(v - 0.5) - (0.5 - margin - radius), 0.0);
  double edge = std::sqrt(qx * qx + qy * qy) - radius;  // < 0 inside
  if (edge > 0) return kClear;

  Colour c;
  const double sunX = 0.5, sunY = kHorizon - 0.06, sunR = 0.28;
  if (v < kHorizon) {
    c = mix(kSkyTop, kSkyLow, v / kHorizon);
    // The sun's glow on the sky.
    double dx = u - sunX, dy = v - sunY;
    double g = 1.0 / (1.0 + (dx * dx + dy * dy) / 0.02);
    c = over({kSunLow.r, kSunLow.g, kSunLow.b, 0.35 * g * g}, c);
    if (dx * dx + dy * dy < sunR * sunR) {
      double t = (v - (sunY - sunR)) / sunR;  // 0 at the top of the sun, 1 at its middle
      Colour sun = mix(kSunTop, kSunLow, std::clamp(t, 0.0, 1.0));
      // Stripes in the lower half, thicker towards the horizon.
      bool gap = false;
      double span = kHorizon - sunY + sunR * 0.45;
      for (int k = 0; k < d.stripes; ++k) {
        double centre = kHorizon - span * (k + 0.5) / d.stripes;
        double half = std::max(0.5 * px, 0.02 * (1.0 - 0.5 * k / std::max(1, d.stripes - 1)));
        if (std::abs(v - centre) < half) gap = true;
      }
      if (!gap) c = sun;
    }
  } else {
    c = kFloor;
    double depth = (v - kHorizon) / (1.0 - kHorizon);  // 0 at the horizon, 1 at the bottom
    double half = 0.5 * d.line * px;
    bool line = std::abs(v - kHorizon) < half;
    // Rows: evenly spaced in depth on the ground, so bunched at the horizon.
    for (int k = 1; k <= d.rows; ++k) {
      double z = 1.0 / (1.0 + 1.6 * (d.rows - k + 1) / d.rows);
      double at = kHorizon + (1.0 - kHorizon) * (z - 1.0 / 2.6) / (1.0 - 1.0 / 2.6);
      if (std::abs(v - at) < half) line = true;
    }
    // Columns converge on the sun's foot.
    for (int k = -d.columns; k <= d.columns; ++k) {
      double x = sunX + k * 0.16 * depth * 1.6;
      if (std::abs(u - x) < half * (1.0 + 0.6 * std::abs(k) / std::max(1, d.columns))) line = true;
    }
    if (line) c = mix(kGrid, kFloor, 0.35 * (1.0 - depth));
  }
  // A thin lit rim keeps the tile's shape on dark panels.
  if (edge > -1.2 * px) c = mix(c, kRim, 0.6);
  return c;
}

Bytes render(int size) {
  const Detail d = detailFor(size);
  const double px = 1.0 / size;
  constexpr int kSub = 4;
  Bytes rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Premultiplied sums, so transparent samples do not darken the edge.
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          Colour c = sample((x + (sx + 0.5) / kSub) * px, (y + (sy + 0.5) / kSub) * px, px, d);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
      if (a > 0) {
        p[0] = byte(r / a);
        p[1] = byte(g / a);
        p[2] = byte(b / a);
      }
      p[3] = byte(a / (kSub * kSub));
    }
  }
  return rgba;
}

void generate(const std::string& dir) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    art::writeAsset(dir, "icon-" + std::to_string(size) + ".png", encodePng(size, render(size)));
  }
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
