/*
 * Checks contour tracing on tiny byte grids whose edges can be listed by hand. An edge is a triple
 * of cell x, cell y and a side code: 1 left, 2 right, 4 top (y - 1), 8 bottom. The seed test
 * decides where a trace may begin and the trace test which sides it may follow; the resulting edge
 * loops are then turned into corner or midpoint paths. The expected lists fix the starting edge
 * and the walking order as well as the shape, so a change in scan or turn order fails here even
 * when the outline stays the same.
 */
#include "LibOrn/Geometry/Contour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace LibOrn::Geometry::Contour;
using LibOrn::Math::Tuple;
using LibOrn::Math::V2I;
using LibOrn::Math::V3I;

namespace {

typedef std::vector<v3i> t_Contour;

// A one-byte-per-cell grid, rows listed top to bottom as y = 0, 1, ...
struct t_Grid
{
  std::vector<unsigned char> bytes;
  int width, height;
  unsigned char fill;

  // The width comes from the first row alone, so all rows must have the same length; with no rows
  // both sizes are 0.
  t_Grid(const std::vector<std::vector<int>> &rows, unsigned char fillByte = 0)
      : width(rows.empty() ? 0 : int(rows[0].size())), height(int(rows.size())), fill(fillByte)
  {
    for (const auto &r : rows) {
      for (int v : r) {
        bytes.push_back(static_cast<unsigned char>(v));
      }
    }
  }
  // The map is handed a raw pointer into bytes, so callers keep the grid alive while they use it.
  // Reads outside the grid give the fill byte.
  Array2DRemap map() const { return Array2DRemap(bytes.data(), width, height, 1, 0, fill, false); }
};

std::vector<t_Contour> extractAll(const t_Grid &g, e_EdgeTest seed, e_EdgeTest trace, int value)
{
  std::vector<t_Contour> out;
  extract(g.map(), seed, trace, value, out);
  return out;
}

} // namespace

// The index is not the bit position: code 2 has index 2 and code 4 has index 1. Each midpoint is
// the start corner plus half the direction, as in (3, 6) + (0, -1) / 2 = (3, 5.5) for the left
// side.
TEST(Contour, EdgeTableColumns)
{
  struct t_Case
  {
    int code, index;
    v2i start, direction;
    Tuple<float, 2> mid;
  };
  // Cell (3, 5).
  const t_Case cases[] = {
      {1, 0, V2I(3, 6), V2I(0, -1), Tuple<float, 2>(3.0f, 5.5f)},
      {2, 2, V2I(4, 5), V2I(0, 1), Tuple<float, 2>(4.0f, 5.5f)},
      {4, 1, V2I(3, 5), V2I(1, 0), Tuple<float, 2>(3.5f, 5.0f)},
      {8, 3, V2I(4, 6), V2I(-1, 0), Tuple<float, 2>(3.5f, 6.0f)},
  };
  for (const t_Case &c : cases) {
    const v3i e = V3I(3, 5, c.code);
    EXPECT_EQ(edgeIndex(e_Edge(c.code)), c.index) << c.code;
    EXPECT_EQ(edgeStartCorner(e), c.start) << c.code;
    EXPECT_EQ(edgeDirection(e), c.direction) << c.code;
    EXPECT_EQ(edgeMidPoint(e), c.mid) << c.code;
    EXPECT_EQ(edgeInnerPixelNeighbor(e), V2I(3, 5)) << c.code;
  }
  EXPECT_EQ(edgeIndex(e_Edge(3)), -1);
  EXPECT_EQ(edgeIndex(e_Edge(0)), -1);
  // Only a single side code has an index, while numEdges counts just the four side bits: 16 | 2
  // counts as 1.
  EXPECT_EQ(edgeIndex(e_Edge(16)), -1);
  EXPECT_EQ(numEdges(0), 0);
  EXPECT_EQ(numEdges(15), 4);
  EXPECT_EQ(numEdges(1 | 8), 2);
  EXPECT_EQ(numEdges(16 | 2), 1);
}

TEST(Contour, EdgeSetsUnderBothTests)
{
  // Centre cell 1 with neighbours 0 (left), 2 (right), 1 (above, y - 1)
  // and the fill byte 0 (below, outside the grid).
  const t_Grid g({{9, 1, 9}, {0, 1, 2}});
  const Array2DRemap m = g.map();
  EXPECT_EQ(getEdges(m, e_NotEqual, 1, V2I(1, 1)), 1 | 2 | 8);
  // The right neighbour 2 differs from 1 but is not less than it, so side 2 drops out under
  // less-than.
  EXPECT_EQ(getEdges(m, e_LessThan, 1, V2I(1, 1)), 1 | 8);
  EXPECT_EQ(getEdges(m, e_EdgeTest(7), 1, V2I(1, 1)), 1 | 8) << "any non-zero is less-than";
  EXPECT_EQ(getEdges(m, e_NotEqual, 2, V2I(1, 1)), 0) << "the cell itself differs";
  EXPECT_EQ(getEdges(m, e_NotEqual, 0, V2I(5, 5)), 0)
      << "outside cells read the fill byte, no neighbours differ";
}

TEST(Contour, SingleCell)
{
  const t_Grid g({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
  const auto contours = extractAll(g, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_EQ(contours[0], (t_Contour{V3I(1, 1, 1), V3I(1, 1, 4), V3I(1, 1, 2), V3I(1, 1, 8)}));
  std::vector<v2i> corners;
  convertContourIntoPixelCornerPath(contours[0], corners);
  // The corner path closes by repeating its first point, giving five entries for four edges; the
  // midpoint path below has four and is not closed.
  EXPECT_EQ(corners, (std::vector<v2i>{V2I(1, 2), V2I(1, 1), V2I(2, 1), V2I(2, 2), V2I(1, 2)}));
  std::vector<Tuple<float, 2>> mids;
  convertContourIntoEdgeMidPointPath(contours[0], mids);
  EXPECT_EQ(mids, (std::vector<Tuple<float, 2>>{Tuple<float, 2>(1.0f, 1.5f), Tuple<float, 2>(1.5f, 1.0f),
                                                Tuple<float, 2>(2.0f, 1.5f), Tuple<float, 2>(1.5f, 2.0f)}));
}

// The inside is 8-connected: cells touching at a corner make one contour,
// and the second cell's seed is used by it.
TEST(Contour, DiagonalCellsMakeOneContour)
{
  const t_Grid g({{1, 0}, {0, 1}});
  const auto contours = extractAll(g, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(contours.size(), 1u);
  // The right side of (0, 0) ends at corner (1, 1), where the walk crosses to the top of (1, 1).
  // It passes that corner again on the way back to the bottom of (0, 0).
  EXPECT_EQ(contours[0], (t_Contour{V3I(0, 0, 1), V3I(0, 0, 4), V3I(0, 0, 2), V3I(1, 1, 4), V3I(1, 1, 2),
                                    V3I(1, 1, 8), V3I(1, 1, 1), V3I(0, 0, 8)}));
}

TEST(Contour, BlockWithHole)
{
  const t_Grid g({{1, 1, 1}, {1, 0, 1}, {1, 1, 1}});
  const auto contours = extractAll(g, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0].size(), 12u);
  EXPECT_EQ(contours[0].front(), V3I(0, 0, 1));
  // The hole is seeded from the cell to its right, whose left neighbour differs. Its edges belong
  // to the four cells around the hole, not to the hole cell.
  EXPECT_EQ(contours[1], (t_Contour{V3I(2, 1, 1), V3I(1, 0, 8), V3I(0, 1, 2), V3I(1, 2, 4)}));
  std::vector<v2i> hole;
  convertContourIntoPixelCornerPath(contours[1], hole);
  EXPECT_EQ(hole, (std::vector<v2i>{V2I(2, 2), V2I(2, 1), V2I(1, 1), V2I(1, 2), V2I(2, 2)}));

  // Orientation with y up: outer counter-clockwise, hole clockwise.
  auto signedArea = [](const std::vector<v2i> &p) {
    // Shoelace sum, equal to twice the signed area: 18 for the 3 x 3 outline and -2 for the
    // one-cell hole. It has no wrap-around step and relies on the path repeating its first point.
    long long a = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      a += (long long)p[i].x * p[i + 1].y - (long long)p[i + 1].x * p[i].y;
    }
    return a;
  };
  std::vector<v2i> outer;
  convertContourIntoPixelCornerPath(contours[0], outer);
  EXPECT_EQ(outer.size(), 13u);
  EXPECT_EQ(signedArea(outer), 2 * 9);
  EXPECT_EQ(signedArea(hole), -2 * 1);
}

// The fill byte closes regions at the border when it is outside under the
// test; when it equals the value, border cells have no border-side edges
// and only the hole is traced (through the ring of cells outside the grid).
TEST(Contour, RegionsTouchingTheBorder)
{
  const t_Grid outsideFill({{1, 0, 1}}, 0);
  const auto closed = extractAll(outsideFill, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0], (t_Contour{V3I(0, 0, 1), V3I(0, 0, 4), V3I(0, 0, 2), V3I(0, 0, 8)}));
  EXPECT_EQ(closed[1], (t_Contour{V3I(2, 0, 1), V3I(2, 0, 4), V3I(2, 0, 2), V3I(2, 0, 8)}));

  const t_Grid insideFill({{1, 0, 1}}, 1);
  const auto open = extractAll(insideFill, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(open.size(), 1u);
  // Contour cells can lie outside the grid, here at y = -1 and y = 1 in a grid of height 1, so
  // they must not index the cell data unchecked.
  EXPECT_EQ(open[0], (t_Contour{V3I(2, 0, 1), V3I(1, -1, 8), V3I(0, 0, 2), V3I(1, 1, 4)}));

  EXPECT_TRUE(extractAll(t_Grid({{1, 1}, {1, 1}}, 1), e_NotEqual, e_NotEqual, 1).empty());
}

TEST(Contour, SeedTestSelectsBoundaries)
{
  // Value 1 between a greater left neighbour and a smaller right one.
  const t_Grid g({{2, 1, 0}});
  // Seeds are taken from left sides only. The one candidate faces a 2, which is not less than 1,
  // so nothing starts although the other three sides qualify.
  EXPECT_TRUE(extractAll(g, e_LessThan, e_NotEqual, 1).empty()) << "x-minus edge faces a greater value";
  const auto both = extractAll(g, e_NotEqual, e_NotEqual, 1);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].size(), 4u);
  // Less-than for both tests on a region next to smaller values only.
  const auto lt = extractAll(t_Grid({{0, 0, 0}, {0, 1, 1}, {0, 0, 0}}), e_LessThan, e_LessThan, 1);
  ASSERT_EQ(lt.size(), 1u);
  EXPECT_EQ(lt[0].size(), 6u);
}

TEST(Contour, EmptyGridsGiveNothing)
{
  std::vector<t_Contour> out(1); // not cleared
  const unsigned char byte = 1;
  extract(Array2DRemap(&byte, 0, 1, 1, 0, 0, false), e_NotEqual, e_NotEqual, 1, out);
  extract(Array2DRemap(&byte, 1, 0, 1, 0, 0, false), e_NotEqual, e_NotEqual, 1, out);
  EXPECT_EQ(out.size(), 1u);
  extract(Array2DRemap(&byte, 1, 1, 1, 0, 0, false), e_NotEqual, e_NotEqual, 1, out);
  EXPECT_EQ(out.size(), 2u) << "appended after the existing entry";
}

// Records of several bytes: the offset selects the channel that is traced.
TEST(Contour, ReadsTheChannelAtTheOffset)
{
  // Two records of four bytes, read at offset 1: the first cell gives 7 and the second 0. At
  // offset 0 no cell would hold 7.
  const unsigned char rgba[2 * 1 * 4] = {0, 7, 0, 0, 0, 0, 0, 0};
  std::vector<t_Contour> out;
  extract(Array2DRemap(rgba, 2, 1, 4, 1, 0, false), e_NotEqual, e_NotEqual, 7, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].front(), V3I(0, 0, 1));
}

// Trying the outward turn first is what joins cells that touch only at a corner. An edge whose
// cell is not inside has no successor and yields noEdge.
TEST(Contour, NextEdgeTurnsOutwardsFirst)
{
  // An L of three cells: (0,0), (1,0), (0,1).
  const t_Grid g({{1, 1}, {1, 0}});
  const Array2DRemap m = g.map();
  EXPECT_EQ(nextEdge(m, e_NotEqual, 1, V3I(0, 1, 1)), V3I(0, 0, 1)) << "straight on";
  EXPECT_EQ(nextEdge(m, e_NotEqual, 1, V3I(0, 0, 1)), V3I(0, 0, 4)) << "inward turn";
  EXPECT_EQ(nextEdge(m, e_NotEqual, 1, V3I(1, 0, 8)), V3I(0, 1, 2)) << "outward turn";
  EXPECT_EQ(nextEdge(m, e_NotEqual, 1, V3I(5, 5, 1)), noEdge());
}

// Tests that do not fit the grid raise Fatal instead of ending the program
// or looping.
TEST(Contour, MismatchedTestsThrow)
{
  // The seed on the left side passes not-equal in both grids, but the less-than trace cannot get
  // round the cell: the side facing the 2 is no edge for it, so the loop does not close.
  const t_Grid greaterRight({{0, 1, 2}});
  EXPECT_THROW(extractAll(greaterRight, e_NotEqual, e_LessThan, 1), LibOrn::Errors::Fatal);
  const t_Grid greaterLeft({{2, 1, 0}});
  EXPECT_THROW(extractAll(greaterLeft, e_NotEqual, e_LessThan, 1), LibOrn::Errors::Fatal);
}

TEST(ContourDeathTest, CallerErrorsFailAssertions)
{
  EXPECT_DEATH(edgeMidPoint(V3I(0, 0, 3)), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(edgeDirection(V3I(0, 0, 0)), "ASSERT FAILED\\*\\* false");
  std::vector<v2i> path;
  EXPECT_DEATH(convertContourIntoPixelCornerPath(t_Contour(), path), "incontour\\.size\\(\\) >= 1");
  // The first edge starts at (0, 1) and the second ends at (1, 0), so the path does not return to
  // its start.
  EXPECT_DEATH(convertContourIntoPixelCornerPath(t_Contour{V3I(0, 0, 1), V3I(0, 0, 4)}, path),
               "_outpaths\\.back\\(\\) == _outpaths\\.front\\(\\)");
}
