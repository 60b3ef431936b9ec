// The CPU side of the dexel slicer: grid edges, the compact edge set, the
// record walk into per-slice edges over hand-made record tables, and the
// contouring with its topology repair.

#include "SlicerTestScenes.h"

#include "libslicer/DexelContours.h"
#include "libslicer/DexelEdgeSet.h"
#include "libslicer/DexelGridEdges.h"
#include "libslicer/DexelRecordWalk.h"
#include "libslicer/DexelSliceEdges.h"

#include "libcsg/DexelHostResolve.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using LibOrn::Math::Tuple;
using SlicerTest::box;
using SlicerTest::t_Point;
using SlicerTest::t_Slices;
using SlicerTest::t_Voxels;

namespace {

typedef Tuple<int, 2> v2i;

// ---- Grid edges ----

TEST(GridEdges, WalkTheFourDirections)
{
  EXPECT_EQ(edgeToNext(e_PosY, v2i(3, 4)), v2i(3, 5));
  EXPECT_EQ(edgeToNext(e_NegX, v2i(3, 4)), v2i(2, 4));
  EXPECT_EQ(edgeToNext(e_PosX, v2i(3, 4)), v2i(4, 4));
  EXPECT_EQ(edgeToNext(e_NegY, v2i(3, 4)), v2i(3, 3));
  EXPECT_EQ(edgeToNext(0, v2i(3, 4)), v2i(3, 4));
  EXPECT_EQ(oppositeEdge(e_NegX), e_PosX);
  EXPECT_EQ(oppositeEdge(e_PosY), e_NegY);
  EXPECT_EQ(oppositeEdge(3), -1);
  EXPECT_EQ(edgeToIndex(3), -1);
  EXPECT_EQ(indexToEdge(4), -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(edgeToIndex(indexToEdge(i)), i);
  }
}

TEST(GridEdges, CounterEdgeWalksTheSameSegmentBack)
{
  const t_GridEdge e(short(3), short(4), short(e_PosX), short(7));
  EXPECT_EQ(counterEdge(e), t_GridEdge(short(4), short(4), short(e_NegX), short(7)));
  EXPECT_EQ(counterEdge(counterEdge(e)), e);
  EXPECT_EQ(counterEdge(t_GridEdge(short(3), short(4), short(5), short(7))),
            t_GridEdge(short(3), short(4), short(-1), short(7)));
}

TEST(GridEdges, TurnOrderIsBackLeftStraightRight)
{
  const int afterPosX[4] = {e_NegX, e_PosY, e_PosX, e_NegY};
  const int afterNegY[4] = {e_PosY, e_PosX, e_NegY, e_NegX};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(turnOrder(e_PosX, k), afterPosX[k]);
    EXPECT_EQ(turnOrder(e_NegY, k), afterNegY[k]);
  }
}

// ---- The compact edge set against std::set ----

// The reference: a std::set under the slicer's two insertion rules.
struct t_ReferenceSet
{
  std::set<t_GridEdge> s;
  void insertBorder(const t_GridEdge &e)
  {
    if (s.erase(counterEdge(e)) == 0) {
      s.insert(e);
    }
  }
};

TEST(DexelEdgeSet, BehavesAsAnOrderedSetOnSeededRandomOperations)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    DexelEdgeSet set;
    t_ReferenceSet ref;
    // Small coordinates make repeats and cancellations frequent.
    std::uniform_int_distribution<int> coord(-40, 40), dir(0, 3), brush(0, 2), op(0, 9);
    auto randomEdge = [&]() {
      return t_GridEdge(short(coord(rng)), short(coord(rng)), short(indexToEdge(dir(rng))),
                        short(brush(rng)));
    };
    // Collection: insertions only (logged, replayed at the first query).
    for (int i = 0; i < 30000; ++i) {
      const t_GridEdge e = randomEdge();
      if (op(rng) < 5) {
        set.insert(e);
        ref.s.insert(e);
      } else {
        set.insertBorder(e);
        ref.insertBorder(e);
      }
    }
    EXPECT_GE(set.storedCount(), ref.s.size());
    ASSERT_EQ(set.size(), ref.s.size()) << "seed " << seed;
    // Then everything mixed; 20000 operations make the pending edges merge
    // into the sorted array many times.
    for (int i = 0; i < 20000; ++i) {
      const t_GridEdge e = randomEdge();
      switch (op(rng)) {
      case 0:
      case 1:
      case 2:
        set.insert(e);
        ref.s.insert(e);
        break;
      case 3:
      case 4:
      case 5:
        set.insertBorder(e);
        ref.insertBorder(e);
        break;
      case 6:
        EXPECT_EQ(set.erase(e), ref.s.erase(e) != 0);
        break;
      case 7:
        if (!ref.s.empty()) {
          const t_GridEdge smallest = *ref.s.begin();
          ASSERT_EQ(set.smallest(), smallest) << "seed " << seed << " op " << i;
          set.erase(smallest);
          ref.s.erase(smallest);
        }
        break;
      default:
        EXPECT_EQ(set.contains(e), ref.s.count(e) != 0);
        break;
      }
      ASSERT_EQ(set.size(), ref.s.size()) << "seed " << seed << " op " << i;
    }
    while (!ref.s.empty()) {
      ASSERT_EQ(set.smallest(), *ref.s.begin());
      set.erase(*ref.s.begin());
      ref.s.erase(ref.s.begin());
    }
    EXPECT_TRUE(set.empty());
  }
}

TEST(DexelEdgeSet, HoldsAnEdgeInAboutEightBytes)
{
  DexelEdgeSet set;
  for (int x = 0; x < 1000; ++x) {
    for (int y = 0; y < 100; ++y) {
      set.insert(t_GridEdge(short(x), short(y), short(e_PosX), short(0)));
    }
  }
  EXPECT_LE(set.bytes(), 100000u * 10u + 1024u); // logged, with at most a quarter to spare
  EXPECT_EQ(set.size(), 100000u);
  EXPECT_LE(set.bytes(), 100000u * 9u);
  set.clear();
  EXPECT_EQ(set.bytes(), 0u);
}

// ---- Records to edges to contours ----

// Four slices of 0.25 mm over z 0 .. 1; voxel layer k holds slice k's
// mid-height.
const UniformSlicingPlanner g_FourSlices(box(t_Point(0, 0, 0), t_Point(8, 8, 1)), 0.25);

std::vector<v2i> points(std::initializer_list<v2i> l)
{
  return std::vector<v2i>(l);
}

// The contours of the four-slice plan over one tile of hand-made records
// covering the voxel grid v; `warnings` gets the contouring's lines.
t_Slices tileContours(const SlicerTest::t_FakeRecords &r, const t_Voxels &v,
                      const DexelWalk::t_DepthOffset *offset, std::string *warnings = nullptr)
{
  DexelSliceEdges edges(4);
  DexelWalk::t_TileFrame frame;
  frame.res = r.res;
  frame.zmin = v.zmin;
  frame.zmax = v.zmax;
  DexelWalk::collectTileEdges(r, frame, *g_FourSlices.getSlicingPlan(), offset, edges);
  t_Slices s(4);
  std::string w;
  testing::internal::CaptureStderr();
  for (int k = 0; k < 4; ++k) {
    DexelEdgeSet set;
    edges.take(k, set);
    contourSliceEdges(set, k, s[size_t(k)], w);
  }
  testing::internal::GetCapturedStderr();
  if (warnings != nullptr) {
    *warnings = w;
  }
  return s;
}

TEST(DexelContouring, OnePixelGivesOneCounterClockwiseSquare)
{
  t_Voxels v(6, 6, 4, 0.0, 1.0);
  v.at(2, 3, 1) = 3;
  const t_Slices s = SlicerTest::sliceVoxels(v, 6, *g_FourSlices.getSlicingPlan());
  ASSERT_EQ(s.size(), 4u);
  EXPECT_TRUE(s[0].empty());
  ASSERT_EQ(s[1].size(), 1u);
  EXPECT_EQ(s[1][0].brush, 3);
  EXPECT_EQ(s[1][0].points, points({v2i(2, 3), v2i(3, 3), v2i(3, 4), v2i(2, 4), v2i(2, 3)}));
  EXPECT_TRUE(s[2].empty());
}

TEST(DexelContouring, PixelsTouchingAtACornerAreTwoContours)
{
  t_Voxels v(4, 4, 4, 0.0, 1.0);
  v.at(1, 1, 0) = 0;
  v.at(2, 2, 0) = 0;
  const t_Slices s = SlicerTest::sliceVoxels(v, 4, *g_FourSlices.getSlicingPlan());
  ASSERT_EQ(s[0].size(), 2u);
  for (const Slicer::s_contour &c : s[0]) {
    EXPECT_EQ(c.points.size(), 5u);
    EXPECT_EQ(SlicerTest::signedArea(c.points), 1.0);
  }
}

TEST(DexelContouring, ARingHasAnOuterAndAnInnerContour)
{
  t_Voxels v(8, 8, 4, 0.0, 1.0);
  v.fill(1, 1, 0, 7, 7, 4, 5);
  v.fill(3, 3, 0, 5, 5, 4, DexelWalk::c_NoBrush);
  const t_Slices s = SlicerTest::sliceVoxels(v, 8, *g_FourSlices.getSlicingPlan());
  for (const std::vector<Slicer::s_contour> &slice : s) {
    ASSERT_EQ(slice.size(), 2u);
    EXPECT_EQ(SlicerTest::signedArea(slice[0].points), 36.0); // the outer one starts at the lowest x
    EXPECT_EQ(SlicerTest::signedArea(slice[1].points), -4.0);
    EXPECT_EQ(slice[0].points.front(), slice[0].points.back());
    EXPECT_EQ(slice[1].points.front(), slice[1].points.back());
  }
}

TEST(DexelContouring, TouchingBrushesEachGetTheirContourSharingTheBoundary)
{
  t_Voxels v(6, 6, 4, 0.0, 1.0);
  v.fill(1, 1, 0, 3, 4, 4, 1);
  v.fill(3, 1, 0, 5, 4, 4, 2);
  const t_Slices s = SlicerTest::sliceVoxels(v, 6, *g_FourSlices.getSlicingPlan());
  ASSERT_EQ(s[2].size(), 2u);
  EXPECT_EQ(SlicerTest::sliceArea(s[2], 1), 6.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[2], 2), 6.0);
  // The shared segment x = 3, y 1 .. 4 is walked up by brush 1, down by 2.
  const std::string text = SlicerTest::describe(s[2]);
  EXPECT_NE(text.find("(3,1) (3,2) (3,3) (3,4)"), std::string::npos) << text;
  EXPECT_NE(text.find("(3,4) (3,3) (3,2) (3,1)"), std::string::npos) << text;
}

// Seeded random grids of three brushes: tiles of any size give the contours
// of one tile; every contour closes; each brush's area is its voxel count.
TEST(DexelContouring, TilesJoinAcrossSeamsOnRandomGrids)
{
  for (unsigned seed : {11u, 12u, 13u, 14u}) {
    std::mt19937 rng(seed);
    t_Voxels v(13, 13, 4, 0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 5);
    for (uint32_t &c : v.cells) {
      const int p = pick(rng);
      c = p < 3 ? uint32_t(p) : DexelWalk::c_NoBrush;
    }
    const SlicingPlan &plan = *g_FourSlices.getSlicingPlan();
    std::string warnings;
    const t_Slices whole = SlicerTest::sliceVoxels(v, 13, plan, &warnings);
    EXPECT_EQ(warnings, "");
    for (int tile : {1, 2, 4, 5}) {
      const t_Slices tiled = SlicerTest::sliceVoxels(v, tile, plan);
      for (size_t s = 0; s < whole.size(); ++s) {
        EXPECT_EQ(SlicerTest::describe(tiled[s]), SlicerTest::describe(whole[s]))
            << "seed " << seed << " tile " << tile;
      }
    }
    for (int s = 0; s < 4; ++s) {
      for (uint32_t b = 0; b < 3; ++b) {
        int voxels = 0;
        for (int y = 0; y < v.ny; ++y) {
          for (int x = 0; x < v.nx; ++x) {
            voxels += v.at(x, y, s) == b ? 1 : 0;
          }
        }
        EXPECT_EQ(SlicerTest::sliceArea(whole[size_t(s)], int(b)), double(voxels)) << "seed " << seed;
      }
      for (const Slicer::s_contour &c : whole[size_t(s)]) {
        EXPECT_EQ(c.points.front(), c.points.back());
      }
    }
  }
}

// Bands of rows walked side by side give each slice's set the insertions
// of a walk on one thread, in its order: the same contours and warnings,
// seams between tiles (which cancel) and repairs of noise included.
TEST(DexelContouring, EdgesCollectedSideBySideGiveTheSameContours)
{
  for (unsigned seed : {21u, 22u}) {
    std::mt19937 rng(seed);
    t_Voxels v(150, 150, 4, 0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int z = 0; z < v.nz; ++z) {
      for (int y = 0; y < v.ny; ++y) {
        for (int x = 0; x < v.nx; ++x) {
          // Blobs of three brushes, noise at their edges.
          const int blob = ((x / 9) + (y / 7) + z) % 4;
          const int p = pick(rng);
          v.at(x, y, z) = p == 0 ? DexelWalk::c_NoBrush : (blob == 3 ? DexelWalk::c_NoBrush : uint32_t(blob));
        }
      }
    }
    const SlicingPlan &plan = *g_FourSlices.getSlicingPlan();
    for (int tile : {150, 64}) {
      std::string one, many;
      testing::internal::CaptureStderr();
      const t_Slices serial = SlicerTest::sliceVoxels(v, tile, plan, &one, 1);
      for (int threads : {2, 3, 8}) {
        const t_Slices parallel = SlicerTest::sliceVoxels(v, tile, plan, &many, threads);
        EXPECT_EQ(many, one) << "seed " << seed << " tile " << tile << " threads " << threads;
        for (size_t s = 0; s < serial.size(); ++s) {
          EXPECT_EQ(SlicerTest::describe(parallel[s]), SlicerTest::describe(serial[s]))
              << "seed " << seed << " tile " << tile << " threads " << threads << " slice " << s;
        }
      }
      testing::internal::GetCapturedStderr();
    }
  }
}

// ---- Edges held as runs over slices ----

// The slices between the plan's ends keep an edge once over the range of
// slices it belongs to, without the order of its insertions: on seeded
// grids whose columns change brush every few layers, with noise (repairs,
// drops) and seams between tiles, they give the contours and the warnings
// of one set per slice filled in the walk's order.  Plans that cover part
// of the grid's height gather what lies beyond them in their end slices.
struct t_RunCase
{
  const char *name;
  double planBottom, planTop, layer;
  int tile, threads;
};

class SliceEdgeRuns : public ::testing::TestWithParam<t_RunCase>
{
};

TEST_P(SliceEdgeRuns, GiveTheContoursOfOneSetPerSlice)
{
  const t_RunCase &c = GetParam();
  for (unsigned seed : {31u, 32u}) {
    std::mt19937 rng(seed);
    t_Voxels v(48, 48, 24, 0.0, 1.2);
    std::uniform_int_distribution<int> pick(0, 15), shift(0, 2);
    const int phase = shift(rng);
    for (int z = 0; z < v.nz; ++z) {
      for (int y = 0; y < v.ny; ++y) {
        for (int x = 0; x < v.nx; ++x) {
          const int block = ((x / 6) * 7 + (y / 5) * 3 + (z + phase) / 3) % 4;
          const int p = pick(rng);
          v.at(x, y, z) =
              p == 0 ? DexelWalk::c_NoBrush : (block == 3 ? DexelWalk::c_NoBrush : uint32_t(block));
        }
      }
    }
    const UniformSlicingPlanner planner(
        box(t_Point(0, 0, float(c.planBottom)), t_Point(48, 48, float(c.planTop))), c.layer);
    const SlicingPlan &plan = *planner.getSlicingPlan();
    std::string runs, sets;
    testing::internal::CaptureStderr();
    const t_Slices a = SlicerTest::sliceVoxels(v, c.tile, plan, &runs, c.threads);
    const t_Slices b = SlicerTest::sliceVoxels(v, c.tile, plan, &sets, c.threads, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, sets) << "seed " << seed;
    ASSERT_EQ(a.size(), size_t(plan.numSlices()));
    ASSERT_EQ(b.size(), a.size());
    for (size_t s = 0; s < a.size(); ++s) {
      EXPECT_EQ(SlicerTest::describe(a[s]), SlicerTest::describe(b[s])) << "seed " << seed << " slice " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SliceEdgeRuns,
                         ::testing::Values(t_RunCase{"PlanOverTheGrid", 0.0, 1.2, 0.05, 48, 1},
                                           t_RunCase{"PlanWithinTheGrid", 0.22, 0.93, 0.05, 48, 1},
                                           t_RunCase{"SlicesOfTwoLayers", 0.1, 1.1, 0.1, 48, 1},
                                           t_RunCase{"TilesWithSeams", 0.22, 0.93, 0.05, 13, 1},
                                           t_RunCase{"TilesSideBySide", 0.22, 0.93, 0.05, 20, 3},
                                           t_RunCase{"OneSlice", 0.5, 0.55, 0.05, 13, 1},
                                           t_RunCase{"TwoSlices", 0.5, 0.6, 0.05, 13, 1}),
                         [](const ::testing::TestParamInfo<t_RunCase> &i) {
                           return std::string(i.param.name);
                         });

// The memory of the edges follows the walls, not the height: a square ring
// 10 layers tall and 1,000 layers tall hold about the same bytes once
// walked, though the tall one has a hundred times the slice edges.
TEST(DexelSliceEdges, ATallWallCostsNoMoreThanAShortOne)
{
  size_t bytes[2] = {0, 0};
  const int heights[2] = {10, 1000};
  for (int k = 0; k < 2; ++k) {
    t_Voxels v(64, 64, heights[k], 0.0, 0.05 * heights[k]);
    v.fill(2, 2, 0, 62, 62, heights[k], 1);
    v.fill(10, 10, 0, 54, 54, heights[k], DexelWalk::c_NoBrush);
    const UniformSlicingPlanner planner(box(t_Point(0, 0, 0), t_Point(64, 64, float(0.05 * heights[k]))),
                                        0.05);
    const t_Slices s =
        SlicerTest::sliceVoxels(v, 64, *planner.getSlicingPlan(), nullptr, 1, false, &bytes[k]);
    ASSERT_EQ(s.size(), size_t(heights[k]));
    EXPECT_EQ(SlicerTest::sliceArea(s[size_t(heights[k] / 2)], 1), 60.0 * 60.0 - 44.0 * 44.0);
  }
  EXPECT_GT(bytes[0], 0u);
  EXPECT_LT(bytes[1], bytes[0] + bytes[0] / 2);
}

TEST(DexelSliceEdges, SlicesAreTakenInOrderAndLetTheirEdgesGo)
{
  DexelSliceEdges edges(5);
  const t_GridEdge e(short(3), short(4), short(e_PosX), short(1));
  const t_GridEdge f(short(7), short(4), short(e_NegY), short(2));
  edges.add(e, 0, 4, false); // both ends and a run over 1 .. 3
  edges.add(f, 2, 3, true);
  edges.add(counterEdge(f), 3, 3, true); // cancels f in slice 3
  EXPECT_EQ(edges.sliceEdgeCount(), 8u);
  const size_t held = edges.bytes();
  const std::vector<std::vector<t_GridEdge>> expected = {{e}, {e}, {e, f}, {e}, {e}};
  for (int s = 0; s < 5; ++s) {
    DexelEdgeSet set;
    edges.take(s, set);
    std::vector<t_GridEdge> got;
    while (!set.empty()) {
      got.push_back(set.smallest());
      set.erase(got.back());
    }
    EXPECT_EQ(got, expected[size_t(s)]) << "slice " << s;
  }
  EXPECT_EQ(edges.nextSlice(), 5);
  EXPECT_EQ(edges.sliceEdgeCount(), 0u);
  EXPECT_LT(edges.bytes(), held);
}

TEST(DexelContouring, AnEndAndAStartAtOneDepthKeepTheColumnRight)
{
  t_Voxels v(3, 3, 4, 0.0, 1.0);
  SlicerTest::t_FakeRecords r(v, 0, 0, 3);
  typedef Tuple<uint32_t, 3> t_Rec;
  // Pixel (1, 1): brush 5 from z 0 to 0.5, then brush 1 up to 1, the end
  // of 5 and the start of 1 at one depth; pixel (0, 1): an empty span (a
  // start and an end at one depth) below brush 5 over z 0.5 .. 1.
  r.setColumn(1, 1,
              {t_Rec(v.depthOf(0.0), 1u, 5u), t_Rec(v.depthOf(0.5), 0u, 5u), t_Rec(v.depthOf(0.5), 1u, 1u),
               t_Rec(v.depthOf(1.0), 0u, 1u)});
  r.setColumn(0, 1,
              {t_Rec(v.depthOf(0.2), 1u, 5u), t_Rec(v.depthOf(0.2), 0u, 5u), t_Rec(v.depthOf(0.5), 1u, 5u),
               t_Rec(v.depthOf(1.0), 0u, 5u)});
  const t_Slices s = tileContours(r, v, nullptr);
  EXPECT_EQ(SlicerTest::sliceArea(s[0], 5), 1.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[1], 5), 1.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[2], 1), 1.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[2], 5), 1.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[3], 5), 1.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[0], -1), 1.0); // the empty span adds nothing
}

// A facet missing over a column (an open mesh) leaves the column inside
// its brush from the surface below up to the top of the box.  Walked as it
// is, it broke the contours of the slices where its neighbours hold
// something else, and their repair or dropping filled or emptied whole
// regions; it is now read as empty, a pinhole, in every slice.
TEST(DexelContouring, AColumnLeftOpenAtTheTopIsReadAsEmptyAndEverySliceCloses)
{
  t_Voxels v(6, 6, 4, 0.0, 1.0);
  v.fill(1, 1, 0, 5, 5, 2, 5); // a block over z 0 .. 0.5
  v.fill(0, 0, 3, 6, 6, 4, 5); // a cover over z 0.75 .. 1
  SlicerTest::t_FakeRecords r(v, 0, 0, 6);
  typedef Tuple<uint32_t, 3> t_Rec;
  // Column (2, 2) enters the block and never leaves: its cover merges
  // into the open span.  Column (3, 3) is closed below and open above.
  r.setColumn(2, 2, {t_Rec(v.depthOf(0.0), 1u, 5u)});
  r.setColumn(3, 3,
              {t_Rec(v.depthOf(0.0), 1u, 5u), t_Rec(v.depthOf(0.5), 0u, 5u), t_Rec(v.depthOf(0.75), 1u, 5u)});
  std::string warnings;
  const t_Slices s = tileContours(r, v, nullptr, &warnings);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(SlicerTest::sliceArea(s[0]), 15.0);
  EXPECT_EQ(SlicerTest::sliceArea(s[1]), 15.0);
  EXPECT_TRUE(s[2].empty());
  EXPECT_EQ(SlicerTest::sliceArea(s[3]), 34.0);
}

// Rows of hand-made records, handed over as the resolve on the processor
// hands them to the walk.
struct t_RowsOfRecords
{
  const SlicerTest::t_FakeRecords &records;
  void resolveRows(unsigned int y0, unsigned int y1, Dexel::HostEvents &h) const
  {
    h.res = unsigned(records.res);
    h.y0 = y0;
    h.rows = y1 - y0;
    h.heads.assign(size_t(h.res) * h.rows, 0u);
    h.words = {Dexel::HostEvents::c_Last, 0u};
    for (unsigned int y = y0; y < y1; ++y) {
      for (unsigned int x = 0; x < h.res; ++x) {
        const size_t first = h.words.size() / 2;
        for (uint32_t r = records.first(x, y); r != 0; r = records.next(r)) {
          h.words.push_back(records.words[r + 1]);
          h.words.push_back(records.data(r));
        }
        if (h.words.size() / 2 > first) {
          h.words[h.words.size() - 2] |= Dexel::HostEvents::c_Last;
          h.heads[x + (y - y0) * h.res] = uint32_t(first);
        }
      }
    }
  }
};

// Walking bands of rows as they are resolved, with the row after each band
// and the open columns cut in place, gives the edges of the walk over the
// whole tile: the same additions in the same order, and the same count of
// open columns, on seeded grids with open columns, tiles that are not a
// whole number of bands, and any number of threads.
TEST(DexelContouring, RowsResolvedBandByBandGiveTheEdgesOfTheWholeTile)
{
  typedef Tuple<uint32_t, 3> t_Rec;
  const SlicingPlan &plan = *g_FourSlices.getSlicingPlan();
  for (unsigned seed : {31u, 32u, 33u}) {
    for (int res : {1, 16, 37}) {
      std::mt19937 rng(seed);
      t_Voxels v(res, res, 4, 0.0, 1.0);
      std::uniform_int_distribution<int> pick(0, 5);
      for (uint32_t &c : v.cells) {
        const int p = pick(rng);
        c = p < 3 ? uint32_t(p) : DexelWalk::c_NoBrush;
      }
      SlicerTest::t_FakeRecords r(v, 0, 0, res);
      std::uniform_int_distribution<int> at(0, res - 1);
      for (int k = 0; k < 1 + res / 4; ++k) {
        r.setColumn(at(rng), at(rng), {t_Rec(v.depthOf(0.25), 1u, 2u)});
      }
      DexelWalk::t_TileFrame frame;
      frame.res = res;
      frame.gx0 = 3;
      frame.gy0 = 5;
      frame.zmin = v.zmin;
      frame.zmax = v.zmax;
      DexelWalk::t_EdgeLog whole;
      const size_t open = DexelWalk::collectTileEdges(r, frame, plan, nullptr, whole, 1);
      EXPECT_GT(open, 0u);
      for (int threads : {1, 2, 3}) {
        DexelWalk::t_EdgeLog banded;
        EXPECT_EQ(DexelWalk::collectResolvedTileEdges<Dexel::HostEvents>(t_RowsOfRecords{r}, frame, plan,
                                                                         banded, threads),
                  open);
        ASSERT_EQ(banded.adds.size(), whole.adds.size()) << seed << " " << res << " " << threads;
        for (size_t i = 0; i < whole.adds.size(); ++i) {
          EXPECT_EQ(banded.adds[i].edge, whole.adds[i].edge) << i;
          EXPECT_EQ(banded.adds[i].first, whole.adds[i].first) << i;
          EXPECT_EQ(banded.adds[i].last, whole.adds[i].last) << i;
        }
      }
    }
  }
}

TEST(DexelContouring, IntervalsBeyondThePlanGoToItsEndSlicesOnlyWithAMidHeight)
{
  // Eight layers over z 0 .. 1 against the four-slice plan cut to its
  // lower half (two slices, mid-heights 0.125 and 0.375).
  const UniformSlicingPlanner half(box(t_Point(0, 0, 0), t_Point(8, 8, 0.5f)), 0.25);
  t_Voxels v(4, 4, 8, 0.0, 1.0);
  v.at(0, 0, 6) = 2; // z 0.75 .. 0.875: holds the mid-height of position 3
  v.at(2, 2, 1) = 2; // z 0.125 .. 0.25: no mid-height inside (0.125 is not above 0.125)
  const t_Slices s = SlicerTest::sliceVoxels(v, 4, *half.getSlicingPlan());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].empty());
  ASSERT_EQ(s[1].size(), 1u);
  EXPECT_EQ(s[1][0].points.front(), v2i(0, 0));
}

TEST(DexelContouring, ADepthOffsetRaisesAColumnUnlessItIsNotSmallerThanTheDepth)
{
  t_Voxels v(2, 2, 4, 0.0, 1.0);
  v.at(0, 0, 0) = 4; // z 0 .. 0.25
  v.at(1, 1, 3) = 4; // z 0.75 .. 1: depths up to 2^22, below the offset
  const SlicerTest::t_FakeRecords r(v, 0, 0, 2);
  const DexelWalk::t_DepthOffset offset = [](Tuple<int, 2>) { return DexelWalk::c_MaxDepth / 2u; };
  const t_Slices s = tileContours(r, v, &offset);
  EXPECT_TRUE(s[0].empty());
  EXPECT_TRUE(s[1].empty());
  ASSERT_EQ(s[2].size(), 1u); // (0, 0) moved up by half the box
  EXPECT_EQ(s[2][0].points.front(), v2i(0, 0));
  ASSERT_EQ(s[3].size(), 1u); // (1, 1) kept
  EXPECT_EQ(s[3][0].points.front(), v2i(1, 1));
}

// ---- Topology repair ----

// Adds the unit edges of an axis-parallel polyline (material on its left).
void addPath(DexelEdgeSet &set, std::initializer_list<v2i> corners, int brush)
{
  std::vector<v2i> c(corners);
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    v2i p = c[i];
    while (!(p == c[i + 1])) {
      const int d = c[i + 1].x > p.x   ? e_PosX
                    : c[i + 1].x < p.x ? e_NegX
                    : c[i + 1].y > p.y ? e_PosY
                                       : e_NegY;
      set.insert(makeEdge(p, d, brush));
      p = edgeToNext(d, p);
    }
  }
}

struct t_RepairResult
{
  std::vector<Slicer::s_contour> contours;
  std::string warnings;
  std::string log;
};

t_RepairResult contourOf(DexelEdgeSet &set, int slice)
{
  t_RepairResult r;
  testing::internal::CaptureStderr();
  contourSliceEdges(set, slice, r.contours, r.warnings);
  r.log = testing::internal::GetCapturedStderr();
  return r;
}

TEST(TopologyRepair, BridgesAOneStepGapToTheNextChainOfTheBrush)
{
  DexelEdgeSet set;
  addPath(set, {v2i(0, 0), v2i(1, 0)}, 1);
  addPath(set, {v2i(2, 0), v2i(3, 0), v2i(3, 3), v2i(0, 3), v2i(0, 0)}, 1);
  const t_RepairResult r = contourOf(set, 0);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(SlicerTest::signedArea(r.contours[0].points), 9.0);
  EXPECT_EQ(r.contours[0].points,
            points({v2i(0, 0), v2i(1, 0), v2i(2, 0), v2i(3, 0), v2i(3, 1), v2i(3, 2), v2i(3, 3), v2i(2, 3),
                    v2i(1, 3), v2i(0, 3), v2i(0, 2), v2i(0, 1), v2i(0, 0)}));
  EXPECT_EQ(r.warnings, "[slice 0] recovered from 1 topology error(s)\n");
}

TEST(TopologyRepair, ClosesAChainTwoStepsFromItsOwnStart)
{
  DexelEdgeSet set;
  addPath(set, {v2i(0, 0), v2i(3, 0), v2i(3, 3), v2i(0, 3), v2i(0, 2)}, 1);
  addPath(set, {v2i(-1, 2), v2i(-1, 3)}, 2); // one step away, but another brush
  const t_RepairResult r = contourOf(set, 0);
  ASSERT_EQ(r.contours.size(), 1u); // brush 2's lone edge is dropped
  EXPECT_EQ(r.contours[0].brush, 1);
  EXPECT_EQ(SlicerTest::signedArea(r.contours[0].points), 9.0);
  EXPECT_EQ(r.contours[0].points.back(), v2i(0, 0));
  EXPECT_EQ(r.warnings,
            "[slice 0] 1 dropped contour(s) (length:2)\n[slice 0] recovered from 1 topology error(s)\n");
}

TEST(TopologyRepair, DropsAChainWithNoUsableStartWithinReach)
{
  DexelEdgeSet set;
  addPath(set, {v2i(0, 0), v2i(40, 0)}, 1);
  addPath(set, {v2i(59, 0), v2i(60, 0)}, 1); // 19 steps beyond the open end
  const t_RepairResult r = contourOf(set, 3);
  EXPECT_TRUE(r.contours.empty());
  EXPECT_EQ(r.warnings, "[slice 3] 2 dropped contour(s) (length:41)\n");
  EXPECT_TRUE(set.empty());
}

TEST(TopologyRepair, ReportsEachRepairOnTheConsoleAndOnceInTheWarnings)
{
  DexelEdgeSet set;
  addPath(set, {v2i(0, 0), v2i(4, 0), v2i(4, 1)}, 0);
  addPath(set, {v2i(4, 2), v2i(4, 4), v2i(1, 4)}, 0);
  addPath(set, {v2i(0, 4), v2i(0, 0)}, 0);
  const t_RepairResult r = contourOf(set, 7);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(SlicerTest::signedArea(r.contours[0].points), 16.0);
  const std::string line = "\x1b[35m[0007] WARNING: recovered from topology error.\x1b[37m\n";
  EXPECT_EQ(r.log, line + line);
  EXPECT_EQ(r.warnings, "[slice 7] recovered from 2 topology error(s)\n");
}

TEST(TopologyRepair, FindsBridgesOfSixteenStepsButNotBeyondSeventeen)
{
  for (int gap : {16, 18}) {
    DexelEdgeSet set;
    std::vector<t_GridEdge> chain;
    set.insert(makeEdge(v2i(20 + gap, 0), e_PosX, 1));
    const t_GridEdge last = makeEdge(v2i(19, 0), e_PosX, 1);
    const bool found = attemptToReconnect(1, last, set, chain);
    EXPECT_EQ(found, gap == 16) << gap;
    if (found) {
      ASSERT_EQ(chain.size(), 17u);
      EXPECT_EQ(chain.front(), last);
      EXPECT_EQ(edgeEnd(chain.back()), v2i(36, 0));
    }
  }
}

} // namespace
