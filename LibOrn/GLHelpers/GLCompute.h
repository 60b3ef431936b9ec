#pragma once
// Compute programs (GLCompute) and NVIDIA mesh-shader programs
// (GLMeshShader).  Like GLShader they are strict on construction and are
// released only through terminate().  Memory barriers between dispatches are
// the caller's.

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace GLHelpers {

class GLCompute : public GLProgramObject
{
public:
  GLCompute() : GLProgramObject("GLCompute") {}

  void init(const char *source);
  using GLProgramObject::init;
  // Releases the program; checks GL errors in every case.
  void terminate();
  // glDispatchCompute of the group counts, between begin and end.
  void run(const Math::Tuple<int, 3> &groups);
  // Variable work-group size: the group counts, then the group size.
  void run(const Math::Tuple<int, 3> &groups, const Math::Tuple<int, 3> &size);
};

// Needs GL_NV_mesh_shader (callers check the driver's list first); the
// fragment stage is required, the task stage optional.
class GLMeshShader : public GLProgramObject
{
public:
  GLMeshShader() : GLProgramObject("GLMeshShader") {}

  void init(const char *mesh, const char *fragment, const char *task);
  using GLProgramObject::init;
  void terminate();
  // glDrawMeshTasksNV(first, count), between begin and end.
  void run(unsigned int first, unsigned int count);
};

} // namespace GLHelpers
} // namespace LibOrn
