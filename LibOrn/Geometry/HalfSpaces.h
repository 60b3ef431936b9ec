#pragma once
// The convex polytope where n.x - d >= 0 for every plane of a list, in
// O(n log n) for n planes: a point inside by linear programming (the centre
// of the largest ball inside), then the convex hull of the planes' dual
// points about it (Qhull, under g_QhullLock).
//
// Each corner is computed once, from the planes that meet there, and every
// face lists its corners by index, so faces that meet share their corners
// exactly wherever the polytope lies:
//   t_HalfSpaceIntersection p;
//   if (intersectHalfSpaces(planes, p))
//     for (int c : p.faces[i]) use(p.corners[size_t(c)].position);

#include "LibOrn/Geometry/Brush.h"
#include "LibOrn/Math/Tuple.h"

#include <vector>

namespace LibOrn {
namespace Geometry {

struct t_HalfSpaceCorner
{
  Math::Tuple<double, 3> position;
  std::vector<int> planes; // the planes through the corner, three or more, ascending
};

struct t_HalfSpaceIntersection
{
  std::vector<t_HalfSpaceCorner> corners;
  // One entry per plane: the corners of its face, counter-clockwise seen
  // from the plane's front (the inside); empty for a plane that bounds no
  // face (it misses the polytope, touches it in an edge or a corner, or
  // repeats another plane within rounding).
  std::vector<std::vector<int>> faces;
  double radius = 0.0; // of the largest ball inside
};

// The planes need unit normals and finite values, and must bound the
// polytope on every side (include a bounding box where they may not).
// Returns false, with `result` empty, when the planes leave no room inside
// (nothing, or a region thinner than about 1e-12 of the largest offset).
// Throws Fatal "LibOrn::Geometry::intersectHalfSpaces - ..." for planes that
// do not bound the polytope or that the solver cannot resolve.
bool intersectHalfSpaces(const std::vector<Plane<3, double>> &planes, t_HalfSpaceIntersection &result);

// How close corners are merged: closer than min(limit, max(absolute,
// relative times the larger coordinate of the two, at least 1)).
struct t_Weld
{
  double absolute, relative, limit;
};

// Merges corners closer than the weld's tolerance into one (transitively),
// placed nearest (least squares) to the planes of all of them; the corner
// list is renumbered and faces left with fewer than three corners become
// empty.  Planes given with rounded values meet near, not at, a corner
// shared by four or more of them: this makes it one corner again.  Linear
// in the corners.  A limit that is not above 0 changes nothing.
void weldCorners(const std::vector<Plane<3, double>> &planes, const t_Weld &weld, t_HalfSpaceIntersection &p);

} // namespace Geometry
} // namespace LibOrn
