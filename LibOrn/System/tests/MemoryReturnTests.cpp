#include "LibOrn/System/MemoryReturn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
size_t mappedBytes()
{
  return mallinfo2().hblkhd;
}
#endif

// Without the fixed threshold, the second block of a size freed once came
// from the heap and its pages stayed with the process once freed.
TEST(MemoryReturnTests, ABlockOfASizeFreedBeforeIsStillMappedOnItsOwn)
{
#if !defined(__GLIBC__)
  GTEST_SKIP() << "not the GNU C library";
#else
  if (!LibOrn::System::returnLargeBlocksWhenFreed()) {
    GTEST_SKIP() << "the C library's allocator is replaced (a sanitizer)";
  }
  const size_t bytes = 8 * LibOrn::System::c_OwnMappingBytes;
  for (int round = 0; round < 2; ++round) {
    const size_t before = mappedBytes();
    void *p = std::malloc(bytes);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, bytes);
    EXPECT_GE(mappedBytes(), before + bytes) << "round " << round;
    std::free(p);
    EXPECT_EQ(mappedBytes(), before) << "round " << round;
  }
#endif
}

} // namespace
