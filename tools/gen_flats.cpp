// The two flat meshes of the spinning silhouettes, both in the z = 0 plane.
//
// The lettering: the production's name in six condensed capitals with rounded corners, drawn with y
// growing upwards, so that it reads upright once the show turns it half a
// turn about X onto a screen whose rows grow downwards. Each letter is one
// outline without a hole, cut into triangles by clipping ears; 480 outline
// points make 468 triangles.
//
// The spiky ring: a thin crown of 14 spikes around a wide star-shaped hole
// of 7, the two outlines sampled on the same 210 rays and joined by a strip
// of 420 triangles.
//
// Only the outlines show: inside, every edge belongs to two triangles and
// cancels when the silhouette is filled.
#include <algorithm>
#include <cmath>

#include "silhouetteMesh.h"

namespace {

struct Point {
  double x, y;
};

// An outline corner: its place and the radius it is rounded with (0: sharp).
struct Corner {
  double x, y, radius;
};

struct Letter {
  double left;
  std::vector<Corner> corners;
};

constexpr double kBottom = -50;  // the letters stand 114 units tall, up to 64

// Letter outlines in their own units: x from the left edge, y from the
// baseline; stems 15 wide, bars 18 high, the cap height 114.
const std::vector<Corner> kLetterU = {{0, 114, 3},  {15, 114, 3}, {15, 22, 8}, {37, 22, 8},
                                      {37, 114, 3}, {52, 114, 3}, {52, 0, 18}, {0, 0, 18}};
const std::vector<Corner> kLetterH = {{0, 0, 3},    {0, 114, 3}, {15, 114, 3}, {15, 66, 2}, {37, 66, 2}, {37, 114, 3},
                                      {52, 114, 3}, {52, 0, 3},  {37, 0, 3},   {37, 48, 2}, {15, 48, 2}, {15, 0, 3}};
const std::vector<Corner> kLetterL = {{0, 0, 3}, {0, 114, 6}, {15, 114, 3}, {15, 18, 3}, {40, 18, 3}, {40, 0, 3}};
const std::vector<Corner> kLetterI = {{0, 0, 3}, {0, 114, 3}, {15, 114, 3}, {15, 0, 3}};
const std::vector<Corner> kLetterM = {{0, 0, 3},    {0, 114, 3}, {16, 114, 3}, {33, 72, 0}, {50, 114, 3},
                                      {66, 114, 3}, {66, 0, 3},  {51, 0, 3},   {51, 78, 0}, {39, 46, 2},
                                      {27, 46, 2},  {15, 78, 0}, {15, 0, 3}};
const std::vector<Corner> kLetterE = {{0, 0, 10},  {0, 114, 10}, {42, 114, 3}, {42, 96, 3}, {15, 96, 3}, {15, 66, 3},
                                      {36, 66, 3}, {36, 48, 3},  {15, 48, 3},  {15, 18, 3}, {42, 18, 3}, {42, 0, 3}};

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double signedArea(const std::vector<Point>& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& u = p[i];
    const Point& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

struct Arc {
  Point centre, from;
  double sweep = 0;  // radians, signed
  double length = 0;
};

// The circle of the given radius touching both edges at a corner.
Arc cornerArc(Point prev, Point at, Point next, double radius) {
  double ux = prev.x - at.x, uy = prev.y - at.y, wx = next.x - at.x, wy = next.y - at.y;
  double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
  ux /= lu, uy /= lu, wx /= lw, wy /= lw;
  double opening = std::acos(std::clamp(ux * wx + uy * wy, -1.0, 1.0));
  double touch = radius / std::tan(opening / 2);
  if (touch * 2 > std::min(lu, lw) + 1e-9) throw std::runtime_error("corner radius too large for its edges");
  double bx = ux + wx, by = uy + wy, lb = std::hypot(bx, by);
  double toCentre = radius / std::sin(opening / 2);
  Arc arc;
  arc.centre = {at.x + bx / lb * toCentre, at.y + by / lb * toCentre};
  arc.from = {at.x + ux * touch, at.y + uy * touch};
  Point to = {at.x + wx * touch, at.y + wy * touch};
  double a0 = std::atan2(arc.from.y - arc.centre.y, arc.from.x - arc.centre.x);
  double a1 = std::atan2(to.y - arc.centre.y, to.x - arc.centre.x);
  double sweep = a1 - a0;
  while (sweep > mesh::kPi) sweep -= 2 * mesh::kPi;
  while (sweep < -mesh::kPi) sweep += 2 * mesh::kPi;
  arc.sweep = sweep;
  arc.length = radius * std::fabs(sweep);
  return arc;
}

// Outline points of every letter, the rounded corners sharing out the
// points that are left over in proportion to their arc lengths.
std::vector<std::vector<Point>> letterOutlines(const std::vector<Letter>& letters, int totalPoints) {
  struct Plan {
    std::size_t letter, corner;
    Arc arc;
    int points;
    double share;
  };
  std::vector<Plan> plans;
  int used = 0;
  double arcLength = 0;
  for (std::size_t l = 0; l < letters.size(); ++l) {
    const auto& c = letters[l].corners;
    for (std::size_t i = 0; i < c.size(); ++i) {
      Plan plan{l, i, {}, 1, 0};
      if (c[i].radius > 0) {
        const Corner& p = c[(i + c.size() - 1) % c.size()];
        const Corner& n = c[(i + 1) % c.size()];
        plan.arc = cornerArc({p.x, p.y}, {c[i].x, c[i].y}, {n.x, n.y}, c[i].radius);
        plan.points = 2;
        arcLength += plan.arc.length;
      }
      used += plan.points;
      plans.push_back(plan);
    }
  }
  int spare = totalPoints - used;
  if (spare < 0) throw std::runtime_error("too many corners for the point budget");
  // Largest remainder: whole shares first, then one more each to the
  // largest fractions.
  int given = 0;
  for (Plan& p : plans) {
    if (p.arc.length == 0) continue;
    double exact = spare * p.arc.length / arcLength;
    int w = static_cast<int>(std::floor(exact));
    p.points += w;
    p.share = exact - w;
    given += w;
  }
  std::vector<Plan*> order;
  for (Plan& p : plans)
    if (p.arc.length > 0) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const Plan* a, const Plan* b) { return a->share > b->share; });
  for (int i = 0; i < spare - given; ++i) order[static_cast<std::size_t>(i)]->points += 1;

  std::vector<std::vector<Point>> outlines(letters.size());
  for (const Plan& p : plans) {
    const Letter& letter = letters[p.letter];
    const Corner& c = letter.corners[p.corner];
    auto& out = outlines[p.letter];
    if (p.points == 1) {
      out.push_back({letter.left + c.x, kBottom + c.y});
      continue;
    }
    double rx = p.arc.from.x - p.arc.centre.x, ry = p.arc.from.y - p.arc.centre.y;
    for (int j = 0; j < p.points; ++j) {
      double t = p.arc.sweep * j / (p.points - 1);
      double cs = mesh::cosine(t), sn = mesh::sine(t);
      out.push_back({letter.left + p.arc.centre.x + rx * cs - ry * sn, kBottom + p.arc.centre.y + rx * sn + ry * cs});
    }
  }
  return outlines;
}

bool insideOrOn(Point p, Point a, Point b, Point c) {
  constexpr double eps = 1e-9;
  return cross(a, b, p) >= -eps && cross(b, c, p) >= -eps && cross(c, a, p) >= -eps;
}

// Ear clipping of one simple outline; `base` is the number of its first
// point in the mesh.
void clipEars(std::vector<Point> outline, int base, std::vector<mesh::Face>& faces) {
  std::vector<int> index(outline.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = base + static_cast<int>(i);
  if (signedArea(outline) < 0) {
    std::reverse(outline.begin(), outline.end());
    std::reverse(index.begin(), index.end());
  }
  while (outline.size() > 3) {
    std::size_t n = outline.size();
    bool cut = false;
    for (std::size_t i = 0; i < n && !cut; ++i) {
      std::size_t ip = (i + n - 1) % n, in = (i + 1) % n;
      Point a = outline[ip], b = outline[i], c = outline[in];
      if (cross(a, b, c) <= 1e-9) continue;  // not convex here
      bool empty = true;
      for (std::size_t j = 0; j < n && empty; ++j)
        if (j != ip && j != i && j != in && insideOrOn(outline[j], a, b, c)) empty = false;
      if (!empty) continue;
      faces.push_back({{index[ip], index[i], index[in]}});
      outline.erase(outline.begin() + static_cast<std::ptrdiff_t>(i));
      index.erase(index.begin() + static_cast<std::ptrdiff_t>(i));
      cut = true;
    }
    if (!cut) throw std::runtime_error("outline has no ear left");
  }
  faces.push_back({{index[0], index[1], index[2]}});
}

void lettering(const std::string& dir) {
  // H E L I U M, the production's name, 12.8 units apart, from x = -158
  // to 173.
  std::vector<Letter> letters = {{-158, kLetterH}, {-93.2, kLetterE}, {-38.4, kLetterL},
                                 {14.4, kLetterI}, {42.2, kLetterU},  {107, kLetterM}};
  auto outlines = letterOutlines(letters, 480);
  std::vector<mesh::Vertex> vertices;
  std::vector<mesh::Face> faces;
  for (const auto& outline : outlines) {
    int base = static_cast<int>(vertices.size());
    for (const Point& p : outline) vertices.push_back({mesh::whole(p.x), mesh::whole(p.y), 0});
    clipEars(outline, base, faces);
  }
  for (const auto& v : vertices)
    if (v.x < -158 || v.x > 173 || v.y < -50 || v.y > 64) throw std::runtime_error("lettering outside its box");
  mesh::writeMesh(dir, "flatLetteringMesh.bin", vertices, faces, 480, 468);
}

// Radius along a star's outline: sharp tips at whole multiples of the
// period, concave flanks down to the valleys half-way between.
double starRadius(double turn, int spikes, double tip, double valley) {
  double u = turn * spikes;
  double d = std::fabs(u - std::floor(u + 0.5));  // 0 at a tip, 0.5 in a valley
  double rise = 1 - 2 * d;
  return valley + (tip - valley) * rise * rise;
}

void spikyRing(const std::string& dir) {
  constexpr int kRays = 210;
  std::vector<Point> outer, inner;
  for (int i = 0; i < kRays; ++i) {
    double turn = static_cast<double>(i) / kRays;
    double angle = 2 * mesh::kPi * turn + mesh::kPi / 2;  // a spike straight up
    // A thin crown: short spikes on a narrow band around a wide hole, so
    // that where it crosses the spinning word it flips only a sliver of a
    // letter, and the word reads through it at every angle.
    double ro = starRadius(turn, 14, 1.0, 0.87);
    // The hole's tips sit between the outer spikes, inside the valleys.
    double ri = starRadius(turn + 0.5 / 7, 7, 0.81, 0.78);
    outer.push_back({ro * mesh::cosine(angle), ro * mesh::sine(angle)});
    inner.push_back({ri * mesh::cosine(angle), ri * mesh::sine(angle)});
  }
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const Point& p : outer) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Stretch onto the box x -126 ... 117, y -118 ... 122.
  auto place = [&](Point p) {
    return mesh::Vertex{mesh::whole(-126 + (p.x - x0) / (x1 - x0) * 243),
                        mesh::whole(-118 + (p.y - y0) / (y1 - y0) * 240), 0};
  };
  std::vector<mesh::Vertex> vertices;
  for (const Point& p : outer) vertices.push_back(place(p));
  for (const Point& p : inner) vertices.push_back(place(p));
  std::vector<mesh::Face> faces;
  for (int i = 0; i < kRays; ++i) {
    int o0 = i, o1 = (i + 1) % kRays, i0 = kRays + i, i1 = kRays + (i + 1) % kRays;
    faces.push_back({{o0, o1, i0}});
    faces.push_back({{i0, o1, i1}});
  }
  mesh::writeMesh(dir, "spikyRingMesh.bin", vertices, faces, 420, 420);
}

void generate(const std::string& dir) {
  lettering(dir);
  spikyRing(dir);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
