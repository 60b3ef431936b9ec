// The support generators on small synthetic slices: overhang detection,
// cradles, wing supports and inner rib supports, each made from its record
// and driven through its own interface as the support stages drive it; and
// the records the settings give.

#include "ToolpathTestHelpers.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/RibSupportsFDM.h"
#include "libfdm/SupportsParameters.h"
#include "libfdm/WingsSupportsFDM.h"
#include "libsupports/SupportsCradles.h"

#include <cfloat>
#include <map>

using namespace ToolpathTest;
using LibOrn::Memory::Pointer::AutoPtr;
using PolygonFixtures::square;

namespace {

typedef SupportStructure::t_Trees t_Trees;
typedef SupportStructure::t_SlicePaths t_SlicePaths;

// A thousand grid units make a millimetre, so the coordinates below read as micrometres: 25000 is
// 25 mm and a 0.4 mm nozzle is 400 units.
const float c_MmPerInt = 0.001f; // the grid of the records' defaults and of the test printer

// A tree holding one path of the given kind under a group.
t_Node treeWithPath(const std::vector<v2i> &outline, bool closed, PathType type = e_Perimeter)
{
  // The path goes one level down, into the group; the root itself holds none. A reader has to
  // descend into the children to find it.
  t_Node root = ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
  t_Node group = ToolpathCommon::newTreeNode(PathType(0), 0, 0, -1);
  group->paths.push_back(t_PathPtr(new Path(outline, type, 0, 0, closed)));
  root->children.push_back(group);
  return root;
}

// Gives a slice with nothing printed a real node without children or paths, so the tree array has
// no null entry.
t_Node emptyTree()
{
  return ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
}

// Builds a point as the detector would report it, with its direction along +x. The default free
// distance, FLT_MAX, is the value the detector leaves when it found nothing below; a smaller value
// in millimetres imitates a surface under the point.
t_overhang_point pointAt(int x, int y, int slice, float free = FLT_MAX)
{
  t_overhang_point p;
  p.pos = v2i(x, y);
  p.slice = slice;
  p.dir = LibOrn::Math::Tuple<float, 2>(1.0f, 0.0f);
  p.free_distance = free;
  p.required = 1;
  return p;
}

// Shares the way slices, trees and surfaces are built and how a detector or a structure is run.
// Index 0 is the bottom slice in the arrays built here, and the trees, the surfaces and the plan
// of one run must have the same number of slices.
class SupportsFixture : public ToolpathFixture
{
protected:
  // Declares a support setting the filament service owns (the test printer
  // has none of them), with its value.
  void declare(const std::string &key, float value)
  {
    // The value is stored first because the setting receives the address of the map's element, not
    // a number. Inserting further keys into a std::map leaves existing elements where they are, so
    // addresses handed out earlier stay good.
    m_Values[key] = value;
    m->addSetting<float>(&m_Values[key], key, key, "Supports", "", 0, nullptr, EnumerableSettings::e_NoUnit,
                         EnumerableSettings::e_Flags(0));
  }

  // Calls f once per slice, from the bottom up, and stores what it returns; f may return the same
  // node for several slices, which then share it.
  t_Trees trees(int n, const std::function<t_Node(int)> &f)
  {
    t_Trees t;
    t.allocate(uint32_t(n));
    for (int i = 0; i < n; ++i) {
      t[uint32_t(i)] = f(i);
    }
    return t;
  }
  t_SlicePaths surfaces(int n, const std::function<ClipperLib::Paths(int)> &f)
  {
    t_SlicePaths s;
    s.allocate(uint32_t(n));
    for (int i = 0; i < n; ++i) {
      s[uint32_t(i)] = f(i);
    }
    return s;
  }
  // Runs the detector with the grid's corner at the origin, so positions come back in the
  // coordinates of the input paths. The default is the external run; inside = true selects the
  // internal one, which does not measure free distances.
  std::vector<t_overhang_point> detect(const t_Trees &t, const t_SlicePaths &s, const SlicingPlan *plan,
                                       bool inside = false,
                                       const t_OverhangDetectorParameters &p = t_OverhangDetectorParameters())
  {
    OverhangDetectorFDM d(c_MmPerInt, LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f), p);
    std::vector<t_overhang_point> out;
    d.run(t, s, plan, out, inside);
    return out;
  }
  // Runs a structure made from its record to its end as the support stage
  // does.
  void runStructure(SupportStructure &S, const t_Trees &t, const t_SlicePaths &s,
                    const std::vector<t_overhang_point> &points, const SlicingPlan *plan)
  {
    // Holds back what the structure writes to stderr. Googletest allows one stderr capture at a
    // time, so a caller must not have one open, and the matching GetCapturedStderr below has to be
    // reached before the next run.
    testing::internal::CaptureStderr();
    // The order is fixed: tolerance, start, steps until one returns true, then done. The tests
    // read walls(), connectors() and getPaths() after done(), so it must leave the results in
    // place.
    S.setArcTolerance(0.25);
    S.start(t, s, points, plan);
    int guard = 0;
    // At most 100000 steps: a structure that never reports its end leaves the loop instead of
    // hanging the test program.
    while (!S.step() && ++guard < 100000) {
    }
    S.done();
    testing::internal::GetCapturedStderr();
  }

  // Wings over a print of nothing, n 0.2 mm slices.
  void runWingsInTheAir(WingsSupportsFDM &w, int n, const std::vector<t_overhang_point> &points,
                        const SlicingPlan *plan)
  {
    runStructure(w, trees(n, [](int) { return emptyTree(); }),
                 surfaces(n, [](int) { return ClipperLib::Paths(); }), points, plan);
  }

  // Backing store of the declared settings, which point into it; erasing a key or clearing the map
  // during a test would leave its setting dangling.
  std::map<std::string, float> m_Values;
};

// A free straight edge of 25 mm on slice 1 over nothing.
std::vector<v2i> freeEdge()
{
  return {v2i(0, 0), v2i(25000, 0)};
}

// ---- Overhang detection ---------------------------------------------------------------------

TEST_F(SupportsFixture, DetectionYieldsNothingOnTheFirstSliceNorForAFullySupportedPrint)
{
  struct t_case
  {
    const char *name;
    int slices;
  };
  const ClipperLib::Paths part{square(0, 0, 20000)};
  // The part's perimeter runs half a nozzle and more inside its contour.
  const ClipperLib::Paths perimeter{square(1000, 1000, 18000)};
  // The slice count also picks the geometry. One slice gets the open edge and no surface, so the
  // absence of a slice below is what is tested; three slices get the same square, so slices 1 and
  // 2 lie exactly on the one under them.
  for (const t_case &c : {t_case{"a free edge on the only slice", 1}, t_case{"a part on itself", 3}}) {
    auto plan = uniformPlan(c.slices);
    const t_Trees t = trees(c.slices, [&](int) {
      return c.slices == 1 ? treeWithPath(freeEdge(), false) : onePerimeterTree(perimeter);
    });
    const t_SlicePaths s =
        surfaces(c.slices, [&](int) { return c.slices == 1 ? ClipperLib::Paths() : part; });
    EXPECT_TRUE(detect(t, s, plan.get()).empty()) << c.name;
  }
}

// With a 10 mm bridge length two whole bridges fit in 25 mm, and the 5 mm left over is split
// between the ends: the samples start at (25 - 20) / 2 = 2.5 mm and follow at 12.5 and 22.5 mm.
// The ends themselves are added. The closest pair is 2.5 mm apart, more than the 2 mm minimum
// spacing, so none is filtered out.
TEST_F(SupportsFixture, LongFreeEdgeIsSampledAtCentredBridgeLengths)
{
  auto plan = uniformPlan(2);
  const t_Trees t = trees(2, [](int i) { return i == 1 ? treeWithPath(freeEdge(), false) : emptyTree(); });
  const std::vector<t_overhang_point> pts =
      detect(t, surfaces(2, [](int) { return ClipperLib::Paths(); }), plan.get());
  std::vector<int> xs;
  for (const t_overhang_point &p : pts) {
    EXPECT_EQ(p.slice, 1);
    EXPECT_EQ(p.pos.y, 0);
    xs.push_back(p.pos.x);
  }
  // The order in which the detector reports points is not part of what is checked, so the
  // positions are sorted before they are compared one by one.
  std::sort(xs.begin(), xs.end());
  // Both free ends, and samples 2.5, 12.5 and 22.5 mm along the edge
  // (truncated to the grid).
  const std::vector<int> expected{0, 2500, 12500, 22500, 25000};
  ASSERT_EQ(xs.size(), expected.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_NEAR(xs[i], expected[i], 1);
  }
  for (const t_overhang_point &p : pts) {
    EXPECT_EQ(p.required, 1);
    EXPECT_EQ(p.free_distance, FLT_MAX) << "nothing below within 100 mm";
  }
}

TEST_F(SupportsFixture, PointsCloserThanTheSpacingKeepOnlyTheFirst)
{
  auto plan = uniformPlan(2);
  OverhangDetectorFDM d(c_MmPerInt, LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f),
                        t_OverhangDetectorParameters());
  std::vector<t_overhang_point> out;
  // The filter is called directly, without a detection run. With 2 mm spacing the point at 1.9 mm
  // falls to the kept one at 0, while the one at 4 mm is 2.1 mm from its nearest neighbour and
  // stays. The survivors are expected in input order.
  d.filterClosebyPoints(plan.get(), {pointAt(0, 0, 1), pointAt(1900, 0, 1), pointAt(4000, 0, 1)}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].pos.x, 0);
  EXPECT_EQ(out[1].pos.x, 4000);
}

// Through the settings: the record carries the painted field.
TEST_F(SupportsFixture, InterdictionVoxelAbove075ClearsRequired)
{
  auto field = m->addSetting("support_interdiction_field", "interdiction", "Supports", "", 0, nullptr,
                             EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  // A single voxel stretched over 200 mm in each direction: the whole 25 mm edge lies in it, so
  // one value decides for all the points. The field must be allocated before its element 0 is
  // written below.
  field->editRare().field.allocate(1, 1, 1);
  field->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::Tuple<float, 3>(-100.0f, -100.0f, -100.0f),
                                      LibOrn::Math::Tuple<float, 3>(100.0f, 100.0f, 100.0f));
  auto plan = uniformPlan(2);
  const t_Trees t = trees(2, [](int i) { return i == 1 ? treeWithPath(freeEdge(), false) : emptyTree(); });
  // The two byte values on either side of the threshold: 192 / 255 = 0.753 is above 0.75, 191 /
  // 255 = 0.749 is below it.
  for (int v : {192, 191}) {
    field->editRare().field[0] = LibOrn::Math::Tuple<unsigned char, 4>((unsigned char)v, 0, 0, 0);
    // The record is built inside the loop, after the voxel has changed, so each pass sees its own
    // value.
    const auto pts = detect(t, surfaces(2, [](int) { return ClipperLib::Paths(); }), plan.get(), false,
                            overhangDetectorParameters(*m));
    // An interdicted point stays in the list with required at 0; it is not removed. Without this
    // check an empty result would pass the loop below unnoticed.
    ASSERT_FALSE(pts.empty());
    for (const t_overhang_point &p : pts) {
      EXPECT_EQ(p.required, v == 192 ? 0 : 1) << "voxel " << v;
    }
  }
}

// Runs the same input through both modes. Slices 1 and 11 are ten steps of 0.2 mm apart, which
// gives the 2 mm expected outside.
TEST_F(SupportsFixture, InternalRunLeavesFreeDistancesUnknownAndExternalMeasuresThem)
{
  // A plate over a floor 2 mm lower: the plate's edge overhangs the gap.
  auto plan = uniformPlan(12);
  const ClipperLib::Paths floor{square(0, 0, 30000)}, plate{square(10000, 0, 30000)};
  const t_Trees t = trees(12, [&](int i) {
    return i <= 1 ? onePerimeterTree(floor) : i == 11 ? onePerimeterTree(plate) : emptyTree();
  });
  const t_SlicePaths s = surfaces(12, [&](int i) {
    return i <= 1 ? floor : i == 11 ? plate : ClipperLib::Paths();
  });
  const auto external = detect(t, s, plan.get(), false);
  const auto internal = detect(t, s, plan.get(), true);
  ASSERT_FALSE(external.empty());
  ASSERT_FALSE(internal.empty());
  // One matching point is enough: the plate spans x from 10 to 40 mm and the floor ends at 30 mm,
  // so points on the far part of the plate have no floor under them and cannot measure 2 mm.
  bool measured = false;
  for (const t_overhang_point &p : external) {
    measured = measured || std::fabs(p.free_distance - 2.0f) < 1e-4f;
  }
  EXPECT_TRUE(measured) << "the plate's bottom is 2 mm above the floor's top";
  for (const t_overhang_point &p : internal) {
    EXPECT_EQ(p.free_distance, FLT_MAX);
  }
}

// Paths too short to have a direction (a closed path of two vertices, an
// open one of a single vertex) used to reach the direction of a point.
TEST_F(SupportsFixture, DegeneratePathsAreSkippedByTheDetector)
{
  auto plan = uniformPlan(2);
  t_Node tree = emptyTree();
  tree->paths.push_back(t_PathPtr(new Path({v2i(5000, 5000), v2i(6000, 5000)}, e_Perimeter, 0, 0, true)));
  tree->paths.push_back(t_PathPtr(new Path({v2i(9000, 9000)}, e_Perimeter, 0, 0, false)));
  // The short paths go on slice 1 because the first slice yields no points anyway and would hide
  // whether they were skipped.
  const t_Trees t = trees(2, [&](int i) { return i == 1 ? tree : emptyTree(); });
  EXPECT_TRUE(detect(t, surfaces(2, [](int) { return ClipperLib::Paths(); }), plan.get()).empty());
}

// ---- Cradles -----------------------------------------------------------------------------------

TEST_F(SupportsFixture, TwoNearPointsShareOneLengthenedCradleAndALowPointGoesToTheRest)
{
  auto plan = uniformPlan(30);
  AutoPtr<CradleParameters> params(new CradleParameters);
  // Scaling x and y by the grid and z by 1 means positions stay in grid units across the plane and
  // in millimetres in height. The checks below mix the two: -1200 is units, 2.1 is mm.
  params->scale = LibOrn::Math::Tuple<float, 3>(m->xy_mm_per_int, m->xy_mm_per_int, 1.0f);
  params->offset = LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f);
  // The points lie at 4.1 mm, so a cradle may be at 2.2 mm at the highest. That limit falls
  // between the slice centres 2.1 and 2.3, so float rounding cannot change which one is chosen.
  params->min_connector_height = 1.9f;
  params->max_connector_height = 8.0f;
  params->nozzle_diameter = 0.4f;
  t_SlicePaths contours = surfaces(30, [](int) { return ClipperLib::Paths(); });
  // The first two points are 1 mm apart with unlimited room below. The third has 1 mm, less than
  // the 1.9 mm a connector needs.
  std::vector<t_overhang_point> points{pointAt(0, 0, 20), pointAt(1000, 0, 20),
                                       pointAt(20000, 20000, 20, 1.0f)};
  std::vector<t_cradle> cradles;
  std::vector<AutoPtr<t_connector>> connectors;
  // The points are both input and output: those that get a cradle are taken out of the vector, and
  // what remains is for the caller to support in another way.
  CradlesStep *st =
      cradles_start(params, m->xy_mm_per_int, plan.get(), contours, points, cradles, connectors);
  int steps = 0;
  while (!cradles_step(st)) {
    ++steps;
  }
  EXPECT_FLOAT_EQ(cradles_progress(st), 1.0f);
  // Takes the address of the handle and sets it to null, so progress has to be read before this
  // call.
  cradles_done(&st);
  EXPECT_EQ(st, nullptr);
  ASSERT_EQ(cradles.size(), 1u);
  const auto &c = cradles[0];
  // 1 mm lengthened by 3 nozzle diameters (1.2 mm) at each end, along x.
  EXPECT_NEAR(c.first.x, -1200.0f, 1.0f);
  EXPECT_NEAR(c.second.x, 2200.0f, 1.0f);
  EXPECT_NEAR(c.first.y, 0.0f, 1.0f);
  EXPECT_EQ(c.first.z, c.second.z);
  // The highest slice centre at least 1.9 mm below the points' (4.1 mm).
  EXPECT_NEAR(c.first.z, 2.1f, 1e-4f);
  ASSERT_EQ(connectors.size(), 2u);
  for (const auto &k : connectors) {
    // The index of the cradle in the output vector; both connectors rise from the one shared
    // cradle to their own point.
    EXPECT_EQ(k->cradle, 0);
    EXPECT_NEAR(k->base.z, 2.1f, 1e-4f);
    EXPECT_NEAR(k->supported.z, 4.1f, 1e-4f);
  }
  ASSERT_EQ(points.size(), 1u) << "the point with 1 mm of room gets no cradle";
  EXPECT_EQ(points[0].pos.x, 20000);
}

// ---- Wings -----------------------------------------------------------------------------------------

int seedConnectors(const WingsSupportsFDM &w)
{
  // Counts connectors on seed walls alone. Walls without the seed flag are passed over, so the
  // number does not depend on how many slices a wing spans.
  int n = 0;
  for (const auto &list : w.walls()) {
    for (const auto &r : list) {
      n += int(r.seed ? r.connectors.size() : 0);
    }
  }
  return n;
}

// Counts wall records over all slices: a wing that comes down through 20 slices adds 20. It is
// good for telling none from some, not for counting wings.
int wallCount(const WingsSupportsFDM &w)
{
  int n = 0;
  for (const auto &list : w.walls()) {
    n += int(list.size());
  }
  return n;
}

TEST_F(SupportsFixture, WingSeedsByFreeDistance)
{
  t_WingsSupportsParameters p;
  p.minConnectorHeight = 2.0f;
  // Cradles and seeds have separate maximum heights; both are set to 4 mm so that one limit holds
  // whichever of them a point meets.
  p.maxConnectorHeight = p.seedMaxConnectorHeight = 4.0f;
  struct t_case
  {
    const char *name;
    float free;
    int connectors;
    bool walls;
  };
  const int n = 40;
  auto plan = uniformPlan(n);
  const t_Trees t = trees(n, [](int) { return emptyTree(); });
  // The minimum is exclusive and the maximum inclusive: with 2.0 mm free a point gets nothing,
  // with 3.0 mm a connector but no wall, and with 4.0 mm a connector standing on a seed wall. The
  // two points double the expected counts.
  for (const t_case &c :
       {t_case{"at the minimum connector height", 2.0f, 0, false}, t_case{"between the two", 3.0f, 1, false},
        t_case{"at the maximum connector height", 4.0f, 1, true}}) {
    WingsSupportsFDM w(p);
    // Two points far apart: no cradle can join them.
    runStructure(w, t, surfaces(n, [](int) { return ClipperLib::Paths(); }),
                 {pointAt(0, 0, 30, c.free), pointAt(60000, 0, 30, c.free)}, plan.get());
    EXPECT_EQ(int(w.connectors().size()), 2 * c.connectors) << c.name;
    EXPECT_EQ(wallCount(w) > 0, c.walls) << c.name;
    EXPECT_EQ(seedConnectors(w), c.walls ? 2 : 0) << c.name;
  }
}

TEST_F(SupportsFixture, WingSeedBlockedInEveryDirectionGetsNothing)
{
  const int n = 40;
  auto plan = uniformPlan(n);
  // A 2 mm block all around the point where its wall would start (2 mm,
  // 10 slices, below it): every 5 mm candidate crosses its outline.
  const ClipperLib::Paths block{square(-1000, -1000, 2000)};
  // The block occupies slices 15 to 22, and the wall would start on slice 30 - 10 = 20. It is
  // given in the trees while the surfaces stay empty, so the printed paths are what refuses the
  // candidates.
  const t_Trees t =
      trees(n, [&](int i) { return i >= 15 && i <= 22 ? onePerimeterTree(block) : emptyTree(); });
  // The extra parentheses are needed: without them the line would declare a function named w
  // instead of a variable.
  WingsSupportsFDM w((t_WingsSupportsParameters()));
  runStructure(w, t, surfaces(n, [](int) { return ClipperLib::Paths(); }), {pointAt(0, 0, 30)}, plan.get());
  EXPECT_EQ(wallCount(w), 0);
  EXPECT_TRUE(w.connectors().empty());
}

TEST_F(SupportsFixture, ShortWingWallIsDrawnThreeNozzlesLong)
{
  t_WingsSupportsParameters p;
  p.wingMinWidth = 0.5f;
  const int n = 40;
  auto plan = uniformPlan(n);
  WingsSupportsFDM w(p);
  runWingsInTheAir(w, n, {pointAt(0, 0, 30)}, plan.get());
  // The seed's slice: 2 mm below the point.
  int seedSlice = -1;
  // With a single point there is a single seed, whose slice is kept; -1 survives if no wall was
  // seeded, and the assertion below then stops the test before it indexes the plan.
  for (int i = 0; i < n; ++i) {
    for (const auto &r : w.walls()[size_t(i)]) {
      seedSlice = r.seed ? i : seedSlice;
    }
  }
  ASSERT_GT(seedSlice, 0);
  ClipperLib::Paths lines, polygons;
  const t_slice_position &sp = plan->m_Slices[size_t(seedSlice)];
  // The slice's own bottom and top are passed along with its index. Contours and surfaces are
  // empty, so nothing is there to trim the wall, and it arrives in polygons.
  w.getPaths(seedSlice, float(sp.bottom), float(sp.top), lines, polygons, {}, {});
  ASSERT_FALSE(polygons.empty());
  const auto box = PathTools::bbox(polygons);
  // The point's direction is +x, so the wall's length shows in the x extent: 3 x 400 = 1200 units,
  // within 0.02 mm.
  EXPECT_NEAR(box.maxs[0] - box.mins[0], 3 * c_W, 20.0) << "0.5 mm wall, 1.2 mm drawn";
}

TEST_F(SupportsFixture, AnchorRingsOnTheFirstSliceFollowTheAnchorDiameter)
{
  const int n = 40;
  auto plan = uniformPlan(n);
  size_t counts[2];
  for (int k = 0; k < 2; ++k) {
    t_WingsSupportsParameters p;
    // Zero turns the rings off. The other value, 0.8 mm, has a radius of 0.4 mm, one nozzle width,
    // and is expected to give one ring around the wall.
    p.anchorDiameter = k == 0 ? 0.0f : 2.0f * 0.4f;
    WingsSupportsFDM w(p);
    runWingsInTheAir(w, n, {pointAt(0, 0, 30)}, plan.get());
    ASSERT_FALSE(w.walls()[0].empty()) << "the wing reaches the bed";
    ClipperLib::Paths lines, polygons;
    w.getPaths(0, 0.0f, 0.2f, lines, polygons, {}, {});
    counts[k] = polygons.size();
  }
  EXPECT_EQ(counts[0], 1u) << "the wall alone";
  EXPECT_EQ(counts[1], 2u) << "the wall and one ring";
}

TEST_F(SupportsFixture, MeetingWingsMergeIntoTheEarlierOne)
{
  const int n = 70;
  auto plan = uniformPlan(n);
  WingsSupportsFDM w((t_WingsSupportsParameters()));
  // Two wings along x, 0.3 mm apart end to end, the second one 6.4 mm
  // higher (too far for a common cradle): it comes down onto the first.
  runWingsInTheAir(w, n, {pointAt(0, 0, 30), pointAt(5300, 0, 62)}, plan.get());
  bool pinned = false, merged = false;
  for (const auto &list : w.walls()) {
    for (const auto &r : list) {
      // pinned_end is the index, 0 or 1, of the end held by another wall and is negative when
      // neither is held. The flags may sit on different slices, so they are gathered over the
      // whole height.
      pinned = pinned || r.pinned_end >= 0;
      merged = merged || r.merged;
    }
  }
  EXPECT_TRUE(pinned);
  EXPECT_TRUE(merged) << "the pinned wing shrinks by two steps a slice until it ends in its host";
  EXPECT_FALSE(w.walls()[0].empty()) << "the host goes on to the bed";
}

// ---- Ribs ------------------------------------------------------------------------------------------

// A closed box at 0 % infill seen from inside: every slice's region is the
// whole square, its printed (true) surface the ring of the walls; the
// points hang under the cover.
struct t_Box
{
  ClipperLib::Paths outer{square(0, 0, 20000)};
  ClipperLib::Paths ring()
  {
    ClipperLib::Paths r = outer;
    ClipperLib::Path hole = square(1000, 1000, 18000);
    // Reversing gives the hole the opposite winding to the outer square, which makes the pair a
    // ring with walls 1 mm thick. With equal windings a non-zero fill would treat the inside as
    // solid.
    std::reverse(hole.begin(), hole.end());
    r.push_back(hole);
    return r;
  }
};

// Asks for the paths of each slice from the bottom up and joins the lines into one flat list.
// Comparing two such lists therefore compares order and exact coordinates as well. The polygons
// are dropped.
std::vector<std::vector<ClipperLib::IntPoint>>
ribsOf(RibSupportsFDM &r, int n, const ClipperLib::Paths &contours, const ClipperLib::Paths &surfaces)
{
  std::vector<std::vector<ClipperLib::IntPoint>> all;
  for (int i = 0; i < n; ++i) {
    ClipperLib::Paths lines, polygons;
    r.getPaths(i, 0.0f, 0.0f, lines, polygons, contours, surfaces);
    for (const auto &l : lines) {
      all.push_back(l);
    }
  }
  return all;
}

TEST_F(SupportsFixture, RibsStartBetweenTheFirstAndTheTopSliceAndRepeatExactly)
{
  const int n = 20;
  auto plan = uniformPlan(n);
  t_Box box;
  const t_Trees t = trees(n, [&](int) { return onePerimeterTree(box.outer); });
  const t_SlicePaths s = surfaces(n, [&](int) { return box.ring(); });
  struct t_case
  {
    const char *name;
    int slice;
    bool ribs;
  };
  // With 20 slices the points sit on slice 0, 19 or 18. Neither the first nor the top slice may
  // start a rib; the one just under the top must.
  for (const t_case &c : {t_case{"first slice", 0, false}, t_case{"top slice", n - 1, false},
                          t_case{"under the top", n - 2, true}}) {
    RibSupportsFDM r((t_RibSupportsParameters()));
    runStructure(r, t, s, {pointAt(6000, 10000, c.slice), pointAt(14000, 10000, c.slice)}, plan.get());
    size_t count = 0;
    for (const auto &l : r.walls()) {
      count += l.size();
    }
    EXPECT_EQ(count > 0, c.ribs) << c.name;
  }
  // Same input, same ribs: the start order is shuffled from one seed.
  std::vector<t_overhang_point> pts;
  for (int k = 0; k < 6; ++k) {
    pts.push_back(pointAt(3000 + 2500 * k, 4000 + 2000 * (k % 3), n - 2));
  }
  // Two separate structures with equal records, so no state of the first run can help the second
  // to the same result.
  RibSupportsFDM a((t_RibSupportsParameters())), b((t_RibSupportsParameters()));
  runStructure(a, t, s, pts, plan.get());
  runStructure(b, t, s, pts, plan.get());
  const auto ra = ribsOf(a, n, box.outer, box.ring()), rb = ribsOf(b, n, box.outer, box.ring());
  // Two empty results would also compare equal; this makes sure there is something to repeat.
  EXPECT_FALSE(ra.empty());
  EXPECT_EQ(ra, rb);
}

TEST_F(SupportsFixture, RibFreeEndRecedesByTheRibSlopeEachLayer)
{
  t_RibSupportsParameters p;
  p.ribAngle = 45.0f;
  const int n = 6;
  auto plan = uniformPlan(n);
  t_Box box;
  const t_Trees t = trees(n, [&](int) { return onePerimeterTree(box.outer); });
  const t_SlicePaths s = surfaces(n, [&](int) { return box.ring(); });
  RibSupportsFDM r(p);
  // 4 mm from the left wall: the rib runs left from the point.
  runStructure(r, t, s, {pointAt(5000, 10000, n - 2)}, plan.get());
  std::vector<int> freeX;
  // The point is on slice 4, so its rib is first seen on slice 3 and followed down to 0. Those
  // three steps take 0.6 mm of the 4 mm to the wall, so the rib is still there on the first slice.
  for (int i = n - 3; i >= 0; --i) {
    ASSERT_EQ(r.walls()[size_t(i)].size(), 1u) << "slice " << i;
    const auto &w = r.walls()[size_t(i)].front();
    // snapped is the index, 0 or 1, of the end attached to the printed wall; one minus it picks
    // the free end whichever way the path runs.
    freeX.push_back(int(w.path[size_t(1 - w.snapped)].X));
  }
  // min(0.5 nozzle, 0.2 mm / tan 45) = 0.2 mm = 200 units toward the wall.
  for (size_t k = 1; k < freeX.size(); ++k) {
    EXPECT_NEAR(freeX[k - 1] - freeX[k], 200, 1) << "layer " << k;
  }
}

TEST_F(SupportsFixture, RibPiecesInsideThePrintedSurfaceAreRemoved)
{
  const int n = 6;
  auto plan = uniformPlan(n);
  t_Box box;
  const t_Trees t = trees(n, [&](int) { return onePerimeterTree(box.outer); });
  const t_SlicePaths s = surfaces(n, [&](int) { return box.ring(); });
  RibSupportsFDM r((t_RibSupportsParameters()));
  runStructure(r, t, s, {pointAt(5000, 10000, n - 2)}, plan.get());
  const auto ribs = ribsOf(r, n, box.outer, box.ring());
  ASSERT_FALSE(ribs.empty());
  ClipperLib::Paths wallCore;
  // Shrinks the ring by half a nozzle and 2 units for rounding, 202 in all: the wall from 0 to
  // 1000 leaves a core from 202 to 798. A rib may enter the wall up to that core to bond with it,
  // but no vertex may lie inside.
  PathTools::pathoffset(box.ring(), -0.5f * c_W - 2.0f, wallCore, ClipperLib::jtMiter, 0.25);
  for (const auto &l : ribs) {
    for (const auto &p : l) {
      EXPECT_FALSE(PathTools::pointInPolygon(p, wallCore, false))
          << "rib runs at most half a nozzle into the wall";
      EXPECT_TRUE(PathTools::pointInPolygon(p, box.outer, false));
    }
  }
}

// A wall pinned on a host that ended without continuation had no target
// for its ends: they go on as free ends, and may pin on a wall nearby.
TEST_F(SupportsFixture, WallWhoseHostEndedGoesOnWithFreeEnds)
{
  const int n = 4;
  auto plan = uniformPlan(n);
  WingsSupportsFDM w((t_WingsSupportsParameters()));
  testing::internal::CaptureStderr();
  // Started without points, so no seeds arise and the walls placed by hand below are alone on
  // their slice.
  w.start(trees(n, [](int) { return emptyTree(); }), surfaces(n, [](int) { return ClipperLib::Paths(); }), {},
          plan.get());
  // Prepared, no cradles, seeded: the propagation is next.
  while (w.walls().empty()) {
    ASSERT_FALSE(w.step());
  }
  testing::internal::GetCapturedStderr();
  typedef WingsSupportsFDM::t_wall_nfo t_wall;
  auto wall = [](int x0, int y0, int x1, int y1) {
    t_wall r;
    r.path = {ClipperLib::IntPoint(x0, y0), ClipperLib::IntPoint(x1, y1)};
    r.width = 5000.0f;
    r.seed = false;
    return r;
  };
  // Walls refer to each other by pointer through host and below. A std::list keeps its elements in
  // place while others are added, which those pointers depend on.
  std::list<t_wall> &above = w.walls()[2];
  above.push_back(wall(-5000, 0, -200, 0));  // goes on, its end 0.2 mm from the pinned wall
  above.push_back(wall(10000, 0, 10100, 0)); // the host: shorter than a nozzle, it ends
  above.push_back(wall(0, 0, 5000, 0));      // pinned on the host by its end 0
  t_wall &neighbour = above.front(), &host = *std::next(above.begin()), &pinned = above.back();
  pinned.pinned_end = 0;
  pinned.host = &host;
  // Continues the walls of slice 2 onto slice 1 and records each continuation in below, which
  // stays null for a wall that ends. The host is 100 units long against a nozzle of 400, so it has
  // none.
  w.processSlice(1);
  EXPECT_EQ(host.below, nullptr);
  ASSERT_NE(neighbour.below, nullptr);
  ASSERT_NE(pinned.below, nullptr) << "the pinned wall goes on";
  const t_wall &next = *pinned.below;
  EXPECT_EQ(next.pinned_end, 0) << "its free end 0 pins on the neighbour's continuation";
  EXPECT_EQ(next.host, neighbour.below);
  // The old end 0 was 200 units from the neighbour's end at x = -200. Pinning makes the two ends
  // coincide exactly, hence equality without a tolerance.
  EXPECT_EQ(next.path[0], neighbour.below->path[1]);
  // Pinned, its free end comes toward the pinned one along its line.
  EXPECT_EQ(next.path[1].Y, 0);
  // The free end must come in by at least 0.2 mm, give or take one unit of rounding, but by less
  // than 1 mm.
  EXPECT_LT(next.path[1].X, 5000 - 200 + 1);
  EXPECT_GT(next.path[1].X, 4000);
}

// ---- The stages ------------------------------------------------------------------------------------

TEST_F(SupportsFixture, WithoutSupportsBothSupportStagesPassAtOnce)
{
  m->add_brim = false;
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [](int) { return ClipperLib::Paths{square(0, 0, 10000)}; });
  // No support structure is handed in for either side, so the two support stages have nothing to
  // run.
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.6f);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
  std::map<std::string, int> calls;
  bool finished = false;
  while (!finished) {
    // Counted before the step, since step() may move on to the next stage. A stage that never came
    // up reads as 0 from the map and fails the checks below.
    ++calls[ToolpathProcessor::stageTable()[size_t(st->stage)].name];
    finished = tp.step(st);
  }
  tp.done(&st);
  testing::internal::GetCapturedStdout();
  // The captured text is kept here because the test also checks that no mention of overhang points
  // was written.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls["external supports"], 1);
  EXPECT_EQ(calls["internal supports"], 1);
  EXPECT_EQ(err.find("overhang points"), std::string::npos);
}

// ---- Records -----------------------------------------------------------------------------------

// One key a support record reads: the record's field without the key, and
// for the value declared.
struct t_KeyCase
{
  const char *name;
  const char *key;
  float fallback;
  float value, expected;
  // Called once before the key is declared and once after, so it has to build a fresh record each
  // time. A plain function pointer is enough as the lambdas capture nothing.
  float (*field)(const MetricsFDM &); // builds the record and reads the key's field
};

// Starts from the default record and lays the printer's keys over it; fields whose keys are absent
// keep their defaults.
t_WingsSupportsParameters wings(const MetricsFDM &m)
{
  return wingsSupportsParameters(m, t_WingsSupportsParameters());
}

t_BridgeSupportsParameters bridges(const MetricsFDM &m)
{
  return bridgeSupportsParameters(m, t_BridgeSupportsParameters());
}

// One key can feed different fields with different fallbacks: support_max_connector_height falls
// back to 8 mm for cradles and 2 mm for wing seeds. A field can also be derived: an anchor
// diameter of 3.0 becomes a radius of 1.5. Rows named FromTheJob go through the job's reader, with
// the printer's registry passed as the job's.
const t_KeyCase c_KeyCases[] = {
    {"DetectionBridgeLength", "support_max_bridge_len_mm", 10.0f, 7.0f, 7.0f,
     [](const MetricsFDM &m) { return overhangDetectorParameters(m).maxBridgeLenMm; }},
    {"DetectionSpacing", "support_spacing_min_mm", 2.0f, 3.0f, 3.0f,
     [](const MetricsFDM &m) { return overhangDetectorParameters(m).spacingMinMm; }},
    {"DetectionInfills", "support_infills", 0.0f, 1.0f, 1.0f,
     [](const MetricsFDM &m) { return overhangDetectorParameters(m).infills ? 1.0f : 0.0f; }},
    {"WingAngle", "support_wing_angle", 45.0f, 30.0f, 30.0f,
     [](const MetricsFDM &m) { return wings(m).wingAngle; }},
    {"WingMinWidth", "support_wing_min_width", 5.0f, 4.0f, 4.0f,
     [](const MetricsFDM &m) { return wings(m).wingMinWidth; }},
    {"WingRibWidth", "support_wing_rib_width", 5.0f, 3.0f, 3.0f,
     [](const MetricsFDM &m) { return wings(m).wingRibWidth; }},
    {"WingMinConnector", "support_min_connector_height", 2.0f, 1.5f, 1.5f,
     [](const MetricsFDM &m) { return wings(m).minConnectorHeight; }},
    {"WingCradleMaxConnector", "support_max_connector_height", 8.0f, 6.0f, 6.0f,
     [](const MetricsFDM &m) { return wings(m).maxConnectorHeight; }},
    {"WingSeedMaxConnector", "support_max_connector_height", 2.0f, 6.0f, 6.0f,
     [](const MetricsFDM &m) { return wings(m).seedMaxConnectorHeight; }},
    {"WingAnchorFromTheJob", "support_anchor_diameter", 2.0f, 3.0f, 3.0f,
     [](const MetricsFDM &m) {
       return wingsSupportsJobParameters(&m, t_WingsSupportsParameters()).anchorDiameter;
     }},
    {"BridgeMinConnectorFromTheJob", "support_min_connector_height", 2.0f, 1.5f, 1.5f,
     [](const MetricsFDM &m) {
       return bridgeSupportsJobParameters(&m, t_BridgeSupportsParameters()).minConnectorHeight;
     }},
    {"BridgeMaxConnectorFromTheJob", "support_max_connector_height", 8.0f, 6.0f, 6.0f,
     [](const MetricsFDM &m) {
       return bridgeSupportsJobParameters(&m, t_BridgeSupportsParameters()).maxConnectorHeight;
     }},
    {"BridgeAnchorRadius", "support_anchor_diameter", 0.8f, 3.0f, 1.5f,
     [](const MetricsFDM &m) { return bridges(m).scaffold.m_AnchorRadius; }},
    {"RibAngle", "inner_support_rib_angle", 45.0f, 30.0f, 30.0f,
     [](const MetricsFDM &m) { return ribSupportsParameters(m).ribAngle; }},
};

// Uses WithParamInterface and not TestWithParam because the fixture already derives from
// testing::Test, which must be a base once only.
class SupportRecordKeys : public SupportsFixture, public testing::WithParamInterface<t_KeyCase>
{
};

TEST_P(SupportRecordKeys, FallBackWithoutTheKeyAndTakeItsValue)
{
  const t_KeyCase &c = GetParam();
  // The fallback has to be read before declare(), which adds the key for the rest of the test.
  EXPECT_FLOAT_EQ(c.field(*m), c.fallback) << "without " << c.key;
  declare(c.key, c.value);
  EXPECT_FLOAT_EQ(c.field(*m), c.expected) << c.key;
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SupportRecordKeys, testing::ValuesIn(c_KeyCases),
                         [](const testing::TestParamInfo<t_KeyCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(SupportsFixture, RecordsTakeTheSupportExtrudersNozzleAndRefuseOneThePrinterLacks)
{
  // The wing, rib, detector and stage records hold the nozzle in grid units, so 0.6 mm becomes
  // 600; the bridge record keeps millimetres and derives its width from it, 3.5 x 0.6 = 2.1 mm.
  m->nozzle_diameter_mm[0] = 0.6f;
  EXPECT_FLOAT_EQ(overhangDetectorParameters(*m).nozzle, 600.0f);
  EXPECT_FLOAT_EQ(wings(*m).nozzle, 600.0f);
  EXPECT_FLOAT_EQ(ribSupportsParameters(*m).nozzle, 600.0f);
  EXPECT_FLOAT_EQ(bridges(*m).nozzleMm, 0.6f);
  EXPECT_FLOAT_EQ(bridges(*m).scaffold.m_BridgeWidth, 3.5f * 0.6f);
  EXPECT_FLOAT_EQ(supportStagesParameters(*m, 0, -1).supportNozzle, 600.0f);
  ASSERT_EQ(m->extruder_count, 1);
  // Extruders count from 0, so with one extruder the index 1 is the first that does not exist.
  declare("support_extruder", 1.0f);
  const std::function<void()> builders[] = {[&] { overhangDetectorParameters(*m); }, [&] { wings(*m); },
                                            [&] { ribSupportsParameters(*m); }, [&] { bridges(*m); }};
  // Each builder must throw by itself; a return counts as a failure but does not stop the others
  // from being tried. The message has to name the setting, so that the user can find it.
  for (const auto &build : builders) {
    try {
      build();
      ADD_FAILURE() << "no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("support_extruder"), std::string::npos) << e.message();
    }
  }
}

// The job's settings (setSettings) and the printer's (setMetrics) are two
// registries: each call reads its own keys and keeps the other's values.
TEST_F(SupportsFixture, SetMetricsAndSetSettingsFillTheirOwnPartsInEitherOrder)
{
  // Both registries hold the same two keys with different values, so each field tells where it was
  // read from.
  declare("support_anchor_diameter", 3.0f);
  declare("support_min_connector_height", 1.5f);
  EnumerableSettings job;
  float anchor = 5.0f, connector = 2.5f;
  job.addSetting<float>(&anchor, "support_anchor_diameter", "", "Supports", "", 0, nullptr,
                        EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  job.addSetting<float>(&connector, "support_min_connector_height", "", "Supports", "", 0, nullptr,
                        EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  for (bool jobFirst : {true, false}) {
    WingsSupportsFDM w;
    BridgeSupportsFDM b;
    // The casts give both pointers one type, which the braced list needs to deduce its element
    // type.
    for (SupportStructure *s : {static_cast<SupportStructure *>(&w), static_cast<SupportStructure *>(&b)}) {
      if (jobFirst) {
        s->setSettings(&job);
      }
      s->setMetrics(m.get());
      if (!jobFirst) {
        s->setSettings(&job);
      }
    }
    // The two structures divide the keys the opposite way. Wings take the anchor from the job
    // (5.0) and the connector height from the printer (1.5); bridges take the connector height
    // from the job (2.5) and the anchor from the printer, halved to a radius (3.0 / 2 = 1.5).
    EXPECT_FLOAT_EQ(w.parameters().anchorDiameter, 5.0f) << jobFirst;
    EXPECT_FLOAT_EQ(w.parameters().minConnectorHeight, 1.5f) << jobFirst;
    EXPECT_FLOAT_EQ(b.m_BridgeParameters.minConnectorHeight, 2.5f) << jobFirst;
    EXPECT_FLOAT_EQ(b.m_BridgeParameters.scaffold.m_AnchorRadius, 1.5f) << jobFirst;
  }
}

TEST_F(SupportsFixture, StageRecordTakesTheEraserTheShieldTheFlowAndTheCavityBrushsExtruder)
{
  m->support_eraser_distance = 0.3f;
  m->gen_shield = true;
  m->support_flow_multiplier = 0.8f;
  // The last argument of supportStagesParameters is the index of the cavity's brush: 2 leads to
  // this brush and so to extruder 1, while -1 means no cavity and gives extruder 0.
  m->brushes[2].extruder = 1;
  const t_SupportStagesParameters p = supportStagesParameters(*m, 0, 2);
  EXPECT_FLOAT_EQ(p.eraserDistanceMm, 0.3f);
  EXPECT_TRUE(p.shield);
  EXPECT_FLOAT_EQ(p.flowMultiplier, 0.8f);
  EXPECT_FLOAT_EQ(p.supportNozzle, c_W);
  EXPECT_EQ(p.cavityExtruder, 1);
  EXPECT_EQ(supportStagesParameters(*m, 0, -1).cavityExtruder, 0) << "no cavity";
}

} // namespace
