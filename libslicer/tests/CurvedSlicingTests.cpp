// The height field of curved slicing on small synthetic top surfaces: its
// components, the least-squares fill, normalisation, the slope cap, the
// gradient, and the curved planner.

#include "SlicerTestScenes.h"

#include "libslicer/CurvedSlicing.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// A box H = 2^24 mm tall: one raw unit is one mm, so thr = floor(p * slope).
const double c_UnitExtent = 16777216.0;
const int32_t c_None = CurvedSlicingPlan::c_NoSurface;

typedef std::function<int32_t(int x, int y)> t_Top;

CurvedSlicingPlan fieldOf(int res, double pixel, const t_Top &top)
{
  CurvedSlicingPlan plan;
  plan.m_PixelSizeMM = pixel;
  plan.m_Heights.allocate(uint32_t(res), uint32_t(res));
  plan.m_SurfaceMask.allocate(uint32_t(res), uint32_t(res));
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      plan.m_Heights.at(x, y) = top(x, y);
      plan.m_SurfaceMask.at(x, y) = 1;
    }
  }
  return plan;
}

size_t count(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

struct t_FieldCase
{
  const char *name;
  int res;
  double slope; // with pixel 1 mm: thr = slope
  t_Top top;
  int components;
  int offsets; // "- comp k offset:" lines
  bool rises;  // the field lifts some top above the box
};

// Plateau a over columns 2..5 and plateau b over 6..9, rows 2..9.
int32_t twoPlateaus(int x, int y, int32_t a, int32_t b)
{
  if (y < 2 || y > 9 || x < 2 || x > 9) {
    return c_None;
  }
  return x <= 5 ? a : b;
}

// A flat post (the highest top) over columns 1..3 and, past two empty
// columns, a ridge over columns 6..11 falling by `step` a column from its
// crest at column 9, rows 2..9 (on a grid of 12 pixels the ridge reaches
// the last column, beyond the solve's region): the fill joins the post to
// the ridge's flank, so the crest becomes the field's highest point and the
// post sinks below its own top by about 3 steps.
int32_t postBesideARidge(int x, int y, int32_t crest, int32_t step)
{
  if (y < 2 || y > 9 || x < 1 || x == 4 || x == 5 || x > 11) {
    return c_None;
  }
  return x <= 3 ? 0 : crest + step * std::abs(x - 9);
}

const t_FieldCase c_FieldCases[] = {
    {"FlatTop", 12, 100, [](int x, int y) { return (x >= 3 && x <= 8 && y >= 3 && y <= 8) ? 5000 : c_None; },
     1, 0, false},
    {"StepSteeperThanTheSlope", 12, 100, [](int x, int y) { return twoPlateaus(x, y, 1000, 5000); }, 2, 1,
     false},
    {"StepWithinTheSlope", 12, 100, [](int x, int y) { return twoPlateaus(x, y, 1000, 1080); }, 1, 0, false},
    {"TopsApart", 14, 100,
     [](int x, int y) {
       if (y < 3 || y > 9 || x == 6 || x == 7 || x < 2 || x > 11) {
         return c_None;
       }
       return x < 6 ? 200 : 900;
     },
     2, 1, false},
    {"RampWithSlopeZero", 10, 0,
     [](int x, int y) { return (y >= 2 && y <= 7 && x >= 2 && x <= 7) ? 10 * x : c_None; }, 0, 0, false},
    {"NothingCovered", 8, 100, [](int, int) { return c_None; }, 0, 0, false},
    // A bowl (rising at most 53 a pixel, below the slope) with a hole at its
    // bottom and a frame two pixels wide 800 higher all round.
    {"BowlWithAHoleAndASteepFrame", 64, 60,
     [](int x, int y) {
       const int dx = std::abs(x - 32), dy = std::abs(y - 30), r2 = dx * dx + dy * dy;
       return (r2 < 16 || dx > 26 || dy > 26) ? c_None : 1000 + r2 + (dx > 24 || dy > 24 ? 800 : 0);
     },
     2, 1, false},
    {"PostBesideARidge", 12, 150, [](int x, int y) { return postBesideARidge(x, y, 5000, 100); }, 2, 1, true},
};

class CurvedField : public ::testing::TestWithParam<t_FieldCase>
{
};

TEST_P(CurvedField, ComponentsOffsetsAndANormalisedCappedField)
{
  const t_FieldCase &c = GetParam();
  CurvedSlicingPlan plan = fieldOf(c.res, 1.0, c.top);
  testing::internal::CaptureStderr();
  const int64_t rise = completeCurvedHeights(plan, c_UnitExtent, c.slope);
  const std::string err = testing::internal::GetCapturedStderr();
  // The rise is the most any covered pixel's field exceeds its own top.
  int64_t expected = 0;
  for (int y = 0; y < c.res; ++y) {
    for (int x = 0; x < c.res; ++x) {
      if (c.top(x, y) != c_None) {
        expected = std::max(expected, int64_t(plan.m_Heights.at(x, y)) - int64_t(c.top(x, y)));
      }
    }
  }
  EXPECT_EQ(rise, expected);
  EXPECT_EQ(rise > 0, c.rises) << rise;
  EXPECT_EQ(count(err, "found " + std::to_string(c.components) + " connected components.\n"), 1u) << err;
  EXPECT_EQ(count(err, "- comp "), size_t(c.offsets)) << err;
  if (c.offsets > 0) {
    EXPECT_EQ(count(err, "- comp 1 offset: "), 1u) << err;
  }
  const int64_t L = 2 * int64_t(c.slope);
  int32_t lowest = INT_MAX;
  for (int y = 0; y < c.res; ++y) {
    for (int x = 0; x < c.res; ++x) {
      const int32_t h = plan.m_Heights.at(x, y);
      EXPECT_GE(h, 0) << x << "," << y;
      lowest = std::min(lowest, h);
      // No pixel lies more than L below an interior neighbour.
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px >= 1 && py >= 1 && px <= c.res - 2 && py <= c.res - 2) {
            EXPECT_LE(int64_t(h), int64_t(plan.m_Heights.at(px, py)) + L) << x << "," << y;
          }
        }
      }
    }
  }
  EXPECT_EQ(lowest, 0);
}

// Large fills are solved iteratively: on the same fields that route gives
// the heights and masks of the factorised one.
TEST_P(CurvedField, IterativeFillGivesTheFactorisedHeights)
{
  const t_FieldCase &c = GetParam();
  CurvedSlicingPlan direct = fieldOf(c.res, 1.0, c.top);
  CurvedSlicingPlan iterative = fieldOf(c.res, 1.0, c.top);
  testing::internal::CaptureStderr();
  completeCurvedHeights(direct, c_UnitExtent, c.slope, INT_MAX);
  completeCurvedHeights(iterative, c_UnitExtent, c.slope, 0);
  testing::internal::GetCapturedStderr();
  for (int y = 0; y < c.res; ++y) {
    for (int x = 0; x < c.res; ++x) {
      EXPECT_NEAR(iterative.m_Heights.at(x, y), direct.m_Heights.at(x, y), 1) << x << "," << y;
      EXPECT_EQ(iterative.m_SurfaceMask.at(x, y), direct.m_SurfaceMask.at(x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CurvedField, ::testing::ValuesIn(c_FieldCases),
                         [](const ::testing::TestParamInfo<t_FieldCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(CurvedHeights, FlatTopKeepsItsHeightsAndFillsAroundIt)
{
  CurvedSlicingPlan plan = fieldOf(12, 1.0, c_FieldCases[0].top);
  testing::internal::CaptureStderr();
  completeCurvedHeights(plan, c_UnitExtent, 100);
  testing::internal::GetCapturedStderr();
  // The top is the highest point: 0, kept from the scene.
  EXPECT_EQ(plan.m_Heights.at(5, 5), 0);
  EXPECT_EQ(plan.m_SurfaceMask.at(5, 5), 1);
  // The margin is filled in from the surface around it.
  EXPECT_EQ(plan.m_SurfaceMask.at(2, 5), 0);
  EXPECT_EQ(plan.m_Heights.at(2, 5), 0);
}

TEST(CurvedHeights, ComponentsAreJoinedByTheirOffset)
{
  // Two tops 4000 raw units apart over a steep step: after the solve, each
  // plateau keeps its own flatness (mask 1) and the step between them is
  // spread over the filled pixels (mask 0) instead of a wall.
  CurvedSlicingPlan plan = fieldOf(12, 1.0, c_FieldCases[1].top);
  testing::internal::CaptureStderr();
  completeCurvedHeights(plan, c_UnitExtent, 1000);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(plan.m_SurfaceMask.at(3, 5), 1);
  EXPECT_EQ(plan.m_SurfaceMask.at(8, 5), 1);
  EXPECT_EQ(plan.m_SurfaceMask.at(5, 5), 0);
  EXPECT_EQ(plan.m_Heights.at(3, 5), plan.m_Heights.at(4, 5));
  EXPECT_EQ(plan.m_Heights.at(7, 5), plan.m_Heights.at(9, 5));
  EXPECT_LT(std::abs(plan.m_Heights.at(3, 5) - plan.m_Heights.at(8, 5)), 4000);
}

TEST(CurvedHeights, StepAboveTwiceTheThresholdIsCappedToExactlyIt)
{
  // A flat top over columns 0..6 of an 8-pixel grid: the last column lies
  // outside the solve's region, keeps "no surface", and the cap lowers it
  // to exactly 2 thr below its interior neighbours.
  for (int thr : {0, 3, 250}) {
    CurvedSlicingPlan plan = fieldOf(8, 1.0, [](int x, int) { return x <= 6 ? 0 : c_None; });
    testing::internal::CaptureStderr();
    completeCurvedHeights(plan, c_UnitExtent, double(thr));
    testing::internal::GetCapturedStderr();
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(plan.m_Heights.at(6, y), 0) << thr;
      EXPECT_EQ(plan.m_Heights.at(7, y), 2 * thr) << thr << " row " << y;
    }
  }
}

TEST(CurvedHeights, NothingCoveredGivesAZeroField)
{
  CurvedSlicingPlan plan = fieldOf(6, 1.0, [](int, int) { return c_None; });
  testing::internal::CaptureStderr();
  completeCurvedHeights(plan, c_UnitExtent, 1.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("solving"), std::string::npos);
  for (uint32_t i = 0; i < plan.m_Heights.size(); ++i) {
    EXPECT_EQ(plan.m_Heights.raw()[i], 0);
  }
}

TEST(CurvedHeights, GradientIsTheHalvedCentralDifference)
{
  // Rising 10 raw units per column, pixel 0.5 mm, scale 1.
  CurvedSlicingPlan plan = fieldOf(5, 0.5, [](int x, int) { return 10 * x; });
  CurvedSlicingPlan::t_Gradient g;
  plan.gradientField(g, 1.0);
  ASSERT_EQ(g.xsize(), 5u);
  ASSERT_EQ(g.ysize(), 5u);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const float expected = (x == 0 || x == 4) ? 10.0f : 20.0f;
      EXPECT_FLOAT_EQ(g.at(x, y).x, expected) << x << "," << y;
      EXPECT_FLOAT_EQ(g.at(x, y).y, 0.0f) << x << "," << y;
    }
  }
}

// A plan 0.5 mm thick over z 1 .. 3 (4 slices) whose field, in raw units
// of that range, sinks a post beside a ridge (its crest 1 mm below the
// post's top, its flanks falling 0.2 mm a pixel, on a grid of 14 pixels) by
// about 0.6 mm, which lifts the post's top `rise` raw units beyond the
// range.
int32_t raisedTop(int x, int y)
{
  return postBesideARidge(x, y, 1 << 23, (1 << 24) / 10);
}

struct t_RaisedPlan
{
  CurvedSlicingPlanner planner{
      SlicerTest::box(SlicerTest::t_Point(0, 0, 1.0f), SlicerTest::t_Point(1, 1, 3.0f)), 0.5};
  CurvedSlicingPlan &plan = planner.curvedPlan();
  int64_t rise = 0;
  t_RaisedPlan()
  {
    plan.m_PixelSizeMM = 1.0;
    plan.m_Heights.allocate(14, 14);
    plan.m_SurfaceMask.allocate(14, 14);
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 14; ++x) {
        plan.m_Heights.at(x, y) = raisedTop(x, y);
        plan.m_SurfaceMask.at(x, y) = 1;
      }
    }
    testing::internal::CaptureStderr();
    // The flanks follow: slope 0.3 of 1 mm pixels.
    rise = completeCurvedHeights(plan, 2.0, 0.3);
    testing::internal::GetCapturedStderr();
  }
};

TEST(CurvedPlanRaise, ReachesEveryLiftedTopInWholeSlices)
{
  t_RaisedPlan r;
  // The least-squares fill joins the post a little above the flank.
  EXPECT_NEAR(double(r.rise) * 2.0 / 16777216.0, 0.55, 0.05);
  const CurvedSlicingPlan::t_Heights before = r.plan.m_Heights;
  raiseCurvedPlan(r.plan, 1.0f, 3.0f, r.rise);
  const CurvedSlicingPlan &plan = r.plan;
  const double lifted = 3.0 + double(r.rise) * 2.0 / 16777216.0;
  // Up to about 3.55 mm: two slices more.
  EXPECT_EQ(plan.m_RaisedSlices, 2);
  EXPECT_EQ(plan.numSlices(), 6);
  for (int i = 1; i < plan.numSlices(); ++i) {
    EXPECT_EQ(plan.m_Slices[size_t(i)].bottom, plan.m_Slices[size_t(i - 1)].top) << i;
    EXPECT_NEAR(plan.m_Slices[size_t(i)].top - plan.m_Slices[size_t(i)].bottom, 0.5, 1e-12) << i;
  }
  // Whole slices, and no more than reach the lifted top.
  EXPECT_GT(plan.m_Slices.back().top, lifted);
  EXPECT_LE(plan.m_Slices.back().top, lifted + 0.5);
  EXPECT_EQ(plan.getSliceRange(lifted - 0.25, lifted).first, plan.numSlices() - 1);
  EXPECT_EQ(plan.m_FieldBottom, 1.0f);
  EXPECT_FLOAT_EQ(plan.m_FieldTop, float(plan.m_Slices.back().top));
  // The same heights in mm, in units of the taller range; every lifted top
  // below the range's top.
  const double H = plan.fieldHeightMM();
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) {
      const double mm = double(plan.m_Heights.at(x, y)) * H / 16777216.0;
      EXPECT_NEAR(mm, double(before.at(x, y)) * 2.0 / 16777216.0, H / 16777216.0) << x << "," << y;
      const int32_t top = raisedTop(x, y);
      if (top != c_None) {
        const double topMM = 3.0 - double(top) * 2.0 / 16777216.0;
        EXPECT_LT(topMM + mm, double(plan.m_FieldTop)) << x << "," << y;
      }
    }
  }
}

TEST(CurvedPlanRaise, WithoutARiseOnlyTheRangeIsSet)
{
  t_RaisedPlan r;
  const CurvedSlicingPlan::t_Heights before = r.plan.m_Heights;
  raiseCurvedPlan(r.plan, 1.0f, 3.0f, 0);
  EXPECT_EQ(r.plan.numSlices(), 4);
  EXPECT_EQ(r.plan.m_RaisedSlices, 0);
  EXPECT_EQ(r.plan.m_FieldBottom, 1.0f);
  EXPECT_EQ(r.plan.m_FieldTop, 3.0f);
  for (uint32_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(r.plan.m_Heights.raw()[i], before.raw()[i]) << i;
  }
}

TEST(CurvedPlanRaise, MoreSlicesThanAPlanMayHoldAreRefused)
{
  t_RaisedPlan r;
  // 2 mm more at 1e-7 mm a slice.
  r.plan.m_Thickness = 1e-7;
  try {
    raiseCurvedPlan(r.plan, 1.0f, 3.0f, 16777216);
    ADD_FAILURE() << "raised to " << r.plan.numSlices() << " slices";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("[prepareCurvedSlicing]"), std::string::npos) << e.message();
  }
  EXPECT_EQ(r.plan.numSlices(), 4);
}

TEST(CurvedSlicingPlanner, HandsOutTheUniformSlicesWithAnEmptyField)
{
  const CurvedSlicingPlanner planner(
      SlicerTest::box(SlicerTest::t_Point(0, 0, 2.0f), SlicerTest::t_Point(1, 1, 3.0f)), 0.3);
  const CurvedSlicingPlan *plan = dynamic_cast<const CurvedSlicingPlan *>(planner.getSlicingPlan());
  ASSERT_NE(plan, nullptr);
  ASSERT_EQ(plan->numSlices(), 4);
  EXPECT_EQ(plan->m_Z0, 2.0);
  EXPECT_EQ(plan->m_Thickness, 0.3);
  EXPECT_EQ(plan->getSliceRange(2.0, 2.3), std::make_pair(0, 0));
  EXPECT_EQ(plan->resolution(), 0);
  EXPECT_EQ(plan->heightAt(3, 3), 0u);
}

} // namespace
