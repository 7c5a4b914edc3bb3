#pragma once
// Drawing helpers for the pictures: an indexed canvas, a fixed-seed random
// generator, a sine of our own (so that every build computes the same
// bits), glyph tables written as text, and stroke lettering for titles.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace art {

struct Canvas {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  Canvas(int w, int h, std::uint8_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void set(int x, int y, std::uint8_t v) {
    if (inside(x, y)) pixels[static_cast<std::size_t>(y) * width + x] = v;
  }
  void fillRect(int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y, v);
  }
};

// xorshift32 with a fixed seed per use.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : s_(seed ? seed : 1) {}
  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Uniform in [0, 1).
  double unit() { return (next() >> 8) * (1.0 / 16777216.0); }

 private:
  std::uint32_t s_;
};

inline constexpr double kPi = 3.14159265358979323846;

// sin and cos from + and * only: the same result on every machine.
double tsin(double x);
inline double tcos(double x) { return tsin(x + kPi / 2); }

double clamp01(double v);
double smoothstep(double e0, double e1, double x);

// Periodic value noise on a `period` × `period` lattice (cells of the
// image size / period), smooth and seamless when the image size is a
// multiple of the cell size. Returns 0..1.
class TileNoise {
 public:
  TileNoise(int period, std::uint32_t seed);
  // x, y in lattice units; wraps at the period.
  double at(double x, double y) const;

 private:
  int period_;
  std::vector<double> lattice_;
};

// Glyph tables written as text. Blocks start with a line "@ k1 k2 ...";
// each key is one character, two hex digits, or "sp" for the space. The
// next `rows` lines hold the glyphs side by side, `cols` characters each
// ('#' ink, anything else paper), separated by one space. Rows are
// returned as bytes with the leftmost pixel in the top bit.
std::map<int, std::vector<std::uint8_t>> parseGlyphs(const char* text, int rows, int cols);

// Large lettering from strokes: each glyph is a few polylines on a grid
// (x from 0 to its width, y from 0 at the top to 6 at the baseline),
// drawn with round ends and joins.
struct Point {
  double x, y;
};

class Lettering {
 public:
  // Lays out `text` (letters the stroke table knows, spaces) with its
  // top-left grid corner at (left, top): `unitX`, `unitY` pixels per grid
  // unit, `gap` grid units between letters, strokes `thickness` pixels
  // wide, `slant` pixels of shift to the right per pixel upwards.
  Lettering(const std::string& text, double left, double top, double unitX, double unitY, double gap, double thickness,
            double slant = 0);

  // Width in pixels of `text` laid out with these units.
  static double measure(const std::string& text, double unitX, double gap);

  // Signed distance in pixels from the lettering's edge: negative inside.
  double distance(double x, double y) const;

 private:
  struct Segment {
    Point a, b;
  };
  std::vector<Segment> segments_;
  double radius_;
  double minX_, minY_, maxX_, maxY_;
};

}  // namespace art
