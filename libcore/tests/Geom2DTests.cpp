// Exact integer predicates, the segment-crossing classification and the
// point conversions.

#include "libcore/Geom2D.h"

#include <gtest/gtest.h>

#include <random>

using namespace Geom2D;

// Checks integer plane geometry against values worked out by hand: signed areas, a strict
// betweenness test, a code for how two segments meet, their crossing point, and conversions
// between point types. A fixed table pins the code for each kind of contact, then random pairs
// check that exchanging the segments gives the matching code. Where that code reports a proper
// crossing, the computed point is checked as well, which ties the classification to the
// construction. The tests share no state.
TEST(Geom2DPredicates, TriangleAreaAndOrientation)
{
  // The result is twice the signed area, so it stays an integer: this triangle covers 0.5 and
  // gives 1. Exchanging two corners flips the sign.
  EXPECT_EQ(triangleArea(v2i(0, 0), v2i(1, 0), v2i(0, 1)), 1);
  EXPECT_EQ(triangleArea(v2i(0, 0), v2i(0, 1), v2i(1, 0)), -1);
  EXPECT_EQ(triangleOrientation(v2i(0, 0), v2i(1, 0), v2i(0, 1)), 1);
  EXPECT_EQ(triangleOrientation(v2i(0, 0), v2i(0, 1), v2i(1, 0)), -1);
  EXPECT_EQ(triangleOrientation(v2i(0, 0), v2i(1, 1), v2i(5, 5)), 0);
  // Products are formed in 64 bits: no wrap with coordinates near 2^30.
  const int big = 1 << 30;
  // The expected value is 2^60, which fits int64_t. The casts come before the multiplication
  // because big * big in int would overflow.
  EXPECT_EQ(triangleArea(v2i(0, 0), v2i(big, 0), v2i(0, big)), int64_t(big) * int64_t(big));
}

TEST(Geom2DPredicates, ContourAreaAndFlatness)
{
  // Doubled like triangleArea: the square covers 4, giving 8 counterclockwise and -8 clockwise.
  // Two points enclose nothing and give 0.
  EXPECT_EQ(contourArea({v2i(0, 0), v2i(2, 0), v2i(2, 2), v2i(0, 2)}), 8);
  EXPECT_EQ(contourArea({v2i(0, 0), v2i(0, 2), v2i(2, 2), v2i(2, 0)}), -8);
  EXPECT_EQ(contourArea({v2i(0, 0), v2i(2, 0)}), 0);
  EXPECT_TRUE(isContourFlat({v2i(0, 0), v2i(1, 1), v2i(3, 3)}));
  EXPECT_FALSE(isContourFlat({v2i(0, 0), v2i(1, 0), v2i(0, 1)}));
}

TEST(Geom2DPredicates, InBetweenExcludesTheEnds)
{
  const v2i a(0, 0), b(10, 0);
  EXPECT_FALSE(inBetween(a, a, b));
  EXPECT_FALSE(inBetween(b, a, b));
  EXPECT_TRUE(inBetween(v2i(1, 0), a, b));
  // Along b - a the dot product is 9 * 10 = 90, inside the open range 0 to 100, so the offset of 7
  // does not matter. The point (11, 3) gives 110 and falls outside.
  EXPECT_TRUE(inBetween(v2i(9, 7), a, b)); // projection, not distance
  EXPECT_FALSE(inBetween(v2i(-1, 0), a, b));
  EXPECT_FALSE(inBetween(v2i(11, 3), a, b));
}

struct t_CrossingCase
{
  const char *name;
  v2i a0, a1, b0, b1;
  // Written as a number, so renumbering the codes fails the table. Some cases fit several
  // descriptions and pin the precedence: identical segments give 1 although their ends coincide (4
  // and 7), and a collinear overlap gives 3 although B0 lies inside A (10).
  int code;
};

class Geom2DCrossing : public ::testing::TestWithParam<t_CrossingCase>
{
};

TEST_P(Geom2DCrossing, Code)
{
  const t_CrossingCase &c = GetParam();
  EXPECT_EQ(segmentCrossingTest(c.a0, c.a1, c.b0, c.b1), c.code);
}

// A = (0,0)-(2,2) against the segments of the crossing table.
INSTANTIATE_TEST_SUITE_P(
    Table, Geom2DCrossing,
    ::testing::Values(t_CrossingCase{"Proper", v2i(0, 0), v2i(2, 2), v2i(0, 2), v2i(2, 0), 2},
                      t_CrossingCase{"Itself", v2i(0, 0), v2i(2, 2), v2i(0, 0), v2i(2, 2), 1},
                      t_CrossingCase{"ItselfReversed", v2i(0, 0), v2i(2, 2), v2i(2, 2), v2i(0, 0), 1},
                      t_CrossingCase{"B0IsA1", v2i(0, 0), v2i(2, 2), v2i(2, 2), v2i(3, 5), 5},
                      t_CrossingCase{"A0IsB0", v2i(0, 0), v2i(2, 2), v2i(0, 0), v2i(3, 5), 4},
                      t_CrossingCase{"A0IsB1", v2i(0, 0), v2i(2, 2), v2i(3, 5), v2i(0, 0), 6},
                      t_CrossingCase{"A1IsB1", v2i(0, 0), v2i(2, 2), v2i(3, 5), v2i(2, 2), 7},
                      t_CrossingCase{"B0InsideA", v2i(0, 0), v2i(2, 2), v2i(1, 1), v2i(3, 0), 10},
                      t_CrossingCase{"B1InsideA", v2i(0, 0), v2i(2, 2), v2i(3, 0), v2i(1, 1), 11},
                      t_CrossingCase{"A0InsideB", v2i(1, 1), v2i(3, 0), v2i(0, 0), v2i(2, 2), 8},
                      t_CrossingCase{"A1InsideB", v2i(3, 0), v2i(1, 1), v2i(0, 0), v2i(2, 2), 9},
                      t_CrossingCase{"CollinearApart", v2i(0, 0), v2i(2, 2), v2i(3, 3), v2i(4, 4), 3},
                      t_CrossingCase{"CollinearOverlapping", v2i(0, 0), v2i(2, 2), v2i(1, 1), v2i(4, 4), 3},
                      t_CrossingCase{"Apart", v2i(0, 0), v2i(2, 2), v2i(0, 1), v2i(0, 3), 0},
                      t_CrossingCase{"OneSide", v2i(0, 0), v2i(2, 2), v2i(1, 0), v2i(5, 1), 0},
                      t_CrossingCase{"ZeroLength", v2i(0, 0), v2i(2, 2), v2i(1, 1), v2i(1, 1), 0}),
    [](const ::testing::TestParamInfo<t_CrossingCase> &info) { return std::string(info.param.name); });

// Exchanging the two segments maps every code onto its mirror; the pairs of
// codes that name "which end touches what" must follow.
TEST(Geom2DCrossingRandom, SwappingSegmentsMirrorsTheCode)
{
  // Indexed by the code for (A, B), holding the code for (B, A). Code 5, B0 on A1, turns into A0
  // on B1, which is 6; 8 trades with 10 and 9 with 11. Codes must stay within 0 to 11, so a new
  // one needs an entry here.
  const int mirror[12] = {0, 1, 2, 3, 4, 6, 5, 7, 10, 11, 8, 9};
  std::mt19937 rng(19);
  // Only 81 grid points exist, so contacts are frequent: two given ends coincide about once in 81
  // draws, roughly 2469 times in 200000.
  std::uniform_int_distribution<int> coord(-4, 4);
  int proper = 0, touching = 0;
  for (int n = 0; n < 200000; ++n) {
    const v2i a0(coord(rng), coord(rng)), a1(coord(rng), coord(rng)), b0(coord(rng), coord(rng)),
        b1(coord(rng), coord(rng));
    const int c = segmentCrossingTest(a0, a1, b0, b1);
    // A fatal assertion, so the first mismatch ends the loop instead of repeating the failure for
    // thousands of pairs.
    ASSERT_EQ(segmentCrossingTest(b0, b1, a0, a1), mirror[c]);
    if (c == e_Proper) {
      ++proper;
      // The crossing lies on both segments.
      const v2d p = computeCrossing_d(a0, a1, b0, b1);
      // Cross product of A's direction with the vector from a0 to p; it is zero exactly when p
      // lies on the line through A.
      const double onA = (a1.x - a0.x) * (p.y - a0.y) - (a1.y - a0.y) * (p.x - a0.x);
      EXPECT_NEAR(onA, 0.0, 1e-9);
      EXPECT_GE(p.x, std::min(b0.x, b1.x) - 1e-9);
      EXPECT_LE(p.x, std::max(b0.x, b1.x) + 1e-9);
    } else if (c >= e_A0IsB0) {
      // Counting this way relies on the contact codes being numbered from e_A0IsB0 upward.
      ++touching;
    }
  }
  // These floors keep the test from passing on a sample that hardly ever reached the branches
  // above.
  EXPECT_GT(proper, 1000);
  EXPECT_GT(touching, 1000);
}

TEST(Geom2DCrossing, CrossingPointTruncatesTowardZero)
{
  EXPECT_EQ(computeCrossing(v2i(0, 0), v2i(3, 3), v2i(0, 3), v2i(3, 0)), v2i(1, 1));
  const v2d p = computeCrossing_d(v2i(0, 0), v2i(3, 3), v2i(0, 3), v2i(3, 0));
  EXPECT_DOUBLE_EQ(p.x, 1.5);
  EXPECT_DOUBLE_EQ(p.y, 1.5);
  // A vertical: B's line evaluated at A's x.
  const v2d v = computeCrossing_d(v2i(2, -5), v2i(2, 5), v2i(0, 0), v2i(4, 2));
  EXPECT_DOUBLE_EQ(v.x, 2.0);
  EXPECT_DOUBLE_EQ(v.y, 1.0);
  // Negative coordinates truncate toward zero, not down.
  EXPECT_EQ(computeCrossing(v2i(0, 0), v2i(-3, -3), v2i(0, -3), v2i(-3, 0)), v2i(-1, -1));
}

TEST(Geom2DConversions, WidthsAndTruncation)
{
  const ClipperLib::IntPoint c = to_clipper(v2i(-5, 7));
  EXPECT_EQ(c.X, -5);
  EXPECT_EQ(c.Y, 7);
  EXPECT_EQ(c.Z, 0);
  // Narrowing keeps the low 32 bits, so 2^32 + 3 becomes 3, and Z is dropped. The 64-bit to_v2l
  // below keeps 2^40 whole.
  EXPECT_EQ(to_v2i(ClipperLib::IntPoint((1LL << 32) + 3, -2, 9)), v2i(3, -2));
  EXPECT_EQ(to_v2l(ClipperLib::IntPoint(1LL << 40, 5, 0)), v2l(1LL << 40, 5));
  EXPECT_EQ(to_v2l(v2d(-2.7, 2.7)), v2l(-2, 2));
  // The second argument goes to Z unchanged; left out, it is 0.
  const ClipperLib::IntPoint p = to_p2d(v2d(-1.9, 3.9), -7);
  EXPECT_EQ(p.X, -1);
  EXPECT_EQ(p.Y, 3);
  EXPECT_EQ(p.Z, -7);
  EXPECT_EQ(to_p2d(v2d(1.5, 1.5)).Z, 0);
  EXPECT_EQ(to_v2d(v2l(3, -4)), v2d(3.0, -4.0));
  EXPECT_EQ(to_v2f(ClipperLib::IntPoint(3, -4, 1)), v2f(3.0f, -4.0f));
}
