// Loading one MAP brush of many sides: the cost must grow as n log n in the
// sides, whether they repeat a few planes (a box written over and over) or
// each bound a face of their own (planes tangent to a sphere).
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// A side "( a b c d ) ( ( 1 0 0 ) ( 0 1 0 ) ) "m" 0 0 0"; in the file the
// brush is where a x + b y + c z + d < 0.
void writeSide(FILE *f, double a, double b, double c, double d)
{
  fprintf(f, "  ( %.9g %.9g %.9g %.9g ) ( ( 1 0 0 ) ( 0 1 0 ) ) \"m\" 0 0 0\n", a, b, c, d);
}

std::string writeBrush(const MeshTest::TempDir &dir, int sides, bool sphere)
{
  const std::string path = dir.file(sphere ? "sphere.map" : "box.map");
  FILE *f = fopen(path.c_str(), "w");
  fprintf(f, "Version 2\n{\n\"classname\" \"worldspawn\"\n {\n brushDef3\n {\n");
  for (int i = 0; i < sides; ++i) {
    if (sphere) {
      // Fibonacci points on the unit sphere: normals of nearly equal faces.
      const double z = 1.0 - (2.0 * i + 1.0) / sides, r = std::sqrt(1.0 - z * z);
      const double a = i * M_PI * (3.0 - std::sqrt(5.0));
      writeSide(f, r * std::cos(a), r * std::sin(a), z, -50.0);
    } else {
      const int axis = i % 3;
      const double sign = (i / 3) % 2 == 0 ? 1.0 : -1.0;
      writeSide(f, axis == 0 ? sign : 0.0, axis == 1 ? sign : 0.0, axis == 2 ? sign : 0.0, -10.0);
    }
  }
  fprintf(f, " }\n }\n}\n");
  fclose(f);
  return path;
}

void loadBrush(benchmark::State &state, bool sphere)
{
  MeshTest::TempDir dir;
  const std::string path = writeBrush(dir, int(state.range(0)), sphere);
  for (auto _ : state) {
    try {
      std::unique_ptr<LibOrn::Mesh::TriangleMesh> m(LibOrn::Mesh::loadTriangleMesh(path.c_str()));
      benchmark::DoNotOptimize(m->numTriangles());
    } catch (const LibOrn::Errors::Fatal &e) {
      // Older Google Benchmark keeps the pointer it is given.
      static std::string s_Error;
      s_Error = e.message();
      state.SkipWithError(s_Error.c_str());
      break;
    }
  }
  state.SetComplexityN(state.range(0));
}

// 1250 to 20000 sides, doubling.
void sideCounts(benchmark::internal::Benchmark *b)
{
  for (int n = 1250; n <= 20000; n *= 2) {
    b->Arg(n);
  }
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

void BM_MapBrushOfRepeatedPlanes(benchmark::State &state)
{
  loadBrush(state, false);
}
BENCHMARK(BM_MapBrushOfRepeatedPlanes)->Apply(sideCounts);

void BM_MapBrushTangentToASphere(benchmark::State &state)
{
  loadBrush(state, true);
}
BENCHMARK(BM_MapBrushTangentToASphere)->Apply(sideCounts);

} // namespace
