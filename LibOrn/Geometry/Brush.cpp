#include "LibOrn/Geometry/Brush.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"

#include <iostream>

using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Geometry {

namespace {

// Half size of the square a new face starts from: larger than any level.
const float c_FaceStartHalfSize = 1000000.0f;
const double c_OnPlane = 1e-9;

} // namespace

float Plane<3, float>::distance(const Tuple<float, 3> &p) const
{
  return Math::dot(n, p) - d;
}

PolygonOverflow::PolygonOverflow()
    : Errors::Fatal("LibOrn::Geometry::Polygon - a polygon of more than %d vertices",
                    LIBORN_POLYGON_MAX_VERTICES)
{
}

Polygon3f::Polygon(const Plane<3, float> &plane, float halfSize)
{
  const std::pair<t_Point, t_Point> f = Math::frame(plane.n);
  const t_Point c = plane.n * plane.d, a = f.first * halfSize, b = f.second * halfSize;
  add(c - a - b);
  add(c + a - b);
  add(c + a + b);
  add(c - a + b);
}

void Polygon3f::add(const t_Point &p)
{
  if (m_NumPts >= LIBORN_POLYGON_MAX_VERTICES) {
    throw PolygonOverflow();
  }
  m_Pts[m_NumPts++] = p;
}

int Polygon3f::cut(const Plane<3, float> &plane, Polygon &front, Polygon &back) const
{
  front.clear();
  back.clear();
  float h[LIBORN_POLYGON_MAX_VERTICES];
  int side[LIBORN_POLYGON_MAX_VERTICES];
  int numFront = 0, numBack = 0, numOn = 0;
  for (int i = 0; i < m_NumPts; ++i) {
    h[i] = plane.distance(m_Pts[i]);
    side[i] = double(h[i]) > c_OnPlane ? 1 : double(h[i]) < -c_OnPlane ? -1 : 0;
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
      const float m = h[i] / (h[i] - h[j]);
      const t_Point x = m_Pts[i] + (m_Pts[j] - m_Pts[i]) * m;
      front.add(x);
      back.add(x);
    }
  }
  return -1;
}

void Brush::removeFace(size_t i)
{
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
    Polygon3f front, back;
    for (size_t i = 0; i < m_Polygons.size();) {
      const int r = m_Polygons[i].cut(plane, front, back);
      if (r == 2) {
        removeFace(i); // the moved face is examined next
        continue;
      }
      if (r != 0) {
        m_Polygons[i] = front;
      }
      ++i;
    }
    Polygon3f face(plane, c_FaceStartHalfSize);
    for (const Plane<3, float> &other : m_Planes) {
      const int r = face.cut(other, front, back);
      if (r == 2) {
        return; // the plane does not touch the brush
      }
      if (r != 0) {
        face = front;
      }
    }
    m_Polygons.push_back(face);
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
}

} // namespace Geometry
} // namespace LibOrn
