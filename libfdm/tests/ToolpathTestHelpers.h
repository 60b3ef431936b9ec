#pragma once
// Shared fixtures of the toolpath processor tests and benchmarks: the FDM
// settings over the test printer (nozzle 0.4 mm, 0.001 mm per grid unit, so
// a nozzle width w is 400 units), uniform plans, slices of one brush built
// from a shape per slice, a run of the whole pipeline, and measures of the
// resulting layers.

#include "FdmTestHelpers.h"
#include "libcore/tests/PolygonFixtures.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"
#include "libcore/Geom2D.h"
#include "libcore/PathTools.h"
#include "libfdm/ToolpathProcessor.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ToolpathTest {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Geometry::AAB<3, float> t_Box3f;
typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_Node;

const float c_W = 400.0f; // nozzle width of the test settings, grid units

// n slices of thickness t from z0.
inline std::unique_ptr<UniformSlicingPlan> uniformPlan(int n, double t = 0.2, double z0 = 0.0)
{
  std::unique_ptr<UniformSlicingPlan> p(new UniformSlicingPlan());
  p->m_Z0 = z0;
  p->m_Thickness = t;
  for (int i = 0; i < n; ++i) {
    t_slice_position s;
    s.bottom = z0 + t * i;
    s.top = z0 + t * (i + 1);
    p->m_Slices.push_back(s);
  }
  return p;
}

// One map per slice; slice i holds shape(i) under brush b when not empty.
inline ToolpathProcessor::t_SliceArray slicesOf(int n, const std::function<ClipperLib::Paths(int)> &shape,
                                                int b = 0)
{
  ToolpathProcessor::t_SliceArray a;
  a.allocate(uint32_t(n));
  for (int i = 0; i < n; ++i) {
    ClipperLib::Paths p = shape(i);
    if (!p.empty()) {
      a[i][b] = p;
    }
  }
  return a;
}

inline t_Box3f boxOf(float x0, float y0, float z0, float x1, float y1, float z1)
{
  return t_Box3f(LibOrn::Math::Tuple<float, 3>(x0, y0, z0), LibOrn::Math::Tuple<float, 3>(x1, y1, z1));
}

// The settings of the test printer with their defaults, in a temporary HOME.
class ToolpathFixture : public FdmTest::FdmFixture
{
protected:
  std::unique_ptr<FdmTest::TestFDM> m;

  void SetUp() override
  {
    FdmFixture::SetUp();
    testing::internal::CaptureStderr();
    m = make();
    m->clearSettings();
    testing::internal::GetCapturedStderr();
  }

  // Runs the whole pipeline step by step; the console output is returned in
  // `console` (standard output, then standard error).
  void runPipeline(ToolpathProcessor &tp, ToolpathProcessor::t_SliceArray &slices, const SlicingPlan *plan,
                   std::string *console = nullptr, std::vector<std::string> *stages = nullptr)
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const t_Box3f box =
        boxOf(0, 0, float(plan->m_Slices.front().bottom), 100, 100, float(plan->m_Slices.back().top));
    ToolpathProcessor::Step *st = tp.start(slices, box, box, plan);
    bool finished = false;
    while (!finished) {
      if (stages != nullptr && (stages->empty() || stages->back() != tp.currentProcessStepDescription(st))) {
        stages->push_back(tp.currentProcessStepDescription(st));
      }
      finished = tp.step(st);
    }
    tp.done(&st);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (console != nullptr) {
      *console = out + err;
    }
  }
};

// A square of side s at (x, y), counter-clockwise, with k vertices per side
// (its corners included once), starting at vertex `first` of the ring.
inline std::vector<v2i> denseSquare(int x, int y, int s, int k, int first)
{
  std::vector<v2i> ring;
  const v2i corners[4] = {v2i(x, y), v2i(x + s, y), v2i(x + s, y + s), v2i(x, y + s)};
  for (int c = 0; c < 4; ++c) {
    const v2i a = corners[c], b = corners[(c + 1) % 4];
    for (int i = 0; i < k; ++i) {
      ring.push_back(v2i(a.x + (b.x - a.x) * i / k, a.y + (b.y - a.y) * i / k));
    }
  }
  std::rotate(ring.begin(), ring.begin() + (first % int(ring.size())), ring.end());
  return ring;
}

// A slice's tree as slice processing makes it for one part: root -> group
// of the extruder -> perimeter node whose surface is `region` and which
// holds the closed outer perimeter along the region's first polygon.
inline t_Node onePerimeterTree(const ClipperLib::Paths &region, int extruder = 0)
{
  t_Node root = ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
  t_Node group = ToolpathCommon::newTreeNode(PathType(0), 0, extruder, -1);
  t_Node perim = ToolpathCommon::newTreeNode(e_Perimeter, 0, extruder, 0);
  std::vector<v2i> ring;
  for (const ClipperLib::IntPoint &q : region.front()) {
    ring.push_back(v2i(int(q.X), int(q.Y)));
  }
  ring.push_back(ring.front());
  perim->paths.push_back(
      t_PathPtr(new Path(ring, PathType(e_Perimeter | e_OuterPerimeter), extruder, 0, true)));
  perim->surface = region;
  group->children.push_back(perim);
  root->children.push_back(group);
  return root;
}

// ---- Measures of layers and paths --------------------------------------------

inline std::vector<t_PathPtr> pathsWith(const Layer &layer, uint32_t bits)
{
  std::vector<t_PathPtr> out;
  for (const t_PathPtr &p : layer.getPaths()) {
    if ((p->m_PathType & bits) != 0) {
      out.push_back(p);
    }
  }
  return out;
}

inline double pathLength(const t_PathPtr &p)
{
  return PathTools::lengthOfPath(p->outline());
}

// The direction of a two-point line in degrees, folded into (-90, 90].
inline double lineAngleDeg(const t_PathPtr &p)
{
  const v2i a = p->outline().front(), b = p->outline().back();
  double deg = std::atan2(double(b.y - a.y), double(b.x - a.x)) * 180.0 / M_PI;
  while (deg <= -90.0) {
    deg += 180.0;
  }
  while (deg > 90.0) {
    deg -= 180.0;
  }
  return deg;
}

// What truncating a line's ends to the grid does to its angle, in degrees.
inline double angleTolerance(const t_PathPtr &p)
{
  return 0.01 + 180.0 / M_PI * 2.0 / std::max(1.0, pathLength(p));
}

// True when segment a0-a1 and segment b0-b1 cross properly (each one's ends
// strictly on both sides of the other's line).
inline bool crossesProperly(const v2i &a0, const v2i &a1, const v2i &b0, const v2i &b1)
{
  return Geom2D::segmentCrossingTest(a0, a1, b0, b1) == Geom2D::e_Proper;
}

inline ClipperLib::Path toClipper(const std::vector<v2i> &outline)
{
  ClipperLib::Path p;
  for (const v2i &v : outline) {
    p.push_back(ClipperLib::IntPoint(v.x, v.y, 0));
  }
  return p;
}

// For a person to look at: with BRIVO_DUMP_TOOLPATHS set to a folder, draws
// the layer into "<folder>/<name>.png" (1 pixel per `unitsPerPixel` grid
// units from the origin; travels red, retracting travels magenta,
// perimeters black, shells blue, infill green, covers cyan, gap fill
// orange, anything else gray).  Never asserted on.
inline void dumpLayer(const Layer &layer, const std::string &name, int unitsPerPixel = 50, int size = 1000)
{
  const char *folder = std::getenv("BRIVO_DUMP_TOOLPATHS");
  if (folder == nullptr) {
    return;
  }
  typedef LibOrn::Math::Tuple<unsigned char, 3> rgb;
  LibOrn::Image::ImageRGB img(static_cast<uint32_t>(size), static_cast<uint32_t>(size), 255);
  auto colourOf = [](uint32_t t) {
    if ((t & e_Travel) != 0) {
      return (t & e_NoRetract) != 0 ? rgb(230, 0, 0) : rgb(230, 0, 230);
    }
    if ((t & e_Cover) != 0) {
      return rgb(0, 170, 170);
    }
    if ((t & e_Perimeter) != 0) {
      return rgb(0, 0, 0);
    }
    if ((t & e_Shell) != 0) {
      return rgb(0, 0, 230);
    }
    if ((t & e_GapFill) != 0) {
      return rgb(255, 140, 0);
    }
    if ((t & e_Infill) != 0) {
      return rgb(0, 160, 0);
    }
    return rgb(128, 128, 128);
  };
  for (const t_PathPtr &p : layer.getPaths()) {
    const rgb c = colourOf(p->m_PathType);
    const auto &o = p->outline();
    for (size_t i = 0; i + 1 < o.size(); ++i) {
      const double x0 = double(o[i].x) / unitsPerPixel, y0 = double(o[i].y) / unitsPerPixel;
      const double x1 = double(o[i + 1].x) / unitsPerPixel, y1 = double(o[i + 1].y) / unitsPerPixel;
      const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
      for (int k = 0; k <= steps; ++k) {
        const int x = int(x0 + (x1 - x0) * k / steps), y = int(y0 + (y1 - y0) * k / steps);
        if (x >= 0 && y >= 0 && x < size && y < size) {
          img(uint32_t(x), uint32_t(size - 1 - y)) = c;
        }
      }
    }
  }
  LibOrn::Image::saveImage((std::string(folder) + "/" + name + ".png").c_str(), &img);
}

} // namespace ToolpathTest
