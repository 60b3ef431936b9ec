// Arrays: allocation and assignment rules, indexing, checked access,
// record views and the 3D array file.

#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/ArrayFile.h"
#include "LibOrn/Memory/ArrayRemap.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using namespace LibOrn::Memory::Array;

namespace {

// Holds first, first + 1 and so on, so a misplaced or stale element shows by its value. With n = 0
// the result has no storage.
Array<int> filled(uint32_t n, int first)
{
  Array<int> a;
  a.allocate(n);
  for (uint32_t i = 0; i < n; ++i) {
    a[int(i)] = first + int(i);
  }
  return a;
}

// Binary mode keeps each byte as stored, without line-end translation. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Array, AllocateEraseAndCopyOfEmpty)
{
  Array<int> a;
  // Zero elements means no storage at all: raw() is null, and copying such an array allocates
  // nothing either.
  a.allocate(0);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.allocSize(), 0u);
  EXPECT_EQ(a.raw(), nullptr);

  Array<int> copy(a);
  EXPECT_EQ(copy.raw(), nullptr);
  EXPECT_EQ(copy.size(), 0u);

  a.allocate(5);
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(a.allocSize(), 5u);
  a.erase();
  EXPECT_EQ(a.raw(), nullptr);
  EXPECT_EQ(a.allocSize(), 0u);
  // A second erase on an array that is already empty has no effect.
  a.erase();
  EXPECT_EQ(a.size(), 0u);
}

TEST(Array, CopyConstructionCopiesExactly)
{
  Array<int> src = filled(4, 10);
  // Four elements stay allocated but three are in use. The copy allocates for the three in use, so
  // spare room is not inherited.
  src.truncate(3);
  Array<int> copy(src);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.allocSize(), 3u);
  EXPECT_NE(copy.raw(), src.raw());
  EXPECT_EQ(copy[2], 12);
}

namespace {
// One assignment dst = src: the destination's state before it, and the size, allocation and
// storage expected after it.
struct t_AssignCase
{
  const char *name;
  uint32_t dstAlloc; // elements allocated in the destination
  uint32_t dstSize;  // then truncated to this size
  uint32_t srcSize;
  uint32_t wantSize;
  uint32_t wantAlloc;
  bool keepsStorage; // destination storage pointer unchanged
};
} // namespace

TEST(Array, AssignmentReusesStorageOnlyWhenInUseAndLargeEnough)
{
  // Storage is kept when the destination has elements in use and enough room: 3 into 10 leaves
  // size 3, allocation 10. Truncated to 0, the same 10 elements count as not in use and are
  // replaced by exactly 3. An empty source is no way to clear an array: the destination keeps its
  // 5 elements; erase() does that.
  const std::vector<t_AssignCase> cases = {
      {"smaller source into larger array", 10, 10, 3, 3, 10, true},
      {"source into array without storage", 0, 0, 3, 3, 3, false},
      {"larger source replaces storage", 3, 3, 10, 10, 10, false},
      {"array truncated to 0 gets exact allocation", 10, 0, 3, 3, 3, false},
      {"equal sizes", 4, 4, 4, 4, 4, true},
      {"empty source leaves destination as it is", 5, 5, 0, 5, 5, true},
  };
  for (const t_AssignCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 100, while the source starts at 1, makes an element that was not copied stand
    // out.
    Array<int> dst = filled(c.dstAlloc, 100);
    dst.truncate(c.dstSize);
    const int *before = dst.raw();
    Array<int> src = filled(c.srcSize, 1);
    dst = src;
    EXPECT_EQ(dst.size(), c.wantSize);
    EXPECT_EQ(dst.allocSize(), c.wantAlloc);
    EXPECT_EQ(dst.raw() == before, c.keepsStorage);
    for (uint32_t i = 0; i < c.srcSize; ++i) {
      EXPECT_EQ(dst[int(i)], 1 + int(i));
    }
  }
}

TEST(ArrayDeathTest, TruncateAboveAllocationFailsAssertion)
{
  Array<int> a = filled(4, 0);
  a.truncate(1);
  a.truncate(4); // back up to the allocation is allowed
  EXPECT_EQ(a.size(), 4u);
  // A failed assertion ends the process with code 255 instead of throwing, so the statement runs
  // in a child process and the message is matched as a regular expression.
  EXPECT_EXIT(a.truncate(5), ::testing::ExitedWithCode(255),
              "\\*\\*ASSERT FAILED\\*\\* new_size <= m_AllocSize, file .*, line [0-9]+");
}

TEST(Array, MultiDimensionalLayout)
{
  Array2D<int> a2;
  a2.allocate(3, 2);
  EXPECT_EQ(a2.xsize(), 3u);
  EXPECT_EQ(a2.ysize(), 2u);
  EXPECT_EQ(a2.size(), 6u);
  a2.at(2, 1) = 7;
  // The first index varies fastest: (2, 1) in a 3 x 2 array is element 2 + 3 * 1 = 5, the last
  // one.
  EXPECT_EQ(a2.raw()[2 + 3 * 1], 7);

  Array3D<int> a3;
  a3.allocate(2, 3, 4);
  EXPECT_EQ(a3.size(), 24u);
  a3(1, 2, 3) = 9;
  // Element 1 + 2 * (2 + 3 * 3) = 23, the last of 24.
  EXPECT_EQ(a3.raw()[1 + 2 * (2 + 3 * 3)], 9);

  Array3D<int> copy(a3);
  // Copy and assignment have to carry the extents along with the elements; with wrong extents the
  // same indices would reach other elements.
  EXPECT_EQ(copy.zsize(), 4u);
  EXPECT_EQ(copy(1, 2, 3), 9);
  Array3D<int> assigned;
  assigned = a3;
  EXPECT_EQ(assigned.ysize(), 3u);
  EXPECT_EQ(assigned(1, 2, 3), 9);
}

TEST(Array, ExtentsWhoseProductOverflowsAreAnAllocationFailure)
{
  Array2D<unsigned char> a2;
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. Unchecked, the array would have large
  // extents and no storage. 4096 * 4096 * 256 below is 2^32 as well.
  EXPECT_THROW(a2.allocate(65536, 65536), std::bad_alloc);
  EXPECT_EQ(a2.raw(), nullptr);
  Array3D<unsigned char> a3;
  EXPECT_THROW(a3.allocate(4096, 4096, 256), std::bad_alloc);
  EXPECT_EQ(a3.size(), 0u);
}

TEST(Array, CheckAllRejectsEveryOutOfRangeIndex)
{
  // The checking policy is a template argument, so checked and unchecked arrays are different
  // types.
  typedef Array2D<int, InitNop, CheckAll> t_Checked2D;
  t_Checked2D a;
  a.allocate(3, 2);
  struct t_Index
  {
    int i, j;
    bool ok;
  };
  const std::vector<t_Index> cases = {
      {0, 0, true}, {2, 1, true}, {-1, 0, false}, {3, 0, false}, {0, 2, false}, {0, -1, false},
      // (3, 0) would alias element (0, 1) without the per-extent check.
  };
  for (const t_Index &c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.i << ", " << c.j << ")");
    if (c.ok) {
      EXPECT_NO_THROW(a.at(c.i, c.j));
      continue;
    }
    try {
      a.at(c.i, c.j);
      ADD_FAILURE() << "no exception";
    } catch (const Fatal &e) {
      const std::string m = e.message();
      // rfind with position 0 is a prefix test. The file name and line number after it are left
      // open, so moving the throwing code does not break the test.
      EXPECT_EQ(m.rfind("Memory::Array - access out of bounds, file ", 0), 0u) << m;
      EXPECT_NE(m.find(", line "), std::string::npos) << m;
    }
  }

  Array<int, InitNop, CheckAll> one = Array<int, InitNop, CheckAll>();
  one.allocate(2);
  // Index 2 equals the size, the first index out of range.
  EXPECT_THROW(one[2], Fatal);
  // checkEmpty demands the absence of storage: it throws for a non-null pointer and accepts null.
  EXPECT_THROW(CheckAll::checkEmpty(one.raw()), Fatal);
  EXPECT_NO_THROW(CheckAll::checkEmpty(nullptr));
}

TEST(ArrayRemap, OutOfRangeRecordsHoldTheFillByte)
{
  const unsigned char buffer[] = {1, 2, 3, 4, 5, 6};
  ArrayRemap records(buffer, 3, 2, 0xAB);
  // Records in range are addresses inside the caller's buffer, not copies: record 2 starts at byte
  // 2 * 2 = 4. The buffer must outlive the view.
  EXPECT_EQ(records.at(0), buffer);
  EXPECT_EQ(records[2], buffer + 4);
  // A bad index does not throw here; it gives a readable record of 2 fill bytes. Both sides of the
  // range are tried.
  for (int i : {-1, 3, 1000}) {
    const unsigned char *r = records.at(i);
    EXPECT_EQ(r[0], 0xAB);
    EXPECT_EQ(r[1], 0xAB);
  }
}

TEST(Array2DRemap, ArgumentOrderOffsetAndOutOfRange)
{
  // 3 x 2 grid of 2-byte records: record (column c, row r) = {10r + c, 99}.
  std::vector<unsigned char> buffer;
  // Rows outside, columns inside: the column varies fastest, and 3 * 2 records of 2 bytes make 12
  // bytes.
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      buffer.push_back(static_cast<unsigned char>(10 * r + c));
      buffer.push_back(99);
    }
  }
  struct t_Case
  {
    bool rowFirst;
    int a, b;
    int offset;
    int want; // byte expected, -1 for the out-of-range record
  };
  // With rowFirst false, at(2, 1) is column 2, row 1: 10 * 1 + 2 = 12. With rowFirst true the same
  // record is at(1, 2). Offset 1 selects the second byte, 99. The extents swap with the order too:
  // at(2, 1) is out of range when 2 is the row.
  const std::vector<t_Case> cases = {
      {false, 2, 1, 0, 12}, {true, 1, 2, 0, 12},   {false, 2, 1, 1, 99},
      {false, 0, 0, 0, 0},  {false, 3, 0, -1, -1}, {false, 0, -1, 0, -1},
      {false, 0, 2, 0, -1}, {true, 2, 1, 0, -1},   {true, 1, 3, 1, -1},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rowFirst " << c.rowFirst << " at(" << c.a << ", " << c.b << ")");
    // A negative offset in the table is passed as 0.
    Array2DRemap grid(buffer.data(), 3, 2, 2, c.offset < 0 ? 0 : c.offset, 0xEE, c.rowFirst);
    const unsigned char *p = grid.at(c.a, c.b);
    if (c.want < 0) {
      EXPECT_TRUE(p < buffer.data() || p >= buffer.data() + buffer.size());
      EXPECT_EQ(p[0], 0xEE);
      // Holds for the case with offset 1 too: two fill bytes must be readable from the returned
      // address whatever the offset.
      EXPECT_EQ(p[1], 0xEE);
    } else {
      EXPECT_EQ(*p, c.want);
    }
  }
}

// Golden file: three little-endian 32-bit extents, then the raw elements
// in index order i + xsize * (j + ysize * k); no magic, no checksum.
TEST(SaveArray3D, WritesExtentsThenRawElements)
{
  LibOrnTest::TempFolder dir;
  Array3D<uint16_t> a;
  a.allocate(2, 1, 2);
  // Each byte of the four elements is different, so a swapped byte order or index order changes
  // the file.
  a(0, 0, 0) = 0x0102;
  a(1, 0, 0) = 0x0304;
  a(0, 0, 1) = 0x0506;
  a(1, 0, 1) = 0x0708;
  const std::string path = dir / "field.a3d";
  saveArray3D(a, path.c_str());
  EXPECT_EQ(readFile(path), readFile(std::string(BRIVO_TEST_DATA_DIR) + "/golden/array3d_2x1x2_u16.a3d"));
}

TEST(SaveArray3D, FileSizeIsHeaderPlusElements)
{
  LibOrnTest::TempFolder dir;
  struct t_Rgba
  {
    unsigned char c[4];
  };
  Array3D<t_Rgba> a;
  a.allocate(2, 3, 4);
  const std::string path = dir / "rgba.a3d";
  saveArray3D(a, path.c_str());
  // Three extents of 4 bytes are 12, and 2 * 3 * 4 elements of 4 bytes are 96, together 108.
  EXPECT_EQ(readFile(path).size(), 108u);

  Array3D<t_Rgba> empty;
  const std::string emptyPath = dir / "empty.a3d";
  // An array never allocated is still written: three zero extents and no elements.
  saveArray3D(empty, emptyPath.c_str());
  EXPECT_EQ(readFile(emptyPath), std::string(12, '\0'));
}

TEST(SaveArray3D, UnopenableFileThrows)
{
  Array3D<int> a;
  a.allocate(1, 1, 1);
  try {
    saveArray3D(a, "/nonexistent-folder/x.a3d");
    FAIL() << "no exception";
  } catch (const Fatal &e) {
    EXPECT_STREQ(e.message(), "saveArray - Cannot open file '/nonexistent-folder/x.a3d'");
  }
}

TEST(SaveArray3D, ShortWriteThrows)
{
  // /dev/full is a Linux device that opens normally but fails each write as if the disk were full.
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  Array3D<int> a;
  // 64 ints are few enough to sit in a stream buffer, so the error may appear only when the writer
  // flushes or closes; it has to be noticed there too.
  a.allocate(4, 4, 4);
  try {
    saveArray3D(a, "/dev/full");
    FAIL() << "a full disk was reported as success";
  } catch (const Fatal &e) {
    EXPECT_STREQ(e.message(), "saveArray - Cannot write file '/dev/full'");
  }
}
