/*
 * Serves spheres from a static cache that holds one mesh per tessellation level. A transform is
 * reduced to a level, the level selects or builds the mesh, and the mesh's address becomes the
 * key, so spheres of different size can share a mesh.
 */
#include "libcsgtree/CSGTree_sphere.h"

#include "libcsgtree/shapes.h"

#include <cmath>

CSGTree_sphere::t_Cache CSGTree_sphere::s_Cache(CSGTree_tessellated::c_CacheBudget);

LibOrn::Mesh::TriangleMesh *SphereMeshFactory::create(float radius, int level)
{
  return shape_sphere(radius, level);
}

CSGTree_sphere::CSGTree_sphere() {}

CSGTree_sphere::~CSGTree_sphere() {}

CSGTree *CSGTree_sphere::clone()
{
  CSGTree_sphere *copy = new CSGTree_sphere();
  copy->m_Transform = m_Transform;
  return copy;
}

std::string CSGTree_sphere::toString() const
{
  return "sphere,0.5";
}

CSGTree::t_BBox CSGTree_sphere::bbox()
{
  return m_Transform *
         t_BBox(CSGTreeTypes::t_Point(-0.5f, -0.5f, -0.5f), CSGTreeTypes::t_Point(0.5f, 0.5f, 0.5f));
}

bool CSGTree_sphere::isSameUnderTransforms(t_Matrix m1, t_Matrix m2) const
{
  using LibOrn::Math::sqLength;
  const CSGTreeTypes::t_Point x1 = axisImage(m1, 0), y1 = axisImage(m1, 1), z1 = axisImage(m1, 2);
  const CSGTreeTypes::t_Point x2 = axisImage(m2, 0), y2 = axisImage(m2, 1), z2 = axisImage(m2, 2);
  const float X1 = sqLength(x1), Y1 = sqLength(y1), Z1 = sqLength(z1);
  const float X2 = sqLength(x2), Y2 = sqLength(y2), Z2 = sqLength(z2);
  // Two axes count as equally long if they match under either transform; the direction tests below
  // apply only to pairs that differ under both.
  const bool sameXY = sameSquaredLength(X1, Y1) || sameSquaredLength(X2, Y2);
  const bool sameXZ = sameSquaredLength(X1, Z1) || sameSquaredLength(X2, Z2);
  const bool sameYZ = sameSquaredLength(Y1, Z1) || sameSquaredLength(Y2, Z2);
  if (!sameXY && !(parallel(x1, x2) && parallel(y1, y2))) {
    return false;
  }
  if (!sameXZ && !(parallel(x1, x2) && parallel(z1, z2))) {
    return false;
  }
  if (!sameYZ && !(parallel(y1, y2) && parallel(z1, z2))) {
    return false;
  }
  // Catches what the either-or above lets through: squared lengths 4, 4, 4 against 4, 4, 9 pass
  // every pair test but fail here on Z.
  if (!sameSquaredLength(X1, X2) || !sameSquaredLength(Y1, Y2) || !sameSquaredLength(Z1, Z2)) {
    return false;
  }
  return sameTranslation(m1, m2);
}

int CSGTree_sphere::levelFor(const t_Matrix &m)
{
  if (s_TesselationMode == e_Adaptive) {
    const float v = scaleOf(m);
    // With factor 1, scale 10 gives 41.9, rounded up to level 42; scale 100 gives 419, which
    // clampLevel cuts to 256.
    return clampLevel(std::ceil(((v * s_TesselationFactor) * 3.1415927f) / 0.75f));
  }
  return clampLevel(std::ceil(s_TesselationFactor));
}

CSGTree_tessellated::t_MeshPtr CSGTree_sphere::tessellate_impl(const t_Matrix &m, std::string &key)
{
  const int n = levelFor(m);
  // The radius can stay out of the cache key because it is always 0.5.
  t_MeshPtr mesh = s_Cache.createData(n, 0.5f, n);
  key = keyOf(mesh);
  return mesh;
}
