// From a CSG scene to ordered layers: the polygon slicer cuts a washer and a
// box (two brushes) along a uniform plan, the processor turns the contours
// into layers, and the layers are checked against the scene.

#include "ToolpathTestHelpers.h"

#include "../../libslicer/tests/SlicerTestScenes.h"

#include "libslicer/CSGTreePolygonSlicer.h"

#include "libcsgtree/engine.h"

using namespace ToolpathTest;
using SlicerTest::t_Point;

TEST_F(ToolpathFixture, WasherAndBoxSlicedFromTheSceneBecomeLayersOfBothBrushes)
{
  m->brushes[1].extruder = 1;
  m->brushes[1].infill_extruder = 1;
  const t_CSGTreeHandle scene =
      csgtree_union(SlicerTest::brush(SlicerTest::washerMesh(3.0f, 8.0f, 3.0f, 96, t_Point(20, 20, 0)), 0),
                    SlicerTest::brush(SlicerTest::boxMesh(t_Point(35, 10, 0), t_Point(45, 30, 3)), 1));
  const SlicerTest::t_Box box = SlicerTest::sceneBox(scene);
  const UniformSlicingPlanner planner(box, 0.2);
  const SlicingPlan *plan = planner.getSlicingPlan();
  ASSERT_EQ(plan->numSlices(), 15);
  CSGTreePolygonSlicer slicer;
  slicer.m_MMPerInt = m->xy_mm_per_int;
  t_CSGTreeHandle tree = scene;
  testing::internal::CaptureStderr();
  slicer.run(plan, tree, t_Point(box.mins.x, box.mins.y, box.mins.z));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(int(slicer.m_Contours.size()), plan->numSlices());

  ToolpathProcessor::t_SliceArray slices;
  slices.allocate(slicer.m_Contours.size());
  for (int i = 0; i < int(slicer.m_Contours.size()); ++i) {
    for (const Slicer::s_contour &c : slicer.m_Contours[i]) {
      ClipperLib::Paths &p = slices[i][c.brush];
      p.emplace_back();
      for (const v2i &v : c.points) {
        p.back().push_back(ClipperLib::IntPoint(v.x, v.y, 0));
      }
    }
  }
  const ToolpathProcessor::t_SliceArray input = slices;
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  tp.run(slices, box, box, plan);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
  ASSERT_EQ(tp.m_Layers.size(), size_t(plan->numSlices()));

  // The washer's hole: a circle of 3 mm about (20, 20) in the scene, which
  // the grid counts from the box's minimum corner.
  const double hx = (20.0 - box.mins.x) * 1000.0, hy = (20.0 - box.mins.y) * 1000.0;
  for (size_t i = 0; i < tp.m_Layers.size(); ++i) {
    const Layer &l = *tp.m_Layers[i];
    EXPECT_NEAR(l.zTopWorldSpace(), plan->m_Slices[i].top, 1e-9);
    // Two islands, each with an outer perimeter; the washer's hole too.
    size_t outer[2] = {0, 0}, holes = 0;
    for (const t_PathPtr &p : pathsWith(l, e_Perimeter)) {
      if ((p->m_PathType & e_OuterPerimeter) != 0) {
        ASSERT_GE(p->getTool(), 0);
        ++outer[p->getTool()];
      } else {
        ++holes;
      }
    }
    EXPECT_EQ(outer[0], 1u) << "layer " << i;
    EXPECT_EQ(outer[1], 1u) << "layer " << i;
    EXPECT_EQ(holes, 1u) << "layer " << i;
    ClipperLib::Paths all;
    for (const auto &bp : input[int(i)]) {
      all.insert(all.end(), bp.second.begin(), bp.second.end());
    }
    for (const t_PathPtr &p : l.getPaths()) {
      if (p->isTravel() || (p->m_PathType & e_Brim) != 0) {
        continue;
      }
      for (const v2i &v : p->outline()) {
        EXPECT_TRUE(PathTools::pointInPolygon(ClipperLib::IntPoint(v.x, v.y, 0), all, 2.0f, false))
            << "layer " << i << " type " << p->m_PathType;
        EXPECT_GT(std::hypot(v.x - hx, v.y - hy), 3000.0 - 2.0) << "nothing is printed in the hole";
      }
    }
  }
  // The brim rings both islands on the first layer only.
  EXPECT_EQ(pathsWith(*tp.m_Layers[0], e_Brim).size(),
            size_t(m->brim_num_contours) * 1u + size_t(m->brim_num_contours));
  EXPECT_TRUE(pathsWith(*tp.m_Layers[1], e_Brim).empty());
}
