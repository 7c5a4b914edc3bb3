// The opening effect's lettering slab: the word HELIUM in square block
// letters, its outline extruded 16 units deep. Writes
//   slabVertices.bin   160 vertices of x, y, z (int16, little-endian): the
//                      outline at y = -6 (0..79), then again at y = +10
//   slabTriangles.bin  296 triangles of three vertex numbers, delta-coded as
//                      one running sequence of 16-bit values
// The letters lie in the x-z plane (x to the right, z up), so the slab
// starts edge-on to the viewer and the script's spin turns it to face us.
// Every triangle is wound so that (p1 - p0) x (p2 - p0) points out of the
// slab; the generator proves the mesh closed and outward before it writes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/assetFile.h"

namespace {

struct P2 {
  int x, z;
};
struct V3 {
  long long x, y, z;
};
struct Tri {
  int a, b, c;
};

constexpr int kLayerY[2] = {-6, 10};
constexpr int kChamfer = 5;
constexpr int kBase = -54;  // z of the letters' baseline

// Each letter in its own cell: x from 0, z from 0 (baseline) to 114,
// counter-clockwise seen with z up; `cut` lists the square corners that are
// bevelled.
struct Letter {
  int left;
  std::vector<P2> outline;
  std::vector<int> cut;
};

std::vector<Letter> letters() {
  return {
      {-174,
       {{0, 0},
        {20, 0},
        {20, 47},
        {36, 47},
        {36, 0},
        {56, 0},
        {56, 114},
        {36, 114},
        {36, 67},
        {20, 67},
        {20, 114},
        {0, 114}},
       {0, 5, 6, 11}},  // H
      {-108,
       {{0, 0},
        {46, 0},
        {46, 20},
        {20, 20},
        {20, 47},
        {40, 47},
        {40, 67},
        {20, 67},
        {20, 94},
        {46, 94},
        {46, 114},
        {0, 114}},
       {0, 1, 10, 11}},                                                                 // E
      {-52, {{0, 0}, {42, 0}, {42, 20}, {20, 20}, {20, 114}, {0, 114}}, {0, 1, 4, 5}},  // L
      {0, {{0, 0}, {20, 0}, {20, 114}, {0, 114}}, {0, 1, 2, 3}},                        // I
      {30,
       {{0, 0}, {56, 0}, {56, 114}, {36, 114}, {36, 20}, {20, 20}, {20, 114}, {0, 114}},
       {0, 1, 2, 4, 5, 7}},  // U, its inner corners filled
      {95,
       {{0, 0},
        {18, 0},
        {18, 74},
        {31, 48},
        {44, 74},
        {44, 0},
        {62, 0},
        {62, 114},
        {44, 114},
        {31, 88},
        {18, 114},
        {0, 114}},
       {0, 6, 7, 11}},  // M
  };
}

int sign(int v) { return (v > 0) - (v < 0); }

// Replaces every listed corner by two points kChamfer along its two edges.
std::vector<P2> bevel(const Letter& l) {
  std::vector<P2> out;
  int n = static_cast<int>(l.outline.size());
  for (int i = 0; i < n; ++i) {
    P2 p{l.outline[i].x + l.left, l.outline[i].z + kBase};
    bool cut = false;
    for (int c : l.cut) cut = cut || c == i;
    if (!cut) {
      out.push_back(p);
      continue;
    }
    P2 prev = l.outline[(i + n - 1) % n], next = l.outline[(i + 1) % n], here = l.outline[i];
    // Only square corners between axis-parallel edges are bevelled, so the
    // new points stay on the integer grid.
    if ((prev.x != here.x && prev.z != here.z) || (next.x != here.x && next.z != here.z))
      throw std::runtime_error("bevel on a slanted edge");
    out.push_back({p.x + kChamfer * sign(prev.x - here.x), p.z + kChamfer * sign(prev.z - here.z)});
    out.push_back({p.x + kChamfer * sign(next.x - here.x), p.z + kChamfer * sign(next.z - here.z)});
  }
  return out;
}

long long cross(P2 o, P2 a, P2 b) {
  return static_cast<long long>(a.x - o.x) * (b.z - o.z) - static_cast<long long>(a.z - o.z) * (b.x - o.x);
}

bool insideOrOn(P2 p, P2 a, P2 b, P2 c) { return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0; }

double smallestAngle(P2 a, P2 b, P2 c) {
  auto angle = [](P2 o, P2 p, P2 q) {
    double ux = p.x - o.x, uz = p.z - o.z, vx = q.x - o.x, vz = q.z - o.z;
    return std::acos((ux * vx + uz * vz) / (std::hypot(ux, uz) * std::hypot(vx, vz)));
  };
  return std::min({angle(a, b, c), angle(b, c, a), angle(c, a, b)});
}

// Ear clipping of one counter-clockwise outline, taking at every step the
// ear whose smallest angle is largest (the first such on a tie): no
// slivers, and the same triangles on every run.
std::vector<Tri> triangulate(const std::vector<P2>& pts, int firstIndex) {
  std::vector<int> ring;
  for (int i = 0; i < static_cast<int>(pts.size()); ++i) ring.push_back(i);
  std::vector<Tri> out;
  while (ring.size() > 3) {
    int n = static_cast<int>(ring.size());
    int best = -1;
    double bestAngle = -1;
    for (int i = 0; i < n; ++i) {
      int a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
      if (cross(pts[a], pts[b], pts[c]) <= 0) continue;  // reflex or straight
      bool blocked = false;
      for (int j : ring)
        if (j != a && j != b && j != c && insideOrOn(pts[j], pts[a], pts[b], pts[c])) blocked = true;
      if (blocked) continue;
      double q = smallestAngle(pts[a], pts[b], pts[c]);
      if (q > bestAngle + 1e-12) {
        bestAngle = q;
        best = i;
      }
    }
    if (best < 0) throw std::runtime_error("outline has no ear");
    out.push_back({firstIndex + ring[(best + n - 1) % n], firstIndex + ring[best], firstIndex + ring[(best + 1) % n]});
    ring.erase(ring.begin() + best);
  }
  if (cross(pts[ring[0]], pts[ring[1]], pts[ring[2]]) <= 0) throw std::runtime_error("last ear is flat");
  out.push_back({firstIndex + ring[0], firstIndex + ring[1], firstIndex + ring[2]});
  return out;
}

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 crossV(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
long long dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Closed (every edge met once each way, so no hole and no crack), no flat
// triangle, and the enclosed volume positive, which with the consistent
// winding means every normal points outwards.
void checkMesh(const std::vector<V3>& v, const std::vector<Tri>& t) {
  std::map<std::pair<int, int>, int> edges;
  long long volume6 = 0;
  for (const Tri& f : t) {
    int idx[3] = {f.a, f.b, f.c};
    for (int k = 0; k < 3; ++k) ++edges[{idx[k], idx[(k + 1) % 3]}];
    V3 n = crossV(sub(v[f.b], v[f.a]), sub(v[f.c], v[f.a]));
    if (n.x == 0 && n.y == 0 && n.z == 0) throw std::runtime_error("flat triangle");
    if (n.x < -32768 || n.x > 32767 || n.y < -32768 || n.y > 32767 || n.z < -32768 || n.z > 32767)
      throw std::runtime_error("normal out of 16-bit range");
    volume6 += dot(v[f.a], crossV(v[f.b], v[f.c]));
  }
  for (const auto& [e, count] : edges) {
    auto back = edges.find({e.second, e.first});
    if (count != 1 || back == edges.end() || back->second != 1) throw std::runtime_error("mesh is not closed");
  }
  if (volume6 <= 0) throw std::runtime_error("mesh is wound inside out");
}

void put16(art::Bytes& b, long long v) {
  if (v < -32768 || v > 65535) throw std::runtime_error("value out of 16-bit range");
  auto u = static_cast<std::uint16_t>(v);
  b.push_back(static_cast<std::uint8_t>(u & 0xFF));
  b.push_back(static_cast<std::uint8_t>(u >> 8));
}

void generate(const std::string& dir) {
  std::vector<std::vector<P2>> outlines;
  std::vector<P2> ring;
  for (const Letter& l : letters()) {
    outlines.push_back(bevel(l));
    ring.insert(ring.end(), outlines.back().begin(), outlines.back().end());
  }
  const int perLayer = static_cast<int>(ring.size());
  if (perLayer != 80) throw std::runtime_error("outline must have 80 points");

  std::vector<V3> vertices;
  for (int layer = 0; layer < 2; ++layer)
    for (P2 p : ring) vertices.push_back({p.x, kLayerY[layer], p.z});

  // Face towards -y (the side the script turns to the viewer) first, then
  // the back, then the walls letter by letter.
  std::vector<Tri> tris, back;
  int first = 0;
  for (const auto& o : outlines) {
    for (Tri f : triangulate(o, first)) {
      tris.push_back(f);
      back.push_back({f.a + perLayer, f.c + perLayer, f.b + perLayer});
    }
    first += static_cast<int>(o.size());
  }
  tris.insert(tris.end(), back.begin(), back.end());
  first = 0;
  for (const auto& o : outlines) {
    int n = static_cast<int>(o.size());
    for (int i = 0; i < n; ++i) {
      int a0 = first + i, b0 = first + (i + 1) % n, a1 = a0 + perLayer, b1 = b0 + perLayer;
      tris.push_back({a0, b1, b0});
      tris.push_back({a0, a1, b1});
    }
    first += n;
  }
  if (tris.size() != 296) throw std::runtime_error("slab must have 296 triangles");
  checkMesh(vertices, tris);

  art::Bytes vb;
  for (const V3& p : vertices) {
    if (p.x < -174 || p.x > 157 || p.z < -54 || p.z > 60) throw std::runtime_error("vertex out of bounds");
    put16(vb, p.x);
    put16(vb, p.y);
    put16(vb, p.z);
  }
  art::writeAsset(dir, "slabVertices.bin", vb);

  art::Bytes tb;
  int previous = 0;
  for (const Tri& f : tris)
    for (int index : {f.a, f.b, f.c}) {
      put16(tb, (index - previous) & 0xFFFF);
      previous = index;
    }
  art::writeAsset(dir, "slabTriangles.bin", tb);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
