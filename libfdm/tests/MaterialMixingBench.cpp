// Speed of colour mixing on a 40 mm cube: 200 layers of 0.2 mm, each with a
// shield ring, three perimeters and lines infill every 2 mm, three base
// filaments and a field whose mix changes along x and z (so each layer
// spans a line of colours and the optimiser has a simplex to fit).
//
//   build/main/libfdm/tests/libfdm_mixing_bench
//
// BM_MixingCube/0 runs with the optimiser off, /1 with it on; counters:
// ms per layer, ms in total, micro-layers, paths written and the peak
// resident memory of the process (MB).

#include "libfdm/MaterialMixing.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef MaterialMixing::t_LayerPtr t_LayerPtr;
typedef MaterialMixing::t_PathPtr t_PathPtr;
typedef Path::t_Vertex v2i;

int units(double mm)
{
  return int(mm * 1000.0);
}

std::vector<v2i> ring(double lo, double hi)
{
  return {v2i(units(lo), units(lo)), v2i(units(hi), units(lo)), v2i(units(hi), units(hi)),
          v2i(units(lo), units(hi)), v2i(units(lo), units(lo))};
}

std::vector<t_LayerPtr> cubeLayers()
{
  std::vector<t_LayerPtr> layers;
  for (int l = 0; l < 200; ++l) {
    t_LayerPtr layer(new Layer(l, 0.0, 0.2 * l, 0.2 * (l + 1)));
    layer->addPath(t_PathPtr(new Path(ring(-4.0, 44.0), e_Shield, 0, -1, true)));
    for (int k = 0; k < 3; ++k) {
      layer->addPath(t_PathPtr(new Path(ring(0.2 + 0.4 * k, 39.8 - 0.4 * k), e_Perimeter, 0, 0, true)));
    }
    for (double y = 2.0; y < 38.5; y += 2.0) {
      layer->addPath(t_PathPtr(
          new Path({v2i(units(1.2), units(y)), v2i(units(38.8), units(y))}, e_Infill, 0, 0, false)));
    }
    layers.push_back(layer);
  }
  return layers;
}

// 16 x 1 x 16 cells over the cube: filament 0 grows along x, filament 1
// along z over what is left.
MaterialMixing::t_Grid gradient()
{
  MaterialMixing::t_Grid g;
  g.allocate(16, 1, 16);
  for (int z = 0; z < 16; ++z) {
    for (int x = 0; x < 16; ++x) {
      const double a = x / 15.0, b = (1.0 - a) * z / 15.0;
      g.at(x, 0, z) = LibOrn::Math::Tuple<unsigned char, 4>((unsigned char)(a * 255.0 + 0.5),
                                                            (unsigned char)(b * 255.0 + 0.5), 0, 0);
    }
  }
  return g;
}

double peakMegabytes()
{
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_MixingCube(benchmark::State &state)
{
  // One nozzle mixing three filaments, the test printer's other defaults.
  typedef LibOrn::Math::Matrix4x4<float> M4;
  t_MixingParameters params;
  params.field = std::make_shared<const MaterialMixing::t_Grid>(gradient());
  params.fieldTransform = M4::scale(LibOrn::Math::Tuple<float, 3>(1.0f / 40.0f, 1.0f, 1.0f / 40.0f));
  params.numBaseFilaments = 3;
  params.minRatio = 0.05f;
  params.enableOptimizer = state.range(0) != 0;
  // The slice of every layer: the cube's 40 mm square.
  MaterialMixing::t_BrushPaths slice;
  slice[0] = ClipperLib::Paths{
      ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(units(40), 0),
                       ClipperLib::IntPoint(units(40), units(40)), ClipperLib::IntPoint(0, units(40))}};
  const std::vector<MaterialMixing::t_BrushPaths> contours(200, slice);
  double ms = 0.0;
  size_t paths = 0, micro = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<t_LayerPtr> layers = cubeLayers();
    state.ResumeTiming();
    // The diagnostics go to the console; they are part of the cost.
    std::cerr.setstate(std::ios::failbit);
    std::cout.setstate(std::ios::failbit);
    const auto t0 = std::chrono::steady_clock::now();
    MaterialMixing mixing(params);
    mixing.run(layers, contours);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::cerr.clear();
    std::cout.clear();
    paths = micro = 0;
    for (size_t l = 0; l < layers.size(); ++l) {
      paths += layers[l]->getPaths().size();
      micro += size_t(mixing.m_Layers[l].num_micro_layers);
    }
  }
  state.counters["ms_per_layer"] = ms / 200.0;
  state.counters["ms_total"] = ms;
  state.counters["micro_layers"] = double(micro);
  state.counters["paths"] = double(paths);
  state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_MixingCube)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
