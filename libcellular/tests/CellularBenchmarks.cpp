// Speed and peak memory of the heavy GPU modelling functions: an implicit
// voxelized at 256^3, a 256^3 volume smoothed, points distributed over a
// sphere of 100 mm and over the gyroid mesh of examples/gyroid_cells.lua.
// Peak memory is the process's high-water mark (VmHWM) after the runs,
// reported as a counter in MiB.

#include "GLTestContext.h"

#include "libcellular/Distribute.h"
#include "libcellular/LuaCellular.h"

#include "libcsgtree_lua/LuaImplicit.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTree_mesh.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

double peakMiB()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::atof(line.c_str() + 6) / 1024.0;
    }
  }
  return 0.0;
}

class Host : public ScriptHostApplication
{
public:
  bool serviceMode() const override { return false; }
};

// Runs a script from a temporary file; aborts the benchmark on an error.
// The script, or null after an error.
LibOrn::Memory::Pointer::AutoPtr<Script> runScript(benchmark::State &state, const std::string &text)
{
  static Host app;
  static ScriptHostPtr host;
  if (host.isNull()) {
    host = ScriptHostPtr(new ScriptHost(&app));
    host->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    host->registerLuaModule(bindLuaModuleCellular);
  }
  const std::string path = "/tmp/brivo-cellular-bench.lua";
  std::ofstream(path) << text << "\nemit(sphere(1), 0)\n";
  LibOrn::Memory::Pointer::AutoPtr<Script> s(new Script(path, host));
  s->execute();
  std::remove(path.c_str());
  if (s->hasErrors()) {
    state.SkipWithError(s->error().c_str());
    return LibOrn::Memory::Pointer::AutoPtr<Script>();
  }
  return s;
}

void BM_VoxelizeImplicit256(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  for (auto _ : state) {
    runScript(state,
              "local g = implicit(v(0,0,0,0), v(256,256,256,0), [[\n"
              "float solid(vec3 p) { vec3 q = p * 0.1; return sin(q.x) * cos(q.y) + sin(q.y) * cos(q.z) + "
              "sin(q.z) * cos(q.x); }\n]], 1, true)\n"
              "local vol = to_voxel_solid(g, 1)\n");
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_VoxelizeImplicit256)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SmoothVoxels256(benchmark::State &state)
{
  CSGTree_volume::t_Grid grid;
  grid.allocate(256, 256, 256);
  for (size_t i = 0; i < size_t(256) * 256 * 256; ++i) {
    grid.raw()[i][0] = (unsigned char)((i * 2654435761u) >> 24);
  }
  for (auto _ : state) {
    smooth_voxel_grid(grid, int(state.range(0)));
    benchmark::DoNotOptimize(grid.raw());
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_SmoothVoxels256)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DistributeSphere100(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  for (auto _ : state) {
    runScript(state, "local pts = distribute(sphere(50), " + std::to_string(state.range(0)) + ")\n");
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DistributeSphere100)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same sphere inside a union, sampled through the dexel views.
void BM_DistributeSphere100Dexels(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  for (auto _ : state) {
    runScript(state, "local pts = distribute(union{sphere(50), sphere(1)}, " +
                         std::to_string(state.range(0)) + ")\n");
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DistributeSphere100Dexels)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The model part of examples/gyroid_cells.lua, read from the example itself:
// its lines up to the meshing, with the mesh emitted instead of dumped.
// Empty when the example cannot be read or no longer meshes on one line
// beginning "local mesh = to_mesh(".
std::string gyroidExampleModel()
{
  std::ifstream in(std::string(BRIVO_EXAMPLES_DIR) + "/gyroid_cells.lua");
  std::string text, line;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.rfind("local mesh = to_mesh(", 0) == 0) {
      return text + "emit(mesh, 1)\n";
    }
  }
  return std::string();
}

// The mesh of examples/gyroid_cells.lua (a gyroid wall of sheet 0.8 clipped
// to a ball of 12 mm, voxelized at 0.5 mm, smoothed and meshed: 79240
// triangles) distributed at the example's level 0.5 (5331 sites) and at
// level 1.  Only the distribution is timed.
void BM_DistributeGyroidMesh(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  const std::string model = gyroidExampleModel();
  if (model.empty()) {
    state.SkipWithError("examples/gyroid_cells.lua: no line 'local mesh = to_mesh(...)' to stop at");
    return;
  }
  LibOrn::Memory::Pointer::AutoPtr<Script> s = runScript(state, model);
  if (s.isNull()) {
    return;
  }
  const t_CSGTreeHandle mesh = s->emitted().at(1).front();
  const float level = float(state.range(0)) / 2.0f;
  std::vector<t_DistributedPoint> points;
  for (auto _ : state) {
    distributePoints(
        mesh, level, [] { return false; }, points);
  }
  const CSGTree_mesh *m = dynamic_cast<const CSGTree_mesh *>(mesh.raw());
  state.counters["triangles"] = m == nullptr ? 0.0 : double(m->m_Mesh->numTriangles());
  state.counters["points"] = double(points.size());
  state.counters["peak_MiB"] = peakMiB();
}
// The argument is twice the level.
BENCHMARK(BM_DistributeGyroidMesh)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
