#pragma once
// Planes, convex polygons of at most 48 points, and convex brushes built
// plane by plane, as level files describe solids.
//
// A plane is n.x - d = 0; its front side is where n.x - d > 0.  A brush is
// the intersection of the front sides of its planes; each face polygon is
// the part of its plane in front of every other plane, clockwise seen from
// outside the brush:
//   Brush b;
//   for (const Plane<3, float> &p : sides) b.addPlaneCW(p, "stone", uvTransform);
//   b.m_Polygons[i] is the face of b.m_Planes[i].

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"

#include <string>
#include <vector>

#define LIBORN_POLYGON_MAX_VERTICES 48

namespace LibOrn {
namespace Geometry {

template <int T_N, class T> struct Plane;

// A plane of reals T: float as files and meshes hold them, double where the
// cuts of large squares have to stay exact (Brush).
template <class T> struct Plane<3, T>
{
  T d = T(0);                // offset along the normal
  Math::Tuple<T, 3> n{T(0)}; // normal

  Plane() = default;
  Plane(const Math::Tuple<T, 3> &normal, T offset) : d(offset), n(normal) {}
  // n.p - d: positive in front.
  T distance(const Math::Tuple<T, 3> &p) const { return Math::dot(n, p) - d; }
};

// A polygon that would need more than LIBORN_POLYGON_MAX_VERTICES points:
// the input that led to it is refused.  A Fatal of its own kind so that the
// brush builder, which skips planes it cannot frame, does not swallow it.
class PolygonOverflow : public Errors::Fatal
{
public:
  PolygonOverflow();
};

template <int T_N, class T_Point, class T_Real> class Polygon;

// A convex polygon of reals T (float or double; both are built).
template <class T> class Polygon<3, Math::Tuple<T, 3>, T>
{
public:
  typedef Math::Tuple<T, 3> t_Point;

  Polygon() = default;
  // The square of half size `halfSize` around d.n / |n|^2 in the plane, its points
  // counter-clockwise seen from the front.  Throws the Fatal of
  // LibOrn::Math::frame for a normal too short to frame (the test is made in
  // float for both kinds, so that both refuse the same planes).
  Polygon(const Plane<3, T> &plane, T halfSize);

  // Throws PolygonOverflow when the polygon is full.
  void add(const t_Point &p);
  int size() const { return m_NumPts; }
  const t_Point &operator[](int i) const { return m_Pts[i]; }
  t_Point &operator[](int i) { return m_Pts[i]; }
  void clear() { m_NumPts = 0; }

  // Splits by `plane`: 0 the polygon lies in it (both outputs copies), 1 all
  // in front (front a copy, back empty), 2 nothing in front (back a copy,
  // front empty), -1 split into both.  Points keep their order; a point is
  // on the plane within 1e-9 in float, 1e-6 in double (the distance
  // computed in T).
  int cut(const Plane<3, T> &plane, Polygon &front, Polygon &back) const;

  t_Point m_Pts[LIBORN_POLYGON_MAX_VERTICES];
  int m_NumPts = 0;
};

typedef Polygon<3, Math::Tuple<float, 3>, float> Polygon3f;
typedef Polygon<3, Math::Tuple<double, 3>, double> Polygon3d;

extern template class Polygon<3, Math::Tuple<float, 3>, float>;
extern template class Polygon<3, Math::Tuple<double, 3>, double>;

class Brush
{
public:
  // Adds one bounding plane: clips the faces already there, and adds the
  // plane with its face unless the plane misses the brush.  A plane whose
  // normal cannot be framed is reported on standard error and skipped;
  // PolygonOverflow is thrown on.
  void addPlaneCW(const Plane<3, float> &plane, const std::string &material,
                  const Math::Tuple<float, 6> &uvTransform);

  // One entry per plane in each list.  A face is computed in double and
  // rounded to float once, so a corner that several faces share is the same
  // float point in each of them, within half a float step of the exact
  // corner however far the brush lies from the origin (the starting squares
  // reach 1e6, where a float step is 1/16).  Changing m_Polygons does not
  // change the cuts of planes added later.
  std::vector<Polygon3f> m_Polygons;
  std::vector<Plane<3, float>> m_Planes;
  std::vector<std::string> m_Materials;
  std::vector<Math::Tuple<float, 6>> m_UVTrsfms;

private:
  void removeFace(size_t i);

  // The faces in double, one per plane.
  std::vector<Polygon3d> m_ExactPolygons;
};

} // namespace Geometry
} // namespace LibOrn
