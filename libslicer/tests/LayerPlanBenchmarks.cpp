// Speed and memory of the layer plans beyond uniform ones:
//  - curved preparation (render, read back, least squares, slope cap) of a
//    100 mm dome (half sphere of radius 50) at 0.05 mm pixels, in the
//    filament service's 30 mm tiles, as the dexel slicer's start runs it;
//  - the adaptive optimiser (error table on all hardware threads, then the
//    programming) on the columns of a half sphere 10 mm or 100 mm tall, at
//    the window's 0.25 mm pixels and 0.0025 mm steps, for thicknesses
//    0.1 .. 0.3 mm (40 .. 120 steps) or the setting's bounds 0.005 .. 5 mm
//    (2 .. 2000), "Smooth" (D = 1) and "Optimal" (free).  "Optimal" over
//    the setting's bounds is left out: its programming alone makes
//    (N + 1)(K + nmax)(2 (nmax - nmin) + 1) = 5e10 updates at 10 mm.
// Counters: the process's peak resident size (a high-water mark: run one
// benchmark per process with --benchmark_filter to read it per case), and
// for the optimiser the table's size.  Run under xvfb-run -a.

#include "GLTestContext.h"
#include "SlicerTestScenes.h"

#include "libslicer/AdaptiveSlicingOptimizer.h"
#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CurvedSlicing.h"

#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <thread>

using SlicerTest::t_Box;
using SlicerTest::t_Point;

namespace {

double peakResidentMB()
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void BM_CurvedPreparationOfADome(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const t_CSGTreeHandle dome = csgtree_wrap_in_brush(
      csgtree_intersection(csgtree_sphere(50.0f),
                           SlicerTest::placed(csgtree_box(110, 110, 55, false),
                                              SlicerTest::t_Matrix::translation(t_Point(-55, -55, 0)))),
      0);
  t_Box tight = SlicerTest::box(t_Point(-50, -50, -20), t_Point(50, 50, 70));
  for (auto _ : state) {
    CurvedSlicingPlanner planner(tight, 0.2);
    CSGTreeDexelSlicer slicer;
    t_CSGTreeHandle tree = dome;
    std::ostringstream sink;
    std::streambuf *old = std::cerr.rdbuf(sink.rdbuf());
    Slicer::Step *s = slicer.start(0.05f, planner.getSlicingPlan(), tree, tight, tight, true, 0.5f, 30.0f);
    std::cerr.rdbuf(old);
    state.counters["grid_px"] = planner.curvedPlan().resolution();
    slicer.done(&s);
  }
  state.counters["peak_MB"] = peakResidentMB();
}
BENCHMARK(BM_CurvedPreparationOfADome)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resolved records of a half sphere of the given height at 0.25 mm pixels,
// depths over a box from 0 to height + 1 mm.
std::vector<uint32_t> domeRecords(double height, int &res, t_Box &tight, t_Box &processing)
{
  const double p = 0.25, top = height + 1.0;
  res = int(std::ceil(2.0 * height / p));
  std::vector<uint32_t> words(size_t(res) * size_t(res), 0u);
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      const double dx = (x + 0.5) * p - height, dy = (y + 0.5) * p - height;
      const double r2 = height * height - dx * dx - dy * dy;
      if (r2 <= 0.0) {
        continue;
      }
      size_t link = size_t(y) * size_t(res) + size_t(x);
      for (double z : {0.0, std::sqrt(r2)}) {
        words[link] = uint32_t(words.size());
        link = words.size();
        words.push_back(0u);
        words.push_back(uint32_t(std::lround((top - z) / top * 16777216.0)) * 2u);
        words.push_back(0u);
      }
    }
  }
  tight = SlicerTest::box(t_Point(0, 0, 0), t_Point(float(2 * height), float(2 * height), float(height)));
  processing = SlicerTest::box(t_Point(0, 0, 0), t_Point(float(2 * height), float(2 * height), float(top)));
  return words;
}

// Arguments: part height (mm), nmin, nmax, D.
void BM_AdaptiveOptimizer(benchmark::State &state)
{
  const double height = double(state.range(0));
  const int nmin = int(state.range(1)), nmax = int(state.range(2)), D = int(state.range(3));
  int res = 0;
  t_Box tight, processing;
  const std::vector<uint32_t> records = domeRecords(height, res, tight, processing);
  state.counters["table_MB"] =
      double(AdaptiveSlicingOptimizer::tableBytes(tight.maxs.z - tight.mins.z, 0.0025f, nmin, nmax)) /
      1048576.0;
  for (auto _ : state) {
    AdaptiveSlicingOptimizer o;
    std::ostringstream sink;
    std::streambuf *old = std::cerr.rdbuf(sink.rdbuf());
    const bool started = o.prepareFromRecords(records, res, tight, processing, 0.0025f, nmin, nmax, D);
    while (started && !o.isReady()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::cerr.rdbuf(old);
    if (!started) {
      state.SkipWithError(o.failure().c_str());
      return;
    }
    state.counters["counts"] = double(o.get_best_sequence_first_last().second);
  }
  state.counters["peak_MB"] = peakResidentMB();
}
BENCHMARK(BM_AdaptiveOptimizer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ArgNames({"mm", "nmin", "nmax", "D"})
    ->Args({10, 40, 120, 1})
    ->Args({10, 40, 120, -1})
    ->Args({100, 40, 120, 1})
    ->Args({100, 40, 120, -1})
    ->Args({10, 2, 2000, 1})
    ->Args({100, 2, 2000, 1}); // refused: its table is beyond the bound

} // namespace
