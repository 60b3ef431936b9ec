// Frame time of the scene renderers at 1024 x 768 for a perforated plate
// (80 x 80 x 8 mm minus a 10 x 10 grid of cylinders of radius 2.5 mm), with
// the camera still (the lists are kept: normals and shading only) and with
// the camera moving (every frame populates and resolves again).  Each
// iteration ends with glFinish, so the GPU work is inside the time.

#include "GLTestContext.h"
#include "RenderWindow.h"

#include "librenderer/ArrayCSGRenderer.h"
#include "librenderer/DexelBufferRenderer.h"

#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_BenchMatrix;
typedef LibOrn::Math::Tuple<float, 3> t_BenchVec3;

const int c_ViewW = 1024;
const int c_ViewH = 768;

// The camera orbiting the plate: angle in radians.
t_BenchMatrix orbit(float angle)
{
  const t_BenchVec3 eye(140.0f * std::cos(angle), 140.0f * std::sin(angle), 110.0f);
  return t_BenchMatrix::lookat(eye, t_BenchVec3(0, 0, 0), t_BenchVec3(0, 0, 1));
}

// The view's framebuffer: an off-screen 1024 x 768 target.
struct t_BenchView
{
  LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> target{c_ViewW, c_ViewH};
  t_BenchMatrix projection = t_BenchMatrix::perspective(0.7f, float(c_ViewW) / float(c_ViewH), 1.0f, 1000.0f);

  void begin()
  {
    target.bind();
    glViewport(0, 0, c_ViewW, c_ViewH);
    glDepthMask(GL_TRUE);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
  }
};

template <class T_Renderer> void frames(benchmark::State &state, bool moving)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t_BenchView view;
  T_Renderer renderer(testLinker(), t_CSGTreeHandle(new CSGTree()));
  renderer.createViewport(c_ViewW, c_ViewH);
  renderer.setScreenRes(c_ViewW, c_ViewH);
  renderer.setCSGTree(RenderTest::perforatedPlate());
  renderer.onSceneChanged();
  std::function<void()> none;
  float angle = 0.3f;
  view.begin();
  renderer.renderScene(view.projection, orbit(angle), 1.0f, none); // first population outside the timing
  glFinish();
  for (auto _ : state) {
    if (moving) {
      angle += 0.01f;
    }
    view.begin();
    renderer.renderScene(view.projection, orbit(angle), 1.0f, none);
    glFinish();
  }
  view.target.unbind();
  state.SetLabel(renderer.name());
}

void BM_DefaultRenderer_CameraStill(benchmark::State &state)
{
  frames<ArrayCSGRenderer>(state, false);
}
void BM_DefaultRenderer_CameraMoving(benchmark::State &state)
{
  frames<ArrayCSGRenderer>(state, true);
}
void BM_LegacyRenderer_CameraStill(benchmark::State &state)
{
  frames<DexelBufferRenderer>(state, false);
}
void BM_LegacyRenderer_CameraMoving(benchmark::State &state)
{
  frames<DexelBufferRenderer>(state, true);
}

} // namespace

BENCHMARK(BM_DefaultRenderer_CameraStill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DefaultRenderer_CameraMoving)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LegacyRenderer_CameraStill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LegacyRenderer_CameraMoving)->Unit(benchmark::kMillisecond)->MinTime(2.0);
