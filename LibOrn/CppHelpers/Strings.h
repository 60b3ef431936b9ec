#pragma once
// printf-style formatting into a shared buffer, and in-place replacement.

#include <string>
#include <vector>

namespace LibOrn {
namespace CppHelpers {

// Size of the shared result buffer of sprint, terminator included.
const int c_SprintBufferSize = 4096;

// Formats printf-style into one process-wide 4096-character buffer and
// returns it.  The text is valid until the next call anywhere in the process
// (not reentrant, main thread only).  Longer results are cut to 4095
// characters; the buffer is never overrun.
char *sprint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces every occurrence of `from` in `text` in place, scanning left to
// right and continuing after each inserted replacement; returns `text`.
// An empty `from` leaves `text` unchanged.
std::string &replaceAll(std::string &text, const std::string &from, const std::string &to);

// `text` as messages show it: each NUL byte as the two characters "\0", so
// that a message formatted through C strings keeps what follows it.
std::string shownText(const std::string &text);

// `text` with every control byte (below 0x20, and 0x7f) escaped: "\t",
// "\r", "\n", "\0", or "\x" and two hexadecimal digits; for text read
// from a file that a message shows, which must not move the terminal's
// cursor, clear its line or change its colours.
std::string visibleText(const std::string &text);

// `format` with each "%s" replaced by the next of `values`, left to right
// (a value's own "%s" stays as it is): a message kept apart from its values,
// so that it can be translated first.  A "%s" past the last value stays;
// values past the last "%s" are dropped.
std::string fillIn(const std::string &format, const std::vector<std::string> &values);

} // namespace CppHelpers
} // namespace LibOrn
