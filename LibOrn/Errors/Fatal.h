#pragma once
// The recoverable error of the whole system.
//
// A Fatal carries one printf-style formatted message of at most 4095
// characters (longer text is cut silently).  It travels to the nearest
// catcher: a service step, a script run, or the top level, which prints
// "[FATAL] " and the message.  Derived exceptions (GLException, ...) add no
// state, so every handler of Fatal also handles them.

#include <cstdarg>
#include <cstddef>

namespace LibOrn {
namespace Errors {

class Fatal
{
public:
  static const size_t c_BufferSize = 4096;

  // Formats like printf; the result is bounded by the buffer and always
  // zero-terminated.
  Fatal(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

  const char *message() const { return m_Message; }

protected:
  // For derived exceptions that format their own variadic arguments.
  Fatal() { m_Message[0] = '\0'; }
  void vformat(const char *fmt, va_list args);

private:
  char m_Message[c_BufferSize];
};

} // namespace Errors
} // namespace LibOrn

// Rethrows a caught Fatal with one more "[caller]" context line naming the
// current source file and line; the innermost cause stays first.
#define LIBORN_RETHROW_WITH_CALLER(e)                                                                        \
  throw LibOrn::Errors::Fatal("%s\n  [caller] file %s, line %d", (e).message(), __FILE__, __LINE__)
