// The stages around slice processing: per-brush infillers, post-processing
// plug-ins and extruder assignment, the shield and the prime tower, raft
// lines, the support and cavity stages over test structures, and the
// preconditions of colour mixing and the minimum layer time.

#include "ToolpathTestHelpers.h"

#include "libfdm/MaterialMixing.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <climits>
#include <mutex>

using namespace ToolpathTest;
using LibOrn::Memory::Pointer::AutoPtr;
using PolygonFixtures::square;

namespace {

// An infiller that records what the processor asks of it.
class RecordingInfiller : public SimpleLinesInfiller
{
public:
  explicit RecordingInfiller(std::vector<std::string> *log) : m_Log(log) {}
  void setNumSlices(int n) override { m_Log->push_back("slices " + std::to_string(n)); }
  void prepareInfill(int b) override { m_Log->push_back("prepare " + std::to_string(b)); }
  void terminateInfill(int b) override { m_Log->push_back("terminate " + std::to_string(b)); }
  void prepareInfillForSlice(int s, const LibOrn::Geometry::AAB<2, int> &, float, double, int b) override
  {
    m_Log->push_back("slice " + std::to_string(s) + " brush " + std::to_string(b));
  }

private:
  std::vector<std::string> *m_Log;
};

// A post-processing instance that reverses the runs it is given, or fails.
class RecordingPostProcessing : public BrivoInterface::IPostProcessingInterface
{
public:
  RecordingPostProcessing(std::string name, std::vector<std::string> *log, bool fail)
      : m_Name(std::move(name)), m_Log(log), m_Fail(fail)
  {
  }
  bool postProcess(int run, int slice, bool &, bool, const CurrentPos *, float, double,
                   std::vector<std::shared_ptr<BrivoInterface::IPath>> &) override
  {
    m_Log->push_back(m_Name + " " + std::to_string(slice) + "/" + std::to_string(run));
    return !m_Fail;
  }

private:
  std::string m_Name;
  std::vector<std::string> *m_Log;
  bool m_Fail;
};

class RecordingPlugin : public BrivoInterface::IPostProcessingPlugin
{
public:
  RecordingPlugin(std::string name, std::vector<std::string> *log, bool fail = false)
      : m_Name(std::move(name)), m_Log(log), m_Fail(fail)
  {
  }
  std::string name() const override { return m_Name; }
  BrivoInterface::IPostProcessingInterface *
  createPostProcessing(BrivoInterface::EnumerableSettingsInterface *) override
  {
    return new RecordingPostProcessing(m_Name, m_Log, m_Fail);
  }

private:
  std::string m_Name;
  std::vector<std::string> *m_Log;
  bool m_Fail;
};

} // namespace

TEST_F(ToolpathFixture, EveryBrushPresentGetsTwoInfillersPreparedAndTerminated)
{
  std::vector<std::string> log;
  std::vector<std::pair<int, bool>> made;
  m->m_BrushInfillParameters[3].infill_type = 1;
  m->m_BrushInfillParameters[3].infill_type_fallback = 1;
  auto plan = uniformPlan(2);
  auto slices = slicesOf(
      2, [](int) { return ClipperLib::Paths{square(0, 0, 5000)}; }, 3);
  slices[1][7] = ClipperLib::Paths{square(10000, 0, 5000)};
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // One thread: one set of infillers, whose calls the log shows in order.
  tp.m_Threads = 1;
  tp.m_InfillerFactory = [&](int type, bool field, const SlicingPlan *) {
    made.push_back(std::make_pair(type, field));
    return AutoPtr<Infiller>(new RecordingInfiller(&log));
  };
  runPipeline(tp, slices, plan.get());
  EXPECT_EQ(made, (std::vector<std::pair<int, bool>>{{1, false}, {1, false}, {0, false}, {0, false}}));
  const std::vector<std::string> expected = {
      "slices 2",        "prepare 3",       "slices 2",        "prepare 3",       "slices 2",
      "prepare 7",       "slices 2",        "prepare 7",       "slice 0 brush 3", "slice 0 brush 3",
      "slice 1 brush 3", "slice 1 brush 3", "slice 1 brush 7", "slice 1 brush 7", "terminate 3",
      "terminate 7",     "terminate 3",     "terminate 7"};
  EXPECT_EQ(log, expected);
}

TEST_F(ToolpathFixture, PostProcessingRunsInAscendingExecutionOrderAndFailuresWarn)
{
  std::vector<std::string> log;
  RecordingPlugin late("late", &log), first("first", &log, true), off("off", &log), middle("middle", &log);
  m->m_PostProcessingPlugins = {&late, &first, &off, &middle};
  m->m_PostProcessingPluginStates = {{true, 5}, {true, 0}, {false, 1}, {true, 2}};
  auto plan = uniformPlan(1);
  auto slices = slicesOf(1, [](int) { return ClipperLib::Paths{square(0, 0, 5000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  std::string console;
  runPipeline(tp, slices, plan.get(), &console);
  ASSERT_EQ(tp.m_PostProcessors.size(), 3u);
  EXPECT_EQ(tp.m_PostProcessors[0].first, &first);
  EXPECT_EQ(tp.m_PostProcessors[1].first, &middle);
  EXPECT_EQ(tp.m_PostProcessors[2].first, &late);
  EXPECT_EQ(log, (std::vector<std::string>{"first 0/0", "middle 0/0", "late 0/0"}));
  EXPECT_NE(console.find("[warning]: plugin 'first' failed to post-process layer 0 on extruder 0"),
            std::string::npos);
  EXPECT_FALSE(tp.m_Layers.empty());
  m->m_PostProcessingPlugins.clear();
  m->m_PostProcessingPluginStates.clear();
}

TEST_F(ToolpathFixture, ToollessPathsTakeTheToolOfThePathBeforeThem)
{
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  auto layer = [](std::vector<int> tools) {
    ToolpathProcessor::t_LayerPtr l(new Layer());
    for (int t : tools) {
      l->addPath(t_PathPtr(new Path({v2i(0, 0), v2i(1, 0)}, e_Brim, t, 0, false)));
    }
    return l;
  };
  auto toolsOf = [&tp]() {
    std::vector<int> t;
    for (const auto &l : tp.m_Layers) {
      for (const t_PathPtr &p : l->getPaths()) {
        t.push_back(p->getTool());
      }
    }
    return t;
  };
  tp.m_Layers = {layer({-1, -1}), layer({2, -1, 1, -1})};
  tp.assignExtruders();
  EXPECT_EQ(toolsOf(), std::vector<int>({2, 2, 2, 2, 1, 1}));
  tp.m_Layers = {layer({-1}), layer({-1, -1})};
  tp.assignExtruders();
  EXPECT_EQ(toolsOf(), std::vector<int>({0, 0, 0}));
}

TEST_F(ToolpathFixture, ShieldFollowsThePartWithoutOverhangingOrSteppingInFast)
{
  m->gen_shield = true;
  m->add_brim = false;
  m->shield_num_contours = 1;
  m->shield_brim_num_contours = 2;
  // A pyramid of squares shrinking upwards, then a wide slab on top.
  auto plan = uniformPlan(8);
  auto slices = slicesOf(8, [](int i) {
    if (i == 7) {
      return ClipperLib::Paths{square(5000, 5000, 30000)};
    }
    return ClipperLib::Paths{square(10000 + 1000 * i, 10000 + 1000 * i, 20000 - 2000 * i)};
  });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 8u);
  std::vector<double> inner;
  for (size_t i = 0; i < 8; ++i) {
    const auto loops = pathsWith(*tp.m_Layers[i], e_Shield);
    ASSERT_EQ(loops.size(), i == 0 ? 3u : 1u) << "layer " << i;
    double smallest = INFINITY;
    for (const t_PathPtr &p : loops) {
      EXPECT_TRUE(p->isCyclic());
      EXPECT_GE(p->getTool(), 0);
      smallest = std::min(smallest, std::fabs(double(PathTools::area(p->outline()))));
    }
    inner.push_back(std::sqrt(smallest));
  }
  // The slab on top is wider than everything below: the shield of every
  // layer encloses it.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_GE(inner[i], 30000.0) << "layer " << i;
  }
  // Without the slab the shield steps in by at most half a nozzle per layer.
  auto pyramid = slicesOf(7, [](int i) {
    return ClipperLib::Paths{square(10000 + 1000 * i, 10000 + 1000 * i, 20000 - 2000 * i)};
  });
  auto plan7 = uniformPlan(7);
  ToolpathProcessor tp2(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp2, pyramid, plan7.get());
  // (the innermost loop of each layer; the first layer adds brim loops)
  auto innermost = [](const Layer &l) {
    int x = INT_MIN;
    for (const t_PathPtr &p : pathsWith(l, e_Shield)) {
      x = std::max(x, PathTools::bbox(ClipperLib::Paths{toClipper(p->outline())}).mins.x);
    }
    return x;
  };
  // Printed at the printer's resolution, each loop may sit up to the path
  // deviation off its computed line.
  const int deviation = int(std::ceil(double(m->path_max_deviation_mm) / double(m->xy_mm_per_int)));
  for (size_t i = 1; i < tp2.m_Layers.size(); ++i) {
    const int step = innermost(*tp2.m_Layers[i]) - innermost(*tp2.m_Layers[i - 1]);
    EXPECT_LE(step, int(0.5 * c_W) + 2 + 2 * deviation) << "layer " << i;
    EXPECT_GT(step, 0) << "layer " << i;
  }
}

TEST_F(ToolpathFixture, ShieldLoopsOnlyOnTheFirstLayerWhenTheWallHasNone)
{
  m->gen_shield = true;
  m->add_brim = false;
  m->shield_num_contours = 0;
  m->shield_brim_num_contours = 2;
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [](int) { return ClipperLib::Paths{square(10000, 10000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 3u);
  EXPECT_EQ(pathsWith(*tp.m_Layers[0], e_Shield).size(), 2u);
  EXPECT_TRUE(pathsWith(*tp.m_Layers[1], e_Shield).empty());
  EXPECT_TRUE(pathsWith(*tp.m_Layers[2], e_Shield).empty());
}

TEST(ShieldTowerBuilder, TowerRectangleAndItsInterleavedLines)
{
  // 0.4 mm nozzles on a grid of 0.01 mm: 40 units wide.
  t_ShieldTowerParameters params;
  params.xyMMPerInt = 0.01f;
  params.maxNozzleDiameter = 40.0f;
  const ShieldTowerBuilder tp(params);
  ToolpathProcessor::t_Box2i box;
  box.addPoint(v2i(1000, 2000));
  box.addPoint(v2i(3000, 4000));
  ClipperLib::Paths outline;
  tp.computeTowerOutline({0, 1, 2}, box, outline);
  ASSERT_EQ(outline.size(), 1u);
  ASSERT_EQ(outline[0].size(), 4u);
  // Bands of 3 x 40 units: 10 mm is 1000 units, 8 bands = 960.
  EXPECT_EQ(outline[0][2].X - outline[0][0].X, 960);
  EXPECT_EQ(outline[0][2].Y - outline[0][0].Y, 1440);
  // Off the lower left corner, clear of the print by a nozzle and the brim.
  EXPECT_EQ(outline[0][2].X, 1000 - 40 - 12 * 40);
  for (int rank = 0; rank < 3; ++rank) {
    ClipperLib::Paths even, odd;
    tp.computeTowerPaths(0, outline, rank, {0, 1, 2}, even);
    tp.computeTowerPaths(1, outline, rank, {0, 1, 2}, odd);
    ASSERT_FALSE(even.empty());
    for (const ClipperLib::Path &l : even) {
      EXPECT_EQ(l[0].X, l[1].X) << "vertical on even slices";
      EXPECT_EQ((l[0].X - outline[0][0].X) % 120, 40 * rank);
    }
    for (const ClipperLib::Path &l : odd) {
      EXPECT_EQ(l[0].Y, l[1].Y) << "horizontal on odd slices";
    }
    // Zigzag: consecutive lines run opposite ways.
    EXPECT_NE(even[0][0].Y < even[0][1].Y, even[1][0].Y < even[1][1].Y);
  }
  // Slices 0 and 1 list the lines in reverse, 2 and 3 do not.
  ClipperLib::Paths s0, s2;
  tp.computeTowerPaths(0, outline, 0, {0, 1, 2}, s0);
  tp.computeTowerPaths(2, outline, 0, {0, 1, 2}, s2);
  EXPECT_GT(s0.front()[0].X, s0.back()[0].X);
  EXPECT_LT(s2.front()[0].X, s2.back()[0].X);
  // One extruder: one closed rectangle.
  ClipperLib::Paths single, loop;
  tp.computeTowerOutline({0}, box, single);
  tp.computeTowerPaths(0, single, 0, {0}, loop);
  ASSERT_EQ(loop.size(), 1u);
  EXPECT_EQ(loop[0].size(), 5u);
  EXPECT_EQ(loop[0].front(), loop[0].back());
}

TEST(BrimRaftBuilder, RaftLinesCrossTheIslandAtFortyFiveDegreesSortedTowardsTheEndCorner)
{
  t_BrimRaftParameters params;
  params.raftMinSize = 0.0f;
  const BrimRaftBuilder tp(params);
  EXPECT_NEAR(computeGap(ToolpathProcessor::v2f(0, 0), ToolpathProcessor::v2f(12, 12), 1.5f),
              16.97056f / 12.0f, 1e-4);
  EXPECT_NEAR(computeGap(ToolpathProcessor::v2f(0, 0), ToolpathProcessor::v2f(1, 0), 5.0f), 0.5f, 1e-6);
  const ClipperLib::Paths island{square(20000, 20000, 10000)};
  for (bool direction : {true, false}) {
    std::vector<v2i> pts;
    tp.createRaft(direction, island, pts, 1.5f);
    ASSERT_FALSE(pts.empty());
    ASSERT_EQ(pts.size() % 2, 0u);
    const double vx = direction ? 0.70710677 : -0.70710677, vy = 0.70710677;
    double last = INFINITY;
    for (size_t i = 0; i < pts.size(); i += 2) {
      const v2i a = pts[i], b = pts[i + 1];
      // Lines of constant x + y (direction) or y - x, inside the island.
      if (direction) {
        EXPECT_LE(std::abs((a.x + a.y) - (b.x + b.y)), 2);
      } else {
        EXPECT_LE(std::abs((a.y - a.x) - (b.y - b.x)), 2);
      }
      for (const v2i &p : {a, b}) {
        EXPECT_TRUE(PathTools::pointInPolygon(ClipperLib::IntPoint(p.x, p.y, 0), island, 2.0f, false));
      }
      const double key = vx * a.x + vy * a.y;
      EXPECT_LE(key, last + 1.0);
      last = key;
    }
  }
  // An island smaller than the minimum raft still gets lines through it.
  params.raftMinSize = 15.0f;
  std::vector<v2i> small;
  BrimRaftBuilder(params).createRaft(true, ClipperLib::Paths{square(20000, 20000, 1000)}, small, 1.5f);
  EXPECT_FALSE(small.empty());
}

namespace {

// A support structure that finishes on its first step and hands back one
// line through the part and one polygon beside it, on every slice.
class TestSupports : public SupportStructure
{
public:
  explicit TestSupports(bool in) : m_Inside(in) {}
  void setMetrics(const MetricsFDM *) override {}
  void setNumSlices(int n) override { numSlices = n; }
  void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &) override {}
  void setArcTolerance(double) override {}
  void setSettings(EnumerableSettings *) override {}
  void start(const t_Trees &trees, const t_SlicePaths &supported, const std::vector<t_overhang_point> &points,
             const SlicingPlan *) override
  {
    started = int(trees.size());
    startedPoints = points.size();
    (void)supported;
  }
  bool step() override
  {
    ++steps;
    return true;
  }
  void done() override { ++dones; }
  float progress() override { return 0.5f; }
  bool inside() override { return m_Inside; }
  void getPaths(int, float, float, ClipperLib::Paths &lines, ClipperLib::Paths &polygons,
                const ClipperLib::Paths &, const ClipperLib::Paths &) override
  {
    lines.push_back(ClipperLib::Path{ClipperLib::IntPoint(0, 25000), ClipperLib::IntPoint(50000, 25000)});
    polygons.push_back(square(40000, 0, 5000));
  }
  bool m_Inside;
  int numSlices = 0, started = -1, steps = 0, dones = 0;
  size_t startedPoints = 0;
};

// A cavity of brush 3 whose walls wait for each other in a chain.
class TestCavity : public Cavity
{
public:
  TestCavity() : Cavity(3) {}
  void setMetrics(const MetricsFDM *) override {}
  void setNumSlices(int) override {}
  void addCavityRegion(int slice, const ClipperLib::Paths &, const ClipperLib::Paths &) override
  {
    // Slices hand in their regions side by side.
    std::lock_guard<std::mutex> lock(m_Lock);
    regions.insert(slice);
  }
  void processSlice(int slice) override { processed.push_back(slice); }
  void getPaths(int, double, std::vector<AutoPtr<Path>> &paths, std::vector<PathDependency> &deps,
                ClipperLib::Paths &linesA, ClipperLib::Paths &, ClipperLib::Paths &infill,
                MetricsFDM *) override
  {
    paths.push_back(t_PathPtr(new Path({v2i(12000, 12000), v2i(13000, 12000)}, e_Infill, 1, 0, false)));
    if (placeholder) {
      // A wall too small for the grid keeps its place in the chain.
      paths.push_back(t_PathPtr(new Path({}, e_Infill, 1, 0, false)));
    }
    paths.push_back(t_PathPtr(new Path({v2i(12000, 13000), v2i(13000, 13000)}, e_Infill, 1, 0, false)));
    deps.resize(paths.size());
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
      deps[i].dependents = {unsigned(i + 1)};
      deps[i + 1].pending = 1;
    }
    linesA.push_back(
        ClipperLib::Path{ClipperLib::IntPoint(12000, 14000), ClipperLib::IntPoint(14000, 14000)});
    infill.push_back(square(15000, 15000, 3000));
  }
  std::set<int> regions;
  std::vector<int> processed;
  bool placeholder = false;
  std::mutex m_Lock;
};

// The places in the layer of the test cavity's two walls (y = 12000 and
// y = 13000), -1 for a missing one.
std::pair<int, int> testCavityWalls(const Layer &l)
{
  std::pair<int, int> at(-1, -1);
  const auto &paths = l.getPaths();
  for (size_t i = 0; i < paths.size(); ++i) {
    const t_PathPtr &p = paths[i];
    const auto ys = std::minmax(p->outline().front().y, p->outline().back().y);
    if (p->m_PathType == e_Infill && ys.first == ys.second && (ys.first == 12000 || ys.first == 13000)) {
      (ys.first == 12000 ? at.first : at.second) = int(i);
    }
  }
  return at;
}

} // namespace

// Steps a run to its end, counting the calls of every stage.
std::map<int, int> stepCounting(ToolpathProcessor &tp, ToolpathProcessor::Step *st,
                                std::vector<float> *cavityProgress = nullptr)
{
  std::map<int, int> calls;
  bool finished = false;
  while (!finished) {
    ++calls[st->stage];
    if (cavityProgress != nullptr && st->stage == 6) {
      cavityProgress->push_back(tp.currentProcessStepProgress(st));
    }
    finished = tp.step(st);
  }
  return calls;
}

TEST_F(ToolpathFixture, ExternalSupportsStartThenCollectTheirPathsOutsideThePart)
{
  m->addOverhangPointList("overhang_points", "Supports");
  m->add_brim = false;
  auto points = m->getSetting("overhang_points");
  t_overhang_point keep, skip;
  keep.required = 1;
  points->editRare().overhang_points = {keep, skip};
  points->editRare().overhang_points_edited = true;
  auto plan = uniformPlan(3);
  // Edited for this job: its slices, grid step and corner.
  points->editRare().overhang_points_slices = plan->m_Slices;
  points->editRare().overhang_points_xy_mm_per_int = m->xy_mm_per_int;
  points->editRare().overhang_points_world_corner_mm = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f);
  const ClipperLib::Paths part{square(10000, 10000, 20000)};
  auto slices = slicesOf(3, [&part](int) { return part; });
  TestSupports *ext = new TestSupports(false);
  ToolpathProcessor tp(m.get(), AutoPtr<SupportStructure>(ext), nullptr, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.6f);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
  while (st->stage < 9) {
    tp.step(st);
  }
  // The support node of every slice, with a surface only on the first.
  for (int k = 0; k < 3; ++k) {
    const t_Node &node = st->trees[k]->children.back();
    EXPECT_EQ(node->type, e_Support);
    EXPECT_EQ(node->brush, -1);
    EXPECT_EQ(node->surface.empty(), k != 0) << "slice " << k;
  }
  const std::map<int, int> calls = stepCounting(tp, st);
  tp.done(&st);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("using provided overhang points"), std::string::npos);
  EXPECT_EQ(ext->started, 3);
  EXPECT_EQ(ext->startedPoints, 1u) << "only the points marked to support";
  EXPECT_EQ(ext->steps, 1);
  EXPECT_EQ(ext->dones, 1);
  // The support lines stay clear of the part by 1.5 nozzles (the eraser).
  ClipperLib::Paths guard;
  PathTools::pathoffset(part, 1.5f * c_W - 2.0f, guard, ClipperLib::jtMiter, 0.25);
  size_t supports = 0;
  for (const auto &l : tp.m_Layers) {
    for (const t_PathPtr &p : pathsWith(*l, e_Support)) {
      ++supports;
      EXPECT_EQ(p->getTool(), 0);
      for (const v2i &v : p->outline()) {
        EXPECT_FALSE(PathTools::pointInPolygon(ClipperLib::IntPoint(v.x, v.y, 0), guard, false));
      }
    }
  }
  EXPECT_EQ(supports, 3u * 3u) << "two pieces of the line and the polygon, per layer";
}

TEST_F(ToolpathFixture, DetectedOverhangPointsAndInsideSupportsKeepTheirLines)
{
  m->addOverhangPointList("overhang_points", "Supports");
  m->add_brim = false;
  auto plan = uniformPlan(2);
  auto slices = slicesOf(2, [](int) { return ClipperLib::Paths{square(10000, 10000, 20000)}; });
  TestSupports *ext = new TestSupports(false), *in = new TestSupports(true);
  ToolpathProcessor tp(m.get(), AutoPtr<SupportStructure>(ext), AutoPtr<SupportStructure>(in), nullptr);
  int detections = 0;
  tp.m_OverhangDetector = [&detections](float, ToolpathProcessor::v2f, const t_OverhangDetectorParameters &,
                                        const ToolpathProcessor::t_Trees &,
                                        const ToolpathProcessor::t_SlicePaths &, const SlicingPlan *,
                                        std::vector<t_overhang_point> &points, bool) {
    ++detections;
    t_overhang_point p;
    p.required = 1;
    points.push_back(p);
  };
  std::string console;
  runPipeline(tp, slices, plan.get(), &console);
  EXPECT_EQ(detections, 2);
  EXPECT_NE(console.find("regenerating overhang points\n"), std::string::npos);
  EXPECT_NE(console.find("regenerating overhang points (internal support)"), std::string::npos);
  EXPECT_EQ(ext->startedPoints, 1u);
  EXPECT_EQ(m->getSetting("overhang_points")->rare().overhang_points.size(), 1u) << "kept for the next job";
  // The inside structure's line crosses the part whole: no eraser.
  bool whole = false;
  for (const t_PathPtr &p : pathsWith(*tp.m_Layers[0], e_Support)) {
    whole = whole || (p->outline().size() == 2 && pathLength(p) > 49000.0);
  }
  EXPECT_TRUE(whole);
}

TEST_F(ToolpathFixture, CavityStageTakesTwoPassesAndItsLinesUseTheCavityBrushExtruder)
{
  m->add_brim = false;
  m->brushes[3].extruder = 1;
  m->brushes[3].infill_extruder = 1;
  auto plan = uniformPlan(3);
  auto slices = slicesOf(
      3, [](int) { return ClipperLib::Paths{square(10000, 10000, 20000)}; }, 3);
  TestCavity *cavity = new TestCavity();
  ToolpathProcessor tp(m.get(), nullptr, nullptr, AutoPtr<Cavity>(cavity));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.6f);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
  std::vector<float> progress;
  const std::map<int, int> calls = stepCounting(tp, st, &progress);
  tp.done(&st);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls.at(6), 7);
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_FLOAT_EQ(progress.front(), 0.0f);
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(cavity->processed, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(cavity->regions, std::set<int>({0, 1, 2}));
  ASSERT_EQ(tp.m_Layers.size(), 3u);
  for (const auto &l : tp.m_Layers) {
    bool line = false;
    for (const t_PathPtr &p : l->getPaths()) {
      if (p->m_SpeedMul < 0.4f && p->m_PathType == e_Infill) {
        line = true;
        EXPECT_EQ(p->getTool(), 1);
      }
    }
    EXPECT_TRUE(line);
    // Wall 1 waits for wall 0 in computation order: printed before it.
    const std::pair<int, int> walls = testCavityWalls(*l);
    ASSERT_GE(walls.first, 0);
    ASSERT_GE(walls.second, 0);
    EXPECT_LT(walls.second, walls.first);
  }
}

// A wall path without an outline (a cavity wall under two grid points) holds
// its index in the dependency chain: the ordering used to stop the program
// on it; it must print nothing and still release the wall waiting for it.
TEST_F(ToolpathFixture, CavityWallWithoutOutlineReleasesTheWallsWaitingForIt)
{
  m->add_brim = false;
  m->brushes[3].extruder = 1;
  m->brushes[3].infill_extruder = 1;
  auto plan = uniformPlan(2);
  auto slices = slicesOf(
      2, [](int) { return ClipperLib::Paths{square(10000, 10000, 20000)}; }, 3);
  TestCavity *cavity = new TestCavity();
  cavity->placeholder = true;
  ToolpathProcessor tp(m.get(), nullptr, nullptr, AutoPtr<Cavity>(cavity));
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 2u);
  for (const auto &l : tp.m_Layers) {
    for (const t_PathPtr &p : l->getPaths()) {
      ASSERT_FALSE(p->outline().empty());
    }
    const std::pair<int, int> walls = testCavityWalls(*l);
    ASSERT_GE(walls.first, 0);
    ASSERT_GE(walls.second, 0);
    EXPECT_LT(walls.second, walls.first);
  }
}

TEST_F(ToolpathFixture, PreconditionsOfTheMinimumLayerTime)
{
  m->enable_min_layer_time = true;
  m->min_layer_time_method = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ToolpathProcessor::applyPreconditions(m.get()), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m->gen_shield);
  EXPECT_EQ(m->shield_num_contours, 1);
  EXPECT_EQ(m->shield_brim_num_contours, 3);
  EXPECT_NE(err.find("[warning] auto-enabling shield and overriding parameters for minimum layer time"),
            std::string::npos);
  m->min_layer_time_method = 0;
  testing::internal::CaptureStderr();
  ToolpathProcessor::applyPreconditions(m.get());
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m->gen_tower);
  EXPECT_NE(err.find("auto-enabling tower"), std::string::npos);
  // Without a painted mixing field, colour mixing will not run: nothing to
  // refuse.
  EXPECT_EQ(ToolpathProcessor::checkPreconditions(m.get()), "");
}

namespace {

// A mixing printer of three extruders with a painted three-filament field
// over 10 x 20 x 4 mm.
void paintThreeFilaments(MetricsFDM &m)
{
  m.m_MultiMaterialPrinter = true;
  m.extruder_count = 3;
  auto field = m.getSetting("micro_mixing_field");
  field->num_components = 3;
  field->editRare().field.allocate(2, 2, 2);
  field->editRare().field_box_mm =
      t_Box3f(LibOrn::Math::Tuple<float, 3>(5, 5, 0), LibOrn::Math::Tuple<float, 3>(15, 25, 4));
}

} // namespace

TEST_F(ToolpathFixture, ColourMixingGetsTheLayersAndTheFieldTransformAndRefusesWhatItCannotHonour)
{
  paintThreeFilaments(*m);
  ASSERT_TRUE(m->mixingWillBeUsed());
  EXPECT_EQ(ToolpathProcessor::checkPreconditions(m.get()),
            "Shield creation must be enabled when using color mixing ('gen_shield' parameter)");
  m->gen_shield = true;
  m->gen_tower = true;
  EXPECT_EQ(ToolpathProcessor::checkPreconditions(m.get()),
            "Cannot use a tower with color mixing ('gen_tower' parameter)");
  m->gen_tower = false;
  m->enable_min_layer_time = true;
  EXPECT_EQ(
      ToolpathProcessor::checkPreconditions(m.get()),
      "Cannot use minimum printing time per layer with color mixing ('enable_min_layer_time' parameter)");
  m->enable_min_layer_time = false;
  EXPECT_EQ(ToolpathProcessor::checkPreconditions(m.get()), "");

  m->add_brim = false;
  m->brushes[0].num_shells = 0;
  m->brushes[0].cover_thickness_mm = 0.0f;
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [](int) { return ClipperLib::Paths{square(10000, 10000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  int calls = 0, bases = 0;
  LibOrn::Math::Matrix4x4<float> T;
  size_t layers = 0, covers = 0;
  tp.m_ColourMixing = [&](const t_MixingParameters &p, std::vector<ToolpathProcessor::t_LayerPtr> &l,
                          const std::vector<ToolpathProcessor::t_BrushPaths> &c) {
    ++calls;
    layers = l.size();
    covers = c.size();
    T = p.fieldTransform;
    bases = p.numBaseFilaments;
  };
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(layers, 3u);
  EXPECT_EQ(covers, 3u);
  EXPECT_EQ(bases, 3);
  // runPipeline's processing box starts at (0, 0) and the first slice at 0:
  // the field box's corners map to the unit cube's.
  const LibOrn::Math::Tuple<float, 3> lo = T.mulPoint(LibOrn::Math::Tuple<float, 3>(5, 5, 0));
  const LibOrn::Math::Tuple<float, 3> hi = T.mulPoint(LibOrn::Math::Tuple<float, 3>(15, 25, 4));
  EXPECT_NEAR(lo.x, 0.0f, 1e-5f);
  EXPECT_NEAR(lo.y, 0.0f, 1e-5f);
  EXPECT_NEAR(hi.x, 1.0f, 1e-5f);
  EXPECT_NEAR(hi.y, 1.0f, 1e-5f);
  EXPECT_NEAR(hi.z, 1.0f, 1e-5f);
  // No spiral with mixing, and the shield holds the purge of every layer.
  for (const auto &l : tp.m_Layers) {
    EXPECT_FALSE(l->isSpiral());
    EXPECT_FALSE(pathsWith(*l, e_Shield).empty());
  }
}

// The raft was handed to mixing with the part's layers and stopped the job
// ("no shield contours at layer 0"): it now prints under the mixed part
// from the raft extruder's filament.
TEST_F(ToolpathFixture, ColourMixingWithARaftPrintsTheRaftFromItsFilamentUnderTheMixedPart)
{
  paintThreeFilaments(*m);
  m->gen_shield = true;
  m->add_raft = true;
  m->raft_extruder = 2;
  m->brushes[0].num_shells = 0;
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  ASSERT_EQ(ToolpathProcessor::checkPreconditions(m.get()), "");
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [](int) { return ClipperLib::Paths{square(10000, 10000, 10000)}; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), size_t(3 + m->raft_layers));
  for (size_t l = 0; l < tp.m_Layers.size(); ++l) {
    const Layer &layer = *tp.m_Layers[l];
    const bool raft = l < size_t(m->raft_layers);
    EXPECT_EQ(layer.m_SliceId < 0, raft) << "layer " << l;
    EXPECT_EQ(pathsWith(layer, e_Raft).empty(), !raft) << "layer " << l;
    EXPECT_EQ(pathsWith(layer, e_Shield).empty(), raft) << "layer " << l;
    for (const t_PathPtr &p : pathsWith(layer, e_Raft)) {
      EXPECT_EQ(p->getTool(), 2);
      EXPECT_EQ(p->m_MixRatios[2], 1.0f);
      EXPECT_EQ(p->m_MixRatios[0] + p->m_MixRatios[1], 0.0f);
    }
  }
}

namespace {

// A field of four 1 mm cells along x (the values are not copied).
t_CurvedHeightField rowOfMillimetreCells(const uint32_t (&values)[4])
{
  t_CurvedHeightField f;
  f.width = 4;
  f.height = 1;
  f.cellSizeMM = 1.0;
  f.values = values;
  return f;
}

} // namespace

TEST_F(ToolpathFixture, CurvedSlicingGivesEveryVertexTheFieldsHeightAndSlope)
{
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // A 4 x 1 field of 1 mm cells rising by 2^22 (a quarter of the box's 8 mm
  // height, 2 mm) per cell along x.
  const uint32_t values[4] = {0u, 1u << 22, 2u << 22, 3u << 22};
  const t_CurvedHeightField f = rowOfMillimetreCells(values);
  ToolpathProcessor::t_LayerPtr layer(new Layer(0, 0.0, 0.0, 0.2));
  layer->addPath(t_PathPtr(new Path({v2i(500, 0), v2i(2500, 0), v2i(9000, 0)}, e_Infill, 0, 0, false)));
  layer->addPath(t_PathPtr(new Path({v2i(2500, 0), v2i(500, 0)}, e_Travel, 0, -1, false)));
  tp.m_Layers = {layer};
  tp.curvedSlicingPass(f, boxOf(0, 0, 0, 10, 10, 8));
  const t_PathPtr &p = layer->getPaths()[0];
  // Resampled at the nozzle width: every per-vertex list complete.
  ASSERT_GT(p->outline().size(), 3u);
  ASSERT_EQ(p->m_ZOffset.size(), p->outline().size());
  ASSERT_EQ(p->m_Flow.size(), p->outline().size());
  ASSERT_EQ(p->m_Slope.size(), p->outline().size());
  EXPECT_NEAR(p->m_ZOffset.front(), 0.0, 1e-9);
  EXPECT_NEAR(p->m_ZOffset.back(), -6.0, 1e-9) << "beyond the grid: the border cell";
  EXPECT_FLOAT_EQ(p->m_Flow.front(), 1.0f);
  // Inside the ramp the slope is atan(2 mm per 1 mm cell).
  size_t mid = 0;
  while (p->outline()[mid].x < 1500) {
    ++mid;
  }
  EXPECT_NEAR(p->m_Slope[mid], std::atan(2.0), 1e-6);
  // The last travel of the print never goes down.
  for (double z : layer->getPaths()[1]->m_ZOffset) {
    EXPECT_EQ(z, 0.0);
  }
}

TEST_F(ToolpathFixture, CurvedSlicingKeepsAdhesionFlatAndSetsThePartOnTheBed)
{
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // 1 mm cells 0, 1, 2 and 3 mm deep below the top (box height 8 mm).
  const uint32_t values[4] = {0u, 1u << 21, 2u << 21, 3u << 21};
  const t_CurvedHeightField f = rowOfMillimetreCells(values);
  ToolpathProcessor::t_LayerPtr raft(new Layer(-1, 0.0, -0.3, 0.0));
  raft->addPath(t_PathPtr(new Path({v2i(500, 0), v2i(3500, 0)}, e_Raft, 0, -1, false)));
  raft->addPath(t_PathPtr(new Path({v2i(3500, 0), v2i(500, 0)}, e_Travel, 0, -1, false)));
  // The lowest slice reaches the bed only in the top's cell; the next one
  // in the 2 mm deep cell, 1.8 mm lower than the first.
  ToolpathProcessor::t_LayerPtr first(new Layer(0, 0.0, 0.0, 0.2));
  first->addPath(t_PathPtr(new Path({v2i(200, 0), v2i(800, 0)}, e_Perimeter, 0, 0, false)));
  first->addPath(t_PathPtr(new Path({v2i(800, 0), v2i(3500, 0)}, e_Travel, 0, -1, false)));
  first->addPath(t_PathPtr(new Path({v2i(3200, 0), v2i(3800, 0)}, e_Brim, -1, 0, false)));
  ToolpathProcessor::t_LayerPtr second(new Layer(1, 0.0, 0.2, 0.4));
  second->addPath(t_PathPtr(new Path({v2i(200, 0), v2i(2800, 0)}, e_Perimeter, 0, 0, false)));
  second->addPath(t_PathPtr(new Path({v2i(2800, 0), v2i(3800, 0)}, e_Travel, 0, -1, false)));
  second->addPath(t_PathPtr(new Path({v2i(3800, 0), v2i(200, 0)}, e_Travel, 0, -1, false)));
  tp.m_Layers = {raft, first, second};
  tp.curvedSlicingPass(f, boxOf(0, 0, 0, 10, 10, 8));
  tp.settleCurvedLayersOnBed();

  double lowestPart = 1e9;
  for (const auto &layer : tp.m_Layers) {
    for (const t_PathPtr &p : layer->getPaths()) {
      ASSERT_EQ(p->m_ZOffset.size(), p->outline().size());
      const bool flat = layer->m_SliceId < 0 || (p->m_PathType & e_Brim) != 0;
      for (double o : p->m_ZOffset) {
        const double z = layer->zTopBuildSpace() + o;
        if (flat) {
          EXPECT_EQ(o, 0.0) << "layer " << layer->m_SliceId << " type " << p->m_PathType;
        } else if (p->isTravel()) {
          EXPECT_GE(z, 0.2 - 1e-9) << "travel below the first layer, layer " << layer->m_SliceId;
        } else {
          lowestPart = std::min(lowestPart, z);
        }
      }
    }
  }
  EXPECT_NEAR(lowestPart, 0.2, 1e-9) << "the part's lowest extrusion at the first part layer's height";
  // The bend itself is kept: the first perimeter lies 1.8 mm above the
  // second one's deep end, as the field and the layers' tops say.
  const t_PathPtr &p0 = first->getPaths()[0];
  EXPECT_NEAR(first->zTopBuildSpace() + p0->m_ZOffset.front(), 0.2 + 1.8, 1e-9);
}

// The parts of the print that do not follow the part's lift: supports,
// which stand on the bed; overhang points where the lifted underside meets
// the bed; and the shield's narrowing above the print.
TEST_F(ToolpathFixture, CurvedSlicingKeepsSupportsAndTheShieldOnTheBedAndUnderTheTop)
{
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // 1 mm cells whose lift is 0, 1, 2 and 3 mm (box height 8 mm).
  const uint32_t values[4] = {0u, 1u << 21, 2u << 21, 3u << 21};
  const t_CurvedHeightField f = rowOfMillimetreCells(values);
  tp.m_Stages.pipeline.xyMMPerInt = 0.001f;
  tp.m_CurvedHeightField = &f;
  const std::unique_ptr<UniformSlicingPlan> plan = uniformPlan(20);
  auto belowBed = [&](int slice, v2i p) {
    ClipperLib::Paths region;
    tp.curvedBelowBed(*plan, slice, 8.0, region);
    int winding = 0;
    for (const ClipperLib::Path &poly : region) {
      if (ClipperLib::PointInPolygon(ClipperLib::IntPoint(p.x, p.y), poly) != 0) {
        winding += ClipperLib::Orientation(poly) ? 1 : -1;
      }
    }
    return winding > 0;
  };
  EXPECT_FALSE(belowBed(0, v2i(500, 0))) << "planar runs have no such region";
  tp.m_Stages.pipeline.curvedSlicing = true;
  // Slice 0 (middle 0.1 mm) reaches the bed only where nothing lifts; slice
  // 10 (middle 2.1 mm) over the cells lifted by up to 2 mm.  The region
  // keeps a cell's margin (points on its edge read the deeper cell), and
  // beyond the grid (by up to its size) the border cells hold, as for the
  // bent paths.
  const struct
  {
    int slice;
    v2i at;
    bool below;
  } cases[] = {{0, v2i(-500, 0), false},   {0, v2i(1500, 3000), true}, {0, v2i(-3000, 0), false},
               {10, v2i(1500, 0), false},  {10, v2i(2500, 0), true},   {10, v2i(3500, 0), true},
               {10, v2i(7000, -500), true}};
  for (const auto &c : cases) {
    EXPECT_EQ(belowBed(c.slice, c.at), c.below) << "slice " << c.slice << " at " << c.at.x << ", " << c.at.y;
  }

  // Points with less than a layer between them and the bed their slice
  // bends down to are where the lifted part meets the bed.
  std::vector<t_overhang_point> points(4);
  const int slices[] = {10, 10, 10, 0};
  const int xs[] = {500, 1500, 2500, 500};
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].slice = slices[i];
    points[i].pos = LibOrn::Math::Tuple<int32_t, 2>(xs[i], 0);
  }
  tp.dropCurvedPointsOnTheBed(*plan, 8.0, points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].pos.x, 500);
  EXPECT_EQ(points[1].pos.x, 1500);

  // The shield loops above the last slice that prints anything go, and so
  // do those of the slices raised above the part's box.
  for (const int partSlices : {3, 1}) {
    ToolpathProcessor::t_Trees trees;
    trees.allocate(3);
    for (int i = 0; i < 3; ++i) {
      trees[i] = i < 2 ? onePerimeterTree({square(0, 0, 1000)})
                       : ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
      trees[i]->paths.push_back(
          t_PathPtr(new Path({v2i(-500, -500), v2i(1500, -500)}, e_Shield, -1, 0, true)));
    }
    ToolpathProcessor::trimShieldAbovePrint(trees, partSlices);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(trees[i]->paths.size(), i < std::min(2, partSlices) ? 1u : 0u)
          << "slice " << i << " of " << partSlices << " over the part";
    }
  }
}

TEST_F(ToolpathFixture, RecordsTakePerLayerValuesAtTheMiddleOfEachSlice)
{
  // From 10 at z = 0 to 20 at z = 1 mm: 11, 13, ... 19 at the middles of
  // five 0.2 mm slices.
  const std::vector<std::pair<double, double>> ramp = {{0.0, 10.0}, {1.0, 20.0}};
  for (const char *key : {"travel_max_length_without_retract", "min_layer_time_sec", "flow_multiplier_2"}) {
    m->getSetting(key)->key_values = ramp;
  }
  auto plan = uniformPlan(5);
  const t_TravelParameters travel = travelParameters(*m, *plan, c_W, 4000);
  const t_ShieldTowerParameters tower = shieldTowerParameters(*m, *plan, 1.414, c_W);
  const auto layers = brushLayerTable(*m, *plan, {2});
  ASSERT_EQ(travel.retract.slices.size(), 5u);
  ASSERT_EQ(tower.slices.size(), 5u);
  ASSERT_EQ(layers.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const double expected = 11.0 + 2.0 * i;
    EXPECT_NEAR(travel.retract.at(i).maxLengthWithoutRetractMM, expected, 1e-9) << "slice " << i;
    EXPECT_NEAR(tower.at(i).minLayerTimeSec, expected, 1e-9) << "slice " << i;
    EXPECT_NEAR(layers[size_t(i)].at(2).flow, expected, 1e-9) << "slice " << i;
    EXPECT_EQ(layers[size_t(i)].count(0), 0u) << "only the brushes asked for";
  }
}
