// From object to screen triangles, every frame: rotate, translate, project
// through a reciprocal table, shade by the turned normal, drop what faces
// away, sort far to near with two counting passes, draw.
#include <cstdint>

#include "show/effects/blurObject/blurObject.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"
#include "show/frame/storedTable.h"

namespace show::blurObject {

// Turns the scene's objects into one depth-ordered list of flat triangles and hands it to
// fillTriangle. For each object the angles become a fixed-point matrix, the vertices become screen
// points with depths, and the faces get a shade; triangles that face the viewer are then written
// into records shared by the scene. Sorting waits until the last object is collected, so triangles
// of different objects interleave by depth. prepareObject and buildProjectionReciprocals must have
// run first, as the work arrays, records and reciprocals come from them.
std::uint32_t projectionReciprocals[kDepthEntries];
ScreenTriangle* triangleList[kMaxTriangles];
std::uint32_t depthKey[kMaxTriangles];
std::uint32_t trianglePoolOffset;
std::uint32_t visibleCount;

namespace {

ScreenTriangle* sortedList[kMaxTriangles];
std::uint32_t sortedKeys[kMaxTriangles];

StoredValues stored([] {
  trianglePoolOffset = 0;
  visibleCount = 0;
  for (auto& t : triangleList) t = nullptr;
});

// Each product is shifted back to the 512 = 1.0 scale before it is added: 512 * 512 >> 9 is 512
// again.
RotationMatrix multiply(const RotationMatrix& p, const RotationMatrix& q) {
  RotationMatrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      std::int32_t sum = 0;
      for (int k = 0; k < 3; ++k)
        sum += static_cast<std::int32_t>((static_cast<std::int64_t>(p.m[i][k]) * q.m[k][j]) >> 9);
      r.m[i][j] = sum;
    }
  return r;
}

RotationMatrix axisMatrix(int axis, std::uint16_t angle) {
  std::int32_t s = sineTable[angle & 0xFFF] >> 7;
  std::int32_t c = cosTable[angle & 0xFFF] >> 7;
  switch (axis) {
    case 0:
      return {{{512, 0, 0}, {0, c, s}, {0, -s, c}}};
    case 1:
      return {{{c, 0, -s}, {0, 512, 0}, {s, 0, c}}};
    default:
      return {{{c, s, 0}, {-s, c, 0}, {0, 0, 512}}};
  }
}

// The table has depths 1..1999 only; the slab's flight stays well inside.
std::int32_t depthIndex(std::int32_t z) { return z < 1 ? 1 : z > kDepthEntries - 1 ? kDepthEntries - 1 : z; }

}  // namespace

void buildProjectionReciprocals() {
  projectionReciprocals[0] = 0;
  // The numerator is 200 * 65536, so an entry is 200 / depth in 16.16: depth 400 gives 32768, and
  // a view x of 100 lands 50 pixels from the centre.
  for (std::uint32_t n = 1; n < kDepthEntries; ++n) projectionReciprocals[n] = 13'107'200u / n;
}

void composeRotation(const std::uint16_t angles[3], const std::uint8_t order[3], RotationMatrix& f,
                     RotationMatrix& scaled) {
  RotationMatrix axes[3];
  for (int k = 0; k < 3; ++k) axes[k] = axisMatrix(k, angles[k]);
  // An axis number past 2 would reach outside the three matrices.
  auto pick = [&](int i) -> const RotationMatrix& { return axes[order[i] % 3]; };
  // Applied to a vertex, this turns about axis order[2] first, then order[0], then order[1].
  f = multiply(multiply(pick(1), pick(0)), pick(2));
  scaled = f;
  for (int j = 0; j < 3; ++j)
    scaled.m[1][j] = static_cast<std::int32_t>((static_cast<std::int64_t>(f.m[1][j]) * 470) >> 9);
}

void transformVertices(SceneObject& object, const RotationMatrix& scaled, const std::int16_t position[3]) {
  const auto& m = scaled.m;
  // The position is raised to the matrix's 512 = 1.0 scale so that one shift by 9 serves the whole
  // sum.
  const std::int32_t tx = 512 * position[0], ty = 512 * position[1], tz = 512 * position[2];
  const std::uint8_t* v = object.vertices;
  std::int16_t* out = object.viewVertices;
  for (std::uint32_t i = 0; i < object.vertexCount; ++i, v += 6, out += 3) {
    std::int32_t x = storedSignedWord(v);
    std::int32_t y = storedSignedWord(v + 2);
    std::int32_t z = storedSignedWord(v + 4);
    std::int32_t xv = (m[0][0] * x + m[0][1] * y + m[0][2] * z + tx) >> 9;
    std::int32_t yv = (m[1][0] * x + m[1][1] * y + m[1][2] * z + ty) >> 9;
    std::int32_t zv = (m[2][0] * x + m[2][1] * y + m[2][2] * z + tz) >> 9;
    std::int64_t reciprocal = projectionReciprocals[depthIndex(zv)];
    out[0] = static_cast<std::int16_t>(((xv * reciprocal) >> 16) + 160);
    out[1] = static_cast<std::int16_t>(((yv * reciprocal) >> 16) + 100);
    out[2] = static_cast<std::int16_t>(zv);
  }
}

void shadeFaces(SceneObject& object, const RotationMatrix& f) {
  // Light from the eye: only the depth part of the turned normal counts.
  const std::int32_t l0 = f.m[2][0] >> 1, l1 = f.m[2][1] >> 1, l2 = f.m[2][2] >> 1;
  const std::int16_t* n = object.faceNormals;
  for (std::uint32_t t = 0; t < object.triangleCount; ++t, n += 3) {
    // Normals of length 64 against a row halved to 256 = 1.0 give about 64 at most after the shift
    // by 8. A face turned straight at the eye points towards falling depth and gets -64.
    std::int32_t sum = n[0] * l0 + n[1] * l1 + n[2] * l2;
    object.faceShades[t] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(sum) >> 8);
  }
}

void collectTriangles(SceneObject& object) {
  const std::uint16_t* idx = object.triangles;
  for (std::uint32_t t = 0; t < object.triangleCount; ++t, idx += 3) {
    const std::int16_t* a = object.viewVertices + 3 * idx[0];
    const std::int16_t* b = object.viewVertices + 3 * idx[1];
    const std::int16_t* c = object.viewVertices + 3 * idx[2];
    std::int32_t cross = (c[0] - a[0]) * (b[1] - a[1]) - (b[0] - a[0]) * (c[1] - a[1]);
    if (cross < 0) continue;                         // its back is towards us
    if (visibleCount >= trianglePoolOffset) return;  // no free record left
    std::int32_t depthSum = a[2] + b[2] + c[2];
    // The sort shuffles these pointers, so a slot may hold a different record each frame; that
    // works because every field is rewritten here.
    ScreenTriangle* record = triangleList[visibleCount];
    record->p0 = packPoint(a[0], a[1]);
    record->p1 = packPoint(b[0], b[1]);
    record->p2 = packPoint(c[0], c[1]);
    std::int8_t shade = static_cast<std::int8_t>(object.faceShades[t] & 0xFF);
    // A face seen head-on has shade -64 and gets 95, the top of the palette's ramp; one seen
    // edge-on gets 31.
    record->colour = static_cast<std::uint8_t>(31 - shade);
    // Inverted so that ascending order puts the farthest first: depth sums of 1500 and 1200 give
    // low halves of 65160 and 65235.
    depthKey[visibleCount] = ~(static_cast<std::uint32_t>(depthSum) >> 2);
    ++visibleCount;
  }
}

void sortTriangles(std::uint32_t count) {
  for (int shift = 0; shift <= 8; shift += 8) {
    std::uint32_t counter[256] = {};
    for (std::uint32_t i = 0; i < count; ++i) ++counter[(depthKey[i] >> shift) & 255];
    // After this, counter[d] is the end of digit d's block: three keys with digit 0 and two with
    // digit 1 give ends 3 and 5.
    for (int d = 1; d < 256; ++d) counter[d] += counter[d - 1];
    // Going backwards keeps equal digits in their earlier order, which the second pass needs to
    // preserve the low-byte order made by the first.
    for (std::uint32_t i = count; i-- > 0;) {
      std::uint32_t d = (depthKey[i] >> shift) & 255;
      std::uint32_t at = --counter[d];
      sortedKeys[at] = depthKey[i];
      sortedList[at] = triangleList[i];
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      depthKey[i] = sortedKeys[i];
      triangleList[i] = sortedList[i];
    }
  }
}

void drawTriangles() {
  for (std::uint32_t i = 0; i < visibleCount; ++i) {
    const ScreenTriangle* t = triangleList[i];
    fillTriangle(t->p0, t->p1, t->p2, static_cast<std::uint8_t>(t->colour));
  }
}

void renderScene() {
  visibleCount = 0;
  for (SceneObject* object : sceneObjects) {
    RotationMatrix f, scaled;
    composeRotation(object->angles, object->rotationOrder, f, scaled);
    transformVertices(*object, scaled, object->position);
    shadeFaces(*object, f);
    collectTriangles(*object);
  }
  if (visibleCount != 0) {
    sortTriangles(visibleCount);
    drawTriangles();
  }
}

}  // namespace show::blurObject
