// generateInfill on one slice of a perforated plate: 80 x 80 mm minus a
// 10 x 10 grid of 2.5 mm holes (8 mm apart), with 4 beads and with as many
// as fit.  Reports the time per slice and the process's peak resident
// memory (run one case per process for its own peak:
// --benchmark_filter=BM_PerforatedPlate/0).

#include "plugins/PluginBeadInfiller/VWCInfiller.h"

#include "plugins/PluginBeadInfiller/tests/FakeFilamentHost.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

namespace {

ClipperLib::Paths perforatedPlate()
{
  auto u = [](double mm) { return ClipperLib::cInt(std::llround(mm * 4096.0)); };
  ClipperLib::Paths s;
  s.push_back({ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(u(80), 0, 0),
               ClipperLib::IntPoint(u(80), u(80), 0), ClipperLib::IntPoint(0, u(80), 0)});
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      ClipperLib::Path hole; // clockwise
      for (int k = 63; k >= 0; --k) {
        const double a = 2 * M_PI * k / 64;
        hole.push_back(
            ClipperLib::IntPoint(u(4 + 8 * i + 2.5 * std::cos(a)), u(4 + 8 * j + 2.5 * std::sin(a)), 0));
      }
      s.push_back(hole);
    }
  }
  return s;
}

void BM_PerforatedPlate(benchmark::State &state)
{
  FakeFilamentHost host;
  PluginBeadInfiller plugin;
  plugin.addPluginSettings(host);
  host.set("vwc_num_beads_0", int(state.range(0)));
  auto infiller = plugin.createInfiller();
  infiller->m_Settings = &host;
  infiller->prepareInfill(0);
  infiller->prepareInfillForSlice(0, LibOrn::Geometry::AAB<2, int>(), 4.0f, 0.2, 0);
  const ClipperLib::Paths slice = perforatedPlate();
  size_t vertices = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<BrivoInterface::IPath>> paths;
    ClipperLib::Paths fallback;
    bool keep = false;
    infiller->generateInfill(0, 4.0f, 0.2, 0, slice, paths, keep, fallback);
    vertices = 0;
    for (const auto &p : paths) {
      vertices += size_t(p->getNumVertices());
    }
    benchmark::DoNotOptimize(paths.data());
  }
  infiller->terminateInfill(0);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["path_vertices"] = double(vertices);
}
BENCHMARK(BM_PerforatedPlate)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
