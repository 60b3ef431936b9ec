// Per-height and per-position queries run for every layer and path: they
// must stay logarithmic in the number of keys and allocate nothing.

#include "libcore/EnumerableSettings.h"

#include <benchmark/benchmark.h>

namespace {

// Times single lookups on a BenchSettings object that is filled before the timed loop starts. The
// two height benchmarks go through sweepHeights, which takes the key count from the benchmark's
// range and reports it for the complexity fit. The position benchmark reads a field of fixed size
// instead, so it has no range.
typedef BrivoInterface::EnumerableSettingsInterface I;

// The records are given the addresses of speed and mix, so those members must live as long as the
// records are used.
struct BenchSettings : public EnumerableSettings
{
  float speed = 50.0f;
  LibOrn::Math::Tuple<float, 5> mix;
  AutoPtr<t_setting_nfo> rSpeed, rMix, rField;
  explicit BenchSettings(int keys)
  {
    rSpeed = addSetting<float>(&speed, "speed", "", "G", "", 0, nullptr, e_NoUnit, e_CanBePerLayer);
    rMix = addSetting<LibOrn::Math::Tuple<float, 5>>(&mix, "mix", "", "G", "", 0, nullptr, e_NoUnit,
                                                     e_CanBePerLayer);
    rField = addSetting("field", "", "G", "", 0, nullptr, e_Percent, e_CanBeField);
    // Keys are appended in rising height, 0.2 apart: k = 8 gives height 1.6, speed 1 and ratio 2.
    for (int k = 0; k < keys; ++k) {
      rSpeed->key_values.push_back(std::make_pair(0.2 * k, double(k % 7)));
      rMix->editRare().key_ratios.push_back(
          std::make_pair(0.2f * float(k), LibOrn::Math::Tuple<float, 5>(float(k % 3))));
    }
    rField->editRare().field.allocate(64, 64, 64);
    for (uint32_t n = 0; n < rField->rare().field.size(); ++n) {
      rField->editRare().field[int(n)] = LibOrn::Math::v4b(n % 256, 0, 0, 0);
    }
    rField->editRare().field_box_mm =
        LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(0, 0, 0), LibOrn::Math::v3f(100, 100, 100));
  }
};

// Sweeps the heights of all keys with a step that is no multiple of the key
// spacing, so each query lands somewhere new.
template <class F> void sweepHeights(benchmark::State &state, F query)
{
  BenchSettings s(int(state.range(0)));
  // With 2 keys top is 0.4, so the heights alternate between 0 and 0.37, the latter above the last
  // key.
  const double top = 0.2 * double(state.range(0));
  double h = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(query(h, s));
    h += 0.37;
    if (h > top) {
      h = 0;
    }
  }
  state.SetComplexityN(state.range(0));
}

void BM_ValueAtHeight(benchmark::State &state)
{
  sweepHeights(state,
               [](double h, BenchSettings &s) { return EnumerableSettings::valueAtHeight(h, s.rSpeed); });
}
// Runs with 2, 16, 256, 4096 and 65536 keys. The fit is only reported, so slower growth shows in
// the output and fails nothing.
BENCHMARK(BM_ValueAtHeight)->RangeMultiplier(16)->Range(2, 1 << 16)->Complexity(benchmark::oLogN);

void BM_RatioAtHeight(benchmark::State &state)
{
  sweepHeights(state,
               [](double h, BenchSettings &s) { return EnumerableSettings::ratioAtHeight(h, s.rMix); });
}
BENCHMARK(BM_RatioAtHeight)->RangeMultiplier(16)->Range(2, 1 << 16)->Complexity(benchmark::oLogN);

void BM_ValueAtPosition(benchmark::State &state)
{
  BenchSettings s(1);
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        EnumerableSettings::valueAtPosition(LibOrn::Math::v3f(x, 50.0f - x, 33.0f), s.rField));
    // y is 50 - x, so positions past x = 50 lie outside the field's box and are timed as well.
    x += 0.71f;
    if (x > 100) {
      x = 0;
    }
  }
}
BENCHMARK(BM_ValueAtPosition);

} // namespace
