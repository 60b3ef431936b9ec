// The filament job in the test's process, on the GPU: stepped as the view
// steps it (writing one layer per step outside service mode), its figures,
// the layer subset, machine-code plug-ins, and how failures of its stages
// are reported; open meshes.

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/tests/GCodeReader.h"
#include "libfdm/tests/MachineCodePluginDouble.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"
#include "libslicer/tests/SlicerTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

// A root that reports a failed script run, around a valid scene.
class FilamentFailedScriptNode : public CSGTree_brush
{
public:
  FilamentFailedScriptNode() : CSGTree_brush(csgtree_box(5, 5, 5, false), 0) {}
  bool hasErrors() const override { return true; }
};

class FilamentSlicerJob : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR; // the printers of the build
    m_Service.reset(new FilamentSlicer(&m_App));
    // Even 0.2 mm layers whatever the printer's first layer: 50 on a 10 mm cube.
    m_Service->z_layer_height_mm = 0.2f;
    m_Service->use_different_thickness_first_layer = false;
  }
  static t_CSGTreeHandle cube(float side)
  {
    return csgtree_wrap_in_brush(csgtree_box(side, side, side, false), 0);
  }
  std::string file() const { return m_Home.path() + "part.gcode"; }
  FilamentSlicerProcessor &job() { return dynamic_cast<FilamentSlicerProcessor &>(*m_Job); }
  // Starts a job on `scene` and steps it until it reaches `state` (or stops).
  void stepUntil(t_CSGTreeHandle scene, int state)
  {
    m_Job = m_Service->start(scene, file());
    while (!m_Job->error() && !m_Job->done() && m_Job->state() != state &&
           m_Job->state() != ApplicationServiceProcessor::e_Idle) {
      m_Job->step();
    }
  }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
  std::unique_ptr<FilamentSlicer> m_Service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
};

TEST_F(FilamentSlicerJob, WritesStepByStepAndKeepsTheWritersFigures)
{
  m_Job = runServiceJob(*m_Service, cube(10), file());
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_TRUE(m_Job->done());
  EXPECT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Idle);
  EXPECT_EQ(job().layers().size(), 50u);
  EXPECT_EQ(job().usedExtruders(), std::vector<int>{0});
  EXPECT_GT(job().printTime_sec(), 60.0f);
  ASSERT_FALSE(job().filamentLengths().empty());
  EXPECT_GT(job().filamentLengths()[0], 50.0);
  EXPECT_TRUE(job().polygonalSlicerChosen());
  const GCodeRead::t_Program g = GCodeRead::read(TestHome::read(file()));
  EXPECT_GT(g.moves.size(), 1000u);
}

TEST_F(FilamentSlicerJob, LayerSubsetIsSaved)
{
  m_Service->save_layer_subset = true;
  m_Service->first_layer_saved = 10;
  m_Service->number_layers_saved = 5;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  const std::string text = TestHome::read(file());
  size_t blocks = 0;
  for (size_t at = text.find("; layer z = "); at != std::string::npos;
       at = text.find("; layer z = ", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 5u);
  // z counts from the first layer written.
  EXPECT_NE(text.find("; layer z = 0.200\n"), std::string::npos);
  EXPECT_EQ(text.find("; layer z = 1.200\n"), std::string::npos);
}

TEST_F(FilamentSlicerJob, ToolpathFailureIsReportedNotHiddenByARestart)
{
  // The automatically chosen polygon slicer did its work: an error of the
  // tool-path stage is the job's error, not a reason to slice again.
  stepUntil(cube(10), FilamentSlicerProcessor::e_Processing);
  ASSERT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Processing);
  ASSERT_TRUE(job().polygonalSlicerChosen());
  testing::internal::CaptureStderr();
  m_Job->manageFatalError(LibOrn::Errors::Fatal("[toolpaths] a stage failed"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(), "[toolpaths] a stage failed");
  EXPECT_EQ(err.find("Restarting with discrete slicer."), std::string::npos);
  EXPECT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Processing);
}

// Regression: a job stopped at its time limit while the polygon slicer ran
// started the dexel slicer over, past the limit.
TEST_F(FilamentSlicerJob, AStopAtTheTimeLimitIsNoReasonToSliceAgain)
{
  m_Job = m_Service->start(cube(10), file());
  ASSERT_TRUE(job().polygonalSlicerChosen());
  m_Job->limitRunTime(0.5, "service_job_time_limit_s",
                      std::chrono::steady_clock::now() - std::chrono::seconds(1));
  testing::internal::CaptureStderr();
  m_Job->manageFatalError(LibOrn::Errors::Fatal("the job was stopped after 1 s"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Restarting with discrete slicer."), std::string::npos) << err;
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(), "the job was stopped after 1 s");
}

TEST_F(FilamentSlicerJob, PolygonSlicerFailureRestartsWithTheDexelSlicer)
{
  m_Job = m_Service->start(cube(10), file());
  ASSERT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Slicing);
  ASSERT_TRUE(job().polygonalSlicerChosen());
  testing::internal::CaptureStderr();
  m_Job->manageFatalError(LibOrn::Errors::Fatal("[TriangleMeshPolygonSlicer] broken mesh"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Restarting with discrete slicer."), std::string::npos) << err;
  EXPECT_FALSE(m_Job->error());
  EXPECT_FALSE(job().polygonalSlicerChosen());
  while (!m_Job->error() && !m_Job->done() && m_Job->state() != ApplicationServiceProcessor::e_Idle) {
    m_Job->step();
  }
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_EQ(job().layers().size(), 50u);
}

TEST_F(FilamentSlicerJob, FailuresBeforeSlicing)
{
  m_Job = runServiceJob(*m_Service, t_CSGTreeHandle(new FilamentFailedScriptNode()), file());
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(), "Nothing to slice! (script contains error(s))");
  m_Service->slicing_algorithm = FilamentSlicerSettings::e_Discrete;
  m_Job = runServiceJob(*m_Service, t_CSGTreeHandle(new CSGTree()), file());
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(), "Nothing to slice! (nothing was emitted)");
  EXPECT_TRUE(TestHome::read(file()).empty());
}

// ---- Machine-code plug-ins ----------------------------------------------------------------

TEST_F(FilamentSlicerJob, ChosenMachineCodePluginWritesOneStepPerJobStep)
{
  t_MachineCodeRecord first, second;
  MachineCodePluginDouble a("a", first), b("b", second);
  m_Service->m_MachineCodePlugins = {&a, &b};
  m_Service->output_machine_code = 2;
  stepUntil(cube(10), FilamentSlicerProcessor::e_Saving);
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  ASSERT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Saving);
  ASSERT_NE(job().machineCodeWriter(), nullptr);
  EXPECT_EQ(first.writersMade, 0);
  EXPECT_EQ(second.writersMade, 1);
  EXPECT_EQ(second.layers, 50);
  EXPECT_EQ(second.brushes, std::set<int>{0});
  EXPECT_EQ(second.starts, std::vector<std::string>{file()});
  // As the view steps it: one writer step per job step, the writer's
  // progress shown while it writes.
  int steps = 0;
  while (!m_Job->done() && !m_Job->error() && steps <= 50) {
    EXPECT_EQ(m_Job->currentProcessStepDescription(), "saving");
    EXPECT_DOUBLE_EQ(m_Job->currentProcessStepProgress(), double(float(steps) / 50.0f));
    m_Job->step();
    EXPECT_EQ(second.steps, ++steps);
  }
  EXPECT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(m_Job->state(), FilamentSlicerProcessor::e_Idle);
  // Nothing of the G-code writer.
  EXPECT_TRUE(TestHome::read(file()).empty());
  EXPECT_TRUE(job().usedExtruders().empty());
}

TEST_F(FilamentSlicerJob, MachineCodeLayerSetIsPlacedByTheBedPartOffset)
{
  t_MachineCodeRecord centred, moved;
  MachineCodePluginDouble a("a", centred);
  m_Service->m_MachineCodePlugins = {&a};
  m_Service->output_machine_code = 1;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  MachineCodePluginDouble b("b", moved);
  m_Service->m_MachineCodePlugins = {&b};
  m_Service->bed_part_offset_x_mm = 5.0f;
  m_Service->bed_part_offset_y_mm = -3.0f;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  // The print centre minus the offset is the set's origin: the part moves
  // on the bed by the offset.
  EXPECT_NEAR(moved.bedOfGridOrigin[0] - centred.bedOfGridOrigin[0], 5.0, 1e-4);
  EXPECT_NEAR(moved.bedOfGridOrigin[1] - centred.bedOfGridOrigin[1], -3.0, 1e-4);
}

// The window's warning is measured on the finished paths: a cube that fits
// the bed, placed in its corner, whose brim does not.  The job still waits
// for its file and offers it.
TEST_F(FilamentSlicerJob, WindowWarnsOfTheBrimLeavingTheBed)
{
  m_Service->add_brim = true;
  m_Service->brim_distance_to_print_mm = 1.0f;
  m_Service->brim_num_contours = 4;
  m_Service->bed_part_offset_x_mm = 100.0f;
  m_Service->bed_part_offset_y_mm = 100.0f;
  testing::internal::CaptureStderr();
  m_Job = runServiceJob(*m_Service, csgtree_wrap_in_brush(csgtree_box(20, 20, 1, false), 0), "");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_EQ(m_Job->state(), FilamentSlicerProcessor::e_DelayingSaving);
  EXPECT_EQ(job().warning(), "Geometry exceeds bed size! (brim: 0.90 mm past x 223, 0.90 mm past y 223)");
  EXPECT_TRUE(contains(err, job().warning())) << err;
  // In place, nothing leaves the bed.
  m_Service->bed_part_offset_x_mm = 0.0f;
  m_Service->bed_part_offset_y_mm = 0.0f;
  m_Job = runServiceJob(*m_Service, csgtree_wrap_in_brush(csgtree_box(20, 20, 1, false), 0), "");
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_EQ(job().warning(), "");
}

TEST_F(FilamentSlicerJob, MachineCodeWriterThatCannotStartFailsTheJobWithTheReason)
{
  t_MachineCodeRecord refusing;
  MachineCodePluginDouble a("a", refusing, false);
  m_Service->m_MachineCodePlugins = {&a};
  m_Service->output_machine_code = 1;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(),
            "Failed to use output format: plug-in 'Double a' cannot write '" + file() + "'");
  EXPECT_EQ(job().machineCodeWriter(), nullptr);
  EXPECT_EQ(refusing.steps, 0);
  // A choice beyond the loaded plug-ins (a settings file of another set-up).
  m_Service->output_machine_code = 3;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  EXPECT_TRUE(m_Job->error());
  EXPECT_EQ(m_Job->errorString(),
            "Failed to use output format: no machine-code plug-in is loaded for output format 3");
  EXPECT_EQ(refusing.writersMade, 1);
}

// ---- Open meshes ---------------------------------------------------------------------------------

// A torus of ring radius 10 mm and tube radius 2.8 mm (28 layers of 0.2 mm),
// 64 x 32 quads, and what its files may have lost.
const float c_R = 10.0f, c_r = 2.8f;

LibOrn::Mesh::TriangleMesh *torusWithout(std::function<std::vector<unsigned>(unsigned)> gone)
{
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> t(SlicerTest::torusTriangles(c_R, c_r, 64, 32));
  return SlicerTest::withoutTriangles(*t, gone(t->numTriangles()));
}

std::vector<unsigned> thirtyFacets(unsigned n)
{
  return SlicerTest::seededPick(30, n, 35);
}

// Quads 10 .. 15 around the axis, 2 .. 9 around the tube: over the top.
std::vector<unsigned> patchOverTheTop(unsigned)
{
  std::vector<unsigned> t;
  for (unsigned i = 10; i < 16; ++i) {
    for (unsigned j = 2; j < 10; ++j) {
      t.push_back(2 * (i * 32 + j));
      t.push_back(2 * (i * 32 + j) + 1);
    }
  }
  return t;
}

// Whether (dx, dy) from the print's centre lies in the model's section at
// height z (mm above the bed), grown by tol.
typedef std::function<bool(double dx, double dy, double z, double tol)> t_Inside;

bool inTorus(double dx, double dy, double z, double tol)
{
  return SlicerTest::inTorusSection(c_R, c_r, dx, dy, z, tol);
}

bool inBox10x5(double dx, double dy, double, double tol)
{
  return std::fabs(dx) <= 5.0 + tol && std::fabs(dy) <= 2.5 + tol;
}

struct t_OpenMeshCase
{
  const char *name;
  std::function<LibOrn::Mesh::TriangleMesh *()> mesh;
  int algorithm;
  const char *error; // empty: the job prints
  t_Inside inside;
  double layerLength; // mm of extrusion a layer holds at least
};

// Per layer of the G-code (by its z): extruded length and the part of it
// outside the model's section, sampled every 0.05 mm about the centre of
// all extrusion.
struct t_LayerFigures
{
  double length = 0.0;
  double outside = 0.0;
};

std::map<int, t_LayerFigures> layerFigures(const GCodeRead::t_Program &g, const t_Inside &inside, double h)
{
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (const GCodeRead::t_Move &m : g.moves) {
    if (m.de > 0.0 && m.xyMoves()) {
      lo[0] = std::min({lo[0], m.x0, m.x1});
      lo[1] = std::min({lo[1], m.y0, m.y1});
      hi[0] = std::max({hi[0], m.x0, m.x1});
      hi[1] = std::max({hi[1], m.y0, m.y1});
    }
  }
  const double cx = (lo[0] + hi[0]) / 2.0, cy = (lo[1] + hi[1]) / 2.0;
  std::map<int, t_LayerFigures> layers;
  for (const GCodeRead::t_Move &m : g.moves) {
    if (!(m.de > 0.0 && m.xyMoves())) {
      continue;
    }
    t_LayerFigures &f = layers[int(std::lround(m.z1 / h))];
    const int n = std::max(1, int(m.length() / 0.05));
    for (int k = 0; k < n; ++k) {
      const double t = (k + 0.5) / n;
      const double x = m.x0 + t * (m.x1 - m.x0) - cx, y = m.y0 + t * (m.y1 - m.y0) - cy;
      f.length += m.length() / n;
      // Half an extrusion width and a little more.
      f.outside += inside(x, y, m.z1 - h / 2.0, 0.3) ? 0.0 : m.length() / n;
    }
  }
  return layers;
}

class FilamentOpenMesh : public FilamentSlicerJob, public ::testing::WithParamInterface<t_OpenMeshCase>
{
};

// A torus file with 30 facets deleted went to the dexel slicer, which
// dropped whole layers, filled the torus's hole in others and printed a
// layer two thirds outside the model, and exited 0.  Every layer is now
// printed inside the model's section, or the job fails naming the layers.
TEST_P(FilamentOpenMesh, PrintsEveryLayerInsideTheModelOrFailsNamingTheLayers)
{
  const t_OpenMeshCase &c = GetParam();
  m_Service->slicing_algorithm = c.algorithm;
  m_Service->add_brim = false; // the brim lies outside the model
  testing::internal::CaptureStderr();
  m_Job = runServiceJob(*m_Service, csgtree_wrap_in_brush(SlicerTest::meshNode(c.mesh()), 0), file());
  const std::string log = testing::internal::GetCapturedStderr();
  if (*c.error != '\0') {
    EXPECT_TRUE(m_Job->error());
    EXPECT_NE(m_Job->errorString().find(c.error), std::string::npos) << m_Job->errorString();
    return;
  }
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_EQ(log.find("recovered from topology error"), std::string::npos);
  const std::map<int, t_LayerFigures> layers =
      layerFigures(GCodeRead::read(TestHome::read(file())), c.inside, 0.2);
  for (int k = 1; k <= 28; ++k) {
    const auto it = layers.find(k);
    ASSERT_NE(it, layers.end()) << "layer " << k;
    EXPECT_GT(it->second.length, c.layerLength) << "layer " << k;
    EXPECT_LT(it->second.outside, 0.01 * it->second.length) << "layer " << k;
  }
  EXPECT_EQ(layers.size(), 28u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilamentOpenMesh,
    ::testing::Values(t_OpenMeshCase{"TorusWithThirtyFacetsDeleted",
                                     [] { return torusWithout(thirtyFacets); },
                                     FilamentSlicerSettings::e_AutoSelect, "", inTorus, 2.0 * M_PI *c_R},
                      t_OpenMeshCase{"TorusWithAPatchRemoved", [] { return torusWithout(patchOverTheTop); },
                                     FilamentSlicerSettings::e_AutoSelect, "", inTorus, 2.0 * M_PI *c_R},
                      t_OpenMeshCase{"TorusWithThirtyFacetsDeletedOnTheDexelSlicer",
                                     [] { return torusWithout(thirtyFacets); },
                                     FilamentSlicerSettings::e_Discrete, "", inTorus, 2.0 * M_PI *c_R},
                      t_OpenMeshCase{"BoxWithOneWallOnThePolygonSlicer",
                                     [] { return SlicerTest::boxWithOneWall(10.0f, 5.0f, 5.6f); },
                                     FilamentSlicerSettings::e_Polygonal,
                                     "cannot be closed in 28 layer(s), at z = 0.20, 0.40, 0.60", inBox10x5,
                                     0.0},
                      // Its top and bottom still bound every column: the dexel slicer,
                      // which the automatic choice falls back to, prints the whole box.
                      t_OpenMeshCase{"BoxWithOneWallFallsBackToTheDexelSlicer",
                                     [] { return SlicerTest::boxWithOneWall(10.0f, 5.0f, 5.6f); },
                                     FilamentSlicerSettings::e_AutoSelect, "", inBox10x5, 30.0}),
    [](const ::testing::TestParamInfo<t_OpenMeshCase> &i) { return std::string(i.param.name); });

TEST_F(FilamentSlicerJob, DensityButtonsStoreTheirFieldInTheBrushInfill)
{
  auto infill = m_Service->getSetting("infill_percentage_5");
  ASSERT_FALSE(infill.isNull());
  // Without a scene nothing happens.
  m_Service->onDensityFieldButton(5, false);
  EXPECT_FALSE(infill->hasField());
  m_App.m_Root = csgtree_wrap_in_brush(csgtree_box(20, 20, 20, false), 5);
  m_Service->onDensityFieldButton(5, false);
  ASSERT_TRUE(infill->hasField());
  EXPECT_EQ(infill->rare().field.xsize(), 64u);
  EXPECT_LT(infill->rare().field_box_mm.mins[0], 0.5f);
  EXPECT_GT(infill->rare().field_box_mm.maxs[0], 19.5f);
  // Every channel holds the density; the surface holds the maximum.
  const auto cell = infill->rare().field.at(0, 32, 32);
  EXPECT_EQ(cell[0], cell[3]);
  float maximum = 0;
  EnumerableSettings::Setting(m_Service->getSetting("distance_density_max_density_5")).getValue(maximum);
  EXPECT_EQ(int(cell[0]), int(maximum * 255.0f / 100.0f));
  // The cover form replaces the field.
  infill->editRare().field.erase();
  m_Service->onDensityFieldButton(5, true);
  EXPECT_EQ(infill->rare().field.ysize(), 64u);
}

} // namespace
