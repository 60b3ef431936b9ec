#pragma once
// Voxel volume node: a leaf whose solid is a regular grid of one-byte values
// compared with a threshold.  A voxel is solid where its value, read as a
// fraction of 255, is below the threshold and empty where it is at or above
// it.  The dexel engine ray-marches the grid; an implicit can read it as a 3D
// texture (CSGTree_implicit).
//
// Grids are shared by reference count (copies of the node share them) and
// are never written once shared: filtering builds a new current grid from
// the input grid, so a volume can be filtered again with another threshold.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Memory/Array.h"

class CSGTree_volume : public CSGTree
{
public:
  typedef LibOrn::Math::Tuple<unsigned char, 1> t_Voxel;
  // One byte per voxel, x fastest: voxel (x, y, z) at x + nx * (y + ny * z).
  typedef LibOrn::Memory::Array::Array3D<t_Voxel> t_Grid;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Grid> t_GridPtr;

  // voxelSize: voxel edge per axis in mm; threshold in [0, 1].  Both grid
  // fields refer to grid; a missing grid raises "Invalid pointer !".
  CSGTree_volume(CSGTreeTypes::t_Point voxelSize, float threshold, t_GridPtr grid);
  ~CSGTree_volume() override;

  // Same voxel size and threshold, sharing both grids (no byte copied);
  // progressive again, a fresh identity, the same transform.
  CSGTree *clone() override;
  std::string type() const override { return "<volume>"; }
  // The node transform applied to m_Box; empty for a grid with a zero size.
  t_BBox bbox() override;
  bool isPrimitive() const override { return true; }
  // Never shares its realized primitive with another node.
  std::string hash() override { return ""; }

  // Keeps the largest face-connected region of voxels at or above t x 255
  // as it is and makes every other such region solid (0); sets m_Threshold
  // to t.  Rebuilds m_Voxels from m_InputVoxels, which is left untouched.
  void filterComponentsForThreshold(float t);

  CSGTreeTypes::t_Point m_VoxelSize;
  t_BBox m_Box;            // node-local: (0,0,0) to (nx vx, ny vy, nz vz)
  float m_Threshold;       // solid below m_Threshold x 255
  bool m_Progressive;      // stored for scripts; volumes are drawn in one pass
  t_GridPtr m_Voxels;      // the grid drawn and uploaded
  t_GridPtr m_InputVoxels; // the grid given at construction
};
