#pragma once
// Sphere of radius 0.5 centred on the origin.

#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/CacheFactoryT.h"

// Builds sphere meshes for the cache: shape_sphere of the same arguments.
struct SphereMeshFactory
{
  static LibOrn::Mesh::TriangleMesh *create(float radius, int level);
};

class CSGTree_sphere : public CSGTree_tessellated
{
public:
  // Meshes by level.
  typedef CacheFactoryT<int, LibOrn::Mesh::TriangleMesh, MeshByteSize, SphereMeshFactory> t_Cache;
  static t_Cache s_Cache;

  CSGTree_sphere();
  ~CSGTree_sphere() override;

  CSGTree *clone() override;
  std::string type() const override { return "<sphere>"; }
  // "sphere,0.5".
  std::string toString() const override;
  // The transform of the unit box [-0.5, 0.5]^3; never tessellates.
  t_BBox bbox() override;
  // Axes of equal scale may turn freely about each other; a uniformly scaled
  // sphere may rotate freely.
  bool isSameUnderTransforms(t_Matrix m1, t_Matrix m2) const override;
  t_MeshPtr tessellate_impl(const t_Matrix &m, std::string &key) override;

  // The level chosen for transform m under the current factor and mode.
  static int levelFor(const t_Matrix &m);
};
