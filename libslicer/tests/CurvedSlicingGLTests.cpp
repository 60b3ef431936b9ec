// Curved slicing on the GPU: the height field read from a dome's top, and
// the dexel slicer's curved run, which flattens the top into the last
// slices.

#include "GLTestContext.h"
#include "SlicerTestScenes.h"

#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CurvedSlicing.h"

#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>

using SlicerTest::box;
using SlicerTest::t_Box;
using SlicerTest::t_Point;

namespace {

const float c_Radius = 8.0f;

// A half sphere of radius 8 standing on its flat face, centred on the
// origin.
t_CSGTreeHandle dome()
{
  const SlicerTest::t_Matrix below = SlicerTest::t_Matrix::translation(t_Point(-9, -9, 0));
  return csgtree_wrap_in_brush(csgtree_intersection(csgtree_sphere(c_Radius),
                                                    SlicerTest::placed(csgtree_box(18, 18, 9, false), below)),
                               0);
}

class CurvedDexelSlicer : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // Slices the dome 0.2 mm thick at 0.1 mm pixels over its own box (as the
  // filament service plans curved jobs).
  void sliceDome(bool curved, float slope, float tile)
  {
    t_Box tight = box(t_Point(-8, -8, 0.0f), t_Point(8, 8, c_Radius));
    m_Planner.reset(new CurvedSlicingPlanner(tight, 0.2));
    t_CSGTreeHandle tree = dome();
    testing::internal::CaptureStderr();
    m_Slicer.run(0.1f, m_Planner->getSlicingPlan(), tree, tight, tight, curved, slope, tile);
    m_Log = testing::internal::GetCapturedStderr();
  }
  // mm of raw height over the 8 mm the grid's box spans.
  static double mm(uint32_t raw) { return double(raw) * double(c_Radius) / 16777216.0; }
  // Area (mm^2) of slice i.
  double area(int i) const { return SlicerTest::sliceArea(m_Slicer.m_Contours[uint32_t(i)], -1) * 0.01; }
  // Pixel of the plan's grid at (x, y) mm.
  uint32_t heightAtMM(double x, double y) const
  {
    const CurvedSlicingPlan &p = m_Planner->curvedPlan();
    return p.heightAt(int(std::floor((x - p.m_Origin.x) / p.m_PixelSizeMM)),
                      int(std::floor((y - p.m_Origin.y) / p.m_PixelSizeMM)));
  }

  std::unique_ptr<CurvedSlicingPlanner> m_Planner;
  CSGTreeDexelSlicer m_Slicer;
  std::string m_Log;
};

TEST_F(CurvedDexelSlicer, FieldIsTheDropOfTheDomesTop)
{
  for (float tile : {0.0f, 5.0f, 30.0f}) {
    sliceDome(true, 2.0f, tile);
    EXPECT_NE(m_Log.find("found 1 connected components."), std::string::npos) << m_Log;
    // Where the dome is gentle the field is its drop below the top.
    const double cases[][2] = {{0.0, 0.0}, {3.0, 0.0}, {-3.0, 0.0}, {0.0, 4.0}, {0.0, -5.0}, {4.0, 4.0}};
    for (const auto &c : cases) {
      const double r = std::hypot(c[0], c[1]);
      const double drop = c_Radius - std::sqrt(c_Radius * c_Radius - r * r);
      EXPECT_NEAR(mm(heightAtMM(c[0], c[1])), drop, 0.15)
          << "tile " << tile << " at " << c[0] << ", " << c[1];
    }
  }
}

TEST_F(CurvedDexelSlicer, SlopeZeroGivesAFlatFieldWithoutReadingTheSceneBack)
{
  sliceDome(true, 0.0f, 0.0f);
  EXPECT_EQ(m_Log.find("connected components"), std::string::npos) << m_Log;
  const CurvedSlicingPlan &p = m_Planner->curvedPlan();
  ASSERT_GT(p.resolution(), 0);
  for (int y = 0; y < p.resolution(); ++y) {
    for (int x = 0; x < p.resolution(); ++x) {
      ASSERT_EQ(p.heightAt(x, y), 0u) << x << ", " << y;
    }
  }
}

TEST_F(CurvedDexelSlicer, TopSlicesCoverTheWholeDome)
{
  // Flat, the slice under the top holds a small cap; curved, the top is
  // lifted flat so the same slice holds nearly the whole footprint.
  sliceDome(false, 2.0f, 0.0f);
  const auto top = [this]() {
    int last = -1;
    for (int i = 0; i < int(m_Slicer.m_Contours.size()); ++i) {
      last = m_Slicer.m_Contours[uint32_t(i)].empty() ? last : i;
    }
    return last;
  };
  const int flatTop = top();
  ASSERT_GE(flatTop, 1);
  const double flat = area(flatTop - 1);
  sliceDome(true, 2.0f, 0.0f);
  const int curvedTop = top();
  ASSERT_GE(curvedTop, 1);
  const double curved = area(curvedTop - 1);
  EXPECT_LT(flat, 40.0);
  EXPECT_GT(curved, 100.0);
}

// Regression: the plan ended at the part's box, so the top 5 mm of a
// 10 mm post beside a wide cap 5 mm high, lifted flat with the cap's top
// beyond it, were never sliced.
TEST_F(CurvedDexelSlicer, PlanReachesThePartsLiftedTopAndKeepsItsVolume)
{
  const double t = 0.2;
  const t_Box tight = box(t_Point(-35, -20, 0), t_Point(20, 20, 10));
  // At 0.2 mm pixels (0.04 mm^2 each).
  auto volume = [this, t]() {
    double v = 0.0;
    for (int i = 0; i < int(m_Slicer.m_Contours.size()); ++i) {
      v += SlicerTest::sliceArea(m_Slicer.m_Contours[uint32_t(i)], -1) * 0.04 * t;
    }
    return v;
  };
  m_Planner.reset(new CurvedSlicingPlanner(tight, t));
  const int planned = m_Planner->getSlicingPlan()->numSlices();
  t_CSGTreeHandle tree = SlicerTest::besideACap(csgtree_cylinder(5.0f, 10.0f, false));
  testing::internal::CaptureStderr();
  m_Slicer.run(0.2f, m_Planner->getSlicingPlan(), tree, tight, tight, false, 1.0f, 0.0f);
  const double flat = volume();
  // Twice on the same plan: the second run starts from the planned slices.
  for (int run = 0; run < 2; ++run) {
    m_Slicer.run(0.2f, m_Planner->getSlicingPlan(), tree, tight, tight, true, 1.0f, 0.0f);
    const CurvedSlicingPlan &plan = m_Planner->curvedPlan();
    SCOPED_TRACE(run);
    // The post sinks by about the cap's 5 mm.
    EXPECT_EQ(plan.numSlices(), planned + plan.m_RaisedSlices);
    EXPECT_GT(plan.m_Slices.back().top, 10.0 + 4.0);
    EXPECT_LT(plan.m_Slices.back().top, 10.0 + 6.0);
    EXPECT_FLOAT_EQ(plan.m_FieldTop, float(plan.m_Slices.back().top));
    ASSERT_EQ(int(m_Slicer.m_Contours.size()), plan.numSlices());
    EXPECT_FALSE(m_Slicer.m_Contours[uint32_t(plan.numSlices() - 1)].empty()) << "the post's top, last";
    EXPECT_NEAR(volume(), flat, 0.01 * flat) << "mm^3";
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(CurvedDexelSlicer, ACurvedRunNeedsACurvedPlan)
{
  t_Box tight = box(t_Point(-8, -8, 0), t_Point(8, 8, 8));
  const UniformSlicingPlanner flat(tight, 0.2);
  t_CSGTreeHandle tree = dome();
  EXPECT_THROW(m_Slicer.start(0.1f, flat.getSlicingPlan(), tree, tight, tight, true, 1.0f, 0.0f),
               LibOrn::Errors::Fatal);
}

} // namespace
