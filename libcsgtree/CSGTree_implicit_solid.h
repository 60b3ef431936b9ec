#pragma once
// Implicit solid: the code defines float solid(vec3 p), inside where it is
// below m_SolidThreshold, sampled on a grid of m_VoxelSize (mm per axis) by
// the dexel engine's ray marcher.

#include "libcsgtree/CSGTree_implicit.h"

class CSGTree_implicit_solid : public CSGTree_implicit
{
public:
  CSGTree_implicit_solid(const std::string &code, CSGTreeTypes::t_Point boxMin, CSGTreeTypes::t_Point boxMax,
                         CSGTreeTypes::t_Point voxelSize);
  ~CSGTree_implicit_solid() override;

  // As the implicit's, plus the voxel size and the threshold.
  CSGTree *clone() override;
  std::string type() const override { return "<implicit_solid>"; }
  t_BBox bbox() override;
  // The implicit's text followed by the voxel size as "%f_%f_%f_"; the
  // threshold does not enter it.
  std::string hash() override;

  CSGTreeTypes::t_Point m_VoxelSize;
  float m_SolidThreshold; // 0 at construction
};
