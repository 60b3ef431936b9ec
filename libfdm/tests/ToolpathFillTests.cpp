// Infill dispatch and the single-path fill of narrow regions: dense lines
// alternating between -45 and +45 degrees, strips one bead wide filled by one
// path, covers straight and concentric, the remainder around beads, bridges
// and their anchoring, and the hand-over between main and fallback
// infillers.

#include "ToolpathTestHelpers.h"

#include <random>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

t_Node nodeOf(const ClipperLib::Paths &surface, uint32_t type = e_Infill, int extruder = 0)
{
  t_Node n(new ToolPathTree());
  n->type = PathType(type);
  n->brush = 0;
  n->extruder = extruder;
  n->surface = surface;
  return n;
}

} // namespace

// A processor prepared for one brush as the toolpaths stage leaves it.
class FillFixture : public ToolpathFixture
{
protected:
  std::unique_ptr<UniformSlicingPlan> m_Plan = uniformPlan(20);
  std::unique_ptr<ToolpathProcessor> tp;

  void SetUp() override
  {
    ToolpathFixture::SetUp();
    m->add_brim = false;
    tp.reset(new ToolpathProcessor(m.get(), nullptr, nullptr, nullptr));
    tp->m_ArcTolerance = 5.0;
    tp->m_MaxNozzleDiameter = c_W;
    tp->setupInfillers({0}, 20, boxOf(0, 0, 0, 100, 100, 4), boxOf(0, 0, 0, 100, 100, 4), m_Plan.get());
    atSlice(0);
  }
  // The infillers of a new run, which read the settings as they stand.
  void newRun()
  {
    tp->setupInfillers({0}, 20, boxOf(0, 0, 0, 100, 100, 4), boxOf(0, 0, 0, 100, 100, 4), m_Plan.get());
    atSlice(0);
  }
  // The heights of slice i for the fills that follow.
  void atSlice(int i)
  {
    m_Context.bottomZ = 0.2 * i;
    m_Context.thickness = 0.2;
    m_Context.centerZ = 0.2 * i + 0.1;
    m_Context.infillers = tp->m_InfillerSets.front().get();
  }
  // The context of `slice` at the heights atSlice set; the stages' records
  // and brush 0's per-layer values follow the settings as they stand.
  ToolpathProcessor::t_SliceContext at(int slice)
  {
    tp->m_Stages = stageParameters(*m, 0, c_W);
    ToolpathProcessor::t_SliceContext sc = m_Context;
    sc.slice = slice;
    sc.brushes[0] = brushLayerAt(*m, 0, sc.centerZ);
    return sc;
  }

  ToolpathProcessor::t_SliceContext m_Context;
};

namespace {

// A star-shaped region around (cx, cy) of radii between 3 and 9 mm.
ClipperLib::Paths randomRegion(std::mt19937 &rng)
{
  return ClipperLib::Paths{PolygonFixtures::randomStar(rng, 20000, 20000, 3000, 9000, 14)};
}

} // namespace

// Dense fill of seeded random regions: every line lies at -45 degrees on even
// slices and +45 on odd ones, inside the region, one nozzle apart.
class DenseFill : public FillFixture, public testing::WithParamInterface<int>
{
};

TEST_P(DenseFill, AlternatesMinusAndPlus45DegreesInsideTheRegion)
{
  std::mt19937 rng{unsigned(GetParam())};
  const ClipperLib::Paths region = randomRegion(rng);
  for (int slice = 0; slice < 4; ++slice) {
    atSlice(slice);
    t_Node node = nodeOf(region);
    tp->infillSurface_dense(at(slice), node, 0, true, false, false);
    ASSERT_FALSE(node->paths.empty());
    const double expected = slice % 2 == 0 ? -45.0 : 45.0;
    std::set<long> offsets;
    for (const t_PathPtr &p : node->paths) {
      EXPECT_EQ(p->outline().size(), 2u);
      EXPECT_EQ(p->m_PathType, e_Infill);
      EXPECT_FALSE(p->isCyclic());
      EXPECT_NEAR(lineAngleDeg(p), expected, angleTolerance(p));
      const v2i a = p->outline().front(), b = p->outline().back();
      const ClipperLib::IntPoint mid((a.x + b.x) / 2, (a.y + b.y) / 2, 0);
      EXPECT_TRUE(PathTools::pointInPolygon(mid, region, 2.0f, false));
      EXPECT_GT(pathLength(p), double(c_W) / 4.0);
      // Distance of the line from the origin, across the lines.
      const double n = slice % 2 == 0 ? (a.x + a.y) / std::sqrt(2.0) : (a.y - a.x) / std::sqrt(2.0);
      offsets.insert(std::lround(n));
    }
    std::vector<long> sorted(offsets.begin(), offsets.end());
    for (size_t i = 1; i < sorted.size(); ++i) {
      const long gap = sorted[i] - sorted[i - 1];
      // Neighbouring lines are one nozzle apart (several where the region
      // leaves a line out between two of its parts).
      EXPECT_NEAR(double(gap) / double(c_W), std::round(double(gap) / double(c_W)), 0.01);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DenseFill, testing::Range(1, 9));

TEST_F(FillFixture, DenseFillTypesAndToolsFollowTheRegionKind)
{
  m->brushes[0].infill_extruder = 1;
  m->brushes[0].cover_flow_multiplier = 1.5f;
  const ClipperLib::Paths region{square(0, 0, 4000)};
  struct t_Case
  {
    bool infill, cover;
    uint32_t type;
    int tool;
    float flow;
  };
  const t_Case cases[] = {{true, false, e_Infill, 1, 1.0f},
                          {false, false, e_GapFill, 1, 1.0f},
                          {true, true, e_Cover | e_Infill, 0, 1.5f},
                          {false, true, e_Cover | e_GapFill, 0, 1.5f}};
  for (const t_Case &c : cases) {
    t_Node node = nodeOf(region);
    tp->infillSurface_dense(at(0), node, 0, c.infill, c.cover, false);
    ASSERT_FALSE(node->paths.empty());
    for (const t_PathPtr &p : node->paths) {
      EXPECT_EQ(p->m_PathType, c.type);
      EXPECT_EQ(p->getTool(), c.tool);
      EXPECT_FLOAT_EQ(p->m_FlowMul, c.flow);
    }
    EXPECT_FALSE(node->keep_order);
  }
  // A region shorter than a quarter nozzle along the lines gets none.
  t_Node tiny = nodeOf(ClipperLib::Paths{square(0, 0, 60)});
  tp->infillSurface_dense(at(0), tiny, 0, true, false, false);
  EXPECT_TRUE(tiny->paths.empty());
}

TEST_F(FillFixture, StrictCoverOrderingKeepsOneAngleAndSweepsAcross)
{
  MetricsFDM::t_Brush &b = m->brushes[0];
  b.enable_zigzag_cover_strict_ordering = true;
  b.zigzag_cover_strict_ordering_angle = 30.0f;
  for (int slice : {0, 1}) {
    atSlice(slice);
    t_Node node = nodeOf(ClipperLib::Paths{square(0, 0, 8000)}, e_Cover | e_Infill);
    tp->infillSurface_dense(at(slice), node, 0, true, true, false);
    ASSERT_GT(node->paths.size(), 5u);
    EXPECT_TRUE(node->keep_order);
    double last = INFINITY;
    const double nx = std::cos(120.0 * M_PI / 180.0), ny = std::sin(120.0 * M_PI / 180.0);
    for (const t_PathPtr &p : node->paths) {
      EXPECT_NEAR(lineAngleDeg(p), 30.0, angleTolerance(p));
      const double key = p->outline().front().x * nx + p->outline().front().y * ny;
      EXPECT_LE(key, last + 1.0);
      last = key;
    }
  }
  // preserve_zigzag_strict_ordering alone keeps the order of plain infill
  // too, even of a region that gets no line.
  b.enable_zigzag_cover_strict_ordering = false;
  b.preserve_zigzag_strict_ordering = true;
  t_Node tiny = nodeOf(ClipperLib::Paths{square(0, 0, 60)});
  tp->infillSurface_dense(at(0), tiny, 0, true, false, false);
  EXPECT_TRUE(tiny->keep_order);
}

// Strips one bead wide, at seeded random lengths, widths and angles: gap
// fill lays exactly one path along the middle, with the flow of its width,
// and leaves nothing for dense fill.
class OneBeadStrip : public FillFixture, public testing::WithParamInterface<int>
{
};

TEST_P(OneBeadStrip, BecomesOneGapFillPath)
{
  std::mt19937 rng{unsigned(GetParam())};
  std::uniform_real_distribution<double> widthOf(0.8, 1.2), lengthOf(4.0, 15.0), angleOf(0.0, M_PI);
  const double width = widthOf(rng) * c_W, length = lengthOf(rng) * c_W, angle = angleOf(rng);
  const double ux = std::cos(angle), uy = std::sin(angle), nx = -uy, ny = ux;
  const double cx = 20000, cy = 20000;
  auto pt = [&](double s, double t) {
    return ClipperLib::IntPoint(ClipperLib::cInt(std::lround(cx + s * ux + t * nx)),
                                ClipperLib::cInt(std::lround(cy + s * uy + t * ny)));
  };
  const ClipperLib::Paths strip{ClipperLib::Path{pt(-length / 2, -width / 2), pt(length / 2, -width / 2),
                                                 pt(length / 2, width / 2), pt(-length / 2, width / 2)}};
  t_Node node = nodeOf(strip);
  tp->infillGap(at(0), node, 0, false, false, false);
  ASSERT_EQ(node->paths.size(), 1u) << "width " << width << " length " << length << " angle " << angle;
  const t_PathPtr &p = node->paths[0];
  EXPECT_EQ(p->m_PathType, e_GapFill);
  EXPECT_FALSE(p->isCyclic());
  EXPECT_NEAR(p->m_FlowMul, width / c_W, 0.1 * width / c_W);
  for (const v2i &v : p->outline()) {
    const double t = (v.x - cx) * nx + (v.y - cy) * ny;
    EXPECT_LT(std::fabs(t), 0.1 * c_W) << "off the middle line";
  }
  EXPECT_GT(pathLength(p), length - 2.5 * c_W);
  // Through the gap fill entry point, nothing is left for dense lines.
  ClipperLib::Paths rest;
  t_Node again = nodeOf(strip);
  tp->processSkeletonFeatures(at(0), 0, rest, again, false, false);
  EXPECT_LT(std::llabs(PathTools::area(rest)), int64_t(0.5 * c_W * c_W));
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneBeadStrip, testing::Range(1, 13));

TEST_F(FillFixture, NarrowRegionCasesOfTheSinglePathFill)
{
  // Too small to bother: the region goes back whole, with no path.
  {
    const ClipperLib::Paths dot{square(0, 0, 150)};
    t_Node node = nodeOf(dot);
    ClipperLib::Paths rest;
    tp->processSkeletonFeatures(at(0), 0, rest, node, false, false);
    EXPECT_TRUE(node->paths.empty());
    EXPECT_EQ(rest, dot);
  }
  // A thin ring around a hole: one closed path typed cover and shell, with
  // the shell flow factor, also outside covers.
  {
    m->brushes[0].shell_flow_multiplier = 0.5f;
    const ClipperLib::Paths ring{PolygonFixtures::circle(20000, 20000, 3000 + 0.5 * c_W, 90),
                                 PolygonFixtures::circle(20000, 20000, 3000 - 0.5 * c_W, 90, false)};
    t_Node node = nodeOf(ring);
    ClipperLib::Paths rest;
    tp->processSkeletonFeatures(at(0), 0, rest, node, false, false);
    ASSERT_EQ(node->paths.size(), 1u);
    EXPECT_EQ(node->paths[0]->m_PathType, e_Cover | e_Shell);
    EXPECT_TRUE(node->paths[0]->isCyclic());
    EXPECT_NEAR(node->paths[0]->m_FlowMul, 0.5, 0.06);
    m->brushes[0].shell_flow_multiplier = 1.0f;
  }
  // In a cover, slivers narrower than the filter are dropped: no path, and
  // not returned for dense fill either.
  {
    m->brushes[0].cover_filter_diameter_mm = 0.5f;
    const ClipperLib::Paths sliver{square(0, 0, 5000), square(0, 6000, 5000)};
    const ClipperLib::Paths thin{ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(6000, 0),
                                                  ClipperLib::IntPoint(6000, 200),
                                                  ClipperLib::IntPoint(0, 200)}};
    t_Node node = nodeOf(thin, e_Cover | e_Infill);
    ClipperLib::Paths rest;
    tp->processSkeletonFeatures(at(0), 0, rest, node, true, false);
    EXPECT_TRUE(node->paths.empty());
    EXPECT_TRUE(rest.empty());
    (void)sliver;
  }
}

TEST_F(FillFixture, GapFillNarrowerThanAFifthOfTheNozzleIsLeftOut)
{
  // A wedge from 0.02 to 0.3 nozzle widths: parts of its middle line are
  // wider than a fifth of the nozzle, but on the whole it is a sliver whose
  // flow the printer cannot feed evenly.  No path; a wedge twice as wide
  // gets one.
  for (const double scale : {1.0, 2.0}) {
    const ClipperLib::cInt thin = ClipperLib::cInt(0.02 * scale * c_W),
                           wide = ClipperLib::cInt(0.3 * scale * c_W);
    const ClipperLib::Paths wedge{ClipperLib::Path{
        ClipperLib::IntPoint(10000, 10000), ClipperLib::IntPoint(14000, 10000),
        ClipperLib::IntPoint(14000, 10000 + wide), ClipperLib::IntPoint(10000, 10000 + thin)}};
    t_Node node = nodeOf(wedge);
    ClipperLib::Paths rest;
    tp->processSkeletonFeatures(at(0), 0, rest, node, false, false);
    EXPECT_EQ(node->paths.size(), scale > 1.0 ? 1u : 0u) << "scale " << scale;
    for (const t_PathPtr &p : node->paths) {
      EXPECT_GT(p->m_FlowMul, 0.2f);
    }
  }
}

TEST_F(FillFixture, RemainderBecomesGapFilledChildrenOfTheNode)
{
  // A square whose printed loop leaves its four corners: each corner left
  // uncovered becomes a remainder child.
  const ClipperLib::Paths surface{square(0, 0, 8000)};
  ClipperLib::Paths loop;
  PathTools::pathoffset(surface, -1000.0f, loop, ClipperLib::jtRound, 5.0);
  t_Node node = nodeOf(surface);
  tp->infillRemainder(at(0), surface, 1200.0f, loop, ClipperLib::Paths(), node, 0, false);
  EXPECT_TRUE(node->children.empty()) << "a mitered band of 1.2 mm covers the 1 mm margin";
  // Open lines thickened by the half width cover what they pass over.
  t_Node lines = nodeOf(surface);
  const ClipperLib::Paths line{
      ClipperLib::Path{ClipperLib::IntPoint(0, 4000), ClipperLib::IntPoint(8000, 4000)}};
  tp->infillRemainder(at(0), surface, 200.0f, ClipperLib::Paths(), line, lines, 0, true);
  ASSERT_EQ(lines->children.size(), 2u);
  for (const t_Node &c : lines->children) {
    EXPECT_EQ(c->type, e_Infill);
    EXPECT_EQ(c->level, -1);
    EXPECT_FALSE(c->paths.empty());
    for (const t_PathPtr &p : c->paths) {
      EXPECT_NE(p->m_PathType & e_Cover, 0u);
    }
  }
}

TEST_F(FillFixture, CoversAreStraightOrConcentricAsTheSettingSaysAtHeight)
{
  const ClipperLib::Paths region{square(0, 0, 10000)};
  auto rec = m->getSetting("enable_curved_covers_0");
  rec->key_values = {{0.0, 0.4}, {1.0, 0.4}, {1.01, 0.6}, {4.0, 0.6}};
  // 0.4 at this height: straight zig-zag lines.
  atSlice(0);
  t_Node straight = nodeOf(region, e_Cover | e_Infill);
  tp->infillCover(at(0), region, straight, 0);
  ASSERT_FALSE(straight->paths.empty());
  for (const t_PathPtr &p : straight->paths) {
    EXPECT_EQ(p->outline().size(), 2u);
    EXPECT_NE(p->m_PathType & e_Cover, 0u);
  }
  // 0.6: concentric beads at w/2, 3w/2, ... inside the guide, closed where
  // they close on themselves.
  atSlice(10);
  t_Node rings = nodeOf(region, e_Cover | e_Infill);
  tp->infillCover(at(10), region, rings, 0);
  ASSERT_GT(rings->paths.size(), 5u);
  const t_PathPtr &first = rings->paths[0];
  EXPECT_EQ(first->m_PathType, e_Cover | e_Shell);
  EXPECT_TRUE(first->isCyclic());
  const auto bb = PathTools::bbox(ClipperLib::Paths{toClipper(first->outline())});
  EXPECT_NEAR(double(bb.mins.x), 0.5 * c_W, 3.0);
  // A cover cut by a narrower node surface stores open pieces.
  t_Node cut = nodeOf(ClipperLib::Paths{square(0, 0, 5000)}, e_Cover | e_Infill);
  tp->infillCover(at(10), region, cut, 0);
  bool open = false;
  for (const t_PathPtr &p : cut->paths) {
    open = open || !p->isCyclic();
  }
  EXPECT_TRUE(open);
  // A guide narrower than two nozzles lays no bead; with tiny gaps on, the
  // whole surface becomes gap-filled children with the cover bit.
  t_Node narrow = nodeOf(ClipperLib::Paths{square(0, 0, 700)}, e_Cover | e_Infill);
  tp->infillCover(at(10), narrow->surface, narrow, 0);
  EXPECT_TRUE(narrow->paths.empty());
  ASSERT_FALSE(narrow->children.empty());
  rec->key_values.clear();
}

TEST_F(FillFixture, BridgesNeedAnchoredLinesLongerThanTwoNozzles)
{
  // A 10 x 4 mm gap between two pads.
  const ClipperLib::Paths gap{square(10000, 10000, 10000)};
  const ClipperLib::Paths bothPads{
      ClipperLib::Path{ClipperLib::IntPoint(5000, 5000), ClipperLib::IntPoint(10000, 5000),
                       ClipperLib::IntPoint(10000, 25000), ClipperLib::IntPoint(5000, 25000)},
      ClipperLib::Path{ClipperLib::IntPoint(20000, 5000), ClipperLib::IntPoint(25000, 5000),
                       ClipperLib::IntPoint(25000, 25000), ClipperLib::IntPoint(20000, 25000)}};
  t_Node anchored = nodeOf(gap, e_Bridge);
  EXPECT_TRUE(tp->infillBridge(at(1), bothPads, anchored, 0, 0.0f));
  ASSERT_FALSE(anchored->paths.empty());
  for (const t_PathPtr &p : anchored->paths) {
    EXPECT_EQ(p->m_PathType, e_Bridge);
    // Each line runs on by 0.75 nozzle into the pads at both ends.
    EXPECT_NEAR(pathLength(p), 10000.0 + 1.5 * c_W, 2.0);
    EXPECT_FLOAT_EQ(p->m_FlowMul, m->brushes[0].bridging_flow_multiplier);
  }
  // One pad only: every long line misses; five in a row refuse the bridge.
  t_Node oneSided = nodeOf(gap, e_Bridge);
  EXPECT_FALSE(tp->infillBridge(at(1), ClipperLib::Paths{bothPads[0]}, oneSided, 0, 0.0f));
  EXPECT_TRUE(oneSided->paths.empty());
  // Lines of at most two nozzles neither count nor print.
  t_Node shortLines = nodeOf(ClipperLib::Paths{square(10000, 10000, 700)}, e_Bridge);
  EXPECT_TRUE(tp->infillBridge(at(1), ClipperLib::Paths(), shortLines, 0, 0.0f));
  EXPECT_TRUE(shortLines->paths.empty());
  m->gen_bridges = false;
  t_Node off = nodeOf(gap, e_Bridge);
  EXPECT_FALSE(tp->infillBridge(at(1), bothPads, off, 0, 0.0f));
}

namespace {

// An infiller whose answers the test scripts: it may fill, decline, and
// leave a region to the fallback.
class ScriptedInfiller : public SimpleLinesInfiller
{
public:
  bool result = true;
  ClipperLib::Paths leave;
  int calls = 0;
  bool infillSurfaceForFDM(int, float, double, int, LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override
  {
    ++calls;
    node->fallback_surface = leave;
    if (result) {
      node->paths.push_back(t_PathPtr(new Path({v2i(0, 0), v2i(1, 1)}, e_Infill, 0, 0, false)));
    }
    return result;
  }
};

} // namespace

TEST_F(FillFixture, SparseInfillHandsOverToTheFallbackAndThenToDenseFill)
{
  m->enable_fit_single_path = false;
  const ClipperLib::Paths region{square(0, 0, 6000)};
  const ClipperLib::Paths part{square(0, 0, 3000)};
  struct t_Case
  {
    const char *name;
    bool mainFills, leaves, fallbackFills;
    int mainPaths, fallbackPaths;
    bool denseWhole, denseLeft;
  };
  const t_Case cases[] = {
      {"main fills all", true, false, false, 1, 0, false, false},
      {"main declines", false, false, false, 0, 0, true, false},
      {"main declines, leaves a part", false, true, false, 0, 0, false, true},
      {"fallback fills the part", true, true, true, 1, 1, false, false},
      {"fallback declines the part", true, true, false, 1, 0, false, true},
  };
  for (const t_Case &c : cases) {
    ScriptedInfiller *main = new ScriptedInfiller();
    ScriptedInfiller *fallback = new ScriptedInfiller();
    main->result = c.mainFills;
    main->leave = c.leaves ? part : ClipperLib::Paths();
    fallback->result = c.fallbackFills;
    tp->m_InfillerSets.front()->main[0] = LibOrn::Memory::Pointer::AutoPtr<Infiller>(main);
    tp->m_InfillerSets.front()->fallback[0] = LibOrn::Memory::Pointer::AutoPtr<Infiller>(fallback);
    t_Node node = nodeOf(region);
    tp->infillSurface_sparse(at(0), node, 0);
    size_t scripted = 0, dense = 0;
    double denseExtent = 0.0;
    for (const t_PathPtr &p : node->paths) {
      if (p->outline().back() == v2i(1, 1)) {
        ++scripted;
      } else {
        ++dense;
        denseExtent = std::max(denseExtent, double(std::max(p->outline().front().x, p->outline().back().x)));
      }
    }
    EXPECT_EQ(int(scripted), c.mainPaths + c.fallbackPaths) << c.name;
    EXPECT_EQ(fallback->calls, c.mainFills && c.leaves ? 1 : 0) << c.name;
    EXPECT_EQ(dense > 0, c.denseWhole || c.denseLeft) << c.name;
    if (c.denseWhole) {
      EXPECT_GT(denseExtent, 4000.0) << c.name;
    }
    if (c.denseLeft) {
      EXPECT_LE(denseExtent, 3000.0) << c.name;
    }
  }
}

TEST_F(FillFixture, TheBuiltInInfillerLaysStackedLinesAtTheDensityAndDeclinesDenseSurfaces)
{
  const ClipperLib::Paths region{square(0, 0, 20000)};
  m->m_BrushInfillParameters[0].infill_percentage = 20.0f;
  newRun();
  std::vector<std::set<long>> positions(2);
  for (int slice : {2, 4, 3}) {
    atSlice(slice);
    t_Node node = nodeOf(region);
    tp->infillSurface_sparse(at(slice), node, 0);
    ASSERT_FALSE(node->paths.empty());
    std::set<long> offsets;
    for (const t_PathPtr &p : node->paths) {
      EXPECT_EQ(p->m_PathType, e_Infill);
      EXPECT_NEAR(lineAngleDeg(p), slice % 2 == 0 ? -45.0 : 45.0, angleTolerance(p));
      const v2i a = p->outline().front();
      offsets.insert(
          std::lround(slice % 2 == 0 ? (a.x + a.y) / std::sqrt(2.0) : (a.y - a.x) / std::sqrt(2.0)));
    }
    std::vector<long> sorted(offsets.begin(), offsets.end());
    for (size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_NEAR(double(sorted[i] - sorted[i - 1]), 5.0 * c_W, 2.0);
    }
    if (slice == 2) {
      positions[0] = offsets;
    } else if (slice == 4) {
      // Lines of one angle stack from layer to layer.
      EXPECT_EQ(offsets, positions[0]);
    }
  }
  // Above 95 % the surface is declined and filled densely, one nozzle apart.
  m->m_BrushInfillParameters[0].infill_percentage = 96.0f;
  newRun();
  t_Node dense = nodeOf(region);
  tp->infillSurface_sparse(at(0), dense, 0);
  EXPECT_GT(dense->paths.size(), 60u);
  // 0 % lays nothing and still counts as filled.
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  newRun();
  t_Node empty = nodeOf(region);
  tp->infillSurface_sparse(at(0), empty, 0);
  EXPECT_TRUE(empty->paths.empty());
}
