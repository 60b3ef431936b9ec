// Surface synthesis of a 20 mm sphere with a 64 x 64 exemplar: one run of
// the synthesizer per level (the black-and-white pass of the script
// function), with the optimiser's GPU pass totals and the peak memory.
//
//   build/main/libsynthesizer/tests/libsynthesizer_bench --benchmark_filter='/(5|6)/'
//
// Level 8 (the script function's fine pass) takes minutes on llvmpipe.

#include "../SynthTestHelpers.h"

#include "libsynthesizer/SynthesizeShape.h"
#include "libsynthesizer/Synthesizer.h"

#include "GLTestContext.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

void BM_SynthesizeSphere(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  const int level = int(state.range(0));
  synthtest::TempDir dir;
  const std::string exemplar = dir.path + "exemplar.png";
  synthtest::writeStripes(exemplar, 64, 64, 6);
  t_CSGTreeHandle sphere = synthtest::sphereNode(20.0f);
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh = synthesisMesh(*sphere.raw());
  size_t voxels = 0;
  lblsfsyn::Optimizer::Totals totals;
  for (auto _ : state) {
    Synthesizer s;
    s.init(mesh, exemplar, level, false);
    s.synthesize();
    LibOrn::Memory::Pointer::AutoPtr<Synthesizer::t_Occupancy> occupancy(new Synthesizer::t_Occupancy());
    s.dump(occupancy, LibOrn::Memory::Pointer::AutoPtr<Synthesizer::t_Colours>(new Synthesizer::t_Colours()),
           1.0f);
    voxels = s.GetOptimizer().GetVoxels(level).size();
    totals = s.GetOptimizer().GetTotals();
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["surface_voxels"] = double(voxels);
  state.counters["upsample_ms"] = double(totals.upsampleMs);
  state.counters["randomize_ms"] = double(totals.randomizeMs);
  state.counters["optimize_ms"] = double(totals.optimizeMs);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_SynthesizeSphere)->Arg(5)->Arg(6)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
