// The curve and sampling utilities, the boundary circles and their
// tangents, and the interface's own path object.

#include "plugins/PluginBeadInfiller/BoundaryCircles.h"

#include "BrivoInterface/Path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The coefficients of a x^2 + b x + c and the expected result. Only the first n roots are
// compared; the rest are fillers.
struct t_Quadratic
{
  double a, b, c;
  int n;
  double r1, r2;
};

TEST(VWCUtils, SolveQuadraticFindsTheRealRootsInAscendingOrder)
{
  for (const t_Quadratic &q :
       {t_Quadratic{0, 0, 5, 0, 0, 0}, t_Quadratic{0, 2, -4, 1, 2, 0}, t_Quadratic{1, -3, 2, 2, 1, 2},
        t_Quadratic{1, 2, 1, 1, -1, 0}, t_Quadratic{1, 0, 1, 0, 0, 0}}) {
    // Starts at a count that cannot be a result, so a call that leaves n unset fails.
    int n = -1;
    double r1 = 0.0, r2 = 0.0;
    Utils::solveQuadratic(q.a, q.b, q.c, n, r1, r2);
    ASSERT_EQ(n, q.n) << q.a << " " << q.b << " " << q.c;
    if (n >= 1) {
      EXPECT_NEAR(r1, q.r1, 1e-12);
    }
    if (n == 2) {
      EXPECT_NEAR(r2, q.r2, 1e-12);
    }
  }
}

// n and r1 are both input and output. For the roots -1 and 1 the second lies on the bound 1, is
// kept, and moves into r1. In the last case n is 1, so the 0.5 in r2 is not a root and must be
// ignored although it lies inside.
TEST(VWCUtils, SmallestInIntervalKeepsTheFirstRootInsideTheClosedInterval)
{
  struct t_Case
  {
    int n;
    double r1, r2;
    int outN;
    double outR1;
  };
  for (const t_Case &c : {t_Case{2, 0.5, 1.5, 1, 0.5}, t_Case{2, -1, 1, 1, 1}, t_Case{2, 2, 3, 0, 0},
                          t_Case{1, 2, 0.5, 0, 0}}) {
    int n = c.n;
    double r1 = c.r1, r2 = c.r2;
    Utils::smallestInInterval(0.0, 1.0, n, r1, r2);
    EXPECT_EQ(n, c.outN) << c.r1 << " " << c.r2;
    if (n == 1) {
      EXPECT_EQ(r1, c.outR1);
    }
  }
}

// The result is not of unit length. From (1, 0) to (0, 1) clockwise is three quarters of a turn,
// so the half direction is the opposite of the counter-clockwise one. For opposite vectors the sum
// is zero and gives no direction; clockwise from (1, 0) then leads through (0, -2).
TEST(VWCUtils, SplitArcInHalfFollowsTheSenseOfTurn)
{
  struct t_Case
  {
    V2 u, v;
    bool clockwise;
    V2 half;
  };
  for (const t_Case &c :
       {t_Case{V2(1, 0), V2(0, 1), false, V2(0.5, 0.5)}, t_Case{V2(1, 0), V2(0, 1), true, V2(-0.5, -0.5)},
        t_Case{V2(1, 0), V2(-1, 0), true, V2(0, -2)}}) {
    const V2 h = Sampling::splitArcInHalf(c.u, c.v, c.clockwise);
    EXPECT_NEAR(h.x, c.half.x, 1e-12);
    EXPECT_NEAR(h.y, c.half.y, 1e-12);
  }
}

TEST(VWCUtils, MoveTowardBisectorWithDiskFindsTheTouchingDisk)
{
  Sample s;
  s.dir = V2(0, 1);
  // Starts as true so that the false expected below must have been written by the call.
  bool degenerate = true;
  const Sample left = Sampling::moveTowardBisectorWithDisk(s, 0.0, Disk{V2(-4, 0), 1.0}, &degenerate);
  EXPECT_FALSE(degenerate);
  // The sample looks along +y, so its left is -x. The disk's near edge is at x = -3, and the point
  // halfway, -1.5, is 1.5 from both the sample and the disk.
  EXPECT_NEAR(left.pos.x, -1.5, 1e-12);
  EXPECT_NEAR(left.pos.y, 0.0, 1e-12);
  EXPECT_NEAR(left.dir.x, 0.0, 1e-12);
  EXPECT_NEAR(left.dir.y, 1.0, 1e-12);
  EXPECT_NEAR(left.radius, 1.5, 1e-12);
  EXPECT_EQ(left.index, -1);
  // On the sample's right the disk is reached backwards: a negative radius.
  const Sample right = Sampling::moveTowardBisectorWithDisk(s, 0.0, Disk{V2(4, 0), 1.0}, nullptr);
  // Moving r to the left must satisfy (4 + r)^2 = (r + 1)^2, so 6r = -15 and r = -2.5.
  EXPECT_NEAR(right.radius, -2.5, 1e-12);
}

TEST(VWCUtils, GoodSamplesAreCloseOrAgreeInRadiusAndDirection)
{
  // The threshold is shared by all tests in the program, so it is set here and not left to
  // whichever test ran before.
  Sampling::len_threshold = 0.01;
  Sample a, b;
  a.radius = 1.0;
  b.radius = 1.1;
  a.dir = b.dir = V2(1, 0);
  b.pos = V2(1, 0);
  EXPECT_FALSE(Sampling::is_good_sample(a, b)); // ratio 1.1 is not below 1.1
  // The distance equals the threshold, which still counts as close.
  b.pos = V2(0.01, 0);
  b.dir = V2(0, 1);
  EXPECT_TRUE(Sampling::is_good_sample(a, b)); // close enough, whatever else
  b.pos = V2(1, 0);
  b.radius = 1.05;
  EXPECT_FALSE(Sampling::is_good_sample(a, b)); // a quarter turn apart
  b.dir = V2(1, 0);
  EXPECT_TRUE(Sampling::is_good_sample(a, b));
}

TEST(VWCUtils, ArcLengthsAndDicing)
{
  Sampling::len_threshold = 0.01;
  const QuadraticArc straight{V2(0, 0), V2(2, 0), V2(4, 0)};
  EXPECT_NEAR(straight.analyticLength(), 4.0, 1e-12);
  // The control points are unevenly spaced, so the second difference is 0 - 2 + 4 = 2 and the
  // curve is truly quadratic although it stays on a line. It never turns back, so its length is
  // still 4.
  const QuadraticArc collinear{V2(0, 0), V2(1, 0), V2(4, 0)};
  EXPECT_NEAR(collinear.analyticLength(), 4.0, 1e-9);
  const QuadraticArc curved{V2(0, 0), V2(2, 2), V2(4, 0)};
  testing::internal::CaptureStderr();
  const double numeric = Utils::quadraticBezierNumLength(curved);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(numeric, curved.analyticLength(), 1e-3);
  std::vector<Sample> out;
  // The arc is 0.004 long, below the threshold of 0.01, so only its end point is emitted; the
  // start is not.
  diceQuadratic(V2(0, 1), QuadraticArc{V2(0, 0), V2(0.002, 0), V2(0.004, 0)}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].pos, V2(0.004, 0));
  out.clear();
  diceQuadratic(V2(2, 3), curved, out);
  EXPECT_GT(out.size(), 10u);
  EXPECT_EQ(out.back().pos, V2(4, 0));
}

// For a path running from a to b along +x, passing both circles on the right gives the tangent at
// y = -1, and passing both on the left gives y = 1.
TEST(BoundaryCircles, BitangentsDependOnThePassages)
{
  BitangentComputer bt;
  bt.tolerance = 1e-6;
  const BoundaryCircle a(Right, V2(0, 0), 1.0), b(Right, V2(10, 0), 1.0);
  V2 p1, p2;
  ASSERT_TRUE(bt.rightRight(a, b, p1, p2));
  EXPECT_NEAR(p1.x, 0.0, 1e-12);
  EXPECT_NEAR(p1.y, -1.0, 1e-12);
  EXPECT_NEAR(p2.x, 10.0, 1e-12);
  EXPECT_NEAR(p2.y, -1.0, 1e-12);
  ASSERT_TRUE(bt.leftLeft(a, b, p1, p2));
  EXPECT_NEAR(p1.y, 1.0, 1e-12);
  // Touching circles meet at their contact point whatever the passages.
  const BoundaryCircle c(Left, V2(2, 0), 1.0);
  ASSERT_TRUE(bt(a, c, p1, p2));
  EXPECT_NEAR(p1.x, 1.0, 1e-12);
  EXPECT_EQ(p1, p2);
  // A circle inside the other has no outer tangent.
  testing::internal::CaptureStderr();
  // The outputs get a marker value to show that a failed call leaves them untouched. The centres
  // are 1 apart, less than the difference of the radii, 3 - 1 = 2.
  p1 = p2 = V2(7, 7);
  EXPECT_FALSE(bt(BoundaryCircle(Right, V2(0, 0), 3.0), BoundaryCircle(Right, V2(1, 0), 1.0), p1, p2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p1, V2(7, 7));
  EXPECT_NE(err.find("Bad Right Right To the right of (c: 0,0, r: 3, 0 constraint(s))"), std::string::npos)
      << err;
}

// A lone circle has no tangents to join. The path ends at the top, (5, 7), and its first sample
// lies past that point, so the closing point appears once.
TEST(BoundaryCircles, OneCircleSamplesAllAround)
{
  Sampling::len_threshold = 0.01;
  std::vector<std::vector<Sample>> out;
  Sampling::sampleSmoothPaths({SmoothPath{BoundaryCircle(Right, V2(5, 5), 2.0)}}, out, 0.15);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<Sample> &p = out[0];
  auto passes = [&](const V2 &q) {
    for (const Sample &s : p) {
      if ((s.pos - q).length() < 1e-9) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(passes(V2(3, 5)));
  EXPECT_TRUE(passes(V2(5, 3)));
  EXPECT_TRUE(passes(V2(7, 5)));
  EXPECT_NEAR(p.back().pos.x, 5.0, 1e-9);
  EXPECT_NEAR(p.back().pos.y, 7.0, 1e-9);
  EXPECT_GT((p.front().pos - V2(5, 7)).length(), 0.0);
  for (const Sample &s : p) {
    EXPECT_NEAR((s.pos - V2(5, 5)).length(), 2.0, 1e-9);
  }
  // Counter-clockwise from the top: the left side comes first.
  EXPECT_LT(p[p.size() / 4].pos.x, 5.0);
}

TEST(BoundaryCircles, TwoCirclesGiveAClosedPathOfArcsAndTangents)
{
  Sampling::len_threshold = 0.01;
  std::vector<std::vector<Sample>> out;
  Sampling::sampleSmoothPaths(
      {SmoothPath{BoundaryCircle(Right, V2(0, 0), 1.0), BoundaryCircle(Right, V2(10, 0), 1.0)}}, out, 0.15);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<Sample> &p = out[0];
  size_t onA = 0, onB = 0;
  for (const Sample &s : p) {
    onA += std::fabs(s.pos.length() - 1.0) < 1e-9;
    onB += std::fabs((s.pos - V2(10, 0)).length() - 1.0) < 1e-9;
    EXPECT_LE(std::fabs(s.pos.y), 1.0 + 1e-9);
  }
  EXPECT_GT(onA, 10u);
  EXPECT_GT(onB, 10u);
  // The tangents add no samples of their own: a straight piece is just the gap between the last
  // sample on one circle and the first on the next.
  EXPECT_EQ(onA + onB, p.size());
  // The output still holds the earlier path; the call must clear it and not append.
  Sampling::sampleSmoothPaths({}, out, 0.15);
  EXPECT_TRUE(out.empty());
}

TEST(BoundaryCircles, ThePrintPathArcSamplerStopsAfter300Passes)
{
  Sampling::len_threshold = 0.01;
  std::vector<Sample> out;
  Sampling::Projector identity = [](const Sample &s) { return s; };
  // A huge circle needs far more than 300 refinements: the rest is dropped.
  Sampling::sampleCircularArc(V2(1, 0), V2(-1, 0), BoundaryCircle(Right, V2(0, 0), 1e6), out, false, identity,
                              0.2);
  EXPECT_LE(out.size(), 300u);
  EXPECT_GT(out.size(), 0u);
}

// ---- the interface path --------------------------------------------------------------------

TEST(InterfacePath, CyclicPathsStoreTheirClosingVertex)
{
  BrivoInterface::Path p;
  EXPECT_FALSE(p.isCyclic());
  EXPECT_EQ(p.getNumVertices(), 0);
  EXPECT_EQ(p.addPathAttribute("width"), 0); // allowed on an empty path
  p.createPath({ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(10, 0, 3)}, true);
  ASSERT_EQ(p.getNumVertices(), 3);
  EXPECT_EQ(p.getVertexPos(2).X, 0);
  EXPECT_EQ(p.getVertexPos(1).Z, 3);
  EXPECT_TRUE(p.isCustom());
  const int flow = p.addPerVertexAttribute("flow_multiplier");
  EXPECT_EQ(flow, 0); // each family counts from 0
  // A repeated name is not refused: it gets a second slot, while the lookup by name keeps finding
  // the first. The second can be reached only through the returned index.
  EXPECT_EQ(p.addPerVertexAttribute("flow_multiplier"), 1);
  EXPECT_EQ(p.getPerVertexAttributeIndex("flow_multiplier"), 0);
  EXPECT_EQ(p.getPathAttributeIndex("absent"), -1);
  // Starts at -1 so that the 0 read for a vertex nobody has set must come from the path.
  double v = -1.0;
  p.getPerVertexAttributeValue(flow, 2, v);
  EXPECT_EQ(v, 0.0);
  p.setPerVertexAttributeValue(flow, 1, 1.25);
  p.getPerVertexAttributeValue(flow, 1, v);
  EXPECT_EQ(v, 1.25);
}

// A path whose per-vertex attribute list names one that its lookup does not know.
class InconsistentPath : public BrivoInterface::Path
{
public:
  // The lookup by name is not overridden, so "ghost" is listed but has no index.
  void getPerVertexAttributes(std::vector<std::string> &names) const override
  {
    Path::getPerVertexAttributes(names);
    names.push_back("ghost");
  }
};

TEST(InterfacePath, TheCopyGoesThroughTheInterfaceAndDropsUnknownAttributes)
{
  InconsistentPath src;
  src.createPath(
      {ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(5, 5, 0), ClipperLib::IntPoint(9, 0, 0)}, false);
  src.setTool(3);
  src.setPathType(32);
  src.setPathAttributeValue(src.addPathAttribute("width"), 0.6);
  const int flow = src.addPerVertexAttribute("flow_multiplier");
  src.setPerVertexAttributeValue(flow, 2, 1.5);
  // The source is read through its virtual methods, so the override supplies the names. Copying
  // "ghost" without checking its index would use -1 as a slot.
  BrivoInterface::Path copy(src);
  EXPECT_EQ(copy.getTool(), 3);
  EXPECT_EQ(copy.getPathType(), 32u);
  EXPECT_FALSE(copy.isCyclic());
  ASSERT_EQ(copy.getNumVertices(), 3);
  std::vector<std::string> names;
  copy.getPerVertexAttributes(names);
  EXPECT_EQ(names, std::vector<std::string>{"flow_multiplier"});
  double v = 0.0;
  copy.getPerVertexAttributeValue(copy.getPerVertexAttributeIndex("flow_multiplier"), 2, v);
  EXPECT_EQ(v, 1.5);
  copy.getPathAttributeValue(copy.getPathAttributeIndex("width"), v);
  EXPECT_EQ(v, 0.6);
}

// Each statement runs in a child process, so the exit does not end the test program. The message
// is matched as a regular expression, hence the escaped parentheses. A per-vertex attribute needs
// vertices first, unlike a path attribute.
TEST(InterfacePathDeathTest, MisuseStopsWithTheAssertion)
{
  EXPECT_EXIT(
      {
        BrivoInterface::Path p;
        p.createPath({ClipperLib::IntPoint(0, 0, 0)}, false);
      },
      testing::ExitedWithCode(255), "path.size\\(\\) > 1");
  EXPECT_EXIT(
      {
        BrivoInterface::Path p;
        p.addPerVertexAttribute("flow");
      },
      testing::ExitedWithCode(255), "!m_Path.empty\\(\\)");
}

} // namespace
