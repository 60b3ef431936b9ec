#pragma once
// Triangulation of polygon outlines with holes (slice outlines) by the GLU
// tessellator, for cap faces of meshes built from slices.  CPU only: no
// OpenGL context is needed.

#include "LibOrn/Math/Tuple.h"

#include <vector>

namespace LibOrn {
namespace GLHelpers {

struct t_triangulate_nfo
{
  // One inner list of three vertices per output triangle.
  std::vector<std::vector<Math::Tuple<double, 4>>> triangles;
  // Every input point as (x, y, 0, 0), contour by contour.
  std::vector<Math::Tuple<double, 4>> vertices;
};

// Cuts `contours` (each closed implicitly, integer coordinates; the
// tessellator is exact for |x|, |y| up to 2^53) into triangles under a
// winding rule seen from +z: rule > 0 keeps the regions of positive winding
// number (counter-clockwise outlines with clockwise holes), rule <= 0 those
// of negative winding.  Every output vertex is (x, y, 0, 0) of an input
// point.  `result` is replaced.  Returns true when there were input points
// and the tessellator reported no error (a rule that keeps nothing gives
// true with no triangles); false for no points, or an error such as
// contours that cross each other (intersections would need new vertices),
// with both lists then empty.
bool triangulate(const std::vector<std::vector<Math::Tuple<int, 2>>> &contours, t_triangulate_nfo &result,
                 int rule);

} // namespace GLHelpers
} // namespace LibOrn
