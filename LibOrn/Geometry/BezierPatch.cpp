/*
 * Evaluates quadratic patches by nesting curves: three controls along u collapse to a point, and
 * three such points collapse along v. Normals reuse these collapses to get one curve per direction
 * and cross their tangents. The tessellator samples a patch on a regular lattice, measures how far
 * the surface strays from straight chords, and resamples more finely until it settles, then
 * appends vertices and triangles before the next patch.
 */
#include "LibOrn/Geometry/BezierPatch.h"

#include "LibOrn/Math/Vector.h"

#include <algorithm>

namespace LibOrn {
namespace Geometry {
namespace Bezier {

namespace {

// A sampling stops refining at this many points in a direction.
const unsigned c_MaxResolution = 64;

const t_P3 &at(const t_Grid &g, unsigned i, unsigned j)
{
  return g.raw()[size_t(i) + size_t(j) * g.xsize()];
}

t_P3 row(float u, const t_Grid &g, unsigned i, unsigned r)
{
  return bezierSegmentQuadratic(u, at(g, i, r), at(g, i + 1, r), at(g, i + 2, r));
}

t_P3 column(float v, const t_Grid &g, unsigned c, unsigned j)
{
  return bezierSegmentQuadratic(v, at(g, c, j), at(g, c, j + 1), at(g, c, j + 2));
}

struct t_Sample
{
  t_P3 p, n;
};

} // namespace

t_P3 bezierSegmentQuadratic(float t, const t_P3 &p0, const t_P3 &p1, const t_P3 &p2)
{
  // Power form of the curve: t = 0 leaves p0 and t = 1 sums to p2. Heights 0, 1, 0 at t = 0.5 give
  // 0 - 2 * 0.25 + 1 = 0.5.
  return p0 + (p0 - p1 * 2.0f + p2) * (t * t) + (p1 - p0) * (2.0f * t);
}

t_P3 bezierSegmentQuadratic_tangent(float t, const t_P3 &p0, const t_P3 &p1, const t_P3 &p2)
{
  return (p0 - p1 * 2.0f + p2) * (2.0f * t) + (p1 - p0) * 2.0f;
}

t_P3 bezierPatchQuadratic(float u, float v, const t_Grid &grid, unsigned i, unsigned j)
{
  return bezierSegmentQuadratic(v, row(u, grid, i, j), row(u, grid, i, j + 1), row(u, grid, i, j + 2));
}

t_P3 bezierPatchQuadratic_normal(float u, float v, const t_Grid &grid, unsigned i, unsigned j)
{
  // Collapsing along v first leaves a curve in u at fixed v, whose derivative is the surface's u
  // tangent.
  const t_P3 tu = bezierSegmentQuadratic_tangent(u, column(v, grid, i, j), column(v, grid, i + 1, j),
                                                 column(v, grid, i + 2, j));
  const t_P3 tv =
      bezierSegmentQuadratic_tangent(v, row(u, grid, i, j), row(u, grid, i, j + 1), row(u, grid, i, j + 2));
  return Math::cross(Math::normalize_safe(tu), Math::normalize_safe(tv));
}

void BezierSurfaceQuadratic<t_P3>::tesselateAdaptive(unsigned startU, unsigned startV, float threshold,
                                                     std::vector<t_P3> &positions, std::vector<t_P3> &normals,
                                                     std::vector<t_P3> &texcoords,
                                                     std::vector<Math::Tuple<int, 3>> &triangles) const
{
  const unsigned w = m_Grid.xsize(), h = m_Grid.ysize();
  if (w < 3 || h < 3) {
    return;
  }
  std::vector<t_Sample> samples;
  // Patches step by two because neighbours share a line of controls: width 5 starts them at 0 and
  // 2. An even width leaves its last column unused.
  for (unsigned j = 0; j + 2 < h; j += 2) {
    for (unsigned i = 0; i + 2 < w; i += 2) {
      // Two samples at least keep the divisors resU - 1 and resV - 1 above zero.
      unsigned resU = std::max(2u, startU), resV = std::max(2u, startV);
      for (;;) {
        samples.resize(size_t(resU) * resV);
        for (unsigned r = 0; r < resV; ++r) {
          for (unsigned c = 0; c < resU; ++c) {
            const float u = float(c) / float(resU - 1), v = float(r) / float(resV - 1);
            samples[size_t(r) * resU + c] = {bezierPatchQuadratic(u, v, m_Grid, i, j),
                                             bezierPatchQuadratic_normal(u, v, m_Grid, i, j)};
          }
        }
        float errU = 0.0f, errV = 0.0f;
        for (unsigned r = 0; r + 1 < resV; ++r) {
          for (unsigned c = 0; c + 1 < resU; ++c) {
            const t_P3 &s = samples[size_t(r) * resU + c].p;
            const t_P3 mu = bezierPatchQuadratic((float(c) + 0.5f) / float(resU - 1),
                                                 float(r) / float(resV - 1), m_Grid, i, j);
            const t_P3 mv = bezierPatchQuadratic(float(c) / float(resU - 1),
                                                 (float(r) + 0.5f) / float(resV - 1), m_Grid, i, j);
            // For a quadratic this gap shrinks with the square of the step: heights 0, 1, 0 give
            // 0.5 with two samples and about 0.056 with four.
            errU = std::max(errU, Math::length(mu - (s + samples[size_t(r) * resU + c + 1].p) * 0.5f));
            errV = std::max(errV, Math::length(mv - (s + samples[size_t(r + 1) * resU + c].p) * 0.5f));
          }
        }
        const unsigned nu = errU > threshold ? 2 * resU : resU, nv = errV > threshold ? 2 * resV : resV;
        // Leaving before resU and resV change keeps them matched to samples. Either direction
        // reaching the cap stops both: from 4, u goes 8, 16, 32, and wanting 64 ends refinement.
        if ((nu == resU && nv == resV) || nu >= c_MaxResolution || nv >= c_MaxResolution) {
          break;
        }
        resU = nu;
        resV = nv;
      }
      // Taken before appending, so indices stay right when the list already holds vertices.
      const int base = int(positions.size());
      for (const t_Sample &s : samples) {
        positions.push_back(s.p);
        normals.push_back(s.n);
        texcoords.push_back(t_P3(0.0f));
      }
      for (unsigned r = 0; r + 1 < resV; ++r) {
        for (unsigned c = 1; c < resU; ++c) {
          // With resU = 4 and base 0 the first cell gives a = 0, b = 1, d = 5, e = 4. Both
          // triangles turn from u towards v, agreeing with the normals' cross product.
          const int a = base + int(r * resU + c - 1), b = a + 1, d = base + int((r + 1) * resU + c),
                    e = d - 1;
          triangles.push_back(Math::Tuple<int, 3>(a, b, d));
          triangles.push_back(Math::Tuple<int, 3>(a, d, e));
        }
      }
    }
  }
}

} // namespace Bezier
} // namespace Geometry
} // namespace LibOrn
