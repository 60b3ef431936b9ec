// The stage table of the toolpath processor: its names and order, the work
// each scope calls, and a run that reports its progress and timings by
// stage name.

#include "ToolpathTestHelpers.h"

#include <map>
#include <set>
#include <sstream>

using namespace ToolpathTest;
using PolygonFixtures::square;

TEST(ToolpathStageTable, UniqueNamesInThePipelinesOrderWithTheWorkOfTheirScope)
{
  const std::vector<t_ToolpathStage> &table = ToolpathProcessor::stageTable();
  std::vector<std::string> names;
  std::map<std::string, t_ToolpathStage::e_Scope> perSlice;
  for (const t_ToolpathStage &s : table) {
    names.push_back(s.name);
    EXPECT_NE(s.description, nullptr) << s.name;
    EXPECT_EQ(s.sliceWork != nullptr || s.batchWork != nullptr, s.perSlice()) << s.name;
    EXPECT_FALSE(s.sliceWork != nullptr && s.batchWork != nullptr) << s.name;
    EXPECT_EQ(s.runWork != nullptr, !s.perSlice()) << s.name;
    if (s.perSlice()) {
      perSlice[s.name] = s.scope;
    }
  }
  const std::vector<std::string> expected = {
      "ironing",           "thin features",     "covers", "support surfaces",
      "top covers",        "toolpaths",         "cavity", "inner support surfaces",
      "external supports", "internal supports", "shield", "brim",
      "spiralize",         "ordering",          "raft",   "finalizing"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // The stages that write nothing but their own slice go side by side; the
  // others say which way they carry state.
  const std::map<std::string, t_ToolpathStage::e_Scope> scopes = {
      {"ironing", t_ToolpathStage::e_EachSlice},       {"thin features", t_ToolpathStage::e_EachSlice},
      {"covers", t_ToolpathStage::e_EachSlice},        {"toolpaths", t_ToolpathStage::e_EachSlice},
      {"spiralize", t_ToolpathStage::e_SlicesUpwards}, {"ordering", t_ToolpathStage::e_SlicesDownwards}};
  EXPECT_EQ(perSlice, scopes);
}

TEST_F(ToolpathFixture, ARunReportsItsProgressAndTimingsByStageName)
{
  m->process_thin_features = false;
  m->travel_avoid_top_covers = true;
  m->gen_shield = false;
  m->add_brim = true;
  const int n = 3;
  auto plan = uniformPlan(n);
  auto slices = slicesOf(n, [](int) { return ClipperLib::Paths{square(10000, 10000, 10000)}; });
  const std::vector<t_ToolpathStage> &table = ToolpathProcessor::stageTable();
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  // One thread: one slice per step.
  tp.m_Threads = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const t_Box3f box = boxOf(0, 0, 0, 100, 100, 0.6f);
  ToolpathProcessor::Step *st = tp.start(slices, box, box, plan.get());
  EXPECT_EQ(tp.numProcessingSteps(st), int(table.size()));
  std::map<std::string, std::vector<float>> progress;
  bool finished = false;
  while (!finished) {
    ASSERT_LT(st->stage, int(table.size()));
    const t_ToolpathStage &stage = table[size_t(st->stage)];
    EXPECT_EQ(tp.currentProcessStepDescription(st), stage.description);
    progress[stage.name].push_back(tp.currentProcessStepProgress(st));
    finished = tp.step(st);
  }
  // Every stage that worked is timed under its name; those their condition
  // skipped are not.
  std::set<std::string> timed;
  for (const auto &t : st->timings) {
    timed.insert(t.first);
    EXPECT_GE(t.second, 0) << t.first;
  }
  std::set<std::string> expected;
  for (const t_ToolpathStage &s : table) {
    expected.insert(s.name);
  }
  for (const char *skipped : {"thin features", "inner support surfaces", "shield"}) {
    expected.erase(skipped);
  }
  EXPECT_EQ(timed, expected);
  tp.done(&st);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // The per-slice stages move forward through their slices, downwards too.
  for (const char *name : {"ironing", "covers", "toolpaths", "spiralize", "ordering"}) {
    const std::vector<float> &p = progress[name];
    ASSERT_EQ(p.size(), size_t(n)) << name;
    for (size_t k = 0; k < p.size(); ++k) {
      EXPECT_GE(p[k], 0.0f) << name;
      EXPECT_LE(p[k], 1.0f) << name;
      if (k > 0) {
        EXPECT_GT(p[k], p[k - 1]) << name;
      }
    }
  }
  // After the ordering the whole print is placed: the stages left report
  // their progress as complete.
  EXPECT_EQ(progress["raft"], std::vector<float>{1.0f});
  EXPECT_EQ(progress["finalizing"], std::vector<float>{1.0f});
  // The report: seven lines in their usual order, skipped stages at 0.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 19 && line[0] == '[' && line[17] == ']') {
      lines.push_back(line);
    }
  }
  const std::vector<std::string> labels = {
      "[thin features   ] ", "[covers          ] ", "[support surfaces] ", "[top covers      ] ",
      "[shield          ] ", "[toolpaths       ] ", "[ordering        ] "};
  ASSERT_EQ(lines.size(), labels.size()) << out;
  for (size_t k = 0; k < labels.size(); ++k) {
    EXPECT_EQ(lines[k].compare(0, 19, labels[k]), 0) << lines[k];
    EXPECT_EQ(lines[k].substr(lines[k].size() - 6), " msec.") << lines[k];
  }
  EXPECT_EQ(lines[0], "[thin features   ] 0 msec.");
  EXPECT_EQ(lines[4], "[shield          ] 0 msec.");
}
