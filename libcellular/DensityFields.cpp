/*
 * Turns a distance field of a CSG tree into grids of density bytes for one brush. Both public
 * functions reject a scale that is not positive and finite, run the field at 128 / depth, remap
 * each voxel through densityByte, and use gridBox for the box covered. The distance form rewrites
 * the grid in place, while the cover form reads neighbouring voxels and so keeps a separate
 * distance grid.
 */
#include "libcellular/DensityFields.h"

#include "libcsg/CSGTreeDexelDistanceField.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>

namespace {

typedef LibOrn::Geometry::AAB<3, float> t_Box;

// Maps two opposite grid corners and sorts them per axis, so a mirrored axis still gives mins
// below maxs. A matrix that turned the grid off the axes would need all eight corners.
t_Box gridBox(const LibOrn::Math::Matrix4x4<float> &m, float voxel, int n)
{
  const LibOrn::Math::v3f a = m.mulPoint(LibOrn::Math::v3f(0, 0, 0));
  const float e = voxel * float(n);
  const LibOrn::Math::v3f b = m.mulPoint(LibOrn::Math::v3f(e, e, e));
  return t_Box(LibOrn::Math::v3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
               LibOrn::Math::v3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
}

} // namespace

unsigned char densityByte(float percent)
{
  const float v = percent * 255.0f / 100.0f;
  // The negated test also sends NaN to 0, keeping it away from the cast; 50 percent gives 127.5,
  // cut to 127.
  if (!(v > 0.0f)) {
    return 0;
  }
  return v >= 255.0f ? 255 : (unsigned char)v;
}

int compute_distance_density_field(t_CSGTreeHandle tree, int brush, float range, float low, float high,
                                   bool xyOnly, bool outside, t_DensityGrid &grid, t_Box &box)
{
  if (!(range > 0.0f) || !std::isfinite(range)) {
    throw LibOrn::Errors::Fatal("[compute_distance_density_field] the depth must be positive (%g given)",
                                range);
  }
  CSGTreeDexelDistanceField field;
  field.m_OnlyXY = xyOnly;
  LibOrn::Math::Matrix4x4<float> matrix;
  float voxel = 0.0f;
  int n = c_DensityFieldResolution;
  field.run(tree, brush, -1, grid, matrix, voxel, n, 128.0f / range);
  const size_t total = size_t(grid.xsize()) * grid.ysize() * grid.zsize();
  for (size_t i = 0; i < total; ++i) {
    const int m = grid.raw()[i][0];
    // Without outside, 0..127 is doubled and the rest saturates: m = 64 gives 128, and low 10,
    // high 50 then give 30.08 percent, byte 76.
    const int v = outside ? m : (m < 128 ? 2 * m : 255);
    grid.raw()[i][0] = densityByte(low + (high - low) * float(v) / 255.0f);
  }
  box = gridBox(matrix, voxel, n);
  return n;
}

void compute_cover_density_field(t_CSGTreeHandle tree, int brush, float thickness, float transition,
                                 float low, float high, t_DensityGrid &grid, t_Box &box)
{
  const float span = thickness + transition;
  if (!(span > 0.0f) || !std::isfinite(span)) {
    throw LibOrn::Errors::Fatal(
        "[compute_cover_density_field] the cover depth plus the ramp must be positive (%g "
        "given)",
        span);
  }
  CSGTreeDexelDistanceField field;
  LibOrn::Math::Matrix4x4<float> matrix;
  float voxel = 0.0f;
  int n = c_DensityFieldResolution;
  t_DensityGrid dist;
  field.run(tree, brush, -1, dist, matrix, voxel, n, 128.0f / span);
  const int nx = int(dist.xsize()), ny = int(dist.ysize()), nz = int(dist.zsize());
  grid.allocate(uint32_t(nx), uint32_t(ny), uint32_t(nz));
  auto b = [&](int x, int y, int z) -> float {
    x = std::max(0, std::min(x, nx - 1));
    y = std::max(0, std::min(y, ny - 1));
    z = std::max(0, std::min(z, nz - 1));
    return float(dist.raw()[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))][0]);
  };
  const float C = transition / span;
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        // Differences are left undivided because just their direction counts; the clamp in b makes
        // them one-sided at the border.
        const float gx = b(x + 1, y, z) - b(x - 1, y, z);
        const float gy = b(x, y + 1, z) - b(x, y - 1, z);
        const float gz = b(x, y, z + 1) - b(x, y, z - 1);
        const float L = std::sqrt(gx * gx + gy * gy + gz * gz);
        const float up = (L > 1e-9f && gz / L > 0.9f) ? 1.0f : 0.0f;
        const float t = std::min(b(x, y, z), 128.0f) / 128.0f;
        // Thickness 3 and transition 1 give C = 0.25: t = 0.5 keeps full cover, t = 0.125 gives
        // half. A zero transition must not reach the division.
        const float factor = (C < t || !(C > 0.0f)) ? up : up * t / C;
        grid.raw()[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))][0] =
            densityByte(low + (high - low) * factor);
      }
    }
  }
  box = gridBox(matrix, voxel, n);
}
