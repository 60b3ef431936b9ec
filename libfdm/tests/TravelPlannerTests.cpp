// Travels put off to the end of a layer are routed into their placeholders,
// within the router bound of the planner's record; travels retract only
// where they leave their island or run long.

#include "ToolpathTestHelpers.h"

#include "PerimeterTree.h"
#include "libfdm/TravelPlanner.h"

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

// A planner for one slice, a nozzle width of c_W, routing up to `bound`
// states.
TravelPlanner plannerBoundTo(int bound)
{
  t_TravelParameters p;
  p.maxNozzleDiameter = c_W;
  p.routerExpansionLimit = bound;
  p.retract.slices.resize(1);
  return TravelPlanner(p);
}

} // namespace

TEST(TravelPlanner, DelayedTravelsAreRoutedIntoTheirPlaceholders)
{
  // A hole between the ends: the travel goes round it.
  const ClipperLib::Paths plate{square(0, 0, 20000), PolygonFixtures::circle(10000, 10000, 3000, 48, false)};
  const TravelPlanner routing = plannerBoundTo(4000);
  TravelPlanner::TravelData td;
  routing.buildTravelData(perimeterTree(plate, c_W), ClipperLib::Paths(), td);
  TravelPlanner::t_LayerPtr layer(new Layer());
  const t_PathPtr kept(new Path({v2i(1000, 1000), v2i(2000, 1000)}, e_Infill, 0, 0, false));
  layer->addPath(kept);
  layer->addPath(t_PathPtr(new Path({v2i(0, 0), v2i(1, 1)}, e_Infill, 0, 0, false)));
  CurrentPos from;
  from.pos = v2i(3000, 10000);
  from.slice = 0;
  from.type = e_Infill;
  const v2i to(17000, 10000);
  int asked = 0;
  bool crossedLast = false;
  const TravelPlanner::t_RetractRule retract = [&asked, &crossedLast](const t_RetractParameters &, int,
                                                                      const std::vector<v2i> &, bool crossed,
                                                                      const CurrentPos &, v2i, PathType) {
    ++asked;
    crossedLast = crossed;
    return true;
  };
  std::vector<TravelPlanner::t_travel_call> calls;
  EXPECT_TRUE(routing.travelPath_delayed(0, from, to, e_Infill, 0, retract, calls, 1).isNull());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(asked, 0) << "nothing routed before the end of the layer";
  routing.processTravels(layer, td, calls);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(layer->getPaths().size(), 2u);
  EXPECT_EQ(layer->getPaths()[0].raw(), kept.raw());
  const t_PathPtr travel = layer->getPaths()[1];
  EXPECT_TRUE(travel->isTravel());
  EXPECT_EQ(travel->getTool(), 0);
  EXPECT_EQ(travel->outline().front(), from.pos);
  EXPECT_EQ(travel->outline().back(), to);
  EXPECT_GT(travel->outline().size(), 2u) << "routed round the hole";
  EXPECT_FALSE(crossedLast) << "the route crosses no perimeter";
  EXPECT_EQ(travel->m_PathType & e_NoRetract, 0u) << "the rule said retract";
  // A bound too low for any route: straight, taken as crossing.
  const t_PathPtr straight = plannerBoundTo(1).travelPath(0, from, to, e_Infill, 0, retract, td);
  EXPECT_EQ(straight->outline().size(), 2u);
  EXPECT_TRUE(crossedLast) << "no route found: taken as crossing";
}

struct t_RetractCase
{
  const char *name;
  v2i from, to;
  bool retracts;
};

class TravelRetraction : public testing::TestWithParam<t_RetractCase>
{
};

TEST_P(TravelRetraction, OnlyWhereTheRouteCrossesAPerimeterOrRunsLong)
{
  // A 40 mm plate with a hole of r = 3 mm in its middle, and a 10 mm island
  // beside it; travels no longer than 20 mm retract only when they leave
  // their island.
  const t_RetractCase &c = GetParam();
  const ClipperLib::Paths region{square(0, 0, 40000), PolygonFixtures::circle(20000, 20000, 3000, 48, false),
                                 square(50000, 0, 10000)};
  const TravelPlanner routing = plannerBoundTo(4000);
  TravelPlanner::TravelData td;
  routing.buildTravelData(perimeterTree(region, c_W), ClipperLib::Paths(), td);
  CurrentPos from;
  from.pos = c.from;
  from.slice = 0;
  from.type = e_Infill;
  const t_PathPtr t = routing.travelPath(0, from, c.to, e_Infill, 0, shouldRetract, td);
  EXPECT_EQ(t->outline().front(), c.from);
  EXPECT_EQ(t->outline().back(), c.to);
  EXPECT_EQ((t->m_PathType & e_NoRetract) == 0, c.retracts);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TravelRetraction,
    testing::Values(t_RetractCase{"RoundTheHole", v2i(15000, 20000), v2i(25000, 20000), false},
                    t_RetractCase{"ShortAndStraight", v2i(2000, 2000), v2i(9000, 2000), false},
                    t_RetractCase{"ToTheOtherIsland", v2i(36000, 5000), v2i(54000, 5000), true},
                    t_RetractCase{"LongerThanTheThreshold", v2i(2000, 2000), v2i(2000, 37000), true}),
    [](const testing::TestParamInfo<t_RetractCase> &i) { return std::string(i.param.name); });
