// Loading a binary STL of one million facets (50 MB): one pass over the
// file, no per-value reads.
#include "LibOrn/Mesh/MeshFormat_stl.h"

#include "MeshTestHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Facet k sits at x = k % 1000, y = k / 1000, so facet 2345 starts at (345, 2). Normal and corners
// (48 bytes) and the attribute word (2) are written separately, since a struct of both would be
// padded to 52 bytes.
std::string writeMillionFacets(const MeshTest::TempDir &dir)
{
  const std::string path = dir.file("million.stl");
  FILE *f = fopen(path.c_str(), "wb");
  char header[80] = "benchmark";
  const uint32_t n = 1000000;
  fwrite(header, 1, 80, f);
  fwrite(&n, 4, 1, f);
  for (uint32_t k = 0; k < n; ++k) {
    const float x = float(k % 1000), y = float(k / 1000);
    const float facet[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
    const uint16_t attr = 0;
    fwrite(facet, 4, 12, f);
    fwrite(&attr, 2, 1, f);
  }
  fclose(f);
  return path;
}

// The file is written once, outside the timed loop. The mesh dies inside the loop, so freeing it
// counts towards the time.
void BM_LoadBinaryStlMillionFacets(benchmark::State &state)
{
  MeshTest::TempDir dir;
  const std::string path = writeMillionFacets(dir);
  for (auto _ : state) {
    std::unique_ptr<LibOrn::Mesh::TriangleMesh> m(LibOrn::Mesh::loadTriangleMesh(path.c_str()));
    benchmark::DoNotOptimize(m->numTriangles());
  }
  // 84 bytes of header and count plus 50 per facet.
  state.SetBytesProcessed(int64_t(state.iterations()) * (84 + 50 * 1000000LL));
}
BENCHMARK(BM_LoadBinaryStlMillionFacets)->Unit(benchmark::kMillisecond);

} // namespace
