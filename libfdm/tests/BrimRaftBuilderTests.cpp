// The brim (loops around the first slice with content) and the raft layers
// under the part.

#include "ToolpathTestHelpers.h"

#include "libfdm/BrimRaftBuilder.h"
#include "libfdm/ShieldTowerBuilder.h"

#include <climits>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

// Trees of three slices; the first one empty.
ShieldTowerBuilder::t_Trees partFromSecondSlice(const ClipperLib::Paths &part)
{
  ShieldTowerBuilder::t_Trees trees;
  trees.allocate(3);
  trees[0] = ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
  trees[1] = onePerimeterTree(part);
  trees[2] = onePerimeterTree(part);
  return trees;
}

// The builder with the arc tolerance and nozzle width start() would give it.
struct t_Builders
{
  const double arc = 2.0;
  const float nozzle = c_W;
  ShieldTowerBuilder tower;
  BrimRaftBuilder brimRaft;

  explicit t_Builders(const MetricsFDM *m) : tower(m, arc, nozzle), brimRaft(m, arc, tower) {}
};

} // namespace

TEST_F(ToolpathFixture, BrimLoopsRingTheFirstSliceWithContentOneNozzleApart)
{
  m->add_brim = true;
  m->brim_num_contours = 3;
  m->brim_distance_to_print_mm = 0.0f;
  m->gen_shield = false;
  m->gen_tower = false;
  t_Builders b(m.get());
  ShieldTowerBuilder::t_Trees trees = partFromSecondSlice(ClipperLib::Paths{square(10000, 10000, 10000)});
  ShieldTowerBuilder::t_Box2i box;
  box.addPoint(v2i(10000, 10000));
  box.addPoint(v2i(20000, 20000));
  b.brimRaft.addBrim(trees, 3, {0}, box, ClipperLib::Paths());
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

TEST_F(ToolpathFixture, RaftLayersStackUnderTheLowestLayerWithAlternatingLines)
{
  m->add_raft = true;
  m->raft_layers = 3;
  m->raft_top_layers = 1;
  m->raft_extruder = 0;
  m->raft_offset_mm = 0.0f;
  m->gen_shield = false;
  m->gen_tower = false;
  t_Builders b(m.get());
  auto plan = uniformPlan(2, 0.2, 1.0);
  ShieldTowerBuilder::t_Box2i box;
  std::vector<BrimRaftBuilder::t_LayerPtr> layers;
  ShieldTowerBuilder::t_Trees trees;
  trees.allocate(1);
  trees[0] = onePerimeterTree(ClipperLib::Paths{square(10000, 10000, 10000)});
  b.brimRaft.addRaftLayers(plan.get(), trees, 1, {0}, box, layers);
  ASSERT_EQ(layers.size(), 3u);
  const double heights[3] = {m->raft_top_layer_height_mm, m->raft_layer_height_mm, m->raft_layer_height_mm};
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

TEST_F(ToolpathFixture, CurvedSlicingBrimAndRaftRingTheShadowOfEverySlice)
{
  // Curved layers each touch the bed at their rim, the lowest one only near
  // the part's middle: the aids go around the widest slice, not the first.
  m->curved_slicing = true;
  m->brim_num_contours = 1;
  m->brim_distance_to_print_mm = 0.0f;
  m->raft_layers = 1;
  m->raft_top_layers = 0;
  m->raft_extruder = 0;
  m->raft_xy_margin_mm = 0.0f;
  m->gen_shield = false;
  m->gen_tower = false;
  t_Builders b(m.get());
  ShieldTowerBuilder::t_Trees trees;
  trees.allocate(3);
  trees[0] = onePerimeterTree(ClipperLib::Paths{square(14000, 14000, 2000)});
  trees[1] = onePerimeterTree(ClipperLib::Paths{square(10000, 10000, 10000)});
  trees[2] = onePerimeterTree(ClipperLib::Paths{square(12000, 12000, 6000)});
  ShieldTowerBuilder::t_Box2i box;
  auto plan = uniformPlan(3, 0.2, 1.0);
  std::vector<BrimRaftBuilder::t_LayerPtr> layers;
  b.brimRaft.addRaftLayers(plan.get(), trees, 3, {0}, box, layers);
  b.brimRaft.addBrim(trees, 3, {0}, box, ClipperLib::Paths());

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
