/*
 * Supplies the shapes and randomness that the picture generators sample pixel by pixel. TileNoise
 * fills its lattice once and then interpolates in it; Lettering turns text into placed segments
 * when constructed and afterwards answers distance queries against them. Neither changes after
 * construction, so queries may come in any order. parseGlyphs stands apart and turns drawn text
 * into rows of bits.
 */
#include "lib/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace art {

double tsin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2], then a Taylor series that
  // is exact to double rounding there.
  const double twoPi = 2 * kPi;
  // Rounds to the nearest whole turn: x = 7 gives k = 1 and leaves about 0.717.
  double k = std::floor(x / twoPi + 0.5);
  x -= k * twoPi;
  // sin(pi - x) equals sin(x), so folding keeps the value: 2.5 becomes about 0.642. The series
  // converges fastest near zero.
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  double x2 = x * x;
  double term = x, sum = x;
  for (int n = 1; n < 12; ++n) {
    // Each term comes from the one before, so no factorial is needed: n = 1 turns x into -x^3/6.
    term *= -x2 / ((2.0 * n) * (2.0 * n + 1));
    sum += term;
  }
  return sum;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double smoothstep(double e0, double e1, double x) {
  // e0 and e1 must differ, since their gap is the divisor. With edges 1 and 6, x = 3.5 gives t =
  // 0.5 and the result 0.5.
  double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

TileNoise::TileNoise(int period, std::uint32_t seed)
    : period_(period), lattice_(static_cast<std::size_t>(period) * period) {
  Rng rng(seed);
  // The draws fill the lattice in storage order, so period and seed alone fix the noise.
  for (double& v : lattice_) v = rng.unit();
}

double TileNoise::at(double x, double y) const {
  double fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  double tx = x - fx, ty = y - fy;
  // Easing the fractions flattens the slope at lattice points; plain linear blending would show
  // creases along the cell borders.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto v = [&](int i, int j) {
    // % keeps the sign of its left side, so a negative index needs the second step: -1 with period
    // 8 gives -1, then 7.
    i = ((i % period_) + period_) % period_;
    j = ((j % period_) + period_) % period_;
    return lattice_[static_cast<std::size_t>(j) * period_ + i];
  };
  double a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
  double b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
  return a + (b - a) * ty;
}

std::map<int, std::vector<std::uint8_t>> parseGlyphs(const char* text, int rows, int cols) {
  std::map<int, std::vector<std::uint8_t>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines between blocks that do not start with @ are skipped, so blank lines and remarks may
    // stand there.
    if (line.empty() || line[0] != '@') continue;
    std::istringstream keys(line.substr(1));
    std::vector<int> codes;
    std::string k;
    while (keys >> k) {
      // "sp" must be tested before the two-character case, which would try to read it as hex.
      if (k == "sp")
        codes.push_back(0x20);
      else if (k.size() == 1)
        codes.push_back(static_cast<unsigned char>(k[0]));
      else if (k.size() == 2)
        codes.push_back(std::stoi(k, nullptr, 16));
      else
        throw std::runtime_error("bad glyph key " + k);
    }
    std::vector<std::vector<std::uint8_t>> glyphs(codes.size(), std::vector<std::uint8_t>(rows, 0));
    for (int r = 0; r < rows; ++r) {
      if (!std::getline(in, line)) throw std::runtime_error("glyph block cut short");
      for (std::size_t g = 0; g < codes.size(); ++g) {
        // The extra column is the separator: with 8 columns, glyph 2 starts at character 18. The
        // last glyph needs no separator after it.
        std::size_t start = g * (cols + 1);
        if (line.size() < start + cols) throw std::runtime_error("glyph row too short: " + line);
        for (int c = 0; c < cols; ++c)
          if (line[start + c] == '#') glyphs[g][r] |= static_cast<std::uint8_t>(0x80 >> c);
      }
    }
    for (std::size_t g = 0; g < codes.size(); ++g) {
      // Catches a repeat within one key line as well as across blocks, before it could replace the
      // earlier glyph.
      if (out.count(codes[g])) throw std::runtime_error("glyph given twice");
      out[codes[g]] = glyphs[g];
    }
  }
  return out;
}

namespace {

// One character's polylines in grid units. The width leaves out the gap, so 'I', a single upright,
// has width 0 and advances by the gap alone.
struct StrokeGlyph {
  char ch;
  double width;
  std::vector<std::vector<Point>> lines;
};

// Square letters with cut corners, on a grid 6 units high.
const std::vector<StrokeGlyph>& strokeTable() {
  static const std::vector<StrokeGlyph> table = {
      {'A', 4, {{{0, 6}, {0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 6}}, {{0, 3.5}, {4, 3.5}}}},
      {'E', 4, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}},
      {'H', 4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}},
      {'I', 0, {{{0, 0}, {0, 6}}}},
      {'M', 5, {{{0, 6}, {0, 0}, {2.5, 3}, {5, 0}, {5, 6}}}},
      {'L', 4, {{{0, 0}, {0, 6}, {4, 6}}}},
      {'O', 4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},
      {'Q', 4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}, {{2.6, 4.6}, {4.4, 6.4}}}},
      {'R', 4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{3, 3}, {4, 4}, {4, 6}}}},
      {'S', 4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'U', 4, {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}},
      {'W', 6, {{{0, 0}, {0, 5}, {1, 6}, {2, 6}, {3, 5}, {3, 1.5}}, {{3, 5}, {4, 6}, {5, 6}, {6, 5}, {6, 0}}}},
      {'Z', 4, {{{0, 0}, {4, 0}, {4, 1}, {0, 5}, {0, 6}, {4, 6}}}},
      {'3',
       4,
       {{{0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {1.5, 3}}, {{3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'6', 4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {0, 3}}}},
      {'8',
       4,
       {{{1, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 0}},
        {{1, 3}, {0, 4}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}}}},
  };
  return table;
}

const StrokeGlyph& strokeGlyph(char c) {
  for (const StrokeGlyph& g : strokeTable())
    if (g.ch == c) return g;
  throw std::runtime_error(std::string("no stroke glyph for ") + c);
}

double segmentDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  // Projects p onto the line through a and b. A segment of no length takes t = 0, which measures
  // to its one point; clamping t below is what gives strokes their round ends.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = clamp01(t);
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

double Lettering::measure(const std::string& text, double unitX, double gap) {
  double w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    w += (text[i] == ' ' ? 3 : strokeGlyph(text[i]).width) * unitX;
    // No gap follows the last letter. "HELIUM" at 9.6 pixels a unit and gap 1.6 has 21 units of
    // letters and 8 of gaps: 278.4 pixels. Slant and stroke thickness are not included.
    if (i + 1 < text.size()) w += gap * unitX;
  }
  return w;
}

// The bounds start inside out so that the first point placed sets all four.
Lettering::Lettering(const std::string& text, double left, double top, double unitX, double unitY, double gap,
                     double thickness, double slant)
    : radius_(thickness / 2), minX_(1e9), minY_(1e9), maxX_(-1e9), maxY_(-1e9) {
  double x = left;
  double baseline = top + 6 * unitY;
  for (char c : text) {
    if (c == ' ') {
      x += (3 + gap) * unitX;
      continue;
    }
    const StrokeGlyph& g = strokeGlyph(c);
    for (const auto& line : g.lines) {
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        auto place = [&](Point p) {
          double py = top + p.y * unitY;
          // The shift is measured from the baseline, so feet stay put and heads lean: 78 pixels up
          // at slant 0.2 moves a point 15.6 to the right.
          return Point{x + p.x * unitX + (baseline - py) * slant, py};
        };
        Segment s{place(line[i]), place(line[i + 1])};
        segments_.push_back(s);
        for (Point q : {s.a, s.b}) {
          minX_ = std::min(minX_, q.x);
          maxX_ = std::max(maxX_, q.x);
          minY_ = std::min(minY_, q.y);
          maxY_ = std::max(maxY_, q.y);
        }
      }
    }
    x += (g.width + gap) * unitX;
  }
}

double Lettering::distance(double x, double y) const {
  // Far from every stroke: a cheap bound is enough.
  double bx = std::max({minX_ - x, x - maxX_, 0.0});
  double by = std::max({minY_ - y, y - maxY_, 0.0});
  // The distance to the box around the centrelines never exceeds the true one and here is larger
  // than the radius, so the sign stays right while the value may be too small. Text without
  // strokes also ends here, its bounds still inside out.
  if (bx > 4 * radius_ + 8 || by > 4 * radius_ + 8) return std::sqrt(bx * bx + by * by) - radius_;
  double best = 1e9;
  for (const Segment& s : segments_) best = std::min(best, segmentDistance({x, y}, s.a, s.b));
  return best - radius_;
}

}  // namespace art
