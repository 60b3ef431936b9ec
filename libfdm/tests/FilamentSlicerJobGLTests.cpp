// The filament job in the test's process, on the GPU: stepped as the view
// steps it (writing one layer per step outside service mode), its figures,
// the layer subset, and how failures of its stages are reported.

#include "libfdm/FilamentSlicer.h"
#include "libfdm/FilamentSlicerProcessor.h"
#include "libfdm/tests/GCodeReader.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

namespace {

// A root that reports a failed script run, around a valid scene.
class FilamentFailedScriptNode : public CSGTree_brush
{
public:
  FilamentFailedScriptNode() : CSGTree_brush(csgtree_box(5, 5, 5, false), 0) {}
  bool hasErrors() const override { return true; }
};

} // namespace

class FilamentSlicerJob : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;  // the printers of the build
    m_Service.reset(new FilamentSlicer(&m_App));
    m_Service->z_layer_height_mm = 0.2f;
  }
  static t_CSGTreeHandle cube(float side) { return csgtree_wrap_in_brush(csgtree_box(side, side, side, false), 0); }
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
  m_Service->save_layer_subset   = true;
  m_Service->first_layer_saved   = 10;
  m_Service->number_layers_saved = 5;
  m_Job = runServiceJob(*m_Service, cube(10), file());
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  const std::string text = TestHome::read(file());
  size_t blocks = 0;
  for (size_t at = text.find("; layer z = "); at != std::string::npos; at = text.find("; layer z = ", at + 1)) {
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
  EXPECT_EQ(m_Job->errorString(), "Nothing to slice!");
  EXPECT_TRUE(TestHome::read(file()).empty());
}
