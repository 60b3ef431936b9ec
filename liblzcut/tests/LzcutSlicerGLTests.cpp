// The laser-cutting service and its job in the test's process, on the GPU:
// the G-code of real scenes read back by an independent reader, the
// settings that change it, the preview, the groups of a scene, and every
// way the job fails without writing a file.

#include "liblzcut/LzcutSlicer.h"
#include "liblzcut/LzcutSlicerProcessor.h"
#include "liblzcut/tests/LaserGCodeReader.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/View.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include "LibOrn/System/File.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using LaserGCodeReader::t_Path;

t_CSGTreeHandle laserMoved(float x, float y, float z, t_CSGTreeHandle node)
{
  node->m_Transform =
      CSGTree::t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(x, y, z)) * node->m_Transform;
  return node;
}

t_CSGTreeHandle laserBox(float x, float y, float z, int brush)
{
  return csgtree_wrap_in_brush(csgtree_box(x, y, z, false), brush);
}

// A root that reports a failed script run, around a valid scene.
class LaserFailedScriptNode : public CSGTree_brush
{
public:
  LaserFailedScriptNode() : CSGTree_brush(csgtree_box(5, 5, 5, false), 0) {}
  bool hasErrors() const override { return true; }
};

class LzcutSlicerJob : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // Runs the job on scene into "cut.gcode"; the reader's view of the file.
  LaserGCodeReader::t_Program cut(t_CSGTreeHandle scene)
  {
    m_Job = runServiceJob(m_Service, scene, file());
    EXPECT_FALSE(m_Job->error()) << m_Job->errorString();
    EXPECT_TRUE(m_Job->done());
    const LaserGCodeReader::t_Program g = LaserGCodeReader::read(TestHome::read(file()));
    EXPECT_TRUE(g.error.empty()) << g.error;
    return g;
  }
  // Runs a job that must fail with `message` and write nothing.
  void fails(t_CSGTreeHandle scene, const std::string &message)
  {
    m_Job = runServiceJob(m_Service, scene, file());
    EXPECT_TRUE(m_Job->error());
    EXPECT_FALSE(m_Job->done());
    EXPECT_NE(m_Job->errorString().find(message), std::string::npos) << m_Job->errorString();
    EXPECT_FALSE(LibOrn::System::File::exists(file().c_str()));
  }
  std::string file() const { return m_Home.path() + "cut.gcode"; }
  LzcutSlicerProcessor &job() { return dynamic_cast<LzcutSlicerProcessor &>(*m_Job); }

  TestHome m_Home;
  LzcutSlicer m_Service{nullptr};
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
};

TEST_F(LzcutSlicerJob, BoxIsCutHalfABeamOutsideInOneClosedPath)
{
  const LaserGCodeReader::t_Program g = cut(laserBox(20, 10, 5, 0));
  ASSERT_GE(g.lines.size(), 6u);
  EXPECT_EQ(g.lines[0], "G21"); // no header outside service mode
  EXPECT_EQ(g.lines[1], "G90");
  EXPECT_EQ(g.lines[2], "G92 X0 Y0");
  EXPECT_EQ(g.lines.back(), "G0 X0 Y0");
  ASSERT_EQ(g.paths.size(), 1u);
  const t_Path &p = g.paths[0];
  EXPECT_TRUE(LaserGCodeReader::closed(p));
  EXPECT_EQ(p.travelFeed, 7200);
  EXPECT_EQ(p.cutFeed, 300);
  for (double s : p.powers) {
    EXPECT_EQ(s, 1);
  }
  const LaserGCodeReader::t_Extent e = LaserGCodeReader::extent(p);
  EXPECT_EQ(e.x0, 0);
  EXPECT_EQ(e.y0, 0);
  EXPECT_NEAR(e.width(), 20.1, 0.06);
  EXPECT_NEAR(e.height(), 10.1, 0.06);
  EXPECT_NEAR(std::fabs(LaserGCodeReader::area(p)), 20.1 * 10.1, 0.06 * 30.2);
  EXPECT_NEAR(job().cutHeight(), job().tightBox().mins.z + 0.1f, 1e-5f);
  EXPECT_TRUE(job().hasPreview());
}

TEST_F(LzcutSlicerJob, HoleGivesAnInnerPathShrunkByHalfTheBeam)
{
  m_Service.beam_diameter_mm = 0.2f;
  const LaserGCodeReader::t_Program g = cut(csgtree_wrap_in_brush(
      csgtree_difference(csgtree_box(20, 20, 4, false), laserMoved(6, 6, -1, csgtree_box(8, 8, 6, false))),
      0));
  ASSERT_EQ(g.paths.size(), 2u);
  std::vector<LaserGCodeReader::t_Extent> e = {LaserGCodeReader::extent(g.paths[0]),
                                               LaserGCodeReader::extent(g.paths[1])};
  std::sort(e.begin(), e.end(), [](const LaserGCodeReader::t_Extent &a, const LaserGCodeReader::t_Extent &b) {
    return a.width() > b.width();
  });
  EXPECT_NEAR(e[0].width(), 20.2, 0.06);
  EXPECT_NEAR(e[1].width(), 7.8, 0.06);
  EXPECT_NEAR(e[1].height(), 7.8, 0.06);
  EXPECT_NEAR(e[1].x0 - e[0].x0, 6.2, 0.06);
  for (const t_Path &p : g.paths) {
    EXPECT_TRUE(LaserGCodeReader::closed(p));
  }
}

// Two parts with holes, one holding in its hole an island of another
// brush that has a hole of its own: every contour is cut before any
// contour around it (the outline was once cut first, freeing the part
// before its holes).
TEST_F(LzcutSlicerJob, InnerContoursAreCutBeforeTheContoursAroundThem)
{
  m_Service.xy_mm_per_pixel = 0.1f; // a coarse grid is enough to nest boxes, and quick
  auto framed = [](float side, float border, int brush) {
    return csgtree_wrap_in_brush(
        csgtree_difference(
            csgtree_box(side, side, 4, false),
            laserMoved(border, border, -1, csgtree_box(side - 2 * border, side - 2 * border, 6, false))),
        brush);
  };
  const t_CSGTreeHandle partB = csgtree_wrap_in_brush(
      csgtree_difference(csgtree_box(30, 20, 4, false),
                         csgtree_union(laserMoved(4, 4, -1, csgtree_box(8, 12, 6, false)),
                                       laserMoved(18, 4, -1, csgtree_box(8, 12, 6, false)))),
      0);
  const LaserGCodeReader::t_Program g =
      cut(csgtree_union(csgtree_union(framed(60, 10, 0), laserMoved(20, 20, 0, framed(20, 6, 1))),
                        laserMoved(70, 0, 0, partB)));
  // Part A, its hole, the island, the island's hole; part B and its two holes.
  ASSERT_EQ(g.paths.size(), 7u);
  const LaserGCodeReader::t_Nesting n = LaserGCodeReader::nesting(g.paths);
  EXPECT_EQ(n.pairs,
            8); // hole, island and its hole in A; the island's hole in the hole and the island; B's holes
  EXPECT_EQ(n.outerFirst, 0);
}

TEST_F(LzcutSlicerJob, EachBrushCutsWithItsOwnFeedAndPower)
{
  m_Service.setValue<float>("speed_multiplier_1", 2.0f);
  m_Service.setValue<float>("flow_multiplier_1", 0.5f);
  const LaserGCodeReader::t_Program g =
      cut(csgtree_union(laserBox(10, 10, 3, 0), laserMoved(15, 0, 0, laserBox(5, 5, 3, 1))));
  ASSERT_EQ(g.paths.size(), 2u);
  EXPECT_EQ(g.paths[0].cutFeed, 300);
  EXPECT_EQ(g.paths[0].powers.front(), 1);
  EXPECT_EQ(g.paths[1].cutFeed, 600);
  EXPECT_EQ(g.paths[1].powers.front(), 0.5);
  EXPECT_NE(std::find(g.lines.begin(), g.lines.end(), "G1 F600"), g.lines.end());
}

// A cut above the scene once wrote a program of the fixed lines only, a
// success that cuts nothing.
TEST_F(LzcutSlicerJob, CutAboveTheSceneFailsNamingTheHeight)
{
  m_Service.setValue<float>("z_slicing_height_mm", 100.0f);
  fails(laserBox(20, 10, 5, 0),
        "z_slicing_height_mm 100 mm is above the part, whose top is 5 mm above its bottom");
}

TEST_F(LzcutSlicerJob, EmptyOutputWritesNoFile)
{
  m_Job = runServiceJob(m_Service, laserBox(20, 10, 5, 0), "");
  EXPECT_TRUE(m_Job->done());
  EXPECT_EQ(job().laserPaths().size(), 1u);
  EXPECT_EQ(job().laserPaths()[0].points.size(), 5u); // four mitred corners, closed
}

TEST_F(LzcutSlicerJob, ScenesThatCannotBeCutFailWithoutAFile)
{
  fails(t_CSGTreeHandle(new CSGTree()), "Nothing to slice!");
  fails(csgtree_wrap_in_brush(csgtree_box(10, 10, 0, false), 0), "Nothing to slice!"); // flat in z
  fails(t_CSGTreeHandle(new LaserFailedScriptNode()), "Nothing to slice! (script contains error(s))");
  // A box, but no solid: the framing finds nothing (once reported as done).
  fails(csgtree_wrap_in_brush(csgtree_difference(csgtree_box(5, 5, 5, false),
                                                 laserMoved(-1, -1, -1, csgtree_box(7, 7, 7, false))),
                              0),
        "Nothing to slice!");
  m_Service.xy_mm_per_pixel = 0.0f; // only code can bypass the setting's minimum
  fails(laserBox(20, 10, 5, 0), "xy_mm_per_pixel");
  m_Service.xy_mm_per_pixel = std::numeric_limits<float>::quiet_NaN();
  fails(laserBox(20, 10, 5, 0), "xy_mm_per_pixel");
  m_Service.xy_mm_per_pixel = 0.025f;
  // A negative beam once cut inside the part, shrinking it by its width.
  m_Service.beam_diameter_mm = -0.1f;
  fails(laserBox(20, 10, 5, 0), "beam_diameter_mm -0.1");
  m_Service.beam_diameter_mm = std::numeric_limits<float>::quiet_NaN();
  fails(laserBox(20, 10, 5, 0), "beam_diameter_mm");
}

TEST_F(LzcutSlicerJob, MissingFoldersOfTheOutputAreMade)
{
  const std::string out = m_Home.path() + "no/such/folder/cut.gcode";
  m_Job = runServiceJob(m_Service, laserBox(20, 10, 5, 0), out);
  ASSERT_TRUE(m_Job->done()) << m_Job->errorString();
  EXPECT_NE(TestHome::read(out).find("G1"), std::string::npos);
}

TEST_F(LzcutSlicerJob, UnwritableOutputIsAJobError)
{
  const std::string blocker = m_Home.write("blocker", "a file where a folder must go");
  m_Job = runServiceJob(m_Service, laserBox(20, 10, 5, 0), blocker + "/cut.gcode");
  EXPECT_TRUE(m_Job->error());
  EXPECT_FALSE(m_Job->done());
  EXPECT_NE(m_Job->errorString().find("cannot create the folder '" + blocker + "'"), std::string::npos)
      << m_Job->errorString();
}

TEST_F(LzcutSlicerJob, StartWritesTheSettingsThatTheNextServiceReads)
{
  m_Service.beam_diameter_mm = 0.3f;
  m_Job = m_Service.start(laserBox(20, 10, 5, 0), "");
  LzcutSlicer next(nullptr);
  EXPECT_EQ(next.beam_diameter_mm, 0.3f);
}

TEST_F(LzcutSlicerJob, PreviewHasOneBarPerCut)
{
  m_Job = runServiceJob(
      m_Service, csgtree_union(laserBox(10, 10, 3, 0), laserMoved(15, 0, 0, laserBox(5, 5, 3, 1))), "");
  ASSERT_TRUE(job().hasPreview());
  size_t cuts = 0;
  for (const auto &p : job().laserPaths()) {
    cuts += p.points.size() - 1;
  }
  EXPECT_EQ(job().previewVertexCount(), cuts * size_t(LibOrn::GPUHelpers::SimpleMesh::c_BarVertices));
}

// The job in a window: once done it draws its bars and the "Contour
// preview" window each frame until the user clicks "Close".
TEST_F(LzcutSlicerJob, ContourPreviewStaysUntilClose)
{
  BrivoSlicerApplication app;
  app.m_View = LibOrn::Memory::Pointer::AutoPtr<View>(new View(&app));
  app.m_View->m_WindowWidth = 800;
  LzcutSlicer service(&app);
  m_Job = runServiceJob(service, laserBox(20, 10, 5, 0), "");
  ASSERT_TRUE(m_Job->done());
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.0f / 60.0f;
  auto frame = [&]() {
    ImGui::NewFrame();
    const bool keep = m_Job->gui();
    ImGui::Render();
    return keep;
  };
  EXPECT_TRUE(frame());
  EXPECT_TRUE(frame());
  ImGuiWindow *w = ImGui::FindWindowByName("Contour preview");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(job().hasPreview());
  // Press and release the mouse on the window's only button.
  io.MousePos = ImVec2(w->DC.CursorStartPos.x + 4, w->DC.CursorStartPos.y + 4);
  EXPECT_TRUE(frame());
  io.MouseDown[0] = true;
  EXPECT_TRUE(frame());
  io.MouseDown[0] = false;
  EXPECT_FALSE(frame());
  EXPECT_FALSE(job().hasPreview());
  EXPECT_TRUE(std::isnan(job().cutHeight())); // the plan went with the preview
  m_Job = LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>();
  app.m_View = LibOrn::Memory::Pointer::AutoPtr<View>();
}

TEST(LzcutSlicerService, NamesAndGroupsOfAScene)
{
  TestHome home;
  LzcutSlicer s(nullptr);
  EXPECT_EQ(s.getServiceName(), "LzcutSlicer");
  EXPECT_EQ(s.getShortName(), "Contouring for laser cutting");
  EXPECT_EQ(s.getDescription(), "Produces instructions for a laser cutter [.gcode]");
  EXPECT_EQ(s.getGroup(), "Laser cutters");
  EXPECT_EQ(s.getFileExtension(), "gcode");
  EXPECT_EQ(s.settings().size(), 8u + 512u + 1u);
  ASSERT_FALSE(s.getSetting("tile_size_mm").isNull());
  EXPECT_EQ(s.getSetting("tile_size_mm")->group, "Processing");

  std::vector<std::string> groups;
  s.getGroupsSortedByRankFromScene(csgtree_union(laserBox(1, 1, 1, 10), laserBox(1, 1, 1, 2)), groups);
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(std::min(groups[0], groups[1]), "Cutter");
  EXPECT_EQ(std::max(groups[0], groups[1]), "Processing");
  EXPECT_EQ(groups[2], "Slicing");
  EXPECT_EQ(groups[3], "Brush_2");
  EXPECT_EQ(groups[4], "Brush_10");
  EXPECT_EQ(s.groupsFromScene(csgtree_box(1, 1, 1, false)).size(), 3u); // no brush node
}

} // namespace
