#pragma once
// Where the printed object is and which of its cells need support: a voxel
// grid of palette values, 255 empty, 253 part, 252 anchor (or, read back
// from a state file, any value a previous synthesis phase wrote).  The
// synthesis state takes its sizes and its fixed cells from it.

#include "libpillars/SupportTypes.h"

#include "LibOrn/Memory/Array.h"

#include <string>

namespace PillarsBridges {

class Scene
{
public:
  // From occupancy pairs (see t_Occupancy).  The pair vector is mirrored in
  // x and y: cell (x, y, z) takes pair (X-1-x) + X*((Y-1-y) + Y*z).  A part
  // voxel becomes 253, an anchor 252 (which wins), the rest 255.  Throws
  // LibOrn::Errors::Fatal when `pairs` holds fewer than X*Y*Z pairs or the
  // grid has 2^31 cells or more.
  Scene(const t_Occupancy &pairs, const t_Voxel &sizes);
  // From a ".slab.vox" file (prints "Opening scene at:\t" and the path on
  // standard output).  Throws Fatal naming the file when it cannot be read
  // or is shorter than its sizes announce.
  explicit Scene(const std::string &path);

  LibOrn::Memory::Array::Array3D<uint8_t> cells; // x fastest, z = 0 bottom
  t_Voxel size = {{0, 0, 0}};                    // X, Y, Z
  std::string name;                              // the file, or "" for pairs
};

} // namespace PillarsBridges
