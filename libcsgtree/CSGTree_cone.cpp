/*
 * Gives cones and cylinders a unit-sized mesh from a static cache, leaving size and position to
 * the node's transform. tessellate_impl() gets a side count from levelFor(), pairs it with
 * ratioCode() as the cache key, and ConeMeshFactory builds the mesh.
 */
#include "libcsgtree/CSGTree_cone.h"

#include "libcsgtree/shapes.h"

#include "LibOrn/Errors/Assert.h"

#include <cmath>
#include <sstream>

CSGTree_cone::t_Cache CSGTree_cone::s_Cache(CSGTree_tessellated::c_CacheBudget);

LibOrn::Mesh::TriangleMesh *ConeMeshFactory::create(float r0, float r1, float h, int sides)
{
  return shape_cylinder(r0, r1, h, sides);
}

CSGTree_cone::CSGTree_cone(float ratio) : m_RTopOverBottomRatio(ratio)
{
  orn_assert(m_RTopOverBottomRatio >= 0.0f);
  orn_assert(m_RTopOverBottomRatio <= 1.0f);
}

CSGTree_cone::~CSGTree_cone() {}

CSGTree *CSGTree_cone::clone()
{
  CSGTree_cone *copy = new CSGTree_cone(m_RTopOverBottomRatio);
  copy->m_Transform = m_Transform;
  return copy;
}

std::string CSGTree_cone::toString() const
{
  std::ostringstream s;
  s << "cone," << 0.5 << "," << double(0.5f * m_RTopOverBottomRatio) << "," << 1.0;
  return s.str();
}

// The direction test is written as !(x >= limit) so that a zero-length z axis, which yields NaN,
// counts as different. The limit 0.999999 allows a tilt of about 0.08 degrees.
bool CSGTree_cone::isSameUnderTransforms(t_Matrix m1, t_Matrix m2) const
{
  using LibOrn::Math::dot;
  using LibOrn::Math::length;
  using LibOrn::Math::sqLength;
  const CSGTreeTypes::t_Point x1 = axisImage(m1, 0), y1 = axisImage(m1, 1), z1 = axisImage(m1, 2);
  const CSGTreeTypes::t_Point x2 = axisImage(m2, 0), y2 = axisImage(m2, 1), z2 = axisImage(m2, 2);
  const float X1 = sqLength(x1), Y1 = sqLength(y1), Z1 = sqLength(z1);
  const float X2 = sqLength(x2), Y2 = sqLength(y2), Z2 = sqLength(z2);
  // The axes point the same way (no absolute value: a flipped cone differs).
  if (!(dot(z1 / length(z1), z2 / length(z2)) >= 0.999999f)) {
    return false;
  }
  // A circular cross-section may turn about the axis.
  if (!(sameSquaredLength(X1, Y1) || sameSquaredLength(X2, Y2)) && !parallel(x1, x2)) {
    return false;
  }
  // Equal lengths are required here, so one circular cross-section in the test above implies that
  // the other is circular too, within tolerance.
  if (!sameSquaredLength(X1, X2) || !sameSquaredLength(Y1, Y2) || !sameSquaredLength(Z1, Z2)) {
    return false;
  }
  return sameTranslation(m1, m2);
}

// Scaling along z plays no part. In adaptive mode, a larger x or y scale of 10 with factor 1 gives
// ceil(10 * 3.1415927 * 2) = 63 sides before clamping. Otherwise the factor, rounded up, is the
// count.
int CSGTree_cone::levelFor(const t_Matrix &m, float ratio)
{
  const float sx = LibOrn::Math::length(axisImage(m, 0));
  const float sy = LibOrn::Math::length(axisImage(m, 1));
  const float s = sx > sy ? sx : sy;
  const float t = 0.5f * ratio;
  // Perimeter of the larger end of the unit cone.
  const float p = t > 0.5f ? float(2.0 * 3.14159265358979 * t) : 3.1415927f;
  if (s_TesselationMode == e_Adaptive) {
    return clampLevel(std::ceil(((s * s_TesselationFactor) * p) * 2.0f));
  }
  return clampLevel(std::ceil(s_TesselationFactor));
}

int CSGTree_cone::ratioCode(float ratio)
{
  const float q = ratio * 65535.0f;
  // The negated test also catches NaN, which must not reach the cast to int.
  if (!(q > 0.0f)) {
    return 0;
  }
  if (q >= 65535.0f) {
    return 65535;
  }
  // Ratio 0.5 gives 32767.5, hence code 32767; ratios with the same code and side count share a
  // mesh.
  return int(q);
}

CSGTree_tessellated::t_MeshPtr CSGTree_cone::tessellate_impl(const t_Matrix &m, std::string &key)
{
  const int n = levelFor(m, m_RTopOverBottomRatio);
  const float t = 0.5f * m_RTopOverBottomRatio;
  t_MeshPtr mesh = s_Cache.createData(std::make_pair(n, ratioCode(m_RTopOverBottomRatio)), 0.5f, t, 1.0f, n);
  key = keyOf(mesh);
  return mesh;
}
