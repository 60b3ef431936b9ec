// The infill path planner: walks over networks of pieces, pass markers,
// flows, cuts at the backtrack length, two-pass mode, clipping.

#include "InfillTestHelpers.h"

#include "libfdm/InfillPathPlanner.h"
#include "libfdm/Path.h"

using namespace InfillTest;
using ClipperLib::IntPoint;
using ClipperLib::Paths;

// Feeds small sets of pieces to the planner and checks two stages: the walks that addPaths builds,
// whose points carry a marker in Z (1 outward, -1 on the way back), and the paths that output
// makes of them for one brush. A walk goes out over the pieces and returns over them; normally
// material is laid only on the return. The tests set m_Brush first, then call emit, which uses a
// new tree node so that results of two calls don't mix. PlannerSettings runs the same emission
// through a settings record instead of m_Brush.
class Planner : public ::testing::Test
{
protected:
  t_InfillPathParameters m_Brush; // 0.001 mm grid units

  // Emits `planner` into a fresh node; its paths.
  std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> emit(const CellularInfillPathPlanner &planner,
                                                           int slice = 1, const Paths &clip = Paths())
  {
    // The node ends with this call, so callers work on the returned copies of its path pointers.
    // The 0.2 passed below is the figure that the z offsets of the two-pass test are half of.
    LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node(new ToolPathTree());
    planner.output(m_Brush, slice, 0.2, node, clip);
    return node->paths;
  }
  static std::vector<ClipperLib::cInt> markers(const ClipperLib::Path &w)
  {
    // Z is a direction marker here and no height, which is why it is compared apart from X and Y.
    std::vector<ClipperLib::cInt> m;
    for (const IntPoint &p : w) {
      m.push_back(p.Z);
    }
    return m;
  }
};

TEST_F(Planner, TwoPiecesMakeOneWalkOutAndBack)
{
  CellularInfillPathPlanner planner;
  planner.addPaths({{IntPoint(0, 0), IntPoint(10, 0)}, {IntPoint(10, 0), IntPoint(10, 10)}});
  ASSERT_EQ(planner.walks().size(), 1u);
  const ClipperLib::Path &w = planner.walks()[0];
  // A piece adds both its ends, so the joint (10, 0) stands twice in a row in both directions: 2
  // pieces x 2 ends x 2 directions = 8 points.
  const std::vector<IntPoint> expected = {IntPoint(0, 0),   IntPoint(10, 0),  IntPoint(10, 0),
                                          IntPoint(10, 10), IntPoint(10, 10), IntPoint(10, 0),
                                          IntPoint(10, 0),  IntPoint(0, 0)};
  ASSERT_EQ(w.size(), expected.size());
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(w[i].X, expected[i].X);
    EXPECT_EQ(w[i].Y, expected[i].Y);
  }
  EXPECT_EQ(markers(w), (std::vector<ClipperLib::cInt>{1, 1, 1, 1, -1, -1, -1, -1}));

  // The limit is in millimetres and the points in 0.001 mm units: 1 mm is 1000 units against an
  // outward run of 20, so nothing is cut and all 8 points come out.
  m_Brush.maxBacktrackMm = 1.0f; // at least the outward 20 units
  const auto paths = emit(planner);
  ASSERT_EQ(paths.size(), 1u);
  // m_Flow has one value for a point, and it applies to the segment arriving there. The four
  // outward points have 0, the four return points 1.
  EXPECT_EQ(paths[0]->m_Flow, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(paths[0]->getPathType(), uint32_t(e_Infill));
  EXPECT_TRUE(paths[0]->m_ZOffset.empty());
  EXPECT_FALSE(paths[0]->isCyclic());
}

TEST_F(Planner, EmittedPathsCarryTheBrushSettings)
{
  m_Brush.tool = 1;
  m_Brush.flowMultiplier = 0.9f;
  m_Brush.speedMultiplier = 1.5f;
  CellularInfillPathPlanner planner;
  planner.addPaths({{IntPoint(0, 0), IntPoint(100, 0)}});
  const auto paths = emit(planner);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->getTool(), 1);
  EXPECT_FLOAT_EQ(paths[0]->m_FlowMul, 0.9f);
  EXPECT_FLOAT_EQ(paths[0]->m_SpeedMul, 1.5f);
  // A single piece: forward without material, back with it.
  EXPECT_EQ(paths[0]->m_Flow, (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(Planner, PiecesOfSeparateCallsAreNeverJoined)
{
  CellularInfillPathPlanner planner;
  // Both pieces end at (10, 0), and in a single call they would make one walk, as in the first
  // test.
  planner.addPaths({{IntPoint(0, 0), IntPoint(10, 0)}});
  planner.addPaths({{IntPoint(10, 0), IntPoint(10, 10)}});
  EXPECT_EQ(planner.walks().size(), 2u);
}

TEST_F(Planner, EveryPieceIsDepositedExactlyOnce)
{
  // A grid of crossing segments split at every crossing: one network.
  Paths pieces;
  // 5 lines x 4 pieces in both directions gives 40 pieces of 100 units, which meet only at their
  // ends.
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      pieces.push_back({IntPoint(i * 100, j * 100), IntPoint(i * 100, (j + 1) * 100)});
      pieces.push_back({IntPoint(j * 100, i * 100), IntPoint((j + 1) * 100, i * 100)});
    }
  }
  CellularInfillPathPlanner planner;
  planner.addPaths(pieces);
  EXPECT_EQ(planner.walks().size(), 1u);
  // 1000 mm is far more than the whole 8 mm walk, so no cut can take away length from the sums
  // below.
  m_Brush.maxBacktrackMm = 1000.0f;
  const auto paths = emit(planner);
  ASSERT_EQ(paths.size(), 1u);
  // Deposited length (segments arriving at flow-1 points) = total length.
  double deposited = 0.0, travelled = 0.0;
  const auto &o = paths[0]->outline();
  // Starts at 1 because the flow of point 0 has no segment arriving at it. The repeated joints add
  // segments of length 0, and all others run along an axis with whole lengths, so the sums are
  // exact.
  for (size_t i = 1; i < o.size(); ++i) {
    const double d = std::hypot(double(o[i][0] - o[i - 1][0]), double(o[i][1] - o[i - 1][1]));
    travelled += d;
    deposited += paths[0]->m_Flow[i] * d;
  }
  EXPECT_DOUBLE_EQ(deposited, 40.0 * 100.0);
  EXPECT_DOUBLE_EQ(travelled, 2.0 * 40.0 * 100.0);
}

TEST_F(Planner, LongEmptyStretchesAreCut)
{
  // Outward run of 20 mm before the first return point, limit 5.5 mm: the
  // walk is cut, and only the points of the run within 5.5 mm of its end stay
  // at the start of the path.
  ClipperLib::Path chain;
  for (int i = 0; i <= 20; ++i) {
    chain.push_back(IntPoint(i * 1000, 0));
  }
  CellularInfillPathPlanner planner;
  planner.addPaths({chain});
  m_Brush.maxBacktrackMm = 5.5f;
  auto paths = emit(planner);
  ASSERT_EQ(paths.size(), 1u);
  const auto &o = paths[0]->outline();
  // The run ends at x = 20000. The point at 15000 is 5 mm from there and stays; the one at 14000
  // would be 6 mm away, past the 5.5 mm limit.
  EXPECT_EQ(o.front()[0], 15000);
  EXPECT_EQ(paths[0]->m_Flow.front(), 0.0f);
  EXPECT_EQ(o.back()[0], 0);

  // Never cut on slice 0 with "force backtrack".
  m_Brush.forceBacktrack = true;
  paths = emit(planner, 0);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->outline().front()[0], 0);
  // The chain's 21 points, out and back, make 42: the whole walk is kept although its empty run is
  // longer than the limit.
  EXPECT_EQ(paths[0]->outline().size(), 42u);
}

TEST_F(Planner, TwoPassModeDepositsHalfOnBothPasses)
{
  m_Brush.twoPass = true;
  // A limit of one grid unit against a 100 mm piece: any cut for an empty run would show. With
  // material on both passes there is no empty run, so all four points must remain.
  m_Brush.maxBacktrackMm = 0.001f;
  CellularInfillPathPlanner planner;
  planner.addPaths({{IntPoint(0, 0), IntPoint(100000, 0)}});
  const auto paths = emit(planner);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->m_Flow, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  // The return pass lies lower by 0.1, half of the 0.2 given to output. In one-pass mode the list
  // of offsets stays empty, as the first test checks.
  EXPECT_EQ(paths[0]->m_ZOffset, (std::vector<double>{0.0, 0.0, -0.1, -0.1}));
}

TEST_F(Planner, DeepNetworksSplitIntoSeveralWalks)
{
  Paths chain;
  // One straight line of 600 pieces, where every piece can be reached only through the one before
  // it; this depth is what makes the planner begin another walk.
  for (int i = 0; i < 600; ++i) {
    chain.push_back({IntPoint(i * 10, 0), IntPoint((i + 1) * 10, 0)});
  }
  CellularInfillPathPlanner planner;
  planner.addPaths(chain);
  EXPECT_GT(planner.walks().size(), 1u);
  // Still every piece out and back exactly once.
  size_t points = 0;
  for (const auto &w : planner.walks()) {
    points += w.size();
  }
  // A piece gives two points out and two back, so 2400 in total over all walks; a piece lost or
  // walked twice at a split would change the sum.
  EXPECT_EQ(points, 600u * 4u);
}

TEST_F(Planner, ClipKeepsOnlyWhatLiesInside)
{
  CellularInfillPathPlanner planner;
  // The piece sticks out of the clip rectangle by 1000 units at either end.
  planner.addPaths({{IntPoint(-1000, 500), IntPoint(3000, 500)}});
  m_Brush.maxBacktrackMm = 100.0f;
  const auto paths = emit(planner, 1, {rectangle(0, 0, 2000, 1000)});
  // Without this the loops below would pass on an empty result.
  ASSERT_FALSE(paths.empty());
  for (const auto &p : paths) {
    for (const auto &v : p->outline()) {
      EXPECT_GE(v[0], 0);
      EXPECT_LE(v[0], 2000);
    }
  }
}

TEST_F(Planner, EmptyAndSinglePointWalksEmitNothing)
{
  CellularInfillPathPlanner planner;
  planner.addPaths({});
  // A list holding one path without points, as opposed to the empty list above.
  planner.addPaths({{}});
  EXPECT_TRUE(emit(planner).empty());
}

// The settings' overload reads the brush's record: its keys end in the
// brush number.
class PlannerSettings : public SettingsFixture
{
};

TEST_F(PlannerSettings, ReadsTheBrushOfTheCall)
{
  // Number 12 must match the brush passed to output below; the values repeat those that the tests
  // above set directly in m_Brush.
  MetricsFDM::t_Brush &b = settings().brushes[12];
  b.infill_extruder = 1;
  b.flow_multiplier = 0.9f;
  b.speed_multiplier = 1.5f;
  b.max_backtrack_len_mm = 0.001f;
  // This setting turns on the two-pass mode, hence the half flows expected at the end.
  b.continuous_double_height = true;
  CellularInfillPathPlanner planner;
  planner.addPaths({{IntPoint(0, 0), IntPoint(100000, 0)}});
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node(new ToolPathTree());
  planner.output(&settings(), 1, 0.2, node, 12, Paths());
  ASSERT_EQ(node->paths.size(), 1u);
  const Path &p = *node->paths[0];
  EXPECT_EQ(p.getTool(), 1);
  EXPECT_FLOAT_EQ(p.m_FlowMul, 0.9f);
  EXPECT_FLOAT_EQ(p.m_SpeedMul, 1.5f);
  EXPECT_EQ(p.m_Flow, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f})) << "two-pass, never cut";
}
