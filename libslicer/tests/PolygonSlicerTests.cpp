// The polygon slicer of CSG trees: applicability, booleans per brush, brush
// precedence, placements, gap closing, the output frame, progress and
// errors.

#include "SlicerTestScenes.h"

#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"

#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using LibOrn::Math::Tuple;
using SlicerTest::boxMesh;
using SlicerTest::brush;
using SlicerTest::placed;
using SlicerTest::t_Matrix;
using SlicerTest::t_Point;
using SlicerTest::t_Slices;

namespace {

const double c_MM2 = 1e6; // square micrometres per mm^2 (u = 0.001 mm)

struct t_PolyRun
{
  t_Slices slices;
  // The message of the Fatal error that ended the run, or empty after a normal end. After an error
  // slices stays empty, because it is filled only once run has returned.
  std::string error;
};

// Slices tree at 0.2 mm from z = z0 up to z1 (u = 0.001 mm, origin 0).
t_PolyRun polySlice(t_CSGTreeHandle tree, float z0 = 0.0f, float z1 = 10.0f,
                    t_Point origin = t_Point(0, 0, 0))
{
  // The box's 1 x 1 mm footprint does not clip the parts, many of which are wider; only its
  // heights and the 0.2 mm layer matter. The default range of 10 mm gives 10 / 0.2 = 50 slices.
  const UniformSlicingPlanner planner(SlicerTest::box(t_Point(0, 0, z0), t_Point(1, 1, z1)), 0.2);
  CSGTreePolygonSlicer slicer;
  t_PolyRun r;
  // The test library allows one stderr capture at a time, so each start needs its matching end
  // below. Catching Fatal here, and not in the tests, lets the end be reached after a failed run
  // too.
  testing::internal::CaptureStderr();
  try {
    slicer.run(planner.getSlicingPlan(), tree, origin);
    r.slices = SlicerTest::contoursOf(slicer);
  } catch (const LibOrn::Errors::Fatal &e) {
    r.error = e.message();
  }
  testing::internal::GetCapturedStderr();
  return r;
}

TEST(PolygonSlicer, CountsMeshLikePrimitivesOrRefusesOtherKinds)
{
  CSGTreePolygonSlicer slicer;
  t_CSGTreeHandle meshes =
      csgtree_union(brush(csgtree_sphere(2), 0), brush(boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)), 1));
  // The result is the number of primitives that can be cut as meshes, here the sphere and the box.
  EXPECT_EQ(slicer.isApplicable(meshes), 2);
  t_CSGTreeHandle implicit(
      new CSGTree_implicit("return length(p) - 1.0;", t_Point(-1, -1, -1), t_Point(1, 1, 1)));
  // One implicit solid turns the count for the whole tree into -1, even beside two usable meshes.
  EXPECT_EQ(slicer.isApplicable(csgtree_union(meshes, brush(implicit, 2))), -1);
  // Negative sizes make primitives without volume. They count as none, not as a refusal, so the
  // slicer still runs and reports that every slice is empty.
  t_CSGTreeHandle empties = csgtree_union(brush(csgtree_box(-1.0f, true), 0), brush(csgtree_sphere(-2), 1));
  EXPECT_EQ(slicer.isApplicable(empties), 0);
  EXPECT_EQ(polySlice(empties).error, "All slices are empty after applying CSG operators");
}

TEST(PolygonSlicer, MaterialOutsideEveryBrushAddsNothing)
{
  // As in the dexel slicer, primitives and merges above every brush node
  // belong to no brush.
  t_CSGTreeHandle loose = csgtree_union(boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)),
                                        csgtree_array_merge({boxMesh(t_Point(2, 0, 0), t_Point(3, 1, 1))}));
  EXPECT_EQ(polySlice(loose).error, "All slices are empty after applying CSG operators");
  // The two loose boxes stand at the same height as the new one, so a single contour in the slice
  // shows that neither was added to brush 3.
  const t_PolyRun r = polySlice(csgtree_union(loose, brush(boxMesh(t_Point(5, 0, 0), t_Point(6, 1, 1)), 3)));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[0].size(), 1u);
  EXPECT_EQ(r.slices[0][0].brush, 3);
}

TEST(PolygonSlicer, CubeMinusCubeGivesAnOuterContourAndAHole)
{
  // The cutter passes through both faces, so every slice shows the hole: 100 - 16 = 84 square mm,
  // with the hole counted negative. Rounding a corner at radius 10 units fills about 21.5 square
  // units, some 86 for four corners, well within the tolerance of 400.
  const t_PolyRun r = polySlice(brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10)),
                                                         boxMesh(t_Point(3, 3, -1), t_Point(7, 7, 11))),
                                      0));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices.size(), 50u);
  for (const std::vector<Slicer::s_contour> &s : r.slices) {
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(SlicerTest::countContours(s, true), 1);
    EXPECT_EQ(SlicerTest::countContours(s, false), 1);
    // Offsetting out and back rounds the hole's corners by 0.01 mm.
    EXPECT_NEAR(SlicerTest::sliceArea(s), 84.0 * c_MM2, 400.0);
  }
}

TEST(PolygonSlicer, TheLowerBrushKeepsTheOverlap)
{
  // Brush 2 comes first in the tree, yet brush 1 wins the overlap: the number decides, not the
  // order. Brush 2 keeps 400 - 25 = 375 square mm.
  const t_PolyRun r = polySlice(csgtree_union(brush(boxMesh(t_Point(0, 0, 0), t_Point(20, 20, 10)), 2),
                                              brush(boxMesh(t_Point(5, 5, 0), t_Point(10, 10, 10)), 1)));
  ASSERT_EQ(r.error, "");
  const std::vector<Slicer::s_contour> &s = r.slices[10];
  // One square for brush 1, then the outline and the hole of brush 2.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].brush, 1); // brush by brush, ascending
  EXPECT_NEAR(SlicerTest::sliceArea(s, 1), 25.0 * c_MM2, 100.0);
  EXPECT_NEAR(SlicerTest::sliceArea(s, 2), 375.0 * c_MM2, 400.0);
}

TEST(PolygonSlicer, TheLowerBrushKeepsTheOverlapAlsoWhenItIsOneBooleansResult)
{
  // Brush 1 is a difference (already one Clipper result); brush 2 lies
  // partly under it.
  const t_PolyRun r =
      polySlice(csgtree_union(brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(20, 20, 10)),
                                                       boxMesh(t_Point(15, 15, -1), t_Point(25, 25, 11))),
                                    1),
                              brush(boxMesh(t_Point(10, 0, 0), t_Point(30, 10, 10)), 2)));
  ASSERT_EQ(r.error, "");
  // Brush 1 is 400 square mm less its 5 x 5 notch, 375. Brush 2 measures 20 x 10 and loses its
  // left half, x 10 to 20, to brush 1, which leaves 100. The notch starts at y = 15 and does not
  // touch brush 2.
  const std::vector<Slicer::s_contour> &s = r.slices[10];
  EXPECT_NEAR(SlicerTest::sliceArea(s, 1), 375.0 * c_MM2, 400.0);
  EXPECT_NEAR(SlicerTest::sliceArea(s, 2), 100.0 * c_MM2, 400.0);
}

// csgSlice over the registry and finished mesh slicers of a scene, as
// phases 0 and 1 of the slicer leave them, along 0.2 mm slices.
class PolygonSlicerScene : public ::testing::Test
{
protected:
  // Runs the stages by hand: number the meshes, work out their placements, slice each mesh in
  // world space, then combine one slice. The polygons land in out under their brush number, and
  // clean, when given, receives the brushes that are one Clipper result.
  bool sliceScene(t_CSGTreeHandle tree, int slice, std::map<int, ClipperLib::Paths> &out,
                  std::set<int> *clean = nullptr)
  {
    std::shared_ptr<CSGTreePolygonSlicer_CSGScene> scene = std::make_shared<CSGTreePolygonSlicer_CSGScene>();
    std::vector<std::unique_ptr<TriangleMeshPolygonSlicer>> slicers;
    // This fills m_Meshes, which the loop below counts, so it has to come first.
    scene->assignIds(tree, t_Matrix());
    std::vector<t_Matrix> transforms;
    CSGTreePolygonSlicer_CSGScene::computeTransforms(tree, transforms, t_Matrix());
    // Meshes, transforms and slicers are matched by index alone. All three must keep the order of
    // the tree walk, or a mesh would be cut at another one's place.
    for (size_t i = 0; i < scene->m_Meshes.size(); ++i) {
      slicers.emplace_back(new TriangleMeshPolygonSlicer());
      // The transform is applied to the mesh itself, so it works on a copy and the mesh held by
      // the tree stays in its own space.
      LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> world(scene->m_Meshes[i]->clone());
      transformMesh(world, transforms[i]);
      slicers.back()->run(m_Planner.getSlicingPlan(), world, false);
    }
    return csgSlice(tree, slice, -1, *scene, slicers, out, t_Matrix(), clean);
  }

  // Slice 2 of this plan lies at z = (2 + 0.5) * 0.2 = 0.5, halfway up the boxes 1 mm tall that
  // the tests below cut.
  const UniformSlicingPlanner m_Planner{SlicerTest::box(t_Point(0, 0, 0), t_Point(1, 1, 10)), 0.2};
};

// Which brushes come out as one Clipper result (the slicer then skips their
// non-zero pass): a wrong "clean" would leave overlapping polygons.
TEST_F(PolygonSlicerScene, SaysWhichBrushesAreOneClipperResult)
{
  struct t_Case
  {
    const char *name;
    t_CSGTreeHandle tree;
    std::set<int> clean;
  };
  // Each box is 2 mm long in x. Boxes at 0 and 1 overlap by 1 mm, as do those at 5 and 6, while
  // the two pairs stand apart.
  auto box = [](float x) { return boxMesh(t_Point(x, 0, 0), t_Point(x + 2, 1, 1)); };
  // A boolean under a single brush node is one result; a raw mesh has been through no boolean.
  // Brush 3 is filled by two separate differences, so it is not clean even though their shapes do
  // not touch: the structure of the tree decides, not the geometry.
  const t_Case cases[] = {
      {"raw mesh", brush(box(0), 0), {}},
      {"difference", brush(csgtree_difference(box(0), box(1)), 0), {0}},
      {"union in a brush", brush(csgtree_union(box(0), box(1)), 0), {0}},
      {"two brushes", csgtree_union(brush(csgtree_difference(box(0), box(1)), 0), brush(box(5), 1)), {0}},
      {"one brush twice",
       csgtree_union(brush(csgtree_difference(box(0), box(1)), 3),
                     brush(csgtree_difference(box(5), box(6)), 3)),
       {}},
  };
  for (const t_Case &c : cases) {
    // Fresh containers for each case, so brushes from an earlier case cannot remain in the
    // comparison.
    std::map<int, ClipperLib::Paths> out;
    std::set<int> clean;
    sliceScene(c.tree, 2, out, &clean);
    EXPECT_EQ(clean, c.clean) << c.name;
  }
}

TEST_F(PolygonSlicerScene, BrushesUnderOneUnionKeepTheirOwnPolygons)
{
  std::map<int, ClipperLib::Paths> out;
  EXPECT_TRUE(sliceScene(csgtree_union(brush(boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)), 4),
                                       brush(boxMesh(t_Point(2, 0, 0), t_Point(3, 1, 1)), 9)),
                         2, out));
  // The size is checked first because looking up a missing brush with [] would add an empty entry.
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[4].size(), 1u);
  ASSERT_EQ(out[9].size(), 1u);
  // Brush 4 ends at x = 1000 units and brush 9 starts at 2000, so this shows that the two did not
  // swap polygons.
  EXPECT_GE(out[9][0][0].X, 2000);
}

TEST_F(PolygonSlicerScene, AnIntersectionOfShapesApartLeavesAnEmptyEntry)
{
  std::map<int, ClipperLib::Paths> out;
  EXPECT_FALSE(sliceScene(brush(csgtree_intersection(boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)),
                                                     boxMesh(t_Point(2, 0, 0), t_Point(3, 1, 1))),
                                6),
                          2, out));
  // The brush must be listed although it has no polygons and the call returned false. count has to
  // come before out[6], which would create the missing entry itself.
  ASSERT_EQ(out.count(6), 1u);
  EXPECT_TRUE(out[6].empty());
}

TEST_F(PolygonSlicerScene, ADifferenceWithAShapeOutsideKeepsTheFirst)
{
  std::map<int, ClipperLib::Paths> out;
  sliceScene(brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(1, 2, 1)),
                                      boxMesh(t_Point(2, 0, 0), t_Point(3, 1, 1))),
                   0),
             2, out);
  // The first box ends at x = 1 and the second starts at 2, so nothing is taken away. The area is
  // 1000 x 2000 = 2e6 square units, matched without a tolerance.
  ASSERT_EQ(out[0].size(), 1u);
  EXPECT_DOUBLE_EQ(ClipperLib::Area(out[0][0]), 2e6);
}

TEST(PolygonSlicer, AMergeInABrushCoversWhatAUnionCovers)
{
  t_CSGTreeHandle a = boxMesh(t_Point(0, 0, 0), t_Point(6, 6, 10));
  t_CSGTreeHandle b = boxMesh(t_Point(4, 4, 0), t_Point(10, 10, 10));
  // Both trees hold the same two squares, which share 2 x 2 mm: 36 + 36 - 4 = 68 square mm. A
  // single contour shows that the overlap was dissolved and not left as two outlines.
  const t_PolyRun merged = polySlice(brush(csgtree_array_merge({a, b}), 0));
  const t_PolyRun united = polySlice(brush(csgtree_union(a, b), 0));
  ASSERT_EQ(merged.error, "");
  ASSERT_EQ(merged.slices[5].size(), 1u);
  EXPECT_EQ(SlicerTest::describe(merged.slices[5]), SlicerTest::describe(united.slices[5]));
  EXPECT_NEAR(SlicerTest::sliceArea(merged.slices[5]), 68.0 * c_MM2, 100.0);
}

TEST(PolygonSlicer, AMeshOfOverlappingShellsKeepsTheOverlap)
{
  // One mesh node holding two overlapping closed boxes.
  const LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> a(
      dynamic_cast<CSGTree_mesh *>(csgtree_box(6.0f, false).raw())->m_Mesh->clone());
  // The cloned mesh is one unit wide, so it is scaled by 6 below. The second copy is moved 4 mm in
  // x and y, which leaves an overlap of 2 x 2 mm.
  std::vector<t_Point> points;
  std::vector<Tuple<unsigned, 3>> triangles;
  for (int copy = 0; copy < 2; ++copy) {
    for (unsigned i = 0; i < a->numVertices(); ++i) {
      points.push_back(a->posAt(i) * 6.0f + t_Point(float(copy) * 4.0f, float(copy) * 4.0f, 0.0f));
    }
    // The second copy's corners follow the first's in the list, so its indices move up by the
    // number of corners: with 8 of them, (0, 1, 2) becomes (8, 9, 10).
    for (unsigned i = 0; i < a->numTriangles(); ++i) {
      triangles.push_back(a->triangleAt(i) + Tuple<unsigned, 3>(a->numVertices() * unsigned(copy)));
    }
  }
  const t_PolyRun r = polySlice(brush(csgtree_polyhedron(points, triangles), 0), 0.0f, 6.0f);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[5].size(), 1u);
  // Counting the overlap once gives 36 + 36 - 4 = 68. An even-odd fill would make it a hole and
  // give 64.
  EXPECT_NEAR(SlicerTest::sliceArea(r.slices[5]), 68.0 * c_MM2, 100.0);
}

TEST(PolygonSlicer, AMirroredMeshKeepsItsOrientation)
{
  // Mirroring in x turns the facets inside out. The section must still count as material, 3 x 2 =
  // 6 square mm, and lie at negative x, from -4 to -1.
  const t_PolyRun r = polySlice(
      brush(placed(boxMesh(t_Point(1, 1, 0), t_Point(4, 3, 10)), t_Matrix::scale(t_Point(-1, 1, 1))), 0));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[3].size(), 1u);
  EXPECT_NEAR(SlicerTest::sliceArea(r.slices[3]), 6.0 * c_MM2, 100.0);
  EXPECT_LT(r.slices[3][0].points[0].x, 0);
}

TEST(PolygonSlicer, AFlattenedPrimitiveAddsNothingAndRaisesNoError)
{
  // Scaling y by 0 presses the box into a sheet without volume. It must neither leave a contour
  // nor trip the error for open meshes, so only brush 1 appears.
  const t_PolyRun r = polySlice(csgtree_union(
      brush(placed(boxMesh(t_Point(0, 0, 0), t_Point(4, 4, 10)), t_Matrix::scale(t_Point(1, 0, 1))), 0),
      brush(boxMesh(t_Point(5, 5, 0), t_Point(6, 6, 10)), 1)));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[3].size(), 1u);
  EXPECT_EQ(r.slices[3][0].brush, 1);
}

TEST(PolygonSlicer, ClosesSlitsOfAHundredthOfAMillimetre)
{
  const t_PolyRun r = polySlice(brush(csgtree_union(boxMesh(t_Point(0, 0, 0), t_Point(5, 5, 10)),
                                                    boxMesh(t_Point(5.01f, 0, 0), t_Point(10, 5, 10))),
                                      0));
  ASSERT_EQ(r.error, "");
  // The contour count proves that the slit closed. The area cannot: the slit covers 0.01 x 5 =
  // 0.05 square mm, which the tolerance below allows for, so 49.95 would pass as well.
  ASSERT_EQ(r.slices[5].size(), 1u);
  EXPECT_NEAR(SlicerTest::sliceArea(r.slices[5]), 50.0 * c_MM2, 0.01 * 5.0 * c_MM2 + 100.0);
}

TEST(PolygonSlicer, TheOriginShiftFloorsToTheUnit)
{
  // The origin's z of 123 has no bearing on the result: heights come from the plan, and only x and
  // y are shifted.
  const t_PolyRun r = polySlice(brush(boxMesh(t_Point(10, -5, 0), t_Point(11, -4, 10)), 0), 0.0f, 10.0f,
                                t_Point(10.0f, -5.0f, 123.0f));
  ASSERT_EQ(r.error, "");
  int minX = 1 << 30, minY = 1 << 30;
  for (const Tuple<int, 2> &p : r.slices[0][0].points) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
  }
  // 0.001f is slightly above 0.001: 10 / u is just below 10000 (floor 9999),
  // -5 / u just above -5000 (floor -5000).
  EXPECT_EQ(minX, 10000 - 9999);
  // In y the corner and the origin both come to -5000, so nothing remains; in x the corner is
  // 10000 but the floored origin is 9999, which leaves one unit.
  EXPECT_EQ(minY, 0);
}

TEST(PolygonSlicer, OutputStartsAtTheFirstSliceWithArea)
{
  // Mid-heights -0.4, -0.2, 0, 0.2 (the first above the cube's bottom) ...
  const t_PolyRun r = polySlice(brush(boxMesh(t_Point(0, 0, 0.05f), t_Point(1, 1, 1.05f)), 0), -0.5f, 2.0f);
  ASSERT_EQ(r.error, "");
  // The range of 2.5 mm needs 12.5 layers, so 13 are planned, and the three below the cube are
  // dropped. Output slice 0 is then at z = 0.2, slice 3 at 0.8, and slice 5 at 1.2, above the top
  // at 1.05.
  ASSERT_EQ(r.slices.size(), 13u - 3u);
  EXPECT_EQ(r.slices[0].size(), 1u);
  EXPECT_EQ(r.slices[3].size(), 1u);
  EXPECT_TRUE(r.slices[5].empty()); // above the cube: kept, empty
}

// It used to fail with the mesh error: the missing triangle's cut is now
// bridged, and every slice holds the cube's section.
TEST(PolygonSlicer, AMeshWithAMissingTriangleIsSlicedAsTheSolid)
{
  // The node is a temporary that ends with this statement, so the test works on its own clone and
  // deletes it below.
  LibOrn::Mesh::TriangleMesh *open =
      dynamic_cast<CSGTree_mesh *>(csgtree_box(1.0f, false).raw())->m_Mesh->clone();
  std::vector<t_Point> points;
  std::vector<Tuple<unsigned, 3>> triangles;
  for (unsigned i = 0; i < open->numVertices(); ++i) {
    points.push_back(open->posAt(i) * 5.0f);
  }
  for (unsigned i = 0; i < open->numTriangles(); ++i) {
    const Tuple<unsigned, 3> &t = open->triangleAt(i);
    // A flat triangle belongs to the top or the bottom. Leaving one out would open no gap in the
    // slices between them, so the one to drop must be a side triangle.
    const bool flat = points[t.x].z == points[t.y].z && points[t.x].z == points[t.z].z;
    // Until one is skipped, the number kept equals i. The first side triangle finds them equal and
    // is dropped; from then on the number lags by one, so all later triangles are kept.
    if (flat || triangles.size() != i) {
      triangles.push_back(t); // every triangle but the first side one
    }
  }
  delete open;
  // A cube has 12 triangles, so exactly one is missing.
  ASSERT_EQ(triangles.size(), 11u);
  // The mesh is centred on the origin and scaled to 5 mm, hence the range from -2.5 to 2.5. The
  // missing side triangle spans the full height, so each of the 25 slices has a gap to bridge.
  const t_PolyRun r = polySlice(brush(csgtree_polyhedron(points, triangles), 0), -2.5f, 2.5f);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices.size(), 25u);
  for (const std::vector<Slicer::s_contour> &s : r.slices) {
    EXPECT_NEAR(SlicerTest::sliceArea(s), 25.0 * c_MM2, 1e-3 * c_MM2);
  }
}

// The regression of the shared node: a node placed twice under different
// transforms must be cut at both places, not twice at the first.
TEST(PolygonSlicer, ANodePlacedTwiceIsCutAtBothPlaces)
{
  // Both handles lead to this one node, so the node alone does not tell which placement is meant.
  t_CSGTreeHandle shared = boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 10));
  t_CSGTreeHandle left = csgtree_handle("left", shared);
  t_CSGTreeHandle right = placed(csgtree_handle("right", shared), t_Matrix::translation(t_Point(5, 0, 0)));
  const t_PolyRun r = polySlice(brush(csgtree_union(left, right), 0));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices[2].size(), 2u);
  EXPECT_NEAR(SlicerTest::sliceArea(r.slices[2]), 2.0 * c_MM2, 100.0);
  int maxX = 0;
  for (const Slicer::s_contour &c : r.slices[2]) {
    for (const Tuple<int, 2> &p : c.points) {
      maxX = std::max(maxX, p.x);
    }
  }
  // The copy on the right ends at 5 + 1 = 6 mm. Cutting both at the first place would give 1000
  // here.
  EXPECT_EQ(maxX, 6000);
}

TEST_F(PolygonSlicerScene, OccurrencesInTheSameSpaceShareTheirSlices)
{
  t_CSGTreeHandle a = boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1));
  t_CSGTreeHandle b = boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)); // same hash, same placement
  t_CSGTreeHandle c = boxMesh(t_Point(2, 0, 0), t_Point(3, 1, 1));
  t_CSGTreeHandle tree = brush(csgtree_array_union({a, b, c}), 0);
  CSGTreePolygonSlicer_CSGScene scene;
  scene.assignIds(tree, t_Matrix());
  std::vector<t_Matrix> transforms;
  CSGTreePolygonSlicer_CSGScene::computeTransforms(tree, transforms, t_Matrix());
  ASSERT_EQ(scene.m_Meshes.size(), 3u);
  ASSERT_EQ(transforms.size(), 3u);
  // The registry keeps three entries, but the lookup gives the first one that matches: b has the
  // same content and placement as a, so it finds index 0 and uses a's slices.
  EXPECT_EQ(scene.meshIndexOf(a.raw(), transforms[0]), 0);
  EXPECT_EQ(scene.meshIndexOf(b.raw(), transforms[1]), 0);
  EXPECT_EQ(scene.meshIndexOf(c.raw(), transforms[2]), 2);
  // An entry matches only when mesh and placement agree, so c under a's transform is not found.
  EXPECT_EQ(scene.meshIndexOf(c.raw(), transforms[0]), -1);
}

TEST(PolygonSlicer, DeepChainsOfNodesNeedNoDeepStack)
{
  t_CSGTreeHandle node = boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1));
  // Every walk over the tree, for the ids, the transforms and the booleans of each slice, has to
  // pass through these 100000 nodes without recursion.
  for (int i = 0; i < 100000; ++i) {
    node = csgtree_handle("h", node);
  }
  const t_PolyRun r = polySlice(brush(node, 0), 0.0f, 1.0f);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.slices.size(), 5u);
}

TEST(PolygonSlicer, ReportsPrimitiveProgressThroughTheMeshSlicers)
{
  std::vector<t_CSGTreeHandle> boxes;
  for (int i = 0; i < 4; ++i) {
    boxes.push_back(boxMesh(t_Point(float(2 * i), 0, 0), t_Point(float(2 * i + 1), 1, 1)));
  }
  t_CSGTreeHandle tree = brush(csgtree_array_union(boxes), 0);
  const UniformSlicingPlanner planner(SlicerTest::box(t_Point(0, 0, 0), t_Point(1, 1, 1)), 0.2);
  CSGTreePolygonSlicer slicer;
  slicer.m_Threads = 1; // a stage of one primitive per step
  EXPECT_EQ(CSGTreePolygonSlicer::staticNumProcessingSteps(), 2);
  Slicer::Step *s = slicer.start(planner.getSlicingPlan(), tree, t_Point(0, 0, 0));
  // Before the first step there is no stage to name.
  EXPECT_EQ(slicer.currentProcessStepDescription(s), "");
  EXPECT_FALSE(slicer.step(s)); // the scene
  EXPECT_EQ(slicer.currentProcessStepDescription(s), "slicing primitives");
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(slicer.step(s)); // primitive 0: start and three stages
  }
  EXPECT_FALSE(slicer.step(s)); // primitive 1: start
  EXPECT_FALSE(slicer.step(s)); // primitive 1: stage 0
  // One primitive is finished and the second has done one of its three stages, out of four
  // primitives in all: (1 + 1/3) / 4 = 1/3.
  EXPECT_FLOAT_EQ(slicer.currentProcessStepProgress(s), (1.0f + 1.0f / 3.0f) / 4.0f);
  int calls = 0;
  while (!slicer.step(s)) {
    ++calls;
    if (slicer.currentProcessingStep(s) == 1) {
      EXPECT_EQ(slicer.currentProcessStepDescription(s), "performing CSG");
    }
  }
  // What remains is two stages of primitive 1, four steps for each of primitives 2 and 3, and five
  // slices. The last slice's step returns true and ends the loop uncounted, so 2 + 8 + 4 = 14.
  EXPECT_EQ(calls, 2 + 4 * 2 + 4);
  slicer.done(&s);
  EXPECT_EQ(s, nullptr);
  // The contours belong to the slicer and remain after done has released the run. The four boxes
  // stand 1 mm apart, so each gives a contour of its own.
  ASSERT_EQ(slicer.m_Contours.size(), 5u);
  EXPECT_EQ(slicer.m_Contours[0].size(), 4u);

  // A run abandoned in the middle of a primitive frees everything.
  s = slicer.start(planner.getSlicingPlan(), tree, t_Point(0, 0, 0));
  slicer.step(s);
  slicer.step(s);
  slicer.done(&s);
  EXPECT_EQ(s, nullptr);
}

// Primitives and slices done side by side give the contours, warnings and
// steps' outcome of the one-thread run: a perforated bar (a union of
// cylinders taken from a box, an overlapping second brush) over 40 slices.
TEST(PolygonSlicer, ThreadsDoNotChangeTheContours)
{
  std::vector<t_CSGTreeHandle> holes;
  // The holes are spaced 1 mm apart and do not touch one another or the bar's edge. Starting at z
  // = -1 with a height of 3, they pass through the whole bar.
  for (int i = 0; i < 9; ++i) {
    holes.push_back(placed(csgtree_cylinder(0.3f, 3.0f, false),
                           t_Matrix::translation(t_Point(float(i) + 0.5f, 0.5f, -1.0f))));
  }
  t_CSGTreeHandle bar =
      brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(9, 1, 1)), csgtree_array_union(holes)), 0);
  t_CSGTreeHandle tree = csgtree_array_union({bar, brush(boxMesh(t_Point(4, 0, 0), t_Point(6, 2, 1)), 1)});
  // A height of 1 mm in layers of 0.025 mm gives the 40 slices.
  const UniformSlicingPlanner planner(SlicerTest::box(t_Point(0, 0, 0), t_Point(9, 2, 1)), 0.025);
  std::vector<std::vector<Slicer::s_contour>> runs[2];
  for (int k = 0; k < 2; ++k) {
    CSGTreePolygonSlicer slicer;
    // The thread count is set before start, and it is the only difference between the two runs.
    slicer.m_Threads = k == 0 ? 1 : 4;
    Slicer::Step *s = slicer.start(planner.getSlicingPlan(), tree, t_Point(0, 0, 0));
    while (!slicer.step(s)) {
    }
    slicer.done(&s);
    for (uint32_t i = 0; i < slicer.m_Contours.size(); ++i) {
      runs[k].push_back(slicer.m_Contours[i]);
    }
  }
  ASSERT_EQ(runs[0].size(), 40u);
  ASSERT_EQ(runs[1].size(), runs[0].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    ASSERT_EQ(runs[1][i].size(), runs[0][i].size()) << "slice " << i;
    // The second brush can add more than one contour, because it also covers the holes at x = 4.5
    // and 5.5, where the bar has no material. So 11 is a lower bound.
    EXPECT_GE(runs[0][i].size(), 11u) << "slice " << i; // bar, nine holes, the second brush
    for (size_t c = 0; c < runs[0][i].size(); ++c) {
      // Contours are compared by position, so the threads must keep their order and the order of
      // their points, not just the same areas.
      EXPECT_EQ(runs[1][i][c].brush, runs[0][i][c].brush);
      EXPECT_EQ(runs[1][i][c].points, runs[0][i][c].points) << "slice " << i << " contour " << c;
    }
  }
}

// A cylinder's side is cut in quads split on their diagonals: the cut on a
// diagonal lies on the straight stretch between two rim points, and once
// rounded it stood a little off it, kept at some heights and not at
// others.  Every slice of an upright wall is now the same outline.
TEST(PolygonSlicer, AnUprightWallCutsToTheSameOutlineAtEveryHeight)
{
  // The cylinder runs from z = -1 to 6, beyond both faces of the plate, so all 25 slices cut its
  // upright side and none meets its ends.
  t_CSGTreeHandle plate = csgtree_difference(
      boxMesh(t_Point(0, 0, 0), t_Point(20, 20, 5)),
      placed(csgtree_cylinder(2.5f, 7.0f, false), t_Matrix::translation(t_Point(10, 10, -1))));
  const t_PolyRun r = polySlice(brush(plate, 0), 0.0f, 5.0f);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.slices.size(), 25u);
  ASSERT_EQ(r.slices[0].size(), 2u);
  // Slice 0 is the reference. The points must be equal one by one, so an extra point or a
  // different starting point in any slice fails.
  for (size_t s = 1; s < r.slices.size(); ++s) {
    ASSERT_EQ(r.slices[s].size(), 2u) << s;
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(r.slices[s][c].points, r.slices[0][c].points) << "slice " << s << ", contour " << c;
    }
  }
  // The hole keeps the rim's 128 points and nothing between them.
  const size_t hole = r.slices[0][0].points.size() == 4 ? 1 : 0;
  // The plate's outline has 4 points, which tells it from the hole whichever comes first. A cut
  // kept on a diagonal would raise the hole's count above 128.
  EXPECT_EQ(r.slices[0][hole].points.size(), 128u);
}

// ---- Scene boxes measured on the meshes ----------------------------------------------

struct t_SceneBoxCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> tree;
  bool measured;      // false: the meshes cannot tell (the GPU measures)
  t_Point mins, maxs; // the tight box when measured (equal: empty)
};

class SceneBoxes : public ::testing::TestWithParam<t_SceneBoxCase>
{
};

t_Matrix shifted(float x, float y, float z)
{
  // A new matrix is the identity, so filling its last column gives a pure move: shifted(5, 0, 0)
  // takes x 0 to 2 to 5 to 7.
  t_Matrix m;
  m.at(0, 3) = x;
  m.at(1, 3) = y;
  m.at(2, 3) = z;
  return m;
}

TEST_P(SceneBoxes, TightBoxOfTheResolvedSolid)
{
  const t_SceneBoxCase &c = GetParam();
  SlicerTest::t_Box tight, primitives;
  // The return value says whether the meshes could settle the box. After false no box is compared,
  // which is why those cases give default points.
  ASSERT_EQ(measureSceneBoxes(c.tree(), tight, primitives), c.measured);
  if (!c.measured) {
    return;
  }
  // Equal corners stand for a scene without material. The measurement still succeeds there, with
  // an empty tight box.
  if (c.mins == c.maxs) {
    EXPECT_TRUE(tight.isEmpty());
    return;
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(tight.mins[a], c.mins[a], 1e-5) << a;
    EXPECT_NEAR(tight.maxs[a], c.maxs[a], 1e-5) << a;
    // The primitives' box holds every primitive, the subtracted ones too.
    EXPECT_LE(primitives.mins[a], tight.mins[a]);
    // For the plate with holes the cutters span z -1 to 3, so this box is taller than the tight
    // one, 0 to 2.
    EXPECT_GE(primitives.maxs[a], tight.maxs[a]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneBoxes,
    ::testing::Values(
        t_SceneBoxCase{"Box", [] { return brush(boxMesh(t_Point(1, 2, 3), t_Point(11, 7, 5)), 0); }, true,
                       t_Point(1, 2, 3), t_Point(11, 7, 5)},
        t_SceneBoxCase{"PlacedTwoBrushes",
                       [] {
                         // The first brush reaches x = 7 and y = 2, while the second sets x = 0, y
                         // = -3 and z = 4: no single brush spans the result.
                         return csgtree_union(
                             brush(placed(boxMesh(t_Point(0, 0, 0), t_Point(2, 2, 2)), shifted(5, 0, 0)), 0),
                             brush(boxMesh(t_Point(0, -3, 0), t_Point(1, 1, 4)), 1));
                       },
                       true, t_Point(0, -3, 0), t_Point(7, 2, 4)},
        // Holes through a plate take none of its extreme points away.
        t_SceneBoxCase{"PlateWithHolesThrough",
                       [] {
                         // The cutters stay between 2 and 8 in x and y, so all the plate's corners
                         // survive and prove its box.
                         t_CSGTreeHandle holes = boxMesh(t_Point(2, 2, -1), t_Point(4, 4, 3));
                         holes = csgtree_union(holes, boxMesh(t_Point(6, 6, -1), t_Point(8, 8, 3)));
                         return brush(
                             csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 2)), holes), 0);
                       },
                       true, t_Point(0, 0, 0), t_Point(10, 10, 2)},
        t_SceneBoxCase{"HalfCutAway",
                       [] {
                         // The cut takes all corners at z = 10. The new top at z = 5 comes from
                         // the cutter's face, and no corner of the first box lies there to show
                         // it.
                         return brush(csgtree_difference(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10)),
                                                         boxMesh(t_Point(-1, -1, 5), t_Point(11, 11, 11))),
                                      0);
                       },
                       false, t_Point(), t_Point()},
        // The top's middle stays, but the box's only points on the top are
        // its corners: the meshes cannot tell, and the GPU measures.
        t_SceneBoxCase{"CornersCutAway",
                       [] {
                         t_CSGTreeHandle part = boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10));
                         for (float x : {-1.0f, 9.0f}) {
                           for (float y : {-1.0f, 9.0f}) {
                             // Each cutter bites a 1 x 1 x 1 mm cube out of one top corner: the
                             // one at x = -1 covers x -1 to 1, the one at 9 covers 9 to 11.
                             part = csgtree_difference(part,
                                                       boxMesh(t_Point(x, y, 9), t_Point(x + 2, y + 2, 11)));
                           }
                         }
                         return brush(part, 0);
                       },
                       false, t_Point(), t_Point()},
        t_SceneBoxCase{"Intersection",
                       [] {
                         // The overlap is the cube from 5 to 10, with its low corner from one box
                         // and its high corner from the other. The expected answer is that the
                         // meshes cannot tell.
                         return brush(csgtree_intersection(boxMesh(t_Point(0, 0, 0), t_Point(10, 10, 10)),
                                                           boxMesh(t_Point(5, 5, 5), t_Point(15, 15, 15))),
                                      0);
                       },
                       false, t_Point(), t_Point()},
        t_SceneBoxCase{"MaterialOutsideEveryBrush",
                       [] { return boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1)); }, true, t_Point(),
                       t_Point()},
        t_SceneBoxCase{"DeepChain",
                       [] {
                         t_CSGTreeHandle node = boxMesh(t_Point(0, 0, 0), t_Point(1, 1, 1));
                         // Measuring has its own walk over the tree, which must pass 100000 levels
                         // without recursion too.
                         for (int i = 0; i < 100000; ++i) {
                           node = csgtree_handle("h", node);
                         }
                         return brush(node, 0);
                       },
                       true, t_Point(0, 0, 0), t_Point(1, 1, 1)}),
    [](const ::testing::TestParamInfo<t_SceneBoxCase> &i) { return std::string(i.param.name); });

// Vertices no triangle uses are no surface: the box is the triangles'.
TEST(SceneBoxesOfMeshes, LeaveOutVerticesNoTriangleUses)
{
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> torus(SlicerTest::torusTriangles(8.0f, 3.0f, 24, 12));
  std::vector<unsigned> gone;
  for (unsigned t = 0; t < torus->numTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      // The torus reaches x = 8 + 3 = 11. One corner beyond 10 is enough to drop a triangle, and
      // the break lists it only once.
      if (torus->posAt(torus->triangleAt(t)[k]).x > 10.0f) {
        gone.push_back(t);
        break;
      }
    }
  }
  // With nothing removed, the mesh would have no unused vertices and the test would prove nothing.
  ASSERT_FALSE(gone.empty());
  LibOrn::Mesh::TriangleMesh *open = SlicerTest::withoutTriangles(*torus, gone);
  // The expected limit is read from the triangles that remain. None has a corner beyond 10, while
  // a box over all vertices would still reach 11.
  float maxX = -1e9f;
  for (unsigned t = 0; t < open->numTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      maxX = std::max(maxX, open->posAt(open->triangleAt(t)[k]).x);
    }
  }
  SlicerTest::t_Box tight, primitives;
  ASSERT_TRUE(measureSceneBoxes(brush(SlicerTest::meshNode(open), 0), tight, primitives));
  EXPECT_FLOAT_EQ(tight.maxs.x, maxX);
  EXPECT_LT(tight.maxs.x, 10.0f);
  // The opposite side lost no triangles, so it still reaches -8 - 3 = -11.
  EXPECT_NEAR(tight.mins.x, -11.0f, 1e-4);
}

} // namespace
