// The dexel slicer on the GPU: contours of known solids, the sampling grid,
// tiling, stages and progress, and argument errors.

#include "GLTestContext.h"
#include "SlicerTestScenes.h"

#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/DexelGridEdges.h"

#include "libcsg_context/RayCastPrimitives.h"

#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

using LibOrn::Math::Tuple;
using SlicerTest::box;
using SlicerTest::boxMesh;
using SlicerTest::brush;
using SlicerTest::t_Box;
using SlicerTest::t_Point;
using SlicerTest::t_Slices;

namespace {

const double c_Pi = 3.14159265358979323846;

class DexelSlicerTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // The scene's box widened by 0.01 mm in z, so that no face lies on the
  // depth range's ends.
  static t_Box tightBox(const t_Box &model)
  {
    t_Box tight = model;
    tight.mins.z -= 0.01f;
    tight.maxs.z += 0.01f;
    return tight;
  }

  // Slices tree along a uniform plan over its box.
  t_Slices slice(t_CSGTreeHandle tree, float pixel, double layer, float tile = 0.0f)
  {
    const t_Box model = SlicerTest::sceneBox(tree);
    const UniformSlicingPlanner planner(model, layer);
    m_Slicer.run(pixel, planner.getSlicingPlan(), tree, model, tightBox(model), false, 0.0f, tile);
    return SlicerTest::contoursOf(m_Slicer);
  }

  CSGTreeDexelSlicer m_Slicer;
};

TEST_F(DexelSlicerTest, ACubeGivesOneCounterClockwiseSquarePerSlice)
{
  const t_Slices s = slice(brush(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10)), 0), 0.05f, 0.2);
  EXPECT_FLOAT_EQ(*m_Slicer.fpMMPerInt(), 0.05f);
  EXPECT_EQ(m_Slicer.gridOriginMM(), (Tuple<float, 2>(0.0f, 0.0f)));
  ASSERT_EQ(s.size(), 50u);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(s[i].size(), 1u) << i;
    EXPECT_EQ(s[i][0].brush, 0);
    EXPECT_EQ(SlicerTest::signedArea(s[i][0].points), 200.0 * 200.0) << i; // 100 mm^2 in 0.05 mm pixels
    EXPECT_EQ(s[i][0].points.front(), s[i][0].points.back());
    EXPECT_EQ(s[i][0].points.front(), (Tuple<int, 2>(0, 0)));
  }
  EXPECT_EQ(m_Slicer.m_Warnings, "");
  EXPECT_GT(m_Slicer.peakEdgeCount(), 50u * 800u - 1u);
  EXPECT_LT(m_Slicer.peakEdgeBytes(), m_Slicer.peakEdgeCount() * 16u);
}

TEST_F(DexelSlicerTest, SlicesWithinTheTightBoxTheEngineMeasures)
{
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(1.02f, 2.04f, 0.5f), t_Point(6.02f, 5.04f, 3.5f)), 4);
  t_Box tight;
  ASSERT_FALSE(DexelBuffer::dexelizeTreeNode(tree, 0.1f, tight).isNull());
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 0.5);
  m_Slicer.run(0.1f, planner.getSlicingPlan(), tree, model, tight, false, 0.0f, 0.0f);
  ASSERT_EQ(m_Slicer.m_Contours.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(m_Slicer.m_Contours[int(i)].size(), 1u);
    EXPECT_EQ(SlicerTest::signedArea(m_Slicer.m_Contours[int(i)][0].points), 50.0 * 30.0);
  }
}

// A job measures its scene on the lists its slicer's tiles take (pushed):
// a ray-cast leaf's program, which a software renderer takes seconds to
// compile on a first run, is compiled once per buffer and for that layout
// alone, to the very box a measure on sorted lists finds.
TEST_F(DexelSlicerTest, AJobCompilesARayCastLeafForTheListsItSlicesOnly)
{
  t_CSGTreeHandle ball =
      brush(t_CSGTreeHandle(new CSGTree_implicit("float distance(vec3 p) { return sphere(p, 5.0); }\n",
                                                 t_Point(-6, -6, -6), t_Point(6, 6, 6))),
            0);
  const unsigned int sorted = RayCastPrimitiveBase::compilations(false);
  const unsigned int pushed = RayCastPrimitiveBase::compilations(true);
  t_Box tight, processing;
  DexelBuffer::measureScene(ball, tight, processing);
  EXPECT_EQ(RayCastPrimitiveBase::compilations(true), pushed + 1);
  const UniformSlicingPlanner planner(tight, 1.0);
  m_Slicer.run(0.1f, planner.getSlicingPlan(), ball, tight, tight, false, 0.0f, 0.0f);
  EXPECT_EQ(RayCastPrimitiveBase::compilations(true), pushed + 2);
  EXPECT_EQ(RayCastPrimitiveBase::compilations(false), sorted);
  // The slice through the middle, in pixels of 0.01 mm^2.
  const t_Slices s = SlicerTest::contoursOf(m_Slicer);
  ASSERT_GE(s.size(), 10u);
  const double middle = SlicerTest::sliceArea(s[s.size() / 2]);
  EXPECT_GT(middle, 0.98 * c_Pi * 24.0 * 100.0);
  EXPECT_LT(middle, 1.02 * c_Pi * 25.0 * 100.0);

  // A curved run's lists are sorted: measured on those, the leaf is
  // compiled for them.
  t_Box sortedTight, sortedProcessing;
  DexelBuffer::measureScene(ball, sortedTight, sortedProcessing, nullptr, 256, DexelBuffer::e_SortedLists);
  EXPECT_EQ(RayCastPrimitiveBase::compilations(false), sorted + 1);
  EXPECT_EQ(RayCastPrimitiveBase::compilations(true), pushed + 2);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(sortedTight.mins[a], tight.mins[a]) << a;
    EXPECT_EQ(sortedTight.maxs[a], tight.maxs[a]) << a;
  }
  EXPECT_NEAR(tight.maxs.x - tight.mins.x, 10.0, 0.2);
}

TEST_F(DexelSlicerTest, ARingGivesAnOuterAndAnInnerContour)
{
  const t_Slices s = slice(brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 4)),
                                                    boxMesh(t_Point(3, 3, -1), t_Point(7, 7, 5))),
                                 2),
                           0.1f, 0.5);
  ASSERT_EQ(s.size(), 12u); // the plan covers z -1 .. 5, the hole's box included
  EXPECT_TRUE(s[1].empty());
  EXPECT_TRUE(s[10].empty());
  for (size_t i = 2; i < 10; ++i) {
    ASSERT_EQ(s[i].size(), 2u) << i;
    EXPECT_EQ(SlicerTest::signedArea(s[i][0].points), 10000.0);
    EXPECT_EQ(SlicerTest::signedArea(s[i][1].points), -1600.0);
    EXPECT_EQ(s[i][1].brush, 2);
  }
}

TEST_F(DexelSlicerTest, TouchingBrushesEachKeepTheirArea)
{
  const t_Slices s = slice(csgtree_union(brush(boxMesh(t_Point(0, 0, 0), t_Point(5, 5, 2)), 1),
                                         brush(boxMesh(t_Point(5, 0, 0), t_Point(8, 5, 2)), 2)),
                           0.1f, 0.5);
  ASSERT_EQ(s[1].size(), 2u);
  EXPECT_EQ(SlicerTest::sliceArea(s[1], 1), 2500.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[1], 2), 1500.0);
}

TEST_F(DexelSlicerTest, MaterialOutsideEveryBrushAddsNothing)
{
  const t_Slices s = slice(csgtree_union(boxMesh(t_Point(0, 0, 0), t_Point(2, 2, 2)),
                                         brush(boxMesh(t_Point(3, 0, 0), t_Point(4, 1, 2)), 3)),
                           0.1f, 0.5);
  ASSERT_EQ(s[1].size(), 1u);
  EXPECT_EQ(s[1][0].brush, 3);
}

// Tiles beside the part (a tall bar's square grid is mostly empty) hold
// nothing and are not rendered: of the bar's 12 x 12 tiles of 0.7 mm only
// the 3 x 3 that meet it, and one of its 4 x 4 tiles of 2 mm.
TEST_F(DexelSlicerTest, TilesGiveTheContoursOfOneTile)
{
  t_CSGTreeHandle scene =
      csgtree_union(brush(SlicerTest::sphereMesh(3.0f, 12, t_Point(3.3f, 2.9f, 3.0f)), 0),
                    brush(boxMesh(t_Point(4.0f, 0.5f, 1.0f), t_Point(6.3f, 5.7f, 4.5f)), 1));
  t_CSGTreeHandle bar = brush(boxMesh(t_Point(0.25f, 0.35f, 0), t_Point(1.75f, 2.05f, 8)), 2);
  for (const t_CSGTreeHandle &tree : {scene, bar}) {
    const t_Slices whole = slice(tree, 0.1f, 0.5);
    for (float tile : {0.7f, 2.0f}) {
      const t_Slices tiled = slice(tree, 0.1f, 0.5, tile);
      if (tree.operator->() == bar.operator->()) {
        EXPECT_EQ(m_Slicer.renderedTiles(), tile < 1.0f ? 9 : 1);
      }
      ASSERT_EQ(tiled.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(SlicerTest::describe(tiled[i]), SlicerTest::describe(whole[i]))
            << "tile " << tile << " slice " << i;
      }
    }
  }
}

// A wall's edges are held once over the slices it spans: a prism ten times
// taller holds about the same bytes of edges at its peak.
TEST_F(DexelSlicerTest, ATallPartHoldsNoMoreEdgesThanAShortOne)
{
  size_t bytes[2] = {0, 0}, count[2] = {0, 0};
  const float heights[2] = {5.0f, 50.0f};
  for (int k = 0; k < 2; ++k) {
    t_CSGTreeHandle ring =
        brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, heights[k])),
                                 boxMesh(t_Point(3, 3, -1), t_Point(7, 7, heights[k] + 1))),
              0);
    const t_Slices s = slice(ring, 0.5f, 0.1);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(SlicerTest::sliceArea(s[s.size() / 2]), 400.0 - 64.0);
    bytes[k] = m_Slicer.peakEdgeBytes();
    count[k] = m_Slicer.peakEdgeCount();
  }
  EXPECT_GT(count[1], 5 * count[0]);
  EXPECT_LT(bytes[1], bytes[0] + bytes[0] / 2);
}

// The regression of the fragment tables held through the contouring:
// Mesa's software renderer kept the deleted tables of the tiles (here some
// 40 MB each) until later frames came round, which a slicer reading its
// tiles back never drew.
TEST_F(DexelSlicerTest, ContouringHoldsNoneOfTheTilesFragmentTables)
{
  std::vector<t_CSGTreeHandle> boxes;
  for (int i = 0; i < 6; ++i) {
    boxes.push_back(boxMesh(t_Point(0.5f * float(i), 0, 0), t_Point(20, 20, 4)));
  }
  t_CSGTreeHandle tree = brush(csgtree_array_union(boxes), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 1.0);
  const size_t before = SlicerTest::heapBytes();
  Slicer::Step *s =
      m_Slicer.start(0.04f, planner.getSlicingPlan(), tree, model, tightBox(model), false, 0.0f, 0.0f);
  CSGTreeDexelSlicer_Step *st = dynamic_cast<CSGTreeDexelSlicer_Step *>(s);
  size_t tiles = 0;
  while (st->current != CSGTreeDexelSlicer_Step::e_Merge) {
    m_Slicer.step(s);
    tiles = std::max(tiles, SlicerTest::heapBytes());
  }
  const size_t contouring = SlicerTest::heapBytes();
  m_Slicer.done(&s);
  EXPECT_GT(tiles, before + (32u << 20)); // a table of 3 million records
  EXPECT_LT(contouring, before + (20u << 20));
}

// The slices handed over as they are contoured: each once, with the
// contours a run without a sink keeps, and none of them left behind.
TEST_F(DexelSlicerTest, ASliceSinkTakesEachSliceOnceWithTheContoursOfARunWithout)
{
  t_CSGTreeHandle scene =
      csgtree_union(brush(SlicerTest::sphereMesh(3.0f, 12, t_Point(3.3f, 2.9f, 3.0f)), 0),
                    brush(boxMesh(t_Point(4.0f, 0.5f, 1.0f), t_Point(6.3f, 5.7f, 4.5f)), 1));
  const t_Slices kept = slice(scene, 0.1f, 0.25, 2.0f);
  std::vector<std::string> handed(kept.size());
  std::vector<int> calls(kept.size(), 0);
  m_Slicer.setSliceSink([&](int slice, std::vector<Slicer::s_contour> &contours) {
    ++calls[size_t(slice)];
    handed[size_t(slice)] = SlicerTest::describe(contours);
    contours.clear();
  });
  const t_Slices left = slice(scene, 0.1f, 0.25, 2.0f);
  m_Slicer.setSliceSink(nullptr);
  ASSERT_EQ(left.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_EQ(handed[i], SlicerTest::describe(kept[i])) << i;
    EXPECT_TRUE(left[i].empty()) << i;
  }
}

TEST(DexelSlicerSamplingBox, FloorsTheCornerAndReachesTheMaximum)
{
  int pixels = 0;
  const t_Box a =
      CSGTreeDexelSlicer::samplingBox(1.0f, box(t_Point(0.5f, 0, 0), t_Point(10.5f, 4, 2)), pixels);
  EXPECT_EQ(a.mins, t_Point(0, 0, 0));
  EXPECT_EQ(a.maxs, t_Point(11, 11, 2));
  EXPECT_EQ(pixels, 11);
  const t_Box b =
      CSGTreeDexelSlicer::samplingBox(1.0f, box(t_Point(-1.5f, -0.2f, 0), t_Point(8.5f, 3, 2)), pixels);
  EXPECT_EQ(b.mins, t_Point(-2, -1, 0));
  EXPECT_EQ(b.maxs.x, 9.0f);
  EXPECT_EQ(pixels, 11);
  const t_Box c = CSGTreeDexelSlicer::samplingBox(1.0f, box(t_Point(0, 0, 0), t_Point(10, 10, 30)), pixels);
  EXPECT_EQ(c.maxs, t_Point(30, 30, 30));
  const t_Box d =
      CSGTreeDexelSlicer::samplingBox(0.05f, box(t_Point(0.1f, 0.1f, 0), t_Point(0.3f, 0.2f, 0.1f)), pixels);
  EXPECT_LE(d.mins.x, 0.1f);
  EXPECT_GE(d.maxs.x, 0.3f);
}

struct t_TileCase
{
  const char *name;
  int pixels;
  float tileMM;
  int maxTileRes;
  int tileRes, numTiles;
};

class DexelSlicerTiles : public ::testing::TestWithParam<t_TileCase>
{
};

TEST_P(DexelSlicerTiles, CoverTheGridWithinTheLargestTile)
{
  const t_TileCase &c = GetParam();
  int tileRes = 0, numTiles = 0;
  CSGTreeDexelSlicer::chooseTiles(c.pixels, 0.1f, c.tileMM, c.maxTileRes, tileRes, numTiles);
  EXPECT_EQ(tileRes, c.tileRes);
  EXPECT_EQ(numTiles, c.numTiles);
}

// The regression of the capped grid: a grid wider than one tile may be
// (10000 pixels for 100 mm at 0.01 mm) is cut into tiles, never cut short.
INSTANTIATE_TEST_SUITE_P(Cases, DexelSlicerTiles,
                         ::testing::Values(t_TileCase{"OneTile", 30, 0.0f, 2048, 30, 1},
                                           t_TileCase{"NegativeSizeIsOneTile", 30, -1.0f, 2048, 30, 1},
                                           t_TileCase{"TilesOfTheGivenSize", 31, 1.05f, 2048, 11, 3},
                                           t_TileCase{"ATileLargerThanTheGrid", 30, 100.0f, 2048, 1000, 1},
                                           t_TileCase{"AGridLargerThanATile", 10000, 0.0f, 2048, 2048, 5},
                                           t_TileCase{"ATileLargerThanTheViewport", 500, 40.0f, 98, 98, 6}),
                         [](const ::testing::TestParamInfo<t_TileCase> &i) {
                           return std::string(i.param.name);
                         });

// The regression of the lost edge bands: with the corner truncated toward
// zero and the side taken from the largest extent, the band between 10 and
// 10.6 mm was never sampled.
TEST_F(DexelSlicerTest, TheEdgeBandsOfTheTightBoxAreSampled)
{
  const t_Slices s = slice(brush(boxMesh(t_Point(0.6f, 0.6f, 0), t_Point(10.6f, 3.6f, 2)), 0), 1.0f, 1.0);
  ASSERT_EQ(s[0].size(), 1u);
  EXPECT_EQ(SlicerTest::signedArea(s[0][0].points), 30.0); // centres 1.5 .. 10.5 by 1.5 .. 3.5
  const t_Slices n = slice(brush(boxMesh(t_Point(-1.6f, -1.6f, 0), t_Point(8.4f, 1.4f, 2)), 0), 1.0f, 1.0);
  ASSERT_EQ(n[0].size(), 1u);
  EXPECT_EQ(SlicerTest::signedArea(n[0][0].points), 30.0); // centres -1.5 .. 7.5 by -1.5 .. 0.5
  EXPECT_EQ(m_Slicer.gridOriginMM(), (Tuple<float, 2>(-2.0f, -2.0f)));
}

TEST_F(DexelSlicerTest, ReportsTilesThenSlices)
{
  EXPECT_EQ(CSGTreeDexelSlicer::staticNumProcessingSteps(), 2);
  EXPECT_EQ(m_Slicer.numProcessingSteps(), 2);
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(0, 0, 0), t_Point(3, 3, 3)), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 1.0);
  // 31 pixels per side (the box is 3.02 mm tall), in tiles of 11.
  Slicer::Step *s =
      m_Slicer.start(0.1f, planner.getSlicingPlan(), tree, model, tightBox(model), false, 0.0f, 1.05f);
  const CSGTreeDexelSlicer_Step *st = dynamic_cast<CSGTreeDexelSlicer_Step *>(s);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->num_tiles, 3);
  EXPECT_EQ(st->tile_res, 11);
  bool sawTile12 = false;
  int steps = 0;
  for (;;) {
    if (st->current != CSGTreeDexelSlicer_Step::e_Merge) {
      EXPECT_EQ(m_Slicer.currentProcessingStep(s), 0);
      EXPECT_EQ(m_Slicer.currentProcessStepDescription(s), "slicing");
      if (st->tile_i == 1 && st->tile_j == 2) {
        EXPECT_FLOAT_EQ(m_Slicer.currentProcessStepProgress(s), 0.875f);
        sawTile12 = true;
      }
    } else {
      EXPECT_TRUE(st->dexels.isNull()); // contouring holds no GPU memory
      EXPECT_EQ(m_Slicer.currentProcessingStep(s), 1);
      EXPECT_EQ(m_Slicer.currentProcessStepDescription(s), "contouring");
      EXPECT_FLOAT_EQ(m_Slicer.currentProcessStepProgress(s), float(st->slice) / 2.0f);
    }
    ++steps;
    if (m_Slicer.step(s)) {
      break;
    }
  }
  EXPECT_TRUE(sawTile12);
  EXPECT_EQ(steps, 9 * 2 + 3);
  m_Slicer.done(&s);
  EXPECT_EQ(s, nullptr);
  m_Slicer.done(&s);
  ASSERT_EQ(m_Slicer.m_Contours.size(), 3u);
  EXPECT_EQ(SlicerTest::signedArea(m_Slicer.m_Contours[1][0].points), 900.0);
}

TEST_F(DexelSlicerTest, ChoosesTheTilesFromTheTileSize)
{
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(0, 0, 0), t_Point(3, 3, 3)), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 1.0);
  for (float tile : {0.0f, -1.0f, 100.0f}) {
    Slicer::Step *s = m_Slicer.start(0.1f, planner.getSlicingPlan(), tree, model, model, false, 0.0f, tile);
    const CSGTreeDexelSlicer_Step *st = dynamic_cast<CSGTreeDexelSlicer_Step *>(s);
    EXPECT_EQ(st->num_tiles, 1);
    EXPECT_EQ(st->tile_res, tile > 0.0f ? 1000 : 30); // one tile larger than the grid
    m_Slicer.done(&s);
  }
}

// Contour chains stop short only when edges are missing; the slicer's
// contouring stage is shown here on real edges with some taken out.
TEST_F(DexelSlicerTest, TheRepairJoinsShortGapsAndDropsLongOnes)
{
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10)), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 1.0);
  Slicer::Step *s =
      m_Slicer.start(0.5f, planner.getSlicingPlan(), tree, model, tightBox(model), false, 0.0f, 0.0f);
  CSGTreeDexelSlicer_Step *st = dynamic_cast<CSGTreeDexelSlicer_Step *>(s);
  while (st->current != CSGTreeDexelSlicer_Step::e_Merge) {
    m_Slicer.step(s);
  }
  // Each slice: the square from (0, 0) to (20, 20), counter-clockwise.
  auto edge = [](int x, int y, int d) { return t_GridEdge(short(x), short(y), short(d), short(0)); };
  EXPECT_TRUE(st->sliceEdges(3).erase(edge(10, 0, e_PosX))); // a gap of one step
  for (int i = 0; i < 20; ++i) {                             // only the bottom and the right side stay
    EXPECT_TRUE(st->sliceEdges(5).erase(edge(20 - i, 20, e_NegX)));
    EXPECT_TRUE(st->sliceEdges(5).erase(edge(0, 20 - i, e_NegY)));
  }
  testing::internal::CaptureStderr();
  while (!m_Slicer.step(s)) {
  }
  const std::string log = testing::internal::GetCapturedStderr();
  m_Slicer.done(&s);
  EXPECT_EQ(m_Slicer.m_Warnings, "[slice 3] recovered from 1 topology error(s)\n"
                                 "[slice 5] 1 dropped contour(s) (length:41)\n");
  EXPECT_NE(log.find("[0003] WARNING: recovered from topology error."), std::string::npos) << log;
  ASSERT_EQ(m_Slicer.m_Contours[3].size(), 1u);
  EXPECT_EQ(SlicerTest::signedArea(m_Slicer.m_Contours[3][0].points), 400.0);
  EXPECT_TRUE(m_Slicer.m_Contours[5].empty());
  EXPECT_EQ(m_Slicer.m_Contours[4].size(), 1u);
}

TEST_F(DexelSlicerTest, APlanWithoutSlicesFinishesWithNothing)
{
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(0, 0, 0), t_Point(3, 3, 3)), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, -1.0);
  m_Slicer.run(0.5f, planner.getSlicingPlan(), tree, model, model, false, 0.0f, 0.0f);
  EXPECT_EQ(m_Slicer.m_Contours.size(), 0u);
}

TEST_F(DexelSlicerTest, RefusesBadArguments)
{
  t_CSGTreeHandle tree = brush(boxMesh(t_Point(0, 0, 0), t_Point(3, 3, 3)), 0);
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 1.0);
  const SlicingPlan *plan = planner.getSlicingPlan();
  EXPECT_THROW(m_Slicer.start(0.0f, plan, tree, model, model, false, 0, 0), LibOrn::Errors::Fatal);
  EXPECT_THROW(m_Slicer.start(0.1f, nullptr, tree, model, model, false, 0, 0), LibOrn::Errors::Fatal);
  EXPECT_THROW(m_Slicer.start(0.1f, plan, tree, model, t_Box(), false, 0, 0), LibOrn::Errors::Fatal);
  EXPECT_THROW(m_Slicer.start(0.1f, plan, tree, model, model, true, 0.3f, 0), LibOrn::Errors::Fatal);
  // 2 m at a micrometre: beyond the 16-bit grid.
  EXPECT_THROW(
      m_Slicer.start(0.001f, plan, tree, model, box(t_Point(0, 0, 0), t_Point(2000, 1, 1)), false, 0, 0),
      LibOrn::Errors::Fatal);
}

} // namespace
