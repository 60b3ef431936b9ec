// Recording and uploading bars: 100,000 bars (3.6 million vertices, 158 MB
// of vertex buffer) per iteration, and the flat bars of a polyline.  Runs
// under a virtual X server: xvfb-run -a LibOrn_GPUHelpers_bench.

#include "GLTestContext.h"

#include "LibOrn/GPUHelpers/SimpleMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>

using LibOrn::GPUHelpers::SimpleMesh;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Tuple<float, 2> v2f;

// 100,000 bars on a grid, one colour and clip value each; with `upload`
// the recording is finished (uploaded) and the GPU waited for.
static void recordGridOfBars(benchmark::State &state, bool upload)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int n = int(state.range(0));
  SimpleMesh bars;
  for (auto _ : state) {
    bars.mesh().begin(GL_TRIANGLES);
    for (int i = 0; i < n; ++i) {
      const float x = float(i % 1000), y = float(i / 1000);
      bars.mesh().color0_4(x / 1000.0f, y / 100.0f, 0.5f, 1.0f);
      bars.mesh().texcoord0_1(y);
      bars.addBar(v3f(x, y, 0), v3f(x + 0.8f, y, 0.3f), std::make_pair(v3f(0, 1, 0), v3f(0, 0, 1)),
                  v2f(0.4f, 0.2f), v2f(0.4f, 0.2f));
    }
    if (upload) {
      bars.mesh().end();
      glFinish();
    }
  }
  state.counters["bars/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
  if (upload) {
    state.counters["buffer MB"] = double(bars.mesh().bufferSize()) / 1e6;
  }
}

static void BM_RecordAndUploadBars(benchmark::State &state)
{
  recordGridOfBars(state, true);
}
BENCHMARK(BM_RecordAndUploadBars)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_RecordBarsOnly(benchmark::State &state)
{
  recordGridOfBars(state, false);
}
BENCHMARK(BM_RecordBarsOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_RecordAndUploadFlatBars(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int n = int(state.range(0));
  std::vector<v3f> p;
  for (int i = 0; i < n + 3; ++i) {
    const float a = float(i) * 0.01f;
    p.push_back(v3f(50.0f * std::cos(a), 50.0f * std::sin(a), 0.002f * float(i)));
  }
  SimpleMesh bars;
  for (auto _ : state) {
    bars.mesh().begin(GL_TRIANGLES);
    for (int i = 1; i <= n; ++i) {
      bars.addFlatBar(p[size_t(i - 1)], p[size_t(i)], p[size_t(i + 1)], p[size_t(i + 2)], v2f(0.4f, 0.2f));
    }
    bars.mesh().end();
    glFinish();
  }
  state.counters["bars/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecordAndUploadFlatBars)->Arg(100000)->Unit(benchmark::kMillisecond);
