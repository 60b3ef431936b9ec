// Loading a print profile clears every record and reads every setting back
// from Lua: it runs on every printer, profile or material change and before
// every G-code file, and must stay well under 100 ms.

#include "libfdm/MetricsFDM.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::string printersFolder()
{
  return std::string(BRIVO_TEST_DATA_DIR) + "/printers";
}

MetricsFDM &settings()
{
  static MetricsFDM *s_Settings = [] {
    // The per-user files go to a folder of the benchmark's own.
    static char home[] = "/tmp/brivo-fdm-bench-XXXXXX";
    if (mkdtemp(home) != nullptr) {
      setenv("HOME", home, 1);
    }
    MetricsFDM *m = new MetricsFDM("en", "brivo_bench_settings.txt", "bench", printersFolder());
    m->selectPrinter("TestPrinter");
    return m;
  }();
  return *s_Settings;
}

void BM_LoadProfileSettings(benchmark::State &state)
{
  MetricsFDM &m = settings();
  std::cerr.setstate(std::ios::failbit);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.loadProfileSettings());
  }
  std::cerr.clear();
}
BENCHMARK(BM_LoadProfileSettings)->Unit(benchmark::kMillisecond);

void BM_ClearSettings(benchmark::State &state)
{
  MetricsFDM &m = settings();
  for (auto _ : state) {
    m.clearSettings();
  }
}
BENCHMARK(BM_ClearSettings)->Unit(benchmark::kMillisecond);

void BM_CreateGCodeLuaState(benchmark::State &state)
{
  MetricsFDM &m = settings();
  std::cerr.setstate(std::ios::failbit);
  for (auto _ : state) {
    lua_State *L = m.createGCodeLuaState();
    MetricsFDM::endExecuteSettingsScripts(&L);
  }
  std::cerr.clear();
}
BENCHMARK(BM_CreateGCodeLuaState)->Unit(benchmark::kMillisecond);

void BM_WriteSettingsToLuaState(benchmark::State &state)
{
  MetricsFDM &m = settings();
  std::cerr.setstate(std::ios::failbit);
  for (auto _ : state) {
    lua_State *L = m.createGCodeLuaState();
    m.writeSettingsToLuaState(L);
    MetricsFDM::endExecuteSettingsScripts(&L);
  }
  std::cerr.clear();
}
BENCHMARK(BM_WriteSettingsToLuaState)->Unit(benchmark::kMillisecond);

void BM_Construct(benchmark::State &state)
{
  std::cout.setstate(std::ios::failbit);
  std::cerr.setstate(std::ios::failbit);
  for (auto _ : state) {
    MetricsFDM m("en", "brivo_bench_settings.txt", "bench", printersFolder());
    benchmark::DoNotOptimize(m.settings().size());
  }
  std::cout.clear();
  std::cerr.clear();
}
BENCHMARK(BM_Construct)->Unit(benchmark::kMillisecond);

} // namespace
