// The dexel and the polygon slicer against each other on meshes we have not
// tuned for (a sphere, a torus, a tube with a through hole, two overlapping
// brushes), under seeded random placements: in every slice whose topology
// the pixel grid can resolve, the two find the same contours (count and
// orientation) and areas within the pixel tolerance.

#include "GLTestContext.h"
#include "SlicerTestScenes.h"

#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"

#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using LibOrn::Math::Tuple;
using SlicerTest::brush;
using SlicerTest::t_Box;
using SlicerTest::t_Matrix;
using SlicerTest::t_Point;
using SlicerTest::t_Slices;

namespace {

const float c_Pixel = 0.1f; // mm
const double c_Layer = 0.3; // mm

double perimeter(const std::vector<Tuple<int, 2>> &points)
{
  double p = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Tuple<int, 2> &a = points[i];
    const Tuple<int, 2> &b = points[(i + 1) % points.size()];
    p += std::hypot(double(b.x - a.x), double(b.y - a.y));
  }
  return p;
}

struct t_SliceMeasure
{
  double area = 0.0;      // mm^2, net
  double perimeter = 0.0; // mm
};

t_SliceMeasure measure(const std::vector<Slicer::s_contour> &contours, int brush, double unit)
{
  t_SliceMeasure m;
  for (const Slicer::s_contour &c : contours) {
    if (c.brush != brush) {
      continue;
    }
    m.area += SlicerTest::signedArea(c.points) * unit * unit;
    m.perimeter += perimeter(c.points) * unit;
  }
  return m;
}

// Outer contours and holes of polygons after a union (non-zero rule).
std::pair<int, int> topology(const ClipperLib::Paths &paths)
{
  ClipperLib::Paths merged;
  ClipperLib::Clipper c;
  c.AddPaths(paths, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, merged, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  std::pair<int, int> n(0, 0);
  for (const ClipperLib::Path &p : merged) {
    (ClipperLib::Orientation(p) ? n.first : n.second) += 1;
  }
  return n;
}

ClipperLib::Paths offsetBy(const ClipperLib::Paths &paths, double delta)
{
  ClipperLib::ClipperOffset o;
  o.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  o.Execute(out, delta);
  return out;
}

// The polygons of one brush, scaled to micrometres.
ClipperLib::Paths brushPaths(const std::vector<Slicer::s_contour> &contours, int brush, double unitMM)
{
  std::vector<Slicer::s_contour> own;
  for (const Slicer::s_contour &c : contours) {
    if (c.brush == brush) {
      own.push_back(c);
    }
  }
  ClipperLib::Paths paths;
  toClipperPaths(own, paths);
  const double scale = unitMM / 0.001;
  for (ClipperLib::Path &path : paths) {
    for (ClipperLib::IntPoint &p : path) {
      p.X = ClipperLib::cInt(std::llround(double(p.X) * scale));
      p.Y = ClipperLib::cInt(std::llround(double(p.Y) * scale));
    }
  }
  return paths;
}

// Morphological opening and closing by r (micrometres).
ClipperLib::Paths opened(const ClipperLib::Paths &paths, double r)
{
  return offsetBy(offsetBy(paths, -r), r);
}
ClipperLib::Paths closed(const ClipperLib::Paths &paths, double r)
{
  return offsetBy(offsetBy(paths, r), -r);
}

struct t_CrossCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> scene; // brushes 0 and 1
  // Where two brushes meet, a sliver of one along the other's surface may
  // be thinner than a pixel and break into specks: contours are then
  // counted after an opening by 1.5 pixels, on both sides.
  bool brushesMeet;
};

class CrossCheck : public ::testing::TestWithParam<t_CrossCase>
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

// Area of the symmetric difference of two polygon sets (micrometres^2).
double xorArea(const ClipperLib::Paths &a, const ClipperLib::Paths &b)
{
  return std::fabs(SlicerTest::clippedArea(a, b, ClipperLib::ctXor));
}

// Seeded placements: odd seeds stand the scene upright (turned about z),
// even seeds tilt it about a random axis.  Tilted slices cut slivers and
// necks of any width, which a pixel grid breaks up or bridges: there only
// the geometry is compared, not the contour counts.
TEST_P(CrossCheck, DexelAndPolygonSlicersAgree)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const bool upright = (seed % 2) == 1;
    t_Point axis = upright ? t_Point(0, 0, 1) : t_Point(unit(rng), unit(rng), unit(rng));
    const float angle = 3.14159265f * unit(rng);
    const t_Matrix placement =
        t_Matrix::translation(t_Point(20.0f * unit(rng), 20.0f * unit(rng), 5.0f * unit(rng))) *
        t_Matrix::rotation(axis, angle);
    t_CSGTreeHandle tree = SlicerTest::placed(GetParam().scene(), placement);
    const t_Box model = SlicerTest::sceneBox(tree);
    const UniformSlicingPlanner planner(model, c_Layer);
    const SlicingPlan *plan = planner.getSlicingPlan();

    t_Box tight = model;
    tight.mins.z -= 0.01f;
    tight.maxs.z += 0.01f;
    CSGTreeDexelSlicer dexel;
    dexel.run(c_Pixel, plan, tree, model, tight, false, 0.0f, 0.0f);
    ASSERT_EQ(dexel.m_Contours.size(), uint32_t(plan->numSlices()));
    EXPECT_EQ(dexel.m_Warnings, "");

    // The polygon slicer in the dexel slicer's frame, in micrometres.
    CSGTreePolygonSlicer polygon;
    ASSERT_GE(polygon.isApplicable(tree), 1);
    polygon.run(plan, tree, t_Point(dexel.gridOriginMM().x, dexel.gridOriginMM().y, 0.0f));
    const int skipped = plan->numSlices() - int(polygon.m_Contours.size());
    ASSERT_GE(skipped, 0);

    int comparedTopology = 0;
    for (int s = skipped; s < plan->numSlices(); ++s) {
      for (int b = 0; b < 2; ++b) {
        const std::vector<Slicer::s_contour> &pc = polygon.m_Contours[s - skipped];
        const t_SliceMeasure p = measure(pc, b, *polygon.fpMMPerInt());
        const t_SliceMeasure d = measure(dexel.m_Contours[s], b, c_Pixel);
        const std::string where = std::string(GetParam().name) + " seed " + std::to_string(seed) + " slice " +
                                  std::to_string(s) + " brush " + std::to_string(b);
        // Each boundary may move by up to a pixel's half diagonal.
        const double tolerance = p.perimeter * c_Pixel + 4.0 * c_Pixel * c_Pixel;
        EXPECT_NEAR(d.area, p.area, tolerance) << where;
        const ClipperLib::Paths P = brushPaths(pc, b, *polygon.fpMMPerInt());
        const ClipperLib::Paths D = brushPaths(dexel.m_Contours[s], b, c_Pixel);
        EXPECT_LE(xorArea(P, D) * 1e-6, tolerance) << where;

        // Contour counts where the pixel grid can resolve the slice: no
        // neck, strip, gap or hole narrower than 3 pixels (the topology
        // holds under an opening and a closing by 1.5 pixels, and, when
        // counting opened sets, also under openings by 1 and 2.5 pixels).
        const double r = 1.5 * c_Pixel / 0.001;
        if (!upright || p.perimeter == 0.0) {
          continue;
        }
        if (GetParam().brushesMeet) {
          const std::pair<int, int> topo = topology(opened(P, r));
          if (topo != topology(opened(P, r / 1.5)) || topo != topology(opened(P, r * 2.5 / 1.5)) ||
              topo != topology(closed(opened(P, r), r))) {
            continue;
          }
          ++comparedTopology;
          EXPECT_EQ(topology(opened(D, r)), topo) << where;
          continue;
        }
        const std::pair<int, int> topo = topology(P);
        if (topo != topology(opened(P, r)) || topo != topology(closed(P, r))) {
          continue;
        }
        ++comparedTopology;
        int outer = 0, holes = 0;
        for (const Slicer::s_contour &c : dexel.m_Contours[s]) {
          if (c.brush == b) {
            (SlicerTest::signedArea(c.points) > 0.0 ? outer : holes) += 1;
          }
        }
        EXPECT_EQ(std::make_pair(outer, holes), topo) << where;
      }
    }
    if (upright) {
      EXPECT_GT(comparedTopology, plan->numSlices() / 2) << GetParam().name << " seed " << seed;
    }
  }
}

// Where the meshes tell the scene's tight box, it is the one the GPU
// measures, within the GPU's pixel: its boxes reach a pixel further in x
// and y, and in z it meets a pole between pixel centres a little below the
// pole.  The GPU's frame is the square one framed around that box.
TEST_P(CrossCheck, TheMeshesTightBoxIsTheGPUs)
{
  t_CSGTreeHandle tree = GetParam().scene();
  t_Box tight, primitives;
  if (!measureSceneBoxes(tree, tight, primitives)) {
    GTEST_SKIP() << "a difference may trim the extent here: the GPU measures it";
  }
  t_Box gpuTight, gpuProcessing;
  DexelBuffer::measureScene(tree, gpuTight, gpuProcessing, nullptr, 256);
  const t_Box frame = Dexel::squareFrame(tight, primitives);
  const float pixel = (gpuProcessing.maxs[0] - gpuProcessing.mins[0]) / 256.0f;
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(tight.mins[a], gpuTight.mins[a], pixel * 1.01f) << a;
    EXPECT_NEAR(tight.maxs[a], gpuTight.maxs[a], pixel * 1.01f) << a;
    EXPECT_NEAR(frame.mins[a], gpuProcessing.mins[a], pixel * 1.01f) << a;
    EXPECT_NEAR(frame.maxs[a], gpuProcessing.maxs[a], pixel * 1.01f) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, CrossCheck,
    ::testing::Values(
        t_CrossCase{"Sphere", [] { return brush(SlicerTest::sphereMesh(8.0f, 24, t_Point(0, 0, 0)), 0); },
                    false},
        t_CrossCase{"Torus",
                    [] { return brush(SlicerTest::torusMesh(8.0f, 3.0f, 48, 24, t_Point(0, 0, 0)), 0); },
                    false},
        t_CrossCase{
            "TubeWithAThroughHole",
            [] { return brush(SlicerTest::washerMesh(3.0f, 7.0f, 9.0f, 40, t_Point(0, 0, -4.5f)), 0); },
            false},
        t_CrossCase{"OverlappingBrushes",
                    [] {
                      return csgtree_union(
                          brush(SlicerTest::torusMesh(7.0f, 2.5f, 40, 20, t_Point(0, 0, 0)), 1),
                          brush(csgtree_difference(SlicerTest::sphereMesh(5.0f, 16, t_Point(4, 0, 0)),
                                                   SlicerTest::boxMesh(t_Point(2, -1, -6), t_Point(5, 1, 6))),
                                0));
                    },
                    true}),
    [](const ::testing::TestParamInfo<t_CrossCase> &i) { return std::string(i.param.name); });

} // namespace
