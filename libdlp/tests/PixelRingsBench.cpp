// The polygons of the GPU slicer's contours, walks along the pixels' edges,
// by each road of PixelRings beside the strictly-simple union, on strips of
// k motifs: the walks' points grow with k, and so should the time.
//   Disc:     a disc of pixels 4k across, met once round and lowest along
//             one edge: its corners;
//   Cut:      a strip of honeycomb cells 12 pixels apart, cut through by
//             the strip's edges: an outline lowest along many edges, and
//             the cells: the union without its strictly-simple pass;
//   Pockets:  a strip of k pockets, each closed where two pixels meet at a
//             corner: an outline touching itself k times, parted k times.
// Counter: the points walked, per second.

#include "libdlp/ImageSlicer/PixelRings.h"

#include "PixelWalkFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

typedef std::vector<std::vector<bool>> t_Grid;

t_Grid disc(int k)
{
  const int n = 4 * k;
  t_Grid lit(size_t(n), std::vector<bool>(size_t(n), false));
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      lit[size_t(x)][size_t(y)] = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0) < n / 2.0;
    }
  }
  return lit;
}

t_Grid cut(int k)
{
  const double pitch = 12.0;
  return honeycombWalls(int(pitch) * k, 4 * int(pitch * std::sqrt(3.0) / 2.0), pitch, 2.0);
}

// A band of 4 squares of 4 pixels high, k motifs long: each motif 3 squares
// wide, without its lower left square (open to the band's lower edge) and
// the square above and to the right of it, the pocket, which meets it at a
// corner.
t_Grid pockets(int k)
{
  const int s = 4;
  t_Grid lit(size_t(3 * s * k), std::vector<bool>(size_t(4 * s), true));
  for (int x = 0; x < 3 * s * k; ++x) {
    const int u = x % (3 * s);
    for (int y = 0; y < 2 * s; ++y) {
      lit[size_t(x)][size_t(y)] = !((u < s && y < s) || (u >= s && u < 2 * s && y >= s));
    }
  }
  return lit;
}

enum e_Road
{
  e_PixelRings,
  e_Union
};

template <t_Grid (*t_Make)(int)> void rings(benchmark::State &state)
{
  const std::vector<Slicer::s_contour> walks = walksAround(t_Make(int(state.range(0))), false, 0);
  std::vector<ClipperLib::Path> paths;
  size_t points = 0;
  for (const Slicer::s_contour &w : walks) {
    paths.emplace_back();
    for (const auto &p : w.points) {
      paths.back().push_back(ClipperLib::IntPoint(p[0], p[1], 0));
    }
    points += w.points.size();
  }
  ResinLayers::PixelRings pixelRings;
  ClipperLib::Paths out;
  size_t polygons = 0;
  for (auto _ : state) {
    polygons = 0;
    for (const ClipperLib::Path &p : paths) {
      if (state.range(1) == e_PixelRings) {
        pixelRings.simplify(p, out);
      } else {
        ClipperLib::SimplifyPolygon(p, out, ClipperLib::pftEvenOdd);
      }
      polygons += out.size();
    }
    benchmark::DoNotOptimize(polygons);
  }
  state.counters["points/s"] =
      benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = double(points);
  state.counters["polygons"] = double(polygons);
}

void roads(benchmark::internal::Benchmark *b)
{
  for (const int road : {e_PixelRings, e_Union}) {
    // The union's quadratic pass takes minutes beyond.
    for (int k = 8; k <= (road == e_Union ? 128 : 512); k *= 4) {
      b->Args({k, road});
    }
  }
  b->ArgNames({"k", "union"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(rings, disc)->Apply(roads);
BENCHMARK_TEMPLATE(rings, cut)->Apply(roads);
BENCHMARK_TEMPLATE(rings, pockets)->Apply(roads);
