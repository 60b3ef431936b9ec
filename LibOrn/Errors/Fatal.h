#pragma once
// The recoverable error of the whole system.
//
// A Fatal carries one printf-style formatted message of at most 4095
// characters (longer text is cut silently).  It travels to the nearest
// catcher: a service step, a script run, or the top level, which prints
// "[FATAL] " and the message.  Derived exceptions (GLException, BoundStop,
// ...) add no state, so every handler of Fatal also handles them.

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
  // Virtual, so that a handler can tell a derived kind (BoundStop) from
  // the Fatal it caught.
  virtual ~Fatal() = default;
  Fatal(const Fatal &) = default;
  Fatal &operator=(const Fatal &) = default;

  const char *message() const { return m_Message; }

protected:
  // For derived exceptions that format their own variadic arguments.
  Fatal() { m_Message[0] = '\0'; }
  void vformat(const char *fmt, va_list args);

private:
  char m_Message[c_BufferSize];
};

// The error of work stopped at its bound (its time limit passed): no
// fault of the work, and nothing another way of doing it would mend.  A
// fallback that tries other means after a failure (another slicer) lets it
// pass as it is, and so does a handler that adds its context to a Fatal,
// so that the stop reaches the run with the bound's own message.
class BoundStop : public Fatal
{
public:
  BoundStop(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Throws (a copy of) `e` when it is a BoundStop; nothing otherwise.
inline void rethrowIfBoundStop(const Fatal &e)
{
  if (const BoundStop *stop = dynamic_cast<const BoundStop *>(&e)) {
    throw *stop;
  }
}

} // namespace Errors
} // namespace LibOrn

// Rethrows a caught Fatal with one more "[caller]" context line naming the
// current source file and line; the innermost cause stays first.  A
// BoundStop passes as it is.
#define LIBORN_RETHROW_WITH_CALLER(e)                                                                        \
  do {                                                                                                       \
    LibOrn::Errors::rethrowIfBoundStop(e);                                                                   \
    throw LibOrn::Errors::Fatal("%s\n  [caller] file %s, line %d", (e).message(), __FILE__, __LINE__);       \
  } while (0)
