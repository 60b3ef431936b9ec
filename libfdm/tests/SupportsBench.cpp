// Speed of the support stages on two models sliced into polygons: the T
// shape of the supports example (a 10 mm pillar under a 30 x 10 x 3 mm
// plate at 10 mm, 65 slices) and a 60 mm sphere resting on its bottom
// (300 slices), 0.2 mm layers, a 0.4 mm nozzle at 0.001 mm per grid unit,
// the test printer's defaults and the supports' own fallbacks for the
// service's support settings.  Wing supports outside (the T shape also on
// bridge supports), ribs inside; and the bridging search alone on seeded
// random points.
//
//   build/main/libfdm/tests/libfdm_supports_bench
//
// Counters (ms unless said): ms_points (the overhang detection and the
// structure's start, the first call of the external stage), ms_cradles and
// ms_wings (the structure's steps in its cradle phase and after), the
// whole external and internal stages (external_steps: the external stage's
// pipeline steps), ms_longest_step (the longest single
// pipeline step of either stage, against the 50 ms frame budget), the
// detections alone (ms_detect_outside, ms_detect_inside) and the points they
// found, and peak_rss_mb (the process's peak resident memory).

#include "libcore/tests/PolygonFixtures.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/RibSupportsFDM.h"
#include "libfdm/ToolpathProcessor.h"
#include "libfdm/WingsSupportsFDM.h"
#include "libslicer/SlicingPlan.h"
#include "libsupports/BridgingSearch.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

namespace {

MetricsFDM &settings()
{
  static MetricsFDM *s_Settings = [] {
    static char home[] = "/tmp/brivo-supports-bench-XXXXXX";
    if (mkdtemp(home) != nullptr) {
      setenv("HOME", home, 1);
    }
    std::cerr.setstate(std::ios::failbit);
    MetricsFDM *m = new MetricsFDM("en", "brivo_bench_settings.txt", "bench",
                                   std::string(BRIVO_TEST_DATA_DIR) + "/printers");
    m->clearSettings();
    m->addOverhangPointList("overhang_points", "Supports");
    std::cerr.clear();
    return m;
  }();
  return *s_Settings;
}

struct t_QuietStreams
{
  std::ostringstream sink;
  std::streambuf *out = std::cout.rdbuf(sink.rdbuf());
  std::streambuf *err = std::cerr.rdbuf(sink.rdbuf());
  ~t_QuietStreams()
  {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
};

ClipperLib::Path rect(double x0, double y0, double x1, double y1)
{
  auto p = [](double x, double y) {
    return ClipperLib::IntPoint(ClipperLib::cInt(x * 1000.0), ClipperLib::cInt(y * 1000.0));
  };
  return {p(x0, y0), p(x1, y0), p(x1, y1), p(x0, y1)};
}

ClipperLib::Path circle(double cx, double cy, double r, int n)
{
  ClipperLib::Path c;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    c.push_back(ClipperLib::IntPoint(ClipperLib::cInt((cx + r * std::cos(a)) * 1000.0),
                                     ClipperLib::cInt((cy + r * std::sin(a)) * 1000.0)));
  }
  return c;
}

// Slices of a model given by its section at a height (mm, model centred at (50, 50)).
void model(int which, int &n, std::function<ClipperLib::Paths(double)> &section)
{
  if (which == 0) {
    n = 65;
    section = [](double z) {
      return z < 10.0 ? ClipperLib::Paths{rect(45, 45, 55, 55)} : ClipperLib::Paths{rect(35, 45, 65, 55)};
    };
  } else {
    n = 300;
    section = [](double z) {
      const double r = std::sqrt(std::max(0.0, 900.0 - (z - 30.0) * (z - 30.0)));
      return r < 0.3 ? ClipperLib::Paths() : ClipperLib::Paths{circle(50, 50, r, 256)};
    };
  }
}

double nowMs()
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double peakRssMb()
{
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// Args: model (0 the T shape, 1 the sphere), structure (0 wings, 1 bridges).
void BM_SupportStages(benchmark::State &state)
{
  MetricsFDM &m = settings();
  int n = 0;
  std::function<ClipperLib::Paths(double)> section;
  model(int(state.range(0)), n, section);
  UniformSlicingPlan plan;
  plan.m_Z0 = 0.0;
  plan.m_Thickness = 0.2;
  for (int i = 0; i < n; ++i) {
    t_slice_position s;
    s.bottom = 0.2 * i;
    s.top = 0.2 * (i + 1);
    plan.m_Slices.push_back(s);
  }
  LibOrn::Geometry::AAB<3, float> box(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                      LibOrn::Math::Tuple<float, 3>(100, 100, float(0.2 * n)));
  double points = 0, cradles = 0, wings = 0, external = 0, internal = 0, longest = 0, externalSteps = 0;
  double detect[2] = {0, 0}, found[2] = {0, 0};
  for (auto _ : state) {
    ToolpathProcessor::t_SliceArray slices;
    slices.allocate(uint32_t(n));
    for (int i = 0; i < n; ++i) {
      const ClipperLib::Paths p = section(0.2 * i + 0.1);
      if (!p.empty()) {
        slices[uint32_t(i)][0] = p;
      }
    }
    SupportStructure *w = state.range(1) == 0 ? static_cast<SupportStructure *>(new WingsSupportsFDM())
                                              : static_cast<SupportStructure *>(new BridgeSupportsFDM());
    w->setSettings(&m);
    RibSupportsFDM *r = new RibSupportsFDM();
    r->setSettings(&m);
    ToolpathProcessor tp(&m, LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(w),
                         LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(r), nullptr);
    BridgeSupportsFDM *bridges = dynamic_cast<BridgeSupportsFDM *>(w);
    tp.m_OverhangDetector =
        [&detect, &found](float xy, LibOrn::Math::Tuple<float, 2> corner,
                          const t_OverhangDetectorParameters &s, const ToolpathProcessor::t_Trees &trees,
                          const ToolpathProcessor::t_SlicePaths &surfaces, const SlicingPlan *p,
                          std::vector<t_overhang_point> &out, bool inside) {
          const double t0 = nowMs();
          OverhangDetectorFDM(xy, corner, s).run(trees, surfaces, p, out, inside);
          detect[inside ? 1 : 0] += nowMs() - t0;
          found[inside ? 1 : 0] = double(out.size());
        };
    m.getSetting("overhang_points")->editRare().overhang_points.clear();
    t_QuietStreams quiet;
    ToolpathProcessor::Step *st = tp.start(slices, box, box, &plan);
    bool finished = false;
    bool firstExternal = true;
    while (!finished) {
      const std::string stage = ToolpathProcessor::stageTable()[size_t(st->stage)].name;
      const bool ext = stage == "external supports", in = stage == "internal supports";
      const bool cradlePhase =
          ext && !firstExternal &&
          (bridges != nullptr ? bridges->m_CradlesStep != nullptr : w->progress() < 0.5f);
      const double t0 = nowMs();
      finished = tp.step(st);
      const double dt = nowMs() - t0;
      if (ext) {
        external += dt;
        ++externalSteps;
        if (firstExternal) {
          points += dt;
          firstExternal = false;
        } else if (cradlePhase) {
          cradles += dt;
        } else {
          wings += dt;
        }
      }
      internal += in ? dt : 0.0;
      if (ext || in) {
        longest = std::max(longest, dt);
      }
    }
    tp.done(&st);
  }
  const double k = 1.0 / double(state.iterations());
  state.counters["ms_points"] = points * k;
  state.counters["ms_cradles"] = cradles * k;
  state.counters["ms_wings"] = wings * k;
  state.counters["ms_external_stage"] = external * k;
  state.counters["external_steps"] = externalSteps * k;
  state.counters["ms_internal_stage"] = internal * k;
  state.counters["ms_longest_step"] = longest;
  state.counters["ms_detect_outside"] = detect[0] * k;
  state.counters["ms_detect_inside"] = detect[1] * k;
  state.counters["points_outside"] = found[0];
  state.counters["points_inside"] = found[1];
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_SupportStages)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The bridging search alone on n seeded random required points (x and y in
// a square whose side grows with sqrt(n), 2 points per 10 x 10 mm; z from 5
// to 60 mm), with the filament parameters, run for at most `steps` steps
// (0: to its end).  Counters: the steps run and whether the search ended,
// ms_total, ms_per_step, ms_longest_step, bridges added, peak_rss_mb.
// Args: n, steps.
void BM_BridgingSearch(benchmark::State &state)
{
  const int n = int(state.range(0));
  const int maxSteps = int(state.range(1));
  std::mt19937 rng(1234);
  const float side = 10.0f * std::sqrt(float(n) / 2.0f);
  std::uniform_real_distribution<float> xy(0.0f, side), z(5.0f, 60.0f), a(0.0f, 6.2831855f);
  t_BridgeRequired required;
  for (int i = 0; i < n; ++i) {
    const float t = a(rng);
    required.push_back(std::make_pair(LibOrn::Math::Tuple<float, 3>(xy(rng), xy(rng), z(rng)),
                                      LibOrn::Math::Tuple<float, 2>(std::cos(t), std::sin(t))));
  }
  double total = 0, longest = 0, steps = 0, ended = 0, added = 0;
  for (auto _ : state) {
    LibOrn::Memory::Pointer::AutoPtr<ScaffoldParameters> params(new ScaffoldParametersFDM(&settings()));
    params->m_Scale = LibOrn::Math::Tuple<float, 3>(1.0f, 1.0f, 1.0f);
    ScaffoldGraph graph(params);
    t_QuietStreams quiet;
    const double t0 = nowMs();
    BridgeStep *step = bridge_start(params.raw(), &graph, required, t_BridgeCradles(), t_BridgeCradles());
    bool finished = false;
    while (!finished && (maxSteps == 0 || steps < maxSteps)) {
      const double s0 = nowMs();
      finished = bridge_step(step);
      longest = std::max(longest, nowMs() - s0);
      ++steps;
    }
    bridge_done(&step);
    total = nowMs() - t0;
    ended = finished ? 1 : 0;
    added = double(graph.m_NextSearchBridgeId);
  }
  state.counters["steps"] = steps;
  state.counters["ended"] = ended;
  state.counters["ms_total"] = total;
  state.counters["ms_per_step"] = total / std::max(steps, 1.0);
  state.counters["ms_longest_step"] = longest;
  state.counters["bridges"] = added;
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_BridgingSearch)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({5000, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
