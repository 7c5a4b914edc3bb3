#pragma once
// Effect C: an eleven-sided prism rolling about its long axis in front of
// the title picture, every side face textured and lit by its height.
#include <cstddef>
#include <cstdint>

#include "show/frame/storedTable.h"

namespace show {

inline constexpr int kPrismVertexCount = 22;
inline constexpr int kPrismFaceCount = 11;
inline constexpr int kDepthEntries = 150;
inline constexpr int kSwayEntries = 256;
inline constexpr int kFrameBytes = 320 * 200;
inline constexpr int kWorkFrameBytes = kFrameBytes + 320;  // one spare row
inline constexpr int kEdgeLines = 300;

// x, y, z of each vertex: entry 3k + 0, 1, 2.
extern const StoredTable<std::int16_t> prismVertices;
// a, b, c, d of each face: entry 4k + 0 .. 3.
extern const std::uint8_t* const prismFaces;
extern const StoredTable<std::int16_t> depthTable;
extern const StoredTable<std::int16_t> swayTable;

struct ScreenPoint {
  std::int16_t x, y;
};

// 3 x 3, 1.0 = 512.
struct PrismRotation {
  std::int32_t m[3][3];
};

extern std::uint16_t rollAngle;  // 512 steps per turn
extern std::uint16_t depthIndex;
extern std::uint16_t swayIndex;
extern std::int16_t depthOffset;
extern std::int16_t swayOffset;
extern std::int32_t dropOffset;
extern std::uint8_t prismDone;
extern PrismRotation rotation;
extern ScreenPoint projectedPoints[kPrismVertexCount];
extern std::int16_t leftEdge[kEdgeLines];
extern std::int16_t rightEdge[kEdgeLines];
// Where the prism is drawn (320 x 200, one spare row), and the 256 rows of
// 256 texels drawn onto every face.
extern std::uint8_t* workFrame;
extern const std::uint8_t* faceTexture;

void runEffectC();
void advancePrism();
void buildRotation(std::uint16_t a, std::uint16_t b, std::uint16_t c);
void transformPrism();
void drawPrism();
void fillBand(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, std::uint8_t shade);
void edgeWalk(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t* list);
// One line of a band: count pixels of texel row `texels` (256 entries)
// ORed with shade, stepping the 8.8 column by uStep from 0. The widest
// vector path the CPU has; the plain loop beside it is what it must equal.
void stretchTexels(std::uint8_t* out, const std::uint8_t* texels, int count, std::uint16_t uStep, std::uint8_t shade);
void stretchTexelsPlain(std::uint8_t* out, const std::uint8_t* texels, int count, std::uint16_t uStep,
                        std::uint8_t shade);

}  // namespace show
