#pragma once
// Planes, convex polygons of at most 48 points, and convex brushes made
// from their bounding planes, as level files describe solids.
//
// A plane is n.x - d = 0; its front side is where n.x - d > 0.  A brush is
// the intersection of the front sides of its planes; each face polygon is
// the part of its plane in front of every other plane, clockwise seen from
// outside the brush:
//   Brush b;
//   b.build(sides);                    // or b.addPlaneCW(plane, "stone", uv) one by one
//   b.m_Polygons[i] is the face of b.m_Planes[i].

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"

#include <string>
#include <vector>

#define LIBORN_POLYGON_MAX_VERTICES 48

namespace LibOrn {
namespace Geometry {

template <int T_N, class T> struct Plane;

// A plane of reals T: float as files and meshes hold them, double where a
// brush is solved.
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

// One side of a brush as a file gives it.
struct t_BrushSide
{
  Plane<3, float> plane;
  std::string material;
  Math::Tuple<float, 6> uvTransform;
};

class Brush
{
public:
  // Makes the brush of `sides` (replacing what it held) in O(n log n) for n
  // sides.  Sides that bound no face of a closed brush are left out and the
  // others keep their order; of sides that give the same plane (after
  // scaling the normal to unit length) only the first is kept.  An open
  // brush keeps every side: which of them bound it is only known once it
  // is closed, and its faces are not meant to be drawn.  A brush thinner
  // than about 2e-6 has no faces.  A side whose normal cannot be framed
  // (Math::frame) is reported on standard error and left out.  Throws Fatal
  // for a side with a value that is not finite, and PolygonOverflow for a
  // face of more than 48 corners.
  void build(const std::vector<t_BrushSide> &sides);

  // Adds one bounding plane: clips the faces already there, and adds the
  // plane with its face unless the plane misses the closed brush (or
  // repeats one of its planes).  Once the brush is closed, a face that
  // loses all its area leaves the lists, the last entry taking its place.
  // Each call costs as much as build(), so a brush of many sides is made
  // with build().  Errors as build().
  void addPlaneCW(const Plane<3, float> &plane, const std::string &material,
                  const Math::Tuple<float, 6> &uvTransform);

  // False when the planes leave the brush open on some side: its faces
  // then reach the starting squares of half size 1e6 about the feet of
  // their planes (or, for many sides, the box of that half size about the
  // origin).  A brush with no faces is closed.
  bool closed() const { return m_Closed; }

  // One entry per plane with a face in each list, each face counter-
  // clockwise seen from the front of its plane.  Each corner is one point
  // for all the faces that meet there, placed from their planes and rounded
  // to float once, so faces that meet share their corners exactly wherever
  // the brush lies.  Corners closer than about 1e-6 of the brush's size or
  // of their distance from the origin (but never more than a hundredth of
  // the brush's thickness) are one corner.  Changing m_Polygons does not
  // change the faces of later calls.
  std::vector<Polygon3f> m_Polygons;
  std::vector<Plane<3, float>> m_Planes;
  std::vector<std::string> m_Materials;
  std::vector<Math::Tuple<float, 6>> m_UVTrsfms;

private:
  // The face of every side (empty for one without) and whether the side is
  // used (not a repeat, and framed); whether the brush is closed.
  static bool facesOf(const std::vector<t_BrushSide> &sides, std::vector<Polygon3f> &faces,
                      std::vector<bool> &usable);

  bool m_Closed = true;
};

} // namespace Geometry
} // namespace LibOrn
