// Prints the optimised kernel words of the test field, one decimal word a
// line, so that a test can compare runs made with other environments (the
// number of llvmpipe threads is read once, when the driver starts).
// Exits 1 when no GL context can be made.

#include "QuivaroTestField.h"

#include "GLTestContext.h"

#include <cstdio>

int main()
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    return 1;
  }
  Quivaro q;
  for (unsigned w : optimisedTestField(q)) {
    std::printf("%u\n", w);
  }
  return 0;
}
