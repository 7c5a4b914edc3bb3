#include "show/effects/silhouette/silhouette.h"

#if !defined(SHOW386_SILHOUETTE_AVX2)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHOW386_SILHOUETTE_AVX2 1
#else
#define SHOW386_SILHOUETTE_AVX2 0
#endif
#endif
#if SHOW386_SILHOUETTE_AVX2
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

namespace show {

std::uint32_t reciprocalTable[kReciprocalEntries + 1];

namespace {
StoredValues stored([] { std::memset(reciprocalTable, 0, sizeof reciprocalTable); });

// The second row is squeezed a little: the 200-line screen's pixels are taller
// than they are wide.
constexpr std::int32_t kAspect = 470;
constexpr std::uint32_t kReciprocalScale = 110u * 65536u;
}  // namespace

void enterPlanarMode() {
  platform::setVideoMode(0x0D);
  setIdentityAttributes();
}

void loadPlanarPicture(const std::uint8_t* pixels) {
  for (int row = 0; row < 800; ++row) {
    selectPlanes(static_cast<std::uint8_t>(1 << (row & 3)));
    platform::copyToDisplay(static_cast<std::uint32_t>(row >> 2) * kBitmapRowBytes, pixels + row * kBitmapRowBytes,
                            kBitmapRowBytes);
  }
}

void decodeFaceDeltas(MeshFace* faces, int faceCount) {
  std::uint16_t index = 0;
  for (int f = 0; f < faceCount; ++f)
    for (int k = 0; k < 3; ++k) {
      index = static_cast<std::uint16_t>(index + faces[f].v[k]);
      faces[f].v[k] = index;
    }
}

void buildReciprocalTable() {
  for (std::uint32_t n = 1; n <= kReciprocalEntries; ++n) reciprocalTable[n] = kReciprocalScale / n;
}

RotationMatrix rotationMatrix(const MeshAngles& angles) {
  std::int32_t ca = cosTable[angles.a & 0xFFF] >> 7, sa = sineTable[angles.a & 0xFFF] >> 7;
  std::int32_t cb = cosTable[angles.b & 0xFFF] >> 7, sb = sineTable[angles.b & 0xFFF] >> 7;
  std::int32_t cc = cosTable[angles.c & 0xFFF] >> 7, sc = sineTable[angles.c & 0xFFF] >> 7;
  RotationMatrix r;
  r.m[0] = ((cb * cc) >> 9) - ((sb * sa * sc) >> 18);
  r.m[1] = (-ca * sc) >> 9;
  r.m[2] = ((sb * cc) >> 9) + ((cb * sa * sc) >> 18);
  r.m[3] = ((cb * sc) >> 9) + ((sb * sa * cc) >> 18);
  r.m[4] = (ca * cc) >> 9;
  r.m[5] = ((sb * sc) >> 9) - ((cb * sa * cc) >> 18);
  r.m[6] = (-sb * ca) >> 9;
  r.m[7] = sa;
  r.m[8] = (cb * ca) >> 9;
  return r;
}

RotationMatrix screenMatrix(const MeshAngles& angles) {
  RotationMatrix r = rotationMatrix(angles);
  for (int i = 3; i < 6; ++i) r.m[i] = (r.m[i] * kAspect) >> 9;
  return r;
}

// No clipping and no range test: the meshes and depth offsets are made so
// that every depth stays inside the reciprocal table and every point inside
// the frame, at any angle.
void projectMeshPlain(const MeshVertex* vertices, int vertexCount, const MeshAngles& angles, std::int32_t depthOffset,
                      ScreenPoint* points) {
  RotationMatrix r = screenMatrix(angles);
  const std::int32_t* m = r.m;
  for (int i = 0; i < vertexCount; ++i) {
    std::int32_t x = vertices[i].x, y = vertices[i].y, z = vertices[i].z;
    std::int32_t X = (x * m[0] + y * m[1] + z * m[2]) >> 9;
    std::int32_t Y = (x * m[3] + y * m[4] + z * m[5]) >> 9;
    std::int32_t Z = (x * m[6] + y * m[7] + z * m[8] + depthOffset * 512) >> 9;
    std::int64_t scale = reciprocalTable[Z];
    points[i].x = static_cast<std::int16_t>(((X * scale) >> 16) + 160);
    points[i].y = static_cast<std::int16_t>(((Y * scale) >> 16) + 100);
  }
}

#if SHOW386_SILHOUETTE_AVX2
namespace {
// Eight vertices a step. A point keeps only bits 16 to 31 of its product
// with the scale, which the low 32 bits of the product hold whatever its
// sign: a 32-bit multiply gives them.
__attribute__((target("avx2"))) int projectEightsAvx2(const MeshVertex* vertices, int vertexCount,
                                                      const std::int32_t* m, std::int32_t depthOffset,
                                                      ScreenPoint* points) {
  static_assert(sizeof(MeshVertex) == 6 && sizeof(ScreenPoint) == 4);
  // Where each vertex's x, y and z words lie in the three 16-byte thirds
  // of eight vertices (-1: not in this third), for a byte shuffle each.
  auto words = [](int first, int third) {
    alignas(16) std::int8_t at[16];
    for (int v = 0; v < 8; ++v) {
      const int byte = 6 * v + first - 16 * third;
      const bool here = byte >= 0 && byte < 16;
      at[2 * v] = static_cast<std::int8_t>(here ? byte : -1);
      at[2 * v + 1] = static_cast<std::int8_t>(here ? byte + 1 : -1);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i x0 = words(0, 0), x1 = words(0, 1), x2 = words(0, 2);
  const __m128i y0 = words(2, 0), y1 = words(2, 1), y2 = words(2, 2);
  const __m128i z0 = words(4, 0), z1 = words(4, 1), z2 = words(4, 2);
  const __m256i m0 = _mm256_set1_epi32(m[0]), m1 = _mm256_set1_epi32(m[1]), m2 = _mm256_set1_epi32(m[2]);
  const __m256i m3 = _mm256_set1_epi32(m[3]), m4 = _mm256_set1_epi32(m[4]), m5 = _mm256_set1_epi32(m[5]);
  const __m256i m6 = _mm256_set1_epi32(m[6]), m7 = _mm256_set1_epi32(m[7]), m8 = _mm256_set1_epi32(m[8]);
  const __m256i depth = _mm256_set1_epi32(depthOffset * 512);
  const __m256i centreX = _mm256_set1_epi32(160), centreY = _mm256_set1_epi32(100);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  int i = 0;
  for (; i + 8 <= vertexCount; i += 8) {
    const __m128i* from = reinterpret_cast<const __m128i*>(vertices + i);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1), c = _mm_loadu_si128(from + 2);
    const __m256i x = _mm256_cvtepi16_epi32(
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, x0), _mm_shuffle_epi8(b, x1)), _mm_shuffle_epi8(c, x2)));
    const __m256i y = _mm256_cvtepi16_epi32(
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, y0), _mm_shuffle_epi8(b, y1)), _mm_shuffle_epi8(c, y2)));
    const __m256i z = _mm256_cvtepi16_epi32(
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, z0), _mm_shuffle_epi8(b, z1)), _mm_shuffle_epi8(c, z2)));
    const __m256i xs = _mm256_add_epi32(_mm256_mullo_epi32(x, m0), _mm256_mullo_epi32(y, m1));
    const __m256i ys = _mm256_add_epi32(_mm256_mullo_epi32(x, m3), _mm256_mullo_epi32(y, m4));
    const __m256i zs = _mm256_add_epi32(_mm256_mullo_epi32(x, m6), _mm256_mullo_epi32(y, m7));
    const __m256i X = _mm256_srai_epi32(_mm256_add_epi32(xs, _mm256_mullo_epi32(z, m2)), 9);
    const __m256i Y = _mm256_srai_epi32(_mm256_add_epi32(ys, _mm256_mullo_epi32(z, m5)), 9);
    const __m256i Z = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(zs, _mm256_mullo_epi32(z, m8)), depth), 9);
    const __m256i scale = _mm256_i32gather_epi32(reinterpret_cast<const int*>(reciprocalTable), Z, 4);
    const __m256i px = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(X, scale), 16), centreX);
    const __m256i py = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(Y, scale), 16), centreY);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(points + i),
                        _mm256_or_si256(_mm256_and_si256(px, low16), _mm256_slli_epi32(py, 16)));
  }
  return i;
}

// Asked during static initialisation, so the CPU's features are read first.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
}  // namespace
#endif

void projectMesh(const MeshVertex* vertices, int vertexCount, const MeshAngles& angles, std::int32_t depthOffset,
                 ScreenPoint* points) {
  int done = 0;
#if SHOW386_SILHOUETTE_AVX2
  if (kHaveAvx2) {
    const RotationMatrix r = screenMatrix(angles);
    done = projectEightsAvx2(vertices, vertexCount, r.m, depthOffset, points);
  }
#endif
  if (done < vertexCount) projectMeshPlain(vertices + done, vertexCount - done, angles, depthOffset, points + done);
}

namespace {

// The edges of a mesh's selected faces that do not cancel. Flipping the
// same pixels an even number of times leaves the bitmap as it was, and an
// edge plots the same pixels whichever end it is given first, so a vertex
// pair that the selected faces name an even number of times need not be
// plotted at all; most of a closed mesh's edges are such pairs. Worked out
// once for each mesh and mask seen (in the host's memory, apart from the
// program's arenas) and found again by the faces' contents.
struct OutlineEdges {
  std::vector<MeshFace> faces;
  FaceMask mask;
  std::vector<std::uint32_t> edges;  // first vertex << 16 | second
};

std::vector<OutlineEdges> outlineEdgeCache;
constexpr std::size_t kCachedOutlines = 16;

const std::vector<std::uint32_t>& outlineEdges(const MeshFace* faces, int faceCount, FaceMask mask) {
  const std::size_t bytes = static_cast<std::size_t>(faceCount) * sizeof(MeshFace);
  for (const OutlineEdges& o : outlineEdgeCache)
    if (o.mask == mask && o.faces.size() == static_cast<std::size_t>(faceCount) &&
        std::memcmp(o.faces.data(), faces, bytes) == 0)
      return o.edges;
  if (outlineEdgeCache.size() == kCachedOutlines) outlineEdgeCache.erase(outlineEdgeCache.begin());
  OutlineEdges o{std::vector<MeshFace>(faces, faces + faceCount), mask, {}};
  // Each selected face's edges as the faces name them (lower vertex first).
  std::vector<std::uint32_t> named;
  std::uint8_t counter = 0;
  for (int f = 0; f < faceCount; ++f, ++counter) {
    if (mask != kAllFaces && (counter & mask) == 0) continue;
    for (int k = 0; k < 3; ++k) {
      std::uint32_t a = faces[f].v[k], b = faces[f].v[(k + 1) % 3];
      named.push_back(a < b ? a << 16 | b : b << 16 | a);
    }
  }
  std::vector<std::uint32_t> odd = named;
  std::sort(odd.begin(), odd.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < odd.size();) {
    std::size_t j = i;
    while (j < odd.size() && odd[j] == odd[i]) ++j;
    if ((j - i) & 1) odd[kept++] = odd[i];
    i = j;
  }
  odd.resize(kept);
  // Plotted in the faces' order, neighbours after each other.
  std::vector<bool> taken(kept, false);
  for (std::uint32_t e : named) {
    auto at = std::lower_bound(odd.begin(), odd.end(), e);
    if (at == odd.end() || *at != e || taken[static_cast<std::size_t>(at - odd.begin())]) continue;
    taken[static_cast<std::size_t>(at - odd.begin())] = true;
    o.edges.push_back(e);
  }
  outlineEdgeCache.push_back(std::move(o));
  return outlineEdgeCache.back().edges;
}

}  // namespace

namespace {
// One flip per column crossed, never in the left end's column, always
// plotted from the left end: an edge shared by two faces flips the same
// pixels twice and vanishes, and a closed outline crosses every column an
// even number of times. Inlined into the mesh loop: most edges cross only
// a few columns, so a call and its set-up weigh as much as the plotting.
inline __attribute__((always_inline)) void plotEdge(SilhouetteBitmap& bitmap, ScreenPoint p, ScreenPoint q) {
  if (q.x < p.x) {
    ScreenPoint t = p;
    p = q;
    q = t;
  }
  if (q.x == p.x) return;
  std::int32_t dx = q.x - p.x;
  std::int32_t slope = ((q.y - p.y + 1) * 65536) / (dx + 1);
  // The whole part steps the row; the fraction, rotated into the top half
  // with the whole part's bits below it, carries the extra row.
  std::int32_t whole = static_cast<std::int16_t>(static_cast<std::uint32_t>(slope) >> 16);
  std::uint32_t rotated = (static_cast<std::uint32_t>(slope) << 16) | (static_cast<std::uint32_t>(slope) >> 16);
  std::uint32_t accumulator = 0;
  std::int32_t y = p.y;
  for (std::int32_t x = p.x + 1; x <= q.x; ++x) {
    std::uint32_t sum = accumulator + rotated;
    y += whole + (sum < accumulator ? 1 : 0);
    accumulator = sum;
    bitmap.bytes[y * kBitmapRowBytes + (x >> 3)] ^= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
}
}  // namespace

void xorEdge(SilhouetteBitmap& bitmap, ScreenPoint p, ScreenPoint q) { plotEdge(bitmap, p, q); }

void drawMeshEdges(const MeshFace* faces, int faceCount, const ScreenPoint* points, SilhouetteBitmap& bitmap,
                   FaceMask mask) {
  for (std::uint32_t e : outlineEdges(faces, faceCount, mask)) plotEdge(bitmap, points[e >> 16], points[e & 0xFFFF]);
}

void xorFill(SilhouetteBitmap& bitmap) {
  // Top to bottom, so that the row above is already filled.
  for (int i = kBitmapRowBytes; i < kBitmapBytes; ++i) bitmap.bytes[i] ^= bitmap.bytes[i - kBitmapRowBytes];
}

void clearBitmap(SilhouetteBitmap& bitmap) { std::memset(bitmap.bytes, 0, sizeof bitmap.bytes); }

}  // namespace show
