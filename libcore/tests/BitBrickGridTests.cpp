// BitBrickGrid: brick states and their memory, spans, and a seeded random
// cross-check against a plain array of cells.

#include "libcore/BitBrickGrid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Grids are written through set, setSpan32 and fillUniform, then read back with get, while
// m_Bricks, m_BrickOrigins and byteSize() show what storage each write cost. A brick spans 32
// cells per axis and goes from never written, to uniform, to materialised with cells of its own.
// The random test goes through the same calls and compares the grid with a plain array.
struct t_GridSizeCase
{
  const char *name;
  int size;
  int bricks;
  unsigned bytes; // without materialised bricks
};

class BitBrickGridSizes : public ::testing::TestWithParam<t_GridSizeCase>
{
};

// The expected bytes are 6 per brick over all three axes: 33 cells need 2 bricks per axis, so 2 *
// 2 * 2 * 6 = 48.
TEST_P(BitBrickGridSizes, BricksPerAxisAndBytes)
{
  const t_GridSizeCase &c = GetParam();
  BitBrickGrid g;
  g.init(c.size, c.size, c.size);
  EXPECT_EQ(g.numBricks(0), c.bricks);
  EXPECT_EQ(g.numBricks(2), c.bricks);
  EXPECT_EQ(g.byteSize(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitBrickGridSizes,
                         ::testing::Values(t_GridSizeCase{"Empty", 0, 0, 0}, t_GridSizeCase{"One", 1, 1, 6},
                                           t_GridSizeCase{"ExactlyOneBrick", 32, 1, 6},
                                           t_GridSizeCase{"ThirtyThreeCellsTwoBricks", 33, 2, 48},
                                           t_GridSizeCase{"SixtyFour", 64, 2, 48}),
                         [](const ::testing::TestParamInfo<t_GridSizeCase> &i) {
                           // GoogleTest puts this text into the test's name, so each case needs a
                           // unique name of letters and digits.
                           return std::string(i.param.name);
                         });

TEST(BitBrickGrid, FirstWriteMakesTheBrickUniformThenADifferentWriteMaterialisesIt)
{
  BitBrickGrid g;
  g.init(64, 64, 64);
  EXPECT_FALSE(g.get(5, 17, 31)); // never written
  g.set(0, 0, 0, true);
  EXPECT_TRUE(g.get(5, 17, 31));
  EXPECT_FALSE(g.get(32, 0, 0)); // another brick
  EXPECT_EQ(g.m_Bricks.size(), 0u);
  g.set(3, 3, 3, true); // same value: still uniform
  EXPECT_EQ(g.m_Bricks.size(), 0u);
  // The first write that differs must give the brick its own cells and carry the uniform value
  // over to the rest of them.
  g.set(1, 0, 0, false);
  ASSERT_EQ(g.m_Bricks.size(), 1u);
  EXPECT_TRUE(g.get(0, 0, 0));
  EXPECT_TRUE(g.get(5, 17, 31));
  EXPECT_FALSE(g.get(1, 0, 0));
  EXPECT_EQ(g.m_BrickOrigins[0], (LibOrn::Math::Tuple<int, 3>(0, 0, 0)));
  // One bit for each of 32 * 32 * 32 cells is 4096 bytes, on top of the 48 for the eight bricks.
  EXPECT_EQ(g.byteSize(), 48u + 4096u);
  g.set(40, 33, 63, true);
  g.set(41, 33, 63, false);
  ASSERT_EQ(g.m_BrickOrigins.size(), 2u);
  EXPECT_EQ(g.m_BrickOrigins[1], (LibOrn::Math::Tuple<int, 3>(32, 32, 32)));
}

TEST(BitBrickGrid, SpansOfUniformBricksCostOneTestAndDifferingSpansWriteCells)
{
  for (int axis = 0; axis < 3; ++axis) {
    BitBrickGrid g;
    g.init(40, 40, 40);
    g.setSpan32(0, 0, 0, axis, true);
    EXPECT_EQ(g.m_Bricks.size(), 0u);
    g.setSpan32(0, 0, 0, axis, true);
    EXPECT_EQ(g.m_Bricks.size(), 0u);
    // The start is 0 along the span's axis, on a brick boundary, and off the origin along the
    // others: axis 0 gives (0, 2, 0).
    int c[3] = {1, 2, 0};
    c[axis] = 0;
    g.setSpan32(c[0], c[1], c[2], axis, false);
    ASSERT_EQ(g.m_Bricks.size(), 1u) << axis;
    for (int k = 0; k < 32; ++k) {
      int p[3] = {c[0], c[1], c[2]};
      p[axis] = k;
      EXPECT_FALSE(g.get(p[0], p[1], p[2])) << axis << " " << k;
    }
    EXPECT_TRUE(g.get(5, 6, 7));
  }
}

TEST(BitBrickGrid, AgreesWithAPlainArrayOnSeededRandomWrites)
{
  std::mt19937 rng(2024);
  const int n = 70;
  BitBrickGrid g;
  // The extents 70, 67 and 75 differ and are no multiples of 32, so swapped axes or a badly
  // handled last brick would show.
  g.init(n, n - 3, n + 5);
  std::vector<char> ref(size_t(n) * (n - 3) * (n + 5), 0);
  std::vector<char> written(ref.size(), 0);
  auto at = [&](int x, int y, int z) { return (size_t(z) * (n - 3) + y) * n + x; };
  // Regions of constant value first (some bricks stay uniform), then noise.
  for (int z = 0; z < n + 5; ++z) {
    for (int y = 0; y < n - 3; ++y) {
      for (int x = 0; x < n; ++x) {
        const bool v = (x / 32 + y / 32 + z / 32) % 2 == 0;
        g.set(x, y, z, v);
        ref[at(x, y, z)] = v;
      }
    }
  }
  // Both bounds are inclusive, so n - 4 is the last y of n - 3 rows.
  std::uniform_int_distribution<int> X(0, n - 1), Y(0, n - 4), Z(0, n + 4), B(0, 1);
  for (int k = 0; k < 5000; ++k) {
    const int x = X(rng), y = Y(rng), z = Z(rng);
    const bool v = B(rng) != 0;
    g.set(x, y, z, v);
    ref[at(x, y, z)] = v;
  }
  size_t mismatches = 0;
  for (int z = 0; z < n + 5; ++z) {
    for (int y = 0; y < n - 3; ++y) {
      for (int x = 0; x < n; ++x) {
        mismatches += g.get(x, y, z) != (ref[at(x, y, z)] != 0);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(BitBrickGrid, FillUniformStartsEveryCellAtTheValue)
{
  BitBrickGrid g;
  g.init(33, 33, 33);
  // Without this, the first write of true would turn its whole brick true; here it differs from
  // the value present and materialises that one brick.
  g.fillUniform(false);
  g.set(32, 32, 32, true);
  EXPECT_TRUE(g.get(32, 32, 32));
  EXPECT_FALSE(g.get(32, 32, 31) || g.get(0, 0, 0));
  EXPECT_EQ(g.m_Bricks.size(), 1u);
}

} // namespace
