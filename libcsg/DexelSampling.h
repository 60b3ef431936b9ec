#pragma once
// The arithmetic that the dexel meshers and the distance field share, free
// of OpenGL: the padded sampling cube of a processing box, the three axis
// views (which world axis a dexel buffer looks along, and how a pixel and a
// depth index map to a grid cell), the grouping of one pixel's resolved
// fragments into inside/outside transitions, the writing of runs of cells
// into a BitBrickGrid, and the decoding of the packed normal of a fragment.
//
// Units: cells of the grid span [k, k + 1) with their sample at k + 0.5;
// depths are the dexel buffer's 24-bit keys turned into distances
// (2^24 - key), 2^24 being the far side of the sampled cube.

#include "libcore/BitBrickGrid.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace DexelSampling {

typedef LibOrn::Math::Tuple<int, 3> t_Cell;
typedef LibOrn::Math::Tuple<float, 3> t_Point;
typedef LibOrn::Math::Tuple<double, 3> t_PointD;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Geometry::AAB<3, float> t_Box;

// 2^24: the depth span of the sampled cube.
const uint32_t c_DepthSpan = 16777216u;

// The sampling cube of a processing box: its side S is the largest extent
// rounded up to whole voxels plus one voxel on each side.
struct t_SamplingFrame
{
  int resolution = 0;     // cells per side, floor(S / voxel + 0.5)
  float cubeSize = 0.0f;  // S, mm
  t_Point center;         // middle of the processing box, mm
  uint32_t cellDepth = 0; // depth units per cell, 2^24 / resolution
  uint32_t halfCellDepth = 0;
};

// Frame of processing box `box` (non-empty on every axis) for voxels of
// voxelSizeMM (> 0).  Resolutions beyond what a 24-bit depth can split
// (above 2^24 cells) are clamped there; callers bound them far lower.
t_SamplingFrame samplingFrame(const t_Box &box, float voxelSizeMM);
// The two lines the meshers print once framed: "using resolution R" and
// "res = R cube_size = C half_cube_size = H".
void printFrame(std::ostream &out, const t_SamplingFrame &frame);

// Orthographic projection of the cube [0, S]^3 onto the clip cube.
t_Matrix cubeProjection(float S);
// The axis permutation R_a (a = 0, 1, 2): view = R_a grid.  Axis 0 looks
// along z (pixel column x, row y), 1 along y (column z, row x), 2 along x
// (column y, row z).
t_Matrix axisPermutation(int axis);
// R_a x T, T translating the cube centred on `center` onto [0, S]^3.
t_Matrix axisModel(int axis, float S, const t_Point &center);
// Grid cell of view cell (column i, row j, depth index k) seen along axis.
inline t_Cell viewToGrid(int axis, int i, int j, int k)
{
  switch (axis) {
  case 0:
    return t_Cell(i, j, k);
  case 1:
    return t_Cell(j, k, i);
  default:
    return t_Cell(k, i, j);
  }
}
template <class T> LibOrn::Math::Tuple<T, 3> viewToGrid(int axis, T i, T j, T k)
{
  switch (axis) {
  case 0:
    return LibOrn::Math::Tuple<T, 3>(i, j, k);
  case 1:
    return LibOrn::Math::Tuple<T, 3>(j, k, i);
  default:
    return LibOrn::Math::Tuple<T, 3>(k, i, j);
  }
}
// The grid axis along which axis `axis` looks (2, 1, 0).
inline int depthAxis(int axis)
{
  return 2 - axis;
}

// One record of a pixel's resolved list: its 24-bit key and data word.
struct t_Fragment
{
  uint32_t depthRaw;
  uint32_t data;
};
// One change between outside and inside along a column.
struct t_Transition
{
  uint32_t boundary; // cell boundary nearest to the crossing (may exceed the resolution by one)
  uint32_t depth;    // 2^24 - key of the group's last fragment
  uint32_t data;     // data word of that fragment
};
// Groups consecutive fragments of one column (list order, front to back)
// whose nearest cell boundary is equal: an even group enters and leaves
// within less than a cell and is dropped, an odd group is one transition
// carried by its last fragment.  `out` is cleared first.
void columnTransitions(const std::vector<t_Fragment> &fragments, uint32_t cellDepth, uint32_t halfCellDepth,
                       std::vector<t_Transition> &out);

// Writes value v into the cells of depth indices k0 .. k1 - 1 of the
// column (i, j) seen along axis, 32 at a time where a whole aligned
// stretch of a brick is covered; nothing when k1 <= k0.
void fillColumn(BitBrickGrid &grid, int axis, int i, int j, int k0, int k1, bool v);

// The surface normal packed in a data word (bit 31 sign of z, bits 24..30
// x, 16..23 y), brought from the view of axis to grid coordinates, of unit
// length, or zero when it is degenerate.
t_PointD decodeNormal(uint32_t data, int axis);

} // namespace DexelSampling
