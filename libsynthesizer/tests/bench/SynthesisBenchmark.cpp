// Surface synthesis of a 20 mm sphere with a 64 x 64 exemplar: one run of
// the synthesizer per level 5 to 8 (the black-and-white pass of the script
// function), with the optimiser's GPU pass totals, the peak memory, and a
// hash of the choices of every level as its label, which a change that
// keeps the synthesis as it was leaves alone.
//
//   build/main/libsynthesizer/tests/libsynthesizer_bench --benchmark_filter='/(5|6)/'
//
// Level 8 (the script function's fine pass) takes about a minute on
// llvmpipe on two cores.

#include "../SynthTestHelpers.h"

#include "libsynthesizer/SynthesizeShape.h"
#include "libsynthesizer/Synthesizer.h"

#include "GLTestContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>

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
  uint32_t choices = 0;
  lblsfsyn::Optimizer::Totals totals;
  for (auto _ : state) {
    Synthesizer s;
    s.init(mesh, exemplar, level, false);
    s.synthesize();
    LibOrn::Memory::Pointer::AutoPtr<Synthesizer::t_Occupancy> occupancy(new Synthesizer::t_Occupancy());
    s.dump(occupancy, LibOrn::Memory::Pointer::AutoPtr<Synthesizer::t_Colours>(new Synthesizer::t_Colours()),
           1.0f);
    voxels = s.GetOptimizer().GetVoxels(level).size();
    choices = synthtest::choicesHash(s.GetOptimizer(), level);
    totals = s.GetOptimizer().GetTotals();
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["surface_voxels"] = double(voxels);
  state.counters["upsample_ms"] = double(totals.upsampleMs);
  state.counters["randomize_ms"] = double(totals.randomizeMs);
  state.counters["optimize_ms"] = double(totals.optimizeMs);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  char label[32];
  std::snprintf(label, sizeof label, "choices %08x", choices);
  state.SetLabel(label);
}

} // namespace

BENCHMARK(BM_SynthesizeSphere)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
