// Printed paths at the printer's resolution: fewer vertices, every computed
// vertex within the deviation of the printed line and every printed vertex
// within the deviation of the computed one, ends, seams, corners and
// per-vertex values where they were.

#include "ToolpathTestHelpers.h"

#include "libfdm/PathSimplify.h"

#include <random>

using namespace ToolpathTest;

namespace {

// The test settings' grid: 1 unit = 0.001 mm; deviation 0.0125 mm.
const double c_Dev = 12.5, c_Res = 500.0;

t_SimplifyLimits limits()
{
  t_SimplifyLimits l;
  l.deviation = c_Dev;
  l.resolution = c_Res;
  l.flowSpread = 2.0 * c_Dev / double(c_W);
  return l;
}

double distanceToPolyline(const v2i &p, const std::vector<v2i> &line)
{
  double best = std::hypot(double(p.x - line[0].x), double(p.y - line[0].y));
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double ax = line[i].x, ay = line[i].y, dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::max(0.0, std::min(1.0, ((p.x - ax) * dx + (p.y - ay) * dy) / l2)) : 0.0;
    best = std::min(best, std::hypot(p.x - ax - t * dx, p.y - ay - t * dy));
  }
  return best;
}

// The largest distance of a vertex of `a` from the polyline `b`.
double farthestVertex(const std::vector<v2i> &a, const std::vector<v2i> &b)
{
  double worst = 0.0;
  for (const v2i &p : a) {
    worst = std::max(worst, distanceToPolyline(p, b));
  }
  return worst;
}

std::vector<v2i> circle(double r, int n, double phase = 0.3)
{
  std::vector<v2i> pts;
  for (int k = 0; k <= n; ++k) {
    const double a = phase + 2.0 * M_PI * double(k % n) / double(n);
    pts.push_back(v2i(int(std::lround(50000 + r * std::cos(a))), int(std::lround(50000 + r * std::sin(a)))));
  }
  return pts;
}

} // namespace

struct t_ShapeCase
{
  const char *name;
  std::vector<v2i> outline;
  bool cyclic;
  size_t mostKept;  // the simplified path keeps at most this many vertices
  size_t leastKept; // and at least this many
};

class SimplifyShape : public testing::TestWithParam<t_ShapeCase>
{
};

TEST_P(SimplifyShape, StaysWithinTheDeviationBothWays)
{
  const t_ShapeCase &c = GetParam();
  Path p(c.outline, c.cyclic ? e_Perimeter : e_Infill, 0, 0, c.cyclic);
  simplifyPath(p, limits());
  const std::vector<v2i> &out = p.outline();
  EXPECT_LE(out.size(), c.mostKept);
  EXPECT_GE(out.size(), c.leastKept);
  EXPECT_EQ(out.front(), c.outline.front()) << "the start (a closed path's seam) stays";
  EXPECT_EQ(out.back(), c.outline.back()) << "the end stays (a closed path stays closed)";
  EXPECT_LE(farthestVertex(c.outline, out), c_Dev) << "every computed vertex near the printed line";
  EXPECT_LE(farthestVertex(out, c.outline), c_Dev) << "every printed vertex near the computed line";
}

namespace {

std::vector<v2i> zigzag()
{
  // A 20 mm line with noise of 0.01 mm from crest to trough every 0.1 mm:
  // all of it within the deviation of the straight line.
  std::vector<v2i> pts;
  for (int k = 0; k <= 200; ++k) {
    pts.push_back(v2i(1000 + 100 * k, 5000 + (k % 2 == 0 ? 0 : 6) - (k % 3 == 0 ? 4 : 0)));
  }
  return pts;
}

std::vector<v2i> corner()
{
  // Two 5 mm legs of 0.05 mm steps meeting at a right angle.
  std::vector<v2i> pts;
  for (int k = 0; k <= 100; ++k) {
    pts.push_back(v2i(10000 + 50 * k, 10000));
  }
  for (int k = 1; k <= 100; ++k) {
    pts.push_back(v2i(15000, 10000 + 50 * k));
  }
  return pts;
}

std::vector<v2i> denseSquareLoop()
{
  std::vector<v2i> ring = denseSquare(10000, 10000, 8000, 40, 17);
  ring.push_back(ring.front());
  return ring;
}

std::vector<v2i> noisyCircle()
{
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-4, 4);
  std::vector<v2i> pts = circle(6000.0, 720);
  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    pts[k] = v2i(pts[k].x + noise(rng), pts[k].y + noise(rng));
  }
  pts.back() = pts.front();
  return pts;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Shapes, SimplifyShape,
                         testing::Values(
                             // A hole's loop of 256 segments (r = 2.7 mm, 0.066 mm each): chords of
                             // about 0.6 mm stay within 0.0125 mm once lifted off the arc.
                             t_ShapeCase{"Circle", circle(2700.0, 256), true, 40, 20},
                             t_ShapeCase{"NoisyCircle", noisyCircle(), true, 120, 30},
                             t_ShapeCase{"ZigzagBelowTheDeviation", zigzag(), false, 2, 2},
                             t_ShapeCase{"SharpCorner", corner(), false, 3, 3},
                             // Its seam in the middle of a side, its corners kept.
                             t_ShapeCase{"ClosedSquare", denseSquareLoop(), true, 6, 6}),
                         [](const testing::TestParamInfo<t_ShapeCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(PathSimplify, CornersAndSeamStayWhereTheyWere)
{
  const std::vector<v2i> c = corner();
  Path open(c, e_Infill, 0, 0, false);
  simplifyPath(open, limits());
  ASSERT_EQ(open.outline().size(), 3u);
  EXPECT_EQ(open.outline()[1], v2i(15000, 10000));
  const std::vector<v2i> ring = denseSquareLoop();
  Path loop(ring, e_Perimeter, 0, 0, true);
  simplifyPath(loop, limits());
  for (const v2i &k : {v2i(10000, 10000), v2i(18000, 10000), v2i(18000, 18000), v2i(10000, 18000)}) {
    EXPECT_NE(std::find(loop.outline().begin(), loop.outline().end(), k), loop.outline().end())
        << k.x << " " << k.y;
  }
}

TEST(PathSimplify, PerVertexValuesStayWithTheirVertices)
{
  // A thin wall along a 10 mm line whose bead widens once, at 5 mm: the
  // segment where the flow steps stays (whichever way the path is printed,
  // one of its ends carries the segment's flow), the flows merged on each
  // side stay the values they had, and every per-vertex array keeps its
  // length.
  std::vector<v2i> pts;
  std::vector<float> flow;
  for (int k = 0; k <= 100; ++k) {
    pts.push_back(v2i(1000 + 100 * k, 1000));
    flow.push_back(k <= 50 ? 0.5f : 0.8f);
  }
  Path p(pts, e_Perimeter, 0, 0, false);
  p.m_Flow = flow;
  p.m_ZOffset.assign(pts.size(), 0.1);
  simplifyPath(p, limits());
  ASSERT_EQ(p.outline().size(), 4u);
  EXPECT_EQ(p.outline()[1], v2i(6000, 1000));
  EXPECT_EQ(p.outline()[2], v2i(6100, 1000));
  EXPECT_EQ(p.m_Flow, (std::vector<float>{0.5f, 0.5f, 0.8f, 0.8f}));
  EXPECT_EQ(p.m_ZOffset.size(), 4u);
  // A flow creeping up by less than the spread allowed along the whole
  // line merges into one segment.
  for (size_t k = 0; k < flow.size(); ++k) {
    flow[k] = 0.5f + 0.0005f * float(k);
  }
  Path q(pts, e_Perimeter, 0, 0, false);
  q.m_Flow = flow;
  simplifyPath(q, limits());
  EXPECT_EQ(q.outline().size(), 2u);
  // Heights that change along the path keep their vertices.
  Path r(pts, e_Perimeter, 0, 0, false);
  for (size_t k = 0; k < pts.size(); ++k) {
    r.m_ZOffset.push_back(k < 30 ? 0.0 : 0.05);
  }
  simplifyPath(r, limits());
  ASSERT_EQ(r.outline().size(), 4u);
  EXPECT_EQ(r.outline()[1], pts[29]);
  EXPECT_EQ(r.outline()[2], pts[30]);
}

TEST(PathSimplify, LongSegmentsTravelsAndTinyLoopsStayAsTheyAre)
{
  const t_SimplifyLimits l = limits();
  // Vertices between segments longer than the resolution are the model's.
  const std::vector<v2i> longSides{v2i(0, 0), v2i(2000, 5), v2i(4000, 0)};
  Path a(longSides, e_Infill, 0, 0, false);
  EXPECT_EQ(simplifyPath(a, l), 0);
  EXPECT_EQ(a.outline(), longSides);
  // Travels are routed: not simplified here.
  const std::vector<v2i> route{v2i(0, 0), v2i(100, 1), v2i(200, 0)};
  Path t(route, e_Travel, 0, -1, false);
  EXPECT_EQ(simplifyPath(t, l), 0);
  // A closed loop smaller than the deviation would lose all its corners.
  const std::vector<v2i> tiny{v2i(0, 0), v2i(10, 0), v2i(10, 10), v2i(0, 10), v2i(0, 0)};
  Path loop(tiny, e_Perimeter, 0, 0, true);
  EXPECT_EQ(simplifyPath(loop, l), 0);
  // Deviation 0 turns the simplification off.
  t_SimplifyLimits off = l;
  off.deviation = 0.0;
  Path z(zigzag(), e_Infill, 0, 0, false);
  EXPECT_EQ(simplifyPath(z, off), 0);
}

// Stretches without material at the ends of an infill path go (the nozzle
// travels there instead); what the path deposits, and the idle stretches
// between deposits, stay.
struct t_IdleCase
{
  const char *name;
  std::vector<v2i> pts;
  std::vector<float> flow;
  uint32_t type;
  std::vector<v2i> keptPts;
  std::vector<float> keptFlow;
};

class IdleEnds : public testing::TestWithParam<t_IdleCase>
{
};

TEST_P(IdleEnds, AreLeftToTheTravels)
{
  const t_IdleCase &c = GetParam();
  Path p(c.pts, PathType(c.type), 0, 0, false);
  p.m_Flow = c.flow;
  p.m_ZOffset.assign(c.pts.size(), 0.0);
  auto deposited = [](const Path &q) {
    double d = 0.0;
    for (size_t k = 1; k < q.outline().size(); ++k) {
      const v2i &a = q.outline()[k - 1], &b = q.outline()[k];
      d += double(q.m_Flow[k]) * std::hypot(double(b.x - a.x), double(b.y - a.y));
    }
    return d;
  };
  const double before = deposited(p);
  EXPECT_EQ(trimIdleEnds(p), int(c.pts.size() - c.keptPts.size()));
  EXPECT_EQ(p.outline(), c.keptPts);
  EXPECT_EQ(p.m_Flow, c.keptFlow);
  EXPECT_EQ(p.m_ZOffset.size(), c.keptPts.size());
  EXPECT_DOUBLE_EQ(deposited(p), before);
  // A trimmed path deposits alike printed the other way.
  if (c.keptPts != c.pts) {
    p.reverse();
    EXPECT_DOUBLE_EQ(deposited(p), before);
  }
}

namespace {
const v2i A(0, 0), B(5000, 0), C(5000, 4000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleEnds,
    testing::Values(
        // The walk planner's single piece: out without material, back with it.
        t_IdleCase{"OutAndBack", {A, B, B, A}, {0, 0, 1, 1}, e_Infill, {B, A}, {1, 1}},
        // Printed first, then an idle pass back (the same walk printed reversed).
        t_IdleCase{"PrintAndBack", {A, B, B, A}, {1, 1, 0, 0}, e_Infill, {A, B}, {1, 1}},
        // A junction: the first branch's idle pass goes, the second's stays.
        t_IdleCase{"Junction",
                   {A, B, B, A, A, C, C, A},
                   {0, 0, 1, 1, 0, 0, 1, 1},
                   e_Infill,
                   {B, A, A, C, C, A},
                   {1, 1, 0, 0, 1, 1}},
        // Two-pass fill deposits on both passes; covers' infill alike.
        t_IdleCase{"TwoPass",
                   {A, B, B, A},
                   {0.5f, 0.5f, 0.5f, 0.5f},
                   e_Infill,
                   {A, B, B, A},
                   {0.5f, 0.5f, 0.5f, 0.5f}},
        t_IdleCase{"CoverOutAndBack", {A, B, B, A}, {0, 0, 1, 1}, e_Cover | e_Infill, {B, A}, {1, 1}},
        // Nothing deposited, walls, and thin walls tapering to nothing keep
        // every vertex.
        t_IdleCase{"NoDeposit", {A, B, C}, {0, 0, 0}, e_Infill, {A, B, C}, {0, 0, 0}},
        t_IdleCase{"Perimeter", {A, B, C}, {0, 0, 1}, e_Perimeter, {A, B, C}, {0, 0, 1}}),
    [](const testing::TestParamInfo<t_IdleCase> &i) { return std::string(i.param.name); });
