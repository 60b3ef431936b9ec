#include "LibOrn/Geometry/Brush.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Geometry/HalfSpaces.h"
#include "LibOrn/Math/Vector.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <iostream>

using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Geometry {

namespace {

// Half size of the box about the origin that closes an open brush, and of
// the square a face starts from when it is cut by the other planes: larger
// than any level.  A corner reaching it tells the brush is open.
const double c_Bound = 1000000.0;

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

PolygonOverflow::PolygonOverflow()
    : Errors::Fatal("LibOrn::Geometry::Polygon - a polygon of more than %d vertices",
                    LIBORN_POLYGON_MAX_VERTICES)
{
}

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

// Up to this many sides each face is cut from its plane's large square by
// every other plane, as faces always were made: for a few sides that costs
// far less than the dual hull (whose cost grows as n log n but starts
// high), for many it grows as n^2.  Both give the same faces; the cuts may
// leave near copies of a corner, which the weld makes one.
const size_t c_MaxCutSides = 24;

// Whether a corner of a cut face lies on the edge of its starting square
// (about the foot of its plane): the brush is open there.  Measured in the
// plane, not by the corner's coordinates, which stay below the square's
// half size where the plane is tilted.
bool onStartingSquare(const Tuple<double, 3> &corner, const Plane<3, double> &plane)
{
  return Math::length(corner - plane.n * plane.d) >= 0.999 * c_Bound;
}

// Corners closer than about 1e-6 of the brush's size or of their distance
// from the origin are one: planes read as floats meet within about that of
// the corner they share (a float holds about seven digits, and several
// planes meeting at small angles spread it further).  Never more than a
// hundredth of the radius of the largest ball inside, so that no thin brush
// is welded flat.  The size is measured over the corners off the bound.
t_Weld weldOf(const t_HalfSpaceIntersection &p, const std::vector<bool> &onBound)
{
  Tuple<double, 3> lo(DBL_MAX), hi(-DBL_MAX);
  for (size_t c = 0; c < p.corners.size(); ++c) {
    if (!onBound[c]) {
      lo = Math::tupleMin(lo, p.corners[c].position);
      hi = Math::tupleMax(hi, p.corners[c].position);
    }
  }
  const double size = lo.x <= hi.x ? Math::length(hi - lo) : 0.0;
  return t_Weld{1e-6 * size, 1e-6, 1e-2 * p.radius};
}

// Each plane's face as its starting square cut by every other plane, each
// point a corner of its own, welded into the corners the faces share; not
// closed when a corner lies on a starting square's edge.  A face lying in
// an equal plane goes to the earlier of the two.  False, with nothing made,
// when the planes leave no room inside (a face lies in a plane that faces
// it, or a closed brush is no thicker than twice the hull's bound on
// flatness).
bool cutFaces(const std::vector<Plane<3, double>> &planes, t_HalfSpaceIntersection &p, bool &closed)
{
  std::vector<bool> onBound;
  p = t_HalfSpaceIntersection();
  p.faces.assign(planes.size(), std::vector<int>());
  p.corners.reserve(4 * planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    Polygon3d face(planes[i], c_Bound), front, back;
    bool kept = true;
    for (size_t j = 0; j < planes.size() && kept; ++j) {
      if (j == i) {
        continue;
      }
      const int r = face.cut(planes[j], front, back);
      if (r == 0 && Math::dot(planes[i].n, planes[j].n) < 0.0) {
        p.faces.assign(planes.size(), std::vector<int>());
        p.corners.clear();
        return false;
      }
      kept = r == 0 ? j > i : r != 2;
      if (r == 1 || r == -1) {
        face = front;
      }
    }
    for (int k = 0; kept && k < face.size(); ++k) {
      p.faces[i].push_back(int(p.corners.size()));
      p.corners.push_back(t_HalfSpaceCorner{face[k], {int(i)}});
      onBound.push_back(onStartingSquare(face[k], planes[i]));
    }
  }
  // Half the least width across a face: about the radius of the largest
  // ball inside, for the weld's limit.  (An open brush is wider than its
  // corners tell: it is not measured.)
  double width = DBL_MAX;
  const bool open = std::find(onBound.begin(), onBound.end(), true) != onBound.end();
  for (size_t i = 0; i < planes.size(); ++i) {
    double across = 0.0;
    for (int c = 0; c < int(p.corners.size()) && !p.faces[i].empty(); ++c) {
      across = std::max(across, planes[i].distance(p.corners[size_t(c)].position));
    }
    width = p.faces[i].empty() ? width : std::min(width, across);
  }
  if (p.corners.empty() || (!open && width <= 2e-12 * c_Bound)) {
    p.faces.assign(planes.size(), std::vector<int>());
    p.corners.clear();
    return false;
  }
  p.radius = 0.5 * width;
  closed = !open;
  weldCorners(planes, weldOf(p, onBound), p);
  return true;
}

// The face rounded to float.  A point that rounds onto the one before it is
// dropped: it would only make a triangle without area.  Fewer than three
// points left: no face.
Polygon3f rounded(const std::vector<int> &face, const std::vector<t_HalfSpaceCorner> &corners)
{
  Polygon3f r;
  for (int c : face) {
    const Tuple<float, 3> p(corners[size_t(c)].position);
    if (r.size() == 0 || !(p == r[r.size() - 1])) {
      r.add(p);
    }
  }
  while (r.size() > 1 && r[0] == r[r.size() - 1]) {
    --r.m_NumPts;
  }
  if (r.size() < 3) {
    r.clear();
  }
  return r;
}

// The faces of the planes from the dual hull, closed by the bounding box
// (whose faces are not kept; a corner on it tells the brush is open), their
// corners welded.  False, with nothing made, when the planes leave no room
// inside.
bool hullFaces(std::vector<Plane<3, double>> planes, t_HalfSpaceIntersection &p, bool &closed)
{
  const size_t numSides = planes.size();
  for (int axis = 0; axis < 3; ++axis) {
    for (double sign : {1.0, -1.0}) {
      Tuple<double, 3> n(0.0);
      n.data()[axis] = sign;
      planes.push_back(Plane<3, double>(n, -c_Bound));
    }
  }
  if (!intersectHalfSpaces(planes, p)) {
    return false;
  }
  std::vector<bool> onBound;
  for (const t_HalfSpaceCorner &c : p.corners) {
    onBound.push_back(size_t(c.planes.back()) >= numSides);
  }
  closed = std::find(onBound.begin(), onBound.end(), true) == onBound.end();
  weldCorners(planes, weldOf(p, onBound), p);
  p.faces.resize(numSides);
  return true;
}

// Whether every edge of the faces (corner to corner) is run back along by
// exactly one other face, and by none in its own direction.
bool edgesPair(const std::vector<std::vector<int>> &faces)
{
  std::vector<std::pair<int, int>> edges;
  for (const std::vector<int> &f : faces) {
    for (size_t k = 0; k < f.size(); ++k) {
      edges.push_back(std::make_pair(f[k], f[(k + 1) % f.size()]));
    }
  }
  std::sort(edges.begin(), edges.end());
  for (size_t k = 0; k < edges.size(); ++k) {
    if (k + 1 < edges.size() && edges[k + 1] == edges[k]) {
      return false;
    }
    if (!std::binary_search(edges.begin(), edges.end(), std::make_pair(edges[k].second, edges[k].first))) {
      return false;
    }
  }
  return true;
}

// Keeps the first of planes that are the same (equal values once their
// normals are of unit length), in O(n log n); sideOf follows planes.
void dropRepeats(std::vector<Plane<3, double>> &planes, std::vector<size_t> &sideOf)
{
  auto key = [&planes](size_t k) {
    const Plane<3, double> &p = planes[k];
    return std::array<double, 4>{p.n.x, p.n.y, p.n.z, p.d};
  };
  std::vector<size_t> order(planes.size());
  for (size_t k = 0; k < order.size(); ++k) {
    order[k] = k;
  }
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
  std::vector<bool> repeat(planes.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    repeat[order[k]] = key(order[k]) == key(order[k - 1]);
  }
  size_t kept = 0;
  for (size_t k = 0; k < planes.size(); ++k) {
    if (!repeat[k]) {
      planes[kept] = planes[k];
      sideOf[kept++] = sideOf[k];
    }
  }
  planes.resize(kept);
  sideOf.resize(kept);
}

} // namespace

bool Brush::facesOf(const std::vector<t_BrushSide> &sides, std::vector<Polygon3f> &faces,
                    std::vector<bool> &usable)
{
  faces.assign(sides.size(), Polygon3f());
  usable.assign(sides.size(), false);
  std::vector<Plane<3, double>> planes;
  std::vector<size_t> sideOf;
  for (size_t i = 0; i < sides.size(); ++i) {
    const Plane<3, float> &p = sides[i].plane;
    if (!std::isfinite(p.n.x) || !std::isfinite(p.n.y) || !std::isfinite(p.n.z) || !std::isfinite(p.d)) {
      throw Errors::Fatal("LibOrn::Geometry::Brush - plane %zu (%g %g %g, %g) is not finite", i,
                          double(p.n.x), double(p.n.y), double(p.n.z), double(p.d));
    }
    try {
      Math::frame(p.n);
    } catch (Errors::Fatal &e) {
      std::cerr << e.message() << std::endl;
      continue;
    }
    const Tuple<double, 3> n(p.n);
    const double length = Math::length(n);
    planes.push_back(Plane<3, double>(n / length, double(p.d) / length));
    sideOf.push_back(i);
  }
  dropRepeats(planes, sideOf);
  for (size_t k : sideOf) {
    usable[k] = true;
  }
  const size_t numSides = planes.size();
  t_HalfSpaceIntersection p;
  bool closed = false;
  bool inside = numSides <= c_MaxCutSides && cutFaces(planes, p, closed);
  // Cut faces place each corner face by face, within a tolerance: where
  // planes meet at angles too small for it, two faces may disagree and
  // leave an edge that no face runs back along.  The hull's faces meet by
  // construction: it takes over then, and for many sides.
  if (numSides > c_MaxCutSides || (inside && closed && !edgesPair(p.faces))) {
    inside = hullFaces(planes, p, closed);
  }
  if (!inside) {
    return true;
  }
  for (size_t k = 0; k < numSides; ++k) {
    faces[sideOf[k]] = rounded(p.faces[k], p.corners);
  }
  return closed;
}

void Brush::build(const std::vector<t_BrushSide> &sides)
{
  std::vector<Polygon3f> faces;
  std::vector<bool> usable;
  const bool closed = facesOf(sides, faces, usable);
  m_Polygons.clear();
  m_Planes.clear();
  m_Materials.clear();
  m_UVTrsfms.clear();
  m_Polygons.reserve(sides.size());
  m_Planes.reserve(sides.size());
  m_Materials.reserve(sides.size());
  m_UVTrsfms.reserve(sides.size());
  for (size_t i = 0; i < sides.size(); ++i) {
    if (usable[i] && (faces[i].size() > 0 || !closed)) {
      m_Polygons.push_back(faces[i]);
      m_Planes.push_back(sides[i].plane);
      m_Materials.push_back(sides[i].material);
      m_UVTrsfms.push_back(sides[i].uvTransform);
    }
  }
  m_Closed = closed;
}

void Brush::addPlaneCW(const Plane<3, float> &plane, const std::string &material,
                       const Tuple<float, 6> &uvTransform)
{
  std::vector<t_BrushSide> sides;
  for (size_t i = 0; i < m_Planes.size(); ++i) {
    sides.push_back(t_BrushSide{m_Planes[i], m_Materials[i], m_UVTrsfms[i]});
  }
  sides.push_back(t_BrushSide{plane, material, uvTransform});
  std::vector<Polygon3f> faces;
  std::vector<bool> usable;
  m_Closed = facesOf(sides, faces, usable);
  // sideAt[i]: the side whose face is at list position i.
  std::vector<size_t> sideAt(m_Planes.size());
  for (size_t i = 0; i < sideAt.size(); ++i) {
    sideAt[i] = i;
  }
  for (size_t i = 0; i < m_Planes.size();) {
    if (faces[sideAt[i]].size() > 0 || !m_Closed) {
      m_Polygons[i] = faces[sideAt[i]];
      ++i;
      continue;
    }
    // The last entry takes the place and is looked at next.
    sideAt[i] = sideAt.back();
    sideAt.pop_back();
    m_Polygons[i] = m_Polygons.back();
    m_Planes[i] = m_Planes.back();
    m_Materials[i] = m_Materials.back();
    m_UVTrsfms[i] = m_UVTrsfms.back();
    m_Polygons.pop_back();
    m_Planes.pop_back();
    m_Materials.pop_back();
    m_UVTrsfms.pop_back();
  }
  if (usable.back() && (faces.back().size() > 0 || !m_Closed)) {
    m_Polygons.push_back(faces.back());
    m_Planes.push_back(plane);
    m_Materials.push_back(material);
    m_UVTrsfms.push_back(uvTransform);
  }
  orn_assert(m_Planes.size() == m_Polygons.size());
  orn_assert(m_Planes.size() == m_Materials.size());
  orn_assert(m_Planes.size() == m_UVTrsfms.size());
}

} // namespace Geometry
} // namespace LibOrn
