// Which slices print as a spiral: decided from the bottom up against the
// footprint of the slice below, forgotten by begin().

#include "ToolpathTestHelpers.h"

#include "libfdm/SpiralLayers.h"

using namespace ToolpathTest;
using PolygonFixtures::square;

TEST(SpiralLayers, FollowTheFootprintOfTheSliceBelow)
{
  struct t_Case
  {
    const char *name;
    bool autoSpiralize;
    bool force;
    std::vector<int> sides;     // square side of each slice, grid units
    std::vector<bool> expected; // spiral or not, per slice
  };
  // The nozzle is 400 units wide: a change of 100 is within it, one of
  // 10000 is not.  The first slice has nothing below to follow.
  const t_Case cases[] = {
      {"steady wall", true, false, {10000, 10000, 10100, 20000, 20000}, {false, true, true, false, true}},
      {"off", false, false, {10000, 10000, 10000}, {false, false, false}},
      {"forced", true, true, {10000, 20000, 5000}, {true, true, true}},
  };
  for (const t_Case &c : cases) {
    t_SpiralParameters params;
    params.autoSpiralize = c.autoSpiralize;
    params.forceAutoSpiralize = c.force;
    SpiralLayers spiral(params);
    spiral.begin(int(c.sides.size()));
    EXPECT_FALSE(spiral.isSpiral(0)) << c.name << ": nothing decided yet";
    for (size_t i = 0; i < c.sides.size(); ++i) {
      spiral.addSlice(int(i), onePerimeterTree(ClipperLib::Paths{square(0, 0, c.sides[i])}));
    }
    for (size_t i = 0; i < c.sides.size(); ++i) {
      EXPECT_EQ(spiral.isSpiral(int(i)), bool(c.expected[i])) << c.name << ", slice " << i;
    }
    spiral.begin(int(c.sides.size()));
    EXPECT_FALSE(spiral.isSpiral(1)) << c.name << ": a new run forgets";
  }
}

TEST(SpiralLayers, RefuseATreeWithMoreThanOnePerimeterOrOtherPaths)
{
  t_SpiralParameters params;
  params.forceAutoSpiralize = true;
  SpiralLayers spiral(params);
  const ClipperLib::Paths region{square(0, 0, 10000)};
  ClipperLib::Paths out;
  EXPECT_TRUE(spiral.canBeSpiralized(1, region, onePerimeterTree(region), out));
  EXPECT_EQ(out, region);
  t_Node two = onePerimeterTree(region);
  two->children.push_back(onePerimeterTree(ClipperLib::Paths{square(20000, 0, 5000)})->children.front());
  EXPECT_FALSE(spiral.canBeSpiralized(1, region, two, out));
  t_Node infill = onePerimeterTree(region);
  infill->children.front()->children.front()->paths.push_back(
      t_PathPtr(new Path({v2i(100, 100), v2i(900, 900)}, e_Infill, 0, 0, false)));
  EXPECT_FALSE(spiral.canBeSpiralized(1, region, infill, out));
}
