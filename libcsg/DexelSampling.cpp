/*
 * Frames a processing box as a cube of whole voxels, builds the matrices that view it along each
 * axis, and turns a pixel's depth records into cell boundaries and runs of grid cells. The cell
 * depths computed by samplingFrame are the divisors columnTransitions expects. The matrices of
 * axisPermutation must agree with viewToGrid, which fillColumn and decodeNormal use to get back to
 * grid axes. No state is kept between calls.
 */
#include "libcsg/DexelSampling.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace DexelSampling {

t_SamplingFrame samplingFrame(const t_Box &box, float voxelSizeMM)
{
  t_SamplingFrame f;
  const float e =
      std::max(box.maxs.x - box.mins.x, std::max(box.maxs.y - box.mins.y, box.maxs.z - box.mins.z));
  // An extent of 10 mm with 0.5 mm voxels gives 20 + 2 cells, so S = 11 mm, resolution 22 and a
  // cell depth of 16777216 / 22 = 762600, the remainder being dropped.
  f.cubeSize = (std::ceil(e / voxelSizeMM) + 2.0f) * voxelSizeMM;
  f.center = (box.mins + box.maxs) * 0.5f;
  const double cells = std::floor(double(f.cubeSize / voxelSizeMM) + 0.5);
  f.resolution = int(std::min(cells, double(c_DepthSpan)));
  f.cellDepth = c_DepthSpan / uint32_t(f.resolution);
  f.halfCellDepth = f.cellDepth >> 1;
  return f;
}

void printFrame(std::ostream &out, const t_SamplingFrame &frame)
{
  out << "using resolution " << frame.resolution << '\n';
  out << "res = " << frame.resolution << " cube_size = " << frame.cellDepth
      << " half_cube_size = " << frame.halfCellDepth << std::endl;
}

t_Matrix cubeProjection(float S)
{
  const float k = 2.0f / S;
  return t_Matrix(k, 0, 0, -1, 0, k, 0, -1, 0, 0, k, -1, 0, 0, 0, 1);
}

t_Matrix axisPermutation(int axis)
{
  switch (axis) {
  case 0:
    return t_Matrix();
  case 1:
    return t_Matrix(0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1);
  default:
    return t_Matrix(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1);
  }
}

t_Matrix axisModel(int axis, float S, const t_Point &center)
{
  const t_Point half(S / 2.0f, S / 2.0f, S / 2.0f);
  return axisPermutation(axis) * t_Matrix::translation(half - center);
}

void columnTransitions(const std::vector<t_Fragment> &fragments, uint32_t cellDepth, uint32_t halfCellDepth,
                       std::vector<t_Transition> &out)
{
  out.clear();
  size_t n = 0;
  while (n < fragments.size()) {
    const uint32_t d0 = c_DepthSpan - fragments[n].depthRaw;
    // Adding half a cell rounds to the nearest boundary: with cells 100 deep, a distance of 149
    // gives boundary 1 and 150 gives 2.
    const uint32_t b = (d0 + halfCellDepth) / cellDepth;
    size_t last = n;
    while (last + 1 < fragments.size() &&
           (c_DepthSpan - fragments[last + 1].depthRaw + halfCellDepth) / cellDepth == b) {
      ++last;
    }
    if (((last - n + 1) & 1u) != 0) {
      out.push_back(t_Transition{b, c_DepthSpan - fragments[last].depthRaw, fragments[last].data});
    }
    n = last + 1;
  }
}

void fillColumn(BitBrickGrid &grid, int axis, int i, int j, int k0, int k1, bool v)
{
  const int along = depthAxis(axis);
  int k = std::max(k0, 0);
  while (k < k1) {
    const t_Cell c = viewToGrid(axis, i, j, k);
    // For k0 = 30 and k1 = 70, cells 30 and 31 are set singly, 32 to 63 in one call, and 64 to 69
    // singly again.
    if ((k & 31) == 0 && k + 32 <= k1) {
      grid.setSpan32(c.x, c.y, c.z, along, v);
      k += 32;
    } else {
      grid.set(c.x, c.y, c.z, v);
      ++k;
    }
  }
}

t_PointD decodeNormal(uint32_t data, int axis)
{
  const double nx = 2.0 * double((data >> 24) & 127u) / 127.0 - 1.0;
  const double ny = 2.0 * double((data >> 16) & 255u) / 255.0 - 1.0;
  const double r = 1.0 - nx * nx - ny * ny;
  // Rounding in the packed x and y can push their squares past 1 in sum; z is then 0 instead of
  // the root of a negative number.
  double nz = r < 0.0 ? 0.0 : std::sqrt(r);
  if ((data & 0x80000000u) == 0) {
    nz = -nz;
  }
  t_PointD n = viewToGrid<double>(axis, nx, ny, nz);
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > 1e-9) {
    return n / len;
  }
  return t_PointD(0.0, 0.0, 0.0);
}

} // namespace DexelSampling
