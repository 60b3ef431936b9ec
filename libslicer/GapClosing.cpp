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

t_Vec point(const ClipperLib::IntPoint &p) { return {double(p.X), double(p.Y)}; }

double dot(t_Vec a, t_Vec b) { return a.x * b.x + a.y * b.y; }
double cross(t_Vec a, t_Vec b) { return a.x * b.y - a.y * b.x; }
t_Vec sub(t_Vec a, t_Vec b) { return {a.x - b.x, a.y - b.y}; }

// The corner at a ring vertex: the arc's tangent length k along both edges
// (0 where the vertex stays sharp) and the turn angle phi, radians.
struct t_Corner
{
  double k = 0.0;
  double phi = 0.0;
};

// The corner of vertex v between incoming a and outgoing b (non-zero).
t_Corner cornerAt(t_Vec a, t_Vec b, double d)
{
  t_Corner c;
  const double s = cross(a, b);
  if (!(s < 0.0)) {
    return c; // a left turn, or straight on: a convex corner closing keeps
  }
  c.phi = std::atan2(-s, dot(a, b));
  const double half = 0.5 * c.phi;
  // The arc's deepest point lies d (1 / cos(phi / 2) - 1) inside the tip.
  if (d * (1.0 / std::cos(half) - 1.0) <= c_TipUnits) {
    c.phi = 0.0;
    return c;
  }
  c.k = d * std::tan(half);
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
  if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0))) {
    return 0.0;
  }
  return std::min(std::min(pointSegmentDistance2(a, c, d), pointSegmentDistance2(b, c, d)),
                  std::min(pointSegmentDistance2(c, a, b), pointSegmentDistance2(d, a, b)));
}

struct t_Edge
{
  uint32_t ring, index; // from vertex index to index + 1 (mod the ring size)
};

struct t_CellEntry
{
  int64_t cell;
  uint32_t edge;
  bool operator<(const t_CellEntry &o) const { return cell < o.cell || (cell == o.cell && edge < o.edge); }
};

int64_t cellKey(int64_t cx, int64_t cy) { return int64_t(uint64_t(cx) << 32) | int64_t(uint32_t(cy)); }

// True when the ring's own edges and corners leave room for the arcs: no
// zero-length edge, and on every edge the tangent lengths of the arcs at
// both ends fit.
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
    const t_Vec e = sub(point(ring[(i + 1) % n]), point(ring[i]));
    if (corners[i].k + corners[(i + 1) % n].k + 1.0 >= std::sqrt(dot(e, e))) {
      return false;
    }
  }
  return true;
}

// True when no two edges that do not follow each other on one ring come
// within r of each other.  Edges are entered in a grid of square cells (of
// side the median edge length, at least r), each in every cell that its
// points' r / 2 neighbourhoods reach: two points closer than r then share
// the cell of their midpoint, so only edges of one cell are compared.  A
// grid crowded beyond a few comparisons an edge answers false (the caller
// then takes the offsets), which keeps the test linear in the edges.
bool edgesApart(const ClipperLib::Paths &paths, double r)
{
  std::vector<t_Edge> edges;
  std::vector<double> lengths;
  for (uint32_t k = 0; k < uint32_t(paths.size()); ++k) {
    const ClipperLib::Path &ring = paths[k];
    const uint32_t n = uint32_t(ring.size());
    for (uint32_t i = 0; i < n; ++i) {
      edges.push_back({k, i});
      const t_Vec ab = sub(point(ring[(i + 1) % n]), point(ring[i]));
      lengths.push_back(std::sqrt(dot(ab, ab)));
    }
  }
  if (edges.empty()) {
    return true;
  }
  std::vector<double> sorted = lengths;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  const double side = std::max(r, sorted[sorted.size() / 2]);
  const double reach = 0.5 * r;

  std::vector<t_CellEntry> entries;
  entries.reserve(edges.size() * 4);
  std::vector<int64_t> keys;
  for (uint32_t id = 0; id < uint32_t(edges.size()); ++id) {
    const ClipperLib::Path &ring = paths[edges[id].ring];
    const t_Vec a = point(ring[edges[id].index]), b = point(ring[(edges[id].index + 1) % ring.size()]);
    const t_Vec ab = sub(b, a);
    // Pieces no longer than a cell: with their reach each spans at most
    // 3 x 3 cells.
    const int pieces = std::max(1, int(std::ceil(lengths[id] / side)));
    keys.clear();
    for (int s = 0; s < pieces; ++s) {
      const double t0 = double(s) / pieces, t1 = double(s + 1) / pieces;
      const double x0 = a.x + t0 * ab.x, y0 = a.y + t0 * ab.y, x1 = a.x + t1 * ab.x, y1 = a.y + t1 * ab.y;
      const int64_t cx0 = int64_t(std::floor((std::min(x0, x1) - reach) / side));
      const int64_t cx1 = int64_t(std::floor((std::max(x0, x1) + reach) / side));
      const int64_t cy0 = int64_t(std::floor((std::min(y0, y1) - reach) / side));
      const int64_t cy1 = int64_t(std::floor((std::max(y0, y1) + reach) / side));
      for (int64_t cx = cx0; cx <= cx1; ++cx) {
        for (int64_t cy = cy0; cy <= cy1; ++cy) {
          keys.push_back(cellKey(cx, cy));
        }
      }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (int64_t key : keys) {
      entries.push_back({key, id});
    }
  }
  std::sort(entries.begin(), entries.end());

  const double r2 = r * r;
  auto follows = [&](const t_Edge &e, const t_Edge &f) {
    if (e.ring != f.ring) {
      return false;
    }
    const uint32_t n = uint32_t(paths[e.ring].size());
    return e.index == f.index || (e.index + 1) % n == f.index || (f.index + 1) % n == e.index;
  };
  size_t budget = 16 * edges.size() + 64;
  for (size_t b = 0; b < entries.size();) {
    size_t e = b + 1;
    while (e < entries.size() && entries[e].cell == entries[b].cell) {
      ++e;
    }
    const size_t m = e - b;
    if (m * (m - 1) / 2 > budget) {
      return false;
    }
    budget -= m * (m - 1) / 2;
    for (size_t i = b; i < e; ++i) {
      const t_Edge &E = edges[entries[i].edge];
      const ClipperLib::Path &P = paths[E.ring];
      const t_Vec p0 = point(P[E.index]), p1 = point(P[(E.index + 1) % P.size()]);
      for (size_t j = i + 1; j < e; ++j) {
        const t_Edge &F = edges[entries[j].edge];
        if (follows(E, F)) {
          continue;
        }
        const ClipperLib::Path &Q = paths[F.ring];
        if (segmentDistance2(p0, p1, point(Q[F.index]), point(Q[(F.index + 1) % Q.size()])) < r2) {
          return false;
        }
      }
    }
    b = e;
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
    const int steps = std::max(1, int(std::lround(perRadian * corners[i].phi)));
    for (int s = 0; s <= steps; ++s) {
      // Clockwise from the first tangent point to the second.
      const double ang = -corners[i].phi * double(s) / double(steps);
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

bool onlyCornersClose(const ClipperLib::Paths &paths, double d)
{
  std::vector<t_Corner> corners;
  for (const ClipperLib::Path &ring : paths) {
    if (ring.size() < 3 || !cornersFit(ring, d, corners)) {
      return false;
    }
  }
  return edgesApart(paths, 2.0 * d + c_MarginUnits);
}

void close(const ClipperLib::Paths &paths, double d, ClipperLib::Paths &out)
{
  out.clear();
  if (!onlyCornersClose(paths, d)) {
    closeByOffsets(paths, d, out);
    return;
  }
  const double perRadian = stepsPerRadian(d);
  std::vector<t_Corner> corners;
  out.reserve(paths.size());
  for (const ClipperLib::Path &ring : paths) {
    cornersFit(ring, d, corners);
    ClipperLib::Path r;
    withArcs(ring, corners, d, perRadian, r);
    if (r.size() >= 3) {
      out.push_back(std::move(r));
    }
  }
}

} // namespace GapClosing
