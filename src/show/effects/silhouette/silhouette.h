#pragma once
// One-bit silhouettes of triangle meshes in one bit plane of the 16-colour
// planar screen. Every selected triangle's edges are flipped into a bitmap
// one pixel per column; a single row-to-row XOR pass then fills the
// outlines. Edges shared by two drawn triangles cancel, so a triangulated
// region fills as the area inside its outline.
#include <cstdint>

#include "show/effects/silhouette/meshRotation.h"

namespace show {

inline constexpr int kBitmapRowBytes = 40;
inline constexpr int kBitmapRows = 200;
inline constexpr int kBitmapBytes = kBitmapRowBytes * kBitmapRows;

// The layout of one plane: 320 x 200, 40 bytes a row, bit 7 the leftmost
// pixel. A set bit is a covered pixel.
struct SilhouetteBitmap {
  std::uint8_t bytes[kBitmapBytes];
};

struct MeshVertex {
  std::int16_t x, y, z;
};

struct MeshFace {
  std::uint16_t v[3];
};

struct ScreenPoint {
  std::int16_t x, y;
};

// Selects face i when ((i mod 256) AND mask) is not zero; all ones selects
// every face, face 0 included.
using FaceMask = std::uint32_t;
inline constexpr FaceMask kAllFaces = 0xFFFFFFFFu;

// R[n] = 7,208,960 / n for n = 1 ... 4999 (entry 0 is never read).
inline constexpr int kReciprocalEntries = 4999;
extern std::uint32_t reciprocalTable[kReciprocalEntries + 1];

// Mode 0Dh with colour index i shown by palette entry i.
void enterPlanarMode();
// The 32,000-byte pixel block of a 16-colour picture into the four planes.
void loadPlanarPicture(const std::uint8_t* pixels);
// Running sum modulo 65,536 over the 3 * faceCount words, in place.
void decodeFaceDeltas(MeshFace* faces, int faceCount);
void buildReciprocalTable();

// rotationMatrix with the second row scaled by 470/512 for the screen's aspect.
RotationMatrix screenMatrix(const MeshAngles& angles);

// Eight vertices at a time where the CPU has AVX2; the plain loop beside
// it is what it must equal.
void projectMesh(const MeshVertex* vertices, int vertexCount, const MeshAngles& angles, std::int32_t depthOffset,
                 ScreenPoint* points);
void projectMeshPlain(const MeshVertex* vertices, int vertexCount, const MeshAngles& angles, std::int32_t depthOffset,
                      ScreenPoint* points);
void drawMeshEdges(const MeshFace* faces, int faceCount, const ScreenPoint* points, SilhouetteBitmap& bitmap,
                   FaceMask mask);
void xorEdge(SilhouetteBitmap& bitmap, ScreenPoint p, ScreenPoint q);
void xorFill(SilhouetteBitmap& bitmap);
void clearBitmap(SilhouetteBitmap& bitmap);

}  // namespace show
