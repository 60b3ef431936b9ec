#pragma once
// What the previewers' processors do around their G-buffer: keep the
// caller's viewport, clear the targets, and the depth state of the track
// pass (depth test GL_LESS with depth clamping, all channels written).

#include "LibOrn/GPUHelpers/Screen.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"

#include "vorl/vorl.h"

namespace nubo {

typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_GBufferTarget;

// Restores the GL viewport it saved when it goes out of scope, also when
// the scope ends by an exception.
class SavedViewport
{
public:
  SavedViewport() { glGetIntegerv(GL_VIEWPORT, m_Viewport); }
  ~SavedViewport() { glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]); }
  SavedViewport(const SavedViewport &) = delete;
  SavedViewport &operator=(const SavedViewport &) = delete;

private:
  GLint m_Viewport[4];
};

// Every target to (-1, 0, 0, 1) (background), depth 1, stencil 0.
inline void clearGBuffer(t_GBufferTarget &target)
{
  target.bind();
  LibOrn::GPUHelpers::clearScreen(1 | 2 | 4, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
  target.unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// The whole target bound for the track pass, with its depth state.
inline void beginTrackPass(t_GBufferTarget &target)
{
  glViewport(0, 0, GLsizei(target.w()), GLsizei(target.h()));
  target.bind();
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_CLAMP);
}

// Back to the default framebuffer; depth test and clamping off.
inline void endTrackPass(t_GBufferTarget &target)
{
  target.unbind();
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_CLAMP);
}

} // namespace nubo
