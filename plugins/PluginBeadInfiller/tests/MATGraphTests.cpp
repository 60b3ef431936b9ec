// The medial-axis graph and its construction from the segment Voronoi
// diagram of a slice's contours.

#include "plugins/PluginBeadInfiller/MATBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

typedef std::vector<std::vector<ClipperLib::IntPoint>> t_Contours;

// The ring is left open: the last point joins the first without being repeated. The tests list
// outer contours counter-clockwise and holes clockwise.
ClipperLib::Path polygon(std::initializer_list<std::pair<long long, long long>> pts)
{
  ClipperLib::Path p;
  for (const auto &q : pts) {
    p.push_back(ClipperLib::IntPoint(q.first, q.second, 0));
  }
  return p;
}

// An edge is stored as two half-edges, one in the list of each end vertex, so the sum counts it
// twice. For the rectangle below, 2 middle vertices with 3 and 4 corners with 1 make 10
// half-edges, or 5 pairs.
size_t pairs(const MATGraph &g)
{
  size_t n = 0;
  for (const MATvert &v : g.vertices) {
    n += v.edges.size();
  }
  return n / 2;
}

// Every half-edge is its twin's twin, and its twin points back at its source.
void expectTwins(MATGraph &g)
{
  // A failing ASSERT returns from this helper only; the calling test goes on.
  for (MATvert &v : g.vertices) {
    for (EdgeIt e = v.edges.begin(); e != v.edges.end(); ++e) {
      // Addresses are compared because list iterators may only be compared within one list, and a
      // wrong twin could lie in the list of another vertex.
      ASSERT_TRUE(&*e->twin->twin == &*e);
      ASSERT_EQ(e->twin->target, &v);
    }
  }
}

// Projects p on the line through a and b and clamps the parameter to the segment. For p = (12, 1),
// a = (0, 0), b = (10, 0), t is 1.2 and becomes 1, so the distance is measured to b: the root of
// 5.
double distanceToSegment(const V2 &p, const V2 &a, const V2 &b)
{
  const V2 d = b - a;
  double t = (p - a).dot(d) / d.dot(d);
  // The argument order matters when a equals b: t is then NaN, min returns its first argument 1.0,
  // and the result is the distance to that point.
  t = std::max(0.0, std::min(1.0, t));
  return (p - (a + d * t)).length();
}

// Brute-force reference for the radii: tries each side, including the one from the last point back
// to the first. The scale takes the integer contour to the units of the graph.
double nearestContour(const V2 &p, const t_Contours &contours, double scale)
{
  double best = 1e300;
  for (const auto &c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      const auto &a = c[i], &b = c[(i + 1) % c.size()];
      best = std::min(best, distanceToSegment(p, V2(scale * a.X, scale * a.Y), V2(scale * b.X, scale * b.Y)));
    }
  }
  return best;
}

// In a 10 by 4 rectangle the corner bisectors meet at distance 2 from three sides, at (2, 2) and
// (8, 2). That gives radius 2, a middle edge of length 6, and 4 + 1 = 5 edges.
TEST(MedialAxis, ARectangleHasAStraightMiddleEdgeAndFourCornerEdges)
{
  MATGraph g;
  ASSERT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {10, 0}, {10, 4}, {0, 4}})}, 1.0),
            MATBuildResult::Built);
  expectTwins(g);
  std::vector<MATvert *> middle, corners;
  for (MATvert &v : g.vertices) {
    // The comparison is exact, so a corner's radius must be 0 itself and not merely close to it;
    // otherwise the vertex would be counted as a middle one.
    if (v.disk.radius == 0.0) {
      corners.push_back(&v);
    } else {
      middle.push_back(&v);
    }
  }
  ASSERT_EQ(corners.size(), 4u);
  ASSERT_EQ(middle.size(), 2u);
  for (MATvert *m : middle) {
    EXPECT_NEAR(m->disk.center.y, 2.0, 1e-12);
    EXPECT_NEAR(m->disk.radius, 2.0, 1e-12);
    EXPECT_EQ(m->edges.size(), 3u); // two corners and the other middle vertex
  }
  // The order of the two vertices in the graph is not fixed, hence the absolute value.
  EXPECT_NEAR(std::fabs(middle[0]->disk.center.x - middle[1]->disk.center.x), 6.0, 1e-12);
  for (MATvert *c : corners) {
    ASSERT_EQ(c->edges.size(), 1u);
    EXPECT_EQ(c->edges.front().kind, 0);
  }
  EXPECT_EQ(pairs(g), 5u);
}

// The axis of a convex contour is made of straight bisectors between sides. A parabola needs a
// reflex corner facing a side, so kind 1 must not occur here.
TEST(MedialAxis, ATriangleHasNoCurvedEdge)
{
  MATGraph g;
  ASSERT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {100, 0}, {30, 80}})}, 0.01), MATBuildResult::Built);
  expectTwins(g);
  size_t corners = 0;
  for (const MATvert &v : g.vertices) {
    corners += v.disk.radius == 0.0;
    for (const MATedge &e : v.edges) {
      EXPECT_NE(e.kind, 1);
    }
  }
  EXPECT_EQ(corners, 3u);
}

TEST(MedialAxis, ASquareWithAHoleGivesARing)
{
  MATGraph g;
  const t_Contours c{polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}}),
                     polygon({{5, 5}, {5, 15}, {15, 15}, {15, 5}})};
  ASSERT_EQ(buildMATGraphWithBOOST(g, c, 1.0), MATBuildResult::Built);
  expectTwins(g);
  std::list<MATGraph::Component> comps;
  g.computeConnectedComponents(comps);
  // Needed for the count that follows: equal numbers of edges and vertices prove a single cycle
  // only in a connected graph.
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(pairs(g), g.vertices.size()); // a tree plus one edge: one cycle
  for (const MATvert &v : g.vertices) {
    EXPECT_NEAR(v.disk.radius, nearestContour(v.disk.center, c, 1.0), 1e-9);
  }
}

// The fixed seed repeats the same polygons from run to run. The angles increase steadily around
// the origin by at most a third of a turn, so no contour crosses itself whatever the radii. The
// corner count runs from 3 to 19 and then starts again at 3.
TEST(MedialAxis, RadiiAreTheDistancesToTheContourOnRandomPolygons)
{
  std::mt19937 gen(51);
  std::uniform_real_distribution<double> radius(300.0, 1000.0);
  for (int round = 0; round < 20; ++round) {
    const int n = 3 + round % 17;
    ClipperLib::Path p;
    for (int i = 0; i < n; ++i) {
      // Turns the polygon by 0, 1/6 or 1/3 of a corner step, so that corners do not always start
      // on the x axis.
      const double a = 2 * M_PI * (i + 0.5 * (round % 3) / 3.0) / n, r = radius(gen);
      p.push_back(ClipperLib::IntPoint(std::llround(r * std::cos(a)), std::llround(r * std::sin(a)), 0));
    }
    const t_Contours c{p};
    MATGraph g;
    ASSERT_EQ(buildMATGraphWithBOOST(g, c, 0.001), MATBuildResult::Built);
    expectTwins(g);
    ASSERT_FALSE(g.vertices.empty());
    for (const MATvert &v : g.vertices) {
      EXPECT_NEAR(v.disk.radius, nearestContour(v.disk.center, c, 0.001), 1e-6) << "round " << round;
    }
  }
}

TEST(MedialAxis, RegionsThatCannotBeBuiltAreRefusedAndLeaveTheGraph)
{
  MATGraph g;
  EXPECT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {10, 0}})}, 1.0), MATBuildResult::NoContour);
  const long long big = 1LL << 33;
  EXPECT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {big, 0}, {big, 4}})}, 1.0),
            MATBuildResult::CoordinatesTooLarge);
  // The x value is -2147483649, one below the smallest signed 32-bit integer, so the lower bound
  // is tested right at its edge.
  EXPECT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {10, 0}, {-(1LL << 31) - 1, 4}})}, 1.0),
            MATBuildResult::CoordinatesTooLarge);
  EXPECT_TRUE(g.vertices.empty());
  // A contour folded onto itself has a diagram without any vertex, so none
  // with an edge to infinity to start the inside marks from.
  EXPECT_EQ(buildMATGraphWithBOOST(g, {polygon({{0, 0}, {10, 0}, {10, 0}})}, 1.0),
            MATBuildResult::NoInfiniteEdge);
  EXPECT_TRUE(g.vertices.empty());
  // The real-coordinate form drops contours of two points.
  EXPECT_EQ(buildMATGraphWithBOOST(g, std::vector<std::vector<V2>>{{V2(0, 0), V2(1, 0)}}, 1000.0),
            MATBuildResult::NoContour);
  ASSERT_EQ(buildMATGraphWithBOOST(
                g, std::vector<std::vector<V2>>{{V2(0, 0), V2(10, 0), V2(10, 4), V2(0, 4)}}, 100.0),
            MATBuildResult::Built);
  double largest = 0.0;
  for (const MATvert &v : g.vertices) {
    largest = std::max(largest, v.disk.radius);
  }
  EXPECT_NEAR(largest, 2.0, 1e-9); // in the input's units
}

// The two-vertex graph is wired by hand: both half-edges must exist before either can name the
// other as its twin.
TEST(MedialAxis, InsertSplitsATwinPair)
{
  MATGraph g;
  g.vertices.emplace_back();
  // This address is kept while more vertices are added, by the test and by insert, so the vertex
  // container must not move its elements.
  MATvert *A = &g.vertices.back();
  A->disk = Disk{V2(0, 0), 1.0};
  g.vertices.emplace_back();
  MATvert *B = &g.vertices.back();
  B->disk = Disk{V2(4, 0), 2.0};
  A->edges.push_back(MATedge());
  B->edges.push_back(MATedge());
  EdgeIt ab = A->edges.begin(), ba = B->edges.begin();
  ab->target = B;
  ab->twin = ba;
  // Each half-edge has its site on its right: ab runs towards +x with (0, -5) below it, and ba
  // runs back with (0, 5) above.
  ab->site.p0 = V2(0, -5);
  ab->siteIsPoint = true;
  ab->kind = 2;
  ba->target = A;
  ba->twin = ab;
  ba->site.p0 = V2(0, 5);
  ba->siteIsPoint = true;
  ba->kind = 2;
  MATGraph::Component comp;
  // ab and ba now both end at N. The half-edge from N to B takes over the site of ab, and the one
  // from N to A that of ba, so each side keeps its site along its whole length.
  MATvert *N = g.insert(&comp, ab, Disk{V2(2, 0), 1.5});
  EXPECT_EQ(comp.vertices.count(N), 1u);
  ASSERT_EQ(N->edges.size(), 2u);
  const MATedge &nb = N->edges.front(), &na = N->edges.back();
  EXPECT_EQ(nb.target, B);
  EXPECT_EQ(nb.site.p0, V2(0, -5));
  EXPECT_EQ(na.target, A);
  EXPECT_EQ(na.site.p0, V2(0, 5));
  EXPECT_EQ(ab->target, N);
  EXPECT_EQ(ba->target, N);
  expectTwins(g);
  EXPECT_EQ(&*ccw(N->edges.begin()), &na);
  // At a leaf the walk turns back.
  EXPECT_EQ(&*ab->next(true)->target, B);
  EXPECT_TRUE(&*N->edges.front().next(false) == &*N->edges.front().twin);
  // Both statuses count as destroyed. A is the only vertex left, and its half-edge to N must go as
  // well or it would point at a removed vertex.
  N->status = Collapsed;
  B->status = Trimmed;
  g.removeDestroyed();
  ASSERT_EQ(g.vertices.size(), 1u);
  EXPECT_TRUE(g.vertices.front().edges.empty());
}

// A stands for 0, so 25 is Z and 26 = 1 * 26 + 0 is BA, not AA as in spreadsheet columns.
TEST(MedialAxis, TheListingNamesVerticesInBase26)
{
  MATGraph g;
  for (int i = 0; i < 27; ++i) {
    g.vertices.emplace_back();
    g.vertices.back().disk.center = V2(i, 0);
  }
  testing::internal::CaptureStderr();
  g.print();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Z : 25,0, Normal\nBA : 26,0, Normal\n"), std::string::npos) << out;
}

TEST(MedialAxis, ACollapsedAxisRestartsAClosedLoopWhereItWasReached)
{
  CollapsedAxis axis;
  axis.addSubAxis(nullptr);
  for (const V2 &p : {V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 1), V2(0, 0)}) {
    axis.addPoint(p);
  }
  axis.reachedIndex = 0;
  axis.reorder();
  EXPECT_EQ(axis.subAxes[0].points.size(), 6u);
  EXPECT_EQ(axis.subAxes[0].points.back(), V2(1, 0));
  // Of the 6 points, index 4 starts the last segment, so there is no further position to step to.
  CollapsedAxis::AxisPos p{0, 4};
  EXPECT_FALSE(axis.incr(p));
  // Takes off the point that reorder added past the closure, which leaves the five-point closed
  // loop for the second case.
  axis.subAxes[0].points.pop_back();
  axis.reachedIndex = 2;
  axis.reorder();
  // Restarted at index 2, the loop begins at (1, 1), returns there, and runs one point further to
  // (0, 1). The index is then reset to -1.
  EXPECT_EQ(axis.subAxes[0].points.front(), V2(1, 1));
  EXPECT_EQ(axis.subAxes[0].points.back(), V2(0, 1));
  EXPECT_EQ(axis.reachedIndex, -1);
  // A sample beside the first segment projects onto it.
  Sample s;
  s.pos = V2(1.5, 1.2);
  s.dir = V2(-1, 0);
  const Sample r = axis(s);
  EXPECT_EQ(r.axis, 0);
  EXPECT_GE(r.index, 0);
}

} // namespace
