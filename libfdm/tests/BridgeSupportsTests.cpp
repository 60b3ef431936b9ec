// The bridge supports on hand-built scaffolds: parameters, the graph's
// geometry, the elements, the sweep and the search, and the paths a slice
// cuts from the finished scaffold.

#include "ToolpathTestHelpers.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "libsupports/BridgingSearch.h"
#include "libsupports/ScaffoldElements.h"
#include "libsupports/ScaffoldSweep.h"

#include <map>
#include <random>

using namespace ToolpathTest;
using LibOrn::Memory::Pointer::AutoPtr;
using ScaffoldSearch::v2f;
using ScaffoldSearch::v3f;

// Checks each stage of the support scaffold against small inputs whose results can be worked out
// by hand. The graph, element and sweep tests wrap params() in a t_Search, whose context lets the
// elements built on it record themselves in one graph; the tests then read that graph's maps,
// edges and levels. Segments appended by addSegments belong to the caller, who deletes them after
// the sweep or count. Search tests drive the whole chain from required points to edges, while the
// slice tests fill in the finished segments themselves and look at the integer paths cut from
// them.
class BridgeFixture : public ToolpathFixture
{
protected:
  void declare(const std::string &key, float value)
  {
    // The setting is given the address of this map entry. A std::map doesn't move its entries when
    // others are added, so a second declare() leaves the first pointer valid; a growing vector
    // would not.
    m_Values[key] = value;
    m->addSetting<float>(&m_Values[key], key, key, "Supports", "", 0, nullptr, EnumerableSettings::e_NoUnit,
                         EnumerableSettings::e_Flags(0));
  }
  // The filament defaults of a 0.4 mm nozzle in mm (scale 1).
  AutoPtr<ScaffoldParameters> params()
  {
    // A default record carries the printer's xy_mm_per_int as its scale. Setting it to 1 lets the
    // tests write coordinates such as (0, 0, 5) directly in mm.
    AutoPtr<ScaffoldParameters> p(new ScaffoldParametersFDM());
    p->m_Scale = v3f(1.0f, 1.0f, 1.0f);
    return p;
  }
  // Storage behind the declared settings: an entry must not be erased while m may still read it.
  std::map<std::string, float> m_Values;
};

namespace {

// A search's context over a fresh graph.
struct t_Search
{
  // The graph and the context share one parameter record, so the geometry and the elements work
  // with the same tip lengths and spans.
  explicit t_Search(AutoPtr<ScaffoldParameters> p) : params(p), graph(new ScaffoldGraph(p))
  {
    ctx.params = params.raw();
    ctx.graph = graph.raw();
  }
  AutoPtr<ScaffoldParameters> params;
  AutoPtr<ScaffoldGraph> graph;
  // Holds raw pointers into the two owners above, so elements built on it must not be used after
  // this t_Search is gone.
  ScaffoldSearch::SearchContext ctx;
};

// Returns the message of the Fatal that f throws, or an empty string when f returns normally, so a
// search for a word in the result fails if nothing was thrown. Exceptions of another type pass
// through and fail the test.
std::string fatalOf(const std::function<void()> &f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return std::string();
}

// Compares each coordinate with an absolute tolerance of 1e-4, enough for float rounding at the
// sizes used here.
void expectNear(const v3f &a, const v3f &b, const char *what)
{
  EXPECT_NEAR(a.x, b.x, 1e-4) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

} // namespace

// ---- Parameters -------------------------------------------------------------------------------

TEST_F(BridgeFixture, ParametersFollowTheNozzleAndTheSupportSettings)
{
  {
    // Neither the anchor diameter nor the cross length is declared yet, so both come from the
    // fallback. With a 0.4 mm nozzle the anchor radius of 0.8 is two nozzle widths, and the bridge
    // width of 1.4 is twice the 0.7 mm line spacing that the slice test expects.
    ScaffoldParametersFDM p(m.get());
    EXPECT_FLOAT_EQ(p.m_BridgeWidth, 1.4f);
    EXPECT_FLOAT_EQ(p.m_AnchorRadius, 0.8f) << "not half of a default diameter";
    EXPECT_FLOAT_EQ(p.m_PillarCrossLength, 2.0f);
    EXPECT_FLOAT_EQ(p.m_Scale.x, m->xy_mm_per_int);
    EXPECT_EQ(p.m_NumDirections, 4);
    EXPECT_EQ(p.m_SupportExtruder, 0);
    // The record's defaults are the test printer's numbers.
    const ScaffoldParametersFDM d;
    EXPECT_FLOAT_EQ(d.m_BridgeWidth, p.m_BridgeWidth);
    EXPECT_FLOAT_EQ(d.m_AnchorRadius, p.m_AnchorRadius);
    EXPECT_FLOAT_EQ(d.m_PillarCrossLength, p.m_PillarCrossLength);
    EXPECT_FLOAT_EQ(d.m_Scale.x, p.m_Scale.x);
    EXPECT_FLOAT_EQ(d.m_CatchHalfWidth, p.m_CatchHalfWidth);
  }
  // Must come before the next record is built, as its constructor reads the settings. The diameter
  // is halved (3.0 gives a radius of 1.5), while the cross length is taken as it stands.
  declare("support_anchor_diameter", 3.0f);
  declare("support_pillar_cross_length", 4.5f);
  {
    ScaffoldParametersFDM p(m.get());
    EXPECT_FLOAT_EQ(p.m_AnchorRadius, 1.5f);
    EXPECT_FLOAT_EQ(p.m_PillarCrossLength, 4.5f);
  }
}

// The nozzle look-up of the slice paths needs an extruder the printer has.
TEST_F(BridgeFixture, SupportExtruderPastThePrintersExtrudersIsAFatalErrorNamingTheSetting)
{
  // Extruders count from 0, so with one extruder the value 1 declared below is the first index out
  // of range.
  ASSERT_EQ(m->extruder_count, 1);
  declare("support_extruder", 1.0f);
  const std::string msg = fatalOf([&] { ScaffoldParametersFDM p(m.get()); });
  EXPECT_NE(msg.find("support_extruder"), std::string::npos) << msg;
}

// ---- Graph ------------------------------------------------------------------------------------

TEST_F(BridgeFixture, EdgesBecomeTipsPillarPartsFeetDiagonalsAndAnchors)
{
  typedef ScaffoldGraph::t_Segment t_Seg;
  // One edge from top to bottom and the pieces buildGeometry should split it into, listed in the
  // order it returns them.
  struct t_case
  {
    const char *name;
    bool fromPoint; // a required point on top, else a bridge end
    v3f top, bottom;
    bool onBridge; // the bottom is a bridge, else the ground
    std::vector<t_Seg> tips, pillars, diagonals;
    int anchors;
  };
  // A tip takes 3 mm: 10 to 7, with the pillar below. A drop of 2 mm is tip alone. On the part a
  // second tip is added at the foot, so 20 to 4 gives 20-17, a pillar 17-7 and 7-4; a drop of 4 mm
  // has no room for two full tips and is halved at 6. From a bridge end, the 2 mm sideways are
  // covered by a diagonal that falls 2 mm, 10 to 8, and a pillar covers the rest.
  const t_case cases[] = {
      {"point straight down to the bed",
       true,
       v3f(1, 2, 10),
       v3f(1, 2, 0),
       false,
       {t_Seg(v3f(1, 2, 10), v3f(1, 2, 7))},
       {t_Seg(v3f(1, 2, 7), v3f(1, 2, 0))},
       {},
       1},
      {"point less than a tip above the bed",
       true,
       v3f(1, 2, 2),
       v3f(1, 2, 0),
       false,
       {t_Seg(v3f(1, 2, 2), v3f(1, 2, 0))},
       {},
       {},
       1},
      {"point landing on the part",
       true,
       v3f(0, 0, 20),
       v3f(0, 0, 4),
       false,
       {t_Seg(v3f(0, 0, 20), v3f(0, 0, 17)), t_Seg(v3f(0, 0, 7), v3f(0, 0, 4))},
       {t_Seg(v3f(0, 0, 17), v3f(0, 0, 7))},
       {},
       0},
      {"point landing close above the part",
       true,
       v3f(0, 0, 8),
       v3f(0, 0, 4),
       false,
       {t_Seg(v3f(0, 0, 8), v3f(0, 0, 6)), t_Seg(v3f(0, 0, 6), v3f(0, 0, 4))},
       {},
       {},
       0},
      {"bridge end on a bridge 3 mm lower, 2 mm away",
       false,
       v3f(0, 0, 10),
       v3f(2, 0, 7),
       true,
       {},
       {t_Seg(v3f(2, 0, 8), v3f(2, 0, 7))},
       {t_Seg(v3f(0, 0, 10), v3f(2, 0, 8))},
       0},
  };
  for (const t_case &c : cases) {
    // A fresh graph for each case, as element ids 0 and 1 are used again.
    t_Search s(params());
    ScaffoldGraph &g = *s.graph;
    // The types and records are put straight into the graph's maps, as no search runs here;
    // addEdge rejects an id it can't find.
    g.m_ElementTypes[0] = c.fromPoint ? ScaffoldGraph::e_SupportedPoint : ScaffoldGraph::e_Bridge;
    g.m_ElementTypes[1] = ScaffoldGraph::e_Bridge;
    if (c.fromPoint) {
      g.m_SupportedPoints[0] = new ScaffoldGraph::SupportedPoint;
    } else {
      g.m_Bridges[0] = new ScaffoldGraph::Bridge;
      // Both ends sit at the top point, so the edge starts there whichever end it is taken for.
      g.m_Bridges[0]->initialA = g.m_Bridges[0]->finalA = g.m_Bridges[0]->initialB = g.m_Bridges[0]->finalB =
          c.top;
    }
    if (c.onBridge) {
      g.m_Bridges[1] = new ScaffoldGraph::Bridge;
      g.m_Bridges[1]->id = 1;
      // The lower bridge runs 5 mm to either side of the landing point along y, so the edge lands
      // at its middle.
      g.m_Bridges[1]->initialA = g.m_Bridges[1]->finalA = c.bottom - v3f(0, 5, 0);
      g.m_Bridges[1]->initialB = g.m_Bridges[1]->finalB = c.bottom + v3f(0, 5, 0);
    }
    // A bottom id of -1 means that no element lies below. The bed and the part both use it, so the
    // landing height is what tells them apart: z = 0 gets an anchor, z = 4 gets a tip instead.
    g.addEdge(0, c.onBridge ? 1 : -1, v2f(1, 0), c.top, c.bottom, 0);
    std::vector<t_Seg> bridges, pillars, diagonals;
    std::vector<ScaffoldGraph::t_Tip> tips;
    std::vector<v3f> anchors;
    g.buildGeometry(bridges, pillars, tips, diagonals, anchors);
    // The sizes are asserted first because the loops index the expected lists by position; a
    // mismatch must end the test before an index runs past the end.
    ASSERT_EQ(tips.size(), c.tips.size()) << c.name;
    for (size_t i = 0; i < tips.size(); ++i) {
      expectNear(tips[i].first.first, c.tips[i].first, c.name);
      expectNear(tips[i].first.second, c.tips[i].second, c.name);
    }
    ASSERT_EQ(pillars.size(), c.pillars.size()) << c.name;
    for (size_t i = 0; i < pillars.size(); ++i) {
      expectNear(pillars[i].first, c.pillars[i].first, c.name);
      expectNear(pillars[i].second, c.pillars[i].second, c.name);
    }
    ASSERT_EQ(diagonals.size(), c.diagonals.size()) << c.name;
    for (size_t i = 0; i < diagonals.size(); ++i) {
      expectNear(diagonals[i].first, c.diagonals[i].first, c.name);
      expectNear(diagonals[i].second, c.diagonals[i].second, c.name);
    }
    EXPECT_EQ(int(anchors.size()), c.anchors) << c.name;
  }
}

TEST_F(BridgeFixture, BridgesAreLengthenedAndAShortOneExtendedAtBothEndsCollapses)
{
  t_Search s(params());
  ScaffoldGraph &g = *s.graph;
  ScaffoldGraph::Bridge *plain = new ScaffoldGraph::Bridge, *shortOne = new ScaffoldGraph::Bridge;
  plain->initialA = plain->finalA = v3f(0, 0, 5);
  plain->initialB = plain->finalB = v3f(0, 10, 5);
  shortOne->initialA = shortOne->finalA = v3f(20, 0, 5);
  shortOne->initialB = shortOne->finalB = v3f(20, 1.5f, 5);
  // Both flags are set on the 1.5 mm bridge, which then shrinks to its midpoint, y = 0.75. It
  // stays in the list as a segment of zero length, hence two bridges below.
  shortOne->extendedA = shortOne->extendedB = true;
  g.m_Bridges[0] = plain;
  g.m_Bridges[1] = shortOne;
  std::vector<ScaffoldGraph::t_Segment> bridges, pillars, diagonals;
  std::vector<ScaffoldGraph::t_Tip> tips;
  std::vector<v3f> anchors;
  g.buildGeometry(bridges, pillars, tips, diagonals, anchors);
  ASSERT_EQ(bridges.size(), 2u);
  // The plain bridge gains 1 mm at each end: y from 0 to 10 becomes -1 to 11.
  expectNear(bridges[0].first, v3f(0, -1, 5), "lengthened by 1 mm");
  expectNear(bridges[0].second, v3f(0, 11, 5), "lengthened by 1 mm");
  expectNear(bridges[1].first, v3f(20, 0.75f, 5), "collapsed to its midpoint");
  expectNear(bridges[1].second, v3f(20, 0.75f, 5), "collapsed to its midpoint");
}

// An unknown id used to escape as std::out_of_range, which the pipeline
// step does not catch.
TEST_F(BridgeFixture, UnknownElementIdIsAFatalErrorNamingTheId)
{
  t_Search s(params());
  ScaffoldGraph &g = *s.graph;
  // The graph is still empty, so id 42 is unknown to each of these entry points.
  const std::function<void()> calls[] = {
      [&] { g.addEdge(42, -1, v2f(0, 0), v3f(0, 0, 1), v3f(0, 0, 0), 0); },
      [&] { g.bridge(42); },
      [&] { g.supportedPoint(42); },
      [&] { g.bridgeLevel(42); },
  };
  for (const auto &f : calls) {
    const std::string msg = fatalOf(f);
    EXPECT_NE(msg.find("element id 42"), std::string::npos) << msg;
  }
  // The failed addEdge must leave nothing behind: the id has to be checked before an edge is
  // stored.
  EXPECT_TRUE(g.m_Edges.empty());
  // A bridge record whose level is missing, asked for by the display query.
  g.m_ElementTypes[7] = ScaffoldGraph::e_Bridge;
  g.m_Bridges[7] = new ScaffoldGraph::Bridge;
  std::vector<ScaffoldGraph::t_Segment> segs;
  EXPECT_NE(fatalOf([&] { g.getCurrentBridges(segs, -1); }).find("element id 7"), std::string::npos);
}

// ---- Elements ---------------------------------------------------------------------------------

TEST_F(BridgeFixture, CradleHalfBridgesReachTheLongestSpanWhenAligned)
{
  t_Search s(params());
  using namespace ScaffoldSearch;
  // Each half may reach 30 mm from the opposite end. The bridge spans y = 0 to 10, so the left
  // foot is at 10 - 30 = -20 and the right foot at 0 + 30 = 30.
  FullBridge aligned(s.ctx, Rotation::ofDirection(0, 4), v3f(0, 0, 5), v3f(0, 10, 5), true);
  EXPECT_FALSE(aligned.m_LeftHalf.m_Empty);
  EXPECT_FALSE(aligned.m_RightHalf.m_Empty);
  expectNear(aligned.m_LeftHalf.m_Foot, v3f(0, -20, 5), "left half-bridge");
  expectNear(aligned.m_RightHalf.m_Foot, v3f(0, 30, 5), "right half-bridge");
  // At 30 mm the bridge already uses up the longest span, which leaves no length for either half.
  FullBridge tooLong(s.ctx, Rotation::ofDirection(0, 4), v3f(0, 0, 5), v3f(0, 30, 5), true);
  EXPECT_TRUE(tooLong.m_LeftHalf.m_Empty && tooLong.m_RightHalf.m_Empty);
  // 20 degrees off every direction: not aligned.
  int dir;
  bool swapped, isAligned;
  // The angle is measured from +y, the line of direction 0. Four directions lie 45 degrees apart,
  // so 20 degrees is far from the nearest one and 25 from the next.
  const float a = 20.0f * float(M_PI) / 180.0f;
  cradleDirection(v3f(0, 0, 5), v3f(10 * std::sin(a), 10 * std::cos(a), 5), 4, dir, swapped, isAligned);
  EXPECT_FALSE(isAligned);
  FullBridge off(s.ctx, Rotation::ofDirection(dir, 4), v3f(0, 0, 5),
                 v3f(10 * std::sin(a), 10 * std::cos(a), 5), isAligned);
  EXPECT_TRUE(off.m_LeftHalf.m_Empty && off.m_RightHalf.m_Empty);
  std::vector<Segment *> segs;
  // With both halves empty, just the two ends and the bridge itself are left to offer segments.
  off.addSegments(segs, Rotation::ofDirection(0, 4));
  EXPECT_EQ(segs.size(), 3u) << "two end catch segments and the bridge";
  for (Segment *g : segs) {
    delete g;
  }
  // Ids: the bridge, then its ends and halves.
  EXPECT_EQ(aligned.m_Left.m_PrimitiveId, aligned.m_PrimitiveId + 1);
  EXPECT_EQ(aligned.m_RightHalf.m_PrimitiveId, aligned.m_PrimitiveId + 4);
}

TEST_F(BridgeFixture, CradleBarsTakeTheirDirectionFromTheirAngle)
{
  struct t_case
  {
    float degrees; // from +x towards +y, as the cradles lay them
    int dir;
    bool swapped;
  };
  // Bars of direction k lie at 90 - 45k degrees: k = 0 runs along y, k = 2 along x, and k = 3 at
  // -45, the same line as 135. A bar and its reverse share a direction, so 90 and 270 both give 0.
  const t_case cases[] = {{0, 2, false}, {45, 1, false}, {90, 0, false}, {135, 3, true}, {270, 0, false}};
  for (const t_case &c : cases) {
    const float a = c.degrees * float(M_PI) / 180.0f;
    int dir;
    bool swapped, aligned;
    // The float cosine of 90 degrees is not exactly 0, so these bars count as aligned only if the
    // function allows for rounding.
    ScaffoldSearch::cradleDirection(v3f(0, 0, 0), v3f(std::cos(a), std::sin(a), 0), 4, dir, swapped, aligned);
    EXPECT_EQ(dir, c.dir) << c.degrees;
    EXPECT_EQ(swapped, c.swapped) << c.degrees;
    EXPECT_TRUE(aligned) << c.degrees;
  }
}

TEST_F(BridgeFixture, PointsAreCaughtBetweenTheirTipDrops)
{
  t_Search s(params());
  ScaffoldSearch::IsolatedPoint p(s.ctx, v3f(0, 0, 20), v2f(1, 0));
  // The drop below the point is the larger of 1.6 mm and the sideways distance: at 0.5 mm away 20
  // - 1.6 = 18.4, at 3 mm away 20 - 3 = 17. The lowest catch is 5 mm down, at 15.
  EXPECT_FLOAT_EQ(p.zmax(v2f(0.5f, 0)), 18.4f) << "the minimum drop wins";
  EXPECT_FLOAT_EQ(p.zmax(v2f(0, 3)), 17.0f);
  EXPECT_FLOAT_EQ(p.zmin(v2f(0, 0)), 15.0f);
  // The cost is the length of a 45 degree link: 3 mm across and 3 mm down.
  EXPECT_NEAR(p.costXY(v2f(3, 0)), 3.0f * std::sqrt(2.0f), 1e-5);
  ScaffoldSearch::IsolatedPoint low(s.ctx, v3f(0, 0, 3), v2f(1, 0));
  // 3 - 5 would lie below the bed, so the limit is clamped to 0.
  EXPECT_FLOAT_EQ(low.zmin(v2f(0, 0)), 0.0f);
  // Unsupported at the bed: no edge; above it: a ground edge.
  ScaffoldSearch::IsolatedPoint bed(s.ctx, v3f(5, 5, 0), v2f(1, 0));
  bed.build();
  EXPECT_TRUE(s.graph->m_Edges.empty());
  p.build();
  ASSERT_EQ(s.graph->m_Edges.size(), 1u);
  // build() records the edge in two places, the graph's list and the point's record, and both must
  // hold the same pointer.
  EXPECT_EQ(s.graph->supportedPoint(p.m_ElementId).supportingEdge, s.graph->m_Edges[0]);
}

TEST_F(BridgeFixture, HalfBridgesAreClippedOnlyByBridgesAtNearlyTheSameHeight)
{
  using namespace ScaffoldSearch;
  for (float dz : {0.5f, 0.3f}) {
    t_Search s(params());
    FullBridge b(s.ctx, Rotation::ofDirection(0, 4), v3f(0, 0, 5), v3f(0, 10, 5), true);
    // The other segment crosses x = 0 at y = 20, between the bridge's right end (10) and its free
    // foot (30). A clipped foot moves back to that crossing but keeps its own height of 5.
    b.detectCollisions(v3f(-5, 20, 5 + dz), v3f(5, 20, 5 + dz));
    if (dz > 0.4f) {
      expectNear(b.m_RightHalf.m_Foot, v3f(0, 30, 5), "0.5 mm higher: not clipped");
    } else {
      expectNear(b.m_RightHalf.m_Foot, v3f(0, 20, 5), "0.3 mm higher: clipped");
    }
    // Its own solid segment shares the anchor: nothing changes.
    v3f a, e;
    // The bridge's own segment lies at the same height and touches both halves where they start.
    // If it counted as an obstacle, it would cut them to nothing.
    b.getSolidSegment(a, e);
    const v3f before = b.m_LeftHalf.m_Foot;
    b.detectCollisions(a, e);
    expectNear(b.m_LeftHalf.m_Foot, before, "own segment");
  }
}

TEST_F(BridgeFixture, SnappingOneEndReaimsTheOtherSideFromIt)
{
  using namespace ScaffoldSearch;
  t_Search s(params());
  // At 40 mm this bridge is longer than the 30 mm span, so moving one end shows that the other
  // side is aimed anew and not merely kept.
  FullBridge b(s.ctx, Rotation::ofDirection(0, 4), v3f(0, 0, 5), v3f(0, 40, 5), false);
  FullBridge under(s.ctx, Rotation::ofDirection(2, 4), v3f(-5, -3, 2), v3f(5, -3, 2), false);
  // The left end moves to the landing point in x and y and stays at its own height of 5; the edge
  // covers the drop to 2. The right foot is then -3 + 30 = 27.
  b.m_LeftHalf.snap(v3f(0, -3, 2), under.m_ElementId);
  EXPECT_TRUE(b.m_LeftSupported);
  expectNear(b.m_Left.m_Pos, v3f(0, -3, 5), "the left end moved out");
  expectNear(b.m_RightHalf.m_Foot, v3f(0, 27, 5), "30 mm from the standing end, short of the old right end");
  // The new edge must be known at both of its ends: as the upper bridge's left end edge and among
  // the landing edges of the bridge below.
  const ScaffoldGraph::Bridge &rec = s.graph->bridge(b.m_ElementId);
  ASSERT_NE(rec.endEdges[0], nullptr);
  EXPECT_EQ(rec.endEdges[0]->bottomType, ScaffoldGraph::e_Bridge);
  EXPECT_EQ(s.graph->bridge(under.m_ElementId).landingEdges.size(), 1u);
  std::vector<Segment *> segs;
  b.addSegments(segs, Rotation::ofDirection(0, 4));
  // The left end now rests on a bridge and needs no catch, so one segment fewer comes out than for
  // a bridge with two free ends.
  EXPECT_EQ(segs.size(), 2u) << "the right end's catch segment and the bridge";
  for (Segment *g : segs) {
    delete g;
  }
}

TEST_F(BridgeFixture, CrossingBridgesAtOneHeightAreStacked)
{
  using namespace ScaffoldSearch;
  struct t_case
  {
    const char *name;
    v3f a0, b0, a1, b1;
    float level0, level1;
  };
  // Levels start at 0.4, and the bridge built second rises by 0.2 when it crosses the first at the
  // same height. Merely touching at an end, or crossing 1 mm higher, leaves both at 0.4.
  const t_case cases[] = {
      {"crossing", v3f(0, -5, 5), v3f(0, 5, 5), v3f(-5, 0, 5), v3f(5, 0, 5), 0.4f, 0.6f},
      {"sharing an end", v3f(0, 0, 5), v3f(0, 5, 5), v3f(0, 0, 5), v3f(5, 0, 5), 0.4f, 0.4f},
      {"crossing at another height", v3f(0, -5, 5), v3f(0, 5, 5), v3f(-5, 0, 6), v3f(5, 0, 6), 0.4f, 0.4f},
  };
  for (const t_case &c : cases) {
    t_Search s(params());
    FullBridge *b0 = new FullBridge(s.ctx, Rotation::ofDirection(0, 4), c.a0, c.b0, false);
    FullBridge *b1 = new FullBridge(s.ctx, Rotation::ofDirection(2, 4), c.a1, c.b1, false);
    // The ids are copied because the elements are deleted before the levels are read; the graph's
    // records outlive the elements that made them.
    const int e0 = b0->m_ElementId, e1 = b1->m_ElementId;
    b0->build();
    b1->build();
    delete b0;
    delete b1;
    EXPECT_FLOAT_EQ(s.graph->bridgeLevel(e0), c.level0) << c.name;
    EXPECT_FLOAT_EQ(s.graph->bridgeLevel(e1), c.level1) << c.name;
    // Two bridges with two ends each give four edges; a shared end still gets one from each
    // bridge.
    EXPECT_EQ(s.graph->m_Edges.size(), 4u) << c.name << ": a ground pillar under each free end";
  }
}

// ---- Sweep and search -------------------------------------------------------------------------

TEST(ScaffoldSweep, SegmentsIntersectInXYEndsIncludedParallelNever)
{
  struct t_case
  {
    const char *name;
    v2f p1, p2, q1, q2;
    bool hit;
    v2f at;
  };
  // Ends count as part of a segment. Pairs whose directions have a zero cross product don't hit,
  // not even when they overlap or when one is a point lying on the other, so a caller must not
  // count on this to find overlaps.
  const t_case cases[] = {
      {"crossing", v2f(0, 0), v2f(2, 2), v2f(0, 2), v2f(2, 0), true, v2f(1, 1)},
      {"touching at an end", v2f(0, 0), v2f(1, 0), v2f(1, -1), v2f(1, 1), true, v2f(1, 0)},
      {"sharing an end", v2f(0, 0), v2f(1, 0), v2f(1, 0), v2f(2, 3), true, v2f(1, 0)},
      {"apart", v2f(0, 0), v2f(1, 0), v2f(2, -1), v2f(2, 1), false, v2f()},
      {"parallel", v2f(0, 0), v2f(1, 0), v2f(0, 1), v2f(1, 1), false, v2f()},
      {"collinear overlapping", v2f(0, 0), v2f(2, 0), v2f(1, 0), v2f(3, 0), false, v2f()},
      {"degenerate", v2f(0, 0), v2f(0, 0), v2f(-1, 0), v2f(1, 0), false, v2f()},
  };
  for (const t_case &c : cases) {
    v2f out;
    ASSERT_EQ(ScaffoldSearch::intersectSegmentXY<2>(c.p1, c.p2, c.q1, c.q2, out), c.hit) << c.name;
    if (c.hit) {
      EXPECT_NEAR(out.x, c.at.x, 1e-6) << c.name;
      EXPECT_NEAR(out.y, c.at.y, 1e-6) << c.name;
    }
  }
  // The 3D form interpolates z along the first segment.
  v3f out;
  // The first segment rises 2 mm for each mm of x and is crossed at x = 1, so z is 2. The second
  // segment's own z of 0 plays no part.
  ASSERT_TRUE(
      ScaffoldSearch::intersectSegmentXY<3>(v3f(0, 0, 0), v3f(4, 0, 8), v3f(1, -1, 0), v3f(1, 1, 0), out));
  EXPECT_FLOAT_EQ(out.z, 2.0f);
}

namespace {

// Checks the active set of every sweep line against all segments that span
// its x, sorted by the comparator at that x.
class CheckedSweep : public ScaffoldSearch::Sweeping
{
public:
  CheckedSweep(const ScaffoldParameters &p, ScaffoldSearch::BridgeCandidate *a,
               ScaffoldSearch::BridgeCandidate *b, const std::vector<ScaffoldSearch::Segment *> &all)
      : Sweeping(p, ScaffoldSearch::Rotation(), 0, a, b), m_All(all)
  {
  }
  // Runs in place of the base's sweepLine at each line, compares, then hands the same arguments on
  // so that the sweep carries on as usual.
  void sweepLine(const std::vector<ScaffoldSearch::Segment *> &active, float x) override
  {
    std::vector<ScaffoldSearch::Segment *> expected;
    for (ScaffoldSearch::Segment *s : m_All) {
      // Both ends are inclusive: a segment is active at the line where it starts and still at the
      // one where it ends. Segments no wider than c_Eps in x run along the sweep line and don't
      // belong in the active set.
      if (s->p1.x - s->p0.x > ScaffoldSearch::c_Eps && s->p0.x <= x && s->p1.x >= x) {
        expected.push_back(s);
      }
    }
    // Sorted for this x, because the order of two segments can change along the sweep. The vectors
    // hold pointers, so equality asks for the same segments in the same order.
    std::sort(expected.begin(), expected.end(), ScaffoldSearch::CompareSweepLine(x));
    EXPECT_EQ(active, expected) << "at x " << x;
    ++lines;
    Sweeping::sweepLine(active, x);
  }
  // A reference, not a copy: the caller's vector must outlive the sweep.
  const std::vector<ScaffoldSearch::Segment *> &m_All;
  // Counts the lines seen, so that a sweep that never calls sweepLine can't pass unnoticed.
  int lines = 0;
};

} // namespace

TEST_F(BridgeFixture, ActiveSetAtEveryEventIsTheSortedSegmentsSpanningIt)
{
  using namespace ScaffoldSearch;
  t_Search s(params());
  // The fixed seed makes the generator yield the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 40.0f), h(5.0f, 30.0f);
  std::vector<std::unique_ptr<Element>> elems;
  std::vector<Segment *> segs;
  for (int i = 0; i < 40; ++i) {
    // Gives 10 bridges and 30 points. The bridges are 8 mm long at angles from 0 to 4 radians, so
    // their segments cross the sweep at many slopes.
    if (i % 4 == 0) {
      const float x = u(rng), y = u(rng), z = h(rng);
      const float a = u(rng) * 0.1f;
      elems.emplace_back(new FullBridge(s.ctx, Rotation::ofDirection(0, 4), v3f(x, y, z),
                                        v3f(x + 8 * std::cos(a), y + 8 * std::sin(a), z), false));
    } else {
      elems.emplace_back(new IsolatedPoint(s.ctx, v3f(u(rng), u(rng), h(rng)), v2f(1, 0)));
    }
    elems.back()->addSegments(segs, Rotation::ofDirection(0, 4));
  }
  BridgeCandidate first, second;
  CheckedSweep sweep(*s.params, &first, &second, segs);
  sweep.sweepPlane(segs);
  EXPECT_GT(sweep.lines, 60);
  for (Segment *g : segs) {
    delete g;
  }
}

namespace {

// Direction 0 over hand-built elements: the best candidate.
ScaffoldSearch::BridgeCandidate sweepOnce(t_Search &s, const std::vector<ScaffoldSearch::Element *> &elems)
{
  using namespace ScaffoldSearch;
  std::vector<Segment *> segs;
  for (Element *e : elems) {
    e->addSegments(segs, Rotation::ofDirection(0, 4));
  }
  // The sweep writes its best and second-best candidates through these pointers; callers here need
  // just the best. A dir of -1 means that nothing was found.
  BridgeCandidate first, second;
  Sweeping(*s.params, Rotation::ofDirection(0, 4), 0, &first, &second).sweepPlane(segs);
  for (Segment *g : segs) {
    delete g;
  }
  return first;
}

} // namespace

TEST_F(BridgeFixture, SweepNeedsThreeCatchesAndStopsJustAboveABridge)
{
  using namespace ScaffoldSearch;
  {
    t_Search s(params());
    // The points share x = 0, so one line along y, as direction 0 lays its bridges, can catch them
    // together.
    IsolatedPoint a(s.ctx, v3f(0, 0, 20), v2f(1, 0)), b(s.ctx, v3f(0, 5, 20), v2f(1, 0));
    EXPECT_EQ(sweepOnce(s, {&a, &b}).dir, -1) << "two points on a line";
    IsolatedPoint c(s.ctx, v3f(0, 10, 20), v2f(1, 0));
    const BridgeCandidate best = sweepOnce(s, {&a, &b, &c});
    EXPECT_EQ(best.dir, 0);
    // The highest line that still leaves the smallest drop under points at 20: 20 - 1.6.
    EXPECT_FLOAT_EQ(best.z, 18.4f);
    EXPECT_EQ(best.contributions.size(), 3u);
  }
  // A bridge across the line between the points, 0.5 or 1 mm below the
  // best height.
  for (float below : {0.5f, 1.0f}) {
    t_Search s(params());
    IsolatedPoint a(s.ctx, v3f(0, 0, 20), v2f(1, 0)), b(s.ctx, v3f(0, 4, 20), v2f(1, 0)),
        c(s.ctx, v3f(0, 8, 20), v2f(1, 0));
    // This bridge crosses x = 0 at y = 2, between the first two points. At 17.9 it is too close
    // under the best height of 18.4, so the candidate must go lower; at 17.4 there is room enough
    // and 18.4 stands. The 0.8 below merely tells the two cases apart.
    FullBridge across(s.ctx, Rotation::ofDirection(2, 4), v3f(-5, 2, 18.4f - below), v3f(5, 2, 18.4f - below),
                      false);
    const BridgeCandidate best = sweepOnce(s, {&a, &b, &c, &across});
    if (below < 0.8f) {
      EXPECT_LT(best.z, 18.0f) << "the window at 18.4 stops at the bridge";
    } else {
      EXPECT_FLOAT_EQ(best.z, 18.4f);
    }
  }
}

TEST_F(BridgeFixture, SearchLaysOneBridgeUnderThreePointsInARow)
{
  AutoPtr<ScaffoldParameters> p = params();
  ScaffoldGraph graph(p);
  const t_BridgeRequired required = {
      {v3f(0, 0, 20), v2f(1, 0)}, {v3f(0, 5, 20), v2f(1, 0)}, {v3f(0, 10, 20), v2f(1, 0)}};
  testing::internal::CaptureStderr();
  BridgeStep *step = bridge_start(p.raw(), &graph, required, t_BridgeCradles(), t_BridgeCradles());
  // The first step lays a bridge and asks for another turn; the second finds nothing more to gain
  // and reports the end, hence two iterations in the log. bridge_done then sets the handle to
  // null.
  EXPECT_FALSE(bridge_step(step));
  EXPECT_TRUE(bridge_step(step));
  bridge_done(&step);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(step, nullptr);
  EXPECT_NE(err.find("Supporting 3 elements."), std::string::npos) << err;
  // The direction printed is that of the sweep, along x; the bridge it finds runs across it, along
  // y.
  EXPECT_NE(err.find("Sweeping plane along dir: (1,0), (3 segments)."), std::string::npos) << err;
  EXPECT_NE(err.find("#iterations : 2"), std::string::npos) << err;
  // Asserted, as the next line reads the first entry of the map, which an empty map doesn't have.
  ASSERT_EQ(graph.m_Bridges.size(), 1u);
  const ScaffoldGraph::Bridge &b = *graph.m_Bridges.begin()->second;
  EXPECT_FALSE(b.isCradle);
  EXPECT_FLOAT_EQ(b.finalA.z, 18.4f);
  EXPECT_NEAR(b.finalA.x, 0.0f, 1e-5);
  // The length is taken without its sign because either end may be A. It reaches from the first
  // point to the last, 0 to 10.
  EXPECT_NEAR(std::fabs(b.finalB.y - b.finalA.y), 10.0f, 1e-4);
  for (const auto &kv : graph.m_SupportedPoints) {
    ASSERT_NE(kv.second->supportingEdge, nullptr);
    EXPECT_EQ(kv.second->supportingEdge->bottomType, ScaffoldGraph::e_Bridge);
  }
  // Both free ends of the bridge stand on pillars to the bed.
  int ground = 0;
  for (const ScaffoldGraph::Edge *e : graph.m_Edges) {
    ground += e->bottomType == ScaffoldGraph::e_Ground ? 1 : 0;
  }
  EXPECT_EQ(ground, 2);
  // Step by step: before the first search bridge, and after it (d = 1).
  std::vector<ScaffoldGraph::t_Segment> segs, drops, parts;
  graph.getCurrentBridges(segs, -1);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_FLOAT_EQ(segs[0].first.z, 18.4f - 0.2f) << "lowered by half its level";
  for (int d : {-1, 0}) {
    graph.getCurrentPillars(drops, parts, d);
    EXPECT_TRUE(drops.empty() && parts.empty()) << d;
  }
  graph.getCurrentPillars(drops, parts, 1);
  EXPECT_EQ(drops.size(), 2u);
  struct t_case
  {
    int d;
    size_t required, supported;
  };
  // A d of -1 asks for the finished scaffold, where nothing is left to support. At 0 the three
  // points are still waiting. At 1 they rest on the bridge, whose two free ends now need support
  // themselves. There is one link for each supported point.
  for (const t_case &c : {t_case{-1, 0, 3}, t_case{0, 3, 0}, t_case{1, 2, 3}}) {
    std::vector<v3f> required, supported;
    std::vector<ScaffoldGraph::t_Segment> links;
    graph.getCurrentRequired(required, supported, links, c.d);
    EXPECT_EQ(required.size(), c.required) << c.d;
    EXPECT_EQ(supported.size(), c.supported) << c.d;
    EXPECT_EQ(links.size(), c.supported) << c.d;
  }
}

TEST_F(BridgeFixture, SearchWithoutInputReportsEmptyStatistics)
{
  AutoPtr<ScaffoldParameters> p = params();
  ScaffoldGraph graph(p);
  testing::internal::CaptureStderr();
  // Runs the search in one call. Even with no input it makes one pass, which finds nothing and
  // ends it, so the count is 1 and not 0.
  makeBridges(p.raw(), &graph, t_BridgeRequired(), t_BridgeCradles(), t_BridgeCradles());
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char *line : {"Number of elements created: 0", "#elements   : 0 (0 + 0 + 0)", "#newbridges : 0",
                           "#iterations : 1", "Time spent in iteration #1"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
  EXPECT_TRUE(graph.m_Bridges.empty() && graph.m_Edges.empty());
}

// ---- Slice paths ------------------------------------------------------------------------------

namespace {

// Reads the first vertex alone, so the caller must have checked that both ends have the same X.
double lineOffset(const ClipperLib::Path &l) // x of a line along y
{
  return double(l[0].X);
}

} // namespace

TEST_F(BridgeFixture, SlicesCutBridgesPillarsAndAnchorRings)
{
  // The extra parentheses keep C++ from reading this line as the declaration of a function.
  BridgeSupportsFDM b((t_BridgeSupportsParameters()));
  const float xy = b.m_BridgeParameters.xyMmPerInt;
  // start() is not called here, so the scaffold's parameters and the segments that getPaths reads
  // are filled in by hand.
  b.m_Parameters = AutoPtr<ScaffoldParameters>(new ScaffoldParametersFDM(b.m_BridgeParameters.scaffold));
  // A bridge along y at 5 mm; a pillar from 5 mm to the bed at (20, 0).
  b.m_BridgeSegments.push_back(std::make_pair(v3f(0, 0, 5), v3f(0, 10, 5)));
  b.m_PillarSegments.push_back(std::make_pair(v3f(20, 0, 5), v3f(20, 0, 0)));
  b.m_Anchors.push_back(v3f(20, 0, 0));
  {
    ClipperLib::Paths lines, polys;
    b.getPaths(20, 4.9f, 5.1f, lines, polys, {}, {});
    EXPECT_TRUE(polys.empty()) << "rings on the first slice only";
    ASSERT_EQ(lines.size(), 5u) << "three bridge lines and a cross";
    const double w = 1.75 * 0.4 / xy;
    std::vector<double> xs;
    for (const ClipperLib::Path &l : lines) {
      // Picks out the bridge lines, which run along y. The arms of the pillar's cross are
      // diagonal, so their X values differ.
      if (l[0].X == l[1].X) {
        xs.push_back(lineOffset(l));
      }
    }
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(xs[1] - xs[0], w, 1.0);
    EXPECT_NEAR(xs[2] - xs[1], w, 1.0);
    // The cross spans the cross length in x and y (ends truncated toward 0).
    const ClipperLib::Path &d = lines[0];
    EXPECT_NEAR(double(std::llabs(d[1].X - d[0].X)), 2.0 / xy, 3.0);
    EXPECT_NEAR(double(std::llabs(d[1].Y - d[0].Y)), 2.0 / xy, 3.0);
  }
  {
    // Bounds: a pillar whose top is exactly the slice's bottom is still cut,
    // a bridge at exactly the slice's top is not.
    ClipperLib::Paths lines, polys;
    b.getPaths(25, 5.0f, 5.2f, lines, polys, {}, {});
    EXPECT_EQ(lines.size(), 5u);
    // The same vectors are passed again, and the count falls from 5 to 2: getPaths replaces their
    // contents instead of adding to them.
    b.getPaths(24, 4.8f, 5.0f, lines, polys, {}, {});
    EXPECT_EQ(lines.size(), 2u) << "only the pillar's cross";
  }
  {
    ClipperLib::Paths lines, polys;
    b.getPaths(0, 0.0f, 0.2f, lines, polys, {}, {});
    // 0.8 mm of rings at 0.4 mm: two, the second one nozzle further out.
    ASSERT_EQ(polys.size(), 2u);
    // The distance of the farthest corner from the pillar's centre, which lies at 20 mm or 20000
    // path units.
    auto radius = [&](const ClipperLib::Path &p) {
      double r = 0;
      for (const ClipperLib::IntPoint &q : p) {
        r = std::max(r, std::hypot(double(q.X) - 20000.0, double(q.Y)));
      }
      return r;
    };
    EXPECT_NEAR(radius(polys[0]), 500.0, 2.0);
    // The sides of the ring move out by one nozzle, 400 units, but the corners of an eight-sided
    // ring move further: 400 / cos(22.5 degrees), about 433.
    EXPECT_NEAR(radius(polys[1]) - radius(polys[0]), 400.0 / std::cos(M_PI / 8.0), 25.0);
    // The pillar's cross is cut away near the rings.
    for (const ClipperLib::Path &l : lines) {
      for (const ClipperLib::IntPoint &q : l) {
        // 800 units are the anchor radius of 0.8 mm. An uncut arm would pass through the centre,
        // so what remains of it must start outside that circle.
        EXPECT_GE(std::hypot(double(q.X) - 20000.0, double(q.Y)), 800.0);
      }
    }
  }
}

TEST_F(BridgeFixture, WithoutPointsTheStructureAddsNothing)
{
  BridgeSupportsFDM b((t_BridgeSupportsParameters()));
  std::unique_ptr<UniformSlicingPlan> plan = uniformPlan(10);
  SupportStructure::t_Trees trees;
  trees.allocate(10);
  SupportStructure::t_SlicePaths surfaces;
  surfaces.allocate(10);
  testing::internal::CaptureStderr();
  b.start(trees, surfaces, {}, plan.get());
  int guard = 0;
  // The count stops the loop after 100 steps, so a search that never reports its end can't hang
  // the test.
  while (!b.step() && ++guard < 100) {
  }
  b.done();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" bridge structure length: 0 mm"), std::string::npos) << err;
  for (int i = 0; i < 10; ++i) {
    ClipperLib::Paths lines, polys;
    // Slice i covers 0.2 i to 0.2 (i + 1) mm, so the slices meet without gaps, and the first one,
    // where anchor rings would appear, is included.
    b.getPaths(i, 0.2f * float(i), 0.2f * float(i + 1), lines, polys, {}, {});
    EXPECT_TRUE(lines.empty() && polys.empty());
  }
}
