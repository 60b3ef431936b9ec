// The toolpath processor as a whole: the stages and their console output,
// the layers a square and a plate with holes become, paths inside their
// outline and joined end to end, brims on the first layer only, rafts
// first, spirals, errors.

#include "ToolpathTestHelpers.h"

#include "LibOrn/Errors/Fatal.h"

#include <map>
#include <set>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

// Path types are bit sets and may combine, such as e_Cover | e_Infill, so this mask is meant to be
// tested for any shared bit, not compared for equality.
const uint32_t c_Extruding = e_Perimeter | e_Infill | e_GapFill | e_Shell | e_Support | e_Bridge | e_Raft |
                             e_Brim | e_Shield | e_Tower | e_Cover | e_Ironing;

bool isPrinted(const t_PathPtr &p)
{
  // A travel is ruled out first, whatever other bits it carries. A path with none of the mask's
  // bits also counts as not printed.
  return !p->isTravel() && (p->m_PathType & c_Extruding) != 0;
}

// Every path of a layer starts where the one before it ended (travels and
// link moves join them), except where the prime tower lays its lines.
void expectJoinedEndToEnd(const Layer &layer)
{
  // The paths are compared in pairs from index 1, so a layer with no path or a single one passes.
  // The ASSERT inside returns from this helper alone; the calling test goes on.
  const auto &paths = layer.getPaths();
  for (size_t i = 1; i < paths.size(); ++i) {
    ASSERT_FALSE(paths[i].isNull());
    // Both neighbours are checked, because a tower path may break the chain on entering it as well
    // as on leaving it.
    if ((paths[i]->m_PathType & e_Tower) != 0 || (paths[i - 1]->m_PathType & e_Tower) != 0) {
      continue;
    }
    // Points are integer grid coordinates, so the ends have to match exactly; there is no
    // tolerance for rounding.
    EXPECT_EQ(paths[i - 1]->outline().back(), paths[i]->outline().front())
        << "layer " << layer.m_SliceId << " path " << i << " type " << paths[i]->m_PathType << " after type "
        << paths[i - 1]->m_PathType;
  }
}

// The slice of a plate with holes: side mm, a holes x holes grid of radius r.
ClipperLib::Paths plateWithHoles(double side, int holes, double r, int vertices)
{
  // The outer contour comes first and the holes follow it. Sizes in mm become grid units at 1000
  // per mm.
  ClipperLib::Paths plate{square(0, 0, ClipperLib::cInt(side * 1000))};
  // For side 24 and 3 holes the pitch is 8000, which puts the centres at 4000, 12000 and 20000.
  // With r = 2.5 that leaves 3000 units between two holes and 1500 between a hole and the edge.
  const double pitch = side * 1000.0 / holes;
  for (int j = 0; j < holes; ++j) {
    for (int i = 0; i < holes; ++i) {
      // The last argument, false, makes the circle a hole instead of a second solid contour; the
      // other circles here that stand for solid parts leave it out.
      plate.push_back(
          PolygonFixtures::circle(pitch * (i + 0.5), pitch * (j + 0.5), r * 1000.0, vertices, false));
    }
  }
  return plate;
}

} // namespace

TEST_F(ToolpathFixture, SquareGivesItsOuterPerimeterAndShellsOnEveryLayer)
{
  m->add_brim = false;
  m->brushes[0].num_shells = 2;
  auto plan = uniformPlan(10);
  auto slices = slicesOf(10, [](int) { return ClipperLib::Paths{square(10000, 10000, 20000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  std::string console;
  std::vector<std::string> stages;
  runPipeline(tp, slices, plan.get(), &console, &stages);
  ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
  ASSERT_EQ(tp.m_Layers.size(), 10u);
  for (size_t i = 0; i < tp.m_Layers.size(); ++i) {
    const Layer &l = *tp.m_Layers[i];
    EXPECT_EQ(l.m_SliceId, int(i));
    const auto outer = pathsWith(l, e_OuterPerimeter);
    ASSERT_EQ(outer.size(), 1u) << "layer " << i;
    // The literal 4100 pins the numeric values of the two flags, so renumbering the path types
    // fails here even if the code using them stays consistent.
    EXPECT_EQ(outer[0]->m_PathType & (e_Perimeter | e_OuterPerimeter), 4100u);
    EXPECT_TRUE(outer[0]->isCyclic());
    size_t shells = 0;
    for (const t_PathPtr &p : l.getPaths()) {
      // Equality is meant here: a path that carries e_Shell along with other bits is not counted,
      // so the 2 expected below are plain shells from num_shells = 2.
      shells += p->m_PathType == e_Shell ? 1 : 0;
    }
    EXPECT_EQ(shells, 2u) << "layer " << i;
    // The outer perimeter's centre line lies half a nozzle inside the square
    // (printed clockwise: layers are built backwards, then reversed).
    const int64_t a = -PathTools::area(outer[0]->outline());
    // The centre line runs 200 units inside each side: 20000 - 2 * 200 = 19600. The tolerance is
    // one percent of that area, and the sign fixes the direction as well, since a
    // counter-clockwise loop would make a negative.
    EXPECT_NEAR(double(a), 19600.0 * 19600.0, 0.01 * 19600.0 * 19600.0);
    expectJoinedEndToEnd(l);
  }
  // One text per stage, in stage order 0 to 15. Stages with nothing to do, like the brim here,
  // still report their text. The text "covers" stands at both index 2 and index 4, while the
  // timings checked below do tell "covers" from "top covers".
  const std::vector<std::string> expected = {"ironing",
                                             "thin features",
                                             "covers",
                                             "support surfaces",
                                             "covers",
                                             "toolpaths",
                                             "cavity",
                                             "inner support surfaces",
                                             "external supports",
                                             "internal supports",
                                             "shield",
                                             "brim",
                                             "spiralize",
                                             "ordering",
                                             "raft",
                                             "finalizing"};
  EXPECT_EQ(stages, expected);
  for (const char *label :
       {"[thin features   ] 0 msec.", "[covers          ] ", "[support surfaces] ", "[top covers      ] ",
        "[shield          ] ", "[toolpaths       ] ", "[ordering        ] "}) {
    // The timing labels are padded to 16 characters inside the brackets, so a change of the
    // padding breaks these searches as surely as a change of the names.
    EXPECT_NE(console.find(label), std::string::npos) << label;
  }
}

TEST_F(ToolpathFixture, StagesWithoutWorkTakeOneCallEachAndTheRunEndsAtStage16)
{
  auto plan = uniformPlan(4);
  // One thread: a per-slice stage takes one call per slice; four threads
  // take the four slices in one batch.
  for (int threads : {1, 4}) {
    // The batch size follows the thread count: four slices on one thread need four calls, on four
    // threads a single one.
    const int perSlice = threads == 1 ? 4 : 1;
    auto slices = slicesOf(4, [](int) { return ClipperLib::Paths{square(0, 0, 5000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    tp.m_Threads = threads;
    // Console output is held back while the run is stepped by hand. GoogleTest allows one capturer
    // per stream at a time, so both captures have to be collected before the next round of the
    // loop starts new ones.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const t_Box3f box = boxOf(0, 0, 0, 5, 5, 0.8f);
    ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
    EXPECT_EQ(tp.numProcessingSteps(st), 16);
    std::map<int, int> calls;
    bool finished = false;
    while (!finished) {
      // The call is booked under the stage it starts in, before step() can move on to the next
      // one. The counts below depend on this order.
      ++calls[st->stage];
      const float progress = tp.currentProcessStepProgress(st);
      EXPECT_GE(progress, 0.0f);
      EXPECT_LE(progress, 1.0f);
      finished = tp.step(st);
    }
    EXPECT_EQ(st->stage, 16);
    // Stepping a finished run is allowed and keeps answering true, without leaving stage 16.
    EXPECT_TRUE(tp.step(st));
    EXPECT_EQ(tp.currentProcessStepDescription(st), "done");
    // A stage past the end is set by hand to show that the description is then empty rather than
    // out of range. The real value goes back before done() gets the step.
    st->stage = 17;
    EXPECT_EQ(tp.currentProcessStepDescription(st), "");
    st->stage = 16;
    // done() takes the address of the pointer, ends the run and leaves the pointer null, so
    // nothing may be read through st after this.
    tp.done(&st);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, nullptr);
    const int k = perSlice;
    // Stages 0, 2, 5 and 13 are batched over the threads; stage 12 goes slice by slice however
    // many threads there are; the other eleven take one call. That makes 16 + 4 + 11 = 31 calls on
    // one thread and 4 + 4 + 11 = 19 on four.
    const std::map<int, int> expected = {{0, k},  {1, 1},  {2, k},  {3, 1}, {4, 1},  {5, k},
                                         {6, 1},  {7, 1},  {8, 1},  {9, 1}, {10, 1}, {11, 1},
                                         {12, 4}, {13, k}, {14, 1}, {15, 1}};
    EXPECT_EQ(calls, expected) << threads << " threads";
    // Infiller sets are held during the run; after done() neither the sets nor the list of free
    // ones may keep an entry.
    EXPECT_TRUE(tp.m_InfillerSets.empty());
    EXPECT_TRUE(tp.m_FreeInfillerSets.empty());
  }

  // With thin features on, that stage takes one call per slice (one thread).
  m->process_thin_features = true;
  const t_Box3f box = boxOf(0, 0, 0, 5, 5, 0.8f);
  auto again = slicesOf(4, [](int) { return ClipperLib::Paths{square(0, 0, 5000)}; });
  ToolpathProcessor thin(m.get(), nullptr, nullptr, nullptr);
  thin.m_Threads = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ToolpathProcessor::Step *s2 = thin.start(again, box, box, plan.get());
  int thinCalls = 0;
  while (!thin.step(s2)) {
    // The stage is read after the call here, unlike in the loop above. The last call of stage 0
    // already leaves the run in stage 1 and the last call of stage 1 leaves it in stage 2, so one
    // is gained and one lost: 1 + 3 = 4.
    thinCalls += s2->stage == 1 ? 1 : 0;
  }
  thin.done(&s2);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(thinCalls, 4) << "calls that left the run in stage 1";
}

TEST_F(ToolpathFixture, AnInputWithoutSlicesGivesNoLayer)
{
  auto plan = uniformPlan(1);
  // The plan still has one layer while the slice array is empty, so the number of layers has to
  // follow the slices and not the plan.
  ToolpathProcessor::t_SliceArray none;
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, none, plan.get());
  EXPECT_TRUE(tp.m_Layers.empty());
  EXPECT_FALSE(tp.m_Error);
}

TEST_F(ToolpathFixture, PlateWithHolesIsPrintedInsideItsOutlineWithEveryPathJoined)
{
  m->brushes[0].num_shells = 2;
  // At 0.2 mm per layer, 0.6 mm of cover takes three layers at each end: 0 to 2 and 5 to 7. Layers
  // 3 and 4 are left for the sparse infill that the counts at the end ask for.
  m->brushes[0].cover_thickness_mm = 0.6f;
  const ClipperLib::Paths plate = plateWithHoles(24.0, 3, 2.5, 48);
  auto plan = uniformPlan(8);
  auto slices = slicesOf(8, [&plate](int) { return plate; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
  ASSERT_EQ(tp.m_Layers.size(), 8u);
  // Reading a key that was never counted inserts a 0, so a kind of path that is missing altogether
  // fails its check below instead of going unnoticed.
  std::map<uint32_t, int> kinds;
  for (const auto &l : tp.m_Layers) {
    dumpLayer(*l, "plate_" + std::to_string(l->m_SliceId), 30);
    expectJoinedEndToEnd(*l);
    for (const t_PathPtr &p : l->getPaths()) {
      EXPECT_GE(p->getTool(), 0);
      // The brim is printed but belongs outside the part, so it has to be left out before the
      // points are compared with the outline.
      if (!isPrinted(p) || (p->m_PathType & e_Brim) != 0) {
        continue;
      }
      // Masking drops bits such as e_OuterPerimeter, so outer contours and hole contours share the
      // key e_Perimeter. Covers keep both their bits and stay apart from sparse infill.
      ++kinds[p->m_PathType & (e_Perimeter | e_Shell | e_Infill | e_GapFill | e_Cover)];
      for (const v2i &v : p->outline()) {
        EXPECT_TRUE(PathTools::pointInPolygon(ClipperLib::IntPoint(v.x, v.y, 0), plate, 2.0f, false))
            << "layer " << l->m_SliceId << " type " << p->m_PathType << " at " << v.x << "," << v.y;
      }
    }
  }
  // Perimeters, shells, covers on the bottom and top layers, sparse infill
  // between them.
  EXPECT_GT(kinds[e_Perimeter], 0);
  EXPECT_GT(kinds[e_Shell], 0);
  EXPECT_GT(kinds[e_Infill], 0);
  EXPECT_GT(kinds[e_Cover | e_Infill], 0);
}

TEST_F(ToolpathFixture, BrimLoopsRingTheFirstLayerOnlyAndLeaveHolesAlone)
{
  m->add_brim = true;
  m->brim_num_contours = 3;
  m->brim_distance_to_print_mm = 1.0f;
  // The hole is there to tempt the brim: a loop inside it would raise the count above the three
  // contours asked for.
  const ClipperLib::Paths part{square(20000, 20000, 10000),
                               PolygonFixtures::circle(25000, 25000, 3000, 48, false)};
  auto plan = uniformPlan(5);
  auto slices = slicesOf(5, [&part](int) { return part; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 5u);
  const auto brim = pathsWith(*tp.m_Layers[0], e_Brim);
  ASSERT_EQ(brim.size(), 3u);
  // The first loop is measured against the area of the full square, hole not deducted, since it
  // has to enclose the whole outer contour.
  double previous = 10000.0 * 10000.0;
  for (const t_PathPtr &b : brim) {
    EXPECT_TRUE(b->isCyclic());
    EXPECT_EQ(b->getTool(), 0);
    // Every loop lies outside the part, beyond the brim distance.
    for (const v2i &v : b->outline()) {
      // The distance is in grid units: 1000 is the 1 mm set above. Testing against part[0] alone
      // leaves the hole out, so a loop lying in the hole would count as inside the part and fail.
      EXPECT_FALSE(PathTools::pointInPolygon(ClipperLib::IntPoint(v.x, v.y, 0), ClipperLib::Paths{part[0]},
                                             1000.0f, false));
    }
    // The absolute value makes the check independent of the direction in which the loop is
    // printed.
    const double a = std::fabs(double(PathTools::area(b->outline())));
    EXPECT_GT(a, previous);
    previous = 0.0;
  }
  for (size_t i = 1; i < tp.m_Layers.size(); ++i) {
    EXPECT_TRUE(pathsWith(*tp.m_Layers[i], e_Brim).empty()) << "layer " << i;
  }
}

// Once a slice's layer is ordered its tree and surfaces are let go, so the
// whole print is not held twice; a raft, built after the ordering from the
// lowest slices, keeps them.  Covers and ironing surfaces, read only by the
// slice's own toolpaths, go as soon as those are made, and so do the
// regions of the nodes below the perimeters; the groups' and perimeters'
// regions stay for the footprints.  Either way the layers come out the same.
TEST_F(ToolpathFixture, SliceTreesAreReleasedOnceOrderedUnlessARaftNeedsThem)
{
  m->add_brim = false;
  auto plan = uniformPlan(6);
  // Indexed by raft: paths[0] collects the path counts of the run without a raft, paths[1] those
  // of the run with one.
  std::vector<size_t> paths[2];
  for (bool raft : {false, true}) {
    m->add_raft = raft;
    auto slices = slicesOf(6, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    // Six slices on four threads make the run go through more than one batch, so release is
    // exercised across batches as well.
    tp.m_Threads = 4;
    testing::internal::CaptureStdout();
    const t_Box3f box = boxOf(20, 20, 0, 30, 30, 1.2f);
    ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
    // The run is stepped by hand because trees, covers and ironing surfaces live in the step,
    // which is gone after done(). They have to be inspected between the last step and that call.
    while (!tp.step(st)) {
    }
    ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
    for (uint32_t i = 0; i < st->trees.size(); ++i) {
      EXPECT_EQ(st->trees[i].isNull(), !raft) << "slice " << i << (raft ? " with" : " without") << " a raft";
      EXPECT_TRUE(st->covers[i].empty()) << "slice " << i;
      EXPECT_TRUE(st->ironingSurfaces[i].empty()) << "slice " << i;
      if (raft) {
        size_t perimeterRegions = 0, innerNodes = 0;
        // The tree is walked by depth: groups below the root, perimeters below the groups, and
        // below those the inner nodes whose regions must be empty.
        for (const auto &group : st->trees[i]->children) {
          for (const auto &perimeter : group->children) {
            perimeterRegions += perimeter->surface.size();
            for (const auto &inner : perimeter->children) {
              ++innerNodes;
              EXPECT_TRUE(inner->surface.empty() && inner->fallback_surface.empty()) << "slice " << i;
            }
          }
        }
        // These two counts keep the checks above from passing on nothing: the perimeters must
        // still own regions, and there must have been inner nodes to look at.
        EXPECT_GT(perimeterRegions, 0u) << "slice " << i;
        EXPECT_GT(innerNodes, 0u) << "slice " << i;
      }
    }
    tp.done(&st);
    testing::internal::GetCapturedStdout();
    for (const auto &l : tp.m_Layers) {
      // Raft layers carry negative slice ids and exist in one of the two runs only, so they are
      // left out before the comparison.
      if (l->m_SliceId >= 0) {
        paths[raft ? 1 : 0].push_back(l->getPaths().size());
      }
    }
  }
  EXPECT_EQ(paths[0].size(), 6u);
  // What is compared is the number of paths on each layer, in layer order, not their points.
  EXPECT_EQ(paths[0], paths[1]);
}

TEST_F(ToolpathFixture, RaftLayersComeFirstBelowThePart)
{
  m->add_brim = false;
  m->add_raft = true;
  m->raft_layers = 3;
  m->raft_top_layers = 2;
  auto plan = uniformPlan(4);
  auto slices = slicesOf(4, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  // Three raft layers and four of the part make 7. The two top layers are part of raft_layers and
  // do not add to it.
  ASSERT_EQ(tp.m_Layers.size(), 7u);
  // Raft layers are numbered upwards to -1, so the part keeps its own slice ids from 0 and sorting
  // by id is also sorting by height.
  const int ids[7] = {-3, -2, -1, 0, 1, 2, 3};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(tp.m_Layers[size_t(i)]->m_SliceId, ids[i]);
    if (i > 0) {
      // Heights must rise strictly, also across the step from the raft to the part.
      EXPECT_LT(tp.m_Layers[size_t(i - 1)]->zTopBuildSpace(), tp.m_Layers[size_t(i)]->zTopBuildSpace());
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Layer &l = *tp.m_Layers[size_t(i)];
    ASSERT_FALSE(l.getPaths().empty());
    for (const t_PathPtr &p : l.getPaths()) {
      EXPECT_TRUE(p->m_PathType == e_Raft || p->m_PathType == e_Travel) << p->m_PathType;
      if (p->m_PathType == e_Raft) {
        // The base layer on the bed is printed heavier.
        EXPECT_FLOAT_EQ(p->m_FlowMul, i == 0 ? 1.2f : 1.0f);
      }
    }
    expectJoinedEndToEnd(l);
  }
  // The interface layer under the part leaves the raft offset free.
  EXPECT_NEAR(tp.m_Layers[2]->zTopBuildSpace(), -double(m->raft_offset_mm), 1e-6);
  // Top layers and the layers under them have their own heights, so the highest and the lowest
  // raft layer are checked against different settings.
  EXPECT_NEAR(tp.m_Layers[2]->thickness(), double(m->raft_top_layer_height_mm), 1e-6);
  EXPECT_NEAR(tp.m_Layers[0]->thickness(), double(m->raft_layer_height_mm), 1e-6);
}

// Regression: with a shield the raft covered the part alone, and the tower
// with its brim started in the air above the bare bed.
TEST_F(ToolpathFixture, TowerStandsOnTheRaftWithOrWithoutAShield)
{
  struct t_Case
  {
    const char *name;
    bool shield, raft;
  };
  const t_Case cases[] = {{"raft and shield", true, true}, {"raft", false, true}, {"shield", true, false}};
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    m->clearSettings();
    m->add_brim = true;
    m->gen_tower = true;
    m->gen_shield = c.shield;
    m->add_raft = c.raft;
    m->raft_layers = 3;
    m->raft_top_layers = 2;
    auto plan = uniformPlan(4);
    auto slices = slicesOf(4, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    runPipeline(tp, slices, plan.get());
    ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
    // This is also the index of the part's first layer in m_Layers, and one less is the raft's top
    // layer.
    const size_t raftLayers = c.raft ? 3u : 0u;
    ASSERT_EQ(tp.m_Layers.size(), raftLayers + 4u);
    const Layer &first = *tp.m_Layers[raftLayers];
    ASSERT_EQ(first.m_SliceId, 0);
    const auto tower = pathsWith(first, e_Tower);
    // The tower's wall and its brim loops.
    ASSERT_GT(tower.size(), 1u);
    if (!c.raft) {
      continue; // it starts on the bed, with the part
    }
    // Every point of the tower's first layer lies within a line spacing of
    // a line of the raft's top layer.
    const auto raft = pathsWith(*tp.m_Layers[raftLayers - 1], e_Raft);
    ASSERT_FALSE(raft.empty());
    // Millimetres divided by millimetres per unit give grid units: a spacing of 0.5 mm at 0.001 mm
    // per unit would be a reach of 500.
    const double reach = double(m->raft_top_lines_spacing_mm) / double(m->xy_mm_per_int);
    // Each raft path is taken as the straight segment from its first to its last point, and the
    // distance to that segment is compared with the reach.
    auto overRaft = [&raft, reach](double x, double y) {
      for (const t_PathPtr &r : raft) {
        const v2i a = r->outline().front(), b = r->outline().back();
        const double dx = double(b.x - a.x), dy = double(b.y - a.y);
        const double l2 = dx * dx + dy * dy;
        // s is the position of the nearest point along the segment, clamped to its ends; a segment
        // of length zero takes s = 0 and avoids dividing by zero. For a line from (0,0) to
        // (1000,0) and the point (1500,300), s goes from 1.5 to 1 and the distance is about 583.
        const double s =
            l2 > 0.0 ? std::max(0.0, std::min(1.0, ((x - a.x) * dx + (y - a.y) * dy) / l2)) : 0.0;
        if (std::hypot(a.x + s * dx - x, a.y + s * dy - y) <= reach) {
          return true;
        }
      }
      return false;
    };
    size_t off = 0, points = 0;
    for (const t_PathPtr &p : tower) {
      const std::vector<v2i> &o = p->outline();
      for (size_t k = 1; k < o.size(); ++k) {
        const double len = std::hypot(double(o[k].x - o[k - 1].x), double(o[k].y - o[k - 1].y));
        // Segments are sampled about every 200 units, both ends included: 1000 units give n = 5
        // and six points, 500 give n = 2 and points 250 apart. The minimum of 1 covers short
        // segments and keeps the division by n valid.
        const int n = std::max(1, int(len / 200.0));
        for (int j = 0; j <= n; ++j) {
          const double f = double(j) / n;
          // Corners shared by two segments are counted twice, so points is a number of samples and
          // not of distinct positions.
          ++points;
          off += overRaft(o[k - 1].x + f * (o[k].x - o[k - 1].x), o[k - 1].y + f * (o[k].y - o[k - 1].y)) ? 0
                                                                                                          : 1;
        }
      }
    }
    EXPECT_EQ(off, 0u) << "of " << points << " points of the tower's first layer over nothing";
  }
}

TEST_F(ToolpathFixture, SingleWallCylinderSpiralsAboveItsFirstLayer)
{
  m->add_brim = false;
  MetricsFDM::t_Brush &b = m->brushes[0];
  b.num_shells = 0;
  b.cover_thickness_mm = 0.0f;
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  // With no shells, no covers and no infill, this solid disc comes down to one perimeter per
  // layer, which is what allows the spiral.
  const ClipperLib::Paths disc{PolygonFixtures::circle(30000, 30000, 10000, 120)};
  auto plan = uniformPlan(10);
  auto slices = slicesOf(10, [&disc](int) { return disc; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 10u);
  // Without force_auto_spiralize the first layer stays an ordinary one.
  EXPECT_FALSE(tp.m_Layers[0]->isSpiral());
  const v2i topSeam = pathsWith(*tp.m_Layers[9], e_Perimeter).at(0)->outline().front();
  for (size_t i = 1; i < 10; ++i) {
    const Layer &l = *tp.m_Layers[i];
    EXPECT_TRUE(l.isSpiral()) << "layer " << i;
    const auto perims = pathsWith(l, e_Perimeter);
    ASSERT_EQ(perims.size(), 1u);
    // Every spiral layer starts where the top layer's seam is.
    const v2i s = perims[0]->outline().front();
    // The seam may be off by 2 units, counted as the sum of the x and y differences.
    EXPECT_LE(std::abs(s.x - topSeam.x) + std::abs(s.y - topSeam.y), 2) << "layer " << i;
    for (const t_PathPtr &p : l.getPaths()) {
      EXPECT_TRUE(p->isTravel() || p->isPerimeter());
    }
  }
  // With infill inside, no layer is a single wall.
  m->m_BrushInfillParameters[0].infill_percentage = 20.0f;
  // Shells and covers are still switched off in the shared settings, so the infill alone is what
  // prevents the spiral in this second run.
  auto again = slicesOf(10, [&disc](int) { return disc; });
  ToolpathProcessor filled(m.get(), nullptr, nullptr, nullptr);
  runPipeline(filled, again, plan.get());
  for (const auto &l : filled.m_Layers) {
    EXPECT_FALSE(l->isSpiral());
  }
}

TEST_F(ToolpathFixture, ForcedSpiralIncludesTheFirstLayer)
{
  m->add_brim = false;
  m->force_auto_spiralize = true;
  m->brushes[0].num_shells = 0;
  m->brushes[0].cover_thickness_mm = 0.0f;
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  auto plan = uniformPlan(3);
  // The radius grows from 8000 to 11000 and 14000, so the forced spiral has to hold for layers
  // whose outlines differ, the first one included.
  auto slices = slicesOf(
      3, [](int i) { return ClipperLib::Paths{PolygonFixtures::circle(30000, 30000, 8000 + 3000 * i, 90)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 3u);
  for (const auto &l : tp.m_Layers) {
    EXPECT_TRUE(l->isSpiral());
  }
}

TEST_F(ToolpathFixture, SkipEndTravelDropsTheLastTravelOfThePrint)
{
  auto plan = uniformPlan(2);
  for (bool skip : {false, true}) {
    m->skip_end_travel = skip;
    auto slices = slicesOf(2, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    runPipeline(tp, slices, plan.get());
    ASSERT_EQ(tp.m_Layers.size(), 2u);
    // Both values are checked, so the test also shows that a print normally ends with a travel.
    EXPECT_EQ(tp.m_Layers.back()->getPaths().back()->isTravel(), !skip);
  }
}

TEST_F(ToolpathFixture, ContourOffsetGrowsTheBrushEverywhereOrPerLayer)
{
  auto plan = uniformPlan(2);
  // Returns the width of brush 0's contour on each slice after the offset has been applied.
  auto run = [&](float offset, bool perLayer) {
    m->brushes[0].contour_offset_mm = offset;
    auto rec = m->getSetting("contour_offset_mm_0");
    rec->key_values.clear();
    if (perLayer) {
      // The pairs are height and offset, interpolated in between. The 0.2 mm slices have their
      // middles at 0.1 and 0.3, which gives 0.1 / 0.4 = 0.25 and 0.3 / 0.4 = 0.75. These values
      // win over the brush's own offset, which is 0 in that run.
      rec->key_values = {{0.0, 0.0}, {0.4, 1.0}};
    }
    auto slices = slicesOf(2, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.4f);
    // No step is taken: start() itself applies the offset, and it does so in the caller's slice
    // array, which is why the slices can be measured afterwards.
    ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
    tp.done(&st);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::vector<double> sides;
    for (int i = 0; i < 2; ++i) {
      const auto bb = PathTools::bbox(slices[i][0]);
      sides.push_back(double(bb.maxs.x - bb.mins.x));
    }
    // The record belongs to the shared settings, so values left in it would change the next call
    // of run.
    rec->key_values.clear();
    return sides;
  };
  // Without an offset the contour must come through unchanged, hence the exact comparison.
  EXPECT_EQ(run(0.0f, false), std::vector<double>({10000.0, 10000.0}));
  const auto grown = run(0.5f, false);
  // The offset acts on both sides: 10000 + 2 * 500 = 11000. The ramp below likewise gives 10000 +
  // 2 * 250 and 10000 + 2 * 750.
  EXPECT_NEAR(grown[0], 11000.0, 2.0);
  EXPECT_NEAR(grown[1], 11000.0, 2.0);
  // Per-layer values: 0.25 mm at the first slice's middle, 0.75 at the second's.
  const auto ramp = run(0.0f, true);
  EXPECT_NEAR(ramp[0], 10500.0, 2.0);
  EXPECT_NEAR(ramp[1], 11500.0, 2.0);
}

namespace {

// An infiller that fails the run the way a broken pattern would.
class ThrowingInfiller : public SimpleLinesInfiller
{
public:
  // Overriding this one method leaves the rest of the infiller working as the line pattern does,
  // so the failure comes from the middle of a stage and not from setting the infiller up.
  bool infillSurfaceForFDM(int, float, double, int, LibOrn::Memory::Pointer::AutoPtr<ToolPathTree>,
                           const ClipperLib::Paths &) override
  {
    throw LibOrn::Errors::Fatal("[test] pattern broke");
  }
};

} // namespace

TEST_F(ToolpathFixture, AFatalInAStageEndsTheRunAtStage16WithItsMessage)
{
  m->brushes[0].cover_thickness_mm = 0.0f;
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // The factory ignores its arguments and hands out a throwing infiller for whatever is asked of
  // it.
  tp.m_InfillerFactory = [](int, bool, const SlicingPlan *) {
    return LibOrn::Memory::Pointer::AutoPtr<Infiller>(new ThrowingInfiller());
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.6f);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
  bool thrown = false;
  try {
    // The exception leaves through step(), so the caller sees it even though the processor records
    // the error too.
    while (!tp.step(st)) {
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    thrown = true;
    EXPECT_STREQ(e.message(), "[test] pattern broke");
  }
  // The loop could also end normally, in which case the catch block and its check would be
  // skipped; the flag rules that out.
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(tp.m_Error);
  EXPECT_EQ(tp.m_ErrorMessage, "[test] pattern broke");
  // The failed run is parked at the final stage, so a further step() reports the end instead of
  // trying the stage again. done() is still needed to end it.
  EXPECT_EQ(st->stage, 16);
  EXPECT_TRUE(tp.step(st));
  tp.done(&st);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

TEST_F(ToolpathFixture, RunPrintsTheStageTextsAndTheTimings)
{
  auto plan = uniformPlan(2);
  auto slices = slicesOf(2, [](int) { return ClipperLib::Paths{square(20000, 20000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // run() does the starting, stepping and ending that the tests above do by hand, so no step is
  // left for the caller to hand to done().
  tp.run(slices, boxOf(0, 0, 0, 100, 100, 0.4f), boxOf(0, 0, 0, 100, 100, 0.4f), plan.get());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // These are the texts printed as the stages go by; the padded "ordering" label two lines on
  // comes from the timings. Both go to standard output, while the total goes to standard error.
  EXPECT_NE(out.find("[toolpaths] toolpaths"), std::string::npos);
  EXPECT_NE(out.find("[toolpaths] ordering"), std::string::npos);
  EXPECT_NE(out.find("[ordering        ] "), std::string::npos);
  EXPECT_NE(err.find("complete production:"), std::string::npos);
  EXPECT_EQ(tp.m_Layers.size(), 2u);
}
