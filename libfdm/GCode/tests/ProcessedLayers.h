#pragma once
// Layers as a filament job hands them to the G-code writer: slices of one
// brush drawn by hand (grid units of 0.001 mm) through the whole toolpath
// processor with the built-in infiller, for the writer's tests and
// benchmark.

#include "libcore/tests/PolygonFixtures.h"

#include "libfdm/GCode/GCode.h"
#include "libfdm/ToolpathProcessor.h"
#include "libslicer/SlicingPlan.h"

#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace ProcessedLayers {

// Standard output and error go nowhere while it lives.
struct t_Quiet
{
  std::ostringstream sink;
  std::streambuf *out = std::cout.rdbuf(sink.rdbuf());
  std::streambuf *err = std::cerr.rdbuf(sink.rdbuf());
  ~t_Quiet()
  {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
};

// `count` slices of 0.2 mm, slice i holding shape(i) under brush 0, within
// a `side` mm square processing box.  The processor's console output is
// dropped.
inline std::vector<GCode::t_LayerPtr> process(MetricsFDM &settings, int count,
                                              const std::function<ClipperLib::Paths(int)> &shape, float side)
{
  UniformSlicingPlan plan;
  plan.m_Z0 = 0.0;
  plan.m_Thickness = 0.2;
  ToolpathProcessor::t_SliceArray slices;
  slices.allocate(uint32_t(count));
  for (int i = 0; i < count; ++i) {
    t_slice_position s;
    s.bottom = 0.2 * i;
    s.top = 0.2 * (i + 1);
    plan.m_Slices.push_back(s);
    slices[uint32_t(i)][0] = shape(i);
  }
  const LibOrn::Geometry::AAB<3, float> box(LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f),
                                            LibOrn::Math::Tuple<float, 3>(side, side, 0.2f * float(count)));
  t_Quiet quiet;
  ToolpathProcessor tp(&settings, nullptr, nullptr, nullptr);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, &plan);
  while (!tp.step(st)) {
  }
  tp.done(&st);
  return tp.m_Layers;
}

// The perforated plate (80 x 80 mm minus 10 x 10 holes of r = 2.5 mm,
// 48-gons), `count` layers.
inline std::vector<GCode::t_LayerPtr> plate(MetricsFDM &settings, int count)
{
  const ClipperLib::Paths p = PolygonFixtures::perforatedPlate(48);
  return process(
      settings, count, [&p](int) { return p; }, 80.0f);
}

} // namespace ProcessedLayers
