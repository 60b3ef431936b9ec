#pragma once
// Scenes and cameras of the fragment-list tests.

#include "libcsg_context/Frustum.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

namespace HashTest {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
typedef LibOrn::Geometry::AAB<3, float> t_Box;

// A perspective camera (fov degrees, aspect) at eye looking at target, y up.
inline Frustum perspectiveFrustum(const t_Vec3 &eye, const t_Vec3 &target, float fovDegrees = 40.0f,
                                  float aspect = 1.0f, float zNear = 1.0f, float zFar = 500.0f)
{
  Frustum f;
  f.m_Projection = t_Matrix::perspective(fovDegrees * 3.14159265f / 180.0f, aspect, zNear, zFar);
  f.m_View = t_Matrix::lookat(eye, target, t_Vec3(0, 1, 0));
  f.updateFlipOrient();
  return f;
}

// The box between two corners (a mesh leaf).
inline t_CSGTreeHandle boxLeaf(const t_Vec3 &mins, const t_Vec3 &maxs)
{
  t_CSGTreeHandle box = csgtree_box(maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z, false);
  box->m_Transform = t_Matrix::translation(mins) * box->m_Transform;
  return box;
}

inline t_CSGTreeHandle inBrush(t_CSGTreeHandle node, int brush)
{
  return t_CSGTreeHandle(new CSGTree_brush(node, brush));
}

} // namespace HashTest
