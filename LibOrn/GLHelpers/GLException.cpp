/*
 * Turns GL error codes into exceptions and tells whether the current context has a core profile.
 */
#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

#include <cstdio>

namespace LibOrn {
namespace GLHelpers {

GLException::GLException(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
}

void checkGLError(int line, const char *file)
{
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    fprintf(stderr, "LIBORN_GL_CHECK_ERROR failed\n");
    throw GLException("LibOrn::GLHelpers - OpenGL error (%d), line %d, file %s", int(err), line, file);
  }
}

bool isCoreProfile()
{
  vorl::requireContext();
  // Contexts older than 3.2 have no profiles (and would refuse the query
  // with an error).
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  // Major and minor join into one number: "3.1" gives 31 and returns false, "4.6" gives 46 and
  // goes on. Text that does not start with a version number also returns false.
  if (version == nullptr || sscanf(version, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 32) {
    return false;
  }
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

} // namespace GLHelpers
} // namespace LibOrn
