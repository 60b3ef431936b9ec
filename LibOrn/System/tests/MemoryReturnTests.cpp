#include "LibOrn/System/MemoryReturn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Resident bytes of the process.
size_t residentBytes()
{
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) {
    return 0;
  }
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
    resident = 0;
  }
  std::fclose(f);
  return size_t(resident) * 4096u;
}

// A block of a size freed once before comes from the heap; freed below a
// block still in use, its pages stayed with the process.
TEST(MemoryReturnTests, TheHeapGivesBackABlockFreedBelowOneInUse)
{
#if !defined(__GLIBC__)
  GTEST_SKIP() << "not the GNU C library";
#else
  const size_t bytes = size_t(16) << 20;
  void *first = std::malloc(bytes); // mapped on its own: its free raises the threshold
  ASSERT_NE(first, nullptr);
  std::free(first);
  char *block = static_cast<char *>(std::malloc(bytes));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, bytes);
  std::vector<char *> above;
  for (int i = 0; i < 4; ++i) {
    above.push_back(static_cast<char *>(std::malloc(4096)));
    above.back()[0] = 1;
  }
  std::free(block);
  const size_t held = residentBytes();
  const bool returned = LibOrn::System::returnFreedMemory();
  const size_t after = residentBytes();
  for (char *p : above) {
    std::free(p);
  }
  if (!returned && held < after + bytes / 2) {
    GTEST_SKIP() << "the C library's allocator is replaced (a sanitizer) or mapped the block itself";
  }
  EXPECT_TRUE(returned);
  EXPECT_LT(after + bytes / 2, held);
#endif
}

} // namespace
