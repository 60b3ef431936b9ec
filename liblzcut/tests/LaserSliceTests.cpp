// The one-slice plan of the laser job and the simplification of its slice.

#include "liblzcut/LaserPaths.h"
#include "liblzcut/LaserSlicePlan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

typedef LibOrn::Math::Tuple<int, 2> v2i;

} // namespace

TEST(LaserSlicePlan, OneSliceCentredOnTheCutHeight)
{
  const SingleSliceSlicingPlanner planner(5.1f);
  const SlicingPlan *plan = planner.getSlicingPlan();
  ASSERT_EQ(plan->numSlices(), 1);
  EXPECT_NEAR(plan->m_Slices[0].bottom, 5.0, 1e-6);
  EXPECT_NEAR(plan->m_Slices[0].top, 5.2, 1e-6);
  EXPECT_EQ(plan->getSliceRange(5.0, 5.2), std::make_pair(0, 0));
  EXPECT_EQ(plan->getSliceRange(5.2, 6.0), std::make_pair(1, -1));
  EXPECT_EQ(plan->getSliceRange(0.0, 5.0), std::make_pair(1, -1));
  EXPECT_EQ(plan->getSliceRange(std::nan(""), 6.0), std::make_pair(1, -1));
  // The convention of every plan: the lower end excluded, the upper one kept.
  EXPECT_EQ(plan->getSliceRange(double(5.1f), 6.0), std::make_pair(1, -1));
  EXPECT_EQ(plan->getSliceRange(0.0, double(5.1f)), std::make_pair(0, 0));
}

TEST(LaserSlice, SimplifiesPerBrushInAscendingOrderAndDropsFlatContours)
{
  // A 10 x 10 staircase-free square with a point on each edge, a speck and a
  // two-pixel hair-line, brushes given out of order.
  std::vector<Slicer::s_contour> slice = {
      Slicer::s_contour{4, {v2i(0, 0), v2i(5, 0), v2i(10, 0), v2i(10, 10), v2i(0, 10), v2i(0, 0)}},
      Slicer::s_contour{1, {v2i(20, 0), v2i(21, 0), v2i(21, 1), v2i(20, 1)}},
      Slicer::s_contour{1, {v2i(30, 0), v2i(40, 0), v2i(40, 8), v2i(30, 8)}},
      Slicer::s_contour{2, {v2i(50, 0), v2i(60, 0), v2i(60, 1), v2i(50, 1)}},
  };
  std::map<int, ClipperLib::Paths> out;
  out[9] = {{ClipperLib::IntPoint(1, 1)}}; // replaced
  simplifyLaserSlice(slice, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.begin()->first, 1);
  ASSERT_EQ(out[1].size(), 1u); // the speck is gone
  EXPECT_EQ(out[1][0].size(), 4u);
  EXPECT_TRUE(out[2].empty()); // the hair-line is gone, its brush stays
  ASSERT_EQ(out[4].size(), 1u);
  const ClipperLib::Path expected = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ASSERT_EQ(out[4][0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out[4][0][i].X, expected[i].X);
    EXPECT_EQ(out[4][0][i].Y, expected[i].Y);
    EXPECT_EQ(out[4][0][i].Z, 0);
  }
}
