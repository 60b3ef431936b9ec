#pragma once
// Compute programs (GLCompute) and NVIDIA mesh-shader programs
// (GLMeshShader).  Like GLShader they are strict on construction and are
// released only through terminate().  Memory barriers between dispatches are
// the caller's.

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace GLHelpers {

class GLCompute : public GLBaseShader
{
public:
  GLCompute() : m_Handle(0), m_Strict(true), m_Active(false) {}

  bool isReady() const override { return m_Handle != 0; }
  bool isActive() const override { return m_Active; }
  bool isStrict() const override { return m_Strict; }
  const char *name() const override { return "[runtime]"; }
  unsigned int handle() const override { return m_Handle; }
  void setStrict(bool strict) { m_Strict = strict; }

  void init(const char *source);
  void init(unsigned int program) { m_Handle = program; }
  // Releases the program; checks GL errors in every case.
  void terminate();
  void authorize() const;
  void begin();
  void end();
  // glDispatchCompute of the group counts, between begin and end.
  void run(const Math::Tuple<int, 3> &groups);
  // Variable work-group size: the group counts, then the group size.
  void run(const Math::Tuple<int, 3> &groups, const Math::Tuple<int, 3> &size);

private:
  unsigned int m_Handle;
  bool m_Strict;
  bool m_Active;
};

// Needs GL_NV_mesh_shader (callers check the driver's list first); the
// fragment stage is required, the task stage optional.
class GLMeshShader : public GLBaseShader
{
public:
  GLMeshShader() : m_Handle(0), m_Strict(true), m_Active(false) {}

  bool isReady() const override { return m_Handle != 0; }
  bool isActive() const override { return m_Active; }
  bool isStrict() const override { return m_Strict; }
  const char *name() const override { return "[runtime]"; }
  unsigned int handle() const override { return m_Handle; }
  void setStrict(bool strict) { m_Strict = strict; }

  void init(const char *mesh, const char *fragment, const char *task);
  void init(unsigned int program) { m_Handle = program; }
  void terminate();
  void authorize() const;
  void begin();
  void end();
  // glDrawMeshTasksNV(first, count), between begin and end.
  void run(unsigned int first, unsigned int count);

private:
  unsigned int m_Handle;
  bool m_Strict;
  bool m_Active;
};

} // namespace GLHelpers
} // namespace LibOrn
