#pragma once
// Quadratic Bezier segments and 3 x 3 patches over a grid of control
// points, with an adaptive tessellation into triangles (curved level
// geometry).
//
// A grid of W x H points (Array2D, point (i, j) at i + j * W, i along u)
// holds ((W - 1) / 2) x ((H - 1) / 2) patches sharing their borders:
//   Array2D<Tuple<float, 3>> grid;  grid.allocate(3, 3);  ...
//   BezierSurfaceQuadratic<Tuple<float, 3>>(grid).tesselateAdaptive(4, 4, 0.5f, pos, nrm, uv, tris);

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <vector>

namespace LibOrn {
namespace Geometry {
namespace Bezier {

typedef Math::Tuple<float, 3> t_P3;
typedef Memory::Array::Array2D<t_P3> t_Grid;

t_P3 bezierSegmentQuadratic(float t, const t_P3 &p0, const t_P3 &p1, const t_P3 &p2);
t_P3 bezierSegmentQuadratic_tangent(float t, const t_P3 &p0, const t_P3 &p1, const t_P3 &p2);
// The patch whose first control point is (i, j).
t_P3 bezierPatchQuadratic(float u, float v, const t_Grid &grid, unsigned i, unsigned j);
// (unit tangent along u) x (unit tangent along v); zero when one degenerates.
t_P3 bezierPatchQuadratic_normal(float u, float v, const t_Grid &grid, unsigned i, unsigned j);

template <class T_Point> class BezierSurfaceQuadratic;

template <> class BezierSurfaceQuadratic<t_P3>
{
public:
  // Refers to `grid`, which must outlive this object.
  explicit BezierSurfaceQuadratic(const t_Grid &grid) : m_Grid(grid) {}

  // Appends every patch, sampled from resU x resV points and doubled in a
  // direction while its midpoint error there exceeds `threshold` (up to 32
  // samples), to the four lists; triangles index `positions`.  Texture
  // coordinates are zero.  Resolutions below 2 are taken as 2.  Nothing for
  // a grid smaller than 3 x 3.
  void tesselateAdaptive(unsigned resU, unsigned resV, float threshold, std::vector<t_P3> &positions,
                         std::vector<t_P3> &normals, std::vector<t_P3> &texcoords,
                         std::vector<Math::Tuple<int, 3>> &triangles) const;

private:
  const t_Grid &m_Grid;
};

} // namespace Bezier
} // namespace Geometry
} // namespace LibOrn
