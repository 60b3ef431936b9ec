/*
 * Checks the axis-aligned box template: the inverted corners of a new box, growth by points,
 * union, intersection and transformation by a 4x4 matrix. The 3D float cases are built through
 * box(), and isEmptyState() recognises an empty result by its exact corners. Most expected values
 * are small enough to work out by hand; the last test instead expects the constructor to end the
 * process.
 */
#include "LibOrn/Math/AAB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

using LibOrn::Geometry::AAB;
using namespace LibOrn::Math;

namespace {

typedef AAB<3, float> box3f;
typedef AAB<2, float> box2f;
typedef AAB<2, int> box2i;

box3f box(v3f mn, v3f mx)
{
  return box3f(mn, mx);
}

// Compares both corners exactly with those of a new float box. A result that is merely inverted,
// such as mins.x = 2 over maxs.x = 1, does not pass.
bool isEmptyState(const box3f &b)
{
  return b.mins == v3f(3.4028235e38f) && b.maxs == v3f(-3.4028235e38f);
}

} // namespace

TEST(AAB, NewBoxHoldsTheLargestFiniteValues)
{
  static_assert(std::is_same<AAB<3u, float>, box3f>::value, "unsigned and int arity name one type");
  const box3f f;
  EXPECT_EQ(f.mins, v3f(3.4028235e38f));
  EXPECT_EQ(f.maxs, v3f(-3.4028235e38f));
  EXPECT_TRUE(f.isEmpty());
  const AAB<3, int> i;
  EXPECT_EQ(i.mins, v3i(2147483647));
  EXPECT_EQ(i.maxs, v3i(-2147483647)) << "the negation, not INT_MIN";
}

TEST(AAB, AddPointGrowsTheBox)
{
  box2f b;
  // Against the inverted start corners, both the minimum and the maximum with (5, -3) are the
  // point itself: a box of zero extent that is still not empty.
  b.addPoint(V2F(5, -3));
  EXPECT_EQ(b.mins, V2F(5, -3));
  EXPECT_EQ(b.maxs, V2F(5, -3));
  EXPECT_FALSE(b.isEmpty());
  b.addPoint(V2F(-1, 2));
  b.addPoint(V2F(0, 0));
  EXPECT_EQ(b.mins, V2F(-1, -3));
  EXPECT_EQ(b.maxs, V2F(5, 2));
  EXPECT_TRUE(b.mins.allLteq(b.maxs));
  // Points on the faces count as inside, the maximum corner included.
  EXPECT_TRUE(b.contains(V2F(5, 2)));
  EXPECT_TRUE(b.contains(V2F(0, -3)));
  EXPECT_FALSE(b.contains(V2F(5.01f, 0)));
  // Extent is maxs - mins: 5 - (-1) = 6 and 2 - (-3) = 5. The centre is (5 - 1) / 2 = 2 and (2 -
  // 3) / 2 = -0.5.
  EXPECT_EQ(b.extent(), V2F(6, 5));
  EXPECT_EQ(b.center(), V2F(2, -0.5f));
}

TEST(AAB, CombineIsTheSmallestCommonBox)
{
  const box2i b(V2I(1, 2), V2I(3, 4));
  const box2i withEmpty = combine(box2i(), b);
  EXPECT_EQ(withEmpty.mins, V2I(1, 2));
  EXPECT_EQ(withEmpty.maxs, V2I(3, 4));
  const box2i both = combine(b, box2i(V2I(-5, 3), V2I(0, 10)));
  EXPECT_EQ(both.mins, V2I(-5, 2));
  EXPECT_EQ(both.maxs, V2I(3, 10));
  const box2i empties = combine(box2i(), box2i());
  EXPECT_TRUE(empties.isEmpty());
}

TEST(AAB, IntersectWithCases)
{
  struct t_Case
  {
    const char *name;
    box3f other;
    bool empty;
    v3f mins, maxs;
  };
  const box3f unit = box(V3F(0, 0, 0), V3F(1, 1, 1));
  const t_Case cases[] = {
      {"apart", box(V3F(2, 2, 2), V3F(3, 3, 3)), true, {}, {}},
      {"apart on z only", box(V3F(0, 0, 1.5f), V3F(1, 1, 2)), true, {}, {}},
      {"touching on x: flat", box(V3F(1, 0, 0), V3F(2, 1, 1)), false, V3F(1, 0, 0), V3F(1, 1, 1)},
      {"overlapping", box(V3F(0.5f, -1, 0.25f), V3F(2, 0.5f, 0.75f)), false, V3F(0.5f, 0, 0.25f),
       V3F(1, 0.5f, 0.75f)},
      {"inside", box(V3F(0.2f, 0.2f, 0.2f), V3F(0.4f, 0.4f, 0.4f)), false, V3F(0.2f, 0.2f, 0.2f),
       V3F(0.4f, 0.4f, 0.4f)},
      {"empty other", box3f(), true, {}, {}},
  };
  for (const t_Case &c : cases) {
    // intersectWith changes the box in place, so each case starts from a fresh copy of unit.
    box3f b = unit;
    box3f &ret = b.intersectWith(c.other);
    EXPECT_EQ(&ret, &b) << c.name;
    if (c.empty) {
      EXPECT_TRUE(isEmptyState(b)) << c.name;
    } else {
      EXPECT_EQ(b.mins, c.mins) << c.name;
      EXPECT_EQ(b.maxs, c.maxs) << c.name;
    }
  }
}

TEST(AAB, TransformByMatrix)
{
  // A box flat on some axis (one point, or a square) counts as empty here.
  const box3f point = box(V3F(1, 2, 3), V3F(1, 2, 3));
  EXPECT_TRUE(isEmptyState(m4x4f::translation(V3F(1, 1, 1)) * point));
  EXPECT_TRUE(isEmptyState(m4x4f() * box(V3F(0, 0, 0), V3F(1, 1, 0))));
  EXPECT_TRUE(isEmptyState(m4x4f() * box3f()));

  const float a = 3.14159265358979f / 4;
  // An eighth of a turn takes (0, 1) to (-0.707, 0.707), (1, 0) to (0.707, 0.707) and (1, 1) to
  // (0, 1.414); the new box encloses these turned corners.
  const box3f r = m4x4f::rotation(V3F(0, 0, 1), a) * box(V3F(0, 0, 0), V3F(1, 1, 1));
  EXPECT_NEAR(r.mins.x, -0.70710678f, 1e-6f);
  EXPECT_NEAR(r.maxs.x, 0.70710678f, 1e-6f);
  EXPECT_NEAR(r.mins.y, 0.0f, 1e-6f);
  EXPECT_NEAR(r.maxs.y, 1.41421356f, 1e-6f);
  EXPECT_EQ(r.mins.z, 0.0f);
  EXPECT_EQ(r.maxs.z, 1.0f);

  // The scale acts first and gives y the range -2 to 0, so the minimum and maximum change places
  // on that axis. The translation then moves (0, -2, 0)..(2, 0, 3) to (10, -2, -1)..(12, 0, 2).
  const box3f t =
      m4x4f::translation(V3F(10, 0, -1)) * m4x4f::scale(V3F(2, -1, 1)) * box(V3F(0, 0, 0), V3F(1, 2, 3));
  EXPECT_EQ(t.mins, V3F(10, -2, -1));
  EXPECT_EQ(t.maxs, V3F(12, 0, 2));
}

// Corners out of order are a programming error: the assertion ends the
// process with the text naming the box header and its line 98.
TEST(AABDeathTest, CornersOutOfOrderFailTheAssertion)
{
  // One axis out of order is enough: y has 2 > 1 while x and z are valid.
  EXPECT_DEATH(box(V3F(0, 2, 0), V3F(1, 1, 1)),
               "\\*\\*ASSERT FAILED\\*\\* mins\\.allLteq\\(maxs\\), file .*LibOrn/Math/AAB\\.h, line 98");
  EXPECT_EXIT(box2i(V2I(3, 0), V2I(2, 0)), ::testing::ExitedWithCode(255), "ASSERT FAILED");
}
