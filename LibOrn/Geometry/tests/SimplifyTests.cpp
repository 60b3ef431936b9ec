/*
 * Checks three contour simplifiers against small integer contours whose results can be worked out
 * by hand: simplifyDP on closed rings, simplify on open polylines and simplifyVA with removal by
 * weight. The table tests loop over rows of input, tolerance and expected points, and compare for
 * exact equality, so order and starting point count too. The tolerance is a distance for the first
 * two functions and a weight for simplifyVA. simplifyDP and simplifyVA replace what the output
 * vector held, while simplify appends to it.
 */
#include "LibOrn/Geometry/Contour.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LibOrn::Geometry::Contour;
using LibOrn::Math::V2I;

namespace {
typedef std::vector<v2i> t_Path;
}

// A point survives only when its distance is strictly above eps: (5, 1) lies exactly 1 from the
// chord (0, 0)-(10, 0), so eps 1.0 drops it and 0.99 keeps it.
TEST(SimplifyDP, ClosedRingCases)
{
  struct t_Case
  {
    const char *name;
    t_Path in;
    float eps;
    t_Path expected;
  };
  const t_Case cases[] = {
      {"collinear point dropped",
       {V2I(0, 0), V2I(5, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10)},
       1.0f,
       {V2I(0, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10)}},
      {"starts at the leftmost point",
       {V2I(10, 10), V2I(0, 10), V2I(0, 0), V2I(5, 0), V2I(10, 0)},
       1.0f,
       {V2I(0, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10)}},
      {"leftmost ties go to the smaller y",
       {V2I(0, 5), V2I(0, 0), V2I(9, 0)},
       0.5f,
       {V2I(0, 0), V2I(9, 0), V2I(0, 5)}},
      {"single point twice", {V2I(3, 4)}, 1.0f, {V2I(3, 4), V2I(3, 4)}},
      {"two points, leftmost first", {V2I(5, 5), V2I(1, 1)}, 1.0f, {V2I(1, 1), V2I(5, 5)}},
      {"empty", {}, 1.0f, {}},
      {"bump within eps",
       {V2I(0, 0), V2I(5, 1), V2I(10, 0), V2I(5, 8)},
       1.0f,
       {V2I(0, 0), V2I(10, 0), V2I(5, 8)}},
      {"bump at eps is dropped",
       {V2I(0, 0), V2I(5, 1), V2I(10, 0), V2I(5, 8)},
       1.0f,
       {V2I(0, 0), V2I(10, 0), V2I(5, 8)}},
      {"bump above eps kept",
       {V2I(0, 0), V2I(5, 1), V2I(10, 0), V2I(5, 8)},
       0.99f,
       {V2I(0, 0), V2I(5, 1), V2I(10, 0), V2I(5, 8)}},
      {"eps 0 keeps corners, drops exact collinear",
       {V2I(0, 0), V2I(1, 0), V2I(2, 0), V2I(2, 2)},
       0.0f,
       {V2I(0, 0), V2I(2, 0), V2I(2, 2)}},
  };
  for (const t_Case &c : cases) {
    t_Path out{V2I(99, 99)}; // cleared first
    simplifyDP(c.in, out, c.eps);
    // A failed EXPECT does not stop the loop, so the row name is needed to tell which rows failed.
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(SimplifyOpen, PolylineCases)
{
  struct t_Case
  {
    const char *name;
    t_Path in;
    float eps;
    t_Path expected;
    // Interior points kept, the return value of simplify. The two end points are not counted, so
    // each row has expected.size() - 2 here.
    int kept;
  };
  // In the second row (2, 1) is 1 away from the chord (0, 0)-(4, 0), above 0.5, and splits it; (1,
  // 0) is then about 0.45 from (0, 0)-(2, 1) and goes, as does (3, 0) by symmetry. In the closed
  // row both ends coincide and the chord has no direction, hence the split at (10, 10); the other
  // two corners lie about 7.07 from that diagonal.
  const t_Case cases[] = {
      {"two points", {V2I(0, 0), V2I(4, 4)}, 1.0f, {V2I(0, 0), V2I(4, 4)}, 0},
      {"small bumps dropped, peak kept",
       {V2I(0, 0), V2I(1, 0), V2I(2, 1), V2I(3, 0), V2I(4, 0)},
       0.5f,
       {V2I(0, 0), V2I(2, 1), V2I(4, 0)},
       1},
      {"everything within eps",
       {V2I(0, 0), V2I(1, 0), V2I(2, 1), V2I(3, 0), V2I(4, 0)},
       1.0f,
       {V2I(0, 0), V2I(4, 0)},
       0},
      {"closed polyline is split at its middle",
       {V2I(0, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10), V2I(0, 0)},
       1.0f,
       {V2I(0, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10), V2I(0, 0)},
       3},
      // Ties go to the first point: (2, 5) splits first; (4, 0) then lies on
      // the chord from (2, 5) to (6, -5).
      {"zig-zag: first of equal distances splits",
       {V2I(0, 0), V2I(2, 5), V2I(4, 0), V2I(6, -5), V2I(8, 0)},
       1.0f,
       {V2I(0, 0), V2I(2, 5), V2I(6, -5), V2I(8, 0)},
       2},
  };
  for (const t_Case &c : cases) {
    // Declared inside the loop because simplify appends: a shared vector would carry earlier rows
    // along.
    t_Path out;
    EXPECT_EQ(simplify(c.in, out, c.eps), c.kept) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Points already in `out` stay in front; the result is appended after them.
TEST(SimplifyOpen, AppendsAfterExistingPoints)
{
  t_Path out{V2I(-1, -1)};
  EXPECT_EQ(simplify({V2I(0, 0), V2I(2, 5), V2I(4, 0)}, out, 1.0f), 1);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(out, (t_Path{V2I(-1, -1), V2I(0, 0), V2I(2, 5), V2I(4, 0)}));
}

TEST(SimplifyVA, AreaRemovalCases)
{
  // A rectangle with a nearly straight point on its bottom side (area 10,
  // angle factor 1.69) and a narrow spike on its left side (area 13, angle
  // factor 0.31): plain area removes the straight point, the angle
  // weighting removes the spike (and then its collinear neighbours).
  const t_Path spiky = {V2I(0, 0),  V2I(10, 1), V2I(20, 0),   V2I(20, 20),
                        V2I(0, 20), V2I(0, 12), V2I(-13, 11), V2I(0, 10)};
  const t_Path square = {V2I(0, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10)};
  struct t_Case
  {
    const char *name;
    t_Path in;
    float eps;
    e_Weighting weighting;
    t_Path expected;
  };
  // Only weights strictly below eps are removed, so at eps 0 even a collinear point of area 0
  // stays, unlike in simplifyDP. Removal stops at two points: the square's corners weigh 50 each,
  // (0, 0) and then (10, 0) go, and the rest stays although eps is 1000. For spiky, the angle
  // factors turn 10 into about 16.9 and 13 into about 4.0, which swaps the sides of the limit 12.
  const t_Case cases[] = {
      // Sides 4, 3, 5: Heron's formula is exact, so all three weigh 6.
      {"small triangle keeps its last two points",
       {V2I(0, 0), V2I(4, 0), V2I(0, 3)},
       10.0f,
       e_Area,
       {V2I(4, 0), V2I(0, 3)}},
      {"eps 0 removes nothing",
       {V2I(0, 0), V2I(5, 0), V2I(10, 0), V2I(10, 10)},
       0.0f,
       e_Area,
       {V2I(0, 0), V2I(5, 0), V2I(10, 0), V2I(10, 10)}},
      {"collinear point removed",
       {V2I(0, 0), V2I(5, 0), V2I(10, 0), V2I(10, 10)},
       1.0f,
       e_Area,
       {V2I(0, 0), V2I(10, 0), V2I(10, 10)}},
      {"square, equal weights in index order", square, 1000.0f, e_Area, {V2I(10, 10), V2I(0, 10)}},
      {"area removes the straight point",
       spiky,
       12.0f,
       e_Area,
       {V2I(0, 0), V2I(20, 0), V2I(20, 20), V2I(0, 20), V2I(0, 12), V2I(-13, 11), V2I(0, 10)}},
      {"area and angle remove the spike",
       spiky,
       12.0f,
       e_AreaAngle,
       {V2I(0, 0), V2I(10, 1), V2I(20, 0), V2I(20, 20), V2I(0, 20)}},
      {"other weighting values mean area",
       spiky,
       12.0f,
       e_Weighting(5),
       {V2I(0, 0), V2I(20, 0), V2I(20, 20), V2I(0, 20), V2I(0, 12), V2I(-13, 11), V2I(0, 10)}},
      {"repeated point with angle weighting",
       {V2I(0, 0), V2I(10, 0), V2I(10, 0), V2I(10, 10), V2I(0, 10)},
       1.0f,
       e_AreaAngle,
       square},
      {"single point", {V2I(1, 2)}, 10.0f, e_Area, {V2I(1, 2)}},
      {"two points", {V2I(1, 2), V2I(3, 4)}, 10.0f, e_AreaAngle, {V2I(1, 2), V2I(3, 4)}},
      {"empty", {}, 10.0f, e_Area, {}},
  };
  for (const t_Case &c : cases) {
    t_Path out{V2I(99, 99)}; // cleared first
    simplifyVA(c.in, out, c.eps, c.weighting);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(SimplifyDeathTest, OpenPolylinePreconditions)
{
  t_Path out;
  // The second argument is a regular expression matched against the dying child's error output, so
  // it depends on the wording and spacing of the checked condition.
  EXPECT_DEATH(simplify(t_Path{V2I(0, 0)}, out, 1.0f), "cnt\\.size\\(\\) >= 2");
  const t_Path three = {V2I(0, 0), V2I(1, 1), V2I(2, 0)};
  // Here start and end are inclusive indices, 0 to 2 for three points. Each call puts one of them
  // a single step outside, so only the named check can fail.
  EXPECT_DEATH(simplify(three, out, -1, 2, 1.0f, 0), "start >= 0");
  EXPECT_DEATH(simplify(three, out, 0, 3, 1.0f, 0), "end<\\(int\\)cnt\\.size\\(\\)");
}
