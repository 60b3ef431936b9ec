// Frame times of the main window with an in-view editor open (run under a
// virtual X server): a field painter frame during a stroke (brush texels and
// the block upload) and a per-layer editor frame (colour map rebuilt), with
// a frame without an editor as the reference.

#include "TestHome.h"
#include "TestServices.h"

#include "brivo/FieldEditingContext.h"
#include "brivo/PerLayerEditingContext.h"
#include "brivo/ViewUI.h"

#include "LibOrn/UIHelpers/SimpleUI.h"
#include "vorl/vorl.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using LibOrn::Math::v3f;

// One window with a 20 mm cube, the filament service selected.
struct Session
{
  Session()
  {
    const std::string script = home.write("cube.lua", "emit(translate(0, 0, 10) * cube(20), 0)\n");
    const std::vector<std::string> args = {script};
    app.reset(new TestApplication());
    if (!app->createWith(&args)) {
      return;
    }
    app->m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    if (!app->startRun()) {
      return;
    }
    app->m_CurrentService = "FilamentSlicer";
    for (int i = 0; i < 5; ++i) {
      frame();
    }
    ready = !ui().m_TightBox.isEmpty();
  }
  ViewUI &ui() { return dynamic_cast<ViewUI &>(*app->m_View); }
  EnumerableSettings &filament() { return *ui().serviceAsEnumerableSettings(); }
  void frame()
  {
    LibOrn::UIHelpers::SimpleUI::glfwRender();
    glFinish();
  }
  TestHome home;
  std::unique_ptr<TestApplication> app;
  bool ready = false;
};

Session &session()
{
  static Session s;
  return s;
}

void BM_FrameWithoutEditor(benchmark::State &state)
{
  Session &s = session();
  if (!s.ready) {
    state.SkipWithError("no scene");
    return;
  }
  s.ui().closeEditingContext();
  for (auto _ : state) {
    s.frame();
  }
}
BENCHMARK(BM_FrameWithoutEditor)->Unit(benchmark::kMillisecond);

void BM_FieldPainterStrokeFrame(benchmark::State &state)
{
  Session &s = session();
  if (!s.ready) {
    state.SkipWithError("no scene");
    return;
  }
  ViewUI &v = s.ui();
  v.startEditingContext<FieldEditingContext>(s.filament().getSetting("infill_percentage_0"));
  auto *painter = dynamic_cast<FieldEditingContext *>(v.editingContext());
  painter->m_BrushSize = float(state.range(0));
  s.frame();
  // The left button held over the front face, the cursor moving along it.
  v.m_Painting = true;
  v.m_HoverHit = true;
  const float mid = (v.m_TightBox.mins[2] + v.m_TightBox.maxs[2]) / 2;
  int i = 0;
  for (auto _ : state) {
    v.m_HoverPoint = v3f(float(i % 15) - 7.0f, v.m_TightBox.mins[1], mid);
    painter->m_Value = FieldEditingContext::t_Value(i % 2 == 0 ? 1.0f : 0.0f);
    painter->m_RepositionPickers = true;
    s.frame();
    ++i;
  }
  v.m_Painting = false;
  v.closeEditingContext();
}
BENCHMARK(BM_FieldPainterStrokeFrame)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_PerLayerFrame(benchmark::State &state)
{
  Session &s = session();
  if (!s.ready) {
    state.SkipWithError("no scene");
    return;
  }
  ViewUI &v = s.ui();
  auto layer = s.filament().getSetting("z_layer_height_mm");
  const float z0 = v.m_TightBox.mins[2], z1 = v.m_TightBox.maxs[2];
  layer->key_values.clear();
  for (int k = 0; k < state.range(0); ++k) {
    layer->key_values.push_back({z0 + (z1 - z0) * (k + 0.5) / double(state.range(0)), 0.1 + 0.02 * (k % 5)});
  }
  v.startEditingContext<PerLayerEditingContext>(layer);
  s.frame();
  for (auto _ : state) {
    s.frame();
  }
  v.closeEditingContext();
  layer->key_values.clear();
}
BENCHMARK(BM_PerLayerFrame)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
