#pragma once
// Effect A: a solid lettering slab flown, spun, shaken and thrown by a short
// motion script, flat-shaded per triangle, drawn back to front and shown
// through a blur that blends every rendering into a lasting composite.
#include <cstdint>

namespace show::blurObject {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenRows = 200;
inline constexpr int kFrameBytes = kScreenWidth * kScreenRows;
// The rasteriser may write row 200 and, from edge fractions, a byte or two
// past it; the render frame is allocated with room to spare.
inline constexpr int kRenderAllocation = 66004;
inline constexpr int kMaxTriangles = 7000;
inline constexpr int kDepthEntries = 2000;  // reciprocals for depths 1..1999

// x (int16) in the upper half, y (int16) in the lower half.
using PackedPoint = std::uint32_t;

inline PackedPoint packPoint(std::int16_t x, std::int16_t y) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16) | static_cast<std::uint16_t>(y);
}

struct ScreenTriangle {
  PackedPoint p0, p1, p2;
  std::uint16_t colour;  // only the low byte counts
};

struct SceneObject {
  const std::uint8_t* vertices;  // x, y, z: little-endian int16 each
  std::uint16_t* triangles;      // p0, p1, p2 per triangle, delta-coded until set-up
  std::uint32_t vertexCount;
  std::uint32_t triangleCount;
  const std::uint8_t* script;
  std::int16_t* faceNormals;   // x, y, z per triangle, length about 64
  std::int16_t* viewVertices;  // screen x, screen y, depth per vertex
  std::uint16_t* faceShades;   // low byte: the signed shade
  std::int16_t position[3];
  std::uint16_t angles[3];
  std::uint8_t rotationOrder[3];
};

// 3 x 3, row by row, 512 = 1.0.
struct RotationMatrix {
  std::int32_t m[3][3];
};

// --- the object and its script ---------------------------------------------------

enum ScriptCode : std::uint16_t {
  SET_POSITION = 0,
  MOVE_LINEAR = 1,
  SET_SPIN = 2,
  WAIT = 3,
  SET_ROTATION_ORDER = 4,
  MOVE_EASED = 5,
  CALL_ROUTINE = 6,
  END = 255,
};

enum ScriptMode : std::uint16_t {
  kScriptIdle = 0,
  kScriptLinear = 1,
  kScriptWait = 3,
  kScriptEased = 5,
  kScriptEnded = 255,
};

inline constexpr int kSceneObjectCount = 1;
extern SceneObject* sceneObjects[kSceneObjectCount];
extern SceneObject slabObject;

extern const std::uint8_t* const motionScript;
extern const std::uint32_t motionScriptSize;

extern const std::uint8_t* scriptPointer;
extern std::uint16_t scriptMode;
extern std::uint16_t moveLength;
extern std::uint16_t moveRemaining;
extern std::int16_t moveStart[3];
extern std::int16_t moveTarget[3];
extern std::int16_t currentPosition[3];
extern std::int16_t spinRates[3];

// What CALL_ROUTINE can reach: its operand is a number into this table;
// an empty slot or a number past the end does nothing.
inline constexpr int kScriptRoutines = 4;
extern void (*scriptRoutines[kScriptRoutines])();

void resetScript();
void prepareObject(SceneObject& object);
void decodeTriangles(SceneObject& object);
void computeFaceNormals(SceneObject& object);
void stepScript(SceneObject& object);

// --- transform, shading and depth order --------------------------------------------

extern std::uint32_t projectionReciprocals[kDepthEntries];
extern ScreenTriangle* triangleList[kMaxTriangles];
extern std::uint32_t depthKey[kMaxTriangles];
extern std::uint32_t trianglePoolOffset;  // where prepareObject appends
extern std::uint32_t visibleCount;

void buildProjectionReciprocals();
void renderScene();
// `order` gives the axes o0, o1, o2: F = R[o1] R[o0] R[o2]. `scaled` is F
// with its y row squeezed by 470/512 for the screen's aspect.
void composeRotation(const std::uint16_t angles[3], const std::uint8_t order[3], RotationMatrix& f,
                     RotationMatrix& scaled);
void transformVertices(SceneObject& object, const RotationMatrix& scaled, const std::int16_t position[3]);
void shadeFaces(SceneObject& object, const RotationMatrix& f);
void collectTriangles(SceneObject& object);
void sortTriangles(std::uint32_t count);
void drawTriangles();

// --- the rasteriser ----------------------------------------------------------------

extern std::uint8_t* renderBuffer;
void fillTriangle(PackedPoint p0, PackedPoint p1, PackedPoint p2, std::uint8_t colour);

// --- the driver and the blur --------------------------------------------------------

extern std::uint8_t* blendTable;
extern std::uint8_t* compositeBuffer;
extern std::uint32_t effectTicks;
extern std::uint32_t passCount;                   // passes of the frame loop so far
extern const std::uint8_t* const effectAPalette;  // 256 entries of red, green, blue

void fillBlendTable(std::uint8_t* table);
void blendFrame();
void effectTickHandler();

}  // namespace show::blurObject
