/*
 * Builds compute and mesh-shader programs from GLSL text, launches their work and deletes them.
 * Both classes follow the same path: init compiles and links, run launches only while the program
 * is active, and terminate deletes it and clears the handle. Failures to link are thrown with the
 * program's log.
 */
#include "LibOrn/GLHelpers/GLCompute.h"

#include "LibOrn/GLHelpers/GLException.h"

#include <vector>

namespace LibOrn {
namespace GLHelpers {

namespace {
const unsigned int c_MeshShaderNV = 0x9559;
const unsigned int c_TaskShaderNV = 0x955A;
} // namespace

void GLCompute::init(const char *source)
{
  m_Handle = glCreateProgram();
  GLuint stage = loadGLSLProgram(source, GL_COMPUTE_SHADER);
  glAttachShader(m_Handle, stage);
  glLinkProgram(m_Handle);
  GLint linked = 0;
  glGetProgramiv(m_Handle, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteShader(stage);
    // The handle stays set when this throws, so terminate() can still delete the program.
    std::string log = programInfoLog(m_Handle);
    throw GLException("\n\n**** GLSL compute shader failed to link (%s) ****\n%s", name(), log.c_str());
  }
  // An attached shader is only marked for deletion here; GL frees it once the program is deleted.
  glDeleteShader(stage);
  glUseProgram(0);
  LIBORN_GL_CHECK_ERROR;
}

void GLCompute::terminate()
{
  if (m_Handle != 0) {
    // A program in use is only marked by glDeleteProgram, so it is unbound first to be deleted at
    // once.
    glUseProgram(0);
    glDeleteProgram(m_Handle);
    m_Handle = 0;
  }
  LIBORN_GL_CHECK_ERROR;
}

void GLCompute::run(const Math::Tuple<int, 3> &groups)
{
  authorize();
  if (!m_Active) {
    throw GLException("GLCompute::run - must be enclosed in-between begin/end calls");
  }
  glDispatchCompute(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z));
}

// The shader must declare a variable local size. Groups (4, 4, 1) of size (8, 8, 1) run 32 x 32 x
// 1 = 1024 invocations.
void GLCompute::run(const Math::Tuple<int, 3> &groups, const Math::Tuple<int, 3> &size)
{
  authorize();
  if (!m_Active) {
    throw GLException("GLCompute::run - must be enclosed in-between begin/end calls");
  }
  glDispatchComputeGroupSizeARB(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z), GLuint(size.x),
                                GLuint(size.y), GLuint(size.z));
}

void GLMeshShader::init(const char *mesh, const char *fragment, const char *task)
{
  m_Handle = glCreateProgram();
  // Collects the compiled stages so that, when a later one fails to compile, the catch block can
  // delete the earlier ones before passing the exception on.
  std::vector<GLuint> stages;
  try {
    stages.push_back(loadGLSLProgram(mesh, c_MeshShaderNV));
    glAttachShader(m_Handle, stages.back());
    stages.push_back(loadGLSLProgram(fragment, GL_FRAGMENT_SHADER));
    glAttachShader(m_Handle, stages.back());
    if (task != nullptr) {
      stages.push_back(loadGLSLProgram(task, c_TaskShaderNV));
      glAttachShader(m_Handle, stages.back());
    }
  } catch (...) {
    for (GLuint s : stages) {
      glDeleteShader(s);
    }
    throw;
  }
  glLinkProgram(m_Handle);
  GLint linked = 0;
  glGetProgramiv(m_Handle, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::string log = programInfoLog(m_Handle);
    throw GLException("\n\n**** GLSL mesh shader failed to link (%s) ****\n%s", name(), log.c_str());
  }
  for (GLuint s : stages) {
    glDeleteShader(s);
  }
  glUseProgram(0);
}

void GLMeshShader::terminate()
{
  if (m_Handle != 0) {
    glUseProgram(0);
    glDeleteProgram(m_Handle);
    m_Handle = 0;
  }
}

// The arguments are the first task number and the number of tasks; without a task stage they count
// mesh workgroups directly.
void GLMeshShader::run(unsigned int first, unsigned int count)
{
  authorize();
  if (!m_Active) {
    throw GLException("GLMeshShader::run - must be enclosed in-between begin/end calls");
  }
  glDrawMeshTasksNV(first, count);
}

} // namespace GLHelpers
} // namespace LibOrn
