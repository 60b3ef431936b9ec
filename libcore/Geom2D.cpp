/*
 * Builds geometry on one integer cross product: triangleArea feeds the orientation sign, and four
 * such signs let segmentCrossingTest sort a pair of segments into contact codes. The crossing
 * point is computed separately, in long double, because it is rarely an integer. The remaining
 * functions convert points to and from Clipper's type and pass closed paths to a segment tree as
 * edges.
 */
#include "libcore/Geom2D.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/SegmentTree.h"

namespace Geom2D {

int64_t triangleArea(v2i a, v2i b, v2i c)
{
  const int bx = b.x - a.x, by = b.y - a.y;
  const int cx = c.x - a.x, cy = c.y - a.y;
  return int64_t(bx) * int64_t(cy) - int64_t(cx) * int64_t(by);
}

int triangleOrientation(v2i a, v2i b, v2i c)
{
  const int64_t t = triangleArea(a, b, c);
  return t > 0 ? 1 : (t < 0 ? -1 : 0);
}

int64_t contourArea(const std::vector<v2i> &contour)
{
  int64_t sum = 0;
  // Fans triangles out from contour[0]; signed areas cancel outside a concave outline. Square
  // (0,0) (2,0) (2,2) (0,2) gives 4 + 4 = 8. Writing k + 1 < size() avoids unsigned wrap on an
  // empty contour.
  for (size_t k = 1; k + 1 < contour.size(); ++k) {
    sum += triangleArea(contour[0], contour[k], contour[k + 1]);
  }
  return sum;
}

bool isContourFlat(const std::vector<v2i> &contour)
{
  return contourArea(contour) == 0;
}

int64_t dot_64(v2i a, v2i b)
{
  return int64_t(a.x) * int64_t(b.x) + int64_t(a.y) * int64_t(b.y);
}

int64_t sqLength64(const v2i &v)
{
  return dot_64(v, v);
}

bool inBetween(v2i p, v2i a, v2i b)
{
  const v2i ab(b.x - a.x, b.y - a.y);
  const int64_t t = dot_64(v2i(p.x - a.x, p.y - a.y), ab);
  return t > 0 && t < sqLength64(ab);
}

int segmentCrossingTest(v2i a0, v2i a1, v2i b0, v2i b1)
{
  // A zero-length segment makes both orientations against it 0, which would pass for collinear
  // below.
  if (a0 == a1 || b0 == b1) {
    return e_NoContact;
  }
  if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) {
    return e_SameSegment;
  }
  const int t_a0a1_b0 = triangleOrientation(a0, a1, b0);
  const int t_a0a1_b1 = triangleOrientation(a0, a1, b1);
  const int t_b0b1_a0 = triangleOrientation(b0, b1, a0);
  const int t_b0b1_a1 = triangleOrientation(b0, b1, a1);
  if (t_a0a1_b0 == 0 && t_a0a1_b1 == 0) {
    orn_assert(t_b0b1_a0 == 0 && t_b0b1_a1 == 0);
    return e_Collinear;
  }
  // At most one pair of ends can be equal here, so the order of these four tests is free. They
  // must precede the products, which a shared end makes 0.
  if (a0 == b0) {
    return e_A0IsB0;
  }
  if (b0 == a1) {
    return e_A1IsB0;
  }
  if (b1 == a0) {
    return e_A0IsB1;
  }
  if (b1 == a1) {
    return e_A1IsB1;
  }
  // -1 means ends strictly on opposite sides, +1 the same side, 0 an end on the line.
  const int across = t_a0a1_b0 * t_a0a1_b1;
  const int bcross = t_b0b1_a0 * t_b0b1_a1;
  if (across == -1) {
    if (bcross == -1) {
      return e_Proper;
    }
    if (t_b0b1_a0 == 0) {
      return e_A0InsideB;
    }
    if (t_b0b1_a1 == 0) {
      return e_A1InsideB;
    }
    return e_NoContact;
  }
  if (bcross == -1) {
    if (t_a0a1_b0 == 0) {
      return e_B0InsideA;
    }
    if (t_a0a1_b1 == 0) {
      return e_B1InsideA;
    }
    return e_NoContact;
  }
  if (across == 1 || bcross == 1) {
    return e_NoContact;
  }
  // Two zero products would need a shared end, already handled above.
  orn_assert(false);
  return e_NoContact;
}

v2d computeCrossing_d(v2i a0, v2i a1, v2i b0, v2i b1)
{
  typedef long double t_Ext;
  if (a0.x != a1.x) {
    // Solves cross(a1 - a0, b0 + t2 * (b1 - b0) - a0) = 0. For (0,0)-(4,4) and (0,4)-(4,0), t2 =
    // -16 / -32 = 0.5, giving (2,2).
    const int64_t num =
        int64_t(a0.y - b0.y) * int64_t(a1.x - a0.x) + int64_t(b0.x - a0.x) * int64_t(a1.y - a0.y);
    const int64_t den =
        int64_t(a1.x - a0.x) * int64_t(b1.y - b0.y) - int64_t(a1.y - a0.y) * int64_t(b1.x - b0.x);
    const t_Ext t2 = t_Ext(num) / t_Ext(den);
    orn_assert(t2 >= 0 && t2 <= 1);
    return v2d(double(t_Ext(b0.x) + t2 * t_Ext(b1.x - b0.x)), double(t_Ext(b0.y) + t2 * t_Ext(b1.y - b0.y)));
  }
  // A is vertical, so the crossing has x = a0.x and u / dx is the fraction along B.
  const t_Ext dx = t_Ext(b1.x - b0.x);
  const t_Ext u = t_Ext(a0.x - b0.x);
  return v2d(double(t_Ext(b0.x) + (b1.x - b0.x) * u / dx), double(t_Ext(b0.y) + u * t_Ext(b1.y - b0.y) / dx));
}

v2i computeCrossing(v2i a0, v2i a1, v2i b0, v2i b1)
{
  const v2d c = computeCrossing_d(a0, a1, b0, b1);
  return v2i(int(c.x), int(c.y));
}

v2l to_v2l(const ClipperLib::IntPoint &p)
{
  return v2l(p.X, p.Y);
}
v2l to_v2l(const v2d &v)
{
  return v2l((long long)v.x, (long long)v.y);
}
v2d to_v2d(const v2l &v)
{
  return v2d(double(v.x), double(v.y));
}
v2d to_v2d(const ClipperLib::IntPoint &p)
{
  return v2d(double(p.X), double(p.Y));
}
v2f to_v2f(const ClipperLib::IntPoint &p)
{
  return v2f(float(p.X), float(p.Y));
}
v2i to_v2i(const ClipperLib::IntPoint &p)
{
  // Going through uint32_t wraps modulo 2^32: 4294967295 becomes -1.
  return v2i(int32_t(uint32_t(p.X)), int32_t(uint32_t(p.Y)));
}
ClipperLib::IntPoint to_clipper(const v2i &v)
{
  return ClipperLib::IntPoint(v.x, v.y, 0);
}
ClipperLib::IntPoint to_p2d(const v2d &v)
{
  return ClipperLib::IntPoint((ClipperLib::cInt)v.x, (ClipperLib::cInt)v.y, 0);
}
ClipperLib::IntPoint to_p2d(const v2d &v, int id)
{
  return ClipperLib::IntPoint((ClipperLib::cInt)v.x, (ClipperLib::cInt)v.y, ClipperLib::cInt(id));
}

void addClosedPathsToSegmentTree(const ClipperLib::Paths &paths, SegmentTree &tree)
{
  size_t edges = 0;
  for (const ClipperLib::Path &p : paths) {
    edges += p.size();
  }
  tree.reserveSegments(edges);
  for (const ClipperLib::Path &p : paths) {
    for (size_t j = 0; j < p.size(); ++j) {
      // The modulo closes the path; a single-point path yields one zero-length segment.
      tree.insertSegment(to_v2i(p[j]), to_v2i(p[(j + 1) % p.size()]), nullptr);
    }
  }
}

} // namespace Geom2D
