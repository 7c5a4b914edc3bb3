// The glass cube: every face turned towards us shows the background behind
// it moved down and right by its depth and tinted by a colour group of the
// default palette chosen by the same depth. The depth is carried down the
// edges and along each row, so shift and tint slide smoothly over a face.
#include <algorithm>

#include "assets/embedded.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/programImage.h"

namespace show {

const StoredTable<std::uint16_t> cubeVertexList{embedded_rotozoomCubeVertices};
const StoredTable<std::uint16_t> cubeFaceList{embedded_rotozoomCubeFaces};
ProjectedVertex projectedCube[kCubeVertices];
EdgeTable edgeTable;
std::uint16_t edgeRecordCount[2];
ShiftTable shiftTable;
TintTable tintTable;
BackgroundCopy* backgroundCopy;
MeshAngles cubeAngles;

namespace {
StoredValues stored([] {
  for (ProjectedVertex& v : projectedCube) v = {};
  for (EdgeRecord& r : edgeTable) r = {};
  edgeRecordCount[0] = edgeRecordCount[1] = 0;
  for (int h = 0; h < 256; ++h) shiftTable[h] = 0, tintTable[h] = 0;
  backgroundCopy = nullptr;
  cubeAngles = {0, 0, 0};
});

constexpr int kViewDistance = 1090;
constexpr int kLens = 310;
constexpr int kCentreX = 64;  // the middle of the 128 x 120 that is shown
constexpr int kCentreY = 60;
constexpr int kShadeBias = 200;

inline std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

void fillRows(int startRow, int rows, FrameBuffer* target) {
  const std::uint8_t* background = backgroundCopy->bytes;
  for (int i = 0; i < rows && i < kEdgeRows; ++i) {
    const EdgeRecord& record = edgeTable[i];
    int xa = record.forwardX, xb = record.backwardX;
    int ha = record.forwardShade, hb = record.backwardShade;
    if (xb < xa) {
      int t = xa;
      xa = xb;
      xb = t;
      t = ha;
      ha = hb;
      hb = t;
    }
    const std::uint32_t len = static_cast<std::uint32_t>(xb - xa + 1);
    std::int32_t step =
        static_cast<std::int32_t>(static_cast<std::uint32_t>((hb > ha ? hb - ha : ha - hb) * 256) / len);
    if (ha >= hb) step = -step;
    std::int32_t shade = ha * 256;
    const std::int32_t rowStart = kFrameSide * (startRow + i);
    // The shade runs from ha to hb and no further, so the row reads the
    // copy between these two offsets (or past 64 KiB, back in the frame).
    const std::int32_t firstAt = std::max(rowStart + xa, 0);
    const std::int32_t lastAt = std::min(rowStart + xb, kFrameBufferBytes - 1);
    const std::int32_t lastFrom = lastAt + shiftTable[std::max(ha, hb)];
    if (firstAt <= lastAt && lastFrom >= kFrameBufferBytes)
      walkBackgroundRows(
          static_cast<std::uint32_t>(std::max(firstAt + shiftTable[std::min(ha, hb)], kFrameBufferBytes)),
          static_cast<std::uint32_t>(std::min(lastFrom, kBackgroundBytes - 1)));
    for (int p = xa; p <= xb; ++p) {
      shade += step;
      const int h = (shade >> 8) & 255;
      const std::int32_t at = rowStart + p;
      // The cube's data keeps every face inside the frame; a polygon that
      // strays outside is cut rather than written over other memory.
      if (at < 0 || at >= kFrameBufferBytes) continue;
      // The copy is 64 KiB: the shifted offset wraps within it.
      const std::uint16_t from = static_cast<std::uint16_t>(at + shiftTable[h]);
      target->pixels[at] = static_cast<std::uint8_t>(background[from] | tintTable[h]);
    }
  }
}
}  // namespace

void buildGlassTables() {
  for (int h = 0; h < 256; ++h) {
    shiftTable[h] = static_cast<std::uint16_t>((kFrameSide + 1) * h);  // h rows down, h columns right
    tintTable[h] = static_cast<std::uint8_t>((15 - ((h >> 3) & 15)) * 16);
  }
}

// The silhouettes' rotation without their aspect step: the tall pixels of
// this mode are square.
void transformCube(const MeshAngles& angles) {
  const RotationMatrix rotation = rotationMatrix(angles);
  const std::int32_t* m = rotation.m;
  const int count = cubeVertexList[0] < kCubeVertices ? cubeVertexList[0] : kCubeVertices;
  for (int i = 0; i < count; ++i) {
    const std::int32_t x = static_cast<std::int16_t>(cubeVertexList[1 + 3 * i]);
    const std::int32_t y = static_cast<std::int16_t>(cubeVertexList[2 + 3 * i]);
    const std::int32_t z = static_cast<std::int16_t>(cubeVertexList[3 + 3 * i]);
    const std::int16_t X = wrap16((x * m[0] >> 9) + (y * m[1] >> 9) + (z * m[2] >> 9));
    const std::int16_t Y = wrap16((x * m[3] >> 9) + (y * m[4] >> 9) + (z * m[5] >> 9));
    const std::int16_t Z = wrap16((x * m[6] >> 9) + (y * m[7] >> 9) + (z * m[8] >> 9));
    const std::int32_t d = Z + kViewDistance;
    projectedCube[i] = {wrap16(X * kLens / d + kCentreX), wrap16(Y * kLens / d + kCentreY), Z};
  }
}

void drawGlassCube(FrameBuffer* target) {
  const int faces = cubeFaceList[0];
  int word = 1;
  for (int f = 0; f < faces; ++f) {
    const int size = cubeFaceList[word++];
    PolygonVertex polygon[kMaxPolygonVertices];
    const int n = size < kMaxPolygonVertices ? size : kMaxPolygonVertices;
    for (int i = 0; i < n; ++i) {
      const ProjectedVertex& v = projectedCube[cubeFaceList[word + i] % kCubeVertices];
      polygon[i] = {v.x, v.y, static_cast<std::uint8_t>(wrap16(v.z + kShadeBias) >> 2)};
    }
    word += size;
    if (n < 3) continue;
    // Corners run the same way round on every face: the sign of this cross
    // product tells the faces turned away, which are left out.
    const std::int32_t c = (polygon[1].y - polygon[0].y) * (polygon[2].x - polygon[0].x) -
                           (polygon[1].x - polygon[0].x) * (polygon[2].y - polygon[0].y);
    if (c < 0) continue;
    fillGlassPolygon(polygon, n, target);
  }
}

void fillGlassPolygon(const PolygonVertex* polygon, int n, FrameBuffer* target) {
  int top = 0;
  int minY = polygon[0].y, maxY = polygon[0].y;
  for (int i = 1; i < n; ++i) {
    if (polygon[i].y <= minY) {
      minY = polygon[i].y;
      top = i;
    }
    if (polygon[i].y > maxY) maxY = polygon[i].y;
  }
  if (minY == maxY) return;

  int first = top, last = top;
  while (polygon[(first + n - 1) % n].y == minY) first = (first + n - 1) % n;
  while (polygon[(last + 1) % n].y == minY) last = (last + 1) % n;
  const bool flatTop = first != last;

  // A pointed top row is a single pixel and is left out, as is every
  // bottom row: faces that meet share their edge rows exactly once.
  const int rows = maxY - minY - 1 + (flatTop ? 1 : 0);
  const int startRow = minY + 1 - (flatTop ? 1 : 0);
  if (rows <= 0) return;

  edgeRecordCount[FORWARD_CHAIN] = edgeRecordCount[BACKWARD_CHAIN] = 0;
  bool skipFirst = !flatTop;
  for (int at = first; polygon[at].y != maxY; at = (at + 1) % n) {
    traceEdge(polygon[at], polygon[(at + 1) % n], FORWARD_CHAIN, skipFirst);
    skipFirst = false;
  }
  skipFirst = !flatTop;
  for (int at = last; polygon[at].y != maxY; at = (at + n - 1) % n) {
    traceEdge(polygon[at], polygon[(at + n - 1) % n], BACKWARD_CHAIN, skipFirst);
    skipFirst = false;
  }

  fillRows(startRow, rows, target);
  for (EdgeRecord& r : edgeTable) r = {};
  edgeRecordCount[FORWARD_CHAIN] = edgeRecordCount[BACKWARD_CHAIN] = 0;
}

void traceEdge(PolygonVertex from, PolygonVertex to, EdgeChain chain, bool skipFirst) {
  const int dy = to.y - from.y;
  if (dy <= 0) return;

  std::uint16_t shade = static_cast<std::uint16_t>(from.h * 256);
  std::int16_t shadeStep = static_cast<std::int16_t>((to.h > from.h ? to.h - from.h : from.h - to.h) * 256 / dy);
  if (to.h <= from.h) shadeStep = static_cast<std::int16_t>(-shadeStep);

  const int dx = to.x - from.x;
  const int s = dx < 0 ? -1 : 1;
  const int n = dx < 0 ? -dx : dx;
  int e = dx < 0 ? 1 - dy : 0;
  int x = from.x;

  for (int row = 0; row < dy; ++row) {
    if (!(skipFirst && row == 0)) {
      std::uint16_t& count = edgeRecordCount[chain];
      if (count < kEdgeRows) {
        EdgeRecord& record = edgeTable[count];
        const auto shown = static_cast<std::uint8_t>(shade >> 8);
        if (chain == FORWARD_CHAIN) {
          record.forwardX = static_cast<std::int16_t>(x);
          record.forwardShade = shown;
        } else {
          record.backwardX = static_cast<std::int16_t>(x);
          record.backwardShade = shown;
        }
      }
      ++count;
      shade = static_cast<std::uint16_t>(shade + shadeStep);
    }
    // Bresenham on x, one step of y a row; steep and shallow edges alike.
    if (n == 0) {
    } else if (n == dy) {
      x += s;
    } else if (n > dy) {
      x += s * (n / dy);
      e += n % dy;
      if (e > 0) {
        x += s;
        e -= dy;
      }
    } else {
      e += n;
      if (e > 0) {
        x += s;
        e -= dy;
      }
    }
  }
}

}  // namespace show
