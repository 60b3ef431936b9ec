#pragma once
// Exact predicates on integer 2D points (orientation, segment crossing
// classification, projection tests), the crossing point of two segments,
// and the conversions between Clipper's points and the base library's
// tuples.  Free functions without state, safe on any thread.
//
// Points are LibOrn::Math::Tuple<int,2> (32-bit) unless a function takes a
// ClipperLib::IntPoint (64-bit X, Y and the Z that carries path
// identifiers).  Coordinate differences are formed in 32 bits and every
// product in 64 bits: with differences that fit 32 bits the predicates are
// exact.  A float becomes an integer by truncation toward zero; 64 bits
// become 32 by keeping the low 32 bits.

#include "LibOrn/Math/Tuple.h"

#include <clipper/clipper.hpp>

#include <cstdint>
#include <vector>

class SegmentTree;

namespace Geom2D {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<long long, 2> v2l;
typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef LibOrn::Math::Tuple<double, 2> v2d;

// Codes of segmentCrossingTest(a0, a1, b0, b1), segment A = a0-a1, B = b0-b1.
enum e_Crossing : int
{
  e_NoContact = 0,   // no contact, or a segment of zero length
  e_SameSegment = 1, // same end points, either order
  e_Proper = 2,      // each segment's ends strictly on both sides of the other's line
  e_Collinear = 3,   // all four points on one line, overlapping or not
  e_A0IsB0 = 4,
  e_A1IsB0 = 5,
  e_A0IsB1 = 6,
  e_A1IsB1 = 7,
  e_A0InsideB = 8, // a0 on B's line, B's ends strictly on both sides of A's line
  e_A1InsideB = 9,
  e_B0InsideA = 10, // b0 on A's line, A's ends strictly on both sides of B's line
  e_B1InsideA = 11
};

// cross(b - a, c - a): twice the signed area of the triangle, positive when
// c lies left of a->b (counter-clockwise with y up).
int64_t triangleArea(v2i a, v2i b, v2i c);
// The sign of triangleArea: -1, 0 or +1.
int triangleOrientation(v2i a, v2i b, v2i c);
// Twice the signed area of the closed contour (no repeated closing point);
// 0 for fewer than three points.
int64_t contourArea(const std::vector<v2i> &contour);
// contourArea == 0.
bool isContourFlat(const std::vector<v2i> &contour);
int64_t dot_64(v2i a, v2i b);
int64_t sqLength64(const v2i &v);
// True when p projects strictly inside segment a-b: 0 < (p-a).(b-a) < |b-a|^2.
bool inBetween(v2i p, v2i a, v2i b);
// The e_Crossing code of segment a0-a1 against segment b0-b1.
int segmentCrossingTest(v2i a0, v2i a1, v2i b0, v2i b1);
// The point of segment B = b0-b1 where A's line (a0-a1) meets it, in
// extended precision.  Meant for segments that cross (code e_Proper); with
// A not vertical, a crossing outside B ends the program
// ("t2 >= 0 && t2 <= 1"); parallel segments give no meaningful point.
v2d computeCrossing_d(v2i a0, v2i a1, v2i b0, v2i b1);
// computeCrossing_d truncated toward zero.
v2i computeCrossing(v2i a0, v2i a1, v2i b0, v2i b1);

// ---- Conversions ------------------------------------------------------------
v2l to_v2l(const ClipperLib::IntPoint &p);
v2l to_v2l(const v2d &v);
v2d to_v2d(const v2l &v);
v2d to_v2d(const ClipperLib::IntPoint &p);
v2f to_v2f(const ClipperLib::IntPoint &p);
// Low 32 bits of X and Y.
v2i to_v2i(const ClipperLib::IntPoint &p);
// X and Y sign-extended, Z = 0.
ClipperLib::IntPoint to_clipper(const v2i &v);
// Truncated toward zero, Z = 0 (or the identifier, sign-extended).
ClipperLib::IntPoint to_p2d(const v2d &v);
ClipperLib::IntPoint to_p2d(const v2d &v, int id);

// Inserts every edge of every polygon (vertex j to j + 1, the last back to
// the first; low 32 bits of X and Y) into the tree with a null payload.
void addClosedPathsToSegmentTree(const ClipperLib::Paths &paths, SegmentTree &tree);

} // namespace Geom2D
