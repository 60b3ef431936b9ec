#include "LibOrn/System/Application.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace LibOrn {
namespace System {

namespace Application {

namespace {
const int c_ExecutablePathSize = 1024;
char s_ExecutablePath[c_ExecutablePathSize] = ".";
} // namespace

const char *executablePath()
{
  ssize_t n = readlink("/proc/self/exe", s_ExecutablePath, c_ExecutablePathSize);
  if (n < 0) {
    fprintf(stderr, "Error resolving symlink /proc/self/exe.\n");
    exit(1);
  }
  if (n >= c_ExecutablePathSize) {
    fprintf(stderr, "Path too long. Truncated.\n");
    exit(1);
  }
  // Keep the folder: cut just after the last "/".
  while (n > 0 && s_ExecutablePath[n - 1] != '/') {
    --n;
  }
  s_ExecutablePath[n] = '\0';
  return s_ExecutablePath;
}

} // namespace Application

namespace Process {

void sleep(unsigned ms)
{
  // One second at a time: ms * 1000 microseconds overflows 32 bits past
  // about 71 minutes.
  while (ms > 1000) {
    usleep(1000000u);
    ms -= 1000;
  }
  usleep(static_cast<useconds_t>(ms) * 1000u);
}

} // namespace Process

} // namespace System
} // namespace LibOrn
