/*
 * Formats the message stored inside an exception object, and ends the process when an assertion
 * fails. Both variadic constructors open their argument list and hand it to vformat, which does
 * the bounded formatting.
 */
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Errors/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace LibOrn {
namespace Errors {

Fatal::Fatal(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
}

// Variadic arguments cannot be passed on to the Fatal constructor, so the base starts with an
// empty message and vformat fills it here.
BoundStop::BoundStop(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
}

void Fatal::vformat(const char *fmt, va_list args)
{
  int n = vsnprintf(m_Message, c_BufferSize, fmt, args);
  if (n < 0) {
    m_Message[0] = '\0';
  }
  m_Message[c_BufferSize - 1] = '\0';
}

} // namespace Errors
} // namespace LibOrn

void orn_assert_func(bool condition, const char *text, const char *file, int line)
{
  if (condition) {
    return;
  }
  fprintf(stderr, "**ASSERT FAILED** %s, file %s, line %d\n", text, file, line);
  // Pushes the line out before the exit handlers run.
  fflush(stderr);
  exit(-1);
}
