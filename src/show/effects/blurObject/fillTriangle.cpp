// One flat triangle into the render frame. The edges are walked as 16.16
// accumulators whose whole part is the frame offset 320*y + x itself, so a
// row costs two additions and the fill. The packed points' y bits ride
// along in the low half and serve as the starting fraction.
#include <cstdint>
#include <cstring>
#include <utility>

#include "show/effects/blurObject/blurObject.h"

namespace show::blurObject {

// Sorts, splits and fills one flat-coloured triangle in renderBuffer, which the effect's driver
// allocates and clears before the triangles arrive. The corners are ordered by row, then the two
// halves that meet at the middle corner are filled in turn, with one Edges record carried from the
// upper half into the lower. A corner outside the screen's width selects the slower span loop,
// which cuts spans to their row. Rows run from the upper corner inclusive to the lower one
// exclusive.
std::uint8_t* renderBuffer;

namespace {

constexpr std::uint32_t kRowStep = 320u << 16;
constexpr std::int32_t kFirstRow = 1;
constexpr std::int32_t kEndRow = 201;  // exclusive; row 200 is the spare row
constexpr std::uint32_t kHalfPixel = 32767;

std::int16_t yOf(PackedPoint p) { return static_cast<std::int16_t>(p & 0xFFFF); }

// The steps hold only the sideways slope; the span loops add kRowStep themselves to move down a
// row.
struct Edges {
  std::uint32_t left, right;
  std::uint32_t leftStep, rightStep;
};

// Rows are filled from `row` for `rows` rows; offsets are 16-bit, as the
// accumulators' whole parts are.
void spansInside(Edges& e, std::int32_t rows, std::uint8_t colour) {
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint16_t l = static_cast<std::uint16_t>(e.left >> 16);
    std::uint16_t r = static_cast<std::uint16_t>(e.right >> 16);
    if (r > l) std::memset(renderBuffer + l, colour, r - l);
    e.left += e.leftStep + kRowStep;
    e.right += e.rightStep + kRowStep;
  }
}

// rowOffset must belong to the row the edges stand on, since each span is cut against it: on row
// 10 the limits are 3200 and 3520, so a left edge at x = -5 (offset 3195) becomes 3200.
void spansClamped(Edges& e, std::int32_t rows, std::uint16_t rowOffset, std::uint8_t colour) {
  std::uint16_t s = rowOffset;
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint16_t l = static_cast<std::uint16_t>(e.left >> 16);
    std::uint16_t r = static_cast<std::uint16_t>(e.right >> 16);
    const std::uint16_t end = static_cast<std::uint16_t>(s + 320);
    bool draw = true;
    if (l < s)
      l = s;
    else if (l >= end)
      draw = false;
    if (r < s) r = s;
    if (r > end) r = end;
    if (draw && r > l) std::memset(renderBuffer + l, colour, r - l);
    s = static_cast<std::uint16_t>(s + 320);
    e.left += e.leftStep + kRowStep;
    e.right += e.rightStep + kRowStep;
  }
}

void runHalf(Edges& e, std::int32_t firstRow, std::int32_t rows, bool clamped, std::uint8_t colour) {
  if (clamped)
    spansClamped(e, rows, static_cast<std::uint16_t>(320 * firstRow), colour);
  else
    spansInside(e, rows, colour);
}

// Slope in 16.16 from subtracting whole packed points: (10, 20) to (40, 30) gives 30 * 65536 + 10,
// and over 10 rows 196609, three pixels a row plus a tiny fraction from the y bits. The height
// must not be zero.
std::int32_t edgeStep(PackedPoint from, PackedPoint to, std::int16_t height) {
  return static_cast<std::int32_t>(to - from) / height;
}

}  // namespace

void fillTriangle(PackedPoint p0, PackedPoint p1, PackedPoint p2, std::uint8_t colour) {
  // Outside: x < 0, x > 320, or x = 320 below row 0 (unsigned compare).
  constexpr std::uint32_t kRightBound = 320u << 16;
  int outside = (p0 > kRightBound) + (p1 > kRightBound) + (p2 > kRightBound);
  if (outside == 3) return;
  const bool clamped = outside != 0;

  PackedPoint top = p0, middle = p1, bottom = p2;
  if (!(yOf(top) < yOf(middle))) std::swap(top, middle);
  if (!(yOf(middle) < yOf(bottom))) std::swap(middle, bottom);
  if (!(yOf(top) < yOf(middle))) std::swap(top, middle);

  std::int32_t topY = yOf(top), middleY = yOf(middle), bottomY = yOf(bottom);
  if (topY > kEndRow || bottomY < kFirstRow) return;

  if (topY == middleY && !(static_cast<std::int32_t>(top) < static_cast<std::int32_t>(middle))) {
    std::swap(top, middle);
  }

  const std::int16_t h01 = static_cast<std::int16_t>(middleY - topY);
  const std::int16_t h02 = static_cast<std::int16_t>(bottomY - topY);
  const std::int16_t h12 = static_cast<std::int16_t>(bottomY - middleY);
  // A triangle without height fills no row, and returning here also keeps a zero h02 from becoming
  // a divisor below.
  if (h02 == 0 || middle == top) return;
  const std::int32_t s01 = h01 != 0 ? edgeStep(top, middle, h01) : 0;
  const std::int32_t s02 = edgeStep(top, bottom, h02);
  const std::int32_t s12 = h12 != 0 ? edgeStep(middle, bottom, h12) : 0;

  Edges e{top, top + kHalfPixel, 0, 0};

  if (middleY <= kFirstRow || h01 == 0) {
    // No top half: start both edges at the middle row.
    std::uint32_t longEdge = top + static_cast<std::uint32_t>(s02) * static_cast<std::uint32_t>(h01);
    // Where the long edge stands at the middle row tells on which side of it the middle corner
    // lies.
    bool longFirst = static_cast<std::int32_t>(longEdge) < static_cast<std::int32_t>(middle);
    e.left = longFirst ? longEdge : middle;
    e.right = (longFirst ? middle : longEdge) + kHalfPixel;
    std::uint32_t rowStart = 320u * static_cast<std::uint32_t>(middleY > kFirstRow ? middleY : kFirstRow) << 16;
    e.left += rowStart;
    e.right += rowStart;
  } else {
    // Both edges leave the same corner, so the smaller slope is the left one.
    e.leftStep = static_cast<std::uint32_t>(s01 < s02 ? s01 : s02);
    e.rightStep = static_cast<std::uint32_t>(s01 < s02 ? s02 : s01);
    if (middleY > kEndRow) middleY = kEndRow;
    if (topY < kFirstRow) {
      // Rows above the first are skipped by slope alone, because the row offset added below is
      // already that of the clipped start row.
      std::uint32_t skipped = static_cast<std::uint32_t>(kFirstRow - topY);
      e.left += skipped * e.leftStep;
      e.right += skipped * e.rightStep;
      topY = kFirstRow;
    }
    std::int32_t rows = middleY - topY;
    if (rows == 0) return;
    std::uint32_t rowStart = (320u * static_cast<std::uint32_t>(topY)) << 16;
    e.left += rowStart;
    e.right += rowStart;
    runHalf(e, topY, rows, clamped, colour);
  }

  if (h12 == 0) return;
  // The edges now converge on the bottom corner, so the choice is reversed and the larger slope
  // goes left. The positions carry on from where the upper half stopped.
  e.leftStep = static_cast<std::uint32_t>(s02 < s12 ? s12 : s02);
  e.rightStep = static_cast<std::uint32_t>(s02 < s12 ? s02 : s12);
  if (bottomY > kEndRow) bottomY = kEndRow;
  if (middleY < kFirstRow) {
    std::uint32_t skipped = static_cast<std::uint32_t>(kFirstRow - middleY);
    e.left += skipped * e.leftStep;
    e.right += skipped * e.rightStep;
    middleY = kFirstRow;
  }
  std::int32_t rows = bottomY - middleY;
  if (rows <= 0) return;
  runHalf(e, middleY, rows, clamped, colour);
}

}  // namespace show::blurObject
