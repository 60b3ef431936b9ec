// The shield around the print and the prime tower's footprint.

#include "ToolpathTestHelpers.h"

#include "libfdm/ShieldTowerBuilder.h"

using namespace ToolpathTest;
using PolygonFixtures::square;

TEST(ShieldTowerBuilder, ShieldEnclosesEverySliceAboveAndAddsItsBrimOnTheFirst)
{
  // One loop 2 mm off the part, two more on the first slice.
  t_ShieldTowerParameters params;
  params.genShield = true;
  params.shieldBrimNumContours = 2;
  params.arcTolerance = 2.0;
  const ShieldTowerBuilder builder(params);
  // Small, small, then wide on top.
  auto plan = uniformPlan(3);
  ShieldTowerBuilder::t_Trees trees;
  trees.allocate(3);
  trees[0] = onePerimeterTree(ClipperLib::Paths{square(20000, 20000, 5000)});
  trees[1] = onePerimeterTree(ClipperLib::Paths{square(20000, 20000, 5000)});
  trees[2] = onePerimeterTree(ClipperLib::Paths{square(10000, 10000, 30000)});
  ClipperLib::Paths footprint;
  builder.generateShield(plan.get(), trees, footprint);
  const size_t expected[3] = {3, 1, 1};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(trees[i]->paths.size(), expected[i]) << "slice " << i;
    for (const t_PathPtr &p : trees[i]->paths) {
      EXPECT_EQ(p->m_PathType, e_Shield);
      EXPECT_TRUE(p->isCyclic());
      // Clear of the wide top by the distance and a nozzle, on every slice.
      const auto bb = PathTools::bbox(ClipperLib::Paths{toClipper(p->outline())});
      EXPECT_LE(bb.mins.x, 10000 - 2000 - int(c_W) + 3) << "slice " << i;
      EXPECT_GE(bb.maxs.x, 40000 + 2000 + int(c_W) - 3) << "slice " << i;
    }
  }
  // The footprint handed to the brim is the first slice's own outline.
  ASSERT_FALSE(footprint.empty());
  const auto fb = PathTools::bbox(footprint);
  EXPECT_NEAR(fb.mins.x, 20000 - 2000 - int(c_W), 3);
}

TEST(ShieldTowerBuilder, TowerFootprintGrowsTheOutlineByItsBrim)
{
  t_ShieldTowerParameters params;
  params.towerBrimNumContours = 2;
  params.maxNozzleDiameter = 0.0f;
  ShieldTowerBuilder::t_Box2i box;
  box.addPoint(v2i(50000, 50000));
  box.addPoint(v2i(60000, 60000));
  ClipperLib::Paths none;
  ShieldTowerBuilder(params).computeTowerFootprint({0, 1}, box, none);
  EXPECT_TRUE(none.empty()) << "no nozzle width: no tower";
  params.maxNozzleDiameter = c_W;
  const ShieldTowerBuilder builder(params);
  ClipperLib::Paths outline, footprint;
  builder.computeTowerOutline({0, 1}, box, outline);
  builder.computeTowerFootprint({0, 1}, box, footprint);
  ASSERT_EQ(outline.size(), 1u);
  ASSERT_EQ(footprint.size(), 1u);
  const auto ob = PathTools::bbox(outline), fb = PathTools::bbox(footprint);
  const int grow = 3 * int(c_W);
  EXPECT_EQ(fb.mins.x, ob.mins.x - grow);
  EXPECT_EQ(fb.maxs.y, ob.maxs.y + grow);
  // Off the part's lower left corner, up to it at most.
  EXPECT_LE(fb.maxs.x, 50000);
  EXPECT_LE(fb.maxs.y, 50000);
}
