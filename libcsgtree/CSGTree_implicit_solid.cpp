/*
 * Adds a voxel size and a threshold to the implicit; copying and the key text let the base class
 * do its share first.
 */
#include "libcsgtree/CSGTree_implicit_solid.h"

// Registers the extension requests of the GPU textures this kind's uniforms use.
#include "LibOrn/GLHelpers/GLCommon.h"

#include <cstdio>

CSGTree_implicit_solid::CSGTree_implicit_solid(const std::string &code, CSGTreeTypes::t_Point boxMin,
                                               CSGTreeTypes::t_Point boxMax, CSGTreeTypes::t_Point voxelSize)
    : CSGTree_implicit(code, boxMin, boxMax), m_VoxelSize(voxelSize), m_SolidThreshold(0.0f)
{
}

CSGTree_implicit_solid::~CSGTree_implicit_solid() {}

CSGTree *CSGTree_implicit_solid::clone()
{
  CSGTree_implicit_solid *copy = new CSGTree_implicit_solid(m_Code, m_BoxMin, m_BoxMax, m_VoxelSize);
  copyStateTo(*copy);
  // copyStateTo handles only CSGTree_implicit fields, and the constructor has just set the
  // threshold to 0, so it is copied here.
  copy->m_SolidThreshold = m_SolidThreshold;
  return copy;
}

CSGTree::t_BBox CSGTree_implicit_solid::bbox()
{
  return CSGTree_implicit::bbox();
}

std::string CSGTree_implicit_solid::hash()
{
  // Large enough for three values, as a float prints with %f in at most 47 characters.
  char text[3 * 64];
  std::snprintf(text, sizeof(text), "%f_%f_%f_", double(m_VoxelSize.x), double(m_VoxelSize.y),
                double(m_VoxelSize.z));
  return CSGTree_implicit::hash() + text;
}
