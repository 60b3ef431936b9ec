// Path ordering: seams on corners, entry points, the nozzle-state cost, the
// tree walk and nearest-next order, dependency order, the runs of a layer
// (extruders, printed-first brushes, alternating brushes, the prime tower),
// and the retraction rule.

#include "ToolpathTestHelpers.h"

#include "libfdm/PathOrdering.h"
#include "libfdm/SeamPlacer.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libfdm/TravelPlanner.h"

#include <random>

using namespace ToolpathTest;
using PolygonFixtures::square;
using ToolpathCommon::newTreeNode;

namespace {

// Takes the ring without its closing vertex and repeats the first one at the end, so four corners
// give five stored vertices. The size checks in the seam tests count that repeat. The ring must
// not be empty, since front() is read.
t_PathPtr loopPath(const std::vector<v2i> &ring, uint32_t type, int tool = 0)
{
  std::vector<v2i> o = ring;
  o.push_back(o.front());
  return t_PathPtr(new Path(o, PathType(type), tool, 0, true));
}

// The index defaults to 0, so the paths of a test fall into one index group unless it says
// otherwise. KeysGroupPathsByIndexThenTypePriority passes other values to get several groups.
t_PathPtr linePath(v2i a, v2i b, uint32_t type = e_Infill, int tool = 0, int index = 0)
{
  return t_PathPtr(new Path({a, b}, PathType(type), tool, index, false));
}

// root -> group of extruder 0 -> one perimeter node holding `paths`.
t_Node treeWith(const std::vector<t_PathPtr> &paths)
{
  // After the type, newTreeNode takes brush, extruder and index. The root carries -1 for all
  // three, the group has brush and extruder but index -1, and the perimeter node has all of them
  // set.
  t_Node root = newTreeNode(PathType(0), -1, -1, -1);
  t_Node group = newTreeNode(PathType(0), 0, 0, -1);
  t_Node perim = newTreeNode(e_Perimeter, 0, 0, 0);
  // The node shares the path objects with the caller. A test that keeps its t_PathPtr therefore
  // sees the seam shift and the flag changes made through the tree.
  perim->paths = paths;
  group->children.push_back(perim);
  root->children.push_back(group);
  return root;
}

// Compares exactly, without tolerance: both coordinates must be at an extreme of the square. A
// vertex inside a side matches on one axis only and is rejected.
bool isCorner(const v2i &v, int x, int y, int s)
{
  return (v.x == x || v.x == x + s) && (v.y == y || v.y == y + s);
}

} // namespace

// Outer perimeters of squares whose sides carry ten or more collinear
// vertices, generated at seeded random sizes, places, vertex counts and
// starting vertices: the seam lands on a corner.
class SeamOnCorners : public testing::TestWithParam<int>
{
};

TEST_P(SeamOnCorners, OfSquaresWithTenOrMoreVerticesPerSide)
{
  // The test parameter is the seed, so a failing instance can be run again with the same square.
  std::mt19937 rng{unsigned(GetParam())};
  std::uniform_int_distribution<int> side(5000, 30000), pos(0, 20000), count(10, 40), start(0, 1000);
  // The declarators are evaluated from left to right, and the starting vertex is drawn after them.
  // Changing the order of the draws gives each seed a different square.
  const int s = side(rng), x = pos(rng), y = pos(rng), k = count(rng);
  t_PathPtr perim = loopPath(denseSquare(x, y, s, k, start(rng)), e_Perimeter | e_OuterPerimeter);
  t_Node tree = treeWith({perim});
  const SeamPlacer seams;
  std::vector<v2i> zippers;
  // Spans -100000 to 200000 on both axes, while the squares reach at most 20000 + 30000 = 50000.
  // All four corners are supported alike, so support cannot favour one.
  const ClipperLib::Paths supported{square(-100000, -100000, 300000)};
  seams.determinePerimeterZippers(3, false, ToolpathProcessor::v2f(0, 0), 0.6, tree, {}, supported, zippers);
  // A cleared e_FreeStart means the seam is fixed at the first vertex. If it were set, later
  // ordering could enter the loop elsewhere and the corner check below would say nothing about the
  // print.
  EXPECT_EQ(perim->m_PathType & e_FreeStart, 0u) << "k = " << k;
  EXPECT_TRUE(isCorner(perim->outline().front(), x, y, s))
      << "k = " << k << ", seam at " << perim->outline().front().x << "," << perim->outline().front().y;
  // Moving the start must also move the repeated closing vertex, or the loop would no longer end
  // where it begins.
  EXPECT_EQ(perim->outline().front(), perim->outline().back());
  ASSERT_EQ(zippers.size(), 1u);
  EXPECT_EQ(zippers[0], perim->outline().front());
}

// testing::Range leaves out its end value, so this runs seeds 1 to 16.
INSTANTIATE_TEST_SUITE_P(Seeds, SeamOnCorners, testing::Range(1, 17));

TEST(SeamPlacement, SeamsAreFreeWithoutDominantCornersAndOnHoles)
{
  const SeamPlacer seams;
  const ClipperLib::Paths supported{square(-100000, -100000, 300000)};
  // Two vertices per side: nine stored vertices, spread scores.
  t_PathPtr sparse = loopPath(denseSquare(0, 0, 10000, 2, 1), e_Perimeter | e_OuterPerimeter);
  // An evenly sampled circle: equal scores.
  std::vector<v2i> circle;
  for (const ClipperLib::IntPoint &q : PolygonFixtures::circle(0, 0, 8000, 64)) {
    circle.push_back(v2i(int(q.X), int(q.Y)));
  }
  t_PathPtr round = loopPath(circle, e_Perimeter | e_OuterPerimeter);
  // A copy, because the path itself is handed to the seam placer. The comparison after the call
  // shows that a loop without a preferred corner keeps its vertex order too.
  const std::vector<v2i> roundBefore = round->outline();
  // The hole has twelve vertices per side, as dense as the squares that get a corner seam, but
  // lacks e_OuterPerimeter. Its free start thus comes from the type and not from the shape.
  t_PathPtr hole = loopPath(denseSquare(0, 0, 3000, 12, 5), e_Perimeter);
  t_PathPtr shell = loopPath(denseSquare(0, 0, 2000, 12, 5), e_Shell);
  t_Node tree = treeWith({sparse, round, hole, shell});
  std::vector<v2i> zippers;
  seams.determinePerimeterZippers(1, false, ToolpathProcessor::v2f(0, 0), 0.2, tree, {}, supported, zippers);
  EXPECT_NE(sparse->m_PathType & e_FreeStart, 0u);
  EXPECT_NE(round->m_PathType & e_FreeStart, 0u);
  EXPECT_EQ(round->outline(), roundBefore);
  EXPECT_NE(hole->m_PathType & e_FreeStart, 0u);
  EXPECT_EQ(shell->m_PathType & e_FreeStart, 0u);
  EXPECT_EQ(zippers.size(), 3u) << "one per perimeter, none for the shell";
}

TEST(SeamPlacement, SeamsPreferSupportedCornersAndTheSeamAbove)
{
  const SeamPlacer seams;
  // Supported: the left half only.  The seam takes a corner there.
  const ClipperLib::Paths leftHalf{square(-5000, -5000, 10000)};
  // With 20 vertices per side the corners are at ring positions 0, 20, 40 and 60. Starting at 25
  // puts the first stored vertex inside a side, so a seam on a corner can only come from rotating
  // the loop.
  t_PathPtr perim = loopPath(denseSquare(0, 0, 10000, 20, 25), e_Perimeter | e_OuterPerimeter);
  std::vector<v2i> zippers;
  // The supported square spans -5000 to 5000 on both axes, so (0, 0) is the one corner of the part
  // inside it and the expected seam is unique.
  seams.determinePerimeterZippers(1, false, ToolpathProcessor::v2f(0, 0), 0.2, treeWith({perim}), {},
                                  leftHalf, zippers);
  EXPECT_EQ(perim->outline().front(), v2i(0, 0));
  // All supported, and the seam above near (10 mm, 10 mm): that corner wins
  // over the first of four equal corners.
  const ClipperLib::Paths all{square(-100000, -100000, 300000)};
  t_PathPtr again = loopPath(denseSquare(0, 0, 10000, 20, 25), e_Perimeter | e_OuterPerimeter);
  zippers.clear();
  // The seam above is 100 units off the corner on each axis, not on a vertex. The test thus covers
  // attraction to a nearby seam and not just an exact match.
  seams.determinePerimeterZippers(1, false, ToolpathProcessor::v2f(0, 0), 0.2, treeWith({again}),
                                  {v2i(10100, 10100)}, all, zippers);
  EXPECT_EQ(again->outline().front(), v2i(10000, 10000));
}

TEST(SeamPlacement, SpiralSlicesAlignTheirSeamWithTheSliceAbove)
{
  const SeamPlacer seams;
  const ClipperLib::Paths all{square(-100000, -100000, 300000)};
  // The seam above projects onto the middle of the bottom side.
  t_PathPtr perim =
      loopPath({v2i(0, 0), v2i(10000, 0), v2i(10000, 10000), v2i(0, 10000)}, e_Perimeter | e_OuterPerimeter);
  std::vector<v2i> zippers;
  seams.determinePerimeterZippers(1, true, ToolpathProcessor::v2f(0, 0), 0.2, treeWith({perim}),
                                  {v2i(4321, -50)}, all, zippers);
  // Five stored vertices plus the inserted projection make six. (4321, -50) projects onto the side
  // y = 0 at (4321, 0), which then becomes both the first and the last vertex.
  EXPECT_EQ(perim->outline().size(), 6u);
  EXPECT_EQ(perim->outline().front(), v2i(4321, 0));
  EXPECT_EQ(perim->outline().back(), v2i(4321, 0));
  // A projection on an existing vertex adds none.
  t_PathPtr onVertex =
      loopPath({v2i(0, 0), v2i(10000, 0), v2i(10000, 10000), v2i(0, 10000)}, e_Perimeter | e_OuterPerimeter);
  zippers.clear();
  // (10050, 10040) lies beyond the corner in both directions, so the nearest point of the outline
  // is the vertex (10000, 10000). The loop is rotated to it and keeps its five vertices.
  seams.determinePerimeterZippers(1, true, ToolpathProcessor::v2f(0, 0), 0.2, treeWith({onVertex}),
                                  {v2i(10050, 10040)}, all, zippers);
  EXPECT_EQ(onVertex->outline().size(), 5u);
  EXPECT_EQ(onVertex->outline().front(), v2i(10000, 10000));
}

TEST(SeamPlacement, EntryPointsLieInsidePerimetersAndBeyondBridgeEnds)
{
  // Perimeters are entered 1.2 mm inside (retract_perimeter_safety_distance_mm).
  t_SeamParameters inwards;
  inwards.retractInwards = true;
  inwards.safetyDistanceMM = 1.2f;
  const SeamPlacer seams(inwards);
  t_TravelParameters travel;
  travel.maxNozzleDiameter = c_W;
  const TravelPlanner planner(travel);
  t_PathPtr wide =
      loopPath({v2i(0, 0), v2i(20000, 0), v2i(20000, 20000), v2i(0, 20000)}, e_Perimeter | e_OuterPerimeter);
  t_PathPtr narrow = loopPath({v2i(0, 30000), v2i(20000, 30000), v2i(20000, 31000), v2i(0, 31000)},
                              e_Perimeter | e_OuterPerimeter);
  ToolpathProcessor::TravelData td;
  // The travel data must be built from both perimeters before determinePathStart is called, since
  // the entry points are searched inside its contours.
  planner.buildTravelData(treeWith({wide, narrow}), ClipperLib::Paths(), td);
  // Around a wide part: about 1.2 mm inside, from the first vertex.
  const v2i in = seams.determinePathStart(wide, false, td);
  // 1.2 mm is 1200 units. The tolerance of 25 leaves room for the search, and the two sign checks
  // below make sure that the point lies towards the inside, for example near (849, 849) on the
  // diagonal.
  EXPECT_NEAR(std::hypot(in.x, in.y), 1200.0, 25.0);
  EXPECT_GT(in.x, 0);
  EXPECT_GT(in.y, 0);
  // Around a 1 mm wide part: halfway to the last inside point found.
  const v2i half = seams.determinePathStart(narrow, false, td);
  EXPECT_TRUE(PathTools::pointInPolygon(ClipperLib::IntPoint(half.x, half.y, 0), td.contours[0], false));
  // The first vertex is (0, 30000). The entry must stay closer to it than the 1200 units used in
  // the wide part, as the strip is only 1000 units across.
  EXPECT_LT(std::hypot(half.x - 0.0, half.y - 30000.0), 1000.0);
  // Spiral slices start on the perimeter itself.
  EXPECT_EQ(seams.determinePathStart(wide, true, td), v2i(0, 0));
  // A bridge from (0,0) to (1000,0) with a 400-unit nozzle starts at (-440,0).
  EXPECT_EQ(seams.determinePathStart(linePath(v2i(0, 0), v2i(1000, 0), e_Bridge), false, td), v2i(-440, 0));
}

TEST(NozzleState, CostsShortHopsByTheirTurnsAndOthersBySquaredLength)
{
  // The threshold is a static member shared by all nozzle states, so each test that depends on it
  // sets its own value first. Here it is 5,120,000 squared units, a distance of about 2263 units.
  CurrentPos::small_sq_distance_threshold = uint64_t(32.0 * 400.0 * 400.0);
  CurrentPos from;
  from.pos = v2i(0, 0);
  from.dir = CurrentPos::v2f(1, 0);
  CurrentPos to;
  to.pos = v2i(10, 0);
  to.type = e_Perimeter;
  to.dir = CurrentPos::v2f(1, 0);
  // The hop of 10 units is below the threshold, so its length adds nothing. With the same
  // direction at both ends there is no turn to pay for either.
  EXPECT_DOUBLE_EQ(from.timeTo(to), 0.0);
  to.dir = CurrentPos::v2f(-1, 0);
  // Arriving against the direction of departure is a full turn back and costs 1.
  EXPECT_DOUBLE_EQ(from.timeTo(to), 1.0);
  to.type = e_Perimeter | e_OuterPerimeter;
  // The same turn onto an outer perimeter costs 100 more. The shell case below carries the same
  // outer flag without that surcharge, and setting `mixed` brings it back.
  EXPECT_DOUBLE_EQ(from.timeTo(to), 101.0);
  to.type = e_Shell | e_OuterPerimeter;
  EXPECT_DOUBLE_EQ(from.timeTo(to), 1.0);
  to.mixed = true;
  EXPECT_DOUBLE_EQ(from.timeTo(to), 101.0);
  to.mixed = false;
  to.type = e_Brim;
  to.pos = v2i(3000, 0);
  // 3000 squared is 9,000,000, which is above 5,120,000, so the length counts now. The remaining 1
  // is the turn, as to.dir still points backwards.
  EXPECT_DOUBLE_EQ(from.timeTo(to), 9000001.0) << "beyond the threshold every move costs its squared length";
}

TEST(NozzleState, TangentsOfOpenAndClosedPaths)
{
  t_PathPtr open = linePath(v2i(0, 0), v2i(10, 0));
  // Adds a right-angle bend at vertex 1. The incoming direction (1, 0) and the outgoing (0, 1)
  // average to (0.707, 0.707) once normalised.
  open->outline().push_back(v2i(10, 10));
  const CurrentPos mid = posAndTangentAt(3, open, 1, true);
  EXPECT_NEAR(mid.dir.x, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(mid.dir.y, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(mid.slice, 3);
  EXPECT_EQ(mid.extruder, 0);
  const t_PathPtr sq = loopPath({v2i(0, 0), v2i(10, 0), v2i(10, 10), v2i(0, 10)}, e_Perimeter);
  // Indices 0 and 4 are the same point of the closed loop, so the tangent has to wrap around the
  // seam. Treated as open ends they would give (1, 0) and (0, -1) instead of one shared direction.
  const CurrentPos a = posAndTangentAt(0, sq, 0, true), b = posAndTangentAt(0, sq, 4, true);
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.dir, b.dir);
  const CurrentPos back = posAndTangentAt(0, sq, 0, false);
  EXPECT_EQ(back.dir, CurrentPos::v2f(-a.dir.x, -a.dir.y));
}

TEST_F(ToolpathFixture, KeysGroupPathsByIndexThenTypePriority)
{
  t_PathOrderParameters params = pathOrderParameters(*m);
  EXPECT_EQ(typePriority(params, e_Shell | e_Perimeter), 4);
  EXPECT_EQ(typePriority(params, e_Cover | e_Infill), 0);
  EXPECT_EQ(typePriority(params, e_Bridge), -1);
  // The x of each end point serves as the path's name in the checks below. Index 0 goes first, and
  // within it the perimeter (4) precedes the shell (2). The two perimeters of index 1 form one
  // group in their stored order, 1 and then 3.
  std::vector<t_PathPtr> paths = {
      linePath(v2i(0, 0), v2i(1, 0), e_Perimeter, 0, 1), linePath(v2i(0, 0), v2i(2, 0), e_Shell, 0, 0),
      linePath(v2i(0, 0), v2i(3, 0), e_Perimeter, 0, 1), linePath(v2i(0, 0), v2i(4, 0), e_Perimeter, 0, 0)};
  std::vector<std::vector<t_PathPtr>> groups;
  prioritySortAndSplit(params, paths, groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0][0]->outline().back().x, 4);
  EXPECT_EQ(groups[1][0]->outline().back().x, 2);
  ASSERT_EQ(groups[2].size(), 2u);
  EXPECT_EQ(groups[2][0]->outline().back().x, 1);
  EXPECT_EQ(groups[2][1]->outline().back().x, 3);
  // With the defaults off, the priorities come from the settings. The parameters were filled
  // before this switch, so they have to be fetched again.
  m->path_priority_use_default = false;
  params = pathOrderParameters(*m);
  EXPECT_EQ(typePriority(params, e_Bridge), m->path_priority_bridge);
  EXPECT_EQ(typePriority(params, e_Infill), m->path_priority_infill);
}

TEST_F(ToolpathFixture, PathsAreEnteredAtTheirCheapestVertexAndDirection)
{
  // With a threshold of 0, any move of non-zero length is costed by its squared length, so
  // distance decides the choices below.
  CurrentPos::small_sq_distance_threshold = 0;
  CurrentPos from;
  from.pos = v2i(0, 0);
  // A perimeter with a fixed seam: first vertex, stored direction, unless
  // reversing is allowed and cheaper.
  const t_PathPtr fixed = loopPath({v2i(100, 0), v2i(200, 0), v2i(200, 100), v2i(100, 100)}, e_Perimeter);
  const t_PathDestination d = closestDestinationOnPath(false, 0, fixed, from);
  EXPECT_EQ(d.index, 0);
  EXPECT_FALSE(d.reversed);
  // Open path with equal ends: entered at its first vertex.
  const t_PathPtr symmetric = linePath(v2i(-100, 50), v2i(100, 50));
  const t_PathPtr sym = symmetric;
  // Both ends are 100 units aside and 50 up, a squared distance of 12500 each. On this tie the
  // first vertex wins, which keeps the result stable.
  const t_PathDestination e = closestDestinationOnPath(false, 0, sym, from);
  EXPECT_EQ(e.index, 0);
  EXPECT_FALSE(e.reversed);
  // A free closed path entered at vertex 3 against its direction runs 3, 2,
  // 1, 0, ..., 3.
  const t_PathPtr loop =
      loopPath({v2i(0, 500), v2i(100, 500), v2i(100, 600), v2i(10, 1), v2i(0, 600)}, e_Shell);
  const t_PathDestination f = closestDestinationOnPath(true, 0, loop, from);
  // Vertex 3 at (10, 1) has a squared distance of 101, while the next nearest, (0, 500), has
  // 250000.
  EXPECT_EQ(f.index, 3);
  // The destination is written out by hand, so the reversed case is tested whatever direction the
  // search picked. The old closing vertex is dropped and the new start repeated, which keeps six
  // stored vertices.
  applyDestination(loop, {3, true, 0.0});
  const std::vector<v2i> expected = {v2i(10, 1),  v2i(100, 600), v2i(100, 500),
                                     v2i(0, 500), v2i(0, 600),   v2i(10, 1)};
  EXPECT_EQ(loop->outline(), expected);
  EXPECT_TRUE(loop->m_Reversed);
}

TEST(PathOrder, NearestNextKeepsTheStoredOrderOnTiesAndGoesNearestOtherwise)
{
  CurrentPos::small_sq_distance_threshold = 0;
  CurrentPos from;
  std::vector<t_PathPtr> paths = {linePath(v2i(5000, 0), v2i(6000, 0)), linePath(v2i(100, 0), v2i(200, 0)),
                                  linePath(v2i(3000, 0), v2i(2000, 0))};
  // Sorts in place and returns the state after the last path. From the origin the nearest entry is
  // 100, which ends at 200. From there 2000 is nearer than 5000, and that path ends at 3000,
  // leaving 5000 to 6000 for last.
  const CurrentPos end = sort(t_PathOrderParameters(), false, 0, paths, from);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0]->outline().front(), v2i(100, 0));
  EXPECT_EQ(paths[1]->outline().front(), v2i(2000, 0)) << "entered from its nearer end, reversed";
  EXPECT_TRUE(paths[1]->m_Reversed);
  EXPECT_EQ(paths[2]->outline().front(), v2i(5000, 0));
  EXPECT_EQ(end.pos, v2i(6000, 0));
}

TEST_F(ToolpathFixture, DependenciesOrderTheirPathsAndCyclesAreDroppedWithADiagnostic)
{
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  auto plan = uniformPlan(1);
  ToolpathProcessor::t_LayerPtr layer(new Layer(0, 0.0, 0.0, 0.2));
  ToolpathProcessor::TravelData td;
  t_Node node = newTreeNode(e_Infill, 0, 0, 1);
  node->paths = {linePath(v2i(0, 0), v2i(10, 0)), linePath(v2i(20, 0), v2i(30, 0)),
                 linePath(v2i(40, 0), v2i(50, 0))};
  // deps runs parallel to paths: `pending` counts the paths that must come first, and `dependents`
  // lists the indices released once this one is placed. Paths 0 and 1 wait for each other here, so
  // neither count can reach zero and path 2 alone is placed.
  node->deps.resize(3);
  node->deps[0].pending = 1;
  node->deps[1].pending = 1;
  node->deps[0].dependents = {1};
  node->deps[1].dependents = {0};
  ToolpathProcessor::t_IPathList out;
  testing::internal::CaptureStderr();
  tp.orderToolPaths_AddPaths(layer, false, td, node, CurrentPos(), out);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->getVertexPos(0).X, 40);
  EXPECT_EQ(err, "\n paths/deps = 3/3  -->  result = 1");
  // The dependency records are used up by the ordering, so a node has to be given new ones before
  // it can be ordered by them again.
  EXPECT_TRUE(node->deps.empty());
  // A chain: path 2 waits for 1, which waits for 0; the far path comes last.
  t_Node chain = newTreeNode(e_Infill, 0, 0, 1);
  chain->paths = {linePath(v2i(9000, 0), v2i(9100, 0)), linePath(v2i(20, 0), v2i(30, 0)),
                  linePath(v2i(0, 0), v2i(10, 0))};
  chain->deps.resize(3);
  chain->deps[0].dependents = {1};
  chain->deps[1].pending = 1;
  chain->deps[1].dependents = {2};
  chain->deps[2].pending = 1;
  out.clear();
  tp.orderToolPaths_AddPaths(layer, false, td, chain, CurrentPos(), out);
  ASSERT_EQ(out.size(), 3u);
  // Path 0 is the only one ready at the start. It goes first although it lies at x = 9000 and path
  // 2 begins at the origin, so a dependency outranks distance.
  EXPECT_EQ(out[0]->getVertexPos(0).X, 9000);
  // keep_order: as stored, whatever the nozzle position.
  t_Node kept = newTreeNode(e_Infill, 0, 0, 1);
  kept->keep_order = true;
  // The far path is stored first on purpose: going to the nearest from the origin would swap the
  // two.
  kept->paths = {linePath(v2i(9000, 0), v2i(9100, 0)), linePath(v2i(0, 0), v2i(10, 0))};
  out.clear();
  tp.orderToolPaths_AddPaths(layer, false, td, kept, CurrentPos(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->getVertexPos(0).X, 9000);
  EXPECT_EQ(out[1]->getVertexPos(0).X, 0);
}

namespace {

// A slice tree of groups, each with one infill line whose x marks the group.
t_Node groupsTree(const std::vector<std::pair<int, int>> &extruderAndBrush)
{
  // The pairs are (extruder, brush), whereas newTreeNode takes the brush first, hence eb.second
  // before eb.first. Group i gets a vertical line at x = 1000 * i, and placedGroups divides by
  // 1000 to get i back.
  t_Node root = newTreeNode(PathType(0), -1, -1, -1);
  int x = 0;
  for (const auto &eb : extruderAndBrush) {
    t_Node g = newTreeNode(PathType(0), eb.second, eb.first, -1);
    t_Node n = newTreeNode(e_Infill, eb.second, eb.first, 1);
    n->paths.push_back(linePath(v2i(x, 0), v2i(x, 100), e_Infill, eb.first));
    g->children.push_back(n);
    root->children.push_back(g);
    x += 1000;
  }
  return root;
}

// Group markers in the order the ordering placed them (computation order).
std::vector<int> placedGroups(const Layer &layer)
{
  std::vector<int> out;
  for (const t_PathPtr &p : layer.getPaths()) {
    // Tests for exactly e_Infill, so travels, supports and tower paths drop out. The marker
    // survives a reversed path, because both ends of a line have the same x.
    if (p->m_PathType == e_Infill) {
      out.push_back(p->outline().front().x / 1000);
    }
  }
  return out;
}

} // namespace

TEST_F(ToolpathFixture, RunsGoByExtruderDownOnEvenSlicesWithPrintedFirstBrushesBeforeTheirRun)
{
  auto plan = uniformPlan(4);
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  tp.m_MaxNozzleDiameter = c_W;
  m->brushes[3].printed_first = true;
  m->brushes[4].printed_first = true;
  tp.setupPasses(*plan, {});
  // Each call builds its own tree, because ordering may reverse the paths it is given. The list of
  // delayed travels, which the tower test passes on to processTravels, must stay empty here.
  auto order = [&](int slice, const std::vector<std::pair<int, int>> &groups) {
    CurrentPos out;
    bool tower = false;
    std::vector<ToolpathProcessor::t_travel_call> delayed;
    testing::internal::CaptureStderr();
    const ToolpathProcessor::t_LayerPtr l =
        tp.orderToolPaths(plan.get(), slice, false, ToolpathProcessor::t_Box2i(), {0, 1}, groupsTree(groups),
                          ClipperLib::Paths(), CurrentPos(), out, tower, delayed);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(delayed.empty());
    return placedGroups(*l);
  };
  // Runs (1,0), (0,1), (0,2).
  const std::vector<std::pair<int, int>> plain = {{1, 0}, {0, 1}, {0, 2}};
  // Extruder 0 owns groups 1 and 2 and extruder 1 owns group 0. Slice 0 places extruder 0's run
  // first, and slice 1 gives the exact mirror of that list.
  EXPECT_EQ(order(0, plain), std::vector<int>({1, 2, 0}));
  EXPECT_EQ(order(1, plain), std::vector<int>({0, 2, 1}));
  // A printed-first child (brush 3) of extruder 0 at position 3 goes right
  // after extruder 0's run; two of them (3, 4) in reverse there.
  EXPECT_EQ(order(0, {{5, 0}, {0, 1}, {1, 2}, {0, 3}}), std::vector<int>({1, 3, 2, 0}));
  // Extruder 0's ordinary run is group 1. Its printed-first groups follow as 4, 3, and then come
  // extruder 1 with group 2 and extruder 5 with group 0.
  EXPECT_EQ(order(0, {{5, 0}, {0, 1}, {1, 2}, {0, 3}, {0, 4}}), std::vector<int>({1, 4, 3, 2, 0}));
  // Printed first on an extruder without an ordinary run: at the end.
  EXPECT_EQ(order(0, {{5, 0}, {1, 1}, {0, 3}}), std::vector<int>({1, 0, 2}));
}

TEST_F(ToolpathFixture, AlternatingBrushesSkipEveryOtherSlice)
{
  m->alternate_brushes = true;
  auto plan = uniformPlan(6);
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  tp.m_MaxNozzleDiameter = c_W;
  tp.setupPasses(*plan, {});
  for (int slice = 0; slice < 6; ++slice) {
    CurrentPos out;
    bool tower = false;
    std::vector<ToolpathProcessor::t_travel_call> delayed;
    t_Node tree = groupsTree({{0, 2}});
    // Brush -1 marks a child that belongs to no brush. It hangs directly on the root, beside the
    // group of brush 2.
    t_Node anon = newTreeNode(e_Support, -1, 0, 1);
    anon->paths.push_back(linePath(v2i(7000, 0), v2i(7000, 100), e_Support));
    tree->children.push_back(anon);
    const ToolpathProcessor::t_LayerPtr l =
        tp.orderToolPaths(plan.get(), slice, false, ToolpathProcessor::t_Box2i(), {0}, tree,
                          ClipperLib::Paths(), CurrentPos(), out, tower, delayed);
    // Slices 0, 2 and 4 leave out brush 2, and slices 1, 3 and 5 keep it. The support line does
    // not disturb the count, since placedGroups looks for infill only.
    EXPECT_EQ(placedGroups(*l).size(), slice % 2 == 0 ? 0u : 1u) << "slice " << slice;
    EXPECT_EQ(pathsWith(*l, e_Support).size(), 1u) << "a child without brush is never skipped";
  }
}

TEST_F(ToolpathFixture, ExtruderChangesPrimeOnTheTowerWhichStartsOnce)
{
  m->gen_tower = true;
  auto plan = uniformPlan(4);
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  tp.m_MaxNozzleDiameter = c_W;
  tp.m_ArcTolerance = 5.0;
  tp.setupPasses(*plan, {});
  ToolpathProcessor::t_Box2i box;
  box.addPoint(v2i(20000, 20000));
  box.addPoint(v2i(40000, 40000));
  // Declared outside the loop because it carries over from slice to slice that the tower has been
  // started. Reset for each slice, it would let the start message appear again.
  bool tower = false;
  CurrentPos cur;
  cur.extruder = 0;
  std::string messages;
  // Slices are ordered from the top down, and each one begins in the nozzle state that the
  // previous one ended with, handed over through `cur`.
  for (int slice = 3; slice >= 0; --slice) {
    CurrentPos out;
    std::vector<ToolpathProcessor::t_travel_call> delayed;
    testing::internal::CaptureStderr();
    const ToolpathProcessor::t_LayerPtr l =
        tp.orderToolPaths(plan.get(), slice, false, box, {0, 1}, groupsTree({{0, 0}, {1, 1}}),
                          ClipperLib::Paths(), cur, out, tower, delayed);
    messages += testing::internal::GetCapturedStderr();
    tp.processTravels(l, ToolpathProcessor::TravelData(), delayed);
    cur = out;
    const auto towerPaths = pathsWith(*l, e_Tower);
    EXPECT_FALSE(towerPaths.empty());
    // The tower stands off the lower left corner of the print's box.
    for (const t_PathPtr &p : towerPaths) {
      for (const v2i &v : p->outline()) {
        EXPECT_LT(v.x, 20000);
        EXPECT_LT(v.y, 20000);
      }
    }
    // Its brim (12 loops) only on slice 0.
    size_t loops = 0;
    for (const t_PathPtr &p : towerPaths) {
      // The tower's own paths are open, so counting the closed ones counts the brim loops.
      loops += p->isCyclic() ? 1 : 0;
    }
    EXPECT_EQ(loops, slice == 0 ? size_t(m->tower_brim_num_contours) : 0u);
  }
  EXPECT_TRUE(tower);
  EXPECT_NE(messages.find("starting tower at layer 3"), std::string::npos);
  EXPECT_EQ(messages.find("starting tower at layer 2"), std::string::npos);
}

TEST(RetractionRule, Cases)
{
  // Slice 4 of five: travels up to 2 mm keep the filament, crossings below
  // 0.5 mm too.
  t_RetractParameters params;
  params.noRetractBelowLengthMM = 0.5f;
  // Five entries make index 4 the last one, the slice asked about in each case below.
  params.slices.resize(5);
  params.slices[4].maxLengthWithoutRetractMM = 2.0;
  const std::vector<v2i> shortTravel = {v2i(0, 0), v2i(1000, 0)};
  const std::vector<v2i> longTravel = {v2i(0, 0), v2i(3000, 0)};
  const std::vector<v2i> tiny = {v2i(0, 0), v2i(300, 0)};
  CurrentPos from;
  from.slice = 4;
  from.type = e_Infill;
  struct t_Case
  {
    const char *name;
    const std::vector<v2i> *pts;
    bool crossed;
    uint32_t fromType, toType;
    int fromSlice;
    bool supportRetract;
    bool retract;
  };
  // Lengths are 3 mm, 1 mm and 0.3 mm. A crossing of 1 mm retracts although it is under the 2 mm
  // limit, because crossings are held to 0.5 mm. Bridge to bridge keeps the filament even over 3
  // mm, and arriving from a perimeter of slice 5 retracts even over 0.3 mm.
  const t_Case cases[] = {
      {"crossing, from bridge to bridge", &longTravel, true, e_Bridge, e_Bridge, 4, true, false},
      {"crossing, long enough", &shortTravel, true, e_Infill, e_Infill, 4, true, true},
      {"crossing, below the no-retract length", &tiny, true, e_Infill, e_Infill, 4, true, false},
      {"from a perimeter of the slice above", &tiny, false, e_Perimeter, e_Infill, 5, true, true},
      {"support to support, long, retract allowed", &longTravel, false, e_Support, e_Support, 4, true, true},
      {"support to support, long, retract off", &longTravel, false, e_Support, e_Support, 4, false, false},
      {"support to support, short", &shortTravel, false, e_Support, e_Support, 4, true, false},
      {"short", &shortTravel, false, e_Infill, e_Infill, 4, true, false},
      {"long", &longTravel, false, e_Infill, e_Infill, 4, true, true},
  };
  for (const t_Case &c : cases) {
    // The support switch belongs to the slice and not to the call, so it is written into the
    // shared parameters before each case.
    params.slices[4].supportRetract = c.supportRetract;
    from.type = c.fromType;
    from.slice = c.fromSlice;
    EXPECT_EQ(shouldRetract(params, 4, *c.pts, c.crossed, from, c.pts->back(), PathType(c.toType)), c.retract)
        << c.name;
  }
}

TEST_F(ToolpathFixture, APaintedSeamFieldPlacesTheSeam)
{
  const ClipperLib::Paths all{square(-100000, -100000, 300000)};
  auto field = m->getSetting("seam_location_field");
  ASSERT_FALSE(field.isNull());
  field->editRare().field.allocate(10, 10, 1);
  // Each texel is given a value before use. The fourth channel is 255 everywhere and must not
  // count as paint, or the corners would not decide in the first half of the test.
  for (uint32_t i = 0; i < field->rare().field.size(); ++i) {
    field->editRare().field.raw()[i] = LibOrn::Math::Tuple<unsigned char, 4>(0, 0, 0, 255);
  }
  field->editRare().field_box_mm =
      t_Box3f(LibOrn::Math::Tuple<float, 3>(0, 0, 0), LibOrn::Math::Tuple<float, 3>(10, 10, 1));
  // No texel above 0.75: the corners decide.
  t_PathPtr plain = loopPath(denseSquare(0, 0, 10000, 20, 7), e_Perimeter | e_OuterPerimeter);
  std::vector<v2i> zippers;
  SeamPlacer(seamParameters(*m))
      .determinePerimeterZippers(0, false, ToolpathProcessor::v2f(0, 0), 0.0, treeWith({plain}), {}, all,
                                 zippers);
  EXPECT_TRUE(isCorner(plain->outline().front(), 0, 0, 10000));
  // The cell over the middle of the top side painted: the first vertex there
  // (the side runs from x = 10 mm down to 0).
  field->editRare().field.raw()[9 * 10 + 5] = LibOrn::Math::Tuple<unsigned char, 4>(200, 0, 0, 255);
  t_PathPtr painted = loopPath(denseSquare(0, 0, 10000, 20, 0), e_Perimeter | e_OuterPerimeter);
  zippers.clear();
  // A new placer is built from the settings after the texel has been painted, so that it works
  // with the changed field.
  SeamPlacer(seamParameters(*m))
      .determinePerimeterZippers(0, false, ToolpathProcessor::v2f(0, 0), 0.0, treeWith({painted}), {}, all,
                                 zippers);
  // Cells are 1 mm wide and the painted one is column 5 of row 9, with 200 / 255 = 0.78 in its
  // first channel. Vertices are 500 units apart: x = 6000 still falls in column 6, so 5500 is the
  // first one in column 5.
  EXPECT_EQ(painted->outline().front(), v2i(5500, 10000));
  field->editRare().field.erase();
}

TEST_F(ToolpathFixture, RunsLeftPendingAndAssembledLaterGiveTheSameLayer)
{
  // Two extruders (a change of extruder lays the pending run in first),
  // each with a group of scattered infill lines the open-path improvement
  // reorders, and loose lines on the root.
  auto plan = uniformPlan(2);
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  tp.m_MaxNozzleDiameter = c_W;
  tp.setupPasses(*plan, {});
  // The seed is local to the lambda, so each call returns an equal but separate tree. Both are
  // needed, since ordering changes the paths and a shared tree would reach the second run already
  // sorted.
  auto tree = [] {
    t_Node root = newTreeNode(PathType(0), -1, -1, -1);
    unsigned seed = 5;
    auto next = [&seed](int range) {
      // Unsigned arithmetic wraps without error. The low eight bits are shifted out because they
      // repeat with short periods in such a generator.
      seed = seed * 1103515245u + 12345u;
      return int((seed >> 8) % unsigned(range));
    };
    for (int e = 0; e < 2; ++e) {
      t_Node g = newTreeNode(PathType(0), 0, e, -1);
      t_Node n = newTreeNode(e_Infill, 0, e, 1);
      for (int k = 0; k < 60; ++k) {
        const v2i a(next(40000), next(40000));
        n->paths.push_back(linePath(a, v2i(a.x + next(3000), a.y + next(3000)), e_Infill, e));
      }
      g->children.push_back(n);
      root->children.push_back(g);
    }
    for (int k = 0; k < 5; ++k) {
      root->paths.push_back(linePath(v2i(1000 * k, 50000), v2i(1000 * k + 500, 50000), e_Infill, 1));
    }
    return root;
  };
  auto outlines = [](const Layer &l) {
    std::vector<std::vector<Path::t_Vertex>> out;
    for (const t_PathPtr &p : l.getPaths()) {
      // A slot may hold no path. It is kept as an empty outline so that the positions in the two
      // lists still correspond.
      out.push_back(p.isNull() ? std::vector<Path::t_Vertex>() : p->outline());
    }
    return out;
  };
  testing::internal::CaptureStderr();
  CurrentPos endNow, endLater;
  bool towerNow = false, towerLater = false;
  std::vector<ToolpathProcessor::t_travel_call> delayedNow, delayedLater;
  const ToolpathProcessor::t_LayerPtr now =
      tp.orderToolPaths(plan.get(), 1, false, ToolpathProcessor::t_Box2i(), {0, 1}, tree(),
                        ClipperLib::Paths(), CurrentPos(), endNow, towerNow, delayedNow);
  // Kept in a variable because the travel data and the ordering must be made from the same tree.
  const t_Node later = tree();
  ToolpathProcessor::TravelData td;
  tp.buildTravelData(later, ClipperLib::Paths(), td);
  ToolpathProcessor::t_PendingRuns pending;
  // Given a place for pending runs, orderLayer leaves runs there instead of laying them all into
  // the layer. The end state is returned at once and has to match without waiting for the
  // assembly.
  const ToolpathProcessor::t_LayerPtr l =
      tp.orderLayer(plan.get(), 1, false, ToolpathProcessor::t_Box2i(), {0, 1}, later, td, CurrentPos(),
                    endLater, towerLater, delayedLater, &pending);
  // Without a deferred run the comparison below would pass without testing the later assembly.
  EXPECT_FALSE(pending.empty());
  // Assembly comes before processTravels, as it is handed the list of delayed travels that
  // processTravels then works through.
  tp.assembleRuns(plan.get(), l, false, td, pending, delayedLater);
  EXPECT_TRUE(pending.empty());
  tp.processTravels(l, td, delayedLater);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(endLater.pos, endNow.pos);
  EXPECT_EQ(outlines(*l), outlines(*now));
  // The tree holds 2 * 60 + 5 = 125 lines, so a higher count shows that the layer has more than
  // the input paths and that the comparison covers those too.
  EXPECT_GT(l->getNumPaths(), 125);
}
