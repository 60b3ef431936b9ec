// Measures of polygon sets, inside tests, lengths and closest points.

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"
#include "libcore/Geom2D.h"
#include "libcore/SegmentTree.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace PathTools {

namespace {

// Twice the signed area of one closed polygon (shoelace sum), 64 bits.
template <class T_Points, class T_Get> int64_t doubleAreaOf(const T_Points &poly, T_Get get)
{
  // Coordinates are widened before multiplying, so products of two ints do not overflow. The index
  // wraps to add the closing edge. The square (0,0), (10,0), (10,10), (0,10) sums 0 + 100 + 100 +
  // 0 = 200, twice its area; reversed it gives -200.
  int64_t sum = 0;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const auto a = get(poly[i]);
    const auto b = get(poly[(i + 1) % n]);
    sum += int64_t(a.x) * int64_t(b.y) - int64_t(b.x) * int64_t(a.y);
  }
  return sum;
}

// Sum of the Euclidean lengths of the consecutive segments.
template <class T_Points, class T_Get> double polylineLength(const T_Points &poly, T_Get get)
{
  double sum = 0.0;
  // Starting at 1 leaves the closing edge out and makes empty and one-point lines give 0.
  for (size_t i = 1; i < poly.size(); ++i) {
    const auto a = get(poly[i - 1]);
    const auto b = get(poly[i]);
    const double dx = double(int64_t(b.x) - int64_t(a.x));
    const double dy = double(int64_t(b.y) - int64_t(a.y));
    sum += std::sqrt(dx * dx + dy * dy);
  }
  return sum;
}

inline Geom2D::v2l planarOf(const ClipperLib::IntPoint &p)
{
  return Geom2D::v2l(p.X, p.Y);
}
inline const v2i &planarOf(const v2i &p)
{
  return p;
}
// Cuts coordinates to 32 bits, whereas planarOf keeps all 64; the two agree only while coordinates
// fit an int.
inline v2i low32Of(const ClipperLib::IntPoint &p)
{
  return Geom2D::to_v2i(p);
}

inline int64_t sqDistance64(const v2i &a, const v2i &b)
{
  // Widened before subtracting, because the difference of two ints may not fit an int.
  const int64_t dx = int64_t(a.x) - int64_t(b.x);
  const int64_t dy = int64_t(a.y) - int64_t(b.y);
  return dx * dx + dy * dy;
}

// One step of the area-weighted walk of pathPCA over every closed polygon:
// f(prev, cur) with the points relative to origin.
template <class F> void forEachPCAStep(const ClipperLib::Paths &polys, const v2d &origin, F f)
{
  for (const ClipperLib::Path &p : polys) {
    const size_t n = p.size();
    if (n == 0) {
      continue;
    }
    v2d prev(double(p[0].X) - origin.x, double(p[0].Y) - origin.y);
    // Running to n inclusive makes the last step return to point 0, so the closing edge is
    // counted.
    for (size_t i = 1; i <= n; ++i) {
      const v2d cur(double(p[i % n].X) - origin.x, double(p[i % n].Y) - origin.y);
      f(prev, cur);
      prev = cur;
    }
  }
}

} // namespace

int64_t area(const ClipperLib::Paths &polys)
{
  int64_t sum = 0;
  for (const ClipperLib::Path &p : polys) {
    sum += doubleAreaOf(p, [](const ClipperLib::IntPoint &q) { return planarOf(q); });
  }
  // Halving after the sum keeps odd halves: two triangles of doubled area 1 give 2 / 2 = 1, where
  // halving each first would give 0. Holes wound the other way subtract themselves.
  return sum / 2;
}

int64_t area(const t_Polyline &poly)
{
  return doubleAreaOf(poly, [](const v2i &q) { return planarOf(q); }) / 2;
}

int64_t perimeterSq(const ClipperLib::Paths &polys)
{
  int64_t sum = 0;
  for (const ClipperLib::Path &p : polys) {
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
      // Squares are summed edge by edge, so the result depends on how edges are divided: one edge
      // of length 10 adds 100, but cut in the middle it adds 25 + 25 = 50.
      sum += sqDistance64(low32Of(p[i]), low32Of(p[(i + 1) % n]));
    }
  }
  return sum;
}

LibOrn::Geometry::AAB<2, int> bbox(const ClipperLib::Paths &polys)
{
  LibOrn::Geometry::AAB<2, int> box;
  for (const ClipperLib::Path &p : polys) {
    for (const ClipperLib::IntPoint &q : p) {
      box.addPoint(low32Of(q));
    }
  }
  return box;
}

LibOrn::Geometry::AAB<2, float> bbox_f(const ClipperLib::Paths &polys)
{
  LibOrn::Geometry::AAB<2, float> box;
  for (const ClipperLib::Path &p : polys) {
    for (const ClipperLib::IntPoint &q : p) {
      box.addPoint(Geom2D::to_v2f(q));
    }
  }
  return box;
}

void pathPCA(const ClipperLib::Paths &polys, v2d &center, v2d &axis1, v2d &axis2)
{
  double sx = 0.0, sy = 0.0, total = 0.0;
  forEachPCAStep(polys, v2d(0.0, 0.0), [&](const v2d &prev, const v2d &cur) {
    // Minus the signed area of the triangle (origin, prev, cur). The sums below weight that
    // triangle's centroid, (prev + cur) / 3, and the sign cancels when they are divided by total.
    const double w = (cur.x * prev.y - cur.y * prev.x) / 2.0;
    sx += w * (cur.x + prev.x) / 3.0;
    sy += w * (cur.y + prev.y) / 3.0;
    total += w;
  });
  axis1 = v2d(0.0, 0.0);
  axis2 = v2d(0.0, 0.0);
  bool anyPoint = false;
  for (const ClipperLib::Path &p : polys) {
    anyPoint = anyPoint || !p.empty();
  }
  if (!anyPoint) {
    center = v2d(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    return;
  }
  center = v2d(sx / total, sy / total);

  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  // The second pass needs the finished centre, as its triangles fan out from there. Each one
  // counts as a point mass at its centroid, so its own spread is not included.
  forEachPCAStep(polys, center, [&](const v2d &prev, const v2d &cur) {
    const double w = (cur.x * prev.y - cur.y * prev.x) / 2.0;
    const double mx = (cur.x + prev.x) / 3.0;
    const double my = (cur.y + prev.y) / 3.0;
    sxx += w * mx * mx;
    syy += w * my * my;
    sxy += w * mx * my;
  });
  // The step weights are minus the triangle areas of counter-clockwise
  // outlines: moments of a set whose total area is negative carry the
  // opposite sign, which would put the minor axis first.  With the sign of
  // the total taken out, the first axis is the major one whatever the
  // orientation.
  if (total < 0.0) {
    sxx = -sxx;
    syy = -syy;
    sxy = -sxy;
  }
  // Eigenvalues of the symmetric matrix (sxx, sxy; sxy, syy) are mean ± h, and h >= 0 puts the
  // larger first. For sxx = 50, syy = 20, sxy = 20: h = 25, mean = 35, so l1 = 60 and l2 = 10.
  const double h = std::sqrt(4.0 * sxy * sxy + (sxx - syy) * (sxx - syy)) / 2.0;
  const double mean = (sxx + syy) / 2.0;
  const double l1 = mean + h;
  const double l2 = mean - h;
  // A vanishing eigenvalue leaves both axes at the zero vectors set earlier.
  if (std::fabs(l1) < 2.220446e-16 || std::fabs(l2) < 2.220446e-16) {
    return;
  }
  // Must precede the formula below: with sxy = 0 and sxx the larger moment, l1 equals sxx and the
  // first axis would be a zero vector.
  if (std::fabs(sxy) < 10.0) {
    axis1 = v2d(1.0, 0.0);
    axis2 = v2d(0.0, 1.0);
    return;
  }
  // (-sxy, sxx - l) solves the eigenvector equation for l; the numbers above give (-20, -10) and
  // (-20, 40), which are perpendicular.
  axis1 = LibOrn::Math::normalize_safe(v2d(-sxy, sxx - l1));
  axis2 = LibOrn::Math::normalize_safe(v2d(-sxy, sxx - l2));
}

bool pointInPolygon(const ClipperLib::IntPoint &p, const ClipperLib::Paths &polys, bool holesAreCCW)
{
  int counter = 0;
  for (const ClipperLib::Path &poly : polys) {
    // Clipper returns 0 outside, 1 inside and -1 on the boundary, so the test is against 0 rather
    // than for a positive value.
    if (ClipperLib::PointInPolygon(p, poly) != 0) {
      // With clockwise holes and holesAreCCW false, a point in a hole counts 1 - 1 = 0 and is
      // outside; on an island within that hole it counts 1 again.
      counter += (ClipperLib::Orientation(poly) != holesAreCCW) ? 1 : -1;
    }
  }
  return counter > 0;
}

bool pointInPolygon(const ClipperLib::IntPoint &p, const ClipperLib::Paths &polys, float tolerance,
                    bool holesAreCCW)
{
  if (pointInPolygon(p, polys, holesAreCCW)) {
    return true;
  }
  if (tolerance == 0.0f) {
    return false;
  }
  for (int k = 0; k < 7; ++k) {
    const double a = 2.0 * M_PI * k / 7.0;
    // Offsets truncate toward zero: tolerance 10 and k = 1 give (6.23, 7.82), probed at (+6, +7).
    const ClipperLib::IntPoint probe(p.X + ClipperLib::cInt(tolerance * std::cos(a)),
                                     p.Y + ClipperLib::cInt(tolerance * std::sin(a)), p.Z);
    if (pointInPolygon(probe, polys, holesAreCCW)) {
      return true;
    }
  }
  return false;
}

double pathLength(const ClipperLib::Path &path, float factor)
{
  return polylineLength(path, [](const ClipperLib::IntPoint &q) { return planarOf(q); }) * factor;
}

double pathLength(const t_Polyline &path, float factor)
{
  return polylineLength(path, [](const v2i &q) { return planarOf(q); }) * factor;
}

double lengthOfPath(const t_Polyline &path)
{
  return polylineLength(path, [](const v2i &q) { return q; });
}

double lengthOfPath(const ClipperLib::Path &path)
{
  return polylineLength(path, [](const ClipperLib::IntPoint &q) { return low32Of(q); });
}

double lengthOfPaths(const ClipperLib::Paths &paths)
{
  double sum = 0.0;
  for (const ClipperLib::Path &p : paths) {
    sum += lengthOfPath(p);
  }
  return sum;
}

int closestPathPoint(const t_Polyline &path, v2i p)
{
  int closest = -1;
  int64_t best = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const int64_t d = sqDistance64(path[i], p);
    // The first vertex is taken unconditionally, so the initial value of best is never compared;
    // the strict comparison then keeps the lowest index among equals.
    if (closest < 0 || d < best) {
      best = d;
      closest = int(i);
    }
  }
  orn_assert(closest > -1);
  return closest;
}

v2i closestPathsPoint(const std::vector<t_Polyline> &paths, v2i p)
{
  v2i best(-1, -1);
  int64_t bestDistance = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    // An empty polyline anywhere in the list trips the assertion in closestPathPoint; only an
    // empty list reaches the (-1, -1) result.
    const int j = closestPathPoint(paths[i], p);
    const int64_t d = sqDistance64(paths[i][size_t(j)], p);
    if (best.x < 0 || d < bestDistance) {
      bestDistance = d;
      best = v2i(int(i), j);
    }
  }
  return best;
}

v2f closestPointOnSegment(const v2i &p, const v2i &a, const v2i &b, float &dist)
{
  const v2d c = SegmentTree::closestPointOnSegment(p, a, b);
  // Measured from the double-precision point, before the result is narrowed to float.
  dist = float(std::hypot(c.x - p.x, c.y - p.y));
  return v2f(float(c.x), float(c.y));
}

v2f closestPointOnPath(const v2i &p, const t_Polyline &o, float &dist, int &segment)
{
  dist = FLT_MAX;
  segment = -1;
  int _closest_p = -1;
  v2f best;
  for (size_t i = 0; i < o.size(); ++i) {
    float d = 0.0f;
    const v2f c = closestPointOnSegment(p, o[i], o[(i + 1) % o.size()], d);
    // On equal distances the lower segment index stays, so a tie at vertex 0 reports segment 0,
    // not the last one.
    if (d < dist) {
      dist = d;
      segment = int(i);
      _closest_p = int(i);
      best = c;
    }
  }
  orn_assert(_closest_p != -1);
  return best;
}

} // namespace PathTools
