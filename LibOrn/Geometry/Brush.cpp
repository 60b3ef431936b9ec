#include "LibOrn/Geometry/Brush.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"

#include <iostream>

using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Geometry {

namespace {

// Half size of the square a new face starts from: larger than any level.
const double c_FaceStartHalfSize = 1000000.0;

// How close to a cutting plane a point counts as on it.  In double the
// distances of points of the starting squares (1e6 away) carry errors of
// some 1e-9, so a tighter bound would split faces at points that are
// already on the plane, leaving near copies of their corners.
template <class T> double onPlane();
template <> double onPlane<float>()
{
  return 1e-9;
}
template <> double onPlane<double>()
{
  return 1e-6;
}

} // namespace

PolygonOverflow::PolygonOverflow()
    : Errors::Fatal("LibOrn::Geometry::Polygon - a polygon of more than %d vertices",
                    LIBORN_POLYGON_MAX_VERTICES)
{
}

namespace {

std::pair<Tuple<float, 3>, Tuple<float, 3>> frameOf(const Tuple<float, 3> &n)
{
  return Math::frame(n);
}

// The frame of Math::frame, its branch and its refusal decided in float on
// the float normal the double one was made from, its vectors in double.
std::pair<Tuple<double, 3>, Tuple<double, 3>> frameOf(const Tuple<double, 3> &n)
{
  const Tuple<float, 3> f(n);
  const float c_MinSqLength = 1e-5f; // as Math::frame
  Tuple<double, 3> t1;
  if (f.x * f.x + f.y * f.y >= c_MinSqLength) {
    t1 = Math::normalize(Tuple<double, 3>(-n.y, n.x, 0.0));
  } else if (f.x * f.x + f.z * f.z >= c_MinSqLength) {
    t1 = Math::normalize(Tuple<double, 3>(n.z, 0.0, -n.x));
  } else {
    Math::frame(f); // throws its Fatal
  }
  return std::make_pair(t1, Math::normalize(Math::cross(n, t1)));
}

} // namespace

template <class T> Polygon<3, Tuple<T, 3>, T>::Polygon(const Plane<3, T> &plane, T halfSize)
{
  const std::pair<t_Point, t_Point> f = frameOf(plane.n);
  // d.n / |n|^2 lies in the plane also when the normal is not quite of unit
  // length (file normals are rounded): d.n would miss it by d (|n|^2 - 1).
  const t_Point c = plane.n * (plane.d / Math::dot(plane.n, plane.n));
  const t_Point a = f.first * halfSize, b = f.second * halfSize;
  add(c - a - b);
  add(c + a - b);
  add(c + a + b);
  add(c - a + b);
}

template <class T> void Polygon<3, Tuple<T, 3>, T>::add(const t_Point &p)
{
  if (m_NumPts >= LIBORN_POLYGON_MAX_VERTICES) {
    throw PolygonOverflow();
  }
  m_Pts[m_NumPts++] = p;
}

template <class T>
int Polygon<3, Tuple<T, 3>, T>::cut(const Plane<3, T> &plane, Polygon &front, Polygon &back) const
{
  front.clear();
  back.clear();
  T h[LIBORN_POLYGON_MAX_VERTICES];
  int side[LIBORN_POLYGON_MAX_VERTICES];
  int numFront = 0, numBack = 0, numOn = 0;
  for (int i = 0; i < m_NumPts; ++i) {
    h[i] = plane.distance(m_Pts[i]);
    side[i] = double(h[i]) > onPlane<T>() ? 1 : double(h[i]) < -onPlane<T>() ? -1 : 0;
    numFront += side[i] == 1;
    numBack += side[i] == -1;
    numOn += side[i] == 0;
  }
  if (numOn > 2) {
    front = *this;
    back = *this;
    return 0;
  }
  if (numFront == 0) {
    back = *this;
    return 2;
  }
  if (numBack == 0) {
    front = *this;
    return 1;
  }
  for (int i = 0; i < m_NumPts; ++i) {
    const int j = (i + 1) % m_NumPts;
    if (side[i] >= 0) {
      front.add(m_Pts[i]);
    }
    if (side[i] <= 0) {
      back.add(m_Pts[i]);
    }
    if (side[i] != 0 && side[j] == -side[i]) {
      const T m = h[i] / (h[i] - h[j]);
      const t_Point x = m_Pts[i] + (m_Pts[j] - m_Pts[i]) * m;
      front.add(x);
      back.add(x);
    }
  }
  return -1;
}

template class Polygon<3, Tuple<float, 3>, float>;
template class Polygon<3, Tuple<double, 3>, double>;

namespace {

Plane<3, double> exact(const Plane<3, float> &p)
{
  return Plane<3, double>(Tuple<double, 3>(p.n), double(p.d));
}

// The face rounded to float.  A point that rounds onto the one before it is
// dropped: it would only make a triangle without area.
Polygon3f rounded(const Polygon3d &face)
{
  Polygon3f r;
  for (int i = 0; i < face.size(); ++i) {
    const Tuple<float, 3> p(face[i]);
    if (r.size() == 0 || !(p == r[r.size() - 1])) {
      r.add(p);
    }
  }
  while (r.size() > 1 && r[0] == r[r.size() - 1]) {
    --r.m_NumPts;
  }
  return r;
}

} // namespace

void Brush::removeFace(size_t i)
{
  m_ExactPolygons[i] = m_ExactPolygons.back();
  m_ExactPolygons.pop_back();
  m_Polygons[i] = m_Polygons.back();
  m_Planes[i] = m_Planes.back();
  m_Materials[i] = m_Materials.back();
  m_UVTrsfms[i] = m_UVTrsfms.back();
  m_Polygons.pop_back();
  m_Planes.pop_back();
  m_Materials.pop_back();
  m_UVTrsfms.pop_back();
}

void Brush::addPlaneCW(const Plane<3, float> &plane, const std::string &material,
                       const Tuple<float, 6> &uvTransform)
{
  try {
    const Plane<3, double> cutter = exact(plane);
    Polygon3d front, back;
    for (size_t i = 0; i < m_ExactPolygons.size();) {
      const int r = m_ExactPolygons[i].cut(cutter, front, back);
      if (r == 2) {
        removeFace(i); // the moved face is examined next
        continue;
      }
      if (r != 0) {
        m_ExactPolygons[i] = front;
        m_Polygons[i] = rounded(front);
      }
      ++i;
    }
    Polygon3d face(cutter, c_FaceStartHalfSize);
    for (const Plane<3, float> &other : m_Planes) {
      const int r = face.cut(exact(other), front, back);
      if (r == 2) {
        return; // the plane does not touch the brush
      }
      if (r != 0) {
        face = front;
      }
    }
    m_ExactPolygons.push_back(face);
    m_Polygons.push_back(rounded(face));
    m_Planes.push_back(plane);
    m_Materials.push_back(material);
    m_UVTrsfms.push_back(uvTransform);
  } catch (PolygonOverflow &) {
    throw;
  } catch (Errors::Fatal &e) {
    std::cerr << e.message() << std::endl;
  }
  orn_assert(m_Planes.size() == m_Polygons.size());
  orn_assert(m_Planes.size() == m_Materials.size());
  orn_assert(m_Planes.size() == m_UVTrsfms.size());
  orn_assert(m_Planes.size() == m_ExactPolygons.size());
}

} // namespace Geometry
} // namespace LibOrn
