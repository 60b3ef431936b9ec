// Speed of the G-code writer through the Ultimaker 2 profile: layers of a
// 20 mm square with its perimeter and a zigzag at 0.4 mm (about 100 moves a
// layer), written to a temporary folder.  Reports moves per second; the run
// of 10 layers shows the fixed cost of a file (the profile's state with every
// setting), the run of 1000 layers the cost per move.
//
// BM_WritePlate writes the layers the toolpath processor makes of the
// perforated plate (80 x 80 mm, 100 holes, 40 layers: walls, covers,
// infill, travels and retractions) with the profile's built-in moves
// (argument 1) or with a profile call per move (argument 0); it reports
// lines per second.
//
//   build/main/libfdm/GCode/tests/libfdm_gcode_bench [--benchmark_filter=Plate]

#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/GCodeParametersFDM.h"
#include "libfdm/MetricsFDM.h"

#include "ProcessedLayers.h"

#include "libcore/tests/TestHelpers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

typedef Path::t_Vertex V;

std::vector<GCode::t_LayerPtr> squareLayers(int count, int &moves)
{
  std::vector<GCode::t_LayerPtr> layers;
  const int side = 20000, step = 400;
  moves = 0;
  for (int l = 0; l < count; ++l) {
    GCode::t_LayerPtr layer(new Layer(l, 0.0, l * 0.2, (l + 1) * 0.2));
    std::vector<V> square = {V(0, 0), V(side, 0), V(side, side), V(0, side), V(0, 0)};
    layer->addPath(LibOrn::Memory::Pointer::AutoPtr<Path>(new Path(square, e_Perimeter, 0, 0, true)));
    std::vector<V> zig;
    for (int k = 0; k * step <= side - 2 * step; ++k) {
      const int c = step + k * step;
      zig.push_back(l % 2 ? V(k % 2 ? side - step : step, c) : V(c, k % 2 ? side - step : step));
      zig.push_back(l % 2 ? V(k % 2 ? step : side - step, c) : V(c, k % 2 ? step : side - step));
    }
    layer->addPath(
        LibOrn::Memory::Pointer::AutoPtr<Path>(new Path({V(0, 0), zig.front()}, e_Travel, 0, -1, false)));
    layer->addPath(LibOrn::Memory::Pointer::AutoPtr<Path>(new Path(zig, e_Infill, 0, 0, false)));
    moves += 5 + int(zig.size()) + 1;
    layers.push_back(layer);
  }
  return layers;
}

// Writes `layers` to `out` with the Ultimaker 2 profile, the console
// output dropped.
void writeUltimaker2(MetricsFDM &m, const std::vector<GCode::t_LayerPtr> &layers, const std::string &out,
                     bool builtinMoves)
{
  ProcessedLayers::t_Quiet quiet;
  // As the job does: the record read from the settings for each file.
  GCode g(layers, gcodeParameters(m, layers), std::make_shared<GCodeProfileSettingsFDM>(m),
          GCode::t_Vec2(10.0f, 10.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1, false, nullptr, nullptr);
  g.allowBuiltinMoves(builtinMoves);
  bool more = g.startWriting(out.c_str());
  while (more) {
    more = g.stepWriting();
  }
}

void BM_WriteUltimaker2(benchmark::State &state)
{
  SettingsTest::TempFolder home;
  SettingsTest::ScopedEnv env("HOME", home.path().c_str());
  std::unique_ptr<MetricsFDM> m(new MetricsFDM("en", "brivo_settings.txt", "bench", BRIVO_RESOURCES_DIR));
  m->selectPrinter("Ultimaker2");
  int moves = 0;
  const auto layers = squareLayers(int(state.range(0)), moves);
  const std::string out = home.file("bench.gcode");
  for (auto _ : state) {
    writeUltimaker2(*m, layers, out, true);
  }
  state.counters["moves/s"] =
      benchmark::Counter(double(moves), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WritePlate(benchmark::State &state)
{
  SettingsTest::TempFolder home;
  SettingsTest::ScopedEnv env("HOME", home.path().c_str());
  std::unique_ptr<MetricsFDM> m(new MetricsFDM("en", "brivo_settings.txt", "bench", BRIVO_RESOURCES_DIR));
  m->selectPrinter("Ultimaker2");
  const auto layers = ProcessedLayers::plate(*m, 40);
  const std::string out = home.file("plate.gcode");
  for (auto _ : state) {
    writeUltimaker2(*m, layers, out, state.range(0) != 0);
  }
  std::ifstream written(out);
  const auto lines =
      std::count(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>(), '\n');
  state.counters["lines"] = double(lines);
  state.counters["lines/s"] =
      benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// The numbers of moves (printer millimetres, 3 and 6 decimals) by the
// writer's formatter (argument 1) and by the standard library's to_chars.
void BM_FormatNumbers(benchmark::State &state)
{
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    values.push_back(0.0137 * i * i / 97.0 + 0.001 * i);
  }
  char text[GCodeBuiltinMoves::c_MaxNumber];
  size_t total = 0;
  for (auto _ : state) {
    for (double v : values) {
      if (state.range(0) != 0) {
        total += GCodeBuiltinMoves::formatFixed(v, 3, text) + GCodeBuiltinMoves::formatFixed(v, 6, text);
      } else {
        total += size_t(std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, 3).ptr - text);
        total += size_t(std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, 6).ptr - text);
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["numbers/s"] =
      benchmark::Counter(2.0 * double(values.size()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_FormatNumbers)->Arg(0)->Arg(1);
BENCHMARK(BM_WriteUltimaker2)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
