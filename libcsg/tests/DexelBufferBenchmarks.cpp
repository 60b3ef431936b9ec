// Speed of the dexel buffer: dexelizing and resolving a 100 mm scene of a
// few thousand triangles at 0.1 mm (1000 x 1000 pixels), then measuring
// its volume.

#include "GLTestContext.h"

#include "libcsg/DexelBuffer.h"

#include "libcsg_context/CSGScenePrimitive.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

// Spheres and boxes spread over 100 x 100 x 20 mm, in two brushes; spheres
// at a fixed level of detail so that the scene has a few thousand triangles.
t_CSGTreeHandle scene()
{
  CSGTree_tessellated::setTesselationMode(CSGTree_tessellated::e_Fixed);
  CSGTree_tessellated::setTesselationFactor(5.0f);
  std::vector<t_CSGTreeHandle> a, b;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const float x = 10.0f + 80.0f / 3.0f * float(i);
      const float y = 10.0f + 80.0f / 3.0f * float(j);
      t_CSGTreeHandle s = csgtree_sphere(10.0f);
      s->m_Transform = t_Matrix::translation(t_Point(x, y, 10.0f)) * s->m_Transform;
      a.push_back(s);
      t_CSGTreeHandle c = csgtree_box(14.0f, true);
      c->m_Transform = t_Matrix::translation(t_Point(x, y, 5.0f)) * c->m_Transform;
      b.push_back(c);
    }
  }
  return csgtree_array_union({t_CSGTreeHandle(new CSGTree_brush(csgtree_array_union(a), 0)),
                              t_CSGTreeHandle(new CSGTree_brush(csgtree_array_union(b), 1))});
}

unsigned triangles(DexelBuffer &buffer)
{
  unsigned n = 0;
  for (const CSGScenePrimitiveStatus &rec : buffer.context()->m_Primitives) {
    if (CSGScenePrimitive<DexelBuffer> *p = dynamic_cast<CSGScenePrimitive<DexelBuffer> *>(rec.m_Primitive.raw())) {
      n += p->m_Mesh.isNull() ? 0u : p->m_Mesh->numTriangles();
    }
  }
  return n;
}

void BM_DexelizeAndResolve100mmAt0_1mm(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t_CSGTreeHandle node = scene();
  for (auto _ : state) {
    LibOrn::Geometry::AAB<3, float> tight;
    LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
    buffer->resolveSelf(0.001f);
    glFinish();
    state.counters["pixels_per_side"] = float(buffer->getScreenRes());
    state.counters["triangles"] = float(triangles(*buffer));
  }
}
BENCHMARK(BM_DexelizeAndResolve100mmAt0_1mm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VolumeOf100mmSceneAt0_1mm(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t_CSGTreeHandle node = scene();
  LibOrn::Geometry::AAB<3, float> tight;
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
  for (auto _ : state) {
    const DexelBuffer::t_VolumeAndCOM r = buffer->calculateVolumeAndCOM_mm3();
    benchmark::DoNotOptimize(r);
    state.counters["volume_mm3"] = float(r.x);
  }
}
BENCHMARK(BM_VolumeOf100mmSceneAt0_1mm)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
