#pragma once
// GL helpers shared by the dexel buffer's full-screen passes (the scene
// renderers use ViewportGuard too).

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Matrix4x4.h"

#include <string>

namespace Dexel {

// Restores the GL viewport on every way out of a scope, exceptions included.
class ViewportGuard
{
public:
  ViewportGuard()
  {
    vorl::requireContext();
    glGetIntegerv(GL_VIEWPORT, m_Viewport);
  }
  ~ViewportGuard() { glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]); }

private:
  GLint m_Viewport[4];
  ViewportGuard(const ViewportGuard &) = delete;
  ViewportGuard &operator=(const ViewportGuard &) = delete;
};

// Every word of the buffer set to 0.
inline void zeroFill(LibOrn::GLHelpers::GLTexBuffer &buffer)
{
  const GLuint zero = 0;
  glBindBuffer(GL_TEXTURE_BUFFER, buffer.glId());
  glClearBufferData(GL_TEXTURE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

// Binds a buffer texture to an image unit (GL_READ_ONLY, GL_WRITE_ONLY,
// GL_READ_WRITE) in its format.
inline void bindImage(unsigned int unit, const LibOrn::GLHelpers::GLTexBuffer &buffer, GLenum access,
                      GLenum format)
{
  glBindImageTexture(unit, buffer.texture(), 0, GL_FALSE, 0, access, format);
}
inline void unbindImage(unsigned int unit)
{
  glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
}

// State of a full-screen pass: every fragment of the quad runs once.
inline void fullScreenPassState()
{
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

// The shared vertex stage and fragment header of the passes (PassVertex and
// PassHeader insertions of their programs), the header with the
// fragment-list library.
std::string passVertex();
std::string passHeader();

// The uniforms that the shared parts declare, looked up by name on one pass
// program (current while they are set).
struct t_PassUniforms
{
  explicit t_PassUniforms(LibOrn::GLHelpers::GLShader &program)
  {
    u_Model.init(program, "u_Model");
    u_View.init(program, "u_View");
    u_Projection.init(program, "u_Projection");
    V.init(program, "V");
    u_Records.init(program, "u_Records");
    u_MaxFragments.init(program, "u_MaxFragments");
    u_Interrupted.init(program, "u_Interrupted");
  }
  // The unit quad onto the whole viewport: one fragment per pixel.
  void unitSquare() const
  {
    u_Projection.set(LibOrn::Math::Matrix4x4<float>(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1));
    u_View.set(LibOrn::Math::Matrix4x4<float>());
    u_Model.set(LibOrn::Math::Matrix4x4<float>());
  }
  LibOrn::GLHelpers::GLParameter u_Model, u_View, u_Projection, V, u_Records, u_MaxFragments, u_Interrupted;
};

} // namespace Dexel
