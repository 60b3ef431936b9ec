#include "libslicer/GapClosing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace GapClosing {

namespace {

// Margin beyond 2d within which two edges count as close: Clipper rounds
// every offset point to the unit.
const double c_MarginUnits = 2.0;
// Corner tips shallower than this stay sharp: Clipper's rounding leaves
// them within its unit too.
const double c_TipUnits = 0.5;
// Clipper's arc tolerance for both offsets, units.
const double c_ArcTolerance = 0.5;

struct t_Vec
{
  double x, y;
};

t_Vec point(const ClipperLib::IntPoint &p)
{
  return {double(p.X), double(p.Y)};
}

double dot(t_Vec a, t_Vec b)
{
  return a.x * b.x + a.y * b.y;
}
double cross(t_Vec a, t_Vec b)
{
  return a.x * b.y - a.y * b.x;
}
t_Vec sub(t_Vec a, t_Vec b)
{
  return {a.x - b.x, a.y - b.y};
}

// The corner at a ring vertex: the arc's tangent length k along both edges
// (0 where the vertex stays sharp) and the cosine and sine of the turn.
struct t_Corner
{
  double k = 0.0;
  double cosTurn = 1.0, sinTurn = 0.0;
};

// The corner of a vertex between incoming a and outgoing b (non-zero).
t_Corner cornerAt(t_Vec a, t_Vec b, double d)
{
  t_Corner c;
  const double s = cross(a, b);
  if (!(s < 0.0)) {
    return c; // a left turn, or straight on: a convex corner closing keeps
  }
  const double l = std::sqrt(dot(a, a) * dot(b, b));
  const double cs = dot(a, b) / l, sn = -s / l;
  // The arc's deepest point lies d (1 / cos(turn / 2) - 1) inside the tip,
  // and cos^2(turn / 2) = (1 + cos turn) / 2.
  const double shallow = 1.0 / ((1.0 + c_TipUnits / d) * (1.0 + c_TipUnits / d));
  if (0.5 * (1.0 + cs) >= shallow) {
    return c;
  }
  c.cosTurn = cs;
  c.sinTurn = sn;
  c.k = 1.0 + cs > 1e-12 ? d * sn / (1.0 + cs) : 1e300; // d tan(turn / 2)
  return c;
}

double pointSegmentDistance2(t_Vec p, t_Vec a, t_Vec b)
{
  const t_Vec ab = sub(b, a), ap = sub(p, a);
  const double l2 = dot(ab, ab);
  double t = l2 > 0.0 ? dot(ap, ab) / l2 : 0.0;
  t = std::max(0.0, std::min(1.0, t));
  const t_Vec q = {a.x + t * ab.x - p.x, a.y + t * ab.y - p.y};
  return dot(q, q);
}

// Squared distance between segments ab and cd (0 when they cross).
double segmentDistance2(t_Vec a, t_Vec b, t_Vec c, t_Vec d)
{
  const double d1 = cross(sub(b, a), sub(c, a)), d2 = cross(sub(b, a), sub(d, a));
  const double d3 = cross(sub(d, c), sub(a, c)), d4 = cross(sub(d, c), sub(b, c));
  if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) &&
      ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0))) {
    return 0.0;
  }
  return std::min(std::min(pointSegmentDistance2(a, c, d), pointSegmentDistance2(b, c, d)),
                  std::min(pointSegmentDistance2(c, a, b), pointSegmentDistance2(d, a, b)));
}

struct t_Edge
{
  uint32_t ring, index; // from vertex index to index + 1 (mod the ring size)
};

// True when the ring's own edges and corners leave room for the arcs: no
// zero-length edge, and on every edge with an arc at an end the tangent
// lengths of the arcs at both ends fit, a unit to spare.
bool cornersFit(const ClipperLib::Path &ring, double d, std::vector<t_Corner> &corners)
{
  const size_t n = ring.size();
  corners.assign(n, t_Corner());
  for (size_t i = 0; i < n; ++i) {
    const t_Vec p = point(ring[(i + n - 1) % n]), v = point(ring[i]), q = point(ring[(i + 1) % n]);
    const t_Vec a = sub(v, p), b = sub(q, v);
    if ((a.x == 0.0 && a.y == 0.0) || (b.x == 0.0 && b.y == 0.0)) {
      return false;
    }
    corners[i] = cornerAt(a, b, d);
  }
  for (size_t i = 0; i < n; ++i) {
    const double k = corners[i].k + corners[(i + 1) % n].k;
    const t_Vec e = sub(point(ring[(i + 1) % n]), point(ring[i]));
    if (k > 0.0 && k + 1.0 >= std::sqrt(dot(e, e))) {
      return false;
    }
  }
  return true;
}

// True when edges i and j of a ring are near each other along it: the edges
// between them (at most a few) are together no longer than r and keep
// within a unit of the straight line across, and either the ring turns
// only to the left there (towards the material) or j heads as i does but
// for a turn whose corner tip would stay within half a unit.  Such a pair only
// bends the outline (a finely cut arc, tiny edges left by the cut), it
// leaves no gap for the disc.
bool nearAlongRing(const ClipperLib::Path &ring, uint32_t i, uint32_t j, double r, double d)
{
  const uint32_t n = uint32_t(ring.size());
  const double maxTurn = 2.0 * std::acos(1.0 / (1.0 + c_TipUnits / d));
  auto edge = [&](uint32_t k) { return sub(point(ring[(k + 1) % n]), point(ring[k])); };
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t from = pass == 0 ? i : j, to = pass == 0 ? j : i;
    // Edges strictly between, forwards along the ring.
    const uint32_t between = (to + n - from - 1) % n;
    if (between > 8) {
      continue;
    }
    const t_Vec P = point(ring[(from + 1) % n]), Q = point(ring[to]);
    double length = 0.0;
    bool straight = true, leftOnly = true;
    for (uint32_t k = 0; k <= between; ++k) {
      const t_Vec e = edge((from + k) % n), next = edge((from + k + 1) % n);
      leftOnly = leftOnly && cross(e, next) >= 0.0;
      if (k == 0) {
        continue;
      }
      length += std::sqrt(dot(e, e));
      if (k < between && pointSegmentDistance2(point(ring[(from + k + 1) % n]), P, Q) > 1.0) {
        straight = false;
      }
    }
    const t_Vec a = edge(from), b = edge(to);
    // Turning only towards the material, the ring folds the material and
    // holds no empty pocket between the two, however sharp the fold.
    if (straight && length <= r && (leftOnly || std::fabs(std::atan2(cross(a, b), dot(a, b))) <= maxTurn)) {
      return true;
    }
  }
  return false;
}

// True when no two edges that do not follow each other on one ring come
// within r of each other, unless they are near along the ring (above).
// A sweep along x over the edges' boxes: each edge
// is compared with the edges still open (their box, widened by r, reaching
// its left end) whose widened y range meets its own.  The open edges are
// kept in horizontal bands (of a few edge lengths, at least r), each edge in
// the bands its y range covers, so that an edge only meets its neighbours.
// A sweep crowded beyond a few dozen comparisons an edge answers false (the
// caller then takes the offsets), which keeps the test linear in the edges.
bool edgesApart(const ClipperLib::Paths &paths, double r, double disc)
{
  struct t_Box
  {
    double x0, x1, y0, y1;
  };
  std::vector<t_Edge> edges;
  std::vector<t_Box> boxes;
  std::vector<double> lengths;
  double ymin = 0.0, ymax = 0.0;
  for (uint32_t k = 0; k < uint32_t(paths.size()); ++k) {
    const ClipperLib::Path &ring = paths[k];
    const uint32_t n = uint32_t(ring.size());
    for (uint32_t i = 0; i < n; ++i) {
      edges.push_back({k, i});
      const t_Vec a = point(ring[i]), b = point(ring[(i + 1) % n]);
      const t_Box B = {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
      ymin = boxes.empty() ? B.y0 : std::min(ymin, B.y0);
      ymax = boxes.empty() ? B.y1 : std::max(ymax, B.y1);
      boxes.push_back(B);
      lengths.push_back(std::hypot(b.x - a.x, b.y - a.y));
    }
  }
  if (edges.empty()) {
    return true;
  }
  std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(lengths.size() / 2), lengths.end());
  const double H = std::max(r, 4.0 * lengths[lengths.size() / 2]);
  const size_t bandCount = size_t(std::min(1e6, std::floor((ymax - ymin) / H))) + 1;
  auto bandOf = [&](double y) {
    const double b = std::floor((y - ymin) / H);
    return b < 0.0 ? size_t(0) : std::min(bandCount - 1, size_t(b));
  };

  // The sweep order: by left end, then by index (the points are integers,
  // so one 64-bit key holds both).
  double xmin = boxes[0].x0;
  for (const t_Box &B : boxes) {
    xmin = std::min(xmin, B.x0);
  }
  std::vector<uint64_t> order(edges.size());
  for (uint32_t i = 0; i < uint32_t(order.size()); ++i) {
    const double x = boxes[i].x0 - xmin;
    if (!(x < 1099511627776.0) || edges.size() >= (size_t(1) << 24)) {
      return false; // beyond 40 + 24 bits: leave it to the offsets
    }
    order[i] = (uint64_t(x) << 24) | i;
  }
  std::sort(order.begin(), order.end());

  const double r2 = r * r;
  auto follows = [&](const t_Edge &e, const t_Edge &f) {
    if (e.ring != f.ring) {
      return false;
    }
    const uint32_t n = uint32_t(paths[e.ring].size());
    return (e.index + 1) % n == f.index || (f.index + 1) % n == e.index;
  };
  auto ends = [&](uint32_t id, t_Vec &a, t_Vec &b) {
    const ClipperLib::Path &ring = paths[edges[id].ring];
    a = point(ring[edges[id].index]);
    b = point(ring[(edges[id].index + 1) % ring.size()]);
  };
  size_t budget = 48 * edges.size() + 1024;
  std::vector<std::vector<uint32_t>> bands(bandCount);
  for (const uint64_t entry : order) {
    const uint32_t id = uint32_t(entry & 0xffffff);
    const t_Box &B = boxes[id];
    t_Vec a, b;
    ends(id, a, b);
    for (size_t k = bandOf(B.y0 - r), kEnd = bandOf(B.y1 + r); k <= kEnd; ++k) {
      std::vector<uint32_t> &open = bands[k];
      size_t kept = 0;
      for (uint32_t o : open) {
        const t_Box &O = boxes[o];
        if (O.x1 + r < B.x0) {
          continue; // closed for good: every later edge starts further right
        }
        open[kept++] = o;
        if (O.y1 + r < B.y0 || B.y1 + r < O.y0 || follows(edges[o], edges[id])) {
          continue;
        }
        t_Vec c, d;
        ends(o, c, d);
        if (segmentDistance2(a, b, c, d) < r2 &&
            !(edges[o].ring == edges[id].ring &&
              nearAlongRing(paths[edges[id].ring], edges[o].index, edges[id].index, r, disc))) {
          return false;
        }
      }
      open.resize(kept);
      if (kept > budget) {
        return false;
      }
      budget -= kept;
    }
    for (size_t k = bandOf(B.y0), kEnd = bandOf(B.y1); k <= kEnd; ++k) {
      bands[k].push_back(id);
    }
  }
  return true;
}

// Clipper's number of arc steps a radian at radius d (ClipperOffset with
// the arc tolerance above).
double stepsPerRadian(double d)
{
  double y = c_ArcTolerance;
  if (y > d * 0.25) {
    y = d * 0.25;
  }
  double steps = M_PI / std::acos(1.0 - y / d);
  if (steps > d * M_PI) {
    steps = d * M_PI;
  }
  return steps / (2.0 * M_PI);
}

void pushPoint(ClipperLib::Path &out, double x, double y)
{
  const ClipperLib::IntPoint p(ClipperLib::cInt(std::llround(x)), ClipperLib::cInt(std::llround(y)));
  if (out.empty() || !(out.back() == p)) {
    out.push_back(p);
  }
}

// The ring with the arc written in at every corner that has one.
void withArcs(const ClipperLib::Path &ring, const std::vector<t_Corner> &corners, double d, double perRadian,
              ClipperLib::Path &out)
{
  const size_t n = ring.size();
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (corners[i].k <= 0.0) {
      pushPoint(out, double(ring[i].X), double(ring[i].Y));
      continue;
    }
    const t_Vec p = point(ring[(i + n - 1) % n]), v = point(ring[i]);
    const t_Vec a = sub(v, p);
    const double la = std::sqrt(dot(a, a));
    const t_Vec ua = {a.x / la, a.y / la};
    const double k = corners[i].k;
    // The centre lies d to the right of the incoming edge (the empty side),
    // level with the first tangent point.
    const t_Vec t1 = {v.x - ua.x * k, v.y - ua.y * k};
    const t_Vec c = {t1.x + ua.y * d, t1.y - ua.x * d};
    const t_Vec r0 = {t1.x - c.x, t1.y - c.y};
    const double phi = std::atan2(corners[i].sinTurn, corners[i].cosTurn);
    const int steps = std::max(1, int(std::lround(perRadian * phi)));
    for (int s = 0; s <= steps; ++s) {
      // Clockwise from the first tangent point to the second.
      const double ang = -phi * double(s) / double(steps);
      const double cs = std::cos(ang), sn = std::sin(ang);
      pushPoint(out, c.x + r0.x * cs - r0.y * sn, c.y + r0.x * sn + r0.y * cs);
    }
  }
  while (out.size() > 1 && out.front() == out.back()) {
    out.pop_back();
  }
}

} // namespace

void closeByOffsets(const ClipperLib::Paths &paths, double d, ClipperLib::Paths &out)
{
  ClipperLib::Paths grown;
  ClipperLib::ClipperOffset grow(2.0, c_ArcTolerance);
  grow.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  grow.Execute(grown, d);
  ClipperLib::ClipperOffset shrink(2.0, c_ArcTolerance);
  shrink.AddPaths(grown, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  shrink.Execute(out, -d);
}

namespace {

// The corners of every ring when only corner tips close, else false.
bool directRoute(const ClipperLib::Paths &paths, double d, std::vector<std::vector<t_Corner>> &corners)
{
  corners.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 3 || !cornersFit(paths[i], d, corners[i])) {
      return false;
    }
  }
  return edgesApart(paths, 2.0 * d + c_MarginUnits, d);
}

} // namespace

bool onlyCornersClose(const ClipperLib::Paths &paths, double d)
{
  std::vector<std::vector<t_Corner>> corners;
  return directRoute(paths, d, corners);
}

void close(const ClipperLib::Paths &paths, double d, ClipperLib::Paths &out)
{
  out.clear();
  std::vector<std::vector<t_Corner>> corners;
  if (!directRoute(paths, d, corners)) {
    closeByOffsets(paths, d, out);
    return;
  }
  const double perRadian = stepsPerRadian(d);
  out.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    ClipperLib::Path r;
    withArcs(paths[i], corners[i], d, perRadian, r);
    if (r.size() >= 3) {
      out.push_back(std::move(r));
    }
  }
}

} // namespace GapClosing
