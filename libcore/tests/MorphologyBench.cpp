// Speed of the identifier-keeping erosion and dilation on the slice of a
// perforated plate (80 x 80 mm minus a 10 x 10 grid of r = 2.5 mm holes, at
// 0.001 mm per grid unit), against Clipper's own round offset of the same
// slice, the loop sequence of a slice (a perimeter and two shells of a
// 0.4 mm nozzle) done both ways, and the parts of one erosion.
//
//   build/main/libcore/tests/libcore_geometry_bench

#include "libcore/PathTools.h"

#include "PolygonFixtures.h"

#include <benchmark/benchmark.h>

namespace {

ClipperLib::Paths numberedPlate(int holeVertices)
{
  ClipperLib::Paths plate = PolygonFixtures::perforatedPlate(holeVertices);
  PathTools::set_paths_ids(plate, 0);
  return plate;
}

void reportSize(benchmark::State &state, const ClipperLib::Paths &in)
{
  size_t vertices = 0;
  for (const ClipperLib::Path &p : in) {
    vertices += p.size();
  }
  state.counters["vertices"] = double(vertices);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices));
}

// Args: hole vertices, radius in grid units.
void BM_ErodeWithIds(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(unsigned(state.range(1)));
  ClipperLib::Paths out;
  for (auto _ : state) {
    PathTools::erodePaths(disc, plate, out);
    benchmark::DoNotOptimize(out.data());
  }
  reportSize(state, plate);
}

void BM_DilateWithIds(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(unsigned(state.range(1)));
  ClipperLib::Paths out;
  for (auto _ : state) {
    PathTools::dilatePaths(disc, plate, out);
    benchmark::DoNotOptimize(out.data());
  }
  reportSize(state, plate);
}

void BM_ClipperRoundOffset(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  ClipperLib::Paths out;
  for (auto _ : state) {
    PathTools::pathoffset(plate, -float(state.range(1)), out, ClipperLib::jtRound, 0.25);
    benchmark::DoNotOptimize(out.data());
  }
  reportSize(state, plate);
}

// A perimeter at half a nozzle inside the slice, then two shells one nozzle
// further each (0.4 mm nozzle): the offsets of one slice's loop sequence.
void BM_LoopSequenceWithIds(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  ClipperLib::Paths a, b;
  for (auto _ : state) {
    PathTools::pathoffset_with_ids(plate, -200.0, a);
    PathTools::pathoffset_with_ids(a, -400.0, b);
    PathTools::pathoffset_with_ids(b, -400.0, a);
    benchmark::DoNotOptimize(a.data());
  }
  reportSize(state, plate);
}

void BM_LoopSequenceClipper(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  ClipperLib::Paths a, b;
  for (auto _ : state) {
    PathTools::pathoffset(plate, -200.0f, a, ClipperLib::jtRound, 0.25);
    PathTools::pathoffset(a, -400.0f, b, ClipperLib::jtRound, 0.25);
    PathTools::pathoffset(b, -400.0f, a, ClipperLib::jtRound, 0.25);
    benchmark::DoNotOptimize(a.data());
  }
  reportSize(state, plate);
}

// Where the erosion that makes the third loop (where the holes reach the
// outer contour) spends its time: the convolution of the
// contours, then the union of the outlines with or without strictly simple
// output (Args: hole vertices, strictly simple 0 / 1; 2 = convolution only).
void BM_ThirdLoopParts(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  ClipperLib::Paths perimeter, shell;
  PathTools::pathoffset_with_ids(plate, -200.0, perimeter);
  PathTools::pathoffset_with_ids(perimeter, -400.0, shell);
  ClipperLib::Paths reversed = shell;
  ClipperLib::ReversePaths(reversed);
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(400);
  ClipperLib::Paths outlines(reversed.size());
  for (auto _ : state) {
    for (size_t i = 0; i < reversed.size(); ++i) {
      PathTools::blowPath(disc, reversed[i], outlines[i]);
    }
    ClipperLib::ReversePaths(outlines);
    if (state.range(1) < 2) {
      ClipperLib::Clipper c;
      c.StrictlySimple(state.range(1) == 1);
      c.ZFillFunction(&PathTools::zfill);
      c.AddPaths(outlines, ClipperLib::ptSubject, true);
      ClipperLib::Paths out;
      c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportSize(state, shell);
}

// The Boolean that follows every loop sequence (region minus the loops).
void BM_DifferenceOfSlice(benchmark::State &state)
{
  const ClipperLib::Paths plate = numberedPlate(int(state.range(0)));
  ClipperLib::Paths inner, out;
  PathTools::pathoffset_with_ids(plate, -1000.0, inner);
  for (auto _ : state) {
    PathTools::pathdifference(plate, inner, out, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out.data());
  }
  reportSize(state, plate);
}

} // namespace

BENCHMARK(BM_ErodeWithIds)->ArgsProduct({{32, 128, 512}, {200, 400}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DilateWithIds)->ArgsProduct({{32, 128, 512}, {200, 400}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipperRoundOffset)->ArgsProduct({{32, 128, 512}, {200, 400}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopSequenceWithIds)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopSequenceClipper)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThirdLoopParts)->ArgsProduct({{32, 128, 512}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DifferenceOfSlice)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
