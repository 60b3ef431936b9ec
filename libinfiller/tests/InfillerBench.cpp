// Speed of the infills on a 100 mm square part at the default quality
// (0.08 mm cells: 1250 x 1250 pixels per GPU pass): one slice per
// iteration, and the cubic infill's preparation of a 100 mm cube.  Peak
// memory is the process's resident maximum.  Runs under a virtual X
// server: xvfb-run -a libinfiller_bench.

#include "GLTestContext.h"

#include "libinfiller/CustomInfiller.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/VaryingInfiller.h"

#include "libcore/tests/TestHelpers.h"
#include "libfdm/MetricsFDM.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <iostream>
#include <memory>

typedef LibOrn::Math::Tuple<float, 3> v3f;

namespace {

// The test printer (0.4 mm nozzle) on a grid of 0.001 mm, HOME apart.
struct t_Settings
{
  SettingsTest::TempFolder home;
  SettingsTest::ScopedEnv env{"HOME", home.path().c_str()};
  std::unique_ptr<MetricsFDM> metrics;

  explicit t_Settings(float density)
  {
    std::streambuf *quiet = std::cerr.rdbuf(nullptr);
    metrics.reset(new MetricsFDM("en", "brivo_settings.txt", "test", BRIVO_FDM_TEST_PRINTERS));
    metrics->selectPrinter("TestPrinter");
    std::cerr.rdbuf(quiet);
    metrics->xy_mm_per_int = 0.001f;
    metrics->m_BrushInfillParameters[0].infill_percentage = density;
  }
};

const ClipperLib::Paths c_Square = {{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(100000, 0),
                                     ClipperLib::IntPoint(100000, 100000), ClipperLib::IntPoint(0, 100000)}};

void reportMemory(benchmark::State &state)
{
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = double(u.ru_maxrss) / 1024.0;
}

template <class T, class... A> void sliceOf(benchmark::State &state, A... args)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t_Settings s(float(state.range(0)));
  T infiller(args...);
  infiller.setMetrics(s.metrics.get());
  infiller.setCoordSpaces(v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f));
  std::streambuf *quiet = std::cerr.rdbuf(nullptr);
  infiller.prepareInfill(0);
  size_t pieces = 0;
  float z = 10.0f;
  for (auto _ : state) {
    std::vector<ClipperLib::Paths> out;
    infiller.generateInfill(0, z, 0.2, 0, c_Square, out);
    glFinish();
    for (const auto &g : out) {
      pieces += g.size();
    }
    z += 0.2f;
  }
  infiller.terminateInfill(0);
  std::cerr.rdbuf(quiet);
  state.counters["pieces_per_slice"] = double(pieces) / double(state.iterations());
  reportMemory(state);
}

void BM_PolyfoamSlice(benchmark::State &state) { sliceOf<PolyFoamInfiller_fdm>(state); }
void BM_VaryingSlice(benchmark::State &state) { sliceOf<VaryingInfiller_fdm>(state); }

void BM_CustomShaderSlice(benchmark::State &state)
{
  SettingsTest::TempFolder folder;
  const std::string dir = folder.path() + "/stripes";
  std::filesystem::create_directories(dir);
  SettingsTest::writeFile(dir + "/shader.glsl", "vec4 cellular(vec3 w)\n{\n  float s = nozzle_diameter() * 100.0 / "
                                                "max(density(w), 1.0);\n  int id = int(floor(w.x / s)) + 4096;\n  "
                                                "return vec4(float(id & 255) / 255.0, float((id >> 8) & 255) / "
                                                "255.0, 0.0, 1.0);\n}\n");
  sliceOf<CustomInfiller_fdm>(state, dir);
}

void BM_CubicSlice(benchmark::State &state) { sliceOf<HierarchicalInfiller_fdm>(state); }

// The cell hierarchy of a 100 mm cube (every cell of the finest level's
// box evaluated).
void BM_CubicPrepare(benchmark::State &state)
{
  t_Settings s(float(state.range(0)));
  HierarchicalInfiller_fdm infiller;
  infiller.setMetrics(s.metrics.get());
  infiller.setCoordSpaces(v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f));
  std::streambuf *quiet = std::cerr.rdbuf(nullptr);
  for (auto _ : state) {
    infiller.prepareInfill(0);
  }
  std::cerr.rdbuf(quiet);
  state.counters["cells"] = double(infiller.cells().size());
  reportMemory(state);
}

} // namespace

BENCHMARK(BM_PolyfoamSlice)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VaryingSlice)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CustomShaderSlice)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CubicSlice)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CubicPrepare)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
