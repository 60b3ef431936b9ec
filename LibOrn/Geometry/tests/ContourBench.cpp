// Speed of contour extraction and of the three simplifications on a
// 512 x 512 grid of disks and on the contours it yields.

#include "LibOrn/Geometry/Contour.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace LibOrn::Geometry::Contour;

namespace {

const int c_Size = 512;

// Each of the 8 x 8 tiles of 64 cells holds one disk, centred 32 cells in. The radius is 10 plus
// tile column plus tile row, from 10 up to 10 + 7 + 7 = 24, so the modulo has no effect at this
// size. Staying below 32 keeps the 64 disks apart as separate regions.
std::vector<unsigned char> disks()
{
  std::vector<unsigned char> g(size_t(c_Size) * c_Size, 0);
  for (int y = 0; y < c_Size; ++y) {
    for (int x = 0; x < c_Size; ++x) {
      const int cx = (x / 64) * 64 + 32, cy = (y / 64) * 64 + 32;
      const int r = 10 + (x / 64 + y / 64) % 20;
      g[size_t(x + y * c_Size)] = ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) ? 1 : 0;
    }
  }
  return g;
}

std::vector<v2i> bigRing()
{
  std::vector<unsigned char> one(size_t(c_Size) * c_Size, 0);
  for (int y = 16; y < c_Size - 16; ++y) {
    for (int x = 16; x < c_Size - 16; ++x) {
      // Radius 230 around (256, 256) stays between 26 and 486 on both axes, inside the scanned
      // margin of 16, so the border does not cut the outline and there is a single contour.
      const int dx = x - c_Size / 2, dy = y - c_Size / 2;
      one[size_t(x + y * c_Size)] = (dx * dx + dy * dy < 230 * 230) ? 1 : 0;
    }
  }
  std::vector<std::vector<v3i>> contours;
  extract(Array2DRemap(one.data(), c_Size, c_Size, 1, 0, 0, false), e_NotEqual, e_NotEqual, 1, contours);
  std::vector<v2i> path;
  convertContourIntoPixelCornerPath(contours.front(), path);
  // The corner path ends by repeating its first point; dropping it leaves the ring without that
  // duplicate.
  path.pop_back();
  return path;
}

void BM_Extract(benchmark::State &state)
{
  const std::vector<unsigned char> g = disks();
  const Array2DRemap map(g.data(), c_Size, c_Size, 1, 0, 0, false);
  for (auto _ : state) {
    // extract appends to its output, so a list that outlived the iteration would keep growing.
    std::vector<std::vector<v3i>> contours;
    extract(map, e_NotEqual, e_NotEqual, 1, contours);
    benchmark::DoNotOptimize(contours.data());
  }
}
BENCHMARK(BM_Extract);

void BM_SimplifyDP(benchmark::State &state)
{
  const std::vector<v2i> ring = bigRing();
  std::vector<v2i> out;
  for (auto _ : state) {
    simplifyDP(ring, out, 1.0f);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SimplifyDP);

void BM_SimplifyOpen(benchmark::State &state)
{
  const std::vector<v2i> ring = bigRing();
  for (auto _ : state) {
    std::vector<v2i> out;
    simplify(ring, out, 1.0f);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SimplifyOpen);

void BM_SimplifyVA(benchmark::State &state)
{
  const std::vector<v2i> ring = bigRing();
  std::vector<v2i> out;
  for (auto _ : state) {
    simplifyVA(ring, out, 2.0f, e_AreaAngle);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SimplifyVA);

} // namespace
