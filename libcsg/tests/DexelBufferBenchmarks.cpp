// Speed of the dexel buffer: dexelizing and resolving a 100 mm scene of a
// few thousand triangles at 0.1 mm (1000 x 1000 pixels), then measuring
// its volume; and resolving on the processor the pushed lists of a slab
// over a tile of the resin slicer (no GL).

#include "GLTestContext.h"

#include "libcsg/DexelBuffer.h"
#include "libcsg/DexelHostResolve.h"

#include "libcsg_context/CSGScenePrimitive.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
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
    if (CSGScenePrimitive<DexelBuffer> *p =
            dynamic_cast<CSGScenePrimitive<DexelBuffer> *>(rec.m_Primitive.raw())) {
      n += p->m_Mesh.isNull() ? 0u : p->m_Mesh->numTriangles();
    }
  }
  return n;
}

// A 635-pixel tile (30 mm at the default display's pixel) of pushed lists,
// a slab's front and back in the slots of 90 % of its pixels, resolved in
// bands of 17 rows as the slicer resolves them.
void BM_HostResolveSlabTile(benchmark::State &state)
{
  const unsigned res = 635;
  const size_t pixels = size_t(res) * res;
  const size_t slots = 3 * pixels;
  const size_t reserved = Staxelizer::pushReservedRecords(res);
  std::vector<uint32_t> words(2 * pixels + 3 * reserved, 0u);
  for (size_t p = 0; p < pixels; ++p) {
    if (p % res < 572) {
      words[p] = 2;
      const size_t w = slots + 2 * Dexel::t_RawTable::c_PushSlots * p;
      words[w] = (9000000u << 1) | 1u;
      words[w + 2] = 8000000u << 1;
    }
  }
  Dexel::CSGProgram csg;
  if (!csg.parse("int val = empty;\nval = (Id[0]>0) ? 0 : val;\nreturn val;\n", 1)) {
    state.SkipWithError("the csg() body does not parse");
    return;
  }
  Dexel::HostResolver resolver;
  resolver.table.words = words.data();
  resolver.table.size = words.size();
  resolver.table.res = res;
  resolver.table.pushed = true;
  resolver.table.reserved = reserved;
  resolver.csgIds = {0};
  resolver.csg = &csg;
  Dexel::HostEvents h;
  for (auto _ : state) {
    for (unsigned y = 0; y < res; y += 17) {
      resolver.resolveRows(y, std::min(res, y + 17), h);
    }
    benchmark::DoNotOptimize(h.words.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}
BENCHMARK(BM_HostResolveSlabTile)->Unit(benchmark::kMillisecond);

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

// Kilobytes of the process's "VmRSS" (now) or "VmHWM" (peak) line; 0 when
// unreadable.  With a software OpenGL the GPU buffers are process memory.
double residentKB(const char *field)
{
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr) {
    return 0.0;
  }
  char line[256];
  double kb = 0.0;
  const size_t n = strlen(field);
  while (fgets(line, sizeof(line), f) != nullptr) {
    if (strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = atof(line + n + 1);
    }
  }
  fclose(f);
  return kb;
}

// Equal spheres of radius 5 placed by translation on a k x k x k grid 12 mm
// apart, in one brush, at the default tessellation (adaptive, factor 1):
// every sphere gets the same level, so one mesh serves them all.  Run one
// size per process (--benchmark_filter) for a meaningful peak.
void BM_DexelizeEqualSpheres(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  CSGTree_tessellated::setTesselationMode(CSGTree_tessellated::e_Adaptive);
  CSGTree_tessellated::setTesselationFactor(1.0f);
  const int k = int(state.range(0));
  std::vector<t_CSGTreeHandle> spheres;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      for (int l = 0; l < k; ++l) {
        t_CSGTreeHandle s = csgtree_sphere(5.0f);
        s->m_Transform =
            t_Matrix::translation(t_Point(12.0f * float(i), 12.0f * float(j), 12.0f * float(l))) *
            s->m_Transform;
        spheres.push_back(s);
      }
    }
  }
  t_CSGTreeHandle node(new CSGTree_brush(csgtree_array_union(spheres), 0));
  const double before = residentKB("VmRSS");
  for (auto _ : state) {
    LibOrn::Geometry::AAB<3, float> tight;
    LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
    glFinish();
    state.PauseTiming();
    std::set<const void *> meshes;
    unsigned uploaded = 0;
    for (const CSGScenePrimitiveStatus &rec : buffer->context()->m_Primitives) {
      const CSGScenePrimitive<DexelBuffer> *p =
          dynamic_cast<CSGScenePrimitive<DexelBuffer> *>(rec.m_Primitive.raw());
      if (p != nullptr && !p->m_Renderer.isNull() && meshes.insert(p->m_Renderer.raw()).second) {
        uploaded += p->m_Renderer->numIndices() / 3;
      }
    }
    state.counters["spheres"] = float(k * k * k);
    state.counters["primitives"] = float(buffer->context()->m_Primitives.size());
    state.counters["triangles_drawn"] = float(triangles(*buffer));
    state.counters["triangles_uploaded"] = float(uploaded);
    state.counters["rss_MB"] = float((residentKB("VmRSS") - before) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = float(residentKB("VmHWM") / 1024.0);
}
BENCHMARK(BM_DexelizeEqualSpheres)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
