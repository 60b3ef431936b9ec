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
  bindScreenTarget(target);
  Dexel::fullScreenPassState();
  compilePending(e_FrontSurfaceProgram);
  drawWalk(m_ShFrontSurface, [this]() { m_ShFrontSurface.u_ViewAll.set(m_ViewAll ? 1 : 0); });
  target->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
}
