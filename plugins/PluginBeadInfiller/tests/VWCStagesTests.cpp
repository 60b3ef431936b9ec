// The peeling stages on small graphs: their internal inconsistencies, which
// abandon the region, and the bound on the line sampler of a print path.

#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two vertices joined by one twin pair with the given sites.
struct t_Pair
{
  MATGraph graph;
  MATvert *a = nullptr, *b = nullptr;
  EdgeIt ab, ba;

  t_Pair(const Disk &da, const Disk &db, const Site &right, bool rightIsPoint, const Site &left,
         bool leftIsPoint, int kind)
  {
    graph.vertices.emplace_back();
    a = &graph.vertices.back();
    a->disk = da;
    graph.vertices.emplace_back();
    b = &graph.vertices.back();
    b->disk = db;
    a->edges.push_back(MATedge());
    b->edges.push_back(MATedge());
    ab = a->edges.begin();
    ba = b->edges.begin();
    *ab = MATedge{b, right, rightIsPoint, ba, kind};
    *ba = MATedge{a, left, leftIsPoint, ab, kind};
  }
};

template <class F> std::string inconsistency(F f, std::string &err)
{
  testing::internal::CaptureStderr();
  std::string what;
  try {
    f();
  } catch (const VWCInconsistency &e) {
    what = e.what;
  }
  err = testing::internal::GetCapturedStderr();
  return what;
}

TEST(VWCStages, InternalInconsistenciesAbandonTheRegionInsteadOfEndingTheProcess)
{
  std::string err;
  {
    // A curved edge whose focus lies on its segment's line.
    t_Pair p(Disk{V2(0, 1), 1}, Disk{V2(1, 1), 1}, Site{V2(5, 0), V2()}, true, Site{V2(0, 0), V2(10, 0)},
             false, 1);
    PointSegmentBisector b;
    EXPECT_EQ(inconsistency([&] { p.graph.makePSBisector(*p.ab, b); }, err), "BAD QUADRATIC BEZIER ARC");
    EXPECT_NE(err.find("\nBAD QUADRATIC BEZIER ARC\nP: 5,0\nS--: 0,0\n--T: 10,0\n"), std::string::npos)
        << err;
  }
  {
    // Shaving from a vertex that is not collapsed.
    t_Pair p(Disk{V2(0, 0), 0.1}, Disk{V2(1, 0), 0.1}, Site{V2(0, -1), V2(1, -1)}, false,
             Site{V2(1, 1), V2(0, 1)}, false, 0);
    p.a->targets.push_back(Target());
    p.b->status = Collapsed;
    VariableWidthContouring vwc;
    vwc.graph = &p.graph;
    std::list<EdgeIt> work{p.ab};
    EXPECT_EQ(inconsistency([&] { vwc.shaveLeafs(work); }, err), "COLLAPSED OOPS");
    EXPECT_EQ(err, "COLLAPSED OOPS\n");
  }
}

TEST(VWCStages, TwoVerticesGiveOneClosedPrintPath)
{
  Sampling::len_threshold = 0.01;
  t_Pair p(Disk{V2(0, 0), 1}, Disk{V2(4, 0), 1}, Site{V2(0, -2), V2(4, -2)}, false, Site{V2(4, 2), V2(0, 2)},
           false, 0);
  MATGraph::Component comp;
  comp.vertices = {p.a, p.b};
  comp.offset = 0.6;
  BoundaryCircles circles;
  circles.rightCircles[&*p.ab] = p.a->disk;
  circles.rightCircles[&*p.ba] = p.b->disk;
  VariableWidthContouring vwc;
  vwc.graph = &p.graph;
  vwc.minRadius = 0.15;
  vwc.maxRadius = 0.4;
  vwc.setWorkingBoundaryCircles(&circles);
  std::vector<std::vector<Sample>> out;
  vwc.samplePrintPath(comp, &circles, out);
  ASSERT_EQ(out.size(), 1u);
  size_t arcs = 0;
  for (const Sample &s : out[0]) {
    EXPECT_NEAR(s.radius, 0.3, 1e-12);
    const double da = (s.pos - V2(0, 0)).length(), db = (s.pos - V2(4, 0)).length();
    EXPECT_TRUE(std::fabs(da - 0.7) < 1e-9 || std::fabs(db - 0.7) < 1e-9 ||
                std::fabs(std::fabs(s.pos.y) - 0.7) < 1e-9)
        << s.pos;
    arcs += std::fabs(da - 0.7) < 1e-9 || std::fabs(db - 0.7) < 1e-9;
  }
  EXPECT_GT(arcs, 20u);
  ASSERT_EQ(comp.beadPaths.size(), 1u);
  EXPECT_EQ(comp.beadPaths[0].size(), 2u);
}

TEST(VWCStages, TheLineSamplerOfAHalfEdgeStopsAfter300Passes)
{
  Sampling::len_threshold = 0.01;
  t_Pair p(Disk{V2(0, 0), 1}, Disk{V2(4, 0), 1}, Site{V2(0, -2), V2(4, -2)}, false, Site{V2(4, 2), V2(0, 2)},
           false, 0);
  p.a->trimEnd = true; // no arc around the source: the tangent alone
  BoundaryCircles circles;
  circles.rightCircles[&*p.ab] = p.a->disk;
  circles.rightCircles[&*p.ba] = p.b->disk;
  // A projector whose images never agree: without a bound the refinement
  // would go on until the inputs are a few nanometres apart.
  Sampling::Projector scatter = [](const Sample &s) {
    Sample r = s;
    r.pos = s.pos * 1e6;
    r.dir = V2(std::cos(1e7 * s.pos.x), std::sin(1e7 * s.pos.x));
    return r;
  };
  std::vector<Sample> out;
  sampleEdge(&circles, true, p.ab, out, scatter, false, 0.3, 0.15);
  EXPECT_LE(out.size(), 300u);
}

} // namespace
