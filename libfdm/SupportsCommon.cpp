/*
 * Vector measures and inside tests for the support generators. insideRegion() passes the whole
 * region to PathTools on each call, while t_Region sums the signs of the polygons that hold the
 * point. t_Region keeps pointers to the paths it was built from, so they must outlive it and stay
 * in place.
 */
#include "libfdm/SupportsCommon.h"

#include "libcore/PathTools.h"

#include <algorithm>
#include <cmath>

namespace SupportsCommon {

double norm(const v2d &v)
{
  return std::sqrt(v.x * v.x + v.y * v.y);
}

v2d normalized(const v2d &v)
{
  const double l = norm(v);
  return l > 1e-9 ? v * (1.0 / l) : v2d(0.0, 0.0);
}

bool insideRegion(const ClipperLib::IntPoint &p, const ClipperLib::Paths &region)
{
  return PathTools::pointInPolygon(ClipperLib::IntPoint(p.X, p.Y, 0), region, false);
}

t_Region::t_Region(const ClipperLib::Paths &polys)
{
  for (const ClipperLib::Path &poly : polys) {
    if (poly.empty()) {
      continue;
    }
    t_Poly q{&poly, poly[0].X, poly[0].Y, poly[0].X, poly[0].Y, ClipperLib::Orientation(poly) ? 1 : -1};
    for (const ClipperLib::IntPoint &v : poly) {
      q.x0 = std::min(q.x0, v.X);
      q.y0 = std::min(q.y0, v.Y);
      q.x1 = std::max(q.x1, v.X);
      q.y1 = std::max(q.y1, v.Y);
    }
    m_Polys.push_back(q);
  }
}

bool t_Region::contains(const ClipperLib::IntPoint &p) const
{
  int counter = 0;
  for (const t_Poly &q : m_Polys) {
    if (p.X < q.x0 || p.X > q.x1 || p.Y < q.y0 || p.Y > q.y1) {
      continue;
    }
    if (ClipperLib::PointInPolygon(ClipperLib::IntPoint(p.X, p.Y, 0), *q.path) != 0) {
      // Inside a hole the sum is 1 - 1 = 0, so outside; on an island within that hole it is 1 - 1
      // + 1 = 1, so inside.
      counter += q.weight;
    }
  }
  return counter > 0;
}

bool t_Region::contains(const ClipperLib::IntPoint &p, float tolerance) const
{
  if (contains(p)) {
    return true;
  }
  if (tolerance == 0.0f) {
    return false;
  }
  // Offsets are truncated towards zero: tolerance 100 gives (62, 78) for k = 1, and a tolerance
  // below 1 only probes p again.
  for (int k = 0; k < 7; ++k) {
    const double a = 2.0 * M_PI * k / 7.0;
    if (contains(ClipperLib::IntPoint(p.X + ClipperLib::cInt(tolerance * std::cos(a)),
                                      p.Y + ClipperLib::cInt(tolerance * std::sin(a)), 0))) {
      return true;
    }
  }
  return false;
}

bool insideRegion(const v2i &p, const ClipperLib::Paths &region)
{
  return insideRegion(toIntPoint(p), region);
}

} // namespace SupportsCommon
