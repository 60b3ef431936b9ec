// Triangulating the slice of a perforated plate (an 80 mm square with a
// 10 x 10 grid of r = 2.5 mm holes), holes of 32 to 256 sides.

#include "PerforatedPlate.h"

#include "LibOrn/GLHelpers/Triangulate.h"

#include <benchmark/benchmark.h>

static void BM_TriangulatePerforatedPlate(benchmark::State &state)
{
  const PerforatedPlate::t_Contours plate = PerforatedPlate::slice(int(state.range(0)));
  size_t triangles = 0;
  for (auto _ : state) {
    LibOrn::GLHelpers::t_triangulate_nfo r;
    LibOrn::GLHelpers::triangulate(plate, r, 1);
    triangles = r.triangles.size();
    benchmark::DoNotOptimize(r.triangles.data());
  }
  state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_TriangulatePerforatedPlate)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
