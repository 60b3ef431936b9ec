// Speed of the whole-tree walks on long union chains, and of cached
// tessellation.

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_sphere.h"
#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

namespace {

// Left-deep chain: each step unions the result so far with the same leaf handle, so depth 3 makes
// three nested unions over one shared sphere, and depth 0 returns the leaf itself.
t_CSGTreeHandle chain(int depth)
{
  t_CSGTreeHandle leaf = csgtree_sphere(1);
  t_CSGTreeHandle c = leaf;
  for (int i = 0; i < depth; ++i) {
    c = csgtree_union(c, leaf);
  }
  return c;
}

void BM_WalkText(benchmark::State &state)
{
  // Built before the timed loop, so the cost of making the chain stays out of the figures.
  t_CSGTreeHandle c = chain(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CSGTreeVisitor::toString(c));
  }
}
BENCHMARK(BM_WalkText)->Arg(1000)->Arg(100000);

void BM_WalkBox(benchmark::State &state)
{
  t_CSGTreeHandle c = chain(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CSGTreeVisitor::bbox(c));
  }
}
BENCHMARK(BM_WalkBox)->Arg(1000)->Arg(100000);

void BM_WalkCloneAndRelease(benchmark::State &state)
{
  t_CSGTreeHandle c = chain(int(state.range(0)));
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so releasing it is timed along with cloning it.
    t_CSGTreeHandle copy(CSGTreeVisitor::clone(c));
    benchmark::DoNotOptimize(copy.raw());
  }
}
BENCHMARK(BM_WalkCloneAndRelease)->Arg(1000)->Arg(100000);

void BM_NodeClone(benchmark::State &state)
{
  t_CSGTreeHandle c = chain(int(state.range(0)));
  for (auto _ : state) {
    t_CSGTreeHandle copy(c->clone());
    benchmark::DoNotOptimize(copy.raw());
  }
}
BENCHMARK(BM_NodeClone)->Arg(1000)->Arg(100000);

// A sphere whose scale wobbles within the 10 % tolerance keeps its mesh.
void BM_TessellateWithinHysteresis(benchmark::State &state)
{
  CSGTree_sphere sphere;
  float s = 20.0f;
  for (auto _ : state) {
    // Alternates 21, 20, 21 and so on, a step of about 5 %; the sphere lives outside the loop so
    // that its state carries from one call to the next.
    s = (s == 20.0f) ? 21.0f : 20.0f;
    sphere.tessellate(CSGTree::t_Matrix::scale(LibOrn::Math::Tuple<float, 3>(s, s, s)));
  }
}
BENCHMARK(BM_TessellateWithinHysteresis);

// New nodes of an already cached level: a cache lookup each.
void BM_TessellateCachedLevel(benchmark::State &state)
{
  for (auto _ : state) {
    // A fresh node per iteration carries nothing over from the previous one.
    CSGTree_sphere sphere;
    sphere.m_Transform = CSGTree::t_Matrix::scale(LibOrn::Math::Tuple<float, 3>(20, 20, 20));
    benchmark::DoNotOptimize(sphere.mesh().raw());
  }
}
BENCHMARK(BM_TessellateCachedLevel);

} // namespace
