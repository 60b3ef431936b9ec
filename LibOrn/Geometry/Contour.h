#pragma once
// Contours of byte grids and polyline simplification.
//
// A region of equal bytes in a grid is turned into closed boundary
// contours made of pixel edges; contours convert into corner or mid-point
// paths; integer polylines are simplified by Douglas-Peucker (closed ring:
// simplifyDP, open polyline: simplify) or by area-based point removal in
// the manner of Visvalingam and Whyatt (simplifyVA).  Free functions, no
// state: safe on any thread on different data.
//
// Pixel geometry: cell (x, y) covers the unit square from corner (x, y) to
// corner (x + 1, y + 1).  An edge record is a v3i (x, y, code) naming one
// side of cell (x, y), code an e_Edge value.  With x to the right and y up,
// the inside cell lies to the left of every edge's direction: outer
// contours run counter-clockwise, holes clockwise (on an image whose rows
// grow downward, outer contours run clockwise on screen).
//
// Edge codes outside 1, 2, 4, 8 given to the edge functions, an empty
// contour given to the corner path and the index preconditions of simplify
// are programming errors: an assertion ends the process.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/ArrayRemap.h"

#include <vector>

namespace LibOrn {
namespace Geometry {
namespace Contour {

using LibOrn::Math::v2i;
using LibOrn::Math::v3i;
using LibOrn::Memory::Array::Array2DRemap;

// The sides of a cell, as bits of an edge set.
//   code  side     neighbour   start corner   direction  mid point
//   1     x-minus  (x-1, y)    (x, y+1)       (0, -1)    (x, y+0.5)
//   2     x-plus   (x+1, y)    (x+1, y)       (0, +1)    (x+1, y+0.5)
//   4     y-minus  (x, y-1)    (x, y)         (+1, 0)    (x+0.5, y)
//   8     y-plus   (x, y+1)    (x+1, y+1)     (-1, 0)    (x+0.5, y+1)
enum e_Edge : int
{
  e_XMinus = 1,
  e_XPlus = 2,
  e_YMinus = 4,
  e_YPlus = 8
};

// When the neighbour across a side counts as outside (the cell itself must
// equal the region value): e_NotEqual when neighbour != value, e_LessThan
// (any non-zero value) when neighbour < value.  Bytes compare as 0..255.
enum e_EdgeTest : int
{
  e_NotEqual = 0,
  e_LessThan = 1
};

// Weight of simplifyVA: e_Area the triangle area; e_AreaAngle the area times
// 1 - 0.7 cos(angle at the middle point).  Any value other than 1 is e_Area.
enum e_Weighting : int
{
  e_Area = 0,
  e_AreaAngle = 1
};

// The absence of an edge.
inline v3i noEdge()
{
  return v3i(-1, -1, -1);
}

// Number of bits set among 1, 2, 4, 8.
int numEdges(int flags);

// The edge set of cell p (bits 1, 2, 4, 8): a side is set when the cell's
// byte equals value and the neighbour's byte passes the test.  Cells outside
// the grid read the map's fill byte.
int getEdges(const Array2DRemap &map, e_EdgeTest test, int value, v2i p);

// 1, 4, 2, 8 -> 0, 1, 2, 3; anything else -> -1.
int edgeIndex(e_Edge e);

// Columns of the edge table above; v3i e = (x, y, code).
LibOrn::Math::Tuple<float, 2> edgeMidPoint(v3i e);
v2i edgeDirection(v3i e);
v2i edgeStartCorner(v3i e);
// The inside cell: (x, y).
v2i edgeInnerPixelNeighbor(v3i e);

// The edge after cur on its contour (turning outwards first, then straight,
// then inwards: the inside is 8-connected), or noEdge().
v3i nextEdge(const Array2DRemap &map, e_EdgeTest test, int value, v3i cur);

// Appends one contour per closed boundary of the region of `value` (the
// list is not cleared).  Seeds are x-minus edges of cells whose left
// neighbour passes seedTest, found in row order; each boundary holding a
// seed is traced once with traceTest from its first seed.  The map must not
// be transposed.  Tests that do not fit each other (a trace that stops or
// never returns to its seed, e.g. e_LessThan tracing next to cells above the
// value) throw Fatal instead of looping.
void extract(const Array2DRemap &map, e_EdgeTest seedTest, e_EdgeTest traceTest, int value,
             std::vector<std::vector<v3i>> &contours);

// Appends the closed corner path of a contour: n + 1 points for n edges, the
// last equal to the first.
void convertContourIntoPixelCornerPath(const std::vector<v3i> &incontour, std::vector<v2i> &outpath);

// Appends the mid point of every edge (n points, not closed).
void convertContourIntoEdgeMidPointPath(const std::vector<v3i> &incontour,
                                        std::vector<LibOrn::Math::Tuple<float, 2>> &outpath);

// Douglas-Peucker on an open polyline of at least two points: appends the
// first point, the kept interior points and the last point to `out`;
// returns the number of interior points kept.  eps is a distance.
int simplify(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps);

// The recursive worker: keeps the points of cnt strictly between start and
// end that are farther than eps from the chord, inserting them into out
// from position insertAt; returns how many it inserted.
int simplify(const std::vector<v2i> &cnt, std::vector<v2i> &out, int start, int end, float eps, int insertAt);

// Douglas-Peucker on a closed ring (no repeated closing point): `out` is
// cleared, then holds the kept points in input order starting at the
// leftmost point.  An empty ring gives an empty result.
void simplifyDP(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps);

// Area-based removal on a closed ring: points are removed smallest weight
// first while the weight is below eps and more than two points remain.
// `out` is cleared, then holds the kept points in input order.  eps 0 keeps
// everything.  A point equal to a ring neighbour weighs 0 (no angle).
void simplifyVA(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps, e_Weighting weighting);

} // namespace Contour
} // namespace Geometry
} // namespace LibOrn
