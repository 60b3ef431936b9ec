// Speed and memory of the skeleton previewer on a perforated plate (80 x 80
// x 8 mm minus a 10 x 10 grid of 2.5 mm radius holes) sliced with the
// default printer: building and uploading the skeleton, and one frame at
// 1024 x 768 with all layers and with ten layers shown, timed by the
// previewer's chronometers (per-phase milliseconds as counters).  The peak
// resident memory of the process is reported.  Runs under a virtual X
// server: xvfb-run -a spherepreviewer_bench.

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonPreviewer.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"
#include "liblzcut/tests/PerforatedPlate.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Both benchmarks go through plate(), which slices the part once, on first use, and keeps the
// result for the whole process, so slicing stays outside the timed loops. Each then builds its own
// previewer from the shared layers: one times construction, the other times repeated frames into
// an off-screen target. Every timed step ends with glFinish, so GPU work still queued by the
// driver is counted. The memory figures are high-water marks of the process, so a later
// benchmark's value includes whatever an earlier one reached.
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

class BenchHost : public BrivoSlicerApplication
{
public:
  bool hasView() const override { return true; }
  float viewButtonSize() const override { return 18.0f; }
  const float *mixingRatioColors() const override { return m_Ratios; }
  float m_Ratios[15] = {};
};

// Peak resident memory of the process, MB.
double peakResidentMB()
{
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The label is six characters long and the number after it is in kB, so "VmHWM: 204800 kB"
    // returns 200.
    if (line.compare(0, 6, "VmHWM:") == 0) {
      std::istringstream s(line.substr(6));
      double kb = 0.0;
      s >> kb;
      return kb / 1024.0;
    }
  }
  // Zero means that the status file or its line was not found, not that no memory was used.
  return 0.0;
}

// Member order matters: the slicer is given the host's address, and members are destroyed in
// reverse, so the job and the slicer go before the host and the home folder.
struct t_Plate
{
  TestHome home;
  BenchHost host;
  std::unique_ptr<FilamentSlicer> service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> job;
  double peakAfterSlicingMB = 0.0;

  t_Plate()
  {
    host.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    service.reset(new FilamentSlicer(&host));
    job = runServiceJob(*service, perforatedPlate(), "");
    // Read before any previewer exists, which makes it the baseline for the later peaks.
    peakAfterSlicingMB = peakResidentMB();
  }
  FilamentSlicerProcessor &fdm() { return dynamic_cast<FilamentSlicerProcessor &>(*job); }
  std::unique_ptr<nubo::DirectSkeletonPreviewer> previewer()
  {
    static const LibOrn::Geometry::AAB<3, float> box(v3f(0, 0, 0), v3f(80, 80, 8));
    return std::unique_ptr<nubo::DirectSkeletonPreviewer>(new nubo::DirectSkeletonPreviewer(
        fdm().layers(), LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(), service.get(), box, 0.0f));
  }
};

t_Plate *plate(benchmark::State &state)
{
  // A null return means the state is already marked as skipped, and the caller must leave before
  // its timing loop.
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return nullptr;
  }
  // A failed slicing is kept too: later calls find the same job and skip again without retrying.
  static std::unique_ptr<t_Plate> p(new t_Plate());
  if (p->job.isNull() || p->job->error()) {
    state.SkipWithError("the plate could not be sliced");
    return nullptr;
  }
  return p.get();
}

const t_Matrix c_View = t_Matrix::lookat(v3f(40, -60, 90), v3f(40, 40, 0), v3f(0, 0, 1));
const t_Matrix c_Projection = t_Matrix::perspective(0.8f, 1024.0f / 768.0f, 1.0f, 500.0f);

void BM_BuildAndUploadSkeleton(benchmark::State &state)
{
  t_Plate *p = plate(state);
  if (p == nullptr) {
    return;
  }
  unsigned edges = 0;
  for (auto _ : state) {
    // The previewer dies at the end of each pass, so its teardown is timed as well and two
    // skeletons never coexist here.
    std::unique_ptr<nubo::DirectSkeletonPreviewer> v = p->previewer();
    glFinish();
    edges = v->m_Processor->numEdges();
  }
  state.counters["layers"] = double(p->fdm().layers().size());
  state.counters["edges"] = double(edges);
  state.counters["peak_RSS_after_slicing_MB"] = p->peakAfterSlicingMB;
  state.counters["peak_RSS_MB"] = peakResidentMB();
}
BENCHMARK(BM_BuildAndUploadSkeleton)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame with `layers` layers shown (0: all), chronometers attached.
void BM_Frame(benchmark::State &state)
{
  t_Plate *p = plate(state);
  if (p == nullptr) {
    return;
  }
  std::unique_ptr<nubo::DirectSkeletonPreviewer> v = p->previewer();
  GLuint query = 0;
  glGenQueries(1, &query);
  v->m_Processor->setChronometers(
      std::unique_ptr<nubo::ProfilingChronometers>(new nubo::ProfilingChronometers(query)));
  LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> screen(1024, 768, 0u, 1u);
  screen.bind();
  v->createViewport(LibOrn::Math::Tuple<int, 2>(0, 0), LibOrn::Math::Tuple<int, 2>(1024, 768));
  const int n = int(p->fdm().layers().size());
  v->m_FirstLayer = 0;
  // With 40 layers, argument 0 gives last index 39 and argument 10 gives 9, that is layers 0 to 9;
  // a job of 6 layers gives 5.
  v->m_LastLayer = state.range(0) == 0 ? n - 1 : std::min(n, int(state.range(0))) - 1;
  v->onLayersChanged();
  // One frame is drawn before the loop so that first-use work does not weigh on the five measured
  // frames.
  v->renderPreview(c_Projection, c_View, false, false);
  glFinish();
  std::map<std::string, double> sums;
  int frames = 0;
  for (auto _ : state) {
    v->renderPreview(c_Projection, c_View, false, false);
    glFinish();
    // Times are summed per phase name over the frames; the division by the frame count below turns
    // them into means.
    for (const auto &t : v->m_Processor->chronometers()->m_Times) {
      sums[t.first] += t.second;
    }
    ++frames;
  }
  screen.unbind();
  for (const auto &s : sums) {
    state.counters[s.first + "_ms"] = s.second / double(frames);
  }
  state.counters["edges_drawn"] = double(v->m_NumElements + v->m_NumPartialElements);
  state.counters["peak_RSS_MB"] = peakResidentMB();
  // The chronometers were built on this query object, so they are detached before it is deleted.
  v->m_Processor->setChronometers(nullptr);
  glDeleteQueries(1, &query);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
