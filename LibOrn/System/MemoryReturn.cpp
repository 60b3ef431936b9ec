#include "LibOrn/System/MemoryReturn.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LibOrn {
namespace System {

bool returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
  // Setting it disables the C library's own moving of the threshold.
  return mallopt(M_MMAP_THRESHOLD, int(c_OwnMappingBytes)) == 1;
#else
  return false;
#endif
}

} // namespace System
} // namespace LibOrn
