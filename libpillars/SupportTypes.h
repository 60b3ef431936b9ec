#pragma once
// The values that travel between the resin job and the support synthesis:
// voxel coordinates, the occupancy of a grid and the support segments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace PillarsBridges {

// A voxel (x, y, z) or the sizes (X, Y, Z) of a grid.
typedef std::array<uint32_t, 3> t_Voxel;

// One pair per voxel of a grid, voxel (x, y, z) at x + X*(y + Y*z):
// first, the voxel belongs to the part; second, it is an anchor (a part
// voxel where a support must reach it).
typedef std::vector<std::pair<bool, bool>> t_Occupancy;

// The same as two bit vectors of one bit per voxel (same indexing): an
// eighth of the memory, for the fine grid of a whole print.
struct t_OccupancyBits
{
  std::vector<bool> part, anchor;

  std::size_t size() const { return part.size(); }
  // Both vectors resized to n voxels, all clear.
  void assign(std::size_t n)
  {
    part.assign(n, false);
    anchor.assign(n, false);
  }
};

// Kinds of support segment; the letter of kind k is "ABDFP"[k].
enum SegmentType
{
  Anchor = 0,
  Bridge = 1,
  Diagonal = 2,
  Foot = 3,
  Pillar = 4
};

// A straight support piece between two voxels of the synthesis grid.
// type: 'A' anchor (start below end), 'B' bridge (start at the larger x,
// or y, once mirrored back), 'D' diagonal (start below end), 'F' foot
// (start above end), 'P' pillar (start at or below end).
struct t_SupportSegment
{
  t_Voxel start;
  t_Voxel end;
  char type;

  bool operator==(const t_SupportSegment &o) const
  {
    return start == o.start && end == o.end && type == o.type;
  }
};
typedef std::vector<t_SupportSegment> t_SupportSegments;

// X*Y*Z in 64 bits; UINT64_MAX when even that overflows.
inline uint64_t voxelCount(const t_Voxel &size)
{
  const uint64_t xy = uint64_t(size[0]) * uint64_t(size[1]);
  if (size[2] != 0 && xy > UINT64_MAX / size[2]) {
    return UINT64_MAX;
  }
  return xy * size[2];
}

} // namespace PillarsBridges
