// Fill rate of the fragment lists: a scene of many mesh primitives (spheres
// and boxes) inserted at 512 x 512; reports fragments inserted per second.
// Run under a display (xvfb-run -a) like the GL tests.

#include "TestDraw.h"

#include "GLTestContext.h"

#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

// n x n spheres and boxes over 100 mm, each with its own key-sharing mesh.
t_CSGTreeHandle manyPrimitives(int n)
{
  std::vector<t_CSGTreeHandle> items;
  const float step = 100.0f / float(n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      t_CSGTreeHandle p = ((i + j) % 2 == 0) ? csgtree_sphere(step * 0.6f) : csgtree_box(step * 0.9f, true);
      p->m_Transform = t_Matrix::translation(t_Point(step * (float(i) + 0.5f), step * (float(j) + 0.5f),
                                                     50.0f + 10.0f * float((i * 7 + j * 3) % 5))) *
                       p->m_Transform;
      items.push_back(p);
    }
  }
  return csgtree_array_union(items);
}

void BM_FillManyPrimitives(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int n = int(state.range(0));
  RasterizablePrimitiveFactory factory(64);
  TestDraw::registerMeshes(factory);
  CSGProcessingContext ctx;
  ctx.m_Tree = manyPrimitives(n);
  ctx.realizeCSGTree(factory);
  const Frustum frustum = Frustum::orthographicProcessingFrustum(ctx.getBoundingBox(t_Matrix()), 0);
  TestDraw::IdStaxelizer stax;
  stax.initialize(512, 1 << 20);
  // One regrowth by the count the first pass needed, as the dexel buffer does.
  if (!TestDraw::drawScene(stax, ctx, frustum)) {
    stax.setNumRecords(stax.readBackNumInserted());
  }
  ctx.flagAllPrimitivesAsNotRasterized();
  double fragments = 0;
  for (auto _ : state) {
    stax.clear();
    ctx.flagAllPrimitivesAsNotRasterized();
    if (!TestDraw::drawScene(stax, ctx, frustum)) {
      state.SkipWithError("fragment table overflow");
      return;
    }
    fragments += double(stax.readBackNumInserted());
  }
  state.counters["primitives"] = double(ctx.m_Primitives.size());
  state.counters["fragments_per_second"] = benchmark::Counter(fragments, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillManyPrimitives)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
