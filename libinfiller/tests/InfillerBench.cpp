// Speed of the infills on a 100 mm square part at the default quality
// (0.08 mm cells: 1250 x 1250 pixels per GPU pass): one slice per
// iteration, and the cubic infill's preparation of a 100 mm cube.  The
// phasor preparation of a 100 mm box (64^3 fields, two kernel grids of 64
// alignment steps), the Quivaro optimiser at 512^2 and 2000^2 kernels (a
// 51.2 mm and a 200 mm part at 0.1 mm cells) with its stripe image, and one
// slice of the direction-field infill when the density varies with height
// (optimise, draw, trace, clip).  Peak memory is the process's resident
// maximum.  Runs under a virtual X server: xvfb-run -a libinfiller_bench
// (--benchmark_filter=Phasor|Quivaro for the field infills).

#include "GLTestContext.h"

#include "lib/libquivaro/Quivaro.h"
#include "libinfiller/CustomInfiller.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/PhasorPlateInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/QuivaroInfiller.h"
#include "libinfiller/VaryingInfiller.h"

#include "libcore/tests/TestHelpers.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <iostream>
#include <memory>

typedef LibOrn::Math::Tuple<float, 3> v3f;

namespace {

// The records of a 0.4 mm bead on a grid of 0.001 mm (0.08 mm cells) at a
// density in percent.
t_CellularParameters cellular(float density)
{
  t_CellularParameters c;
  c.density.value = density;
  return c;
}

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
  T infiller(args...);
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

void BM_PolyfoamSlice(benchmark::State &state)
{
  t_PolyFoamParameters p;
  p.cellular = cellular(float(state.range(0)));
  sliceOf<PolyFoamInfiller>(state, p);
}
void BM_VaryingSlice(benchmark::State &state)
{
  sliceOf<VaryingInfiller>(state, cellular(float(state.range(0))));
}

void BM_CustomShaderSlice(benchmark::State &state)
{
  SettingsTest::TempFolder folder;
  const std::string dir = folder.path() + "/stripes";
  std::filesystem::create_directories(dir);
  SettingsTest::writeFile(dir + "/shader.glsl",
                          "vec4 cellular(vec3 w)\n{\n  float s = nozzle_diameter() * 100.0 / "
                          "max(density(w), 1.0);\n  int id = int(floor(w.x / s)) + 4096;\n  "
                          "return vec4(float(id & 255) / 255.0, float((id >> 8) & 255) / "
                          "255.0, 0.0, 1.0);\n}\n");
  t_CustomParameters p;
  p.cellular = cellular(float(state.range(0)));
  sliceOf<CustomInfiller>(state, dir, p);
}

// The cubic cells of a 0.4 mm bead at a density in percent.
t_HierarchicalParameters cubic(float density)
{
  t_HierarchicalParameters p;
  p.density.value = density;
  return p;
}

void BM_CubicSlice(benchmark::State &state)
{
  sliceOf<HierarchicalInfiller>(state, cubic(float(state.range(0))));
}

// The cell hierarchy of a 100 mm cube (every cell of the finest level's
// box evaluated).
void BM_CubicPrepare(benchmark::State &state)
{
  HierarchicalInfiller infiller(cubic(float(state.range(0))));
  infiller.setCoordSpaces(v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f));
  std::streambuf *quiet = std::cerr.rdbuf(nullptr);
  for (auto _ : state) {
    infiller.prepareInfill(0);
  }
  std::cerr.rdbuf(quiet);
  state.counters["cells"] = double(infiller.cells().size());
  reportMemory(state);
}

bool context(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return false;
  }
  return true;
}

// Arg: density in percent.
void BM_PhasorPrepare(benchmark::State &state)
{
  if (!context(state)) {
    return;
  }
  t_PhasorParameters phasor;
  phasor.cellular = cellular(float(state.range(0)));
  int cells = 0;
  for (auto _ : state) {
    PhasorPlateInfiller p(phasor);
    p.setCoordSpaces(v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f));
    p.prepareInfill(0);
    cells = p.m_Optimizer->m_GridX * p.m_Optimizer->m_GridY * p.m_Optimizer->m_GridZ;
    p.terminateInfill(0);
  }
  state.counters["cells"] = cells;
  reportMemory(state);
}

// Arg: kernels per side.
void BM_QuivaroRun(benchmark::State &state)
{
  if (!context(state)) {
    return;
  }
  const int n = int(state.range(0));
  Quivaro q;
  q.m_Angle = 0.3f;
  for (auto _ : state) {
    q.run(n, n);
    glFinish();
  }
  state.counters["levels"] = double(q.m_OptimizationLevels.size());
  reportMemory(state);
}

// Arg: kernels per side; the image has two pixels per kernel.
void BM_QuivaroImage(benchmark::State &state)
{
  if (!context(state)) {
    return;
  }
  const int n = int(state.range(0));
  Quivaro q;
  q.m_Angle = 0.3f;
  q.run(n, n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.getFieldAsImage(2 * n, 2 * n));
  }
  reportMemory(state);
}

// Arg: kernels per side of the square part (0.1 mm cells: a tenth of the
// argument in mm).
// One slice: the optimisation for its height, then the lines over the part.
void BM_QuivaroSliceVaryingDensity(benchmark::State &state)
{
  if (!context(state)) {
    return;
  }
  t_QuivaroParameters quivaro;
  quivaro.density.record.key_values = {{0.0, 15.0}, {100.0, 40.0}};
  const float side = float(state.range(0)) / 10.0f;
  QuivaroInfiller q(nullptr, quivaro);
  q.setCoordSpaces(v3f(0.0f), v3f(side, side, 100.0f), v3f(0.0f), v3f(side), v3f(0.0f), v3f(side));
  q.prepareInfill(0);
  const ClipperLib::cInt e = ClipperLib::cInt(side * 1000.0f);
  const ClipperLib::Paths square = {{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(e, 0),
                                     ClipperLib::IntPoint(e, e), ClipperLib::IntPoint(0, e)}};
  int slice = 0;
  size_t lines = 0;
  for (auto _ : state) {
    q.prepareInfillForSlice(slice, LibOrn::Geometry::AAB<2, int>(), float(slice) * 0.2f, 0.2, 0);
    std::vector<ClipperLib::Paths> out;
    q.generateInfill(slice, float(slice) * 0.2f, 0.2, 0, square, out);
    lines = out.empty() ? 0 : out[0].size();
    ++slice;
  }
  state.counters["kernels"] = double(q.m_GridW) * q.m_GridH;
  state.counters["lines"] = double(lines);
  reportMemory(state);
}

} // namespace

BENCHMARK(BM_PolyfoamSlice)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VaryingSlice)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CustomShaderSlice)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CubicSlice)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CubicPrepare)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhasorPrepare)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QuivaroRun)->Arg(512)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QuivaroImage)->Arg(512)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QuivaroSliceVaryingDensity)->Arg(512)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);
