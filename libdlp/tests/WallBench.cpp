// What a layer's walls cost as they thicken, on the outlines the GPU slicer
// gives (a staircase at every pixel corner): Clipper's round offset beside
// the erosion on the pixels, for a disc 40 mm across on the default
// printer's pixels (0.04725 mm), with walls of 0.5, 4 and 8 mm; and the
// zones of a cone of such discs, all layers different, each with its core,
// as the job makes them (the rule picks the way: the offset up to 96
// pixels, the erosion beyond).

#include "libdlp/ImageSlicer/PixelErosion.h"
#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include "PixelStaircase.h"

#include <benchmark/benchmark.h>

namespace {

const double c_Pixel = 0.04725, c_Radius = 20.0 / c_Pixel;

double wallOf(const benchmark::State &state)
{
  return double(state.range(0)) / 10.0 / c_Pixel;
}

void BM_Offset(benchmark::State &state)
{
  const ClipperLib::Paths disc{staircaseDisc(0.0, 0.0, c_Radius, false)};
  const double w = wallOf(state);
  for (auto _ : state) {
    ClipperLib::Paths inner;
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(disc, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    off.Execute(inner, -w);
    benchmark::DoNotOptimize(inner);
  }
}

void BM_Erosion(benchmark::State &state)
{
  const ClipperLib::Paths disc{staircaseDisc(0.0, 0.0, c_Radius, false)};
  const double w = wallOf(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResinLayers::erodedPixels(disc, w));
  }
}

// 40 layers of a cone, its radius a pixel less every second layer, covers
// of 4 layers: per iteration the zones of every layer, on one thread.
void BM_ConeZones(benchmark::State &state)
{
  const int layers = 40;
  ResinLayers::t_PackedLayers stack;
  for (int L = 0; L < layers; ++L) {
    stack.emplace_back(ResinLayers::t_LayerPolygons{{staircaseDisc(0.0, 0.0, c_Radius - 0.5 * L, false), 0}});
  }
  const double w = wallOf(state);
  for (auto _ : state) {
    ResinLayers::ZoneBuilder z(stack);
    for (int L = 0; L < layers; ++L) {
      benchmark::DoNotOptimize(z.zones(
          L, [w](int) { return w; }, [](int) { return 4; }));
    }
  }
  state.counters["layers/s"] =
      benchmark::Counter(double(layers), benchmark::Counter::kIsIterationInvariantRate);
}

// Walls in tenths of a millimetre.
BENCHMARK(BM_Offset)->Arg(5)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Erosion)->Arg(5)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConeZones)->Arg(5)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

} // namespace
