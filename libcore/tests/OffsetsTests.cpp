// Offsets through Clipper's offsetter, opening and closing, Booleans,
// clipping of contours as lines, simplification and the variable offset.

#include "libcore/PathTools.h"

#include "PolygonFixtures.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace PolygonFixtures;

namespace {

double areaOf(const ClipperLib::Paths &p)
{
  return double(PathTools::area(p));
}

} // namespace

TEST(Offsets, GrowAndShrinkASquare)
{
  const ClipperLib::Paths sq{square(0, 0, 1000)};
  ClipperLib::Paths out;
  PathTools::pathoffset(sq, 100.0f, out, ClipperLib::jtMiter, 0.25);
  EXPECT_DOUBLE_EQ(areaOf(out), 1200.0 * 1200.0);
  PathTools::pathoffset(sq, -100.0f, out, ClipperLib::jtRound, 0.25);
  EXPECT_DOUBLE_EQ(areaOf(out), 800.0 * 800.0);
  PathTools::pathoffset(sq, 100.0f, out, ClipperLib::jtRound, 0.25);
  EXPECT_NEAR(areaOf(out), 1200.0 * 1200.0 - (4.0 - M_PI) * 1e4, 200.0);
  ClipperLib::PolyTree tree;
  PathTools::pathoffset(sq, 100.0f, tree, ClipperLib::jtSquare, 0.25);
  EXPECT_EQ(tree.ChildCount(), 1);
  PathTools::pathoffset_mitter(sq, 100.0f, out, 2.0f);
  EXPECT_DOUBLE_EQ(areaOf(out), 1200.0 * 1200.0);
}

TEST(Offsets, OpenLinesGetSquareOrRoundEnds)
{
  const ClipperLib::Paths line{{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(1000, 0)}};
  ClipperLib::Paths out;
  PathTools::pathoffset_mitter({}, line, 50.0f, out, 2.0f);
  EXPECT_DOUBLE_EQ(areaOf(out), 1100.0 * 100.0);
  PathTools::paththicken(line, 50.0f, out);
  EXPECT_NEAR(areaOf(out), 1000.0 * 100.0 + M_PI * 2500.0, 100.0);
  // Both kinds at once.
  PathTools::pathoffset_mitter({square(5000, 0, 100)}, line, 50.0f, out, 2.0f);
  EXPECT_EQ(out.size(), 2u);
}

TEST(Offsets, OpeningWithSecondDistanceZeroUsesTheFirst)
{
  ClipperLib::Paths a{square(0, 0, 1000), circle(3000, 0, 500, 40)};
  ClipperLib::Paths b = a;
  PathTools::pathopening(a, 30.0f, 0.0f, ClipperLib::jtRound, 0.25);
  PathTools::pathopening(b, 30.0f, 30.0f, ClipperLib::jtRound, 0.25);
  EXPECT_EQ(a, b);
  ClipperLib::Paths shrunk = {square(0, 0, 1000)};
  PathTools::pathopening(shrunk, 100.0f, 50.0f, ClipperLib::jtMiter, 0.25);
  EXPECT_DOUBLE_EQ(areaOf(shrunk), 900.0 * 900.0);
}

TEST(Offsets, ClosingBridgesANarrowGap)
{
  ClipperLib::Paths p{square(0, 0, 1000), square(1040, 0, 1000)};
  PathTools::pathclosing(p, 50.0f, ClipperLib::jtMiter, 0.25);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_DOUBLE_EQ(areaOf(p), 2040.0 * 1000.0);
}

TEST(Booleans, UnionIntersectionDifference)
{
  const ClipperLib::Paths a{square(0, 0, 100)}, b{square(50, 50, 100)};
  ClipperLib::Paths out;
  PathTools::pathunion(a, b, out);
  EXPECT_DOUBLE_EQ(areaOf(out), 17500.0);
  PathTools::pathintersection(a, b, out);
  EXPECT_DOUBLE_EQ(areaOf(out), 2500.0);
  PathTools::pathdifference(a, b, out, ClipperLib::pftNonZero);
  EXPECT_DOUBLE_EQ(areaOf(out), 7500.0);
  // Positive fill drops clockwise polygons of the operands.
  PathTools::pathunion({square(0, 0, 100, false)}, {}, out);
  EXPECT_TRUE(out.empty());
  PathTools::pathunion({}, {}, out);
  EXPECT_TRUE(out.empty());
}

// Offsets and Booleans are the chunks of the long passes of a job: past the
// job's time bound they throw its error instead of working.
TEST(Booleans, OffsetsAndBooleansStopAtTheTimeBoundOfTheWork)
{
  using LibOrn::System::WorkBound;
  const ClipperLib::Paths a{square(0, 0, 100)}, b{square(50, 50, 100)};
  ClipperLib::Paths out;
  const WorkBound passed(WorkBound::t_Clock::now() - std::chrono::hours(1), 1.0,
                         [](double) { return std::string("the job was stopped"); });
  EXPECT_THROW(PathTools::pathunion(a, b, out), LibOrn::Errors::Fatal);
  EXPECT_THROW(PathTools::pathoffset(a, 10.0f, out, ClipperLib::jtMiter, 0.25), LibOrn::Errors::Fatal);
  EXPECT_TRUE(out.empty());
}

TEST(Booleans, OpenSubjectsIntoATree)
{
  const ClipperLib::Paths line{{ClipperLib::IntPoint(-50, 50), ClipperLib::IntPoint(150, 50)}};
  ClipperLib::PolyTree tree;
  PathTools::pathintersection(line, false, {square(0, 0, 100)}, tree);
  ClipperLib::Paths open;
  ClipperLib::OpenPathsFromPolyTree(tree, open);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_DOUBLE_EQ(PathTools::pathLength(open[0], 1.0f), 100.0);
  PathTools::pathdifference(line, {square(0, 0, 100)}, tree, false, true);
  ClipperLib::OpenPathsFromPolyTree(tree, open);
  EXPECT_EQ(open.size(), 2u);
  PathTools::pathdifference({square(0, 0, 100)}, {square(25, 25, 50)}, tree, true, true);
  ClipperLib::Paths closed;
  ClipperLib::ClosedPathsFromPolyTree(tree, closed);
  EXPECT_DOUBLE_EQ(areaOf(closed), 7500.0);
}

TEST(Clipping, ContoursAsLinesKeepTheFewerPieces)
{
  const ClipperLib::Paths contour{square(0, 0, 100)};
  // A band across the middle cuts the loop into two pieces (left and right sides).
  const ClipperLib::Paths band{{ClipperLib::IntPoint(-10, 40), ClipperLib::IntPoint(110, 40),
                                ClipperLib::IntPoint(110, 60), ClipperLib::IntPoint(-10, 60)}};
  // A box over the corner (100, 100) leaves one piece round that corner.
  const ClipperLib::Paths corner{square(90, 90, 30)};
  ClipperLib::Paths out;
  PathTools::pathclipping(contour, band, {}, out);
  EXPECT_EQ(out.size(), 2u);
  PathTools::pathclipping(contour, band, corner, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(PathTools::pathLength(out[0], 1.0f), 20.0);
  // Equal counts keep the first region's clipping.
  PathTools::pathclipping(contour, band, band, out);
  EXPECT_EQ(out.size(), 2u);
  // The whole loop inside the region comes back closed round.
  PathTools::pathclipping(contour, {square(-10, -10, 120)}, {}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(PathTools::pathLength(out[0], 1.0f), 400.0);
}

TEST(Simplify, DropsCollinearPointsKeepsEnds)
{
  ClipperLib::Paths p{{ClipperLib::IntPoint(0, 0, 3), ClipperLib::IntPoint(50, 1, 3),
                       ClipperLib::IntPoint(100, 0, 3), ClipperLib::IntPoint(100, 100, 3),
                       ClipperLib::IntPoint(0, 100, 3)},
                      {ClipperLib::IntPoint(7, 7, 9)}};
  PathTools::simplify(p, 2.0f);
  ASSERT_EQ(p[0].size(), 4u);
  EXPECT_EQ(p[0][1], ClipperLib::IntPoint(100, 0, 0));
  EXPECT_EQ(p[0].back(), ClipperLib::IntPoint(0, 100, 0));
  EXPECT_EQ(p[0][1].Z, 0);
  // A single point is left as it is.
  ASSERT_EQ(p[1].size(), 1u);
  EXPECT_EQ(p[1][0].Z, 9);
}

TEST(VariableOffset, SquareGrowsRoundAndShrinksSharp)
{
  const ClipperLib::Paths sq{square(0, 0, 1000)};
  std::vector<std::vector<double>> plus(1, std::vector<double>(4, 100.0)),
      minus(1, std::vector<double>(4, -100.0));
  ClipperLib::Paths out;
  PathTools::pathoffset_variable(sq, plus, out);
  ASSERT_EQ(out.size(), 1u);
  const LibOrn::Geometry::AAB<2, int> box = PathTools::bbox(out);
  EXPECT_EQ(box.mins, PathTools::v2i(-100, -100));
  EXPECT_EQ(box.maxs, PathTools::v2i(1100, 1100));
  // Corner arcs sampled every 11.25 degrees: 7 inner points per corner.
  const double sampled = 1200.0 * 1200.0 - 4.0 * 1e4 + 4.0 * 0.5 * 1e4 * 8 * std::sin(M_PI / 16.0);
  EXPECT_NEAR(areaOf(out), sampled, 1000.0); // points truncate toward zero
  PathTools::pathoffset_variable(sq, minus, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(areaOf(out), 800.0 * 800.0);
  EXPECT_EQ(PathTools::bbox(out).mins, PathTools::v2i(100, 100));
}

TEST(VariableOffset, PerVertexDistancesAndRepeatedVertices)
{
  // A repeated vertex has no edge direction of its own: it is skipped.
  ClipperLib::Paths sq{square(0, 0, 1000)};
  sq[0].insert(sq[0].begin() + 1, sq[0][1]);
  std::vector<std::vector<double>> d(1, std::vector<double>(5, 100.0));
  ClipperLib::Paths out;
  PathTools::pathoffset_variable(sq, d, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PathTools::bbox(out).maxs, PathTools::v2i(1100, 1100));
  // Growing only the bottom edge's end points moves only that edge.
  std::vector<std::vector<double>> bottom(1, {300.0, 300.0, 0.0, 0.0});
  PathTools::pathoffset_variable({square(0, 0, 1000)}, bottom, out);
  EXPECT_EQ(PathTools::bbox(out).mins.y, -300);
  EXPECT_EQ(PathTools::bbox(out).maxs.y, 1000);
}
