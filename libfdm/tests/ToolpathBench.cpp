// Speed of the toolpath processor on the perforated plate: 80 x 80 x 8 mm
// minus a 10 x 10 grid of r = 2.5 mm cylinders, 0.2 mm layers (40 slices),
// a 0.4 mm nozzle at 0.001 mm per grid unit, the test printer's defaults
// (perimeter, one shell, 1.2 mm covers, 20 % lines infill, brim).
//
//   build/main/libfdm/tests/libfdm_toolpath_pipeline_bench
//
// BM_PerforatedPlatePipeline runs every stage (counters: the stage timings
// in ms, layers, paths and travels); BM_TravelRouter routes travels between
// random points of the plate's material through the perimeters of its first
// layer, at several bounds of the search (counters: routed travels, those
// given up at the bound, points per routed travel).

#include "BenchSettings.h"
#include "PerimeterTree.h"
#include "libcore/tests/PolygonFixtures.h"

#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessor.h"
#include "libslicer/SlicingPlan.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {

MetricsFDM &settings()
{
  static MetricsFDM *s_Settings = [] {
    static char home[] = "/tmp/brivo-toolpath-bench-XXXXXX";
    return newBenchSettings(home);
  }();
  return *s_Settings;
}

UniformSlicingPlan platePlan()
{
  UniformSlicingPlan p;
  p.m_Z0 = 0.0;
  p.m_Thickness = 0.2;
  for (int i = 0; i < 40; ++i) {
    t_slice_position s;
    s.bottom = 0.2 * i;
    s.top = 0.2 * (i + 1);
    p.m_Slices.push_back(s);
  }
  return p;
}

// Silences standard output (the stage timings of done) while it lives.
struct t_QuietStdout
{
  std::ostringstream sink;
  std::streambuf *old = std::cout.rdbuf(sink.rdbuf());
  ~t_QuietStdout() { std::cout.rdbuf(old); }
};

// The timed stages, in the order of the counters below.
const char *const c_TimedStages[7] = {"thin features", "covers", "support surfaces", "top covers",
                                      "toolpaths",     "shield", "ordering"};

// Args: vertices per hole, router bound.
void BM_PerforatedPlatePipeline(benchmark::State &state)
{
  MetricsFDM &m = settings();
  const ClipperLib::Paths plate = PolygonFixtures::perforatedPlate(int(state.range(0)));
  const UniformSlicingPlan plan = platePlan();
  LibOrn::Geometry::AAB<3, float> box(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                      LibOrn::Math::Tuple<float, 3>(80, 80, 8));
  double timings[7] = {0, 0, 0, 0, 0, 0, 0};
  size_t layers = 0, paths = 0, travels = 0, routed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ToolpathProcessor::t_SliceArray slices;
    slices.allocate(40);
    for (int i = 0; i < 40; ++i) {
      slices[i][0] = plate;
    }
    ToolpathProcessor tp(&m, nullptr, nullptr, nullptr);
    tp.m_RouterExpansionLimit = int(state.range(1));
    t_QuietStdout quiet;
    state.ResumeTiming();
    ToolpathProcessor::Step *st = tp.start(slices, box, box, &plan);
    while (!tp.step(st)) {
    }
    for (int k = 0; k < 7; ++k) {
      timings[k] += st->timing(c_TimedStages[k]);
    }
    tp.done(&st);
    state.PauseTiming();
    layers = tp.m_Layers.size();
    paths = travels = routed = 0;
    for (const auto &l : tp.m_Layers) {
      for (const auto &p : l->getPaths()) {
        ++paths;
        travels += p->isTravel() ? 1 : 0;
        routed += p->isTravel() && p->outline().size() > 2 ? 1 : 0;
      }
    }
    state.ResumeTiming();
  }
  const char *names[7] = {"ms_thin",      "ms_covers", "ms_supports", "ms_topcovers",
                          "ms_toolpaths", "ms_shield", "ms_ordering"};
  for (int k = 0; k < 7; ++k) {
    state.counters[names[k]] = timings[k] / double(state.iterations());
  }
  state.counters["layers"] = double(layers);
  state.counters["paths"] = double(paths);
  state.counters["travels"] = double(travels);
  state.counters["routed"] = double(routed);
}
BENCHMARK(BM_PerforatedPlatePipeline)->Args({64, 4000})->Unit(benchmark::kMillisecond)->Iterations(3);

// Args: router bound.
void BM_TravelRouter(benchmark::State &state)
{
  MetricsFDM &m = settings();
  const float w = m.getNozzleDiameterFP_f(0);
  t_TravelParameters params;
  params.maxNozzleDiameter = w;
  params.routerExpansionLimit = int(state.range(0));
  const TravelPlanner tp(params);
  // The perimeters of the plate's first layer, as slice processing lays them.
  const auto root = perimeterTree(PolygonFixtures::perforatedPlate(64), w);
  ClipperLib::Paths perimeters;
  PathTools::pathoffset(PolygonFixtures::perforatedPlate(64), -w / 2.0f, perimeters, ClipperLib::jtRound,
                        5.0);
  TravelPlanner::TravelData td;
  tp.buildTravelData(root, ClipperLib::Paths(), td);
  // Random pairs of points of the material, between the holes.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(500, 79500);
  std::vector<std::pair<ToolpathProcessor::v2i, ToolpathProcessor::v2i>> pairs;
  while (pairs.size() < 200) {
    const ToolpathProcessor::v2i a(pos(rng), pos(rng)), b(pos(rng), pos(rng));
    auto inMaterial = [&perimeters](const ToolpathProcessor::v2i &p) {
      return PathTools::pointInPolygon(ClipperLib::IntPoint(p.x, p.y, 0), perimeters, false);
    };
    if (inMaterial(a) && inMaterial(b)) {
      pairs.push_back(std::make_pair(a, b));
    }
  }
  size_t routed = 0, givenUp = 0, points = 0;
  std::vector<ToolpathProcessor::v2i> out;
  for (auto _ : state) {
    routed = givenUp = points = 0;
    for (const auto &ab : pairs) {
      const bool crossed = tp.travelPath_core(0, ab.first, ab.second, td, out);
      routed += crossed && out.size() > 2 ? 1 : 0;
      givenUp += crossed && out.size() == 2 ? 1 : 0;
      points += out.size() > 2 ? out.size() : 0;
    }
  }
  state.counters["travels"] = double(pairs.size());
  state.counters["routed"] = double(routed);
  state.counters["given_up"] = double(givenUp);
  state.counters["points_per_route"] = routed > 0 ? double(points) / double(routed) : 0.0;
}
BENCHMARK(BM_TravelRouter)->Arg(250)->Arg(1000)->Arg(4000)->Arg(1 << 30)->Unit(benchmark::kMillisecond);

} // namespace
