/*
 * Asks glibc to trim its heaps; with another C library it does nothing.
 */
#include "LibOrn/System/MemoryReturn.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LibOrn {
namespace System {

bool returnFreedMemory()
{
#if defined(__GLIBC__)
  return malloc_trim(0) == 1;
#else
  return false;
#endif
}

} // namespace System
} // namespace LibOrn
