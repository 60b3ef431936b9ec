// The supports of a 20 mm overhanging part, from the fine occupancy grid
// the resin job records (0.05 mm pixels and layers, the default support
// settings) to the segments: anchors chosen as the job does (lowest cells
// of the overhangs, every second pixel, 1 mm apart), the grid scaled to
// `max_voxelization_res` 100 and 250, both synthesis phases, and the
// segments drawn into the fine support mask.
//
// The part: a 20 x 20 x 4 mm cap on a 6 x 6 mm stem, which stands on a
// 14 x 14 x 2 mm base, 20 mm high in all: the cap overhangs the plate
// around the base and the base itself under it.
//
// Counters: coarse grid cells, segments, and the process's peak resident
// memory; run one resolution per process (tests/bench_pillars.sh).

#include "libpillars/PillarsBridges.h"
#include "libpillars/State.h"
#include "libpillars/SupportVoxels.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace PillarsBridges;

namespace {

const double c_Pixel_mm = 0.05;      // xy_mm_per_pixel and z_layer_height_mm
const double c_PillarWidth_mm = 0.1; // pillar_width_mm
const double c_FilterRadius_mm = 1.0;

struct t_FineGrid
{
  t_Voxel size;
  t_Occupancy pairs;
  size_t anchors = 0;
};

bool inPart(double x, double y, double z)
{
  const auto in = [](double v, double lo, double hi) { return v >= lo && v < hi; };
  return (in(z, 16, 20) && in(x, 0, 20) && in(y, 0, 20)) || (in(z, 2, 16) && in(x, 7, 13) && in(y, 7, 13)) ||
         (in(z, 0, 2) && in(x, 3, 17) && in(y, 3, 17));
}

const t_FineGrid &fineGrid()
{
  static t_FineGrid g;
  if (!g.pairs.empty()) {
    return g;
  }
  const int w = int(20 / c_Pixel_mm), layers = int(20 / c_Pixel_mm);
  const int b = int(std::ceil(2 * c_PillarWidth_mm / c_Pixel_mm));
  g.size = {{uint32_t(w + 4 * b), uint32_t(w + 4 * b), uint32_t(layers + 1)}};
  const uint32_t X = g.size[0], Y = g.size[1], Z = g.size[2];
  g.pairs.assign(size_t(X) * Y * Z, {false, false});
  const auto at = [&](uint32_t x, uint32_t y, uint32_t z) -> std::pair<bool, bool> & {
    return g.pairs[size_t(x) + X * (size_t(y) + Y * size_t(z))];
  };
  for (uint32_t z = 0; z < uint32_t(layers); ++z) {
    for (uint32_t y = 2 * b; y < Y - 2 * b; ++y) {
      for (uint32_t x = 2 * b; x < X - 2 * b; ++x) {
        at(x, y, z).first =
            inPart((x - 2 * b + 0.5) * c_Pixel_mm, (y - 2 * b + 0.5) * c_Pixel_mm, (z + 0.5) * c_Pixel_mm);
      }
    }
  }
  // Anchors: the lowest cell of each overhang, every second pixel, none
  // within the filter radius of another (pixels and layers alike).
  const double r = c_FilterRadius_mm / c_Pixel_mm;
  std::vector<std::array<uint32_t, 3>> chosen;
  for (uint32_t z = 1; z < Z; ++z) {
    for (uint32_t y = 0; y < Y; ++y) {
      for (uint32_t x = 0; x < X; ++x) {
        if (!at(x, y, z).first || at(x, y, z - 1).first || ((X - x) & 1) == 0 || ((Y - y) & 1) == 0) {
          continue;
        }
        bool near = false;
        for (const auto &p : chosen) {
          const double dx = double(p[0]) - x, dy = double(p[1]) - y, dz = double(p[2]) - z;
          if (dx * dx + dy * dy + dz * dz < r * r) {
            near = true;
            break;
          }
        }
        if (!near) {
          at(x, y, z).second = true;
          chosen.push_back({{x, y, z}});
        }
      }
    }
  }
  g.anchors = chosen.size();
  return g;
}

long peakResidentKB()
{
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void supports(benchmark::State &state)
{
  const int resolution = int(state.range(0));
  const t_FineGrid &fine = fineGrid();
  char folder[] = "/tmp/brivo-pillars-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::string assets = std::string(BRIVO_SOURCE_DIR) + "/resources/assets";
  State::setShuffleSeed(1);
  size_t segments = 0, cells = 0, maskBits = 0;
  for (auto _ : state) {
    t_Voxel coarse, factors;
    scaledGridSize(fine.size, resolution, coarse, factors);
    t_Occupancy scaled(size_t(voxelCount(coarse)));
    t_AnchorMap anchors;
    scaleVoxels(fine.size, fine.pairs, factors, coarse, scaled, anchors);
    t_SupportSegments s;
    {
      std::ostringstream quiet;
      std::streambuf *old = std::cout.rdbuf(quiet.rdbuf());
      SupportStructurteCalculation(scaled, coarse, s, folder, assets);
      std::cout.rdbuf(old);
    }
    scaled = t_Occupancy();
    std::vector<bool> mask(size_t(voxelCount(fine.size)), false);
    t_SupportElementSizes e;
    t_PillarSettings p;
    p.pillar_width_mm = float(c_PillarWidth_mm);
    p.pillar_base_mm = 0.5f;
    p.pillar_base_width_factor = 2;
    p.bridge_width_mm = 0.1f;
    p.bridge_thickness_mm = 0.1f;
    p.z_layer_height_mm = float(c_Pixel_mm);
    e = supportElementSizes(p, float(1 / c_Pixel_mm));
    for (const t_SupportSegment &k : s) {
      const t_SupportSegment f = segmentOnFineGrid(k, coarse, factors, anchors);
      generateSupportElement(e, f.start, f.end, f.type, fine.size, mask);
    }
    segments = s.size();
    cells = size_t(voxelCount(coarse));
    maskBits = size_t(std::count(mask.begin(), mask.end(), true));
  }
  State::clearShuffleSeed();
  rmdir(folder);
  state.counters["anchors"] = double(fine.anchors);
  state.counters["coarse_cells"] = double(cells);
  state.counters["segments"] = double(segments);
  state.counters["support_voxels"] = double(maskBits);
  state.counters["peak_MB"] = double(peakResidentKB()) / 1024.0;
}

} // namespace

BENCHMARK(supports)->Arg(100)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);
