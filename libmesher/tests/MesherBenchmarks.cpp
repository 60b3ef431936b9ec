// Speed and memory of the four meshing methods on a perforated plate (80 x
// 80 x 8 mm minus a 10 x 10 grid of r = 2.5 mm cylinders) and a 4 x 4 x 4
// lattice of overlapping r = 6 mm spheres on a 10 mm grid, at 0.5 and
// 0.25 mm (the voxel size of the dexel meshers; pixel size and slice
// thickness of the slice meshers), and of a 128^3 jump flood.  Counters:
// triangles, peak resident memory of the run (MB), and for the dexel
// meshers the grid memory they print (KB).  Run under a virtual X server:
//   xvfb-run -a build/main/libmesher/tests/libmesher_bench

#include "GLScenes.h"
#include "GLTestContext.h"

#include "libcsg/CSGTreeDexelDistanceField.h"
#include "libcsg/CSGTreeDexelDualContouring.h"
#include "libcsg/CSGTreeDexelMarchingCube.h"
#include "libmesher/MeshFromSliceMesher.h"
#include "libmesher/RibbonFromSliceMesher.h"

#include "libcsgtree/CSGTreeVisitor.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

// Peak resident memory since the last reset, MB (Linux: VmHWM, reset by
// writing 5 to clear_refs).
void resetPeakMemory()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMemoryMB()
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0.0;
}

t_CSGTreeHandle benchScene(int which)
{
  return csgtree_wrap_in_brush(which == 0 ? GLScenes::perforatedPlate() : GLScenes::sphereLattice(), 0);
}

// Silences the meshers' progress lines for the duration of a scope.
struct t_Quiet
{
  std::streambuf *saved = std::cerr.rdbuf();
  std::ostringstream sink;
  t_Quiet() { std::cerr.rdbuf(sink.rdbuf()); }
  ~t_Quiet() { std::cerr.rdbuf(saved); }
};

// state.range(0): 0 plate, 1 lattice; range(1): voxel in hundredths of mm;
// range(2): 0 marching cubes, 1 dual contouring.
void BM_DexelMesher(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const t_CSGTreeHandle scene = benchScene(int(state.range(0)));
  const float voxel = float(state.range(1)) / 100.0f;
  double triangles = 0.0, gridKB = 0.0, peak = 0.0;
  for (auto _ : state) {
    std::unique_ptr<CSGTreeDexelMesher> m;
    if (state.range(2) == 0) {
      m.reset(new CSGTreeDexelMarchingCube());
    } else {
      m.reset(new CSGTreeDexelDualContouring());
    }
    resetPeakMemory();
    t_Quiet quiet;
    t_CSGTreeHandle copy(CSGTreeVisitor::clone(scene));
    t_CSGTreeHandle out;
    m->m_Step = 1;
    while (!m->run(copy, voxel, out)) {
      if (m->m_Step == 3) {
        const BitBrickGrid *grids = state.range(2) == 0
                                        ? static_cast<CSGTreeDexelMarchingCube *>(m.get())->m_Grids
                                        : static_cast<CSGTreeDexelDualContouring *>(m.get())->m_Grids;
        gridKB = (double(grids[0].byteSize()) + grids[1].byteSize() + grids[2].byteSize()) / 1024.0;
      }
    }
    triangles = double(m->makeMesh(out)->numTriangles());
    peak = peakMemoryMB();
  }
  state.counters["triangles"] = triangles;
  state.counters["grid_KB"] = gridKB;
  state.counters["peak_MB"] = peak;
}

// range(2): 0 ribbons, 1 watertight slices (union of caps on).
void BM_SliceMesher(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const t_CSGTreeHandle scene = benchScene(int(state.range(0)));
  const float size = float(state.range(1)) / 100.0f;
  double triangles = 0.0, peak = 0.0;
  for (auto _ : state) {
    std::unique_ptr<FromSliceMesher> m;
    if (state.range(2) == 0) {
      m.reset(new RibbonFromSliceMesher());
    } else {
      m.reset(new MeshFromSliceMesher());
    }
    resetPeakMemory();
    t_Quiet quiet;
    m->start(scene, size, 30.0f, size);
    m->m_Step = 1;
    while (!m->step()) {
    }
    const Slicer::t_SliceContours contours = m->m_Slicer->m_Contours;
    m->m_Step = 2;
    while (!m->makeMesh(contours)) {
    }
    triangles = double(m->m_Mesh->numTriangles());
    peak = peakMemoryMB();
    m->reset();
  }
  state.counters["triangles"] = triangles;
  state.counters["peak_MB"] = peak;
}

void meshArgs(benchmark::internal::Benchmark *b)
{
  for (int scene : {0, 1}) {
    for (int voxel : {50, 25}) {
      for (int method : {0, 1}) {
        b->Args({scene, voxel, method});
      }
    }
  }
  b->ArgNames({"scene", "voxel_cmm", "method"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_DexelMesher)->Apply(meshArgs);
BENCHMARK(BM_SliceMesher)->Apply(meshArgs);

// A 128^3 flood of 2000 seeds on the GPU (range 0) and the CPU (range 1).
void BM_JumpFlood128(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  if (CSGTreeDexelDistanceField::s_Context == nullptr) {
    CSGTreeDexelDistanceField::init();
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 128.0f);
  std::vector<CSGTreeDexelDistanceField::t_Seed> seeds;
  CSGTreeDexelDistanceField::t_FloodGrid start;
  start.allocate(128, 128, 128);
  start.fill(-1);
  for (int k = 0; k < 2000; ++k) {
    const CSGTreeDexelDistanceField::t_Seed p(u(rng), u(rng), u(rng));
    start(int(p.x), int(p.y), int(p.z)) = int(seeds.size());
    seeds.push_back(p);
  }
  CSGTreeDexelDistanceField f;
  double peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    CSGTreeDexelDistanceField::t_FloodGrid grid = start;
    resetPeakMemory();
    state.ResumeTiming();
    t_Quiet quiet;
    if (state.range(0) == 0) {
      f.jfa_gpu(grid, seeds);
    } else {
      f.jfa_cpu(grid, seeds);
    }
    peak = peakMemoryMB();
  }
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_JumpFlood128)->Arg(0)->Arg(1)->ArgName("cpu")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
