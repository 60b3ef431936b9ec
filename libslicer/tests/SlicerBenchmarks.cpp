// Speed and memory of the two slicers on a 100 mm part (a sphere with a
// square through hole in brush 0, a torus around its equator in brush 1;
// about 60000 triangles) cut into 0.2 mm layers: the dexel slicer at 0.05 mm pixels, in
// one tile and in 25 mm tiles, and the polygon slicer at its default
// 0.001 mm unit.  Counters: slices, contours, the dexel slicer's peak edge
// count and edge-set bytes (and what std::set nodes would take for them),
// and the process's peak resident size.  Peak resident size is a
// high-water mark of the whole process: run one benchmark per process
// (--benchmark_filter) to read it per slicer.  Run under xvfb-run -a.

#include "GLTestContext.h"
#include "SlicerTestScenes.h"

#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/GapClosing.h"

#include "libcsgtree/engine.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>

using SlicerTest::t_Box;
using SlicerTest::t_Point;

namespace {

t_CSGTreeHandle part()
{
  t_CSGTreeHandle ball = csgtree_difference(SlicerTest::sphereMesh(50.0f, 64, t_Point(50, 50, 50)),
                                            SlicerTest::boxMesh(t_Point(40, 40, -1), t_Point(60, 60, 101)));
  t_CSGTreeHandle ring = SlicerTest::torusMesh(48.0f, 7.0f, 160, 40, t_Point(50, 50, 50));
  return csgtree_union(SlicerTest::brush(ball, 0), SlicerTest::brush(ring, 1));
}

double peakResidentMB()
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

size_t countContours(const Slicer &slicer)
{
  size_t n = 0;
  for (uint32_t i = 0; i < slicer.m_Contours.size(); ++i) {
    n += slicer.m_Contours[int(i)].size();
  }
  return n;
}

void BM_DexelSlicer100mmAt0_05mm(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t_CSGTreeHandle tree = part();
  const t_Box model = SlicerTest::sceneBox(tree);
  t_Box tight = model;
  tight.mins.z -= 0.01f;
  tight.maxs.z += 0.01f;
  const UniformSlicingPlanner planner(model, 0.2);
  CSGTreeDexelSlicer slicer;
  // Seconds per stage: rendering, reading back into edges, contouring.
  double seconds[3] = {0.0, 0.0, 0.0};
  for (auto _ : state) {
    Slicer::Step *s =
        slicer.start(0.05f, planner.getSlicingPlan(), tree, model, tight, false, 0.0f, float(state.range(0)));
    for (bool finished = false; !finished;) {
      const int stage = int(dynamic_cast<CSGTreeDexelSlicer_Step *>(s)->current);
      const auto t0 = std::chrono::steady_clock::now();
      finished = slicer.step(s);
      seconds[stage] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    slicer.done(&s);
  }
  state.counters["render_s"] = seconds[0];
  state.counters["read_back_s"] = seconds[1];
  state.counters["contour_s"] = seconds[2];
  state.counters["slices"] = double(slicer.m_Contours.size());
  state.counters["contours"] = double(countContours(slicer));
  state.counters["peak_edges"] = double(slicer.peakEdgeCount());
  state.counters["edge_set_MB"] = double(slicer.peakEdgeBytes()) / 1048576.0;
  state.counters["as_std_set_MB"] = double(slicer.peakEdgeCount() * DexelEdgeSet::c_SetNodeBytes) / 1048576.0;
  state.counters["peak_rss_MB"] = peakResidentMB();
}
BENCHMARK(BM_DexelSlicer100mmAt0_05mm)->Arg(0)->Arg(25)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PolygonSlicer100mm(benchmark::State &state)
{
  t_CSGTreeHandle tree = part();
  const t_Box model = SlicerTest::sceneBox(tree);
  const UniformSlicingPlanner planner(model, 0.2);
  CSGTreePolygonSlicer slicer;
  for (auto _ : state) {
    slicer.run(planner.getSlicingPlan(), tree, t_Point(model.mins.x, model.mins.y, model.mins.z));
  }
  state.counters["slices"] = double(slicer.m_Contours.size());
  state.counters["contours"] = double(countContours(slicer));
  state.counters["peak_rss_MB"] = peakResidentMB();
}
BENCHMARK(BM_PolygonSlicer100mm)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Gap closing -------------------------------------------------------------------------
// One slice of the 100 x 100 mm plate with 12 x 12 holes of 2.5 mm radius
// as the polygon slicer hands it to the closing (128 points a hole, 1 um
// units): the direct route against Clipper's two offsets.

ClipperLib::Paths perforatedSlice()
{
  ClipperLib::Paths P = {{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(100000, 0),
                          ClipperLib::IntPoint(100000, 100000), ClipperLib::IntPoint(0, 100000)}};
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      ClipperLib::Path h;
      for (int k = 0; k < 128; ++k) {
        const double a = -2.0 * M_PI * k / 128.0;
        h.push_back(ClipperLib::IntPoint(
            ClipperLib::cInt(std::lround(100000.0 / 12 * (i + 0.5) + 2500.0 * std::cos(a))),
            ClipperLib::cInt(std::lround(100000.0 / 12 * (j + 0.5) + 2500.0 * std::sin(a)))));
      }
      P.push_back(h);
    }
  }
  return P;
}

// `route`: GapClosing::close (the direct route on this slice) or
// GapClosing::closeByOffsets.
void BM_GapClosing(benchmark::State &state,
                   void (*route)(const ClipperLib::Paths &, double, ClipperLib::Paths &))
{
  const ClipperLib::Paths P = perforatedSlice();
  ClipperLib::Paths out;
  for (auto _ : state) {
    route(P, 10.0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rings"] = double(out.size());
}
BENCHMARK_CAPTURE(BM_GapClosing, Direct, &GapClosing::close)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GapClosing, ByOffsets, &GapClosing::closeByOffsets)->Unit(benchmark::kMillisecond);

} // namespace
