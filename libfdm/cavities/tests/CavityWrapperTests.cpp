// The cavity wrapper between the slice grid and the cavity engine: region
// collection, the top-down steps, the wall paths with their print order,
// and the level count the job asks for.

#include "libfdm/cavities/CavityWrapper.h"
#include "libfdm/cavities/SuperCavityMaker.h"
#include "libfdm/tests/ToolpathTestHelpers.h"

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// Any axis-parallel rectangle, its corners in counter-clockwise order and the closing edge left
// implied.
ClipperLib::Path square(long long x0, long long y0, long long x1, long long y1)
{
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

// What getPaths hands back for one slice. Entry k of deps belongs to entry k of paths, and
// dependents refer to walls by that same index.
struct t_Result
{
  std::vector<AutoPtr<Path>> paths;
  std::vector<PathDependency> deps;
  ClipperLib::Paths bridgesA, bridgesB, notCovered;
};

class CavityWrapperTest : public ToolpathTest::ToolpathFixture
{
protected:
  // Builds the wrapper from a parameter record, so the grid step is the record's default and no
  // metrics are needed before regions are added.
  std::unique_ptr<CavityWrapper> wrapper(int levels, bool singleWall = true,
                                         CavityMaker::e_TearingMethod method = CavityMaker::Cross,
                                         int slices = 1, int tool = 0)
  {
    t_CavityParameters p;
    p.numLevels = levels;
    p.singleWall = singleWall;
    p.method = method;
    p.tool = tool;
    // Keeps the constructor's messages out of the test output. Googletest allows one stdout
    // capture at a time, so it must be ended before the next begins.
    testing::internal::CaptureStdout();
    std::unique_ptr<CavityWrapper> w(new CavityWrapper(p));
    w->setNumSlices(slices);
    testing::internal::GetCapturedStdout();
    return w;
  }

  // Grid units of `mm` millimetres.
  long long grid(double mm) const
  {
    // Uses the default grid step, which matches wrappers made by the helper above but not one that
    // has taken its step from the metrics. Rounding avoids losing a unit to a quotient just under
    // a whole number.
    return (long long)std::lround(mm / double(t_CavityParameters().xyMmPerInt));
  }

  // Runs every step over `slices` copies of a square of `mm` and returns
  // the paths of `slice`.
  t_Result run(CavityWrapper &w, int slices, double mm, int slice)
  {
    // All regions go in before the first slice is processed, and all slices are processed before
    // one is read.
    for (int i = 0; i < slices; ++i) {
      w.addCavityRegion(i, {square(0, 0, grid(mm), grid(mm))}, {});
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < slices; ++i) {
      w.processSlice(i);
    }
    t_Result r;
    w.getPaths(slice, 0.0, r.paths, r.deps, r.bridgesA, r.bridgesB, r.notCovered, nullptr);
    testing::internal::GetCapturedStderr();
    return r;
  }
};

} // namespace

TEST_F(CavityWrapperTest, RegionsAreOpenedByTheHalfWidthAndAccumulate)
{
  std::unique_ptr<CavityWrapper> w = wrapper(1, true, CavityMaker::Cross, 3);
  // The half width is in micrometres and the scale in micrometres per grid unit, so the quotient
  // is in grid units.
  const long long halfWidth = (long long)std::floor(double(w->halfWidth()) / w->scale());
  ASSERT_GT(halfWidth, 2);
  // A strip one half width wide vanishes; four half widths stay.
  w->addCavityRegion(0, {square(0, 0, grid(20), halfWidth)}, {});
  EXPECT_TRUE(w->region(0).empty());
  w->addCavityRegion(1, {square(0, 0, grid(20), 4 * halfWidth)}, {});
  EXPECT_FALSE(w->region(1).empty());
  // Two calls give the union; a kept part is not hollowed, but the opening's
  // dilation reaches a half width (0.2 mm) back into it: 100 + 50 + 10 x 0.2
  // square millimetres, less the rounded corners.
  w->addCavityRegion(2, {square(0, 0, grid(10), grid(10))}, {});
  w->addCavityRegion(2, {square(grid(20), 0, grid(30), grid(10))}, {square(grid(25), 0, grid(30), grid(10))});
  EXPECT_NEAR(double(PathTools::area(w->region(2))) / 1e6, 152.0, 0.2);
  // The two parts lie 10 mm apart, far more than the half width, so the union keeps them as
  // separate outlines.
  EXPECT_EQ(w->region(2).size(), 2u);
}

// The metrics give the grid step, and the tool and bead of the cavity
// brush's infill extruder; the job's part of the record stays.
TEST_F(CavityWrapperTest, MetricsGiveTheGridAndTheInfillExtruderOfTheCavitysBrush)
{
  // Brush 3 is sent to extruder 1, whose nozzle gets its own width, so a wrong lookup by brush or
  // extruder shows in the results.
  m->brushes[3].infill_extruder = 1;
  m->nozzle_diameter_mm[1] = 0.6f;
  testing::internal::CaptureStdout();
  // Asks for 25 levels, of which 20 remain in the checks below.
  CavityWrapper w(3, 0.2, 1.0, 0.0, 25, false, CavityMaker::Skeletal);
  w.setMetrics(m.get());
  testing::internal::GetCapturedStdout();
  const t_CavityParameters &p = w.parameters();
  EXPECT_EQ(p.tool, 1);
  EXPECT_FLOAT_EQ(p.nozzleDiameterMm, 0.6f);
  EXPECT_FLOAT_EQ(p.xyMmPerInt, m->xy_mm_per_int);
  EXPECT_EQ(p.brush, 3);
  EXPECT_EQ(p.numLevels, 20);
  EXPECT_FALSE(p.singleWall);
  EXPECT_EQ(p.method, CavityMaker::Skeletal);
  EXPECT_NEAR(w.scale(), 1000.0 * double(m->xy_mm_per_int), 1e-9);
  EXPECT_EQ(w.halfWidth(), 300u) << "half of 0.6 mm in micrometres";
}

TEST_F(CavityWrapperTest, RegionsBeforeTheMetricsAreRefused)
{
  testing::internal::CaptureStdout();
  // The metrics are deliberately not set here, so there is no factor to convert the region's
  // coordinates with.
  CavityWrapper w(0, 0.2, 1.0, 0.0, 2, true, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  try {
    w.addCavityRegion(0, {square(0, 0, 100, 100)}, {});
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "FATAL ERROR: the scaling factor of CavityWrapper was not set.");
  }
}

// The job's level count outside 1..20 used to reach level -1 (0 levels) or
// levels the engine never made (above 20).
TEST_F(CavityWrapperTest, LevelCountsOutsideTheEnginesRangeAreClamped)
{
  struct t_Case
  {
    int asked, used;
  };
  // The count of 2 lies inside the range and must pass through unchanged.
  for (const t_Case &c : {t_Case{0, 1}, t_Case{-4, 1}, t_Case{2, 2}, t_Case{25, 20}}) {
    std::unique_ptr<CavityWrapper> w = wrapper(c.asked, true, CavityMaker::Cross, 2);
    EXPECT_EQ(w->numLevels(), c.used);
    // The clamped count must also carry a whole run through to walls, not merely be reported.
    const t_Result r = run(*w, 2, 30.0, 0);
    EXPECT_EQ(r.paths.size(), r.deps.size()) << c.asked;
    EXPECT_FALSE(r.paths.empty()) << c.asked;
  }
}

TEST_F(CavityWrapperTest, OneSliceTakesTheEnginesCurrentResults)
{
  for (CavityMaker::e_TearingMethod method : {CavityMaker::Cross, CavityMaker::Skeletal}) {
    std::unique_ptr<CavityWrapper> w = wrapper(2, true, method, 1);
    // With one slice, the slice being read is also the last one processed.
    const t_Result r = run(*w, 1, 30.0, 0);
    EXPECT_FALSE(r.paths.empty()) << method;
    EXPECT_FALSE(r.notCovered.empty()) << method;
  }
}

TEST_F(CavityWrapperTest, DoubleWallsWaitForEveryWallOfTheNextLevel)
{
  std::unique_ptr<CavityWrapper> w = wrapper(3, false, CavityMaker::Cross, 4);
  const t_Result r = run(*w, 4, 60.0, 1);
  // Paths are numbered level by level, level i starting at bases[i]. Counts of 2, 3 and 1 give
  // bases 0, 2 and 5.
  std::vector<size_t> counts, bases;
  size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    bases.push_back(n);
    counts.push_back(w->cavity(i, 1).size());
    n += counts.back();
  }
  ASSERT_EQ(r.paths.size(), n);
  ASSERT_GT(counts[0], 0u);
  ASSERT_GT(counts[1], 0u);
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < counts[size_t(i)]; ++k) {
      const PathDependency &d = r.deps[bases[size_t(i)] + k];
      // A wall waits for the whole next level, and the last level waits for nothing. With counts
      // 2, 3 and 1, walls of level 0 have 3 pending, those of level 1 have 1, and that of level 2
      // has 0.
      EXPECT_EQ(size_t(d.pending), i + 1 < 3 ? counts[size_t(i) + 1] : 0u);
      std::set<unsigned> expected;
      // The test of i comes first in the condition, so level 0 stops before the index i - 1 is
      // formed.
      for (size_t j = 0; i > 0 && j < counts[size_t(i) - 1]; ++j) {
        expected.insert(unsigned(bases[size_t(i) - 1] + j));
      }
      EXPECT_EQ(std::set<unsigned>(d.dependents.begin(), d.dependents.end()), expected);
      // The sets above would hide a dependent listed twice; comparing the sizes reveals it.
      EXPECT_EQ(d.dependents.size(), expected.size());
    }
  }
}

TEST_F(CavityWrapperTest, SingleWallsWaitOnlyForNearbyWallsOfDeeperLevels)
{
  for (CavityMaker::e_TearingMethod method : {CavityMaker::Cross, CavityMaker::Skeletal}) {
    std::unique_ptr<CavityWrapper> w = wrapper(3, true, method, 30, 2);
    const t_Result r = run(*w, 30, 60.0, 5);
    ASSERT_EQ(r.paths.size(), r.deps.size());
    // The level of each path, rebuilt from the wall counts in the order the paths are numbered.
    std::vector<int> level;
    for (int i = 0; i < 3; ++i) {
      level.insert(level.end(), w->cavity(i, 5).size(), i);
    }
    ASSERT_EQ(level.size(), r.paths.size());
    // The pending counts are recomputed from the other side: each time a wall is named as a
    // dependent, it waits for one more wall. Were the stored count higher than this, the wall
    // would wait for a release that does not come.
    std::vector<int> pending(r.paths.size(), 0);
    size_t edges = 0;
    for (size_t l = 0; l < r.deps.size(); ++l) {
      for (unsigned d : r.deps[l].dependents) {
        ASSERT_LT(d, r.paths.size());
        // As each dependency leads to a strictly lower level, the walls cannot wait for one
        // another in a circle.
        EXPECT_LT(level[d], level[l]) << "a deeper wall goes first";
        ++pending[d];
        ++edges;
      }
    }
    for (size_t l = 0; l < r.deps.size(); ++l) {
      EXPECT_EQ(r.deps[l].pending, pending[l]);
    }
    // Without any dependency the loops above would have compared nothing but zeros.
    EXPECT_GT(edges, 0u) << method;
    for (const AutoPtr<Path> &p : r.paths) {
      EXPECT_EQ(p->getTool(), 2) << "the record's tool";
      EXPECT_EQ(p->m_PathType, e_Infill);
    }
  }
}

TEST_F(CavityWrapperTest, PathsUnderTwoGridPointsKeepTheirPlaceEmpty)
{
  std::unique_ptr<CavityWrapper> w = wrapper(1);
  const long long s = (long long)w->scale();
  struct t_Case
  {
    ClipperLib::Path um;
    size_t points;
    bool closed;
  };
  // A quarter of a grid step falls on the same grid point as the origin, so the first two cases
  // shrink to one point and their outlines come out empty. The path object is still returned,
  // which keeps later paths at the indices their dependencies use.
  const t_Case cases[] = {{{{0, 0, 0}, {s / 4, 0, 0}}, 0, false},
                          {{{0, 0, 0}, {s / 4, 0, 0}, {0, 0, 0}}, 0, true},
                          {{{0, 0, 0}, {100 * s, 0, 0}}, 2, false},
                          {{{0, 0, 0}, {100 * s, 0, 0}, {100 * s, 100 * s, 0}, {0, 0, 0}}, 4, true}};
  for (const t_Case &c : cases) {
    const AutoPtr<Path> p = w->CLPathToPath(c.um, false);
    ASSERT_FALSE(p.isNull());
    ASSERT_EQ(p->outline().size(), c.points);
    if (c.closed && c.points > 0) {
      EXPECT_EQ(p->outline().front(), p->outline().back());
      // Closing the loop repeats the first point at the end, not directly after itself.
      EXPECT_NE(p->outline()[1], p->outline()[0]);
    }
  }
}

// Slices run side by side: regions collected on many threads are those
// collected on one.
TEST_F(CavityWrapperTest, RegionsCollectedOnManyThreadsMatchOneThread)
{
  const int n = 24;
  std::unique_ptr<CavityWrapper> one = wrapper(2, true, CavityMaker::Cross, n),
                                 many = wrapper(2, true, CavityMaker::Cross, n);
  // The sizes change with i, so a region stored under the wrong slice would not match. Both calls
  // for a slice happen inside one task, which keeps their order the same in the two runs.
  const auto add = [this](CavityWrapper &w, int i) {
    w.addCavityRegion(i, {square(0, 0, grid(20 + i), grid(30))}, {square(0, 0, grid(5), grid(5))});
    w.addCavityRegion(i, {square(grid(10), grid(10), grid(45), grid(12 + i))}, {});
  };
  for (int i = 0; i < n; ++i) {
    add(*one, i);
  }
  LibOrn::System::Parallel::forEach(n, 8, [&](int i) { add(*many, i); });
  for (int i = 0; i < n; ++i) {
    // The outlines must be equal point by point, a stricter test than equal area.
    EXPECT_EQ(one->region(i), many->region(i)) << i;
  }
}
