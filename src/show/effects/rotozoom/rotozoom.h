#pragma once
// Effect D: a turning, breathing texture with a glass cube in front of it,
// rendered into a ring of 40 frames and shown band by band, every band a
// different number of frames old, in a 320 x 120 mode of tall pixels with
// two display pages.
#include <cstddef>
#include <cstdint>

#include "show/effects/silhouette/meshRotation.h"
#include "show/frame/storedTable.h"

namespace show {

// --- the tall-pixel display and the frame ring --------------------------------

inline constexpr int kFrameSide = 160;  // a frame buffer is 160 x 160
inline constexpr int kFrameBufferBytes = kFrameSide * kFrameSide;
inline constexpr int kShownColumns = 128;
inline constexpr int kShownRows = 120;
inline constexpr int kRingFrames = 40;
inline constexpr int kBandRows = 3;
inline constexpr int kPlaneRowBytes = 80;
inline constexpr std::uint32_t kPageBytes = kPlaneRowBytes * kShownRows;  // 9,600 per plane
inline constexpr int kBandLeftByte = 8;                                   // screen pixel 32

// 160 rows of 160 colour indices; rows 0-119, columns 0-127 reach the screen.
struct FrameBuffer {
  std::uint8_t pixels[kFrameBufferBytes];
};

struct FrameRing {
  FrameBuffer* buffers[kRingFrames];
  std::uint16_t index;  // 0-39
};

extern FrameRing frameRing;
// The page not on the screen, 0 or 9,600: the next band copy goes there.
extern std::uint32_t pageOffset;

void enterTallPixelMode();
void setEffectDPalette();
void showFrameBands(const FrameRing& ring, std::uint16_t ringIndex, std::uint32_t pageOffset);
void flipPage();

// --- the texture walker ---------------------------------------------------------

inline constexpr int kTextureBytes = 65536;

// 256 rows of 256 texels, colours 0-15; reached through a segment of its own
// so that a 16-bit offset wraps around the texture by itself.
struct TextureImage {
  std::uint8_t texels[kTextureBytes];
};

inline constexpr int kSpinEntries = 512;
inline constexpr int kZoomEntries = 256;

using CosTable256 = std::int16_t[256];
extern CosTable256 cosTable256;                     // 256 cos, built from the stored 512 cos
extern const StoredTable<std::uint16_t> cosine512;  // trunc(512 cos(2 pi i / 512)), signed
extern const StoredTable<std::uint16_t> spinTable;  // 512 angles; the low byte is used
extern const StoredTable<std::uint16_t> zoomTable;  // 256 pixel steps in 1/256 texel, signed

// A = angle (256 a turn), Z = pixel step; du, dv per pixel and U, V at the
// start of a row, all 8.8 with the texel in the high byte.
struct WalkerState {
  std::uint16_t spinCounter;  // 0-511
  std::uint16_t zoomCounter;  // 0-255
  std::uint8_t angle;
  std::int16_t zoom;
  std::int16_t du, dv;
  std::int16_t rowU, rowV;
};

extern WalkerState walker;
extern const TextureImage* textureImage;

void buildCosTable256();
void advanceRotozoom();
void walkTexture(FrameBuffer* target);
// Carries the walk on below the frame's last row for `count` more bytes of
// 160-pixel rows, from where walkTexture left off.
void continueTextureWalk(std::uint8_t* dest, std::uint32_t count);

// --- the glass cube -------------------------------------------------------------

inline constexpr int kCubeVertices = 8;
inline constexpr int kCubeFaces = 6;
inline constexpr int kMaxPolygonVertices = 4;
inline constexpr int kEdgeRows = 240;
inline constexpr int kBackgroundBytes = 65536;

struct ProjectedVertex {
  std::int16_t x, y, z;
};

struct PolygonVertex {
  std::int16_t x, y;
  std::uint8_t h;  // depth shade
};

struct EdgeRecord {
  std::int16_t forwardX, backwardX;
  std::uint8_t forwardShade, backwardShade;
};

enum EdgeChain { FORWARD_CHAIN = 0, BACKWARD_CHAIN = 1 };

using EdgeTable = EdgeRecord[kEdgeRows];
using ShiftTable = std::uint16_t[256];
using TintTable = std::uint8_t[256];

struct BackgroundCopy {
  std::uint8_t bytes[kBackgroundBytes];
};

extern const StoredTable<std::uint16_t> cubeVertexList;  // count, then x, y, z per vertex
extern const StoredTable<std::uint16_t> cubeFaceList;    // count, then per face its size and corners
extern ProjectedVertex projectedCube[kCubeVertices];
extern EdgeTable edgeTable;
extern std::uint16_t edgeRecordCount[2];  // records written so far, per chain
extern ShiftTable shiftTable;
extern TintTable tintTable;
extern BackgroundCopy* backgroundCopy;
extern MeshAngles cubeAngles;  // a about X, b about Y, c about Z

// The background copy: the frame just walked, then the walk carried on
// below it to 64 KiB. The glass reads only a few of the rows below the
// frame in most frames and none in many, so those rows are walked when the
// glass first asks for them; the walker is left as the whole walk leaves it.
inline constexpr int kBackgroundRows = (kBackgroundBytes + kFrameSide - 1) / kFrameSide;  // the last one short
void startBackgroundCopy(const FrameBuffer* frame);
// Walks the rows below the frame that hold any of the copy's bytes `from`
// to `to` (from <= to < 64 KiB) and have not been walked this frame.
void walkBackgroundRows(std::uint32_t from, std::uint32_t to);
// Walks every row still left: the whole copy as the walk makes it, and
// nothing pending until the next startBackgroundCopy.
void finishBackgroundCopy();

void buildGlassTables();
// One frame's work into `target`: turn and zoom, the texture walk and its
// continuation into backgroundCopy, the cube over it, the cube's next angles.
void renderEffectDFrame(FrameBuffer* target);
void transformCube(const MeshAngles& angles);
void drawGlassCube(FrameBuffer* target);
void fillGlassPolygon(const PolygonVertex* polygon, int count, FrameBuffer* target);
void traceEdge(PolygonVertex from, PolygonVertex to, EdgeChain chain, bool skipFirst);

}  // namespace show
