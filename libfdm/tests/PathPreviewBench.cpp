// Speed of the filament job's track preview on a perforated plate (80 x 80
// x 8 mm minus a 10 x 10 grid of 2.5 mm radius holes) sliced with the
// default printer: the instances made, the time to build and upload them,
// their memory, and the frame time of a full rendering and of a frame that
// only composes, at 1024 x 768.  Runs under a virtual X server:
// xvfb-run -a libfdm_preview_bench.

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/Layer.h"
#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"
#include "libfdm/SupportStructure.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

// A host without a window whose hasView() answers true, since the previewer's constructor throws
// when the application has no view. The mixing colours stay zero.
class BenchHost : public BrivoSlicerApplication
{
public:
  bool hasView() const override { return true; }
  float viewButtonSize() const override { return 18.0f; }
  const float *mixingRatioColors() const override { return m_Ratios; }
  float m_Ratios[15] = {};
};

// The sliced plate, made once.
struct t_Plate
{
  // The order of these members matters. The service keeps working with the host given to it and
  // the job comes from the service, so they are built in this order and destroyed in reverse, the
  // job first.
  TestHome home;
  BenchHost host;
  std::unique_ptr<FilamentSlicer> service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> job;

  t_Plate()
  {
    host.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    service.reset(new FilamentSlicer(&host));
    // The plate must be the first part, because the difference subtracts every later part from it.
    std::vector<t_CSGTreeHandle> parts = {csgtree_box(80, 80, 8, false)};
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 10; ++i) {
        t_CSGTreeHandle hole = csgtree_cylinder(2.5f, 10.0f, false);
        // Multiplied on the left, the translation acts after the cylinder's own transform. Centres
        // run from 4 to 76 mm in x and y, which leaves 8 - 5 = 3 mm between holes and 4 - 2.5 =
        // 1.5 mm at the rim. Starting at z = -1, the 10 mm cylinder passes both faces of the 8 mm
        // plate by 1 mm, so no faces coincide.
        hole->m_Transform =
            t_Matrix::translation(v3f(4.0f + 8.0f * float(i), 4.0f + 8.0f * float(j), -1.0f)) *
            hole->m_Transform;
        parts.push_back(hole);
      }
    }
    job = runServiceJob(*service, csgtree_wrap_in_brush(csgtree_array_difference(parts), 0), "");
  }
  // Dereferences the job, so call it only after plate() has found the job non-null. A job of
  // another class makes the cast throw std::bad_cast.
  FilamentSlicerProcessor &fdm() { return dynamic_cast<FilamentSlicerProcessor &>(*job); }
  std::unique_ptr<FilamentSlicerPreviewer> previewer()
  {
    static const LibOrn::Geometry::AAB<3, float> box(v3f(0, 0, 0), v3f(80, 80, 8));
    return std::unique_ptr<FilamentSlicerPreviewer>(new FilamentSlicerPreviewer(
        fdm().layers(), LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(), service.get(), box, 0.0f));
  }
};

// Callers must return at once on null, as the benchmark is then already marked as skipped. The
// static is initialised by the first call that has a context, so slicing happens once and before
// any timed loop. A failed slicing is kept too, and later benchmarks skip without trying again.
t_Plate *plate(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return nullptr;
  }
  static std::unique_ptr<t_Plate> p(new t_Plate());
  if (p->job.isNull() || p->job->error()) {
    state.SkipWithError("the plate could not be sliced");
    return nullptr;
  }
  return p.get();
}

// The eye is about 134.5 mm from the middle of the plate, well within the projection's depth range
// of 1 to 500.
const t_Matrix c_View = t_Matrix::lookat(v3f(40, -60, 90), v3f(40, 40, 0), v3f(0, 0, 1));
const t_Matrix c_Projection = t_Matrix::perspective(0.8f, 1024.0f / 768.0f, 1.0f, 500.0f);

void BM_BuildAndUploadTracks(benchmark::State &state)
{
  t_Plate *p = plate(state);
  if (p == nullptr) {
    return;
  }
  std::unique_ptr<FilamentSlicerPreviewer> v = p->previewer();
  DepositionTrackRendering &store = v->m_Context->m_Rendering;
  for (auto _ : state) {
    // Without this, each iteration would add its tracks to those of the one before. It also means
    // that the counters below see just the last build.
    store.clearAllInstancing();
    v->updateSupportMesh();
    v->updateToolPathMeshes();
    const int *a = v->m_Context->m_AttributeLocations;
    store.attributeBuffering(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    // GL calls may return before their work is done, so the wait brings the upload into the
    // measured time.
    glFinish();
  }
  size_t instances = 0, bytes = 0;
  for (const DepositionTrackRendering::InstancingMeshAttributes *m : store.m_MeshInstances) {
    instances += m->m_NumInstances;
    // Calculated from the instance count, not measured: 12 + 64 + 32 = 108 bytes each, so a
    // million instances count as 108 MB.
    bytes += m->m_NumInstances * (3 * sizeof(unsigned) + 16 * sizeof(float) + 8 * sizeof(float));
  }
  state.counters["layers"] = double(p->fdm().layers().size());
  const Layer &middle = *p->fdm().layers()[p->fdm().layers().size() / 2];
  int perimeters = 0;
  for (const Layer::t_PathPtr &path : middle.getPaths()) {
    perimeters += path->isPerimeter() ? 1 : 0;
  }
  state.counters["perimeters_mid_layer"] = double(perimeters);
  state.counters["instances"] = double(instances);
  state.counters["instance_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_BuildAndUploadTracks)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame: `full` renders both passes anew, else the frame only composes.
void frameOf(benchmark::State &state, bool full)
{
  t_Plate *p = plate(state);
  if (p == nullptr) {
    return;
  }
  std::unique_ptr<FilamentSlicerPreviewer> v = p->previewer();
  DepositionTrackContext::t_Target screen(1024, 768, 0u, 1u);
  screen.bind();
  v->createViewport(LibOrn::Math::Tuple<int, 2>(0, 0), LibOrn::Math::Tuple<int, 2>(1024, 768));
  v->m_FirstLayer = 0;
  v->m_LastLayer = int(p->fdm().layers().size()) - 1; // the whole plate
  // An untimed first frame, so that the compose-only run has finished passes to compose from.
  v->renderPreview(c_Projection, c_View, false, false);
  glFinish();
  for (auto _ : state) {
    // Set before every frame, because rendering may change it. The camera stays the same, so this
    // flag alone decides between the two kinds of frame.
    v->m_Dirty = full;
    v->renderPreview(c_Projection, c_View, false, false);
    glFinish();
  }
  screen.unbind();
  // Includes the untimed frame: 1 + 2 = 3 for the full benchmark, and 1 for the composing one if
  // its frames really skipped the passes.
  state.counters["full_renders"] = double(v->m_FullRenders);
}
void BM_FullRenderFrame(benchmark::State &state)
{
  frameOf(state, true);
}
void BM_ComposeOnlyFrame(benchmark::State &state)
{
  frameOf(state, false);
}
BENCHMARK(BM_FullRenderFrame)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ComposeOnlyFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
