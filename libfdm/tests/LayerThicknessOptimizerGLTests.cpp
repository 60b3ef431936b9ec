// The layer-height optimiser window, driven by ImGui frames as the widget
// that hosts it drives it: its run on the GPU, the slider's count, the
// heights, the per-height values it writes and the next job's layers.

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/LayerThicknessSettingOptimizer.h"
#include "libfdm/tests/GCodeReader.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef LayerThicknessSettingOptimizer t_Window;

struct t_CountCase
{
  int count, first, last, chosen;
};

TEST(LayerThicknessWindow, SliderCountOfNewResults)
{
  const t_CountCase cases[] = {
      {-1, 10, 40, 20}, // first results: a third of the way
      {20, 25, 30, 25}, // a later run clamps the count into its range
      {35, 25, 30, 30},
      {27, 25, 30, 27},
  };
  for (const t_CountCase &c : cases) {
    EXPECT_EQ(t_Window::chooseCount(c.count, c.first, c.last), c.chosen)
        << c.count << " in " << c.first << ".." << c.last;
  }
}

TEST(LayerThicknessWindow, HeightStepsNeverReachZero)
{
  const struct
  {
    float height;
    int steps;
  } cases[] = {{0.3f, 120}, {0.005f, 2}, {5.0f, 2000}, {0.00125f, 1}, {0.001f, 1}, {0.0f, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(t_Window::heightSteps(c.height), c.steps) << c.height;
  }
}

TEST(LayerThicknessWindow, LayersAreStoredAtSinglePrecision)
{
  EnumerableSettings::t_setting_nfo s;
  s.key_values = {{0.0, 0.1}};
  t_Window::storeLayers({}, s);
  EXPECT_EQ(s.key_values.size(), 1u) << "no layers: the setting stays";
  t_Window::storeLayers({std::make_tuple(0.2, 0.0525, 0.22625), std::make_tuple(0.2525, 0.06, 0.2825)}, s);
  ASSERT_EQ(s.key_values.size(), 2u);
  EXPECT_EQ(s.key_values[0].first, 0.20000000298023224);
  EXPECT_EQ(s.key_values[0].second, 0.05249999836087227);
  EXPECT_TRUE(s.key_values_display_only);
}

class LayerThicknessWindowGL : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    m_Service.reset(new FilamentSlicer(&m_App));
    m_Service->z_layer_height_mm = 0.2f;
    m_Service->use_different_thickness_first_layer = false;
    m_Setting = m_Service->getSetting("z_layer_height_mm");
    ASSERT_FALSE(m_Setting.isNull());
    m_Window = dynamic_cast<t_Window *>(m_Setting->rare().optimizer.raw());
    ASSERT_NE(m_Window, nullptr);
    m_Context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 400);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override
  {
    if (m_Window != nullptr) {
      m_Window->close();
    }
    ImGui::DestroyContext(m_Context);
  }
  // One frame of the window inside a host window; returns `changed`.
  bool frame(bool *inactive = nullptr)
  {
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("per-layer editor");
    bool off = false, changed = false;
    m_Window->renderGUI(off, changed);
    ImGui::End();
    ImGui::Render();
    if (inactive != nullptr) {
      *inactive = off;
    }
    return changed;
  }
  // Frames until the run's results are applied; whether they changed the
  // setting.
  bool untilResults()
  {
    for (int i = 0; i < 100000; ++i) {
      if (frame()) {
        return true;
      }
      if (m_Window->optimizer() == nullptr || (m_Window->optimizer()->isReady() && m_Window->count() >= 0)) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static t_CSGTreeHandle sphere(float r) { return csgtree_wrap_in_brush(csgtree_sphere(r), 0); }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
  std::unique_ptr<FilamentSlicer> m_Service;
  EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> m_Setting;
  t_Window *m_Window = nullptr;
  ImGuiContext *m_Context = nullptr;
};

TEST_F(LayerThicknessWindowGL, FirstRunTakesTheSettingsBounds)
{
  // The run itself is left out: only the quantities it is started with.
  std::vector<int> args;
  m_Window->m_Prepare = [&](AdaptiveSlicingOptimizer &, t_Window::t_Scene, float pixel, float t, int nmin,
                            int nmax, int D) {
    args = {int(std::lround(pixel * 100)), int(std::lround(t * 10000)), nmin, nmax, D};
    return false;
  };
  float &lo = *static_cast<float *>(m_Setting->rawptr_min);
  float &hi = *static_cast<float *>(m_Setting->rawptr_max);
  const float keepLo = lo, keepHi = hi;
  lo = 0.05f;
  hi = 0.3f;
  m_Window->start(sphere(4), m_Setting);
  EXPECT_EQ(args, (std::vector<int>{25, 25, 20, 120, 1}));
  EXPECT_FALSE(m_Window->started());
  // Heights the wrong way round bound the same range.
  m_Window->setHeights(0.3f, 0.1f);
  m_Window->start(sphere(4), m_Setting);
  EXPECT_EQ(args, (std::vector<int>{25, 25, 40, 120, 1}));
  EXPECT_FLOAT_EQ(m_Window->minHeight(), 0.1f);
  lo = keepLo;
  hi = keepHi;
}

TEST_F(LayerThicknessWindowGL, EmptySceneLeavesTheWindowClosed)
{
  m_Window->start(t_CSGTreeHandle(new CSGTree()), m_Setting);
  EXPECT_FALSE(m_Window->started());
  EXPECT_EQ(m_Window->optimizer(), nullptr);
}

TEST_F(LayerThicknessWindowGL, RangeTooLargeIsSaidInTheWindow)
{
  // The setting's own bounds (0.005 .. 5 mm) over a 100 mm part.
  m_Window->start(csgtree_wrap_in_brush(csgtree_box(10, 10, 100, false), 0), m_Setting);
  EXPECT_TRUE(m_Window->started());
  EXPECT_EQ(m_Window->optimizer(), nullptr);
  EXPECT_NE(m_Window->message().find("MB allowed"), std::string::npos) << m_Window->message();
  bool inactive = true;
  EXPECT_FALSE(frame(&inactive));
  EXPECT_FALSE(inactive);
}

// The settings panel's button starts the window in the middle of a frame:
// an error rendering the scene used to leave that frame through it.
TEST_F(LayerThicknessWindowGL, RenderErrorIsSaidInTheWindow)
{
  m_Window->m_Prepare = [](AdaptiveSlicingOptimizer &, t_Window::t_Scene, float, float, int, int,
                           int) -> bool { throw LibOrn::Errors::Fatal("Out of GPU memory"); };
  EXPECT_NO_THROW(m_Window->start(sphere(4), m_Setting));
  EXPECT_TRUE(m_Window->started());
  EXPECT_EQ(m_Window->optimizer(), nullptr);
  EXPECT_EQ(m_Window->message(), "Out of GPU memory");
  EXPECT_FALSE(frame());
}

TEST_F(LayerThicknessWindowGL, ResultsRewriteTheSettingAndHeightsStayInBounds)
{
  m_Window->setHeights(0.1f, 0.3f);
  m_Window->start(sphere(4), m_Setting);
  ASSERT_TRUE(m_Window->started());
  ASSERT_TRUE(untilResults());
  EXPECT_FALSE(m_Window->optimizer()->failed()) << m_Window->optimizer()->failure();
  EXPECT_EQ(m_Window->count(), t_Window::chooseCount(-1, m_Window->firstCount(), m_Window->lastCount()));
  EXPECT_LE(m_Window->firstCount(), m_Window->lastCount());
  EXPECT_FALSE(m_Setting->key_values.empty());
  EXPECT_TRUE(m_Setting->key_values_display_only);
  for (const auto &kv : m_Setting->key_values) {
    EXPECT_GE(kv.second, 0.1 - 1e-6);
    EXPECT_LE(kv.second, 0.3 + 1e-6);
  }
  // Nothing new: the next frames leave the setting alone.
  EXPECT_FALSE(frame());
  // A height below the setting's minimum is raised in the same frame.
  const float lo = *static_cast<float *>(m_Setting->rawptr_min);
  m_Window->setHeights(lo / 4.0f, 0.3f);
  frame();
  EXPECT_FLOAT_EQ(m_Window->minHeight(), lo);
}

TEST_F(LayerThicknessWindowGL, NextJobSlicesWithTheChosenSequence)
{
  const t_CSGTreeHandle part = csgtree_wrap_in_brush(csgtree_cone(5.0f, 1.0f, 6.0f, false), 0);
  m_Window->setHeights(0.1f, 0.3f);
  m_Window->start(part, m_Setting);
  ASSERT_TRUE(untilResults());
  std::set<long> chosen;
  for (const auto &kv : m_Setting->key_values) {
    chosen.insert(std::lround(kv.second * 1000.0));
  }
  ASSERT_GE(chosen.size(), 2u) << "a cone gets thicknesses of more than one size";

  const std::string file = m_Home.path() + "part.gcode";
  auto job = runServiceJob(*m_Service, part, file);
  ASSERT_FALSE(job->error()) << job->errorString();
  const std::string text = TestHome::read(file);
  std::vector<double> zs;
  for (size_t at = text.find("; layer z = "); at != std::string::npos;
       at = text.find("; layer z = ", at + 1)) {
    zs.push_back(std::strtod(text.c_str() + at + 12, nullptr));
  }
  ASSERT_GE(zs.size(), 3u);
  // The job plans from the part's bottom while the sequence starts at or
  // below it, so thicknesses between two keys blend the two; each stays in
  // the window's range, they vary as the sequence does, and the count is
  // the sequence's.
  std::set<long> printed;
  double previous = 0.0;
  for (double z : zs) {
    const double thickness = z - previous;
    previous = z;
    EXPECT_GE(thickness, 0.1 - 0.002) << z;
    EXPECT_LE(thickness, 0.3 + 0.002) << z;
    printed.insert(std::lround(thickness * 100.0));
  }
  EXPECT_GE(printed.size(), 2u);
  EXPECT_NEAR(double(zs.size()), double(m_Setting->key_values.size()), 2.0);
}

} // namespace
