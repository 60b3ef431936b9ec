// The slicer of one triangle mesh: crossings, stitching, orientation and the
// errors of defective meshes.

#include "SlicerTestScenes.h"

#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"
#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "libcsgtree/SceneMesh.h"
#include "libcsgtree/shapes.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using LibOrn::Math::Tuple;
using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::Mesh::TriangleMesh;
using SlicerTest::t_Matrix;
using SlicerTest::t_Point;

namespace {

// Cuts small meshes with TriangleMeshPolygonSlicer and compares the contours with sections worked
// out by hand. Meshes come from point and triangle lists or from library shapes, midPlanes turns
// wanted cutting heights into a plan, and slice runs the slicer and gathers contours, error text
// and log in a t_Run. Points are in micrometres, so 1 mm^2 is an area of 1e6, positive when
// counter-clockwise. The helpers capture stderr themselves, and GoogleTest allows one such capture
// at a time, so they must be called outside any other.
typedef Tuple<unsigned, 3> t_Tri;

AutoPtr<TriangleMesh> mesh(const std::vector<t_Point> &points, const std::vector<t_Tri> &triangles)
{
  // Indices are copied as given, without a check, which lets tests build repeated corners. The
  // returned pointer owns the mesh.
  TriangleMesh *m = newSceneMesh(unsigned(points.size()), unsigned(triangles.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    m->posAt(unsigned(i)) = points[i];
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    m->triangleAt(unsigned(t)) = triangles[t];
  }
  return AutoPtr<TriangleMesh>(m);
}

// The cube [0, 1]^3 (12 triangles facing out), without the triangles listed.
AutoPtr<TriangleMesh> unitCube(std::vector<unsigned> without = {})
{
  AutoPtr<TriangleMesh> box(shape_box(1.0f));
  // The shape is centred on the origin; half a unit along each axis brings it to [0, 1]^3, with
  // corner coordinates of exactly 0 and 1.
  transformMesh(box, t_Matrix::translation(t_Point(0.5f, 0.5f, 0.5f)));
  std::vector<t_Point> p;
  for (unsigned i = 0; i < box->numVertices(); ++i) {
    p.push_back(box->posAt(i));
  }
  // Triangles are left out by their number in the full cube. The vertices all stay, so the indices
  // of the remaining triangles hold, and the vertex count is 8 in either case.
  std::vector<t_Tri> t;
  for (unsigned i = 0; i < box->numTriangles(); ++i) {
    if (std::find(without.begin(), without.end(), i) == without.end()) {
      t.push_back(box->triangleAt(i));
    }
  }
  return mesh(p, t);
}

// Touching slices with mid-heights at the given heights, 2 * half apart.
AdaptiveSlicingPlanner midPlanes(std::vector<double> mids, double half = 0.25)
{
  // The mids must be non-empty, ascending and 2 * half apart, or the slices are not centred on
  // them. {0.3, 0.5, 0.7} with half 0.1 gives slices 0.2 to 0.4, 0.4 to 0.6 and 0.6 to 0.8. Each
  // later bottom is a copy of the previous top, because the planner stops the program when the two
  // differ at all. With the default half, mids such as 0.0, 0.5 and 1.0 come out exact, which the
  // tests that cut through vertices depend on.
  std::vector<t_slice_position> slices;
  for (double m : mids) {
    // The first bottom is the box's, a float.
    slices.push_back(
        t_slice_position{slices.empty() ? double(float(m - half)) : slices.back().top, m + half});
  }
  testing::internal::CaptureStderr();
  // Just the box's bottom has to agree with the slices; its top stays 1 even where the last slice
  // ends at 1.25.
  AdaptiveSlicingPlanner planner(SlicerTest::box(t_Point(0, 0, float(mids.front() - half)), t_Point(1, 1, 1)),
                                 slices);
  testing::internal::GetCapturedStderr();
  return planner;
}

// Outcome of one run. When the slicer throws, error is set and slices stays empty, so tests check
// error before they index slices.
struct t_Run
{
  SlicerTest::t_Slices slices;
  std::string error;
  std::string log;
};

t_Run slice(AutoPtr<TriangleMesh> m, const SlicingPlan &plan, bool flip = false, int threads = 1)
{
  t_Run r;
  TriangleMeshPolygonSlicer slicer;
  slicer.m_Threads = threads;
  testing::internal::CaptureStderr();
  try {
    slicer.run(&plan, m, flip);
    // Reached only when run did not throw, so a failed run leaves no partial contours behind.
    r.slices = SlicerTest::contoursOf(slicer);
  } catch (const LibOrn::Errors::Fatal &e) {
    r.error = e.message();
  }
  r.log = testing::internal::GetCapturedStderr();
  return r;
}

TEST(TriangleMeshSlicer, CutsASolidAtItsTopPlaneButNotAtItsBottomOne)
{
  // The planes at 0 and 1 pass through the cube's corners. The results fit a rule that a corner on
  // the plane counts as above it: at 0 no corner is below and nothing is cut, at 1 the side walls
  // cross and give the full square. Solids stacked at a shared height are thus not both cut there.
  const AdaptiveSlicingPlanner plan = midPlanes({0.0, 0.5, 1.0});
  const t_Run r = slice(unitCube(), *plan.getSlicingPlan());
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices.size(), 3u);
  EXPECT_TRUE(r.slices[0].empty());
  for (size_t s : {1u, 2u}) {
    ASSERT_EQ(r.slices[s].size(), 1u) << s;
    EXPECT_EQ(r.slices[s][0].brush, 0);
    EXPECT_EQ(SlicerTest::signedArea(r.slices[s][0].points), 1e6) << s; // counter-clockwise, 1 mm^2 in um
    for (const Tuple<int, 2> &p : r.slices[s][0].points) {              // on the square's sides
      EXPECT_TRUE((p.x == 0 || p.x == 1000 || p.y == 0 || p.y == 1000) && p.x >= 0 && p.x <= 1000 &&
                  p.y >= 0 && p.y <= 1000)
          << p.x << " " << p.y;
    }
  }
  // Four side walls of two triangles each cross the plane at 0.5. The points in the middle of a
  // side, where the diagonals cross, are kept.
  EXPECT_EQ(r.slices[1][0].points.size(), 8u); // one point per crossing triangle
}

TEST(TriangleMeshSlicer, AnUnweldedMeshMeetsAtEqualPositions)
{
  // The cube as a triangle soup: every triangle has vertices of its own,
  // and some copies of the corners at 0 hold -0.  The edges still meet.
  const AutoPtr<TriangleMesh> welded = unitCube();
  // Twelve triangles give 36 vertices, none shared, so neighbours can only be joined by comparing
  // positions.
  std::vector<t_Point> points;
  std::vector<t_Tri> triangles;
  for (unsigned t = 0; t < welded->numTriangles(); ++t) {
    t_Tri tri;
    for (int k = 0; k < 3; ++k) {
      t_Point p = welded->posAt(welded->triangleAt(t).data()[k]);
      // Only odd triangles get -0, so edges with a corner at 0 can meet with different signs. The
      // two zeros compare equal but differ in their bits, and matching on raw bits would leave the
      // outline open.
      if (t % 2 == 1) {
        for (int c = 0; c < 3; ++c) {
          p.data()[c] = p.data()[c] == 0.0f ? -0.0f : p.data()[c];
        }
      }
      tri.data()[k] = unsigned(points.size());
      points.push_back(p);
    }
    triangles.push_back(tri);
  }
  const AdaptiveSlicingPlanner plan = midPlanes({0.5});
  const t_Run soup = slice(mesh(points, triangles), *plan.getSlicingPlan());
  const t_Run cube = slice(welded, *plan.getSlicingPlan());
  ASSERT_EQ(soup.error, "");
  ASSERT_EQ(soup.slices[0].size(), 1u);
  // Equality of the point lists also fixes the starting point and the order, not just the shape.
  EXPECT_EQ(soup.slices[0][0].points, cube.slices[0][0].points);
}

TEST(TriangleMeshSlicer, IgnoresTrianglesWithTwoEqualCorners)
{
  const AdaptiveSlicingPlanner plan = midPlanes({0.5});
  // The first triangle has two vertices at one position under different indices, the others repeat
  // an index. The first and the third span the plane at 0.5, so they would leave loose segments if
  // they were not skipped.
  const t_Run r = slice(mesh({t_Point(0, 0, 0), t_Point(0, 0, 0), t_Point(1, 1, 1), t_Point(1, 0, 1)},
                             {t_Tri(0, 1, 2), t_Tri(2, 3, 2), t_Tri(3, 0, 0)}),
                        *plan.getSlicingPlan());
  EXPECT_EQ(r.error, "");
  // A slice without contours still has its entry, so slice numbers keep matching the plan.
  ASSERT_EQ(r.slices.size(), 1u);
  EXPECT_TRUE(r.slices[0].empty());
}

TEST(TriangleMeshSlicer, FlipTurnsTheContoursOfAClockwiseMeshBack)
{
  // A tetrahedron listed clockwise seen from outside.
  const std::vector<t_Point> p = {t_Point(0, 0, 0), t_Point(1, 0, 0), t_Point(0, 1, 0), t_Point(0, 0, 1)};
  const std::vector<t_Tri> inward = {t_Tri(0, 1, 2), t_Tri(0, 3, 1), t_Tri(0, 2, 3), t_Tri(1, 3, 2)};
  const AdaptiveSlicingPlanner plan = midPlanes({0.5});
  const t_Run plain = slice(mesh(p, inward), *plan.getSlicingPlan(), false);
  const t_Run flipped = slice(mesh(p, inward), *plan.getSlicingPlan(), true);
  ASSERT_EQ(plain.slices[0].size(), 1u);
  ASSERT_EQ(flipped.slices[0].size(), 1u);
  // At z = 0.5 the section is a right triangle with legs of 500, of area 500 * 500 / 2 = 125000.
  // The inward listing makes it clockwise and so negative.
  EXPECT_EQ(SlicerTest::signedArea(plain.slices[0][0].points), -125000.0);
  EXPECT_EQ(SlicerTest::signedArea(flipped.slices[0][0].points), 125000.0);
}

TEST(TriangleMeshSlicer, APlaneThroughAVertexOfFourTrianglesStaysClosed)
{
  // An octahedron: z = 0 passes through four vertices, each of four
  // triangles.
  const std::vector<t_Point> p = {t_Point(1, 0, 0),  t_Point(0, 1, 0), t_Point(-1, 0, 0),
                                  t_Point(0, -1, 0), t_Point(0, 0, 1), t_Point(0, 0, -1)};
  std::vector<t_Tri> t;
  for (unsigned i = 0; i < 4; ++i) {
    t.push_back(t_Tri(i, (i + 1) % 4, 4));
    // The lower triangle lists the shared edge the other way round, so that both halves face out.
    t.push_back(t_Tri((i + 1) % 4, i, 5));
  }
  const AdaptiveSlicingPlanner plan = midPlanes({0.0});
  const t_Run r = slice(mesh(p, t), *plan.getSlicingPlan());
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[0].size(), 1u);
  // The section is the square through the four equator vertices, with diagonals of 2 mm: 2 * 2 / 2
  // = 2 mm^2. Cutting both the upper and the lower triangles would give that outline twice.
  EXPECT_EQ(SlicerTest::signedArea(r.slices[0][0].points), 2e6);
}

struct t_DefectCase
{
  const char *name;
  // A function and not a mesh, so that the mesh is built inside the running test and not while the
  // cases are registered.
  std::function<AutoPtr<TriangleMesh>()> make;
  // Text that has to occur somewhere in the run's stderr, not the whole message.
  const char *diagnostic;
};

class DefectiveMesh : public ::testing::TestWithParam<t_DefectCase>
{
};

// The sphere is fine enough (about 50,000 triangles) to be cut, not only
// stitched, side by side.
TEST(TriangleMeshSlicer, CuttingAndStitchingOnSeveralThreadsGiveTheSameContours)
{
  std::vector<double> mids;
  for (int k = 0; k < 40; ++k) {
    // Runs from -0.975 to 0.975 in steps of 0.05, twice the half thickness passed below, so the 40
    // slices cover the sphere from -1 to 1.
    mids.push_back(-0.975 + 0.05 * k);
  }
  const AdaptiveSlicingPlanner plan = midPlanes(mids, 0.025);
  const t_Run one = slice(AutoPtr<TriangleMesh>(shape_sphere(1.0f, 64)), *plan.getSlicingPlan(), false, 1);
  ASSERT_TRUE(one.error.empty()) << one.error;
  ASSERT_EQ(one.slices.size(), mids.size());
  // Contours are compared by index and point by point, so their order within a slice and their
  // starting points must not depend on which thread finishes first.
  for (int threads : {2, 8}) {
    const t_Run many =
        slice(AutoPtr<TriangleMesh>(shape_sphere(1.0f, 64)), *plan.getSlicingPlan(), false, threads);
    EXPECT_EQ(many.error, one.error);
    ASSERT_EQ(many.slices.size(), one.slices.size());
    for (size_t r = 0; r < one.slices.size(); ++r) {
      ASSERT_EQ(many.slices[r].size(), one.slices[r].size()) << threads << " threads, slice " << r;
      for (size_t c = 0; c < one.slices[r].size(); ++c) {
        EXPECT_EQ(many.slices[r][c].points, one.slices[r][c].points) << threads << " threads, slice " << r;
        EXPECT_EQ(many.slices[r][c].brush, one.slices[r][c].brush);
      }
    }
  }
}

TEST_P(DefectiveMesh, FailsWithTheMeshErrorAndADiagnostic)
{
  const AdaptiveSlicingPlanner plan = midPlanes({0.3, 0.5, 0.7}, 0.1);
  // Uses four threads, so the failure also has to reach the caller as a Fatal when the work is
  // shared out.
  const t_Run r = slice(GetParam().make(), *plan.getSlicingPlan(), false, 4);
  EXPECT_EQ(r.error, TriangleMeshPolygonSlicer::c_ErrorMessage);
  // The wording is repeated here so that a change to the constant alone fails the test.
  EXPECT_EQ(r.error, "Polygonal slicer failed to complete due to errors in the mesh.\n"
                     "Either try the 'Discrete' slicing algorithm or repair the mesh.");
  EXPECT_NE(r.log.find(GetParam().diagnostic), std::string::npos) << r.log;
}

AutoPtr<TriangleMesh> twoCubesSharingAFace()
{
  AutoPtr<TriangleMesh> a = unitCube();
  std::vector<t_Point> p;
  std::vector<t_Tri> t;
  for (int copy = 0; copy < 2; ++copy) {
    for (unsigned i = 0; i < a->numVertices(); ++i) {
      p.push_back(a->posAt(i) + t_Point(float(copy), 0, 0));
    }
    for (unsigned i = 0; i < a->numTriangles(); ++i) {
      // The second copy's vertices follow the first's 8, so its three indices each move up by 8.
      // The face at x = 1 is then present twice, once from each cube and facing opposite ways, and
      // four triangles meet along each of its sides.
      t.push_back(a->triangleAt(i) + t_Tri(8u * unsigned(copy)));
    }
  }
  return mesh(p, t);
}

AutoPtr<TriangleMesh> cubeWithANaN()
{
  AutoPtr<TriangleMesh> c = unitCube();
  // Only x is damaged. The heights stay valid, so the triangles are still found to cross the same
  // planes and the bad value shows up in the crossing points.
  c->posAt(7).x = std::numeric_limits<float>::quiet_NaN();
  return c;
}

AutoPtr<TriangleMesh> cubeWithABadIndex()
{
  AutoPtr<TriangleMesh> c = unitCube();
  c->triangleAt(3).y = 99;
  return c;
}

std::vector<unsigned> sideTriangles()
{
  AutoPtr<TriangleMesh> c = unitCube();
  for (unsigned i = 0; i < c->numTriangles(); ++i) {
    const TriangleMesh::t_Triangle &t = c->triangleAt(i);
    // Looks for a triangle whose corners differ in height, that is, one in a side wall. A top or
    // bottom triangle would not do: it crosses none of the planes between 0.3 and 0.7, and leaving
    // it out would change no section. The exact comparison works because the heights are exactly 0
    // or 1.
    if (c->posAt(t.x).z != c->posAt(t.y).z || c->posAt(t.x).z != c->posAt(t.z).z) {
      return {i};
    }
  }
  return {};
}

INSTANTIATE_TEST_SUITE_P(Cases, DefectiveMesh,
                         ::testing::Values(t_DefectCase{"CoordinateNotANumber", cubeWithANaN, "ERROR z = "},
                                           t_DefectCase{"IndexBeyondTheVertices", cubeWithABadIndex,
                                                        "refers to a vertex beyond the 8"}),
                         [](const ::testing::TestParamInfo<t_DefectCase> &i) {
                           return std::string(i.param.name);
                         });

// A missing triangle and a face present twice used to end the run; their
// slices are now what the solid would give.
TEST(TriangleMeshSlicer, AMissingTriangleOrAFaceSharedByTwoCubesStillGivesTheSection)
{
  const AdaptiveSlicingPlanner plan = midPlanes({0.3, 0.5, 0.7}, 0.1);
  const struct
  {
    AutoPtr<TriangleMesh> mesh;
    // Expected area of each slice. The missing triangle leaves a gap within one straight side,
    // whose ends the neighbouring triangles still supply, so a straight join restores the full
    // 1e6. The two cubes add up to 2e6 whether they come out as one outline or two.
    double area;
  } cases[] = {{unitCube(sideTriangles()), 1e6}, {twoCubesSharingAFace(), 2e6}};
  for (const auto &c : cases) {
    const t_Run r = slice(c.mesh, *plan.getSlicingPlan());
    ASSERT_EQ(r.error, "");
    for (const auto &contours : r.slices) {
      EXPECT_EQ(SlicerTest::sliceArea(contours), c.area);
    }
  }
}

TEST(TriangleMeshSlicer, ReportsItsStagesBetweenSteps)
{
  const AdaptiveSlicingPlanner plan = midPlanes({0.5});
  TriangleMeshPolygonSlicer slicer;
  EXPECT_EQ(TriangleMeshPolygonSlicer::staticNumProcessingSteps(), 3);
  AutoPtr<TriangleMesh> cube = unitCube();
  Slicer::Step *s = slicer.start(plan.getSlicingPlan(), cube, false);
  EXPECT_EQ(slicer.currentProcessStepDescription(s), "intersecting slices");
  // step returns false while stages remain and true from the last one, so a caller loops until it
  // returns true.
  EXPECT_FALSE(slicer.step(s));
  EXPECT_EQ(slicer.currentProcessingStep(s), 1);
  // Progress is the number of finished stages over their total, here one of three.
  EXPECT_FLOAT_EQ(slicer.currentProcessStepProgress(s), 1.0f / 3.0f);
  EXPECT_EQ(slicer.currentProcessStepDescription(s), "stitching slices");
  EXPECT_FALSE(slicer.step(s));
  EXPECT_EQ(slicer.currentProcessStepDescription(s), "swapping slice");
  EXPECT_TRUE(slicer.step(s));
  // done clears the caller's pointer, and calling it again with the null pointer is allowed. The
  // contours belong to the slicer and can be read after it.
  slicer.done(&s);
  EXPECT_EQ(s, nullptr);
  slicer.done(&s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(slicer.m_Contours.size(), 1u);
}

} // namespace
