#pragma once
// The exception of the OpenGL wrappers and the error check used after GL
// calls throughout them.

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace GLHelpers {

// A Fatal, so every handler of Fatal (service steps, script runs, the top
// level) also handles GL errors.
class GLException : public LibOrn::Errors::Fatal
{
public:
  GLException(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Reads one GL error code; when it is not GL_NO_ERROR, writes
// "LIBORN_GL_CHECK_ERROR failed" on standard error and throws GLException
// naming the code, line and file.
void checkGLError(int line, const char *file);

// True when the current context is a core-profile context, where the legacy
// matrix stacks do not exist (their calls raise GL_INVALID_OPERATION).
bool isCoreProfile();

} // namespace GLHelpers
} // namespace LibOrn

#define LIBORN_GL_CHECK_ERROR LibOrn::GLHelpers::checkGLError(__LINE__, __FILE__)
