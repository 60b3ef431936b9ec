#pragma once
// The base of the previewers' GPU processors: the processing frustum under
// which they render their G-buffer, and a frustum-changed flag that no
// operation raises (the processors redo their preparation every frame).
// setFrustum(frustum, program) loads a frustum into the seven frustum
// uniforms of a generated program that declares them; the program must be
// current.

#include "libcsg_context/Frustum.h"

namespace nubo {

class ViewProcessor
{
public:
  virtual ~ViewProcessor() = default;

  // Copies projection, view and flip flag; the changed flag stays.
  void setFrustum(const Frustum &frustum)
  {
    m_Frustum.m_Projection = frustum.m_Projection;
    m_Frustum.m_View = frustum.m_View;
    m_Frustum.m_FlipOrient = frustum.m_FlipOrient;
  }
  const Frustum &frustum() const { return m_Frustum; }
  bool frustumHasChanged() const { return m_FrustumChanged; }
  void setFrustumChangeTakenIntoAccount() { m_FrustumChanged = false; }

protected:
  Frustum m_Frustum;
  bool m_FrustumChanged = false;
};

// u_View = V, u_Projection = P, u_viewProj = P V, u_InvViewProj = (P V)^-1,
// u_ZNear and u_ZFar from Frustum::getZNearFar (1 and 1 unless perspective),
// u_IsOrtho = not perspective.
template <class T_Program> void setFrustum(const Frustum &frustum, T_Program &program)
{
  const LibOrn::Math::Matrix4x4<float> vp = frustum.m_Projection * frustum.m_View;
  float zNear = 1.0f, zFar = 1.0f;
  frustum.getZNearFar(zNear, zFar);
  program.u_View.set(frustum.m_View);
  program.u_Projection.set(frustum.m_Projection);
  program.u_viewProj.set(vp);
  program.u_InvViewProj.set(vp.inverse());
  program.u_ZNear.set(zNear);
  program.u_ZFar.set(zFar);
  program.u_IsOrtho.set(!(frustum.m_Projection.at(3, 2) < 0.0f));
}

} // namespace nubo
