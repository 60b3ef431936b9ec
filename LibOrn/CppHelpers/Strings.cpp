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
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string shownText(const std::string &text)
{
  std::string shown(text);
  return replaceAll(shown, std::string(1, '\0'), "\\0");
}

} // namespace CppHelpers
} // namespace LibOrn
