#pragma once
// The resin job in-process: the slicer application started with a window
// under the virtual X server (one window and GL context per test process,
// kept to the end), a private HOME, the resin service, scenes built in code,
// and helpers that run a job and measure its layers.

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/View.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/engine.h"

#include "LibOrn/UIHelpers/SimpleUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ResinTest {

// Every layer of a job's store, expanded.
inline std::vector<ImageSlicerProcessor::t_LayerPtr> layersOf(const ResinLayerStore &store)
{
  std::vector<ImageSlicerProcessor::t_LayerPtr> layers;
  for (size_t i = 0; i < store.size(); ++i) {
    layers.push_back(store.layer(i));
  }
  return layers;
}

typedef LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> t_Scene;
typedef LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> t_JobPtr;

// The view of the tests: it shows the panel of a finished job after the
// scene, as the interface does.
class PanelView : public View
{
public:
  explicit PanelView(Application *app) : View(app) {}
  void postRender() override
  {
    if (!m_Job.isNull() && m_Job->done() && !m_Job->error() && !m_Job->gui()) {
      m_Job = t_JobPtr();
    }
  }
  t_JobPtr m_Job;
};

class TestApplication : public BrivoSlicerApplication
{
public:
  AutoPtr<View> createView() override { return AutoPtr<View>(new PanelView(this)); }
  void createGraphicsContext(int &width, int &height) override
  {
    if (LibOrn::UIHelpers::SimpleUI::glfw_window == nullptr) {
      BrivoSlicerApplication::createGraphicsContext(width, height);
    }
  }
  void destroyGraphicsContext() override {}
};

// A fixture with the application started (full export-format list) and
// its resin service.
class ResinJobTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Home.write(".brivo/brivo_settings.txt", "restricted_functionality 1\n");
    std::vector<std::string> args = {"Brivo"};
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(&a[0]);
    }
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR; // the printers of the build, for the filament service
    ASSERT_TRUE(m_App.create(int(argv.size()), argv.data(), "", 1374, 1024));
    m_App.m_Root = t_Scene(new CSGTree());
    m_App.m_View->setCSGTree(m_App.m_Root);
    m_Service = dynamic_cast<ImageSlicer *>(m_App.getServiceByName("DLPSlicer").raw());
    ASSERT_NE(m_Service, nullptr);
  }
  void TearDown() override
  {
    if (!m_App.m_View.isNull()) {
      view().m_Job = t_JobPtr();
    }
    m_App.m_Root = t_Scene();
  }

  ImageSlicer &service() { return *m_Service; }
  PanelView &view() { return dynamic_cast<PanelView &>(*m_App.m_View); }
  // A job on `scene`; `steps` (when not null) sees it after every step.
  t_JobPtr run(const t_Scene &scene, const std::string &output = "",
               const std::function<void(ImageSlicerProcessor &)> &steps = nullptr)
  {
    t_JobPtr job = service().start(scene, output);
    int guard = 0;
    while (!job->error() && !job->done() && ++guard < 1000000) {
      job->step();
      if (steps) {
        steps(processor(job));
      }
    }
    return job;
  }
  static ImageSlicerProcessor &processor(const t_JobPtr &job)
  {
    return dynamic_cast<ImageSlicerProcessor &>(*job);
  }
  void setFormat(const std::string &name)
  {
    for (size_t i = 0; i < service().export_format_choices.size(); ++i) {
      if (service().export_format_choices[i] == name) {
        service().export_format = int(i);
      }
    }
  }

  TestHome m_Home;
  TestApplication m_App;
  ImageSlicer *m_Service = nullptr;
};

// ---- Scenes -------------------------------------------------------------------

// The 10 mm cube [0, 10]^3 (a mesh) in brush b.
// Whether a temporary file of the output `out` ("<out>.tmp-...") is left
// in its folder.
inline bool temporaryLeftOf(const std::string &out)
{
  const std::filesystem::path p(out);
  for (const auto &e : std::filesystem::directory_iterator(p.parent_path())) {
    if (e.path().filename().string().rfind(p.filename().string() + ".tmp", 0) == 0) {
      return true;
    }
  }
  return false;
}

inline t_Scene cube10(int b = 0)
{
  return csgtree_wrap_in_brush(csgtree_box(10.0f, false), b);
}
// A sphere of radius r centred on (0, 0, r) in brush b.
inline t_Scene sphereOnBed(float r, int b = 0)
{
  t_Scene s = csgtree_sphere(r);
  s->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, r)) *
                   s->m_Transform;
  return csgtree_wrap_in_brush(s, b);
}

// ---- Slicers ----------------------------------------------------------------------

struct t_SlicerCase
{
  const char *name;
  int algorithm; // "slicing_algorithm"
  bool dexel;    // the slicer the job must choose
};

// The GPU slicer, and the polygon slicer that "Auto select" takes for
// scenes of meshes.
const auto c_BothSlicers =
    ::testing::Values(t_SlicerCase{"Discrete", 1, true}, t_SlicerCase{"AutoOnMeshes", 0, false});
inline std::string slicerCaseName(const ::testing::TestParamInfo<t_SlicerCase> &i)
{
  return i.param.name;
}

// ---- Layers -----------------------------------------------------------------------

inline size_t countValue(const ImageSlicerProcessor::t_Layer &img, int v)
{
  size_t n = 0;
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      n += img.pixel(x, y)[0] == v ? 1u : 0u;
    }
  }
  return n;
}
inline size_t countLit(const ImageSlicerProcessor::t_Layer &img)
{
  return size_t(img.w()) * size_t(img.h()) - countValue(img, 0);
}
// The values that occur in an image.
inline std::vector<int> valuesOf(const ImageSlicerProcessor::t_Layer &img)
{
  std::vector<int> seen(256, 0), out;
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      seen[img.pixel(x, y)[0]] = 1;
    }
  }
  for (int v = 0; v < 256; ++v) {
    if (seen[size_t(v)] != 0) {
      out.push_back(v);
    }
  }
  return out;
}

} // namespace ResinTest
