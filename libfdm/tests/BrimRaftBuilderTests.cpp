// The brim (loops around the first slice with content) and the raft layers
// under the part.

#include "ToolpathTestHelpers.h"

#include "libfdm/BrimRaftBuilder.h"

#include <climits>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

typedef BrimRaftBuilder::t_Trees t_Trees;

// Trees of three slices; the first one empty.
t_Trees partFromSecondSlice(const ClipperLib::Paths &part)
{
  t_Trees trees;
  trees.allocate(3);
  trees[0] = ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
  trees[1] = onePerimeterTree(part);
  trees[2] = onePerimeterTree(part);
  return trees;
}

// The record with the arc tolerance start() would give it, and brims
// touching the part.
t_BrimRaftParameters touchingBrim()
{
  t_BrimRaftParameters p;
  p.arcTolerance = 2.0;
  p.brimDistanceToPrintMM = 0.0f;
  return p;
}

} // namespace

TEST(BrimRaftBuilder, BrimLoopsRingTheFirstSliceWithContentOneNozzleApart)
{
  t_BrimRaftParameters params = touchingBrim();
  params.brimNumContours = 3;
  const BrimRaftBuilder brimRaft(params);
  t_Trees trees = partFromSecondSlice(ClipperLib::Paths{square(10000, 10000, 10000)});
  brimRaft.addBrim(trees, 3, ClipperLib::Paths(), ClipperLib::Paths());
  EXPECT_TRUE(trees[0]->paths.empty());
  EXPECT_TRUE(trees[2]->paths.empty()) << "only the first slice with content";
  ASSERT_EQ(trees[1]->paths.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const t_PathPtr &loop = trees[1]->paths[k];
    EXPECT_EQ(loop->m_PathType, e_Brim);
    EXPECT_TRUE(loop->isCyclic());
    EXPECT_EQ(loop->outline().front(), loop->outline().back());
    // A nozzle width off the part, then one more per loop.
    const auto bb = PathTools::bbox(ClipperLib::Paths{toClipper(loop->outline())});
    const int reach = int(c_W) * int(k + 1);
    EXPECT_NEAR(bb.mins.x, 10000 - reach, 3) << "loop " << k;
    EXPECT_NEAR(bb.maxs.y, 20000 + reach, 3) << "loop " << k;
  }
}

TEST(BrimRaftBuilder, RaftLayersStackUnderTheLowestLayerWithAlternatingLines)
{
  t_BrimRaftParameters params = touchingBrim();
  params.raftLayers = 3;
  params.raftTopLayers = 1;
  params.raftOffsetMM = 0.0f;
  const BrimRaftBuilder brimRaft(params);
  auto plan = uniformPlan(2, 0.2, 1.0);
  std::vector<BrimRaftBuilder::t_LayerPtr> layers;
  t_Trees trees;
  trees.allocate(1);
  trees[0] = onePerimeterTree(ClipperLib::Paths{square(10000, 10000, 10000)});
  brimRaft.addRaftLayers(plan.get(), trees, 1, ClipperLib::Paths(), layers);
  ASSERT_EQ(layers.size(), 3u);
  const double heights[3] = {params.raftTopLayerHeightMM, params.raftLayerHeightMM, params.raftLayerHeightMM};
  double top = 0.0;
  int lastSign = 0;
  for (size_t k = 0; k < 3; ++k) {
    const Layer &l = *layers[k];
    EXPECT_EQ(l.m_SliceId, -int(k + 1));
    EXPECT_NEAR(l.thickness(), heights[k], 1e-6) << "layer " << k;
    EXPECT_NEAR(l.zTopBuildSpace(), top, 1e-6) << "layer " << k << " sits under the one above";
    top -= heights[k];
    const auto lines = pathsWith(l, e_Raft);
    ASSERT_FALSE(lines.empty()) << "layer " << k;
    for (const t_PathPtr &p : lines) {
      EXPECT_EQ(p->getTool(), 0);
    }
    // Diagonal lines, turning a quarter from one layer to the next.
    const v2i a = lines.front()->outline().front(), b = lines.front()->outline().back();
    const int sign = (b.x - a.x) * (b.y - a.y) > 0 ? 1 : -1;
    EXPECT_NE(sign, lastSign) << "layer " << k;
    lastSign = sign;
  }
}

TEST(BrimRaftBuilder, CurvedSlicingBrimAndRaftRingTheShadowOfEverySlice)
{
  // Curved layers each touch the bed at their rim, the lowest one only near
  // the part's middle: the aids go around the widest slice, not the first.
  t_BrimRaftParameters params = touchingBrim();
  params.curvedSlicing = true;
  params.brimNumContours = 1;
  params.raftLayers = 1;
  params.raftTopLayers = 0;
  params.raftXYMarginMM = 0.0f;
  const BrimRaftBuilder brimRaft(params);
  t_Trees trees;
  trees.allocate(3);
  trees[0] = onePerimeterTree(ClipperLib::Paths{square(14000, 14000, 2000)});
  trees[1] = onePerimeterTree(ClipperLib::Paths{square(10000, 10000, 10000)});
  trees[2] = onePerimeterTree(ClipperLib::Paths{square(12000, 12000, 6000)});
  auto plan = uniformPlan(3, 0.2, 1.0);
  std::vector<BrimRaftBuilder::t_LayerPtr> layers;
  brimRaft.addRaftLayers(plan.get(), trees, 3, ClipperLib::Paths(), layers);
  brimRaft.addBrim(trees, 3, ClipperLib::Paths(), ClipperLib::Paths());

  ASSERT_EQ(trees[0]->paths.size(), 1u) << "in the first slice";
  const t_PathPtr &brim = trees[0]->paths.front();
  EXPECT_EQ(brim->m_PathType, e_Brim);
  const auto bb = PathTools::bbox(ClipperLib::Paths{toClipper(brim->outline())});
  EXPECT_NEAR(bb.mins.x, 10000 - int(c_W), 3);
  EXPECT_NEAR(bb.maxs.y, 20000 + int(c_W), 3);
  ASSERT_EQ(layers.size(), 1u);
  int lo = INT_MAX, hi = INT_MIN;
  for (const t_PathPtr &p : pathsWith(*layers.front(), e_Raft)) {
    for (const v2i &v : p->outline()) {
      lo = std::min(lo, v.x);
      hi = std::max(hi, v.x);
    }
  }
  EXPECT_LT(lo, 10000 + int(c_W)) << "the raft spans the widest slice";
  EXPECT_GT(hi, 20000 - int(c_W));
}

TEST(BrimRaftBuilder, BrimAndRaftTakeInATowerFootprintTheyReach)
{
  // Two brim loops reach 1.2 mm off the part (the first at one nozzle).
  t_BrimRaftParameters params = touchingBrim();
  params.brimNumContours = 2;
  params.raftLayers = 1;
  params.raftTopLayers = 0;
  params.raftXYMarginMM = 0.0f;
  const BrimRaftBuilder brimRaft(params);
  const ClipperLib::Paths part{square(10000, 10000, 10000)};
  struct t_Case
  {
    const char *name;
    int towerX; // the tower's footprint: 3 mm squares from there
    bool joined;
  };
  const t_Case cases[] = {{"beside", 20500, true}, {"far", 40000, false}};
  for (const t_Case &c : cases) {
    const ClipperLib::Paths tower{square(c.towerX, 10000, 3000)};
    t_Trees trees = partFromSecondSlice(part);
    brimRaft.addBrim(trees, 3, tower, ClipperLib::Paths());
    ASSERT_FALSE(trees[1]->paths.empty()) << c.name;
    int reach = INT_MIN;
    for (const t_PathPtr &p : trees[1]->paths) {
      reach = std::max(reach, PathTools::bbox(ClipperLib::Paths{toClipper(p->outline())}).maxs.x);
    }
    EXPECT_EQ(reach >= c.towerX + 3000, c.joined) << c.name << ": the brim rings the tower too";
    // The raft covers the tower either way: joined, or an island of its own.
    t_Trees first;
    first.allocate(1);
    first[0] = onePerimeterTree(part);
    std::vector<BrimRaftBuilder::t_LayerPtr> layers;
    auto plan = uniformPlan(1, 0.2, 1.0);
    brimRaft.addRaftLayers(plan.get(), first, 1, tower, layers);
    ASSERT_EQ(layers.size(), 1u) << c.name;
    int hi = INT_MIN;
    for (const t_PathPtr &p : pathsWith(*layers.front(), e_Raft)) {
      for (const v2i &v : p->outline()) {
        hi = std::max(hi, v.x);
      }
    }
    EXPECT_GT(hi, c.towerX + 2000) << c.name;
  }
}
