// The pillar support driver: both phases end to end on small parts, its
// messages, its exchange files, and the inputs it refuses.

#include "PillarsTestHelpers.h"

#include "libpillars/SupportVoxels.h"

#include <map>

using namespace PillarsTest;

namespace {

// Runs the driver on a grid with the shipped exemplars, quietly.
t_SupportSegments supportsOf(Grid &g, const std::string &work, std::string *out = nullptr)
{
  t_SupportSegments segments;
  Quiet q;
  SupportStructurteCalculation(g.pairs, g.size, segments, work, assetsFolder());
  if (out != nullptr) {
    *out = q.out.text();
  }
  return segments;
}

// Copies the shipped exemplars into a folder, replacing `name` by `bytes`.
std::string exemplarFolderWith(const WorkFolder &dir, const std::string &name, const std::string &bytes)
{
  for (const char *n : {"2p-init.slab.vox", "2p-synth.slab.vox"}) {
    dir.write(n, bytesOf(assetsFolder() + "/" + n));
  }
  if (!name.empty()) {
    dir.write(name, bytes);
  }
  return dir.folder();
}

// The scene of a grid as the synthesis sees it (mirrored in x and y).
uint8_t sceneAt(const Grid &g, uint32_t x, uint32_t y, uint32_t z)
{
  const std::pair<bool, bool> &p =
      g.pairs[size_t(g.size[0] - 1 - x) + g.size[0] * (size_t(g.size[1] - 1 - y) + g.size[1] * size_t(z))];
  return p.second ? 252 : p.first ? 253 : 255;
}

} // namespace

TEST(Driver, AnchorHighOverEmptySpaceStandsOnAPillarFromTheGround)
{
  WorkFolder work;
  Grid g(9, 9, 14);
  g.box(4, 4, 10, 5, 5, 12);
  g.at(4, 4, 10).second = true;
  std::string out;
  const t_SupportSegments s = supportsOf(g, work.folder(), &out);
  // Synthesis coordinates: mirrored in x and y, (4, 4) stays (4, 4).
  const std::vector<t_SupportSegment> expected = {
      t_SupportSegment{{{4, 4, 10}}, {{4, 4, 11}}, 'A'},
      t_SupportSegment{{{4, 4, 0}}, {{4, 4, 10}}, 'P'},
  };
  EXPECT_EQ(s, expected);
  EXPECT_TRUE(work.entries().empty()) << "the exchange files are removed";
  // The messages of both phases, in order.
  size_t at = 0;
  for (const char *line :
       {"PHASE 1: Tables\n", "Opening exemplar at:\t", "Initializing state...\n",
        "Optimization passes...\t (1)\n", "[P1] FINAL COST:\t11\n", "\nPHASE 2: Bridges\n",
        "Opening exemplar at:\t", "Opening scene at:\t", "Initializing state...\n",
        "Optimization passes...\t (1)\n", "[P2] FINAL COST:\t11\n", "\nConstructing list of segments...\n"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " after " << at << " in\n" << out;
    at = next;
  }
}

TEST(Driver, SegmentsAreAppendedAfterThoseAlreadyThere)
{
  WorkFolder work;
  Grid g(9, 9, 8);
  g.box(4, 4, 6, 5, 5, 8);
  g.at(4, 4, 6).second = true;
  t_SupportSegments segments = {t_SupportSegment{{{1, 2, 3}}, {{1, 2, 4}}, 'A'}};
  Quiet q;
  SupportStructurteCalculation(g.pairs, g.size, segments, work.folder(), assetsFolder());
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].start, (t_Voxel{{1, 2, 3}}));
}

struct t_PartCase
{
  const char *name;
  uint32_t X, Y, Z;
  std::vector<std::array<int, 6>> boxes;
  int spacing;
};

class SupportedParts : public ::testing::TestWithParam<t_PartCase>
{
};

// Every anchor that does not rest on the part gets a pillar, a foot pillar
// or a diagonal that ends at it, and every synthesis succeeds, whatever the
// order within the fronts.
TEST_P(SupportedParts, EveryAnchorIsReached)
{
  const t_PartCase &c = GetParam();
  Grid g(c.X, c.Y, c.Z);
  for (const auto &b : c.boxes) {
    g.box(b[0], b[1], b[2], b[3], b[4], b[5]);
  }
  g.anchors(c.spacing);
  WorkFolder work;
  for (uint32_t seed = 0; seed < 4; ++seed) {
    State::setShuffleSeed(seed);
    t_SupportSegments s;
    ASSERT_EQ(fatalOf([&] { s = supportsOf(g, work.folder()); }), "") << "seed " << seed;
    std::map<t_Voxel, int> reached;
    for (const t_SupportSegment &k : s) {
      if (k.type == 'P' || k.type == 'D') {
        reached[k.end] += 1;
      }
      for (const t_Voxel &v : {k.start, k.end}) {
        ASSERT_TRUE(v[0] < c.X && v[1] < c.Y && v[2] < c.Z);
      }
    }
    int anchors = 0;
    for (uint32_t z = 1; z < c.Z; ++z) {
      for (uint32_t y = 0; y < c.Y; y += 2) {
        for (uint32_t x = 0; x < c.X; x += 2) {
          if (sceneAt(g, x, y, z) != 252 || sceneAt(g, x, y, z - 1) != 255) {
            continue;
          }
          ++anchors;
          EXPECT_GE((reached[t_Voxel{{x, y, z}}]), 1)
              << "anchor " << x << " " << y << " " << z << " seed " << seed;
        }
      }
    }
    EXPECT_GT(anchors, 0);
  }
  State::clearShuffleSeed();
  EXPECT_TRUE(work.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SupportedParts,
    ::testing::Values(
        // A slab on a stem: every anchor over the plate.
        t_PartCase{"t_shape", 31, 31, 24, {{{13, 13, 0, 18, 18, 20}}, {{3, 3, 16, 28, 28, 20}}}, 4},
        // A roof over a floor: feet or tables on the part below.
        t_PartCase{"roof_over_floor",
                   31,
                   31,
                   24,
                   {{{3, 3, 0, 28, 28, 4}}, {{3, 3, 4, 6, 28, 16}}, {{3, 3, 16, 28, 28, 19}}},
                   4},
        // A cap over a stem on a wider base.  Anchors closer than 6 cells
        // over the base need tables whose room an earlier choice takes,
        // and the synthesis, which never goes back, fails every time.
        t_PartCase{"mushroom_over_base",
                   41,
                   41,
                   30,
                   {{{10, 10, 0, 30, 30, 3}}, {{18, 18, 3, 22, 22, 25}}, {{5, 5, 25, 35, 35, 28}}},
                   6},
        // Thin plates stacked over one another.
        t_PartCase{"stacked_plates",
                   21,
                   21,
                   20,
                   {{{3, 3, 4, 18, 18, 5}},
                    {{5, 5, 8, 16, 16, 9}},
                    {{2, 2, 12, 19, 19, 13}},
                    {{9, 9, 0, 12, 12, 16}}},
                   2}),
    [](const ::testing::TestParamInfo<t_PartCase> &i) { return std::string(i.param.name); });

// The order within the fronts comes from the random device, so the same
// part gets other supports from run to run (the C library generator is
// seeded the same each time); a shuffle seed makes runs repeat.
TEST(Driver, RunsDifferUnlessTheShuffleIsSeeded)
{
  WorkFolder work;
  Grid g(31, 31, 20);
  g.box(13, 13, 0, 18, 18, 16);
  g.box(3, 3, 16, 28, 28, 18);
  g.anchors(3);
  const t_SupportSegments first = supportsOf(g, work.folder());
  bool differ = false;
  for (int run = 0; run < 4 && !differ; ++run) {
    differ = supportsOf(g, work.folder()) != first;
  }
  EXPECT_TRUE(differ);
  State::setShuffleSeed(7);
  const t_SupportSegments seeded = supportsOf(g, work.folder());
  EXPECT_EQ(supportsOf(g, work.folder()), seeded);
  State::clearShuffleSeed();
}

TEST(Driver, BridgesLetPillarsEndOnTheirNeighbours)
{
  // A row of close anchors over the plate: phase 2 joins pillars with
  // bridges, and some pillars end on a bridge instead of the ground.
  WorkFolder work;
  Grid g(21, 5, 16);
  g.box(0, 0, 12, 21, 5, 14);
  for (int x = 0; x < 21; ++x) {
    if ((21 - x) % 2 == 1) {
      g.at(x, 2, 12).second = true;
    }
  }
  const t_SupportSegments s = supportsOf(g, work.folder());
  int bridges = 0, raised = 0;
  for (const t_SupportSegment &k : s) {
    bridges += k.type == 'B' ? 1 : 0;
    raised += k.type == 'P' && k.start[2] > 0 ? 1 : 0;
  }
  EXPECT_GT(bridges, 0);
  EXPECT_GT(raised, 0);
}

struct t_BadInputCase
{
  const char *name;
  const char *file;     // exemplar file replaced ("" none)
  std::string bytes;    // its content
  const char *expected; // part of the message
};

class BadDriverInput : public ::testing::TestWithParam<t_BadInputCase>
{
};

std::string exemplarWithout(int phase, uint8_t value)
{
  t_SlabVox v = readSlabVox(phaseExemplar(phase), "exemplar");
  for (uint8_t &c : v.cells) {
    c = c == value ? uint8_t(255) : c;
  }
  return encodeSlabVox(v.size, v.cells, v.palette);
}

std::string exemplarWithManyValues()
{
  t_SlabVox v = readSlabVox(phaseExemplar(1), "exemplar");
  int next = 120;
  for (uint8_t &c : v.cells) {
    if (c == 255 && next < 160) {
      c = uint8_t(next++);
    }
  }
  return encodeSlabVox(v.size, v.cells, v.palette);
}

TEST_P(BadDriverInput, FailsNamingTheFileAndLeavesNoExchangeFile)
{
  const t_BadInputCase &c = GetParam();
  WorkFolder work, assets;
  const std::string folder = exemplarFolderWith(assets, c.file, c.bytes);
  if (std::string(c.name) == "missing_exemplar") {
    std::filesystem::remove(assets / "2p-synth.slab.vox");
  }
  Grid g(9, 9, 8);
  g.box(4, 4, 6, 5, 5, 7);
  g.at(4, 4, 6).second = true;
  t_SupportSegments s;
  Quiet q;
  const std::string m =
      fatalOf([&] { SupportStructurteCalculation(g.pairs, g.size, s, work.folder(), folder); });
  EXPECT_NE(m.find(c.expected), std::string::npos) << m;
  EXPECT_TRUE(work.entries().empty());
  EXPECT_TRUE(s.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDriverInput,
    ::testing::Values(
        t_BadInputCase{"missing_exemplar", "", "", "2p-synth.slab.vox"},
        t_BadInputCase{"truncated_exemplar", "2p-init.slab.vox", std::string(40, '\x02'), "2p-init.slab.vox"},
        t_BadInputCase{"exemplar_without_empty_voxel", "2p-init.slab.vox",
                       std::string("\x01\0\0\0\x01\0\0\0\x01\0\0\0\x05", 13) + std::string(768, '\0'),
                       "no empty voxel"},
        t_BadInputCase{"list_value_absent", "2p-synth.slab.vox", exemplarWithout(2, 195), "195"},
        t_BadInputCase{"over_128_labels", "2p-init.slab.vox", exemplarWithManyValues(), "at most 128"}),
    [](const ::testing::TestParamInfo<t_BadInputCase> &i) { return std::string(i.param.name); });

TEST(Driver, GridWithTooFewPairsIsRefused)
{
  WorkFolder work;
  t_SupportSegments s;
  Quiet q;
  const std::string m = fatalOf([&] {
    SupportStructurteCalculation(t_Occupancy(10), t_Voxel{{3, 3, 3}}, s, work.folder(), assetsFolder());
  });
  EXPECT_NE(m.find("10 occupancy pairs"), std::string::npos) << m;
}

TEST(Driver, PhaseWithoutSolutionEndsAfterOneSynthesis)
{
  const Exemplar &ex = shippedExemplar(1);
  // A bottom pillar or a pillar of tables over a foot: no label of the
  // upper cell fits, and no order of the fronts changes that.
  State s = stateOfValues(ex, 1, 1, 2, {250, 255});
  s.possible.at(0, 0, 1) = labelsOf(ex, {0, 1});
  s.initial = s.possible;
  Quiet q;
  const std::string m = fatalOf([&] { runSynthesis(1, s, ex, 1); });
  EXPECT_NE(m.find("No solution found in phase 1 (tables)"), std::string::npos) << m;
  EXPECT_NE(m.find("2p-init.slab.vox"), std::string::npos) << m;
  // One synthesis, one message, and the state as far as it got: the upper
  // cell decided, the foot below it emptied, nothing reset or tried again.
  EXPECT_EQ(q.out.text(), "Optimization passes...\t (1)\nNo solution found, exiting...\n");
  const std::string err = q.err.text();
  EXPECT_NE(err.find("detVox: failed to propagate constraints from (0, 0, 1)\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("detVox", err.find("detVox") + 1), std::string::npos) << err;
  EXPECT_TRUE(s.possible.at(0, 0, 1).singleBelow(ex.num_lbls));
  EXPECT_TRUE(s.isNone(ex, 0, 0, 0));
}
