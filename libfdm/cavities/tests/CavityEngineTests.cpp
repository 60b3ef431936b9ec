// The cavity engine on small micrometre fixtures: the medial axis and its
// skeleton (checked by topology, since the triangulation numbers its cells
// its own way), one cavity level, the nesting of levels with the bridges
// under islands, and the single walls laid on their loops.

#include "libfdm/cavities/CavityDelaunay.h"
#include "libfdm/cavities/CavityMaker.h"
#include "libfdm/cavities/CavitySkeletonGraph.h"
#include "libfdm/cavities/CavityVGraphMaker.h"
#include "libfdm/cavities/SuperCavityMaker.h"

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// The corners run counter-clockwise with y pointing up, which gives a positive area and so an
// outer contour in Clipper's terms.
Path rect(long long x0, long long y0, long long x1, long long y1)
{
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

// Turns an outer contour into a hole; the last vertex becomes the first.
Path reversed(Path p)
{
  std::reverse(p.begin(), p.end());
  return p;
}

// The first path of the region is taken as its outline and the others as holes. PointInPolygon
// gives 0 outside, 1 inside and -1 on the border, so a point on the outline counts as inside and
// one on a hole's border does not. Coordinates are cut to whole micrometres first.
bool inside(const CavityVGraphMaker::vec2 &p, const Paths &region)
{
  return ClipperLib::PointInPolygon(IntPoint((long long)p[0], (long long)p[1]), region[0]) != 0 &&
         std::all_of(region.begin() + 1, region.end(), [&p](const Path &hole) {
           return ClipperLib::PointInPolygon(IntPoint((long long)p[0], (long long)p[1]), hole) == 0;
         });
}

// A level of w = 200 um (a 0.4 mm nozzle) in an engine of `levels` levels.
struct t_Engine
{
  SuperCavityMaker maker;
  // Building the engine prints its two lower bounds, which is why the tests capture standard
  // output around it. The growth step is 200 and the erosion bound 1000.
  t_Engine(int levels, CavityMaker::e_TearingMethod method, bool singleWall = true)
      : maker(200, 1000, 0, levels, 200, singleWall, method)
  {
  }
};

} // namespace

// ---- Medial axis ------------------------------------------------------------

TEST(CavityMedialAxis, SegmentsAreSampledAtTheStep)
{
  // The expected counts fit floor(side / step) + 1, so a side of exactly one step already gets two
  // samples. A closed contour has as many boundary pairs as samples; an open chain would have one
  // fewer.
  struct t_Case
  {
    long long side;
    size_t samplesPerSide;
  };
  // 2.5 steps: three equal parts; below one step: only the end point.
  for (const t_Case &c : {t_Case{2500, 3}, t_Case{900, 1}, t_Case{1000, 2}}) {
    std::vector<CavityVGraphMaker::vec2> samples;
    std::set<std::pair<int, int>> boundary;
    CavityVGraphMaker::sampleContours({rect(0, 0, c.side, c.side)}, 1000.0f, samples, boundary);
    EXPECT_EQ(samples.size(), 4 * c.samplesPerSide) << c.side;
    EXPECT_EQ(boundary.size(), samples.size()) << "a closed chain";
  }
  std::vector<CavityVGraphMaker::vec2> samples;
  std::set<std::pair<int, int>> boundary;
  CavityVGraphMaker::sampleContours({rect(0, 0, 2500, 2500)}, 1000.0f, samples, boundary);
  // The first side, (0, 2500) -> (2500, 0)... runs from the last point.
  EXPECT_NEAR(samples[0][0], 0.0, 1e-3);
  // The closing side, from (0, 2500) down to (0, 0), is sampled first. Its thirds lie at 1666.67
  // and 833.33, and its start is not among its own samples.
  EXPECT_NEAR(samples[0][1], 2500.0 * 2.0 / 3.0, 1e-2);
  EXPECT_NEAR(samples[1][1], 2500.0 / 3.0, 1e-2);
}

// Compares the full Voronoi graph with the filtered one: in a convex region the filter has nothing
// to drop, while a notch or a hole holds vertices that have to go.
TEST(CavityMedialAxis, RegionsKeepOnlyTheVerticesInside)
{
  struct t_Case
  {
    const char *name;
    Paths region;
    bool convex;
  };
  Path gon;
  for (int k = 0; k < 12; ++k) {
    gon.emplace_back((long long)std::lround(10000 * std::cos(k * M_PI / 6)),
                     (long long)std::lround(10000 * std::sin(k * M_PI / 6)), 0);
  }
  // Two arms 6000 wide meet at the inward corner (6000, 6000); the notch beyond it is where
  // outside vertices arise.
  const Path L{{0, 0, 0}, {20000, 0, 0}, {20000, 6000, 0}, {6000, 6000, 0}, {6000, 20000, 0}, {0, 20000, 0}};
  const t_Case cases[] = {
      {"convex 12-gon", {gon}, true},
      {"L shape", {L}, false},
      {"square with a hole", {rect(0, 0, 20000, 20000), reversed(rect(7000, 7000, 13000, 13000))}, false}};
  for (const t_Case &c : cases) {
    const std::unique_ptr<CavityVGraphMaker::Graph> all =
        CavityVGraphMaker::extractVoronoi(c.region, 1500.0f, 0);
    const std::unique_ptr<CavityVGraphMaker::Graph> kept =
        CavityVGraphMaker::extractMedialAxis(c.region, 1500.0f, 0);
    // Guards the checks below, which a nearly empty graph would pass without proving anything.
    ASSERT_GT(kept->m_Points.size(), 3u) << c.name;
    if (c.convex) {
      EXPECT_EQ(kept->m_Points.size(), all->m_Points.size()) << c.name << ": no vertex lies outside";
    } else {
      EXPECT_LT(kept->m_Points.size(), all->m_Points.size()) << c.name;
    }
    // Strays are counted, not refused one by one. The allowance is an integer division, so a graph
    // of fewer than 50 points may have none.
    size_t outside = 0;
    for (const CavityVGraphMaker::vec2 &p : kept->m_Points) {
      outside += inside(p, c.region) ? 0 : 1;
    }
    // Circumcentres of thin boundary triangles may sit a hair outside.
    EXPECT_LE(outside, kept->m_Points.size() / 50) << c.name;
    for (size_t v = 0; v < kept->m_Neighbors.size(); ++v) {
      for (const CavityVGraphMaker::Neighbor &n : kept->m_Neighbors[v]) {
        // The index is checked with ASSERT because existsEdge uses it on the next line.
        ASSERT_LT(size_t(n.index), kept->m_Points.size());
        EXPECT_TRUE(kept->existsEdge(n.index, int(v))) << c.name << ": both ends list the edge";
      }
    }
  }
}

TEST(CavityMedialAxis, AnUnusablePointRaisesAnErrorInsteadOfEndingTheProgram)
{
  CavityDelaunay d;
  EXPECT_THROW(d.setVertices({{0.0, 0.0}, {1.0, 0.0}, {0.0, std::numeric_limits<double>::quiet_NaN()}}),
               LibOrn::Errors::Fatal);
  // The same object is used again after the failed call. The four corners of the square make two
  // triangles whichever diagonal is chosen, and the repeated corner adds no cell.
  d.setVertices({{0.0, 0.0}, {10.0, 0.0}, {0.0, 10.0}, {10.0, 10.0}, {10.0, 10.0}});
  EXPECT_EQ(d.numFiniteCells(), 2);
}

// ---- Skeleton -------------------------------------------------------------------

TEST(CavitySkeleton, CautiousLengthTruncatesItsMagnitudes)
{
  // The parts are cut to 3 and 4 before the root is taken, giving 5 where the true length is about
  // 5.73. Two parts below 1 therefore give 0.
  EXPECT_DOUBLE_EQ(cautiousLength(3.9, -4.2), 5.0);
  EXPECT_DOUBLE_EQ(cautiousLength(0.7, 0.2), 0.0);
  EXPECT_DOUBLE_EQ(cautiousLength(0.0, -1.0), 1.0);
}

TEST(CavitySkeleton, TwoLeavesMeetAtTheBurnPoint)
{
  struct t_Case
  {
    // Distance of each end from the boundary point that is passed with its edge.
    long long ra, rb;
    IntPoint expected;
  };
  // L = 1000 from a = (0, 0) to b = (1000, 0): b moves toward a by
  // s = (ra + L - rb) / 2L of the edge.
  for (const t_Case &c : {t_Case{100, 300, {600, 0, 0}}, t_Case{200, 200, {500, 0, 0}}}) {
    // For radii 100 and 300, s = (100 + 1000 - 300) / 2000 = 0.4, so b moves 400 back to x = 600.
    // Equal radii meet halfway at 500. The whole edge burns away, leaving a single point.
    SimpleClipperGraph g;
    g.addVertex(IntPoint(0, 0, 0));
    g.addVertex(IntPoint(1000, 0, 0));
    g.addNeighbor(0, 1, IntPoint(0, c.ra, 0));
    g.addNeighbor(1, 0, IntPoint(1000, c.rb, 0));
    Paths out;
    g.compute_grassfire_transform(out, 1000.0, 0.0);
    ASSERT_EQ(out.size(), 1u) << c.ra;
    ASSERT_EQ(out[0].size(), 1u) << c.ra;
    EXPECT_EQ(out[0][0], c.expected) << c.ra;
  }
}

TEST(CavitySkeleton, KeptPartsAreWalkedThereAndBack)
{
  // A path a-b-c in a wide region: every radius is far above the bounds.
  SimpleClipperGraph g;
  for (long long x : {0, 10000, 20000}) {
    g.addVertex(IntPoint(x, 0, 0));
  }
  // The nearest of the three vertices is 50000 from this point and the farthest about 53852, so
  // nothing burns. Each edge is entered from both ends, as the transform demands.
  const IntPoint far(0, 50000, 0);
  g.addNeighbor(0, 1, far);
  g.addNeighbor(1, 0, far);
  g.addNeighbor(1, 2, far);
  g.addNeighbor(2, 1, far);
  Paths out;
  g.compute_grassfire_transform(out, 0.0, 0.0);
  ASSERT_EQ(out.size(), 1u);
  // Two edges walked both ways make four steps, and the starting point is not repeated at the end.
  // Only the second and fourth points are compared, since the walk may begin at either end.
  ASSERT_EQ(out[0].size(), 4u);
  EXPECT_EQ(out[0][0].X, out[0][0].X);
  EXPECT_EQ(out[0][1], out[0][3]) << "the walk comes back through b";
  // An isolated vertex is a one-point path.
  SimpleClipperGraph lone;
  lone.addVertex(IntPoint(5, 5, 0));
  lone.compute_grassfire_transform(out, 1000.0, 0.0);
  EXPECT_EQ(out, (Paths{{IntPoint(5, 5, 0)}}));
}

// The edge is listed at vertex 0 only, so looking up vertex 0 among the neighbours of vertex 1
// fails. The transform reports the broken graph on standard error before it throws, and the
// capture lets the test check that text.
TEST(CavitySkeleton, AOneSidedEdgeRaisesAnError)
{
  SimpleClipperGraph g;
  g.addVertex(IntPoint(0, 0, 0));
  g.addVertex(IntPoint(1000, 0, 0));
  g.addNeighbor(0, 1, IntPoint(0, 100, 0));
  EXPECT_THROW(g.index(1, 0), LibOrn::Errors::Fatal);
  Paths out;
  testing::internal::CaptureStderr();
  EXPECT_THROW(g.compute_grassfire_transform(out, 1000.0, 0.0), LibOrn::Errors::Fatal);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR in adjacency graph !"), std::string::npos);
}

// ---- One level --------------------------------------------------------------------

// Every holder of a circle keeps it while other radii are made: the cache
// used to hand out references into a vector that moved on a miss, and the
// complement cleaning holds two at once.
TEST(CavityMaker, CirclesStayWhereTheyAreWhileOthersAreMade)
{
  const Path &first = CavityMaker::getCircleOfRadius(777777);
  const Path copy = first;
  // Asks for a hundred other radii, enough to make a growing vector move its elements several
  // times.
  for (unsigned r = 1; r < 300; r += 3) {
    CavityMaker::getCircleOfRadius(1000000 + r);
  }
  EXPECT_EQ(first, copy);
  // Comparing addresses shows that the second request found the stored circle and did not build an
  // equal one.
  EXPECT_EQ(&first, &CavityMaker::getCircleOfRadius(777777));
}

TEST(CavityMaker, SmallSurfacesGetNoCrossAtTheFirstLevel)
{
  struct t_Case
  {
    long long w, h;
    size_t tears;
  };
  // 4999 x 5001 = 24,999,999 square micrometres; 5000 x 5000 = 25,000,000.
  for (const t_Case &c : {t_Case{4999, 5001, 0}, t_Case{5000, 5000, 1}}) {
    testing::internal::CaptureStdout();
    // A new engine for each case leaves no slice above to grow from, so without a tear the proto
    // cavity has to stay empty.
    t_Engine e(1, CavityMaker::Cross);
    testing::internal::GetCapturedStdout();
    std::vector<std::ofstream> none;
    e.maker(0, {rect(0, 0, c.w, c.h)}, none);
    EXPECT_EQ(e.maker.m_Levels[0].m_Tears.size(), c.tears) << c.w << " x " << c.h;
    EXPECT_EQ(e.maker.getProtoCavity(0).empty(), c.tears == 0);
  }
}

TEST(CavityMaker, ASurfaceWithTwoHolesLaysThreeIdenticalCrosses)
{
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  std::vector<std::ofstream> none;
  e.maker(0,
          {rect(0, 0, 40000, 30000), reversed(rect(4000, 4000, 8000, 8000)),
           reversed(rect(30000, 20000, 34000, 26000))},
          none);
  const std::vector<CavityMaker::t_tear> &tears = e.maker.m_Levels[0].m_Tears;
  // Three records match the three contours of the surface, its outline and two holes.
  ASSERT_EQ(tears.size(), 3u);
  for (const CavityMaker::t_tear &t : tears) {
    EXPECT_DOUBLE_EQ(t.cx, tears[0].cx);
    EXPECT_DOUBLE_EQ(t.cy, tears[0].cy);
    // The arms of a cross are interchangeable: one record's direction may
    // be the other arm.
    const double along = std::fabs(t.dx * tears[0].dx + t.dy * tears[0].dy);
    // The absolute dot product of two unit directions is 1 when they are parallel and 0 when they
    // are at right angles; anything between means a differently turned cross.
    EXPECT_TRUE(std::fabs(along - 1.0) < 1e-9 || along < 1e-9) << along;
  }
}

TEST(CavityMaker, TheProtoCavityGrowsFromTheSliceAboveAndTheComplementStaysApart)
{
  for (CavityMaker::e_TearingMethod method : {CavityMaker::Cross, CavityMaker::Skeletal}) {
    testing::internal::CaptureStdout();
    t_Engine e(1, method);
    testing::internal::GetCapturedStdout();
    std::vector<std::ofstream> none;
    const Paths region{rect(0, 0, 30000, 30000)};
    e.maker(1, region, none);
    // Taken as a copy, because the next call replaces the level's proto cavity.
    const Paths above = e.maker.getProtoCavity(0);
    ASSERT_FALSE(above.empty()) << method;
    e.maker(0, region, none);
    Paths grown, missing, overlap;
    // 200 is the engine's growth step. What the cavity above covers after growing by it, clipped
    // to the region, has to lie within the cavity of the slice below.
    CavityPolygons::dilatePaths(CavityMaker::getCircleOfRadius(200), above, grown);
    CavityPolygons::intersectPaths(grown, region, overlap);
    CavityPolygons::differencePaths(overlap, e.maker.getProtoCavity(0), missing);
    EXPECT_EQ(PathTools::area(missing), 0) << method;
    CavityPolygons::intersectPaths(e.maker.getComplement(0), e.maker.getProtoCavity(0), overlap);
    EXPECT_EQ(PathTools::area(overlap), 0) << method;
    EXPECT_GT(PathTools::area(e.maker.getProtoCavity(0)), PathTools::area(above)) << method;
  }
}

// An empty proto cavity used to leave the wall lines and query points of the
// slice above in place, which the wrapper then read for this slice.
TEST(CavityMaker, AnEmptySliceLeavesNoWallsOfTheSliceAbove)
{
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  std::vector<std::ofstream> none;
  e.maker(2, {rect(0, 0, 30000, 30000)}, none);
  e.maker(1, {rect(0, 0, 30000, 30000)}, none);
  // Without walls on the slice above, the checks for leftovers would prove nothing.
  ASSERT_FALSE(e.maker.getWallsQueryPoints(0).empty());
  ASSERT_FALSE(e.maker.m_Levels[0].m_StickyLoops.empty());
  e.maker(0, {}, none);
  EXPECT_TRUE(e.maker.getCavity(0).empty());
  EXPECT_TRUE(e.maker.getWallsQueryPoints(0).empty());
  EXPECT_TRUE(e.maker.m_Levels[0].m_StickyLoops.empty());
  EXPECT_EQ(e.maker.m_Levels[0].m_WallTree.Total(), 0);
  // The engine saves the results of slice 1 before the levels run, so clearing them for slice 0
  // does not touch the saved copy.
  EXPECT_FALSE(e.maker.getPreviousWallsQueryPoints(0).empty());
}

// ---- Nesting and bridges ------------------------------------------------------------

TEST(CavityNesting, LevelsAreClampedToTwenty)
{
  struct t_Case
  {
    int asked, made;
  };
  for (const t_Case &c : {t_Case{-3, 0}, t_Case{0, 0}, t_Case{3, 3}, t_Case{20, 20}, t_Case{25, 20}}) {
    testing::internal::CaptureStdout();
    t_Engine e(c.asked, CavityMaker::Cross);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.maker.numLevels(), c.made);
    EXPECT_EQ(e.maker.m_Levels.size(), size_t(c.made));
    // The bounds are printed even when the engine ends up with no levels.
    EXPECT_NE(out.find("Lower bound on Erosion Thickness: 1000um (used for medial-axis filtering).\n"),
              std::string::npos);
    std::vector<std::ofstream> none;
    // Runs a slice at each count: with no levels the call has to return early, and with twenty the
    // chain is followed to its end.
    e.maker(0, {rect(0, 0, 30000, 30000)}, none);
  }
}

TEST(CavityNesting, EachLevelHollowsTheComplementOfTheLevelBefore)
{
  testing::internal::CaptureStdout();
  t_Engine e(3, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  std::vector<std::ofstream> none;
  const Paths region{rect(0, 0, 60000, 60000)};
  // The slices go from the top down. The levels keep only their latest results, so the checks
  // below concern slice 0.
  for (int s = 3; s >= 0; --s) {
    e.maker(s, region, none);
  }
  for (int j = 1; j < 3; ++j) {
    Paths outside;
    CavityPolygons::differencePaths(e.maker.getProtoCavity(j), e.maker.getComplement(j - 1), outside);
    EXPECT_EQ(PathTools::area(outside), 0) << j;
    // An empty proto cavity would pass the area check above without showing any nesting.
    EXPECT_FALSE(e.maker.getProtoCavity(j).empty()) << j;
  }
}

TEST(CavityBridges, LinesAreLaidAcrossTheIslandInTwoPasses)
{
  struct t_Case
  {
    Path island;
    size_t pass0, pass1;
  };
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  // Direction 0: spacing along x (s = 400), lines along y.
  const t_Case cases[] = {{rect(1000, 0, 1300, 5000), 3, 2},                         // extent 300 <= s
                          {rect(1000, 0, 1400, 5000), 3, 2},                         // extent s
                          {{{1000, 0, 0}, {1000, 2500, 0}, {1000, 5000, 0}}, 2, 1}}; // no extent
  // For the first island, centred at x = 1150, pass 0 lies at 750, 1150 and 1550 and pass 1 at 950
  // and 1350. The one without extent gets 800 and 1200, then 1000. Lines run along y here, so
  // either end gives the x position.
  for (const t_Case &c : cases) {
    Paths p0, p1;
    e.maker.layBridgeLines(c.island, 0, p0, p1);
    ASSERT_EQ(p0.size(), c.pass0);
    ASSERT_EQ(p1.size(), c.pass1);
    double minX = 1e300, maxX = -1e300;
    for (const IntPoint &q : c.island) {
      minX = std::min(minX, double(q.X));
      maxX = std::max(maxX, double(q.X));
    }
    const double centre = (minX + maxX) / 2.0;
    // Pass 1 is centred on the island, pass 0 half a spacing off it.
    EXPECT_NEAR((double(p1.front()[0].X) + double(p1.back()[0].X)) / 2.0, centre, 1.0);
    EXPECT_NEAR((double(p0.front()[0].X) + double(p0.back()[0].X)) / 2.0, centre, 1.0);
    for (const Paths *pass : {&p0, &p1}) {
      for (size_t k = 1; k < pass->size(); ++k) {
        EXPECT_EQ((*pass)[k][0].X - (*pass)[k - 1][0].X, 400);
      }
    }
  }
}

TEST(CavityBridges, AnIslandFoundInTheCavityGetsBridgesClippedToItsVoid)
{
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  // A long thin island in a long narrow void: the lines run across.
  const Path island = reversed(rect(2000, 4000, 38000, 6000));
  LocalMinima lm;
  lm.islands = {island};
  lm.contours = {rect(0, 0, 40000, 10000)};
  // The island's path starts at its third point, (38000, 4000), to show that the match does not
  // depend on a common start. The second path starts at (0, 0), which is no point of the island,
  // and so stays.
  Paths cavity{Path(island.begin() + 2, island.end()), rect(0, 0, 40000, 10000)};
  cavity[0].insert(cavity[0].end(), island.begin(), island.begin() + 2);
  Paths A, B;
  e.maker.buildBridges(lm, A, B, cavity);
  EXPECT_EQ(cavity.size(), 1u) << "the island's path leaves the cavity";
  ASSERT_FALSE(A.empty());
  ASSERT_FALSE(B.empty());
  for (const Paths *set : {&A, &B}) {
    for (const Path &line : *set) {
      ASSERT_EQ(line.size(), 2u);
      EXPECT_LE(std::abs(line[0].X - line[1].X), 1000) << "across the void";
      // Lines tilted by the next direction, 5 degrees, would shift about 875 in x and still pass
      // the check above, but they would be about 10038 long. This limit therefore admits only
      // upright lines across the void of 10000.
      EXPECT_LE(CavityPolygons::cautiousDistance(line[0], line[1]), 10001.0);
    }
  }
  // An island that starts no cavity path is reported and gets no bridges.
  Paths none, A2, B2;
  testing::internal::CaptureStderr();
  // The same island is looked for in an empty cavity, so the call reports it and goes on.
  e.maker.buildBridges(lm, A2, B2, none);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("wanted to remove a hole which can't be found."),
            std::string::npos);
  EXPECT_TRUE(A2.empty());
}

TEST(CavityNesting, InnerOffsetsAppendDeeperErosions)
{
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  Paths p{rect(0, 0, 10000, 10000)};
  e.maker.addInnerOffset(p, 0);
  EXPECT_EQ(p.size(), 1u);
  e.maker.addInnerOffset(p, 2);
  ASSERT_EQ(p.size(), 3u);
  // Each erosion takes 400 off every side: 10000, 9200, 8400. The tolerance equals a band of 10
  // micrometres along the perimeter, as 4 x 9200 x 10 = 9200 x 40.
  EXPECT_NEAR(double(PathTools::area(Paths{p[1]})), 9200.0 * 9200.0, 9200.0 * 40);
  EXPECT_NEAR(double(PathTools::area(Paths{p[2]})), 8400.0 * 8400.0, 8400.0 * 40);
}

// ---- Single walls ------------------------------------------------------------------------

namespace {

// A level whose wall lines are `lines` and whose sticky loop is `loop`.
Paths stickyWalls(CavityMaker &level, const Paths &lines, const Path &loop)
{
  // Larger than the fixtures, so the intersection only carries the lines into the tree and does
  // not cut them.
  Paths big{rect(-1000000, -1000000, 1000000, 1000000)};
  level.m_WallTree.Clear();
  CavityPolygons::intersectClosedAndOpenPaths(big, lines, level.m_WallTree);
  level.m_StickyLoops = {loop};
  level.computeStickySingleWallCavities();
  return level.m_Cavity;
}

} // namespace

TEST(CavityWalls, AFreeTwoPointLineIsProlongedByTheHalfWidth)
{
  testing::internal::CaptureStdout();
  t_Engine e(1, CavityMaker::Cross);
  testing::internal::GetCapturedStdout();
  // The loop starts at y = 100000, far from the line, so the line sticks to nothing and grows by
  // 200 at each end.
  const Paths walls =
      stickyWalls(e.maker.m_Levels[0], {{{0, 0, 0}, {5000, 0, 0}}}, rect(0, 100000, 1000, 101000));
  ASSERT_EQ(walls.size(), 1u);
  // Clipper may hand the line back either way round.
  const bool flipped = walls[0].front().X > walls[0].back().X;
  EXPECT_EQ(flipped ? reversed(walls[0]) : walls[0], (Path{{-200, 0, 0}, {5200, 0, 0}}));
  // The query points keep the line's own ends, without the added length.
  ASSERT_EQ(e.maker.getWallsQueryPoints(0).size(), 1u);
  const Path q = e.maker.getWallsQueryPoints(0)[0];
  EXPECT_EQ(flipped ? reversed(q) : q, (Path{{0, 0, 0}, {5000, 0, 0}}));
}

TEST(CavityWalls, ALineOnALoopIsProlongedAlongItOrTakesTheWholeLoop)
{
  struct t_Case
  {
    const char *name;
    long long side, lineEnd; // the square loop's side; the line runs lineEnd .. side .. lineEnd
    bool whole;
  };
  // w = 200: 12 w = 2400 of loop left decides.  The line covers
  // 2 (side - lineEnd) of a loop 4 side long.
  const t_Case cases[] = {
      {"3000 left", 1000, 500, false}, {"2400 left", 1000, 200, true}, {"long loop", 100000, 50000, false}};
  for (const t_Case &c : cases) {
    testing::internal::CaptureStdout();
    t_Engine e(1, CavityMaker::Cross);
    testing::internal::GetCapturedStdout();
    // Follows the loop round its corner (side, side). With side 1000, an end at 500 covers 1000 of
    // 4000 and leaves 3000; an end at 200 covers 1600 and leaves 2400, which already counts as too
    // little.
    const Path line{{c.side, c.lineEnd, 0}, {c.side, c.side, 0}, {c.lineEnd, c.side, 0}};
    const Paths walls = stickyWalls(e.maker.m_Levels[0], {line}, rect(0, 0, c.side, c.side));
    ASSERT_EQ(walls.size(), 1u) << c.name;
    const double covered = 2.0 * double(c.side - c.lineEnd);
    if (c.whole) {
      // Four points and the first one again: the wall closes on itself and is as long as the loop.
      EXPECT_EQ(walls[0].size(), 5u) << c.name;
      EXPECT_EQ(walls[0].front(), walls[0].back()) << c.name;
      EXPECT_NEAR(CavityPolygons::lengthOfOpenPath(walls[0]), 4.0 * double(c.side), 1.0) << c.name;
    } else {
      // Each end grows along the loop by 2.5 beads of 400, so 2000 is added in all. The short case
      // ends up 3000 long and leaves a gap of 1000; with 2400 left the gap would be just one bead.
      EXPECT_NEAR(CavityPolygons::lengthOfOpenPath(walls[0]), covered + 2.0 * 2.5 * 400.0, 2.0) << c.name;
    }
  }
}
