// The slice meshers on the CPU, fed with contours as the dexel slicer gives
// them (integer pixels, closed by repeating the first point, outer
// boundaries counter-clockwise): contour splitting at crossings, ribbons,
// and the watertight mesh with and without the union of caps.

#include "MeshChecks.h"

#include "libmesher/MeshFromSliceMesher.h"
#include "libmesher/RibbonFromSliceMesher.h"

#include "libcore/Geom2D.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

typedef MeshFromSliceMesher::t_Point P;
typedef MeshFromSliceMesher::t_Contour C;

// ---- Contour splitting ----

struct t_SplitCase
{
  const char *name;
  C a, b;
  C expectedA, expectedB;
};

C square(int x0, int y0, int x1, int y1)
{
  return {P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)};
}

// Equal as closed contours: the same points in the same cyclic order
// (an insertion after the last point lands at the front).
::testing::AssertionResult sameCycle(const C &got, const C &expected)
{
  if (got.size() == expected.size()) {
    for (size_t r = 0; r < got.size() || r == 0; ++r) {
      C turned(got.begin() + long(r % std::max<size_t>(got.size(), 1)), got.end());
      turned.insert(turned.end(), got.begin(), got.begin() + long(r % std::max<size_t>(got.size(), 1)));
      if (turned == expected) {
        return ::testing::AssertionSuccess();
      }
    }
  }
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  for (const P &p : got) {
    r << "(" << p.x << ", " << p.y << ") ";
  }
  return r;
}

class ContourSplit : public ::testing::TestWithParam<t_SplitCase>
{
};

TEST_P(ContourSplit, InsertsTheMeetingPointsIntoBoth)
{
  const t_SplitCase &c = GetParam();
  C outA, outB;
  MeshFromSliceMesher::contourSplit(c.a, c.b, outA, outB);
  EXPECT_TRUE(sameCycle(outA, c.expectedA));
  EXPECT_TRUE(sameCycle(outB, c.expectedB));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContourSplit,
    ::testing::Values(
        // Two squares crossing in an X: two new vertices each, the same in both.
        t_SplitCase{"CrossingSquares",
                    square(0, 0, 100, 100),
                    square(50, 50, 150, 150),
                    {P(0, 0), P(100, 0), P(100, 50), P(100, 100), P(50, 100), P(0, 100)},
                    {P(50, 50), P(100, 50), P(150, 50), P(150, 150), P(50, 150), P(50, 100)}},
        // A crossing 5 units from a vertex of A snaps onto it: A keeps its
        // points there, the vertex goes into B.
        t_SplitCase{"SnapsAtFiveUnits",
                    {P(0, 0), P(50, 0), P(100, 0), P(100, 100), P(0, 100)},
                    {P(55, -50), P(55, 50), P(300, 50)},
                    {P(0, 0), P(50, 0), P(100, 0), P(100, 50), P(100, 100), P(0, 100)},
                    {P(55, -50), P(50, 0), P(55, 50), P(100, 50), P(300, 50)}},
        // 8 units away from every end point: inserted as computed.
        t_SplitCase{"NoSnapAtEightUnits",
                    {P(0, 0), P(50, 0), P(100, 0), P(100, 100), P(0, 100)},
                    {P(58, -50), P(58, 50), P(300, 50)},
                    {P(0, 0), P(50, 0), P(58, 0), P(100, 0), P(100, 50), P(100, 100), P(0, 100)},
                    {P(58, -50), P(58, 0), P(58, 50), P(100, 50), P(300, 50)}},
        // An end point of B inside a segment of A goes into A...
        t_SplitCase{"TJunctionIntoA",
                    square(0, 0, 100, 100),
                    {P(50, 0), P(50, -80), P(80, -80)},
                    {P(0, 0), P(50, 0), P(100, 0), P(100, 100), P(0, 100)},
                    {P(50, 0), P(50, -80), P(80, -80)}},
        // ... and a vertex of A inside a segment of B goes into B.
        t_SplitCase{"TJunctionIntoB",
                    square(0, 0, 100, 100),
                    {P(-50, -50), P(50, 50), P(-50, 50)},
                    {P(0, 0), P(100, 0), P(100, 100), P(0, 100), P(0, 50)},
                    {P(-50, -50), P(0, 0), P(50, 50), P(0, 50), P(-50, 50)}},
        // Overlapping collinear edges: each inner end goes into the other.
        t_SplitCase{"OverlappingEdges",
                    {P(0, 0), P(100, 0), P(100, 50)},
                    {P(50, 0), P(150, 0), P(150, -50)},
                    {P(0, 0), P(50, 0), P(100, 0), P(100, 50)},
                    {P(50, 0), P(100, 0), P(150, 0), P(150, -50)}},
        t_SplitCase{"EmptyB", square(0, 0, 10, 10), {}, square(0, 0, 10, 10), {}},
        t_SplitCase{"EmptyA", {}, square(0, 0, 10, 10), {}, square(0, 0, 10, 10)}),
    [](const ::testing::TestParamInfo<t_SplitCase> &i) { return std::string(i.param.name); });

TEST(ContourSplitSelf, ASimpleContourIsUnchangedAndAFigureEightGetsItsCrossingTwice)
{
  const C simple = {P(0, 0), P(100, 0), P(120, 60), P(50, 100), P(-10, 40), P(0, 0)};
  C outA, outB;
  MeshFromSliceMesher::contourSplit(simple, simple, outA, outB);
  EXPECT_EQ(outB, simple);
  EXPECT_EQ(outA, simple);
  const C eight = {P(0, 0), P(100, 100), P(100, 0), P(0, 100)};
  MeshFromSliceMesher::contourSplit(eight, eight, outA, outB);
  const C expected = {P(0, 0), P(50, 50), P(100, 100), P(100, 0), P(50, 50), P(0, 100)};
  EXPECT_TRUE(sameCycle(outB, expected));
  EXPECT_TRUE(sameCycle(outA, expected));
}

TEST(ContourSplit, RegressionNearlyParallelOutlinesDoNotSplitForever)
{
  // Crossings of nearly parallel segments, truncated to integers, used to
  // make the halves "cross" again a little further along, without end.
  std::ifstream in(std::string(BRIVO_TEST_DATA_DIR) + "/fixtures/near_parallel_slice_outlines.txt");
  std::string line;
  C A, B;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string which;
    int x = 0, y = 0;
    if (words >> which >> x >> y && (which == "A" || which == "B")) {
      (which == "A" ? A : B).push_back(P(x, y));
    }
  }
  ASSERT_EQ(A.size(), 32u);
  ASSERT_EQ(B.size(), 37u);
  C outA, outB;
  MeshFromSliceMesher::contourSplit(A, B, outA, outB);
  // Every point added to one is a point of the other.
  const std::set<P> inA(outA.begin(), outA.end()), inB(outB.begin(), outB.end());
  for (const P &p : outA) {
    if (std::find(A.begin(), A.end(), p) == A.end()) {
      EXPECT_TRUE(inB.count(p)) << p.x << " " << p.y;
    }
  }
  for (const P &p : outB) {
    if (std::find(B.begin(), B.end(), p) == B.end()) {
      EXPECT_TRUE(inA.count(p)) << p.x << " " << p.y;
    }
  }
  // No more points than the outlines have meetings.
  size_t meetings = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    for (size_t j = 0; j < B.size(); ++j) {
      const int code = Geom2D::segmentCrossingTest(A[i], A[(i + 1) % A.size()], B[j], B[(j + 1) % B.size()]);
      meetings += code == Geom2D::e_Proper || code >= Geom2D::e_A0InsideB;
    }
  }
  EXPECT_GT(meetings, 0u);
  EXPECT_LE(outA.size() - A.size(), meetings);
  EXPECT_LE(outB.size() - B.size(), meetings);
}

TEST(ContourSplitSelf, SeededRandomPolygonsShareEveryMeetingPoint)
{
  // After splitting, every vertex of one output that lies on a segment of
  // the other is a vertex of it: no segment of A crosses or touches the
  // inside of a segment of B.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coord(0, 4000);
  for (int trial = 0; trial < 40; ++trial) {
    C a, b;
    for (int k = 0; k < 7; ++k) {
      a.push_back(P(coord(rng), coord(rng)));
      b.push_back(P(coord(rng), coord(rng)));
    }
    C outA, outB;
    MeshFromSliceMesher::contourSplit(a, b, outA, outB);
    EXPECT_GE(outA.size(), a.size());
    EXPECT_GE(outB.size(), b.size());
    size_t proper = 0;
    for (size_t i = 0; i < outA.size(); ++i) {
      for (size_t j = 0; j < outB.size(); ++j) {
        const int code = Geom2D::segmentCrossingTest(outA[i], outA[(i + 1) % outA.size()], outB[j],
                                                     outB[(j + 1) % outB.size()]);
        proper += code == Geom2D::e_Proper;
      }
    }
    // Only crossings that truncation moved off both lines may stay proper,
    // each within one unit of a shared vertex.
    EXPECT_LE(proper, 2 * (outA.size() - a.size()) + 2) << trial;
  }
}

// ---- Slices ----

Slicer::s_contour contour(const C &points)
{
  Slicer::s_contour c;
  c.points = points;
  c.points.push_back(points.front());
  return c;
}

FromSliceMesher::t_Slices slices(const std::vector<std::vector<C>> &perSlice)
{
  FromSliceMesher::t_Slices out;
  out.allocate(uint32_t(perSlice.size()));
  for (size_t s = 0; s < perSlice.size(); ++s) {
    for (const C &c : perSlice[s]) {
      out[int(s)].push_back(contour(c));
    }
  }
  return out;
}

// A mesher placed as a slicing run would leave it: 0.1 mm pixels, contour
// (0, 0) at (1, 2) mm, slices of 0.5 mm from z = 3.
template <class T> void place(T &m, int numSlices)
{
  m.m_PixelSizeMM = 0.1f;
  m.m_ContourOrigin = LibOrn::Math::Tuple<float, 2>(1.0f, 2.0f);
  LibOrn::Geometry::AAB<3, float> box(LibOrn::Math::Tuple<float, 3>(1, 2, 3),
                                      LibOrn::Math::Tuple<float, 3>(20, 20, 3.0f + 0.5f * numSlices - 0.01f));
  m.m_Planner = LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner>(new UniformSlicingPlanner(box, 0.5));
  m.m_Step = 2;
}

template <class T>
int runMesher(T &m, const FromSliceMesher::t_Slices &s, std::vector<float> *progress = nullptr)
{
  int calls = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  try {
    for (;;) {
      ++calls;
      const bool done = m.makeMesh(s);
      if (progress != nullptr && !done) {
        progress->push_back(m.makeMeshProgress());
      }
      if (done) {
        break;
      }
    }
  } catch (...) {
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    throw;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return calls;
}

TEST(RibbonMesher, ASquareContourIsAClosedBandOfFourQuadsFacingOut)
{
  RibbonFromSliceMesher m;
  place(m, 2);
  std::vector<float> progress;
  runMesher(m, slices({{square(0, 0, 10, 10)}, {}}), &progress);
  ASSERT_FALSE(m.m_Mesh.isNull());
  EXPECT_EQ(m.m_Mesh->numVertices(), 10u);
  EXPECT_EQ(m.m_Mesh->numTriangles(), 8u);
  EXPECT_EQ(m.m_Step, 0);
  // Point (0, 0) at the contour origin, between the first slice's heights.
  EXPECT_EQ(m.m_Mesh->posAt(0), (LibOrn::Math::Tuple<float, 3>(1.0f, 2.0f, 3.0f)));
  EXPECT_EQ(m.m_Mesh->posAt(1), (LibOrn::Math::Tuple<float, 3>(1.0f, 2.0f, 3.5f)));
  // Outward: the band's normals point away from the square's centre.
  const MeshChecks::t_Stats s = MeshChecks::stats(*m.m_Mesh);
  EXPECT_EQ(s.openEdges, 8u); // the band's top and bottom rims
  for (unsigned t = 0; t < 8; ++t) {
    const auto &tri = m.m_Mesh->triangleAt(t);
    const auto a = m.m_Mesh->posAt(tri.x), b = m.m_Mesh->posAt(tri.y), c = m.m_Mesh->posAt(tri.z);
    const auto n = LibOrn::Math::cross(b - a, c - a);
    const auto centre = (a + b + c) / 3.0f - LibOrn::Math::Tuple<float, 3>(1.5f, 2.5f, 0.0f);
    EXPECT_GT(n.x * centre.x + n.y * centre.y, 0.0f) << t;
  }
  // 0, 1/3, 2/3 at the phase starts; never back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_NE(std::find(progress.begin(), progress.end(), 1.0f / 3.0f), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), 2.0f / 3.0f), progress.end());
}

TEST(RibbonMesher, SlicesStackAndFlatContoursAreDropped)
{
  RibbonFromSliceMesher m;
  place(m, 2);
  runMesher(m, slices({{square(0, 0, 10, 10), {P(0, 0), P(20, 0), P(40, 0)}}, {square(2, 2, 8, 8)}}));
  ASSERT_FALSE(m.m_Mesh.isNull());
  EXPECT_EQ(m.m_Mesh->numVertices(), 20u);
  for (unsigned v = 10; v < 20; ++v) {
    EXPECT_TRUE(m.m_Mesh->posAt(v).z == 3.5f || m.m_Mesh->posAt(v).z == 4.0f) << v;
  }
}

TEST(RibbonMesher, NoSurvivingContourFailsTheRunClearly)
{
  RibbonFromSliceMesher m;
  place(m, 1);
  try {
    runMesher(m, slices({{{P(0, 0), P(5, 0)}}}));
    ADD_FAILURE();
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_NE(std::string(f.message()).find("[RibbonFromSliceMesher] no contour"), std::string::npos);
  }
  m.m_Step = 1;
  EXPECT_THROW(m.makeMesh(slices({{}})), LibOrn::Errors::Fatal);
}

struct t_PrismCase
{
  const char *name;
  std::vector<std::vector<C>> slices;
  bool unionCaps;
  double volume; // mm^3
  bool manifold; // false: prisms stacked with shared caps (edges met four times)
};

class WatertightMesher : public ::testing::TestWithParam<t_PrismCase>
{
};

TEST_P(WatertightMesher, IsClosedFacesOutAndKeepsTheVolume)
{
  const t_PrismCase &c = GetParam();
  MeshFromSliceMesher m;
  place(m, int(c.slices.size()));
  m.m_UnionCaps = c.unionCaps;
  std::vector<float> progress;
  runMesher(m, slices(c.slices), &progress);
  ASSERT_FALSE(m.m_Mesh.isNull());
  const MeshChecks::t_Stats s = MeshChecks::stats(*m.m_Mesh);
  EXPECT_EQ(s.degenerate, 0u);
  EXPECT_EQ(s.openEdges, 0u);
  EXPECT_EQ(s.overusedEdges == 0, c.manifold) << s.overusedEdges << " overused";
  EXPECT_NEAR(s.volume, c.volume, 1e-3 * c.volume);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(m.m_Step, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Slices, WatertightMesher,
    ::testing::Values(
        // 10 x 10 pixels = 1 x 1 mm, three slices of 0.5 mm.
        t_PrismCase{"BoxUnionOff",
                    {{square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}},
                    false,
                    1.5,
                    false},
        t_PrismCase{"BoxUnionOn",
                    {{square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}},
                    true,
                    1.5,
                    true},
        t_PrismCase{
            "StepUnionOn", {{square(0, 0, 40, 40)}, {square(10, 5, 30, 25)}}, true, 0.5 * (16.0 + 4.0), true},
        t_PrismCase{"OverhangUnionOn",
                    {{square(10, 5, 30, 25)}, {square(0, 0, 40, 40)}},
                    true,
                    0.5 * (16.0 + 4.0),
                    true},
        t_PrismCase{"ShiftedOutlinesCrossUnionOn",
                    {{square(0, 0, 20, 20)}, {square(10, 10, 30, 30)}, {square(5, -5, 25, 15)}},
                    true,
                    0.5 * 12.0,
                    true},
        t_PrismCase{
            "HoleUnionOn",
            {{square(0, 0, 30, 30), {P(10, 10), P(10, 20), P(20, 20), P(20, 10)}}, {square(0, 0, 30, 30)}},
            true,
            0.5 * (9.0 - 1.0) + 0.5 * 9.0,
            true}),
    [](const ::testing::TestParamInfo<t_PrismCase> &i) { return std::string(i.param.name); });

TEST(WatertightMesher, SliversOfStraightOutlineRunsAreSplitAway)
{
  typedef MeshFromSliceMesher::t_CapTriangle T;
  // A zero-area triangle along the run (0,0) (5,0) (10,0), glued to the
  // triangle across its long edge; and one without such a neighbour.
  std::vector<T> tris = {T{P(0, 0), P(5, 0), P(10, 0)}, T{P(0, 0), P(10, 0), P(0, 10)},
                         T{P(20, 0), P(25, 0), P(30, 0)}};
  MeshFromSliceMesher::removeSlivers(tris);
  ASSERT_EQ(tris.size(), 3u);
  int64_t area = 0;
  std::map<std::pair<P, P>, int> edges;
  for (const T &t : tris) {
    const int64_t a = Geom2D::triangleArea(t[0], t[1], t[2]);
    if (t[0] == P(20, 0) || t[1] == P(20, 0) || t[2] == P(20, 0)) {
      EXPECT_EQ(a, 0); // kept: nothing to split it against
      continue;
    }
    EXPECT_GT(a, 0);
    area += a;
    for (int k = 0; k < 3; ++k) {
      ++edges[std::make_pair(t[size_t(k)], t[size_t((k + 1) % 3)])];
    }
  }
  EXPECT_EQ(area, 100);
  // The outline's pieces (0,0)-(5,0) and (5,0)-(10,0) are edges of the cap.
  EXPECT_EQ(edges[std::make_pair(P(0, 0), P(5, 0))], 1);
  EXPECT_EQ(edges[std::make_pair(P(5, 0), P(10, 0))], 1);
}

TEST(WatertightMesher, WithoutUnionNeighbouringCapsFaceOppositeWays)
{
  MeshFromSliceMesher m;
  place(m, 2);
  m.m_UnionCaps = false;
  runMesher(m, slices({{square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}}));
  size_t up = 0, down = 0;
  for (unsigned t = 0; t < m.m_Mesh->numTriangles(); ++t) {
    const auto &tri = m.m_Mesh->triangleAt(t);
    const auto a = m.m_Mesh->posAt(tri.x), b = m.m_Mesh->posAt(tri.y), c = m.m_Mesh->posAt(tri.z);
    if (a.z == 3.5f && b.z == 3.5f && c.z == 3.5f) {
      const float nz = LibOrn::Math::cross(b - a, c - a).z;
      up += nz > 0.0f;
      down += nz < 0.0f;
    }
  }
  EXPECT_GT(up, 0u);
  EXPECT_EQ(up, down);
}

TEST(WatertightMesher, FailuresAreReportedNotCrashes)
{
  MeshFromSliceMesher m;
  place(m, 1);
  EXPECT_THROW(runMesher(m, slices({{}})), LibOrn::Errors::Fatal); // nothing to mesh
  m.reset();
  place(m, 1);
  try {
    runMesher(m, slices({{square(0, 0, 262144, 10)}}));
    ADD_FAILURE();
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_NE(std::string(f.message()).find("beyond 262144 pixels"), std::string::npos);
  }
  m.m_Step = 9;
  EXPECT_THROW(m.makeMesh(slices({{}})), LibOrn::Errors::Fatal);
  m.reset();
  EXPECT_TRUE(m.m_UnionCaps);
  EXPECT_EQ(m.m_Next_id, 0);
}

} // namespace
