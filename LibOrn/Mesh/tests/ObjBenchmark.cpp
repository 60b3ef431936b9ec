// Loading an OBJ of one million triangles (a 708 x 708 grid of quads with
// texture coordinates, 25 MB of text): parsing, vertex sharing and the
// normals computed for a file without any.
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

std::string writeMillionTriangles(const MeshTest::TempDir &dir)
{
  const std::string path = dir.file("million.obj");
  FILE *f = fopen(path.c_str(), "w");
  const int n = 708; // 707 x 707 quads, 999698 triangles
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      fprintf(f, "v %g %g %g\nvt %g %g\n", x * 0.1, y * 0.1, 0.01 * ((x * y) % 7), x / double(n),
              y / double(n));
    }
  }
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
      fprintf(f, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
    }
  }
  fclose(f);
  return path;
}

void BM_LoadObjMillionTriangles(benchmark::State &state)
{
  MeshTest::TempDir dir;
  const std::string path = writeMillionTriangles(dir);
  for (auto _ : state) {
    std::unique_ptr<LibOrn::Mesh::TriangleMesh> m(LibOrn::Mesh::loadTriangleMesh(path.c_str()));
    benchmark::DoNotOptimize(m->numTriangles());
  }
}
BENCHMARK(BM_LoadObjMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
