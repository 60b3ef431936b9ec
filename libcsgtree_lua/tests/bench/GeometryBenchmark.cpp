// Cost of the geometry behind the modelling functions: Voronoi cells of
// random sites in a cube (1,000 to 20,000: the cost should grow near
// n log n) and linear offsets of a sphere of 100,000 triangles.
// Peak memory (maximum resident set of the process so far) is reported as
// a counter.

#include "libcsgtree_lua/VorBuilder.h"

#include "libcsgtree/SceneMesh.h"
#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>

namespace {

double peakMiB()
{
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KiB, hence the division. It is a high-water mark that never falls, so
  // a benchmark also reports the peak of those run before it.
  return double(u.ru_maxrss) / 1024.0;
}

void BM_Voronoi3dSites(benchmark::State &state)
{
  std::vector<VorBuilder::t_Point> sites;
  uint64_t seed = 1;
  const auto rand = [&seed] {
    // Relies on unsigned wrap modulo 2^64; the fixed seed gives the same sites on repeated runs of
    // one build.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fit a double exactly, so the quotient stays below 1 and is never rounded up
    // to it.
    return double(seed >> 11) / double(1ULL << 53);
  };
  for (int i = 0; i < state.range(0); ++i) {
    sites.push_back(VorBuilder::t_Point(100.0 * rand(), 100.0 * rand(), 100.0 * rand()));
  }
  for (auto _ : state) {
    // Built anew in each iteration, so the time covers construction as well as getFaces, but not
    // the making of the sites.
    VorBuilder builder(sites);
    std::vector<VorCell::t_Polygon> faces;
    builder.getFaces(faces);
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["peak_MiB"] = peakMiB();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Voronoi3dSites)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// A closed latitude-longitude sphere of 2 * slices * (stacks - 1) triangles.
t_CSGTreeHandle sphereMesh(unsigned slices, unsigned stacks)
{
  const unsigned numVertices = 2 + slices * (stacks - 1);
  const unsigned numTriangles = 2 * slices * (stacks - 1);
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(numVertices, numTriangles);
  mesh->posAt(0) = LibOrn::Math::v3f(0, 0, 1);
  mesh->posAt(1) = LibOrn::Math::v3f(0, 0, -1);
  // Indices 0 and 1 are the poles, so ring 1 starts at 2. The modulo closes the seam: with 250
  // slices ring(1, 250) is 2 again, not 252, which is ring(2, 0).
  const auto ring = [&](unsigned s, unsigned k) { return 2 + (s - 1) * slices + (k % slices); };
  for (unsigned s = 1; s < stacks; ++s) {
    const double phi = M_PI * s / stacks;
    for (unsigned k = 0; k < slices; ++k) {
      const double th = 2.0 * M_PI * k / slices;
      mesh->posAt(ring(s, k)) = LibOrn::Math::v3f(float(std::sin(phi) * std::cos(th)),
                                                  float(std::sin(phi) * std::sin(th)), float(std::cos(phi)));
    }
  }
  unsigned t = 0;
  typedef LibOrn::Math::Tuple<unsigned, 3> t_Tri;
  for (unsigned k = 0; k < slices; ++k) {
    // Corners run counter-clockwise seen from outside, here and in the bands below; at the south
    // pole this takes k + 1 before k.
    mesh->triangleAt(t++) = t_Tri(0, ring(1, k), ring(1, k + 1));
    mesh->triangleAt(t++) = t_Tri(1, ring(stacks - 1, k + 1), ring(stacks - 1, k));
    // The stacks - 2 bands give two triangles each per slice, which with the two caps makes 2 *
    // (stacks - 1), so t ends at numTriangles.
    for (unsigned s = 1; s + 1 < stacks; ++s) {
      mesh->triangleAt(t++) = t_Tri(ring(s, k), ring(s + 1, k), ring(s + 1, k + 1));
      mesh->triangleAt(t++) = t_Tri(ring(s, k), ring(s + 1, k + 1), ring(s, k + 1));
    }
  }
  return t_CSGTreeHandle(new CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>(mesh),
                                          "sphere", false, ""));
}

void BM_LinearOffsetsSphere100k(benchmark::State &state)
{
  // 2 * 250 * (201 - 1) = 100,000 triangles on 50,002 vertices, made once outside the timed loop.
  const t_CSGTreeHandle sphere = sphereMesh(250, 201);
  const std::vector<LibOrn::Math::Tuple<float, 4>> offsets{
      {1.0f, 0.0f, 0.0f, 0.1f}, {0.0f, 1.0f, 0.0f, 0.1f}, {0.0f, 0.0f, 1.0f, 0.1f}};
  for (auto _ : state) {
    t_CSGTreeHandle grown = csgtree_linear_offsets(sphere, offsets);
    benchmark::DoNotOptimize(grown.raw());
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_LinearOffsetsSphere100k)->Unit(benchmark::kMillisecond);

} // namespace
