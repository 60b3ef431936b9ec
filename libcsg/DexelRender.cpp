// Rendering passes of the dexel buffer: the builder's work target and the
// front-surface pass of the per-pixel CSG walk.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelPassGL.h"

#include "LibOrn/GLHelpers/GLException.h"

void DexelBuffer::ensureRenderTargetCreated()
{
  if (m_RenderTarget.isNull() || m_RenderTarget->w() != m_StaxelRes) {
    createRenderTargets();
  }
}

void DexelBuffer::generateFrontFacingPointBuffer(t_RenderTargetPtr target)
{
  Dexel::ViewportGuard viewport;
  const unsigned int res = m_StaxelRes;
  target->bind();
  glViewport(0, 0, GLsizei(res), GLsizei(res));
  glClearColor(m_BkgColor.x, m_BkgColor.y, m_BkgColor.z, 0.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Dexel::fullScreenPassState();
  float zNear = 1.0f, zFar = 1.0f;
  getZNearFar(zNear, zFar);
  m_ShFrontSurface.begin();
  const Dexel::t_PassUniforms pass(m_ShFrontSurface.program());
  pass.unitSquare();
  pass.V.set(res);
  m_ShFrontSurface.ZNear.set(zNear);
  m_ShFrontSurface.ZFar.set(zFar);
  m_ShFrontSurface.Opacity.set(m_Opacity);
  m_ShFrontSurface.u_ViewAll.set(m_ViewAll ? 1 : 0);
  pass.u_Records.set(int(c_RecordsUnit));
  pass.u_Interrupted.set(int(c_FlagUnit));
  m_ShFrontSurface.u_PrimIds2CSGIds.set(int(c_PrimMapUnit));
  Dexel::bindImage(c_RecordsUnit, m_Records, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(c_FlagUnit, m_Interrupted, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(c_PrimMapUnit, m_PrimIds2CSGIds, GL_READ_ONLY, GL_R32I);
  s_SimpleQuad->render(false);
  m_ShFrontSurface.end();
  Dexel::unbindImage(c_RecordsUnit);
  Dexel::unbindImage(c_FlagUnit);
  Dexel::unbindImage(c_PrimMapUnit);
  target->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
}
