// What drawing one resin layer costs on the GPU at the job's target sizes,
// beside the least a layer can cost there: a bare clear, one rectangle
// over the whole target and the read-back of its pixels.  The layer is
// drawn as the job draws it: its rings cut into triangles and uploaded, a
// stencil parity pass and a colour pass through the job's program, then
// read back.  The rings are those of a disc as wide as the target, as the
// GPU slicer gives it (every pixel corner of its staircase), with the ring
// of its walls inside.  The layer's bytes are checked against the disc once.
// Runs under a virtual X server: xvfb-run -a libdlp_gl_bench.

#include "libdlp/ImageSlicer/ImageSlicerContext.h"
#include "libdlp/ImageSlicer/StencilFill.h"

#include "GLTestContext.h"
#include "PixelStaircase.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>> t_Target;

// A target of w x h pixels with the job's program, or why not.
struct t_Scene
{
  std::unique_ptr<t_Target> target;
  ImageSlicerProcessorContext context;
  std::vector<unsigned char> pixels;
};

bool makeScene(benchmark::State &state, t_Scene &scene, int w, int h)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return false;
  }
  scene.target.reset(new t_Target(unsigned(w), unsigned(h)));
  scene.context.m_DrawSlice.init(0, 0, 0);
  scene.pixels.resize(size_t(w) * size_t(h));
  return true;
}

// Draws `mesh` (built and uploaded by `build`) as the job draws a layer,
// reads it back; `parity` false draws it straight with the colour.
template <class T_Build> void drawAndRead(t_Scene &scene, int w, int h, bool parity, const T_Build &build)
{
  GLDrawStateGuard guard;
  scene.target->bind();
  StencilFill::beginTarget(w, h);
  StencilFanMesh mesh;
  build(mesh);
  mesh.upload();
  auto &program = scene.context.m_DrawSlice;
  program.begin();
  program.u_Transform.set(StencilFill::pixelBoxTransform(0.0f, float(w), 0.0f, float(h)));
  if (parity) {
    StencilFill::beginParityPass();
    mesh.draw();
    StencilFill::beginColourPass();
  }
  program.u_PathType.set(255);
  mesh.draw();
  StencilFill::end();
  program.end();
  scene.target->unbind();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(scene.target->framebuffer()));
  StencilFill::readRed(w, h, scene.pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Clear, one rectangle over the whole target, read back.
void BM_ClearFillRead(benchmark::State &state)
{
  const int w = int(state.range(0)), h = int(state.range(1));
  t_Scene scene;
  if (!makeScene(state, scene, w, h)) {
    return;
  }
  const ClipperLib::Path whole = {ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(w, 0, 0),
                                  ClipperLib::IntPoint(w, h, 0), ClipperLib::IntPoint(0, h, 0)};
  for (auto _ : state) {
    drawAndRead(scene, w, h, false, [&whole](StencilFanMesh &m) { m.addFanRing(whole); });
  }
  state.counters["pixels"] = double(w) * double(h);
}
BENCHMARK(BM_ClearFillRead)->Args({1333, 1333})->Args({1440, 2560})->Unit(benchmark::kMillisecond);

// A layer as the job draws it: a staircase disc filling the target's
// width with walls 2 mm (42 pixels) thick, through both passes.
void BM_DrawLayer(benchmark::State &state)
{
  const int w = int(state.range(0)), h = int(state.range(1));
  t_Scene scene;
  if (!makeScene(state, scene, w, h)) {
    return;
  }
  const double r = 0.5 * double(std::min(w, h)) - 2.0;
  const ClipperLib::Path outer = staircaseDisc(0.5 * w, 0.5 * h, r, false);
  const ClipperLib::Path inner = staircaseDisc(0.5 * w, 0.5 * h, r - 42.0, true);
  for (auto _ : state) {
    drawAndRead(scene, w, h, true, [&](StencilFanMesh &m) {
      m.addRing(outer);
      m.addRing(inner);
    });
  }
  // The walls' pixels: centres within r of the centre and not within r - 42.
  size_t expected = 0, lit = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(double(x) + 0.5 - 0.5 * w, double(y) + 0.5 - 0.5 * h);
      expected += d <= r && d > r - 42.0 ? 1 : 0;
      lit += scene.pixels[size_t(y) * size_t(w) + size_t(x)] != 0 ? 1 : 0;
    }
  }
  if (lit != expected) {
    state.SkipWithError("the layer does not light the walls' pixels");
  }
  state.counters["ring points"] = double(outer.size() + inner.size());
}
BENCHMARK(BM_DrawLayer)->Args({1333, 1333})->Args({1440, 2560})->Unit(benchmark::kMillisecond);

} // namespace
