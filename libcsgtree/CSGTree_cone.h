#pragma once
// Cone (and cylinder, ratio 1): axis z, base disc of radius 0.5 on z = 0, top
// disc of radius 0.5 * ratio on z = 1.

#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/CacheFactoryT.h"

#include <utility>

// Builds cone meshes for the cache: shape_cylinder of the same arguments.
struct ConeMeshFactory
{
  static LibOrn::Mesh::TriangleMesh *create(float r0, float r1, float h, int sides);
};

class CSGTree_cone : public CSGTree_tessellated
{
public:
  // Meshes by (sides, 16-bit ratio code).
  typedef CacheFactoryT<std::pair<int, int>, LibOrn::Mesh::TriangleMesh, MeshByteSize, ConeMeshFactory>
      t_Cache;
  static t_Cache s_Cache;

  // ratio: top radius over bottom radius, in [0, 1] (asserted).
  explicit CSGTree_cone(float ratio);
  ~CSGTree_cone() override;

  // Same ratio and transform, no mesh yet.
  CSGTree *clone() override;
  std::string type() const override { return "<cone>"; }
  // "cone," + bottom radius 0.5 + "," + top radius + "," + height 1.
  std::string toString() const override;
  // Same axis direction, same squared axis lengths, x axes parallel unless
  // the cross-section is circular, translations within sqrt(0.001).
  bool isSameUnderTransforms(t_Matrix m1, t_Matrix m2) const override;
  t_MeshPtr tessellate_impl(const t_Matrix &m, std::string &key) override;

  float ratio() const { return m_RTopOverBottomRatio; }
  // The sides count chosen for transform m under the current factor and mode.
  static int levelFor(const t_Matrix &m, float ratio);
  // ratio * 65535 truncated, clamped to [0, 65535].
  static int ratioCode(float ratio);

private:
  float m_RTopOverBottomRatio;
};
