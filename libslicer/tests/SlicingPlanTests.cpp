// Slicing plans and planners, and the protocol's conversion to Clipper
// paths.

#include "SlicerTestScenes.h"

#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <limits>

using SlicerTest::box;
using SlicerTest::t_Point;

namespace {

// Builds uniform and adaptive slicing plans from small boxes and checks their slice bounds, the
// range queries by height and the text that names layers; one test covers the conversion of
// contours to Clipper paths. A planner makes its plan when constructed, and the tests then query
// it through getSlicingPlan. Ranges are inclusive pairs of slice indices, and a first above the
// last means no slice. Slices have to start at the box's bottom and touch each other.
TEST(UniformSlicingPlanner, CoversTheBoxWithTouchingSlices)
{
  const UniformSlicingPlanner planner(box(t_Point(0, 0, 2.0f), t_Point(1, 1, 3.0f)), 0.3);
  const SlicingPlan &plan = *planner.getSlicingPlan();
  ASSERT_EQ(plan.numSlices(), 4);
  // The box is 1 mm high, and 1 / 0.3 = 3.33 rounds up to four slices. The last one runs from 2.9
  // to 3.2, past the box's top at 3.0, rather than being cut short.
  EXPECT_NEAR(plan.m_Slices[3].bottom, 2.9, 1e-9);
  EXPECT_NEAR(plan.m_Slices[3].top, 3.2, 1e-9);
  EXPECT_EQ(plan.m_Slices[0].bottom, 2.0);
  // Compared without tolerance: a gap or an overlap of a single rounding step between neighbours
  // fails here.
  for (size_t i = 1; i < plan.m_Slices.size(); ++i) {
    EXPECT_EQ(plan.m_Slices[i].bottom, plan.m_Slices[i - 1].top); // bit for bit
  }
}

TEST(UniformSlicingPlanner, GivesNoSliceForAFlatBoxOrABadThickness)
{
  const SlicerTest::t_Box flat = box(t_Point(0, 0, 1), t_Point(1, 1, 1));
  const SlicerTest::t_Box tall = box(t_Point(0, 0, 0), t_Point(1, 1, 1));
  EXPECT_EQ(UniformSlicingPlanner(flat, 0.2).getSlicingPlan()->numSlices(), 0);
  EXPECT_EQ(UniformSlicingPlanner(tall, -0.2).getSlicingPlan()->numSlices(), 0);
  EXPECT_EQ(UniformSlicingPlanner(tall, 0.0).getSlicingPlan()->numSlices(), 0);
  // Comparisons with NaN are false, so a check such as thickness <= 0 does not catch this value by
  // itself.
  EXPECT_EQ(
      UniformSlicingPlanner(tall, std::numeric_limits<double>::quiet_NaN()).getSlicingPlan()->numSlices(), 0);
  EXPECT_EQ(UniformSlicingPlanner(SlicerTest::t_Box(), 0.2).getSlicingPlan()->numSlices(), 0);
}

TEST(UniformSlicingPlanner, RefusesCountsNoPrinterNeeds)
{
  // 1000 mm at 1e-6 mm would be 1e9 slices. That count still fits an int, so the throw has to come
  // from a limit on the count and not from overflow.
  EXPECT_THROW(UniformSlicingPlanner(box(t_Point(0, 0, 0), t_Point(1, 1, 1000)), 1e-6),
               LibOrn::Errors::Fatal);
}

struct t_RangeCase
{
  // Becomes the test's suffix, so it has to be unique in the list and made of letters and digits.
  const char *name;
  double zmin, zmax;
  // Expected inclusive range; an empty one is written with first = last + 1.
  int first, last;
};

class UniformRange : public ::testing::TestWithParam<t_RangeCase>
{
};

TEST_P(UniformRange, HoldsTheSlicesWhoseMidHeightIsInTheInterval)
{
  // Five slices with mid-heights 0.1, 0.3, 0.5, 0.7 and 0.9. The interval 0.05 to 0.35 holds the
  // first two, giving (0, 1). The index is computed past the plan's end as well: 1.55 to 1.85
  // holds 1.7 = 0.1 + 8 * 0.2, giving slice 8, so a caller has to clamp the range before indexing
  // m_Slices.
  const UniformSlicingPlanner planner(box(t_Point(0, 0, 0), t_Point(1, 1, 1)), 0.2);
  const t_RangeCase &c = GetParam();
  EXPECT_EQ(planner.getSlicingPlan()->getSliceRange(c.zmin, c.zmax), std::make_pair(c.first, c.last));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniformRange,
    ::testing::Values(t_RangeCase{"OneSlice", 0.0, 0.3, 0, 0},
                      t_RangeCase{"MidHeightNotAboveZmin", 0.1, 0.3, 1, 0},
                      t_RangeCase{"TwoSlices", 0.05, 0.35, 0, 1},
                      t_RangeCase{"AboveThePlanIsNotClamped", 1.55, 1.85, 8, 8},
                      t_RangeCase{"HugeHeightsSaturate", -1e300, 1e300, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max() - 1}),
    [](const ::testing::TestParamInfo<t_RangeCase> &i) { return std::string(i.param.name); });

std::vector<t_slice_position> adaptiveSlices()
{
  // Thicknesses 0.2, 0.3 and 0.1, so the mid-heights 0.1, 0.35 and 0.55 are unevenly spaced and
  // cannot be found by a division.
  return {t_slice_position{0.0, 0.2}, t_slice_position{0.2, 0.5}, t_slice_position{0.5, 0.6}};
}

TEST(AdaptiveSlicingPlanner, LocatesAndRangesSlicesOfEveryThickness)
{
  testing::internal::CaptureStderr();
  const AdaptiveSlicingPlanner planner(box(t_Point(0, 0, 0), t_Point(1, 1, 0.6f)), adaptiveSlices());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[AdaptiveSlicingPlanner] num slices = 3\n");
  const AdaptiveSlicingPlan &plan = dynamic_cast<const AdaptiveSlicingPlan &>(*planner.getSlicingPlan());
  EXPECT_EQ(plan.locateSliceEnclosing(0.3f), 1);
  // Heights outside the plan go to the nearest slice: below it to the first, at its top to the
  // last.
  EXPECT_EQ(plan.locateSliceEnclosing(-1.0f), 0);
  EXPECT_EQ(plan.locateSliceEnclosing(0.6f), 2);
  // 0.2f is slightly more than the double 0.2, so it falls in the slice above the shared boundary.
  EXPECT_EQ(plan.locateSliceEnclosing(0.2f), 1);
  EXPECT_EQ(plan.locateSliceEnclosing(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(plan.getSliceRange(0.0, 0.6), std::make_pair(0, 2));
  // The lower bound is exclusive and the upper one inclusive: mid-height 0.1 is left out and 0.35
  // is kept.
  EXPECT_EQ(plan.getSliceRange(0.1, 0.35), std::make_pair(1, 1));
  EXPECT_EQ(plan.getSliceRange(0.55, 0.58), std::make_pair(3, 2)); // above the last mid-height: empty
}

TEST(AdaptiveSlicingPlanner, AnEmptyPlanRangesNothing)
{
  testing::internal::CaptureStderr();
  const AdaptiveSlicingPlanner planner(box(t_Point(0, 0, 0), t_Point(1, 1, 1)), {});
  testing::internal::GetCapturedStderr();
  const std::pair<int, int> r = planner.getSlicingPlan()->getSliceRange(0.0, 1.0);
  // Just the order is checked, since a loop from first to last then does nothing, whatever the two
  // numbers are.
  EXPECT_LT(r.second, r.first);
}

TEST(AdaptiveSlicingPlannerDeathTest, SlicesThatDoNotStartAtTheBoxBottomStopTheProgram)
{
  // The first slice starts at 0.0 but the box at 0.001, and the planner compares them exactly.
  // EXPECT_DEATH runs the constructor in a child process and matches the pattern against its
  // stderr, hence the escaped brackets.
  std::vector<t_slice_position> slices = adaptiveSlices();
  EXPECT_DEATH(AdaptiveSlicingPlanner(box(t_Point(0, 0, 0.001f), t_Point(1, 1, 1)), slices),
               "slices\\[s\\]\\.bottom == prev_top");
}

TEST(ToClipperPaths, AppendsOnePathPerContourKeepingWhatWasThere)
{
  ClipperLib::Paths paths(1, ClipperLib::Path(1, ClipperLib::IntPoint(5, 5, 9)));
  toClipperPaths({}, paths);
  ASSERT_EQ(paths.size(), 1u);

  std::vector<Slicer::s_contour> contours(3);
  contours[0].brush = 4;
  contours[0].points = {LibOrn::Math::Tuple<int, 2>(-3, 7),
                        LibOrn::Math::Tuple<int, 2>(2147483647, -2147483647)};
  // contours[1] stays without points. It still yields an empty path, so contour i is found at the
  // old path count plus i.
  contours[2].points = {LibOrn::Math::Tuple<int, 2>(1, 1)};
  toClipperPaths(contours, paths);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0][0], ClipperLib::IntPoint(5, 5, 9));
  ASSERT_EQ(paths[1].size(), 2u);
  EXPECT_EQ(paths[1][0].X, -3);
  EXPECT_EQ(paths[1][0].Y, 7);
  // The contour's brush is 4, yet Z is 0: the brush does not travel with the path.
  EXPECT_EQ(paths[1][0].Z, 0);
  EXPECT_EQ(paths[1][1].X, 2147483647);
  EXPECT_EQ(paths[1][1].Y, -2147483647);
  EXPECT_TRUE(paths[2].empty());
  EXPECT_EQ(paths[3].size(), 1u);
}

TEST(SlicingPlan, LayersAreNamedByTheirTopAboveThePlansBottomAndADozenAtMost)
{
  const UniformSlicingPlanner planner(box(t_Point(0, 0, 1.0f), t_Point(1, 1, 6.0f)), 0.2);
  const SlicingPlan &plan = *planner.getSlicingPlan();
  // Heights count from the plan's bottom at 1.0, not from zero: slice 16 has its top at 17 * 0.2 =
  // 3.40, where the absolute height would be 4.40.
  EXPECT_EQ(describeLayers(plan, {16, 18}), "2 layer(s), at z = 3.40, 3.80 mm");
  std::vector<int> many;
  for (int s = 0; s < 14; ++s) {
    many.push_back(s);
  }
  EXPECT_EQ(describeLayers(plan, many), "14 layer(s), at z = 0.20, 0.40, 0.60, 0.80, 1.00, 1.20, 1.40, 1.60, "
                                        "1.80, 2.00, 2.20, 2.40 mm and 2 more");
}

} // namespace
