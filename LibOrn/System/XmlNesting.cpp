#include "LibOrn/System/XmlNesting.h"

#include <cstdio>

namespace LibOrn {
namespace System {

bool xmlNestsDeeperThan(const char *path, int limit)
{
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) {
    return false;
  }
  int depth = 0, previous = 0, c;
  bool deep = false;
  while (!deep && (c = std::fgetc(f)) != EOF) {
    if (previous == '<' && c != '/' && c != '?' && c != '!') {
      deep = ++depth > limit;
    } else if ((previous == '<' && c == '/') || (previous == '/' && c == '>')) {
      --depth;
    }
    previous = c;
  }
  std::fclose(f);
  return deep;
}

} // namespace System
} // namespace LibOrn
