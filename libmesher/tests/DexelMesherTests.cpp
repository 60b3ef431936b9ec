// The dexel meshers on the CPU: the shared tables and helpers, the framing
// arithmetic and its messages, the pixel walk, the vertex fit of dual
// contouring, and both meshers run end to end on analytic dexels (closed,
// oriented outwards, volumes within the stated tolerance).

#include "AnalyticDexels.h"
#include "GLScenes.h"
#include "MeshChecks.h"

#include "libcsg/CSGTreeDexelDualContouring.h"
#include "libcsg/CSGTreeDexelMarchingCube.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <set>

namespace {

typedef CSGTreeDexelMesher::t_Cell t_Cell;
typedef LibOrn::Math::Tuple<double, 3> t_P;
const double c_Pi = 3.14159265358979323846;

// ---- Tables and helpers ----

struct t_OrientCase
{
  const char *name;
  // a and b go in as listed; first and second are the ends expected back.
  t_Cell a, b, first, second;
};

class Orient : public ::testing::TestWithParam<t_OrientCase>
{
};

// Ordered edges are the keys of m_Crossings, so an edge has to give one key whichever end is named
// first. For (3,5,7) and (3,4,7) x ties, and 4 < 5 in y puts the second cell first.
TEST_P(Orient, PutsTheLowerCellFirstInTheFirstDifferingCoordinate)
{
  const t_OrientCase &c = GetParam();
  CSGTreeDexelMarchingCube m;
  const CSGTreeDexelMesher::t_Edge e = m.orient(c.a, c.b);
  EXPECT_EQ(e.first, c.first);
  EXPECT_EQ(e.second, c.second);
}

// FirstDifferenceWins holds a larger y against a smaller x: (0,9,0) still precedes (1,0,0), since
// x differs first. NegativeCells needs a signed comparison, because edges can reach outside the
// grid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Orient,
    ::testing::Values(
        t_OrientCase{"AlongY", t_Cell(3, 5, 7), t_Cell(3, 4, 7), t_Cell(3, 4, 7), t_Cell(3, 5, 7)},
        t_OrientCase{"AlongX", t_Cell(1, 0, 0), t_Cell(0, 0, 0), t_Cell(0, 0, 0), t_Cell(1, 0, 0)},
        t_OrientCase{"AlreadyOrdered", t_Cell(0, 0, 2), t_Cell(0, 0, 3), t_Cell(0, 0, 2), t_Cell(0, 0, 3)},
        t_OrientCase{"NegativeCells", t_Cell(-1, 4, 0), t_Cell(-2, 4, 0), t_Cell(-2, 4, 0), t_Cell(-1, 4, 0)},
        t_OrientCase{"FirstDifferenceWins", t_Cell(0, 9, 0), t_Cell(1, 0, 0), t_Cell(0, 9, 0),
                     t_Cell(1, 0, 0)}),
    [](const ::testing::TestParamInfo<t_OrientCase> &i) { return std::string(i.param.name); });

// Derives the crossed edges of each corner pattern from the corner table and compares them with
// the triangle table, so a wrong entry in either shows up. The literal rows at the end pin what
// sets cannot see: the order of the vertices.
TEST(DexelMesherTables, EdgesJoinNeighbouringCornersAndTheCaseTableIsSymmetric)
{
  for (int e = 0; e < 12; ++e) {
    // Exactly one coordinate may change, and by one, or the edge would be a diagonal.
    const t_Cell d = CSGTreeDexelMesher::edge_coords[e].second - CSGTreeDexelMesher::edge_coords[e].first;
    EXPECT_EQ(std::abs(d.x) + std::abs(d.y) + std::abs(d.z), 1) << e;
    EXPECT_EQ(CSGTreeDexelMesher::edge_coords[e].first,
              CSGTreeDexelMesher::corners[CSGTreeDexelMesher::edge_corners[e].first]);
  }
  // i is a mask with one bit per cube corner, set when that corner is inside.
  for (int i = 0; i < 256; ++i) {
    std::set<int> used, complement, crossing;
    // A row lists edge numbers three to a triangle and ends at the first negative entry; the bound
    // of 16 covers a row without one.
    for (int t = 0; t < 16 && CSGTreeDexelMarchingCube::mc_cases[i][t] >= 0; ++t) {
      used.insert(CSGTreeDexelMarchingCube::mc_cases[i][t]);
    }
    // 255 - i flips each corner between inside and outside. That turns the surface round but
    // crosses the same edges: case 7 has corners 0, 1, 2 inside, case 248 the other five.
    for (int t = 0; t < 16 && CSGTreeDexelMarchingCube::mc_cases[255 - i][t] >= 0; ++t) {
      complement.insert(CSGTreeDexelMarchingCube::mc_cases[255 - i][t]);
    }
    for (int e = 0; e < 12; ++e) {
      const int c0 = CSGTreeDexelMesher::edge_corners[e].first,
                c1 = CSGTreeDexelMesher::edge_corners[e].second;
      // An edge is crossed when its two corner bits differ.
      if (((i >> c0) & 1) != ((i >> c1) & 1)) {
        crossing.insert(e);
      }
    }
    EXPECT_EQ(used, complement) << i;
    EXPECT_EQ(used, crossing) << i; // a triangle vertex on every crossed edge, none elsewhere
  }
  // Corners 0, 1 and 2 inside: three triangles, (2,8,3), (2,10,8) and (10,9,8), on the five
  // crossed edges 2, 3, 8, 9 and 10.
  const signed char case7[] = {2, 8, 3, 2, 10, 8, 10, 9, 8, -1};
  for (int t = 0; t < 10; ++t) {
    EXPECT_EQ(CSGTreeDexelMarchingCube::mc_cases[7][t], case7[t]);
  }
  // Only corner 7 is inside (128 = 1 << 7), so a single triangle cuts its three edges.
  EXPECT_EQ(CSGTreeDexelMarchingCube::mc_cases[128][0], 7);
  EXPECT_EQ(CSGTreeDexelMarchingCube::mc_cases[128][1], 6);
  EXPECT_EQ(CSGTreeDexelMarchingCube::mc_cases[128][2], 11);
}

// Brush 7 sits inside brush 3 below a union, and brush 9 stands beside them, so a renumbering that
// stopped at the first brush on a path would leave the 7.
TEST(DexelMesherFrame, SetBrushesRenumbersNestedBrushesAtEveryDepth)
{
  t_CSGTreeHandle inner(new CSGTree_brush(csgtree_box(1.0f, true), 7));
  t_CSGTreeHandle outer(new CSGTree_brush(csgtree_union(inner, csgtree_sphere(1.0f)), 3));
  t_CSGTreeHandle root = csgtree_union(outer, t_CSGTreeHandle(new CSGTree_brush(csgtree_sphere(2.0f), 9)));
  CSGTreeDexelDualContouring m;
  m.setBrushesCSGTree(root, 0);
  std::vector<t_CSGTreeHandle> all;
  root->getDescendants(all);
  int brushes = 0;
  for (t_CSGTreeHandle &n : all) {
    if (CSGTree_brush *b = dynamic_cast<CSGTree_brush *>(n.raw())) {
      EXPECT_EQ(b->brush(), 0);
      ++brushes;
    }
  }
  // Without the count, a traversal that reached no brush would pass the loop above unnoticed.
  EXPECT_EQ(brushes, 3);
}

TEST(DexelMesherFrame, MakeMeshRefusesAnythingButAMeshLeaf)
{
  CSGTreeDexelMarchingCube m;
  // Returns the text of the error, or "no error", so that a call which fails to throw appears as a
  // plain string mismatch.
  auto message = [&m](t_CSGTreeHandle t) {
    try {
      m.makeMesh(t);
    } catch (const LibOrn::Errors::Fatal &f) {
      return std::string(f.message());
    }
    return std::string("no error");
  };
  // The three inputs are a bare base node, a null handle and a solid that is not a mesh; one
  // message serves them all.
  EXPECT_EQ(message(t_CSGTreeHandle(new CSGTree())), "[CSGTreeDexelMesher] result is not a mesh");
  EXPECT_EQ(message(t_CSGTreeHandle()), "[CSGTreeDexelMesher] result is not a mesh");
  EXPECT_EQ(message(csgtree_sphere(1.0f)), "[CSGTreeDexelMesher] result is not a mesh");
}

TEST(DexelMesherFrame, StepsAndProgress)
{
  CSGTreeDexelMarchingCube mc;
  CSGTreeDexelDualContouring dc;
  EXPECT_EQ(mc.progress(), 0.0f);
  // From step 1 on the value is 1 - 1/step: step 4 gives 0.75 and step 5 gives 0.8. Steps outside
  // a mesher's range give 0.
  const float expected[] = {0.0f, 0.0f, 0.5f, 0.6666667f, 0.75f, 0.8f, 0.8333333f, 0.0f};
  for (int s = 0; s <= 7; ++s) {
    dc.m_Step = s;
    EXPECT_FLOAT_EQ(dc.progress(), expected[s]) << s;
    mc.m_Step = s;
    // Marching cubes has one step fewer than dual contouring, so its progress is already back to 0
    // at step 6.
    EXPECT_FLOAT_EQ(mc.progress(), s <= 5 ? expected[s] : 0.0f) << s;
  }
  t_CSGTreeHandle out;
  // One value below the range of marching cubes, the first one above it, and one further out.
  for (int s : {0, 6, 9}) {
    mc.m_Step = s;
    try {
      mc.run(csgtree_sphere(1.0f), 0.5f, out);
      ADD_FAILURE() << s;
    } catch (const LibOrn::Errors::Fatal &f) {
      EXPECT_STREQ(f.message(), "Unknown step when making mesh");
    }
  }
  // Step 6 is valid for dual contouring, so its first unknown step is 7.
  dc.m_Step = 7;
  EXPECT_THROW(dc.run(csgtree_sphere(1.0f), 0.5f, out), LibOrn::Errors::Fatal);
}

TEST(DexelMesherFrame, AnEmptySceneFinishesAtOnceWithAnEmptyNode)
{
  CSGTreeDexelMarchingCube m;
  m.m_Step = 1;
  t_CSGTreeHandle out;
  EXPECT_TRUE(m.run(t_CSGTreeHandle(new CSGTree()), 0.5f, out));
  ASSERT_FALSE(out.isNull());
  EXPECT_EQ(out->type(), "<empty>");
  // The run ends inside its first step, before the counter advances, and still hands back a node
  // instead of a null handle.
  EXPECT_EQ(m.m_Step, 1);
  EXPECT_EQ(m.progress(), 0.0f);
}

// ---- Framing ----

TEST(DexelSamplingFrame, TenMillimetreBoxAtHalfMillimetreVoxels)
{
  // The longest side is 10 mm, or 20 voxels of 0.5 mm. The frame has 22, leaving room around the
  // solid, so the cube measures 22 * 0.5 = 11 mm and is centred on the box. A cell's depth is the
  // 24-bit span divided by 22 and rounded down to 762600.
  const DexelSampling::t_Box box(DexelSampling::t_Point(-3, 0, 1), DexelSampling::t_Point(7, 4, 9));
  const DexelSampling::t_SamplingFrame f = DexelSampling::samplingFrame(box, 0.5f);
  EXPECT_EQ(f.resolution, 22);
  EXPECT_FLOAT_EQ(f.cubeSize, 11.0f);
  EXPECT_EQ(f.cellDepth, 762600u);
  EXPECT_EQ(f.halfCellDepth, 381300u);
  EXPECT_EQ(f.center, DexelSampling::t_Point(2, 2, 5));
  std::ostringstream s;
  // The cube_size in the log is the depth of one cell in key units, not the 11 mm of f.cubeSize.
  DexelSampling::printFrame(s, f);
  EXPECT_EQ(s.str(), "using resolution 22\nres = 22 cube_size = 762600 half_cube_size = 381300\n");
}

TEST(DexelSamplingFrame, AxisViewsMapPixelsAndDepthsOntoTheGrid)
{
  // view = R_a grid, with the projection mapping [0, S]^3 onto the clip cube.
  const float S = 8.0f;
  // With a side of 8 around (1,2,3) the cube's low corner is (-3,-2,-1), which makes the world
  // point below (5,3,5.5) from that corner.
  const DexelSampling::t_Point c(1, 2, 3);
  const DexelSampling::t_Point world(2.0f, 1.0f, 4.5f); // grid point (5, 3, 5.5) in mm from the corner
  for (int a = 0; a < 3; ++a) {
    // axisModel carries the point into the view of one axis and viewToGrid has to bring it back,
    // so the same grid point is expected for all three views.
    const DexelSampling::t_Point view = DexelSampling::axisModel(a, S, c).mulPoint(world);
    const DexelSampling::t_Point grid = DexelSampling::viewToGrid<float>(a, view.x, view.y, view.z);
    EXPECT_NEAR(grid.x, 5.0f, 1e-5f) << a;
    EXPECT_NEAR(grid.y, 3.0f, 1e-5f) << a;
    EXPECT_NEAR(grid.z, 5.5f, 1e-5f) << a;
    // One unit of view depth must land on the coordinate depthAxis names; sampling relies on that
    // agreement.
    EXPECT_EQ(DexelSampling::viewToGrid(a, 0, 0, 1)[DexelSampling::depthAxis(a)], 1) << a;
  }
  // Half the side maps to the middle of the clip range, and depth 8 to +1, so depth is not
  // reversed by the projection.
  const DexelSampling::t_Point clip =
      DexelSampling::cubeProjection(S).mulPoint(DexelSampling::t_Point(0, 4, 8));
  EXPECT_EQ(clip, DexelSampling::t_Point(-1, 0, 1));
}

// ---- The pixel walk ----

struct t_WalkCase
{
  const char *name;
  std::vector<double> depthsInCells; // fragment depths, front to back
  std::vector<int> inside;           // cells of the column that end up inside
  std::vector<int> crossings;        // boundaries of the recorded crossings
};

class PixelWalk : public ::testing::TestWithParam<t_WalkCase>
{
};

// Runs one pixel of a 12-cell grid through sampleColumn and checks both results: the inside bits
// of the column and the crossings along it. Looking at each cell, not only those inside, shows up
// a bit written too far.
TEST_P(PixelWalk, WritesEveryCellOnceAndRecordsTheCrossings)
{
  const t_WalkCase &c = GetParam();
  CSGTreeDexelMarchingCube m;
  const int res = 12;
  DexelSampling::t_SamplingFrame f;
  f.resolution = res;
  // Twelve units for twelve cells, so a cell is one unit long and the depths of the cases are cell
  // counts.
  f.cubeSize = 12.0f;
  f.cellDepth = DexelSampling::c_DepthSpan / res;
  f.halfCellDepth = f.cellDepth / 2;
  m.setFrame(f);
  m.initGrids();
  std::vector<DexelSampling::t_Fragment> frags;
  for (double d : c.depthsInCells) {
    // Keys count down from the far end: a fragment nearer the viewer has a larger key. The normal
    // word is 0 because the walk is checked on depths alone.
    frags.push_back({DexelSampling::c_DepthSpan - uint32_t(std::lround(d * f.cellDepth)), 0u});
  }
  m.sampleColumn(0, 4, 5, frags);
  for (int k = 0; k < res; ++k) {
    const bool expected = std::find(c.inside.begin(), c.inside.end(), k) != c.inside.end();
    EXPECT_EQ(m.m_Grids[0].get(4, 5, k), expected) << k;
  }
  std::vector<int> found;
  for (const auto &e : m.m_Crossings) {
    EXPECT_EQ(e.first.first.x, 4);
    EXPECT_EQ(e.first.first.y, 5);
    // Boundary k lies between cells k - 1 and k, so the upper cell's z is the number of the
    // boundary.
    EXPECT_EQ(e.first.second.z, e.first.first.z + 1);
    found.push_back(e.first.second.z);
    // Across the view a crossing sits on the line through the pixel's centre, 4.5 and 5.5 for
    // pixel (4, 5).
    EXPECT_NEAR(e.second.x, 4.5f, 1e-6f);
    EXPECT_NEAR(e.second.y, 5.5f, 1e-6f);
  }
  // Order counts too: the crossings have to come out of the container front to back.
  EXPECT_EQ(found, c.crossings);
}

// Depths round to the nearest boundary, and an even number of fragments on one boundary cancels.
// In OneSlab 2.2 and 6.9 become 2 and 7, filling cells 2 to 6; 3.8 and 4.1 both become 4 and leave
// nothing; three fragments at 4 act as one. TwoSlabs ends on boundary 12, past the last cell, and
// that crossing is still recorded. An unmatched fragment fills the column to its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelWalk,
    ::testing::Values(
        t_WalkCase{"Empty", {}, {}, {}}, t_WalkCase{"OneSlab", {2.2, 6.9}, {2, 3, 4, 5, 6}, {2, 7}},
        t_WalkCase{"ThinWallOnOneBoundaryLeavesNothing", {3.8, 4.1}, {}, {}},
        t_WalkCase{
            "ThreeFragmentsOnOneBoundaryAreOneTransition", {3.8, 4.0, 4.2, 9.0}, {4, 5, 6, 7, 8}, {4, 9}},
        t_WalkCase{"TwoSlabs", {0.9, 2.1, 7.0, 12.0}, {1, 7, 8, 9, 10, 11}, {1, 2, 7, 12}},
        t_WalkCase{"OpenToTheFarSide", {5.0}, {5, 6, 7, 8, 9, 10, 11}, {5}}),
    [](const ::testing::TestParamInfo<t_WalkCase> &i) { return std::string(i.param.name); });

TEST(PixelWalk, TheCrossingPositionIsThePixelCentreLineAtTheLastFragmentsDepth)
{
  CSGTreeDexelMarchingCube m;
  DexelSampling::t_SamplingFrame f = DexelSampling::samplingFrame(
      DexelSampling::t_Box(DexelSampling::t_Point(0, 0, 0), DexelSampling::t_Point(8, 8, 8)), 1.0f);
  m.setFrame(f);
  m.initGrids();
  // The first depth is 3 + 1/4 cells. It rounds to boundary 3, which fixes the edge, while the
  // stored position keeps the exact 3.25.
  const uint32_t q = f.cellDepth;
  // Seen along y (axis 1): column i is z, row j is x.
  m.sampleColumn(1, 2, 7,
                 {{DexelSampling::c_DepthSpan - 3 * q - q / 4, 0}, {DexelSampling::c_DepthSpan - 6 * q, 0}});
  ASSERT_EQ(m.m_Crossings.size(), 2u);
  const auto first = m.m_Crossings.begin();
  // Pixel (2, 7) seen along y gives z = 2 and x = 7, so the crossing joins cells that differ only
  // in y.
  EXPECT_EQ(first->first.first, t_Cell(7, 2, 2));
  EXPECT_EQ(first->first.second, t_Cell(7, 3, 2));
  EXPECT_NEAR(first->second.x, 7.5f, 1e-5f);
  EXPECT_NEAR(first->second.y, 3.25f, 1e-5f);
  EXPECT_NEAR(first->second.z, 2.5f, 1e-5f);
  // Boundaries 3 and 6 enclose cells 3, 4 and 5; the neighbours 2 and 6 must stay empty.
  EXPECT_TRUE(m.m_Grids[1].get(7, 3, 2) && m.m_Grids[1].get(7, 5, 2));
  EXPECT_FALSE(m.m_Grids[1].get(7, 2, 2) || m.m_Grids[1].get(7, 6, 2));
}

TEST(PixelWalk, RegressionBoundaryPastTheResolutionStaysInTheGrid)
{
  // From 2947 cells on, 2^24 / res rounds down by more than half a cell over
  // the column: a crossing at the far end rounds to res + 1.
  const int res = 2947;
  CSGTreeDexelMarchingCube m;
  DexelSampling::t_SamplingFrame f;
  f.resolution = res;
  f.cubeSize = float(res);
  // 2^24 / 2947 rounds down to 5692 and leaves 2892 units, more than the half cell of 2846. A
  // fragment at the far end therefore rounds to 2948 where the grid has only 2947 cells.
  f.cellDepth = DexelSampling::c_DepthSpan / res;
  f.halfCellDepth = f.cellDepth / 2;
  m.setFrame(f);
  // Only pixel (0, 0) is walked, so one column is enough and no full 2947-cell cube is allocated.
  m.m_Grids[0].init(1, 1, res);
  // The second fragment has key 1, which puts it one unit short of the full depth span.
  std::vector<DexelSampling::t_Fragment> frags = {{DexelSampling::c_DepthSpan - 10 * f.cellDepth, 0}, {1, 0}};
  std::vector<DexelSampling::t_Transition> t;
  DexelSampling::columnTransitions(frags, f.cellDepth, f.halfCellDepth, t);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].boundary, uint32_t(res + 1));
  m.sampleColumn(0, 0, 0, frags); // writes stop at the last cell of the grid
  EXPECT_TRUE(m.m_Grids[0].get(0, 0, res - 1));
  // The first fragment lies at boundary 10, so cell 9 is the last one in front of the solid.
  EXPECT_FALSE(m.m_Grids[0].get(0, 0, 9));
  m.stepActiveCubes(); // crossings beyond the grid activate no cube outside it
  // A cube reaches from its origin to the next cell, so the highest origin that fits is res - 2.
  for (const t_Cell &o : m.m_ActiveCubes) {
    EXPECT_LT(o.z, res - 1);
  }
}

TEST(PixelWalk, ActiveCubesSurroundEachCrossingAndStayInsideTheGrid)
{
  CSGTreeDexelMarchingCube m;
  DexelSampling::t_SamplingFrame f;
  f.resolution = 3;
  f.cellDepth = DexelSampling::c_DepthSpan / 3;
  m.setFrame(f);
  // This edge lies in only the four cubes with origin z = 1. The expected count of 8 also requires
  // cubes with z = 0, which touch just one of its end cells.
  m.m_Crossings[m.orient(t_Cell(1, 1, 1), t_Cell(1, 1, 2))] = LibOrn::Math::Tuple<float, 3>(1.5f, 1.5f, 2.0f);
  // This edge starts outside the grid, so most of the cubes around it have a negative origin and
  // must be left out.
  m.m_Crossings[m.orient(t_Cell(0, 0, -1), t_Cell(0, 0, 0))] =
      LibOrn::Math::Tuple<float, 3>(0.5f, 0.5f, 0.0f);
  m.stepActiveCubes();
  // Resolution 3: only origins in {0, 1}^3 exist.
  EXPECT_EQ(m.m_ActiveCubes.size(), 8u);
  for (const t_Cell &o : m.m_ActiveCubes) {
    EXPECT_TRUE(o.x >= 0 && o.x <= 1 && o.y >= 0 && o.y <= 1 && o.z >= 0 && o.z <= 1);
  }
}

// ---- Dual contouring's vertex ----

// One crossing on each of three faces of a box whose corner is (4, 5, 6).
std::vector<DualContouring::t_intersect> boxCornerCrossings()
{
  std::vector<DualContouring::t_intersect> x(3);
  // The normals are the three axes, so the crossings define the planes x = 4, y = 5 and z = 6; the
  // positions lie off the corner within those planes, which puts their mean away from it.
  x[0] = {t_P(4.0, 5.3, 5.6), t_P(1, 0, 0)};
  x[1] = {t_P(3.7, 5.0, 5.5), t_P(0, 1, 0)};
  x[2] = {t_P(3.6, 4.8, 6.0), t_P(0, 0, 1)};
  return x;
}

// With three perpendicular unit normals the fit separates by axis into (1 + 0.09)(v - m) = k - m,
// where 0.09 is the weight that holds v near the mean m. In x, m is 3.7667, so v is 3.7667 +
// 0.2333 / 1.09 = 3.9807, a little short of 4.
TEST(DualContouringVertex, ABoxCornerIsPulledBackByTheRegularisation)
{
  const t_P k(4.0, 5.0, 6.0);
  const std::vector<DualContouring::t_intersect> x = boxCornerCrossings();
  const t_P m = (x[0].pos + x[1].pos + x[2].pos) / 3.0;
  const t_P v = CSGTreeDexelDualContouring::solveVertex(x, m);
  const t_P expected = m + (k - m) / 1.09;
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(v[a], expected[a], 1e-9) << a;
  }
}

// When the crossings share one normal, only the offset along it is constrained. Its best value is
// the mean of their offsets, which the mean point already has, so nothing draws the vertex away
// from there.
TEST(DualContouringVertex, CrossingsOnOnePlaneGiveTheMassPointAndNoCrossingKeepsIt)
{
  const t_P n = t_P(1.0, 2.0, 2.0) / 3.0;
  std::vector<DualContouring::t_intersect> x;
  for (int k = 0; k < 4; ++k) {
    const t_P p(1.0 + 2.0 * k, 1.0 - k, 0.5 * k); // n . p = 1 for all
    x.push_back({p, n});
  }
  t_P m(0.0, 0.0, 0.0);
  for (const auto &c : x) {
    m += c.pos / 4.0;
  }
  const t_P v = CSGTreeDexelDualContouring::solveVertex(x, m);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(v[a], m[a], 1e-9);
  }
  // With no crossing only the pull towards the given point is left, so it returns unchanged.
  const t_P alone = CSGTreeDexelDualContouring::solveVertex({}, t_P(2.5, 3.5, 4.5));
  EXPECT_EQ(alone, t_P(2.5, 3.5, 4.5));
}

TEST(DualContouringVertex, HeldInItsCubeTheFitTakesTheBestPointOfTheCube)
{
  // The corner fit in boxes that hold it and boxes that do not.
  // Axis-aligned planes weigh each axis alone: the best point of the box is
  // the free fit with each coordinate clamped.
  const std::vector<DualContouring::t_intersect> x = boxCornerCrossings();
  const t_P m = (x[0].pos + x[1].pos + x[2].pos) / 3.0;
  // About (3.981, 5.003, 5.975). The first two boxes below contain it and must leave it alone; the
  // third ends at (3.9, 4.9, 5.9), so all three coordinates are clamped.
  const t_P free = CSGTreeDexelDualContouring::solveVertex(x, m);
  for (const t_P &lo : {t_P(3.5, 4.5, 5.5), t_P(3.5, 4.5, 5.0), t_P(2.9, 3.9, 4.9)}) {
    const t_P hi = lo + t_P(1.0, 1.0, 1.0);
    const t_P v = CSGTreeDexelDualContouring::solveVertexInBox(x, m, lo, hi);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(v[a], std::min(std::max(free[a], lo[a]), hi[a]), 1e-9) << a;
    }
  }
  // A crease (two planes meeting along the line x = 1, z = 1) whose free fit
  // lies past the box's face x = 0.8: the best point of the box lies on
  // that face, and fits the planes better than the clamped free fit, which
  // keeps a height chosen for the crease.
  std::vector<DualContouring::t_intersect> crease(2);
  // Makes the second normal a unit vector. The two planes are not perpendicular, so x and z
  // influence each other, which the axis-aligned case above cannot show.
  const double s2 = std::sqrt(0.5);
  crease[0] = {t_P(1.0, 0.5, 1.0), t_P(0.6, 0.0, 0.8)};
  crease[1] = {t_P(1.0, 0.5, 1.0), t_P(-s2, 0.0, s2)};
  // The free fit is about (0.952, 0.5, 0.963), past the face x = 0.8. With x held there, the best
  // z is about 0.960, so clamping x alone leaves z slightly too high.
  const t_P cm(0.5, 0.5, 0.5), lo(0.0, 0.0, 0.0), hi(0.8, 1.0, 1.0);
  const t_P v = CSGTreeDexelDualContouring::solveVertexInBox(crease, cm, lo, hi);
  const t_P f = CSGTreeDexelDualContouring::solveVertex(crease, cm);
  ASSERT_GT(f.x, hi.x);
  t_P clamped = f;
  clamped.x = hi.x;
  // The quantity the fit minimises: squared distances to the planes plus 0.09 times the squared
  // distance from the mean point, the same weight as in the corner test.
  auto residual = [&](const t_P &p) {
    double r = 0.0;
    for (const auto &c : crease) {
      const double d = c.nrm.x * (p.x - c.pos.x) + c.nrm.y * (p.y - c.pos.y) + c.nrm.z * (p.z - c.pos.z);
      r += d * d;
    }
    const t_P u = p - cm;
    return r + 0.09 * (u.x * u.x + u.y * u.y + u.z * u.z);
  };
  EXPECT_NEAR(v.x, hi.x, 1e-12);
  // The gap is small, about 7.5e-6, so the margin of 1e-6 cannot be raised much.
  EXPECT_LT(residual(v), residual(clamped) - 1e-6);
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(v[a], lo[a]);
    EXPECT_LE(v[a], hi[a]);
  }
}

// Packs a world normal and decodes it again for each view. The word keeps 7 bits of x, 8 of y and
// only the sign of z, so the size of z has to be rebuilt from the other two. One step of x is
// 2/127, about 0.016, which explains the tolerance of 0.02.
TEST(DualContouringVertex, NormalsAreDecodedIntoGridCoordinates)
{
  for (int axis = 0; axis < 3; ++axis) {
    for (const t_P &n : {t_P(0, 0, 1), t_P(0.6, -0.8, 0), t_P(-0.48, 0.6, -0.64)}) {
      const t_P d = DexelSampling::decodeNormal(AnalyticDexels::packNormal(n, axis), axis);
      EXPECT_NEAR(d.x, n.x, 0.02) << axis;
      EXPECT_NEAR(d.y, n.y, 0.02) << axis;
      EXPECT_NEAR(d.z, n.z, 0.02) << axis;
    }
  }
}

TEST(AlignAlongSegment, PlacesAUnitPrimitiveOnTheSegment)
{
  typedef LibOrn::Math::Tuple<float, 3> v3;
  auto check = [](const LibOrn::Math::Matrix4x4<float> &M, const std::vector<float> &rows) {
    // The expected values are written row by row, so k / 4 is the row and k % 4 the column.
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(M.at(k / 4, k % 4), rows[size_t(k)], 1e-5f) << k;
    }
  };
  // The third column is the start minus the end and the fourth the midpoint, so a unit-long
  // primitive centred at the origin spans the segment. From (0,0,0) to (0,0,2) these are (0,0,-2)
  // and (0,0,1).
  check(alignAlongSegment(v3(0, 0, 0), v3(0, 0, 2)), {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -2, 1, 0, 0, 0, 1});
  // A segment of length 5 gives the column (-3,-4,0), while the two side axes keep unit length:
  // the thickness does not grow with the segment.
  check(alignAlongSegment(v3(1, 2, 3), v3(4, 6, 3)),
        {0.8f, 0, -3, 2.5f, -0.6f, 0, -4, 4, 0, 1, 0, 3, 0, 0, 0, 1});
  // A segment without length must give finite numbers: the long axis collapses to zero and the
  // side axes are still defined.
  check(alignAlongSegment(v3(1, 1, 1), v3(1, 1, 1)), {1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1});
}

// ---- Both meshers end to end on analytic dexels ----

struct t_SolidCase
{
  const char *name;
  AnalyticDexels::t_Solid solid;
  DexelSampling::t_Box box;
  double volume; // exact, mm^3
  float voxel;
};

// Later tests pick cases by position, [0] for the sphere and [1] for the box, so new cases belong
// at the end. Each frame box encloses its solid with some margin, and the box solid's faces avoid
// round coordinates.
std::vector<t_SolidCase> solidCases()
{
  const double r = 10.0;
  return {
      {"Sphere", AnalyticDexels::sphere(t_P(1, 2, 3), r),
       DexelSampling::t_Box(DexelSampling::t_Point(-9.5f, -8.5f, -7.5f),
                            DexelSampling::t_Point(11.5f, 12.5f, 13.5f)),
       4.0 / 3.0 * c_Pi * r * r * r, 0.5f},
      {"Box", AnalyticDexels::box(t_P(-5.1, -4.9, -2.2), t_P(4.9, 5.1, 7.8)),
       DexelSampling::t_Box(DexelSampling::t_Point(-6, -6, -3), DexelSampling::t_Point(6, 6, 9)), 1000.0,
       0.5f},
      {"TwoSeparateSpheres",
       AnalyticDexels::unite(AnalyticDexels::sphere(t_P(0, 0, 0), 4.0),
                             AnalyticDexels::sphere(t_P(12, 0, 0), 3.0)),
       DexelSampling::t_Box(DexelSampling::t_Point(-5, -5, -5), DexelSampling::t_Point(16, 5, 5)),
       4.0 / 3.0 * c_Pi * (64.0 + 27.0), 0.25f},
      {"OverlappingSpheres",
       AnalyticDexels::unite(AnalyticDexels::sphere(t_P(0, 0, 0), 6.0),
                             AnalyticDexels::sphere(t_P(7, 1, 0), 6.0)),
       DexelSampling::t_Box(DexelSampling::t_Point(-7, -7, -7), DexelSampling::t_Point(14, 8, 7)),
       // Two balls of radius R at distance d overlap in a lens of
       // pi (4R + d)(2R - d)^2 / 12.
       2.0 * 4.0 / 3.0 * c_Pi * 216.0 -
           c_Pi * (24.0 + std::sqrt(50.0)) * std::pow(12.0 - std::sqrt(50.0), 2) / 12.0,
       0.5f},
  };
}

class DexelMeshersOnAnalyticDexels : public ::testing::TestWithParam<t_SolidCase>
{
};

// Meshes an analytic solid without a scene. sample does the work of the first three steps and
// leaves m_Step at 4, so run only has to finish, and a null handle can stand for the scene. out
// receives the mesh node, whose transform places it in mm.
template <class T_Mesher>
CSGTreeDexelMesher::t_MeshPtr meshOnCPU(T_Mesher &m, const t_SolidCase &c, t_CSGTreeHandle &out)
{
  // Clears what an earlier run left, so that one mesher can be used for several solids.
  m.reset();
  AnalyticDexels::sample(m, c.solid, c.box, c.voxel);
  while (!m.run(t_CSGTreeHandle(), c.voxel, out)) {
  }
  return m.makeMesh(out);
}

TEST_P(DexelMeshersOnAnalyticDexels, MarchingCubesIsClosedFacesOutAndKeepsTheVolume)
{
  const t_SolidCase &c = GetParam();
  CSGTreeDexelMarchingCube m;
  t_CSGTreeHandle out;
  // Capturing has to end before the first assertion that may leave the test, so the log is fetched
  // straight after the meshing.
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr mesh = meshOnCPU(m, c, out);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(mesh.isNull());
  EXPECT_NE(log.find("num active :"), std::string::npos);
  EXPECT_NE(log.find(std::to_string(m.m_Triangles.size()) + " triangles\n"), std::string::npos);
  // A finished mesher rests at step 0, which run refuses: another run has to start with reset or
  // an explicit step.
  EXPECT_EQ(m.m_Step, 0);
  // Marching cubes writes three vertices per triangle and shares none, so closedness has to be
  // judged by position, not by index.
  EXPECT_EQ(mesh->numVertices(), 3 * mesh->numTriangles());
  // Vertices are in cell units; the transform takes them to mm, without which the volume could not
  // be compared with mm^3.
  const MeshChecks::t_Stats s = MeshChecks::stats(*mesh, out->m_Transform);
  EXPECT_TRUE(s.closedAndOriented()) << s.openEdges << " open, " << s.overusedEdges << " overused";
  EXPECT_NEAR(s.volume, c.volume, 0.03 * c.volume);
}

TEST_P(DexelMeshersOnAnalyticDexels, DualContouringIsClosedFacesOutAndKeepsTheVolume)
{
  const t_SolidCase &c = GetParam();
  CSGTreeDexelDualContouring m;
  t_CSGTreeHandle out;
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr mesh = meshOnCPU(m, c, out);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(mesh.isNull());
  EXPECT_NE(log.find(std::to_string(m.m_Vertices.size()) + " vertices\n"), std::string::npos);
  EXPECT_NE(log.find(" non manifold vertices\n"), std::string::npos);
  // There is one vertex per active cube, whether or not a facet uses it, and facets share them by
  // index.
  EXPECT_EQ(mesh->numVertices(), m.m_ActiveCubes.size());
  const MeshChecks::t_Stats s = MeshChecks::stats(*mesh, out->m_Transform);
  EXPECT_TRUE(s.closedAndOriented()) << s.openEdges << " open, " << s.overusedEdges << " overused";
  // The vertices follow the normals as well as the crossings, and a tighter bound than the 3 % of
  // marching cubes is held here.
  EXPECT_NEAR(s.volume, c.volume, 0.02 * c.volume);
}

INSTANTIATE_TEST_SUITE_P(Solids, DexelMeshersOnAnalyticDexels, ::testing::ValuesIn(solidCases()),
                         [](const ::testing::TestParamInfo<t_SolidCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(DexelMeshersOnAnalyticDexels, BoxVerticesLieOnTheFacesAndDualContouringKeepsTheCorners)
{
  const t_SolidCase c = solidCases()[1];
  const t_P lo(-5.1, -4.9, -2.2), hi(4.9, 5.1, 7.8);
  t_CSGTreeHandle out;
  CSGTreeDexelMarchingCube mc;
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr mesh = meshOnCPU(mc, c, out);
  CSGTreeDexelDualContouring dc;
  t_CSGTreeHandle dcOut;
  CSGTreeDexelMesher::t_MeshPtr dcMesh = meshOnCPU(dc, c, dcOut);
  testing::internal::GetCapturedStderr();
  // Distance to the nearest of the six face planes, unbounded: a point far outside the box but
  // level with a face would also score 0. The volume test covers that.
  auto distanceToFaces = [&](const LibOrn::Math::Tuple<float, 3> &p) {
    double d = 1e9;
    for (int a = 0; a < 3; ++a) {
      d = std::min(d, std::min(std::fabs(p[a] - lo[a]), std::fabs(p[a] - hi[a])));
    }
    return d;
  };
  for (unsigned v = 0; v < mesh->numVertices(); ++v) {
    // Half a voxel is 0.25 mm here; the extra 1e-4 absorbs rounding in the transform.
    EXPECT_LE(distanceToFaces(out->m_Transform.mulPoint(mesh->posAt(v))), 0.5 * c.voxel + 1e-4) << v;
  }
  // Every corner of the box has a dual-contouring vertex close to it.
  for (int k = 0; k < 8; ++k) {
    // Bits 0, 1 and 2 of k choose the high side in x, y and z: k = 5 is (hi.x, lo.y, hi.z).
    const t_P corner((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
    double best = 1e9;
    for (unsigned v = 0; v < dcMesh->numVertices(); ++v) {
      const LibOrn::Math::Tuple<float, 3> p = dcOut->m_Transform.mulPoint(dcMesh->posAt(v));
      const t_P d(p.x - corner.x, p.y - corner.y, p.z - corner.z);
      best = std::min(best, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    // The limit is 0.175 mm. It cannot be zero, since the pull towards the mean point stops the
    // fit short of the corner.
    EXPECT_LT(best, 0.35 * c.voxel) << k;
  }
}

TEST(DexelMeshersOnAnalyticDexels, ResetThenRunAgainGivesTheSameMesh)
{
  const t_SolidCase c = solidCases()[0];
  CSGTreeDexelMarchingCube m;
  t_CSGTreeHandle a, b;
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr first = meshOnCPU(m, c, a);
  CSGTreeDexelMesher::t_MeshPtr second = meshOnCPU(m, c, b); // meshOnCPU resets first
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(first->numTriangles(), second->numTriangles());
  for (unsigned v = 0; v < first->numVertices(); ++v) {
    // Compared exactly, not within a tolerance: anything left over from the first run would show
    // up as a difference.
    ASSERT_EQ(first->posAt(v), second->posAt(v)) << v;
  }
}

// A meshing pass over a large scene ran for minutes past a job's time limit:
// both meshers check the bound of the work between their chunks of cells and
// stop with its error, leaving no mesh.
TEST(DexelMeshersOnAnalyticDexels, BothMeshersStopAtTheTimeBoundOfTheWork)
{
  using LibOrn::System::WorkBound;
  const t_SolidCase c = solidCases()[0];
  // The start lies an hour back and the limit is 1.0, so the bound has passed before any work
  // begins. It is not handed to the meshers; it has to stay in scope while they run.
  const WorkBound passed(WorkBound::t_Clock::now() - std::chrono::hours(1), 1.0,
                         [](double) { return std::string("the job was stopped"); });
  // Takes temporaries of either mesher type. Capturing ends after the catch, so it is closed
  // whether or not the mesher throws.
  const auto expectStopped = [&c](auto &&mesher) {
    t_CSGTreeHandle out;
    testing::internal::CaptureStderr();
    try {
      meshOnCPU(mesher, c, out);
      ADD_FAILURE() << "the mesher ran past its bound";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_STREQ(e.message(), "the job was stopped");
    }
    testing::internal::GetCapturedStderr();
    // The stop must come before a result is handed out, so a caller cannot mistake part of a mesh
    // for the whole.
    EXPECT_TRUE(out.isNull());
  };
  expectStopped(CSGTreeDexelMarchingCube());
  expectStopped(CSGTreeDexelDualContouring());
}

TEST(DexelMeshersOnAnalyticDexels, NonManifoldCasesAreCounted)
{
  // Two diagonal cells inside, seen alike by all three samplings.
  CSGTreeDexelDualContouring m;
  DexelSampling::t_SamplingFrame f;
  f.resolution = 4;
  f.cellDepth = DexelSampling::c_DepthSpan / 4;
  m.setFrame(f);
  m.initGrids();
  for (int a = 0; a < 3; ++a) {
    for (int z = 0; z < 4; ++z) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          // The two cells touch only at a corner, so the surface around each is separate although
          // both pass through the cube between them.
          const bool in = (x == 1 && y == 1 && z == 1) || (x == 2 && y == 2 && z == 2);
          m.m_Grids[a].set(x, y, z, in);
        }
      }
    }
  }
  // Corner 0 of this cube is cell (1,1,1) and corner 6 is (2,2,2): bits 1 + 64 = 0x41. Two
  // separate pieces of surface would share the cube's single vertex, which is what gets counted.
  m.m_ActiveCubes.insert(t_Cell(1, 1, 1)); // case 0x41: corners 0 and 6
  // Here only corner 6, cell (1,1,1), is inside, an ordinary case that must not raise the count.
  m.m_ActiveCubes.insert(t_Cell(0, 0, 0)); // case 0x40 only
  testing::internal::CaptureStderr();
  m.stepVertices();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.m_NonManifold, 1);
  EXPECT_NE(log.find("1 non manifold vertices\n"), std::string::npos);
}

// ---- Dual contouring keeps its facets apart ----

// The lattice of GLScenes::mergedSphereLattice as analytic dexels.
AnalyticDexels::t_Solid mergedLattice()
{
  AnalyticDexels::t_Solid all;
  for (int i = 0; i < GLScenes::c_MergedLatticeSide; ++i) {
    for (int j = 0; j < GLScenes::c_MergedLatticeSide; ++j) {
      for (int k = 0; k < GLScenes::c_MergedLatticeSide; ++k) {
        const double p = GLScenes::c_MergedLatticePitch;
        AnalyticDexels::t_Solid ball =
            AnalyticDexels::sphere(t_P(p * i, p * j, p * k), GLScenes::c_MergedLatticeRadius);
        // An empty std::function tests false, so the first ball becomes the start of the union and
        // no empty solid is needed.
        all = all ? AnalyticDexels::unite(all, ball) : ball;
      }
    }
  }
  return all;
}

TEST(MergedBallLattice, TheLensFormulaAgreesWithASeededMonteCarloCount)
{
  // The volume the export tests hold the meshers to rests on no point
  // lying in three balls; count points in the union to be sure.
  const double R = GLScenes::c_MergedLatticeRadius;
  const int n = GLScenes::c_MergedLatticeSide;
  for (double pitch : {3.1, 3.5, 3.9}) {
    // The sampled cube reaches from the outer side of the first ball to that of the last, so it
    // holds the whole union.
    const double lo = -R, hi = (n - 1) * pitch + R, side = hi - lo;
    // A fixed seed makes each run draw the same points, so the comparison cannot fail by chance.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> along(lo, hi);
    const int samples = 400000;
    int inside = 0;
    for (int k = 0; k < samples; ++k) {
      const double p[3] = {along(random), along(random), along(random)};
      // A cheap filter: a point farther than R from the nearest centre on any one axis lies in no
      // ball, and the triple loop below is skipped.
      bool in = true;
      for (int a = 0; a < 3 && in; ++a) {
        // The nearest ball centre on this axis; the union is within R of it.
        const double c = std::min(std::max(std::round(p[a] / pitch), 0.0), double(n - 1)) * pitch;
        in = std::fabs(p[a] - c) <= R;
      }
      // The search stops at the first ball that holds the point, so a point in an overlap counts
      // once, as a union requires.
      bool hit = false;
      for (int i = 0; i < n && in && !hit; ++i) {
        for (int j = 0; j < n && !hit; ++j) {
          for (int k2 = 0; k2 < n && !hit; ++k2) {
            const double dx = p[0] - i * pitch, dy = p[1] - j * pitch, dz = p[2] - k2 * pitch;
            hit = dx * dx + dy * dy + dz * dz <= R * R;
          }
        }
      }
      inside += hit ? 1 : 0;
    }
    // The share of points inside times the cube's volume: 100000 hits of 400000 would be a quarter
    // of it.
    const double estimate = side * side * side * inside / samples;
    const double exact = GLScenes::mergedSphereLatticeVolumeOfPitch(pitch);
    EXPECT_NEAR(estimate, exact, 0.005 * exact) << pitch;
  }
}

struct t_TangleCase
{
  const char *name;
  // A function that builds the solid, not the solid itself, so the nested unions are made only
  // when a case runs.
  std::function<AnalyticDexels::t_Solid()> solid;
  DexelSampling::t_Box box;
  double volume;
  float voxel;
  double volumeTolerance; // relative
};

// GoogleTest finds this overload by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const t_TangleCase &c, std::ostream *os)
{
  *os << c.name;
}

class DualContouringFacets : public ::testing::TestWithParam<t_TangleCase>
{
};

// Vertices fitted to the crossings' planes used to leave their cubes at the
// necks of merged balls: facets from neighbouring cubes folded through one
// another (8,900 crossing pairs on the lattice at 0.5 mm).
TEST_P(DualContouringFacets, RegressionFoldedFacetsDoNotCross)
{
  const t_TangleCase &c = GetParam();
  // Repacks the case for meshOnCPU, which takes a t_SolidCase; this is where the solid is built.
  const t_SolidCase sc{c.name, c.solid(), c.box, c.volume, c.voxel};
  CSGTreeDexelDualContouring m;
  t_CSGTreeHandle out;
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr mesh = meshOnCPU(m, sc, out);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(mesh.isNull());
  // Crossings and connectivity are read from the mesh as built; only the volume below needs the
  // transform to mm.
  EXPECT_EQ(MeshChecks::crossingFacetPairs(*mesh), 0u);
  const MeshChecks::t_Topology topology = MeshChecks::topology(*mesh);
  EXPECT_EQ(topology.nonManifoldEdges, 0u);
  EXPECT_EQ(topology.nonManifoldVertices, 0u);
  const MeshChecks::t_Stats s = MeshChecks::stats(*mesh, out->m_Transform);
  EXPECT_TRUE(s.closedAndOriented()) << s.openEdges << " open, " << s.overusedEdges << " overused";
  EXPECT_NEAR(s.volume, c.volume, c.volumeTolerance * c.volume);
  // Every vertex stays in its cube (cell units: [o + 0.5, o + 1.5] on each axis).
  size_t n = 0, outside = 0;
  for (const t_Cell &o : m.m_ActiveCubes) {
    // Vertices are stored in the order in which the active cubes are visited, so the nth vertex
    // belongs to the nth cube. For o = (3,4,5), x must lie between 3.5 and 4.5, the centres of the
    // cube's two cells on that axis.
    const LibOrn::Math::Tuple<float, 3> &v = m.m_Vertices[n++];
    bool in = true;
    for (int a = 0; a < 3; ++a) {
      in = in && v[a] >= float(o[a]) + 0.5f && v[a] <= float(o[a]) + 1.5f;
    }
    outside += in ? 0 : 1;
  }
  // Counted and compared once, so a broken fit gives one total instead of a message for each
  // vertex.
  EXPECT_EQ(outside, 0u);
}

std::vector<t_TangleCase> tangleCases()
{
  const DexelSampling::t_Box latticeBox(DexelSampling::t_Point(-2.0f, -2.0f, -2.0f),
                                        DexelSampling::t_Point(16.0f, 16.0f, 16.0f));
  const DexelSampling::t_Box dishBox(DexelSampling::t_Point(-6.0f, -6.0f, -6.0f),
                                     DexelSampling::t_Point(6.0f, 6.0f, 6.0f));
  // The ball's centre lies on the face z = 6, so half a ball of radius 5 is cut away: about 262 of
  // the box's 1728 mm^3. The rim where dish and face meet is a sharp edge.
  auto dish = []() {
    return AnalyticDexels::subtract(AnalyticDexels::box(t_P(-6, -6, -6), t_P(6, 6, 6)),
                                    AnalyticDexels::sphere(t_P(0, 0, 6), 5.0));
  };
  const double lattice = GLScenes::mergedSphereLatticeVolume();
  // At 0.7 mm the necks (radius 0.97 mm) are under two voxels across.
  return {{"MergedBallsAt0_7", mergedLattice, latticeBox, lattice, 0.7f, 0.03},
          {"MergedBallsAt0_5", mergedLattice, latticeBox, lattice, 0.5f, 0.02},
          {"MergedBallsAt0_4", mergedLattice, latticeBox, lattice, 0.4f, 0.02},
          {"MergedBallsAt0_3", mergedLattice, latticeBox, lattice, 0.3f, 0.02},
          {"DishedBoxAt0_5", dish, dishBox, GLScenes::dishedBoxVolume(), 0.5f, 0.02},
          {"DishedBoxAt1", dish, dishBox, GLScenes::dishedBoxVolume(), 1.0f, 0.02}};
}

INSTANTIATE_TEST_SUITE_P(Scenes, DualContouringFacets, ::testing::ValuesIn(tangleCases()),
                         [](const ::testing::TestParamInfo<t_TangleCase> &i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, hence 0_7 for 0.7.
                           return std::string(i.param.name);
                         });

} // namespace
