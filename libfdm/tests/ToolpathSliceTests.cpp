// Slice processing and the regions around it: loops and their levels,
// splits, gaps, the groups of a slice (with the faults of printed-first and
// support brushes mended), covers, support and top surfaces, bridge
// detection, ironing and thin features.

#include "ToolpathTestHelpers.h"

using namespace ToolpathTest;
using PolygonFixtures::square;

// A processor started on the slices (covers and such come from the
// pipeline's own stages, run here one by one).
class SliceFixture : public ToolpathFixture
{
protected:
  std::unique_ptr<UniformSlicingPlan> m_Plan;
  ToolpathProcessor::t_SliceArray m_Slices;
  std::unique_ptr<ToolpathProcessor> tp;
  ToolpathProcessor::Step *st = nullptr;

  void TearDown() override
  {
    if (tp && st != nullptr) {
      finish();
    }
    ToolpathFixture::TearDown();
  }

  // Starts on n slices of the shape and runs the stages before slice
  // processing.
  void begin(int n, const std::function<ClipperLib::Paths(int)> &shape,
             const std::map<int, std::function<ClipperLib::Paths(int)>> &more = {})
  {
    m_Plan = uniformPlan(n);
    m_Slices = slicesOf(n, shape);
    for (const auto &b : more) {
      for (int i = 0; i < n; ++i) {
        const ClipperLib::Paths p = b.second(i);
        if (!p.empty()) {
          m_Slices[i][b.first] = p;
        }
      }
    }
    tp.reset(new ToolpathProcessor(m.get(), nullptr, nullptr, nullptr));
    const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.2f * n);
    st = tp->start(m_Slices, box, box, m_Plan.get());
    while (st->stage < 5) {
      tp->step(st);
    }
  }
  // The tree of slice i as the toolpaths stage makes it.
  t_Node treeOf(int i)
  {
    st->layer = i;
    const ToolpathProcessor::HeldSliceContext held(*tp, m_Plan.get(), i, st->box, m_Slices[i]);
    return tp->processSlice(held.context(), m_Slices[i], st->covers[size_t(i)],
                            st->ironingSurfaces[size_t(i)], st->supportSurfaces[i]);
  }
  // Ends the run (quietly).
  void finish()
  {
    testing::internal::CaptureStdout();
    tp->done(&st);
    testing::internal::GetCapturedStdout();
  }
};

namespace {

void collect(const t_Node &n, std::vector<t_Node> &out)
{
  out.push_back(n);
  for (const t_Node &c : n->children) {
    collect(c, out);
  }
}

std::vector<t_Node> nodesOfType(const t_Node &root, uint32_t type)
{
  std::vector<t_Node> all, out;
  collect(root, all);
  for (const t_Node &n : all) {
    if (uint32_t(n->type) == type) {
      out.push_back(n);
    }
  }
  return out;
}

size_t pathsOfType(const t_Node &n, uint32_t type)
{
  size_t k = 0;
  for (const t_PathPtr &p : n->paths) {
    k += p->m_PathType == type ? 1 : 0;
  }
  return k;
}

// A plate wide enough for any number of loops tested here.
ClipperLib::Paths wide(int)
{
  return ClipperLib::Paths{square(10000, 10000, 20000)};
}

} // namespace

TEST_F(SliceFixture, LoopsFollowThePerimeterSwitchAndTheShellCount)
{
  struct t_Case
  {
    const char *name;
    bool perimeter;
    float shells;
    size_t perimeters, shellLoops;
    double interiorSide; // mm side of the sparse region's box
  };
  const t_Case cases[] = {
      {"perimeter only", true, 0.0f, 1, 0, 20.0 - 2 * 0.4},
      {"nothing at all", false, 0.0f, 0, 0, 20.0},
      {"two and a half shells", true, 2.5f, 1, 3, 20.0 - 2 * 0.4 * 4},
      {"shells without perimeter", false, 2.0f, 0, 2, 20.0 - 2 * 0.4 * 2},
  };
  m->brushes[0].cover_thickness_mm = 0.0f;
  for (const t_Case &c : cases) {
    m->brushes[0].print_perimeter = c.perimeter;
    begin(3, wide);
    st->layer = 1;
    const ToolpathProcessor::HeldSliceContext held(*tp, m_Plan.get(), 1, st->box, m_Slices[1]);
    ToolpathProcessor::t_SliceContext sc = held.context();
    sc.brushes[0].numShells = c.shells;
    const t_Node root =
        tp->processSlice(sc, m_Slices[1], st->covers[1], st->ironingSurfaces[1], st->supportSurfaces[1]);
    const auto perims = nodesOfType(root, e_Perimeter);
    ASSERT_EQ(perims.size(), 1u) << c.name;
    EXPECT_EQ(pathsOfType(perims[0], e_Perimeter | e_OuterPerimeter), c.perimeters) << c.name;
    EXPECT_EQ(pathsOfType(perims[0], e_Shell), c.shellLoops) << c.name;
    const auto infill = nodesOfType(root, e_Infill);
    ASSERT_EQ(infill.size(), 1u) << c.name;
    const auto bb = PathTools::bbox(infill[0]->surface);
    EXPECT_NEAR(double(bb.maxs.x - bb.mins.x) / 1000.0, c.interiorSide, 0.02) << c.name;
    EXPECT_FALSE(infill[0]->paths.empty());
    finish();
  }
}

TEST_F(SliceFixture, IslandTooThinForItsFirstShellBecomesAGap)
{
  m->brushes[0].num_shells = 2;
  // 3 nozzles wide: the perimeter fits and leaves one nozzle inside it,
  // shell 1 does not fit.
  begin(3, [](int) {
    return ClipperLib::Paths{ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(10000, 0),
                                              ClipperLib::IntPoint(10000, 1200),
                                              ClipperLib::IntPoint(0, 1200)}};
  });
  const t_Node root = treeOf(1);
  const auto perims = nodesOfType(root, e_Perimeter);
  ASSERT_EQ(perims.size(), 1u);
  EXPECT_EQ(perims[0]->paths.size(), 1u);
  ASSERT_EQ(perims[0]->children.size(), 1u);
  const t_Node &gap = perims[0]->children[0];
  EXPECT_EQ(gap->type, e_Infill);
  EXPECT_EQ(gap->level, 2);
  EXPECT_FALSE(gap->paths.empty());
  EXPECT_TRUE(nodesOfType(root, e_Cover | e_Infill).empty());
  EXPECT_TRUE(nodesOfType(root, e_Bridge).empty());
}

TEST_F(SliceFixture, IslandSplittingAtShellTwoContinuesInTwoNodes)
{
  m->brushes[0].num_shells = 4;
  m->brushes[0].fill_tiny_gaps = false;
  // Two 6 mm squares joined by a neck 2.2 mm wide: shell 1 still passes
  // through the neck, shell 2 does not.
  begin(3, [](int) {
    ClipperLib::Paths parts{
        square(0, 0, 6000), square(10000, 0, 6000),
        ClipperLib::Path{ClipperLib::IntPoint(5000, 1900), ClipperLib::IntPoint(11000, 1900),
                         ClipperLib::IntPoint(11000, 4100), ClipperLib::IntPoint(5000, 4100)}};
    ClipperLib::Paths merged;
    PathTools::pathunion(parts, ClipperLib::Paths(), merged);
    return merged;
  });
  const t_Node root = treeOf(1);
  const auto perims = nodesOfType(root, e_Perimeter);
  ASSERT_EQ(perims.size(), 1u);
  EXPECT_EQ(pathsOfType(perims[0], e_Perimeter | e_OuterPerimeter), 1u);
  EXPECT_EQ(pathsOfType(perims[0], e_Shell), 1u);
  const auto continued = nodesOfType(root, e_Shell);
  ASSERT_EQ(continued.size(), 2u);
  for (const t_Node &n : continued) {
    EXPECT_EQ(n->level, 2);
    EXPECT_EQ(pathsOfType(n, e_Shell), 3u);
  }
  // The shells of one contour share its identifier as their index.
  std::set<int> indices;
  for (const t_PathPtr &p : continued[0]->paths) {
    indices.insert(p->m_Index);
  }
  EXPECT_EQ(indices.size(), 1u);
}

TEST_F(SliceFixture, HolesArePlainPerimetersAndSupportsPrintAsSupport)
{
  m->brushes[1].is_support = true;
  begin(3,
        [](int) {
          return ClipperLib::Paths{square(0, 0, 10000), PolygonFixtures::circle(5000, 5000, 2000, 40, false)};
        },
        {{1, [](int) { return ClipperLib::Paths{square(20000, 0, 5000)}; }}});
  const t_Node root = treeOf(1);
  const auto perims = nodesOfType(root, e_Perimeter);
  ASSERT_EQ(perims.size(), 2u);
  EXPECT_EQ(perims[0]->visible, std::vector<bool>({true, false}));
  EXPECT_EQ(pathsOfType(perims[0], e_Perimeter | e_OuterPerimeter), 1u);
  EXPECT_EQ(pathsOfType(perims[0], e_Perimeter), 1u);
  EXPECT_EQ(pathsOfType(perims[1], e_Support), 2u) << "a perimeter and a shell of the support brush";
  // Brush 0's group is an extruder group; brush 1's a support group.
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->type, PathType(0));
  EXPECT_EQ(root->children[0]->level, -1);
  EXPECT_EQ(root->children[1]->type, e_Support);
  EXPECT_EQ(root->children[1]->level, 1);
}

TEST_F(SliceFixture, InfillOnAnotherExtruderHangsUnderThatExtrudersGroup)
{
  m->brushes[0].infill_extruder = 1;
  m->brushes[0].cover_thickness_mm = 0.2f;
  begin(5, wide);
  const t_Node root = treeOf(2);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[1]->extruder, 1);
  ASSERT_EQ(root->children[1]->children.size(), 1u);
  const t_Node &F = root->children[1]->children[0];
  EXPECT_EQ(F->extruder, 1);
  EXPECT_TRUE(F->paths.empty());
  ASSERT_EQ(F->children.size(), 1u);
  EXPECT_EQ(F->children[0]->extruder, 1);
  for (const t_PathPtr &p : F->children[0]->paths) {
    EXPECT_EQ(p->getTool(), 1);
  }
}

TEST_F(SliceFixture, PrintedFirstAndSupportBrushesGetTheGroupsTheyNeed)
{
  // A printed-first brush with its own infill extruder, ironed, next to a
  // support brush with ironing switched on.
  MetricsFDM::t_Brush &first = m->brushes[0];
  first.printed_first = true;
  first.infill_extruder = 1;
  first.enable_ironing = true;
  first.cover_thickness_mm = 0.0f;
  MetricsFDM::t_Brush &support = m->brushes[1];
  support.is_support = true;
  support.enable_ironing = true;
  begin(3, wide, {{1, [](int) { return ClipperLib::Paths{square(40000, 0, 5000)}; }}});
  const t_Node root = treeOf(2);
  // Groups: printed-first of extruder 0, printed-first of extruder 1 (its
  // infill), the support group, then the ordinary group the ironing needs.
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[0]->extruder, 0);
  EXPECT_EQ(root->children[0]->level, 1);
  EXPECT_EQ(root->children[1]->extruder, 1);
  EXPECT_EQ(root->children[1]->level, 1);
  ASSERT_EQ(root->children[1]->children.size(), 1u);
  EXPECT_EQ(root->children[1]->children[0]->type, e_Infill);
  EXPECT_EQ(root->children[2]->type, e_Support);
  EXPECT_EQ(root->children[3]->level, -1);
  const auto ironing = nodesOfType(root, e_Ironing | e_NoRetract);
  ASSERT_EQ(ironing.size(), 1u) << "the support brush is never ironed";
  EXPECT_EQ(ironing[0]->brush, 0);
  EXPECT_TRUE(ironing[0]->keep_order);
}

TEST_F(SliceFixture, ZigZagIroningPassesAlternateBetweenTheDiagonals)
{
  MetricsFDM::t_Brush &b = m->brushes[0];
  b.enable_ironing = true;
  b.ironing_nb_passes = 3;
  b.ironing_z_offset_mm = 0.05f;
  begin(11, wide);
  const t_Node root = treeOf(10);
  const auto ironing = nodesOfType(root, e_Ironing | e_NoRetract);
  ASSERT_EQ(ironing.size(), 1u);
  // Passes for slice arguments 12, 11, 10: -45, +45, -45 degrees.
  std::vector<double> passes;
  for (const t_PathPtr &p : ironing[0]->paths) {
    const double a = lineAngleDeg(p);
    if (passes.empty() || std::fabs(passes.back() - a) > 1.0) {
      passes.push_back(a);
    }
    EXPECT_GE(pathLength(p), c_W);
    EXPECT_EQ(p->m_ZOffset, std::vector<double>(2, double(b.ironing_z_offset_mm)));
    EXPECT_FLOAT_EQ(p->m_FlowMul, b.ironing_flow);
    EXPECT_FLOAT_EQ(p->m_SpeedMul, b.ironing_speed_mm_per_sec / m->print_speed_mm_per_sec);
  }
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_NEAR(passes[0], -45.0, 0.5);
  EXPECT_NEAR(passes[1], 45.0, 0.5);
  EXPECT_NEAR(passes[2], -45.0, 0.5);
  // Only the top slice is ironed when nothing lies above it.
  EXPECT_TRUE(nodesOfType(treeOf(5), e_Ironing | e_NoRetract).empty());
}

TEST_F(SliceFixture, ConcentricIroningRingsStartTwoSpacingsInside)
{
  MetricsFDM::t_Brush &b = m->brushes[0];
  b.enable_ironing = true;
  b.ironing_type = 1;
  b.ironing_line_spacing_mm = 0.5f;
  begin(1, [](int) { return ClipperLib::Paths{square(0, 0, 10000)}; });
  t_Node node(new ToolPathTree());
  node->type = e_Ironing | e_NoRetract;
  tp->ironingSurface(0, node, 0, ClipperLib::Paths{square(0, 0, 10000)});
  ASSERT_FALSE(node->paths.empty());
  const auto bb = PathTools::bbox(ClipperLib::Paths{toClipper(node->paths[0]->outline())});
  EXPECT_NEAR(double(bb.mins.x), 1000.0, 3.0);
  for (const t_PathPtr &p : node->paths) {
    EXPECT_TRUE(p->isCyclic());
    EXPECT_EQ(p->outline().front(), p->outline().back());
  }
  // Narrower than four spacings: no ring at all.
  t_Node narrow(new ToolPathTree());
  tp->ironingSurface(0, narrow, 0, ClipperLib::Paths{square(0, 0, 1900)});
  EXPECT_TRUE(narrow->paths.empty());
}

TEST_F(SliceFixture, CoversReachTheirThicknessFromTopAndBottom)
{
  m->brushes[0].cover_thickness_mm = 0.6f;
  begin(10, wide);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(st->covers[size_t(i)].count(0), 1u);
    const int64_t a = std::llabs(PathTools::area(st->covers[size_t(i)][0]));
    const bool cover = i < 3 || i > 6;
    if (cover) {
      EXPECT_EQ(a, int64_t(20000) * 20000) << "slice " << i;
    } else {
      // Only the perimeter ring that the shrunk neighbours leave.
      EXPECT_LT(a, int64_t(20000) * 20000 / 10) << "slice " << i;
    }
  }
  // Thickness 0: an empty entry on every slice.
  m->brushes[0].cover_thickness_mm = 0.0f;
  finish();
  begin(4, wide);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(st->covers[size_t(i)].count(0), 1u);
    EXPECT_TRUE(st->covers[size_t(i)][0].empty());
  }
}

TEST_F(SliceFixture, SeparateTopAndBottomThicknessesLookOnlyWhereAsked)
{
  MetricsFDM::t_Brush &b = m->brushes[0];
  b.enable_different_top_bottom_covers = true;
  b.cover_thickness_top_mm = 0.0f;
  b.cover_thickness_bottom_mm = 1.0f;
  b.print_perimeter = false;
  // A step: the right half starts at slice 6.
  begin(10, [](int i) {
    return i < 6 ? ClipperLib::Paths{square(0, 0, 10000)}
                 : ClipperLib::Paths{
                       ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(20000, 0),
                                        ClipperLib::IntPoint(20000, 10000), ClipperLib::IntPoint(0, 10000)}};
  });
  // Slice 8: only the right half has nothing 1 mm below.
  const ClipperLib::Paths &c = st->covers[8][0];
  const auto bb = PathTools::bbox(c);
  EXPECT_EQ(bb.mins.x, 10000);
  EXPECT_EQ(bb.maxs.x, 20000);
  // The top slice is no cover: the slice found above is itself.
  EXPECT_EQ(PathTools::bbox(st->covers[9][0]).mins.x, 10000);
}

TEST_F(SliceFixture, CoverFilterDropsSmallIslands)
{
  m->brushes[0].cover_filter_diameter_mm = 1.5f;
  m->brushes[0].cover_thickness_mm = 0.2f;
  begin(2, [](int) { return ClipperLib::Paths{square(0, 0, 10000), square(20000, 0, 1000)}; });
  const auto bb = PathTools::bbox(st->covers[1][0]);
  EXPECT_EQ(bb.maxs.x, 10000) << "the 1 mm island is narrower than the filter";
  m->brushes[0].cover_filter_diameter_mm = 0.0f;
  finish();
  begin(2, [](int) { return ClipperLib::Paths{square(0, 0, 10000), square(20000, 0, 1000)}; });
  EXPECT_EQ(PathTools::bbox(st->covers[1][0]).maxs.x, 21000);
}

TEST_F(SliceFixture, SupportSurfacesAreTheSliceBelowGrownByTheOverlapFraction)
{
  begin(3, [](int i) {
    return i == 0 ? ClipperLib::Paths{square(0, 0, 10000), square(20000, 0, 300)}
                  : ClipperLib::Paths{square(0, 0, 30000)};
  });
  EXPECT_TRUE(st->supportSurfaces[0].empty());
  // Fraction 0.5: the substantial surfaces of the slice below, as they are;
  // the 0.3 mm sliver is thinner than a support width and carries nothing.
  const auto bb = PathTools::bbox(st->supportSurfaces[1]);
  EXPECT_EQ(bb.mins.x, 0);
  EXPECT_EQ(bb.maxs.x, 10000);
  finish();
  m->support_overhang_overlap_fraction = 0.25f;
  begin(3, [](int i) {
    return i == 0 ? ClipperLib::Paths{square(0, 0, 10000)} : ClipperLib::Paths{square(0, 0, 30000)};
  });
  EXPECT_NEAR(double(PathTools::bbox(st->supportSurfaces[1]).maxs.x), 10000.0 + 0.25 * c_W, 1.0);
}

TEST_F(SliceFixture, TopCoversAreWhatNothingCoversFromAbove)
{
  m->travel_avoid_top_covers = true;
  begin(3, [](int i) {
    return i < 2 ? ClipperLib::Paths{square(0, 0, 20000)} : ClipperLib::Paths{square(0, 0, 10000)};
  });
  while (st->stage < 5) {
    tp->step(st);
  }
  tp->step(st);
  EXPECT_TRUE(st->topCovers[0].empty());
  const auto bb = PathTools::bbox(st->topCovers[1]);
  EXPECT_EQ(bb.maxs.x, 20000);
  EXPECT_EQ(PathTools::bbox(st->topCovers[2]).maxs.x, 10000);
}

TEST_F(SliceFixture, BridgesRunAlongTheLongerExtentOfTheUnsupportedRegion)
{
  begin(1, wide);
  for (int longAxis = 0; longAxis < 2; ++longAxis) {
    const ClipperLib::Path r =
        longAxis == 0 ? ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(8000, 0),
                                         ClipperLib::IntPoint(8000, 4000), ClipperLib::IntPoint(0, 4000)}
                      : ClipperLib::Path{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(4000, 0),
                                         ClipperLib::IntPoint(4000, 8000), ClipperLib::IntPoint(0, 8000)};
    ClipperLib::Clipper c;
    c.AddPaths(ClipperLib::Paths{r, square(20000, 0, 100)}, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctUnion, tree);
    std::vector<ClipperLib::Paths> regions;
    std::vector<float> angles;
    tp->detectBridges(1, tree, regions, angles);
    ASSERT_EQ(regions.size(), 1u) << "the 0.1 mm square is below the area threshold";
    const double deg = std::fabs(std::fmod(double(angles[0]) * 180.0 / M_PI + 360.0, 180.0));
    EXPECT_NEAR(longAxis == 0 ? std::min(deg, 180.0 - deg) : deg, longAxis == 0 ? 0.0 : 90.0, 0.5);
  }
}

TEST_F(SliceFixture, ThinWallsGrowToTheTargetAndWiderOnesStayAsTheyAre)
{
  // The target width: one nozzle.
  t_ThinParameters thin;
  thin.thickeningRatio = 1.0f;
  auto wallOf = [](double width) {
    return ClipperLib::Paths{square(0, 0, 10000),
                             ClipperLib::Path{ClipperLib::IntPoint(10000, 5000),
                                              ClipperLib::IntPoint(20000, 5000),
                                              ClipperLib::IntPoint(20000, 5000 + ClipperLib::cInt(width)),
                                              ClipperLib::IntPoint(10000, 5000 + ClipperLib::cInt(width))}};
  };
  auto wallWidthAfter = [&](double width) {
    ToolpathProcessor::t_BrushPaths contours;
    PathTools::pathunion(wallOf(width), ClipperLib::Paths(), contours[0]);
    ToolpathProcessor p(m.get(), nullptr, nullptr, nullptr);
    p.m_Stages.thin = thin;
    p.processThinFeatures(0, contours);
    // Width of the wall: its area beyond x = 11 mm over its 8 mm length.
    ClipperLib::Paths cut, wall;
    PathTools::pathintersection(contours[0],
                                ClipperLib::Paths{ClipperLib::Path{
                                    ClipperLib::IntPoint(11000, 0), ClipperLib::IntPoint(19000, 0),
                                    ClipperLib::IntPoint(19000, 10000), ClipperLib::IntPoint(11000, 10000)}},
                                wall);
    return double(std::llabs(PathTools::area(wall))) / 8000.0;
  };
  // Half a nozzle wide, target one nozzle: half a nozzle added on each side.
  EXPECT_NEAR(wallWidthAfter(0.5 * c_W), 1.5 * c_W, 0.1 * c_W);
  // 1.5 nozzles (still lost by the opening) is wider than the target: kept.
  EXPECT_NEAR(wallWidthAfter(1.5 * c_W), 1.5 * c_W, 0.02 * c_W);
  // A plate with no thin part keeps its area.
  ToolpathProcessor::t_BrushPaths plain;
  plain[0] = ClipperLib::Paths{square(0, 0, 10000)};
  ToolpathProcessor p(m.get(), nullptr, nullptr, nullptr);
  p.m_Stages.thin = thin;
  p.processThinFeatures(0, plain);
  EXPECT_EQ(PathTools::area(plain[0]), int64_t(10000) * 10000);
}

namespace {

// Every path of the tree below `n`.
void allPaths(const t_Node &n, std::vector<t_PathPtr> &out)
{
  out.insert(out.end(), n->paths.begin(), n->paths.end());
  for (const t_Node &c : n->children) {
    allPaths(c, out);
  }
}

} // namespace

TEST_F(SliceFixture, WallsNarrowerThanTwoLinesPrintAsOneLineOfTheirWidth)
{
  // A straight wall 10 mm long prints one open line along its middle whose
  // flow is its width in nozzle widths: the volume laid is the wall's, not
  // the overlap of a loop's two sides.  A round wall closes its line into
  // a perimeter.
  struct t_Case
  {
    double width; // grid units
    bool round;
    uint32_t type;
    bool cyclic;
  };
  const t_Case cases[] = {
      {0.3 * 1000, false, e_GapFill, false}, {0.45 * 1000, false, e_GapFill, false},
      {0.5 * 1000, false, e_GapFill, false}, {0.6 * 1000, false, e_GapFill, false},
      {0.7 * 1000, false, e_GapFill, false}, {0.5 * 1000, true, e_Perimeter | e_OuterPerimeter, true},
  };
  m->brushes[0].cover_thickness_mm = 0.0f;
  for (const t_Case &c : cases) {
    const ClipperLib::cInt w = ClipperLib::cInt(c.width);
    const ClipperLib::Paths wall =
        c.round ? ClipperLib::Paths{PolygonFixtures::circle(20000, 20000, 3000 + c.width / 2, 180),
                                    PolygonFixtures::circle(20000, 20000, 3000 - c.width / 2, 180, false)}
                : ClipperLib::Paths{ClipperLib::Path{
                      ClipperLib::IntPoint(10000, 10000), ClipperLib::IntPoint(10000 + w, 10000),
                      ClipperLib::IntPoint(10000 + w, 20000), ClipperLib::IntPoint(10000, 20000)}};
    const double wallLength = c.round ? 2.0 * M_PI * 3000.0 : 10000.0;
    begin(3, [&](int) { return wall; });
    std::vector<t_PathPtr> paths;
    allPaths(treeOf(1), paths);
    finish();
    st = nullptr;
    const std::string name = std::to_string(c.width / 1000) + " mm" + (c.round ? " round" : "");
    ASSERT_EQ(paths.size(), 1u) << name;
    const t_PathPtr &p = paths[0];
    EXPECT_EQ(uint32_t(p->m_PathType), c.type) << name;
    EXPECT_EQ(p->isCyclic(), c.cyclic) << name;
    // Width times length, against the wall's area.
    EXPECT_NEAR(p->m_FlowMul * c_W * pathLength(p) / (c.width * wallLength), 1.0, 0.1) << name;
  }
}
