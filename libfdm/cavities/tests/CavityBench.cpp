// The cavity stage on its own: a 60 mm cube and a 60 mm sphere in 0.2 mm
// slices, three nested levels, each tearing method.  Reports the time of
// each part of a slice's work (collecting its region, the engine's step,
// the paths handed back) per slice, the total, and the process's peak
// memory.

#include "libfdm/MetricsFDM.h"
#include "libfdm/cavities/CavityWrapper.h"

#include "libcore/tests/TestHelpers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <sys/resource.h>

namespace {

const double c_SizeMm = 60.0, c_LayerMm = 0.2;

// Slice i of the model in grid units: the cube's square, or the sphere's
// circle at that height (128 vertices).
ClipperLib::Paths section(bool sphere, int i, double unit)
{
  const double z = (i + 0.5) * c_LayerMm - c_SizeMm / 2.0;
  const double r = sphere ? std::sqrt(std::max(0.0, c_SizeMm * c_SizeMm / 4.0 - z * z)) : c_SizeMm / 2.0;
  ClipperLib::Path p;
  if (sphere) {
    for (int k = 0; k < 128; ++k) {
      const double a = 2.0 * M_PI * k / 128.0;
      p.emplace_back((long long)std::lround(r * std::cos(a) / unit),
                     (long long)std::lround(r * std::sin(a) / unit), 0);
    }
  } else {
    const long long h = (long long)std::lround(r / unit);
    p = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  }
  return ClipperLib::Paths{p};
}

double seconds(std::chrono::steady_clock::time_point a)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_CavityStage(benchmark::State &state)
{
  SettingsTest::TempFolder home;
  SettingsTest::ScopedEnv env("HOME", home.path().c_str());
  std::unique_ptr<MetricsFDM> m(new MetricsFDM("en", "brivo_settings.txt", "bench", BRIVO_RESOURCES_DIR));
  m->selectPrinter("Ultimaker2");
  const bool sphere = state.range(0) != 0;
  const CavityMaker::e_TearingMethod method =
      state.range(1) != 0 ? CavityMaker::Skeletal : CavityMaker::Cross;
  const int n = int(std::lround(c_SizeMm / c_LayerMm));
  const double unit = double(m->xy_mm_per_int);
  double regionS = 0.0, engineS = 0.0, pathsS = 0.0;
  size_t walls = 0;
  for (auto _ : state) {
    std::ostringstream quiet;
    std::streambuf *out = std::cout.rdbuf(quiet.rdbuf()), *err = std::cerr.rdbuf(quiet.rdbuf());
    CavityWrapper w(0, 0.2, 1.0, 0.0, 3, true, method);
    w.setMetrics(m.get());
    w.setNumSlices(n);
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      w.addCavityRegion(i, section(sphere, i, unit), {});
    }
    regionS += seconds(t);
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      w.processSlice(i);
    }
    engineS += seconds(t);
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> P;
      std::vector<PathDependency> D;
      ClipperLib::Paths A, B, C;
      w.getPaths(i, 0.0, P, D, A, B, C, m.get());
      walls += P.size();
    }
    pathsS += seconds(t);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
  const double runs = double(state.iterations()) * n;
  state.counters["region ms/slice"] = 1e3 * regionS / runs;
  state.counters["engine ms/slice"] = 1e3 * engineS / runs;
  state.counters["paths ms/slice"] = 1e3 * pathsS / runs;
  state.counters["walls/slice"] = double(walls) / runs;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak MB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Arguments: model (0 cube, 1 sphere), tearing method (0 Cross, 1 Skeletal).
BENCHMARK(BM_CavityStage)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
