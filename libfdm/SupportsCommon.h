#pragma once
// The geometry every support generator does the same way: conversions
// between Clipper points and tuples, vector measures and regions prepared
// for many inside tests.  What the supports read of the settings comes in
// their records (SupportsParameters.h).
//
// Units: slice grid units (xy_mm_per_int mm).

#include "LibOrn/Math/Tuple.h"
#include "libsupports/SupportsGeometry.h"

#include <clipper/clipper.hpp>

#include <vector>

namespace SupportsCommon {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef LibOrn::Math::Tuple<float, 3> v3f;

typedef LibOrn::Math::Tuple<double, 2> v2d;

// Clipper points and tuples; doubles become integers by truncation.
inline ClipperLib::IntPoint toIntPoint(const v2i &v)
{
  return ClipperLib::IntPoint(v.x, v.y, 0);
}
inline v2i toV2i(const ClipperLib::IntPoint &p)
{
  return v2i(int(p.X), int(p.Y));
}
inline v2i toV2i(const v2d &p)
{
  return v2i(int(p.x), int(p.y));
}
inline v2d toV2d(const ClipperLib::IntPoint &p)
{
  return v2d(double(p.X), double(p.Y));
}
inline ClipperLib::IntPoint truncated(const v2d &p)
{
  return ClipperLib::IntPoint(ClipperLib::cInt(p.x), ClipperLib::cInt(p.y), 0);
}
double norm(const v2d &v);
// v / |v|, or (0, 0) for a vector not longer than 1e-9.
v2d normalized(const v2d &v);
inline double dot(const v2d &a, const v2d &b)
{
  return a.x * b.x + a.y * b.y;
}
// A region prepared for many inside tests: each polygon's box and
// orientation are found once, and a polygon whose box misses the point is
// not examined.  Answers as PathTools::pointInPolygon with holesAreCCW
// false (a point on a boundary counts as in that polygon).
class t_Region
{
public:
  t_Region() {}
  explicit t_Region(const ClipperLib::Paths &polys);
  bool contains(const ClipperLib::IntPoint &p) const;
  // Also true when one of the seven probes at `tolerance` grid units
  // (angles 2 pi k / 7) is inside.
  bool contains(const ClipperLib::IntPoint &p, float tolerance) const;
  bool empty() const { return m_Polys.empty(); }

private:
  struct t_Poly
  {
    const ClipperLib::Path *path;
    ClipperLib::cInt x0, y0, x1, y1;
    int weight; // +1 outer contour, -1 hole
  };
  std::vector<t_Poly> m_Polys;
};

// Inside test of a grid point (boundary flag false).
bool insideRegion(const ClipperLib::IntPoint &p, const ClipperLib::Paths &region);
bool insideRegion(const v2i &p, const ClipperLib::Paths &region);

} // namespace SupportsCommon
