// The box a plan is made over: what differences, intersections, magnets and
// placements of booleans do to it, against the box of every leaf.

#include "SlicerTestScenes.h"

#include "libslicer/MaterialBox.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

#include <functional>

using SlicerTest::boxMesh;
using SlicerTest::placed;
using SlicerTest::t_Box;
using SlicerTest::t_Matrix;
using SlicerTest::t_Point;

namespace {

// The 20 x 20 x 10 mm part and a cutter through it that sticks out 1 mm
// above and below.
t_CSGTreeHandle part()
{
  return boxMesh(t_Point(0, 0, 0), t_Point(20, 20, 10));
}
t_CSGTreeHandle cutter()
{
  // The cutter lies inside the part in x and y, so the part keeps all its outermost corners. Only
  // its height exceeds the part's, -1 to 11 against 0 to 10, so a box that wrongly counted the
  // cutter would be off by 1 mm at the bottom and the top.
  return boxMesh(t_Point(5, 5, -1), t_Point(15, 15, 11));
}

struct t_BoxCase
{
  const char *name;
  // The tree is built when the test body calls this, so a case holds a recipe and not a finished
  // tree.
  std::function<t_CSGTreeHandle()> scene;
  t_Box expected; // the empty box: no material
};

class MaterialBox : public ::testing::TestWithParam<t_BoxCase>
{
};

TEST_P(MaterialBox, BoundsTheMaterialWithinTheLeafBox)
{
  const t_CSGTreeHandle scene = GetParam().scene();
  const t_Box got = materialBox(scene);
  const t_Box &want = GetParam().expected;
  if (want.isEmpty()) {
    EXPECT_TRUE(got.isEmpty());
    return;
  }
  // This stops the test before the corners are compared, since the loop below makes sense only for
  // a box that holds something.
  ASSERT_FALSE(got.isEmpty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got.mins[i], want.mins[i], 1e-4) << "axis " << i;
    EXPECT_NEAR(got.maxs[i], want.maxs[i], 1e-4) << "axis " << i;
  }
  // Never beyond the box of all leaves.
  t_Box leaves = CSGTreeVisitor::bbox(scene);
  // Intersecting changes a box in place, so a copy is cut down to the leaves' box. If got already
  // lies within it, nothing moves and the exact comparison holds; a bottom at -2 would be pulled
  // up to -1 and differ.
  t_Box both = got;
  both.intersectWith(leaves);
  EXPECT_EQ(both.mins, got.mins);
  EXPECT_EQ(both.maxs, got.maxs);
}

const t_Box c_Part = SlicerTest::box(t_Point(0, 0, 0), t_Point(20, 20, 10));

// The expected boxes are worked out by hand. For the intersection, x 0 to 20 and 5 to 15 leave 5
// to 15, while z 0 to 10 and -1 to 11 leave 0 to 10.
INSTANTIATE_TEST_SUITE_P(
    Scenes, MaterialBox,
    ::
        testing::
            Values(
                t_BoxCase{"DifferenceIsItsFirstOperand", [] { return csgtree_difference(part(), cutter()); },
                          c_Part},
                t_BoxCase{"DifferenceInABrushOfAUnion",
                          [] {
                            // The second brush sets the far x, 32; the part sets y 20 and z 10.
                            return csgtree_union(
                                csgtree_wrap_in_brush(csgtree_difference(part(), cutter()), 0),
                                csgtree_wrap_in_brush(boxMesh(t_Point(30, 0, 0), t_Point(32, 2, 4)), 1));
                          },
                          SlicerTest::box(t_Point(0, 0, 0), t_Point(32, 20, 10))},
                t_BoxCase{"DifferenceOfDifferences",
                          [] {
                            // The outer cutter removes everything above z = 8, yet the expected
                            // top stays 10: the result is a bound taken from the first operand,
                            // not the tight box of what remains.
                            return csgtree_difference(csgtree_difference(part(), cutter()),
                                                      boxMesh(t_Point(-5, -5, 8), t_Point(30, 30, 30)));
                          },
                          c_Part},
                t_BoxCase{"IntersectionIsWhereAllOverlap",
                          [] { return csgtree_intersection(part(), cutter()); },
                          SlicerTest::box(t_Point(5, 5, 0), t_Point(15, 15, 10))},
                t_BoxCase{"IntersectionOfPartsApartIsEmpty",
                          [] {
                            // The part ends at x = 20 and the other box starts at 30, so the
                            // overlap is empty although y and z do overlap.
                            return csgtree_intersection(part(),
                                                        boxMesh(t_Point(30, 0, 0), t_Point(40, 10, 10)));
                          },
                          t_Box()},
                t_BoxCase{"AMovedDifferenceMovesItsFirstOperand",
                          [] {
                            // The shift applies to the first operand's box alone: z 0 to 10
                            // becomes 3 to 13, whereas the moved cutter would reach 14.
                            return placed(csgtree_difference(part(), cutter()),
                                          t_Matrix::translation(t_Point(1.0f, 2.0f, 3.0f)));
                          },
                          SlicerTest::box(t_Point(1, 2, 3), t_Point(21, 22, 13))},
                t_BoxCase{"AMagnetHoldsNoMaterial",
                          [] {
                            // Counted as a point, the magnet would raise the top from 10 to 50.
                            return csgtree_union(part(),
                                                 placed(csgtree_magnet("top"),
                                                        t_Matrix::translation(t_Point(0.0f, 0.0f, 50.0f))));
                          },
                          c_Part},
                t_BoxCase{"AMergeIsTheUnionOfItsItems",
                          [] {
                            // The first item gives z 0 to 10 and the second raises the top to 12.
                            return t_CSGTreeHandle(
                                new CSGTree_merge({csgtree_difference(part(), cutter()),
                                                   boxMesh(t_Point(0, 0, 10), t_Point(1, 1, 12))}));
                          },
                          SlicerTest::box(t_Point(0, 0, 0), t_Point(20, 20, 12))},
                t_BoxCase{
                    "ASharedSubtreeUnderTwoBrushes",
                    [] {
                      // Both brushes hold the same node, so it is reached along two paths and must
                      // give the same box on each.
                      const t_CSGTreeHandle shared = csgtree_difference(part(), cutter());
                      return csgtree_union(csgtree_wrap_in_brush(shared, 0),
                                           csgtree_wrap_in_brush(shared, 1));
                    },
                    c_Part}),
    [](const ::testing::TestParamInfo<t_BoxCase> &i) { return std::string(i.param.name); });

TEST(MaterialBoxWalk, ANullTreeAndTheEmptyNodeHoldNothing)
{
  EXPECT_TRUE(materialBox(t_CSGTreeHandle()).isEmpty());
  EXPECT_TRUE(materialBox(t_CSGTreeHandle(new CSGTree())).isEmpty());
}

// A script may nest booleans far deeper than the call stack allows.
TEST(MaterialBoxWalk, ADeepChainOfDifferencesDoesNotRecurse)
{
  t_CSGTreeHandle tree = part();
  const t_CSGTreeHandle cut = cutter();
  // Each round makes the previous tree the first operand, the side the box comes from, so the walk
  // must descend 200000 levels.
  for (int i = 0; i < 200000; ++i) {
    tree = csgtree_difference(tree, cut);
  }
  const t_Box got = materialBox(tree);
  EXPECT_EQ(got.mins, c_Part.mins);
  EXPECT_EQ(got.maxs, c_Part.maxs);
}

} // namespace
