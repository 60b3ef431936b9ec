// Measures, inside tests, lengths, closest points, walks, splits, surfaces
// and the SVG dumps of the toolbox.

#include "libcore/PathTools.h"

#include "LibOrn/System/tests/TestSupport.h"
#include "PolygonFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <unistd.h>

using namespace PolygonFixtures;
using PathTools::t_Polyline;
using PathTools::v2i;

// Each contour's area carries the sign of its orientation, so a reversed inner square subtracts:
// 10 x 10 minus 5 x 5 gives 75.
TEST(Measures, SignedArea)
{
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{square(0, 0, 2)}), 4);
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{square(0, 0, 2, false)}), -4);
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{square(0, 0, 10), square(2, 2, 5, false)}), 75);
  // The polyline is treated as closed: the triangle with two legs of 4 encloses 4 * 4 / 2 = 8.
  EXPECT_EQ(PathTools::area(t_Polyline{v2i(0, 0), v2i(4, 0), v2i(0, 4)}), 8);
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{}), 0);
  // Half a unit truncates toward zero.
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{
                {ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(1, 0), ClipperLib::IntPoint(0, 1)}}),
            0);
}

// Regression: every edge term was halved on its own, so the unit square had
// area 0 and odd terms lost half a unit each.
TEST(Measures, AreaHalvesTheTotalNotEachTerm)
{
  // The cross products of the four edges are 0, 1, 1 and 0. Halving their sum gives 1, while
  // halving each one first in integers gives 0.
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{square(0, 0, 1)}), 1);
  EXPECT_EQ(PathTools::area(t_Polyline{v2i(0, 0), v2i(3, 0), v2i(3, 3), v2i(0, 3)}), 9);
  // Away from the origin the edge terms are -3, 12, 12 and -3, which sum to 18 and halve to 9.
  // Truncating each half first would give -1 + 6 + 6 - 1 = 10.
  EXPECT_EQ(PathTools::area(ClipperLib::Paths{square(1, 1, 3)}), 9);
}

// Regression: the squares were summed in 32 bits and wrapped for edges
// longer than about 46 mm (46341 grid units).
TEST(Measures, PerimeterSqDoesNotOverflowBeyond46mm)
{
  // The result is the sum of the squared edge lengths, not the square of the perimeter: 4 * 9 =
  // 36, not 12 * 12 = 144.
  EXPECT_EQ(PathTools::perimeterSq({square(0, 0, 3)}), 36);
  // One squared edge is 2500000000, already above the 32-bit limit of 2147483647. The LL on the
  // first factor keeps the expected product in 64 bits too.
  EXPECT_EQ(PathTools::perimeterSq({square(0, 0, 50000)}), 4LL * 50000 * 50000);
  EXPECT_EQ(PathTools::perimeterSq(perforatedPlate(16)) > 0, true);
}

TEST(Measures, Boxes)
{
  // A box of nothing is inverted, with mins above maxs, which is how a caller can tell it from the
  // box of a single point.
  const LibOrn::Geometry::AAB<2, int> empty = PathTools::bbox({});
  EXPECT_EQ(empty.mins, v2i(2147483647, 2147483647));
  EXPECT_EQ(empty.maxs, v2i(-2147483647, -2147483647));
  // The corners mix both squares: -5 and 13 come from the first, -7 and 21 from the second.
  const LibOrn::Geometry::AAB<2, int> b = PathTools::bbox({square(-5, 3, 10), square(20, -7, 1)});
  EXPECT_EQ(b.mins, v2i(-5, -7));
  EXPECT_EQ(b.maxs, v2i(21, 13));
  const LibOrn::Geometry::AAB<2, float> f = PathTools::bbox_f({square(-5, 3, 10)});
  EXPECT_EQ(f.maxs, PathTools::v2f(5.0f, 13.0f));
  EXPECT_TRUE(PathTools::bbox_f({}).isEmpty());
}

// Regression: the moment weights carry the sign of the outline's
// orientation, so counter-clockwise outlines got their minor axis first.
TEST(Measures, PrincipalAxesPutTheMajorAxisFirstInBothOrientations)
{
  // The same three outputs serve all the calls below, so each call has to overwrite what the one
  // before left in them.
  PathTools::v2d c, a1, a2;
  PathTools::pathPCA({square(100, 200, 50)}, c, a1, a2);
  // The centroid is the corner plus half the side: 100 + 25 and 200 + 25.
  EXPECT_NEAR(c.x, 125.0, 1e-9);
  EXPECT_NEAR(c.y, 225.0, 1e-9);
  EXPECT_EQ(a1, PathTools::v2d(1.0, 0.0)); // isotropic
  EXPECT_EQ(a2, PathTools::v2d(0.0, 1.0));
  // A long bar along the diagonal: the first axis follows it.
  ClipperLib::Path bar{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(100, -100),
                       ClipperLib::IntPoint(10100, 9900), ClipperLib::IntPoint(10000, 10000)};
  // The second pass measures the same bar with its vertices reversed, as the last statement of the
  // body turns it round. Centre and axes must not change with that.
  for (int orientation = 0; orientation < 2; ++orientation) {
    PathTools::pathPCA({bar}, c, a1, a2);
    EXPECT_NEAR(c.x, 5050.0, 1e-6);
    EXPECT_NEAR(c.y, 4950.0, 1e-6);
    // This is the dot product of the axis with the unit diagonal, which is 1 when they are
    // parallel. The absolute value accepts an axis pointing either way along the bar.
    EXPECT_NEAR(std::fabs(a1.x + a1.y) / std::sqrt(2.0), 1.0, 1e-9) << "orientation " << orientation;
    EXPECT_NEAR(a1.x * a2.x + a1.y * a2.y, 0.0, 1e-9);
    ClipperLib::ReversePath(bar);
  }
  PathTools::pathPCA({}, c, a1, a2);
  // Without any contour there is no centre, reported as NaN. It needs isnan, since NaN compares
  // unequal even to itself, while the axes come back as zero vectors.
  EXPECT_TRUE(std::isnan(c.x));
  EXPECT_EQ(a1, PathTools::v2d(0.0, 0.0));
}

// One row of the table below.
struct t_InsideCase
{
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char *name;
  ClipperLib::IntPoint p;
  // Setting this does not simply invert the answer: both the material point (10, 10) and the hole
  // point (50, 50) then count as outside.
  bool holesAreCCW;
  // Distance in grid units by which a point may lie off the material and still count. With 8, x =
  // 105 is 5 beyond the edge at 100 and passes, while x = 120 is 20 beyond and does not.
  float tolerance;
  bool inside;
};

class PointInPolygon : public ::testing::TestWithParam<t_InsideCase>
{
};

// An outer square 0..100 with a hole 40..60.
TEST_P(PointInPolygon, Cases)
{
  const ClipperLib::Paths polys{square(0, 0, 100), square(40, 40, 20, false)};
  const t_InsideCase &c = GetParam();
  EXPECT_EQ(PathTools::pointInPolygon(c.p, polys, c.tolerance, c.holesAreCCW), c.inside);
  // The overload without a tolerance has to agree with a tolerance of zero, so it is compared on
  // those rows alone.
  if (c.tolerance == 0.0f) {
    EXPECT_EQ(PathTools::pointInPolygon(c.p, polys, c.holesAreCCW), c.inside);
  }
}

// The boundary row fixes that a point exactly on the outer edge is inside even at zero tolerance.
// The lambda turns the name of each row into the suffix of its test.
INSTANTIATE_TEST_SUITE_P(
    Table, PointInPolygon,
    ::testing::Values(
        t_InsideCase{"Material", ClipperLib::IntPoint(10, 10), false, 0.0f, true},
        t_InsideCase{"InHole", ClipperLib::IntPoint(50, 50), false, 0.0f, false},
        t_InsideCase{"InHoleSwapped", ClipperLib::IntPoint(50, 50), true, 0.0f, false},
        t_InsideCase{"MaterialSwapped", ClipperLib::IntPoint(10, 10), true, 0.0f, false},
        t_InsideCase{"OnOuterBoundary", ClipperLib::IntPoint(0, 50), false, 0.0f, true},
        t_InsideCase{"Outside", ClipperLib::IntPoint(105, 50), false, 0.0f, false},
        t_InsideCase{"OutsideWithinTolerance", ClipperLib::IntPoint(105, 50), false, 8.0f, true},
        t_InsideCase{"OutsideBeyondTolerance", ClipperLib::IntPoint(120, 50), false, 8.0f, false}),
    [](const ::testing::TestParamInfo<t_InsideCase> &info) { return std::string(info.param.name); });

TEST(Lengths, OpenPolylines)
{
  // The segments measure 5 (a 3-4-5 triangle) and 10. The way back from the last vertex to the
  // first is not counted, as these paths are open.
  const ClipperLib::Path p{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(3, 4),
                           ClipperLib::IntPoint(3, 14)};
  EXPECT_DOUBLE_EQ(PathTools::pathLength(p, 1.0f), 15.0);
  // The second argument scales the result, as from grid units to another unit: 15 * 0.5 = 7.5.
  EXPECT_DOUBLE_EQ(PathTools::pathLength(p, 0.5f), 7.5);
  const t_Polyline q{v2i(0, 0), v2i(3, 4), v2i(3, 14)};
  EXPECT_DOUBLE_EQ(PathTools::pathLength(q, 2.0f), 30.0);
  EXPECT_DOUBLE_EQ(PathTools::lengthOfPath(q), 15.0);
  EXPECT_DOUBLE_EQ(PathTools::lengthOfPath(p), 15.0);
  // The path with a single vertex has no segment and adds nothing to 15 + 15.
  EXPECT_DOUBLE_EQ(PathTools::lengthOfPaths({p, p, {ClipperLib::IntPoint(1, 1)}}), 30.0);
  EXPECT_DOUBLE_EQ(PathTools::pathLength(ClipperLib::Path{ClipperLib::IntPoint(1, 1)}, 1.0f), 0.0);
}

TEST(ClosestPoints, VerticesSegmentsAndPaths)
{
  // Vertices 1 and 3 are the same point, which makes a tie for the first query.
  const t_Polyline p{v2i(0, 0), v2i(10, 0), v2i(10, 10), v2i(10, 0)};
  EXPECT_EQ(PathTools::closestPathPoint(p, v2i(9, 1)), 1); // first of equals
  // The result holds the path index in x and the vertex index in y. When there is no vertex at all
  // both are -1, whereas closestPathPoint ends the program on an empty path.
  EXPECT_EQ(PathTools::closestPathsPoint({p, {v2i(50, 50)}}, v2i(48, 49)), v2i(1, 0));
  EXPECT_EQ(PathTools::closestPathsPoint({}, v2i(0, 0)), v2i(-1, -1));
  float d = 0.0f;
  EXPECT_EQ(PathTools::closestPointOnSegment(v2i(5, 3), v2i(0, 0), v2i(10, 0), d),
            PathTools::v2f(5.0f, 0.0f));
  EXPECT_FLOAT_EQ(d, 3.0f);
  // Both ends coincide, so there is no direction to project on and a division by the squared
  // length would be by zero. The end point itself is the answer.
  EXPECT_EQ(PathTools::closestPointOnSegment(v2i(5, 3), v2i(2, 2), v2i(2, 2), d), PathTools::v2f(2.0f, 2.0f));
  const t_Polyline loop{v2i(0, 0), v2i(10, 0), v2i(10, 10), v2i(0, 10)};
  // Starts at a value that is no segment index, so the 3 below can come only from the call.
  int segment = -7;
  const PathTools::v2f c = PathTools::closestPointOnPath(v2i(-3, 5), loop, d, segment);
  EXPECT_EQ(segment, 3); // the closing segment back to the first vertex
  EXPECT_EQ(c, PathTools::v2f(0.0f, 5.0f));
  EXPECT_FLOAT_EQ(d, 3.0f);
}

// The DeathTest suffix makes googletest run this suite ahead of the ordinary ones. Each statement
// runs in a child process, and the pattern is matched against what that child writes to stderr,
// hence the escaped parentheses.
TEST(ClosestPointsDeathTest, EmptyInputsEndTheProgram)
{
  EXPECT_DEATH(PathTools::closestPathPoint({}, v2i(0, 0)), "closest > -1");
  float d = 0.0f;
  int s = 0;
  EXPECT_DEATH(PathTools::closestPointOnPath(v2i(0, 0), t_Polyline(), d, s), "_closest_p != -1");
  std::vector<t_Polyline> pieces;
  EXPECT_DEATH(PathTools::pathSplit({}, 2, pieces), "path_in.size\\(\\) > 0");
}

TEST(Walks, TravelTheShorterWayRound)
{
  const t_Polyline loop{v2i(0, 0), v2i(100, 0), v2i(100, 100), v2i(0, 100)};
  t_Polyline way;
  // The vertex nearest the target is number 3, 100 away going backward and 300 going forward. The
  // way lists the start, the vertices passed and then the target itself.
  PathTools::pathTravelAlongTo(loop, 0, v2i(-5, 95), way);
  EXPECT_EQ(way, (t_Polyline{v2i(0, 0), v2i(0, 100), v2i(-5, 95)}));
  PathTools::pathTravelAlongTo(loop, 0, v2i(95, -5), way);
  EXPECT_EQ(way, (t_Polyline{v2i(0, 0), v2i(100, 0), v2i(95, -5)}));
  // The start is already the vertex nearest the target, so no step along the loop is made.
  PathTools::pathTravelAlongTo(loop, 2, v2i(101, 101), way);
  EXPECT_EQ(way, (t_Polyline{v2i(100, 100), v2i(101, 101)}));
  // Opposite vertex: both ways are as long, forward wins.
  PathTools::pathTravelAlongTo(loop, 0, v2i(100, 100), way);
  // The second point tells the direction: forward passes (100, 0), backward would pass (0, 100).
  EXPECT_EQ(way[1], v2i(100, 0));
}

TEST(Walks, LengthAlongACycle)
{
  const ClipperLib::Path loop = square(0, 0, 100);
  t_Polyline collected;
  // The segment into the last vertex is not counted.
  EXPECT_DOUBLE_EQ(PathTools::lengthForPathAlongCycleFromTo(loop, 0, 3, 1, collected), 200.0);
  // Neither end of the walk is collected, just the vertices between them.
  EXPECT_EQ(collected, (t_Polyline{v2i(100, 0), v2i(100, 100)}));
  collected.clear();
  // Going backward from 0 to 2 passes vertex 3. The segment from 0 to 3 counts, the one into 2
  // does not.
  EXPECT_DOUBLE_EQ(PathTools::lengthForPathAlongCycleFromTo(loop, 0, 2, -1, collected), 100.0);
  EXPECT_EQ(collected, t_Polyline{v2i(0, 100)});
  collected.clear();
  // Between neighbours the one segment is also the last, so the length is 0 and nothing is
  // collected.
  EXPECT_DOUBLE_EQ(PathTools::lengthForPathAlongCycleFromTo(loop, 1, 2, 1, collected), 0.0);
  EXPECT_TRUE(collected.empty());
}

TEST(Walks, SplitIntoEqualPieces)
{
  std::vector<t_Polyline> pieces;
  // The cuts fall at 3.33 and 6.67 and are rounded to the grid, giving 3 and 7. Neighbouring
  // pieces share the cut vertex, so no gap opens.
  PathTools::pathSplit({v2i(0, 0), v2i(10, 0)}, 3, pieces);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], (t_Polyline{v2i(0, 0), v2i(3, 0)}));
  EXPECT_EQ(pieces[1], (t_Polyline{v2i(3, 0), v2i(7, 0)}));
  EXPECT_EQ(pieces[2], (t_Polyline{v2i(7, 0), v2i(10, 0)}));

  // One long segment among short ones is cut several times.
  const t_Polyline p{v2i(0, 0), v2i(0, 10), v2i(1000, 10), v2i(1000, 20)};
  // The path is 10 + 1000 + 10 = 1020 long, so a piece measures 204 and all four cuts lie on the
  // long segment. The earlier three pieces are replaced, not added to.
  PathTools::pathSplit(p, 5, pieces);
  ASSERT_EQ(pieces.size(), 5u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    // The tolerance leaves room for cut points rounded to the grid.
    EXPECT_NEAR(PathTools::pathLength(pieces[i], 1.0f), 204.0, 1.5);
    EXPECT_EQ(pieces[i].back(), pieces[i + 1].front());
  }
  EXPECT_EQ(pieces.front().front(), v2i(0, 0));
  EXPECT_EQ(pieces.back().back(), v2i(1000, 20));
  // A corner of the input that lies inside a piece is kept as a vertex of it.
  EXPECT_EQ(pieces.front()[1], v2i(0, 10));
}

TEST(Identifiers, NumberingAndConversions)
{
  ClipperLib::Paths p{square(0, 0, 1), square(5, 5, 1), {}};
  // Each path takes one number, stored in Z of its vertices, and the result is the next free one.
  // The empty path uses up a number too: 7, 8 and 9 are taken, 10 is returned.
  EXPECT_EQ(PathTools::set_paths_ids(p, 7), 10);
  EXPECT_EQ(p[0][3].Z, 7);
  EXPECT_EQ(p[1][0].Z, 8);
  ClipperLib::Paths none;
  EXPECT_EQ(PathTools::set_paths_ids(none, 7), 7);
  PathTools::set_paths_ids(p, -2);
  EXPECT_EQ(p[0][0].Z, -2);

  ClipperLib::Paths out{square(0, 0, 1)};
  // The output is replaced: the square it held is gone and two paths remain. The opposite
  // conversion below appends, so the vertex (9, 9) stays in front.
  PathTools::to_clipper({v2i(-1, 2), v2i(3, 4)}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1][0], ClipperLib::IntPoint(-1, 2));
  EXPECT_EQ(out[1][1].Z, 0);
  t_Polyline back{v2i(9, 9)};
  PathTools::from_clipper(out[1], back);
  EXPECT_EQ(back, (t_Polyline{v2i(9, 9), v2i(-1, 2), v2i(3, 4)}));
}

TEST(Surfaces, DepthListsFromATree)
{
  // An outer contour with two holes, and an island inside the first hole.
  ClipperLib::Clipper c;
  // Under the non-zero rule the holes must run against the outer contour: 1 - 1 = 0 leaves them
  // empty, and the island brings the winding back to 1. With equal orientation a hole would count
  // 2 and be filled.
  c.AddPaths(
      {square(0, 0, 1000), square(100, 100, 300, false), square(600, 600, 300, false), square(200, 200, 100)},
      ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  std::vector<ClipperLib::Paths> surfaces;
  std::vector<std::vector<int>> depths;
  // An island starts a surface of its own instead of joining the one around it. Outer contours are
  // marked with their nesting depth, 1 and 3 here, and holes with -1.
  PathTools::getSurfaces(&tree, surfaces, depths, 0);
  ASSERT_EQ(surfaces.size(), 2u);
  EXPECT_EQ(surfaces[0].size(), 3u);
  EXPECT_EQ(depths[0], (std::vector<int>{1, -1, -1}));
  EXPECT_EQ(surfaces[1].size(), 1u);
  EXPECT_EQ(depths[1], std::vector<int>{3});
  EXPECT_EQ(PathTools::area(surfaces[1]), 10000);

  std::vector<ClipperLib::Paths> plain;
  // The overload without depths has to split the tree in the same way and order.
  PathTools::getSurfaces(&tree, plain);
  EXPECT_EQ(plain, surfaces);
}

TEST(Surfaces, FromPolygonsEvenOdd)
{
  // Orientation does not matter: nesting decides what is a hole.
  std::vector<ClipperLib::Paths> surfaces;
  PathTools::getSurfaces({square(0, 0, 1000), square(100, 100, 300), square(600, 600, 100)}, surfaces);
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].size(), 3u);
  // The three input squares have the same orientation, so this difference comes out only if the
  // holes are reversed in the result.
  EXPECT_EQ(PathTools::area(surfaces[0]), 1000000 - 90000 - 10000);
  PathTools::getSurfaces(perforatedPlate(32), surfaces);
  ASSERT_EQ(surfaces.size(), 2u); // appended
  // One outer contour and 100 holes.
  EXPECT_EQ(surfaces[1].size(), 101u);
}

// Regression: the name was pasted into the printf format, so a "%s" in it
// read arguments that were never passed.
TEST(Dumps, FileNameTakesTheNameLiterally)
{
  // The number is padded to at least four digits, and a longer one such as 12345 is kept whole.
  EXPECT_EQ(PathTools::dumpFileName(7, "covers"), "dump0007_pathcovers.svg");
  EXPECT_EQ(PathTools::dumpFileName(12345, "%s%n"), "dump12345_path%s%n.svg");
}

TEST(Dumps, WriteIntoTheWorkingFolder)
{
  // Dumps are written relative to the working folder, so the test moves into a temporary one
  // first.
  LibOrnTest::TempFolder folder;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  PathTools::dumpPaths(3, "plate", perforatedPlate(8));
  PathTools::dumpPaths(4, "bykey",
                       std::map<int, ClipperLib::Paths>{{1, {square(0, 0, 10)}}, {2, {square(5, 5, 10)}}});
  // These names are relative as well, so the checks have to come before the return to the previous
  // folder.
  EXPECT_TRUE(std::ifstream("dump0003_pathplate.svg").good());
  EXPECT_TRUE(std::ifstream("dump0004_pathbykey.svg").good());
  ASSERT_EQ(chdir(previous), 0);
}
