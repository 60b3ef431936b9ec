/*
 * Formats text into one static buffer and rewrites strings so that messages can show them. Only
 * sprint keeps state between calls, and only replaceAll edits its argument. shownText works
 * through replaceAll on its own copy, while visibleText and fillIn read their input once from left
 * to right and append to a new string.
 */
#include "LibOrn/CppHelpers/Strings.h"

#include <cstdarg>
#include <cstdio>

namespace LibOrn {
namespace CppHelpers {

namespace {
char s_StrSingle[c_SprintBufferSize];
} // namespace

char *sprint(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  // vsnprintf cuts the text at 4095 characters and always terminates.
  int n = vsnprintf(s_StrSingle, sizeof(s_StrSingle), fmt, args);
  va_end(args);
  // A failed call may leave partial text in the buffer, so the caller gets an empty string
  // instead.
  if (n < 0) {
    s_StrSingle[0] = '\0';
  }
  return s_StrSingle;
}

std::string &replaceAll(std::string &text, const std::string &from, const std::string &to)
{
  if (from.empty()) {
    return text;
  }
  // Resuming at pos + to.size() skips the inserted text: "a" to "aa" in "aaa" ends at "aaaaaa"
  // instead of growing forever.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string shownText(const std::string &text)
{
  std::string shown(text);
  // The NUL is built by count, because a "\0" literal would convert to an empty string, which
  // replaceAll ignores.
  return replaceAll(shown, std::string(1, '\0'), "\\0");
}

std::string visibleText(const std::string &text)
{
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would fall below 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\0') {
      shown += "\\0";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02x", unsigned(byte));
      shown += hex;
    }
  }
  return shown;
}

std::string fillIn(const std::string &format, const std::vector<std::string> &values)
{
  std::string text;
  size_t from = 0;
  for (const std::string &value : values) {
    const size_t at = format.find("%s", from);
    if (at == std::string::npos) {
      break;
    }
    text += format.substr(from, at - from) + value;
    from = at + 2;
  }
  // `from` is at most format.size(), where substr gives an empty string and does not throw.
  return text + format.substr(from);
}

} // namespace CppHelpers
} // namespace LibOrn
