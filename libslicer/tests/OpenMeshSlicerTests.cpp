// The polygon slicer on meshes as users' files bring them: open (facets or
// a patch missing), facets turned inside out, shells repeated, corners not
// welded.  Every layer of a damaged torus must be there and lie inside the
// torus's true section; a mesh whose outline cannot be closed soundly fails
// and names its layers.

#include "SlicerTestScenes.h"

#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/SectionStitcher.h"
#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using LibOrn::Math::Tuple;
using LibOrn::Mesh::TriangleMesh;
using SlicerTest::t_Point;

namespace OpenMesh {

const float c_R = 10.0f;   // ring radius, mm
const float c_r = 2.8f;    // tube radius: 28 layers of 0.2 mm
const int c_Steps = 64;    // quads around the axis
const int c_Segments = 32; // quads around the tube
const double c_Layer = 0.2;

TriangleMesh *torus()
{
  return SlicerTest::torusTriangles(c_R, c_r, c_Steps, c_Segments);
}

// The triangles of the quads i0 <= i < i1 around the axis, j0 <= j < j1
// around the tube: from the outer equator (j 0) over the top (j 8) inward.
std::vector<unsigned> patch(int i0, int i1, int j0, int j1)
{
  std::vector<unsigned> t;
  for (int i = i0; i < i1; ++i) {
    for (int j = j0; j < j1; ++j) {
      t.push_back(unsigned(2 * (i * c_Segments + j)));
      t.push_back(unsigned(2 * (i * c_Segments + j) + 1));
    }
  }
  return t;
}

struct t_MeshCase
{
  const char *name;
  std::function<TriangleMesh *()> make;
  const char *error; // empty: every layer closes
};

struct t_Run
{
  SlicerTest::t_Slices slices;
  std::string error;
  std::string warnings;
};

// Slices the mesh at 0.2 mm over the torus's height (u = 0.001 mm, origin
// on the axis).
t_Run slice(TriangleMesh *mesh)
{
  const UniformSlicingPlanner planner(
      SlicerTest::box(t_Point(-c_R - c_r, -c_R - c_r, 0.0f), t_Point(c_R + c_r, c_R + c_r, 2.0f * c_r)),
      c_Layer);
  t_CSGTreeHandle tree = SlicerTest::brush(SlicerTest::meshNode(mesh), 0);
  CSGTreePolygonSlicer slicer;
  t_Run r;
  testing::internal::CaptureStderr();
  try {
    slicer.run(planner.getSlicingPlan(), tree, t_Point(0, 0, 0));
    r.slices = SlicerTest::contoursOf(slicer);
    r.warnings = slicer.m_Warnings;
  } catch (const LibOrn::Errors::Fatal &e) {
    r.error = e.message();
  }
  testing::internal::GetCapturedStderr();
  return r;
}

class DamagedMesh : public ::testing::TestWithParam<t_MeshCase>
{
};

TEST_P(DamagedMesh, EveryLayerLiesInsideTheTrueSectionOrTheSlicerNamesTheLayers)
{
  const t_MeshCase &c = GetParam();
  const t_Run r = slice(c.make());
  if (*c.error != '\0') {
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    return;
  }
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices.size(), 28u);
  for (size_t s = 0; s < r.slices.size(); ++s) {
    const double z = (double(s) + 0.5) * c_Layer;
    const double w = SlicerTest::torusHalfWidth(c_R, c_r, z);
    const double area = SlicerTest::sliceArea(r.slices[s]) * 1e-6;
    const double truth = 4.0 * M_PI * double(c_R) * w;
    // The facets lie inside the surface; a removed patch takes up to a
    // tenth of a layer.
    EXPECT_GT(area, 0.8 * truth) << "layer " << s;
    EXPECT_LT(area, 1.01 * truth) << "layer " << s;
    EXPECT_LT(SlicerTest::areaOutsideTorusSection(r.slices[s], 0.001, c_R, c_r, z, 0.05), 0.01)
        << "layer " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMesh,
    ::testing::Values(
        t_MeshCase{"Intact", torus, ""},
        t_MeshCase{"ThirtyFacetsDeleted",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     return SlicerTest::withoutTriangles(*t,
                                                         SlicerTest::seededPick(30, t->numTriangles(), 35));
                   },
                   ""},
        t_MeshCase{"PatchOverTheTopRemoved",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     return SlicerTest::withoutTriangles(*t, patch(10, 16, 2, 10));
                   },
                   ""},
        t_MeshCase{"FacetsFlipped",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     return SlicerTest::withFlippedTriangles(
                         *t, SlicerTest::seededPick(30, t->numTriangles(), 7));
                   },
                   ""},
        t_MeshCase{"ShellRepeated",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     return SlicerTest::shellTwice(*t);
                   },
                   ""},
        t_MeshCase{"ShellRepeatedWithFacetsDeleted",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     std::unique_ptr<TriangleMesh> open(
                         SlicerTest::withoutTriangles(*t, SlicerTest::seededPick(30, t->numTriangles(), 11)));
                     return SlicerTest::shellTwice(*open);
                   },
                   ""},
        t_MeshCase{"CornersNotWelded",
                   [] {
                     std::unique_ptr<TriangleMesh> t(torus());
                     return SlicerTest::unwelded(*t, 0.002f, 3);
                   },
                   ""},
        t_MeshCase{
            "OnlyOneSideWall", [] { return SlicerTest::boxWithOneWall(10.0f, 5.0f, 5.6f); },
            "the mesh is open and its contours cannot be closed in 28 layer(s), at z = 0.20, 0.40, 0.60"}),
    [](const ::testing::TestParamInfo<t_MeshCase> &i) { return std::string(i.param.name); });

TEST(DamagedMesh, RepairsAreSummedUpInOneWarningLine)
{
  std::unique_ptr<TriangleMesh> t(torus());
  const t_Run intact = slice(SlicerTest::shellTwice(*t));
  EXPECT_EQ(intact.warnings, "");
  const t_Run open = slice(SlicerTest::withoutTriangles(*t, patch(10, 11, 4, 5)));
  // One quad over the top: two triangles, cut in the layers it spans.
  EXPECT_EQ(open.warnings.find("open mesh: "), 0u) << open.warnings;
  EXPECT_EQ(std::count(open.warnings.begin(), open.warnings.end(), '\n'), 1);
}

// ---- The stitcher on hand-made segments ----

typedef Tuple<float, 2> t_P;

t_MeshEdgeId edge(int k)
{
  return t_MeshEdgeId(uint32_t(2 * k), uint32_t(2 * k + 1));
}

// The unit square's four sides, counter-clockwise, edge k at corner k.
std::vector<t_SectionSegment> square()
{
  const t_P c[4] = {t_P(0, 0), t_P(1, 0), t_P(1, 1), t_P(0, 1)};
  std::vector<t_SectionSegment> s;
  for (int k = 0; k < 4; ++k) {
    s.push_back(t_SectionSegment{c[k], c[(k + 1) % 4], edge(k), edge((k + 1) % 4)});
  }
  return s;
}

double area(const std::vector<t_P> &ring)
{
  double twice = 0.0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const t_P &a = ring[i];
    const t_P &b = ring[(i + 1) % ring.size()];
    twice += double(a.x) * double(b.y) - double(b.x) * double(a.y);
  }
  return twice / 2.0;
}

TEST(SectionStitcher, AReversedSegmentJoinsItsNeighboursAndTheLoopKeepsTheWayOfTheOthers)
{
  std::vector<t_SectionSegment> s = square();
  std::swap(s[1].from, s[1].to);
  std::swap(s[1].fromEdge, s[1].toEdge);
  const t_Section r = SectionStitcher::stitch(s);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_DOUBLE_EQ(area(r.contours[0]), 1.0);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.bridged, 0);
}

TEST(SectionStitcher, AMissingSideIsBridgedAndAChainTooShortForItsGapIsLeftOut)
{
  std::vector<t_SectionSegment> s = square();
  s.erase(s.begin() + 2);
  const t_Section r = SectionStitcher::stitch(s);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_DOUBLE_EQ(area(r.contours[0]), 1.0);
  EXPECT_EQ(r.bridged, 1);
  EXPECT_TRUE(r.closed);
  // Two sides left: the bridge would be a guess of half the outline.
  s.erase(s.begin() + 2);
  const t_Section g = SectionStitcher::stitch(s);
  EXPECT_TRUE(g.contours.empty());
  EXPECT_FALSE(g.closed);
}

TEST(SectionStitcher, EndsWithinTheToleranceJoinWhateverTheirDirection)
{
  // Four sides of which none shares an edge with another: corners 0.01 mm
  // apart, the second side listed backwards.
  std::vector<t_SectionSegment> s = square();
  for (int k = 0; k < 4; ++k) {
    s[size_t(k)].fromEdge = edge(10 + 2 * k);
    s[size_t(k)].toEdge = edge(11 + 2 * k);
    s[size_t(k)].to = s[size_t(k)].to + t_P(0.01f, 0.0f);
  }
  std::swap(s[1].from, s[1].to);
  const t_Section r = SectionStitcher::stitch(s);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_NEAR(area(r.contours[0]), 1.0, 0.02);
  EXPECT_EQ(r.joined, 4);
  EXPECT_EQ(r.bridged, 0);
}

} // namespace OpenMesh
