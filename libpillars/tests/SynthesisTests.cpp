// The layer-by-layer synthesis: seeds and fronts, the rules of both phases,
// random choices, and the failures that end it.

#include "PillarsTestHelpers.h"

#include <set>

using namespace PillarsTest;

namespace {

// Gives the palette value of the one label left in p, or -1 while p still holds several labels or
// holds none. Labels are indices into id2pal, so they have to be translated before a test can
// compare them with values such as 255.
int valueOf(const Exemplar &ex, const Presence &p)
{
  return p.singleBelow(ex.num_lbls) ? int(ex.id2pal.at(p.firstBelow(ex.num_lbls))) : -1;
}

// A free 3 x 3 x 2 state of the shipped phase-1 exemplar whose cells may
// all be empty or a bottom pillar: every cell undetermined.
State openState(const Exemplar &ex, int X, int Y, int Z)
{
  // The state is first built with 255 in every cell and then reopened cell by cell, so no cell
  // keeps a single label.
  State s = stateOfValues(ex, X, Y, Z, std::vector<uint8_t>(size_t(X * Y * Z), 255));
  for (uint32_t i = 0; i < s.possible.size(); ++i) {
    s.possible[int(i)] = labelsOf(ex, {0, 255});
  }
  return s;
}

} // namespace

// The seeds of a layer come from the layer above it. Layer 1 is the top of two, so nothing lies
// above it and the middle cell is taken: 5 / 2 = 2 and 4 / 2 = 2.
TEST(Synthesis, LayerWithoutSeedsIsSeededAtItsMiddle)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = openState(ex, 5, 4, 2);
  const std::deque<t_Cell> top = s.layerSeeds(ex, 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].x, 2);
  EXPECT_EQ(top[0].y, 2);
  // Cells under a possible seed label are the seeds, in reverse scan order.
  s.seed_lbls = labelsOf(ex, {1});
  // This cell may still be 255, while the one at (3, 2) is fixed to the seed label. Both give a
  // seed in layer 0, so a label that is merely possible is enough.
  s.possible.at(1, 0, 1) = labelsOf(ex, {1, 255});
  s.possible.at(3, 2, 1) = labelsOf(ex, {1});
  const std::deque<t_Cell> below = s.layerSeeds(ex, 0);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0].x, 3);
  EXPECT_EQ(below[1].x, 1);
}

// From the centre of a 3 x 3 layer the walk steps along x and y only, so the corners are two steps
// away: 1 centre + 4 sides + 4 corners = 9 cells.
TEST(Synthesis, FrontsAreTheUndeterminedCellsOfEachRing)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = openState(ex, 3, 3, 1);
  std::deque<t_Cell> seeds = {t_Cell(1, 1, 0)};
  std::list<std::vector<t_Cell>> fronts;
  ASSERT_TRUE(s.addNeighsToFrontBFSListXYDepth(ex, seeds, fronts));
  std::vector<size_t> sizes;
  for (const auto &f : fronts) {
    sizes.push_back(f.size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 4, 4}));
  // Ring 1 in the order of the walk: x-1, x+1, y-1, y+1.
  const std::vector<t_Cell> &ring1 = *std::next(fronts.begin());
  EXPECT_EQ(ring1[0].x, 0);
  EXPECT_EQ(ring1[1].x, 2);
  EXPECT_EQ(ring1[2].y, 0);
  EXPECT_EQ(ring1[3].y, 2);
  // A determined cell belongs to no front; a layer without undetermined
  // cells has none.
  s.possible.at(0, 1, 0) = labelsOf(ex, {255});
  // Fixing the cell at (0, 1) takes one of the four side cells out of ring 1, leaving 3. The
  // centre is still undetermined and still forms the first front.
  fronts.clear();
  ASSERT_TRUE(s.addNeighsToFrontBFSListXYDepth(ex, seeds, fronts));
  EXPECT_EQ(std::next(fronts.begin())->size(), 3u);
  State done = stateOfValues(ex, 3, 3, 1, std::vector<uint8_t>(9, 255));
  fronts.clear();
  EXPECT_FALSE(done.addNeighsToFrontBFSListXYDepth(ex, seeds, fronts));
  EXPECT_TRUE(fronts.empty());
}

// The state has 3 * 3 * 2 = 18 cells, each open to 0 or 255. All 18 must end determined and none
// of them non-empty, so every cell ends as 255.
TEST(Synthesis, EveryCellOfTheLayersIsDecided)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = openState(ex, 3, 3, 2);
  ASSERT_TRUE(s.synthesizePhaseShuffle(1, ex));
  EXPECT_EQ(s.countDet(ex), 18);
  EXPECT_EQ(s.countDetNonEmpty(ex), 0) << "empty space wins wherever it is possible";
}

TEST(Synthesis, EmptySpaceWinsInBothPhases)
{
  for (int phase : {1, 2}) {
    const Exemplar &ex = shippedExemplar(phase);
    State s = openState(ex, 1, 1, 2);
    Presence cell = labelsOf(ex, {0, 3, 255});
    // The phase 1 rules are given the position of the cell because they depend on what lies above
    // it. The phase 2 rules get only the options of the cell.
    const bool applied =
        phase == 1 ? s.determineVoxSpecialP1(ex, cell, t_Cell(0, 0, 0)) : s.determineVoxSpecialP2(ex, cell);
    EXPECT_TRUE(applied);
    EXPECT_EQ(valueOf(ex, cell), 255) << phase;
  }
}

struct t_RuleCase
{
  // Becomes the name of the generated test, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char *name;
  // Selects both the exemplar and the rule function that the case runs.
  int phase;
  std::vector<int> above;   // labels possible in the cell above
  std::vector<int> options; // labels possible in the cell
  int expected;             // value chosen, or -1: no rule applies
};

class Rules : public ::testing::TestWithParam<t_RuleCase>
{
};

// Calls the rule function directly on a cell that is not stored in the state, so no propagation
// takes part. Only the cell above, at z = 1, is placed in the state.
TEST_P(Rules, PickTheFirstRuleThatApplies)
{
  const t_RuleCase &c = GetParam();
  const Exemplar &ex = shippedExemplar(c.phase);
  State s = openState(ex, 1, 1, 2);
  Presence above;
  above.clear();
  for (int v : c.above) {
    above.set(ex.labelOf(uint8_t(v), "a test"), true);
  }
  s.possible.at(0, 0, 1) = above;
  Presence cell;
  cell.clear();
  for (int v : c.options) {
    cell.set(ex.labelOf(uint8_t(v), "a test"), true);
  }
  const bool applied =
      c.phase == 1 ? s.determineVoxSpecialP1(ex, cell, t_Cell(0, 0, 0)) : s.determineVoxSpecialP2(ex, cell);
  // For a case that expects -1 only the return value is checked, not what is left in the cell.
  EXPECT_EQ(applied, c.expected >= 0);
  if (c.expected >= 0) {
    EXPECT_EQ(valueOf(ex, cell), c.expected);
  }
}

// The first five cases walk down the order of preference under 252: 0 wins over everything offered
// with it, then 229 over 21, 21 over 1, 1 over 2 and 3, and 3 over 250. The sixth offers 3 and 250
// again but under 3 instead of 252, and no rule applies. When adding a rule, offer its value
// together with those it must beat.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    ::testing::Values(
        t_RuleCase{"bottom_pillar_before_offsets_and_junctions", 1, {252}, {0, 226, 21, 1, 3}, 0},
        t_RuleCase{"offset_before_table", 1, {252}, {229, 21, 1, 3}, 229},
        t_RuleCase{"junction_under_anchor_before_pillar_1", 1, {252}, {21, 1, 3}, 21},
        t_RuleCase{"pillar_1_before_pillar_2", 1, {252}, {1, 2, 3}, 1},
        t_RuleCase{"foot_pillar_last_under_anchor", 1, {252}, {3, 250}, 3},
        t_RuleCase{"no_anchor_rules_without_anchor", 1, {3}, {3, 250}, -1},
        t_RuleCase{"cap_before_junction", 1, {1}, {21, 19}, 19},
        t_RuleCase{"bridge_junction_in_phase_2", 2, {0}, {0, 195}, 195},
        t_RuleCase{"nothing_applies_in_phase_2", 2, {0}, {0}, -1}),
    [](const ::testing::TestParamInfo<t_RuleCase> &i) { return std::string(i.param.name); });

TEST(Synthesis, RandomChoiceFollowsTheGenerator)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = openState(ex, 1, 1, 1);
  Presence cell = labelsOf(ex, {3, 250, 21, 1});
  std::vector<int> ascending;
  // The draw indexes the options in ascending label order, which need not be the order of the
  // palette values listed above.
  cell.forEachBelow(ex.num_lbls, [&](int l) { ascending.push_back(l); });
  srand(99);
  const int draw = rand();
  // Seeding again makes the call see the same first number as draw. With four options a draw of 6
  // would pick index 6 % 4 = 2. A further rand() call ahead of the choice would break the match.
  srand(99);
  ASSERT_TRUE(s.determineVoxRand(ex, cell));
  EXPECT_TRUE(cell.singleBelow(ex.num_lbls));
  EXPECT_EQ(cell.firstBelow(ex.num_lbls), ascending[size_t(draw % 4)]);
  Presence none;
  none.clear();
  // A cell without options has nothing to draw from and must report false.
  EXPECT_FALSE(s.determineVoxRand(ex, none));
}

// The phase is checked both when a whole synthesis is started and when a single cell is decided,
// here with 3 and with 0, the values on either side of the valid range.
TEST(Synthesis, UnknownPhaseIsRefused)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = openState(ex, 2, 2, 2);
  EXPECT_NE(fatalOf([&] { s.synthesizePhaseShuffle(3, ex); }).find("detVox: num_phase should only be 1 or 2"),
            std::string::npos);
  int counter = 0;
  EXPECT_NE(fatalOf([&] { s.determineVox(0, ex, t_Cell(0, 0, 0), counter); }).find("num_phase"),
            std::string::npos);
}

TEST(Synthesis, ExemplarLackingARuleValueIsRefused)
{
  // This exemplar holds 253, 255 and 0 but not 195, the value a phase 2 rule chooses in the cases
  // above. The message has to name both the exemplar and the missing value.
  const Exemplar ex = exemplarOf({{{253, 255, 0}}}, "rule-less");
  State s = openState(shippedExemplar(1), 1, 1, 1);
  const std::string m = fatalOf([&] { s.synthesizePhaseShuffle(2, ex); });
  EXPECT_NE(m.find("rule-less"), std::string::npos) << m;
  EXPECT_NE(m.find("195"), std::string::npos) << m;
}

TEST(Synthesis, DecisionWhoseConsequencesContradictEndsTheSynthesis)
{
  const Exemplar &ex = shippedExemplar(1);
  // Over a foot a bottom pillar (0) cannot stand but a foot pillar (3) can.
  // No rule picks between them, so the C library generator does, and a
  // draw of 0 is final: the synthesis fails instead of trying 3.
  std::vector<int> ascending;
  labelsOf(ex, {0, 3}).forEachBelow(ex.num_lbls, [&](int l) { ascending.push_back(l); });
  std::set<bool> outcomes;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    State s = openState(ex, 1, 1, 2);
    s.possible.at(0, 0, 0) = labelsOf(ex, {250});
    s.possible.at(0, 0, 1) = labelsOf(ex, {0, 3});
    srand(seed);
    // Predicts the choice from the first number after seeding. This holds because the upper cell
    // is the only one with two options, so nothing else draws before it.
    const int drawn = int(ex.id2pal.at(ascending[size_t(rand() % 2)]));
    srand(seed);
    Quiet q;
    const bool solved = s.synthesizePhaseShuffle(1, ex);
    outcomes.insert(solved);
    EXPECT_EQ(solved, drawn == 3) << "seed " << seed;
    // The drawn value stays in the upper cell even when the synthesis fails. The contradiction
    // shows in the cell below, which loses its last label and therefore reads as -1.
    EXPECT_EQ(valueOf(ex, s.possible.at(0, 0, 1)), drawn) << "seed " << seed;
    EXPECT_EQ(valueOf(ex, s.possible.at(0, 0, 0)), solved ? 250 : -1) << "seed " << seed;
    EXPECT_EQ(s.isNone(ex, 0, 0, 0), !solved) << "seed " << seed;
    EXPECT_EQ(q.err.text().find("detVox: failed to propagate constraints from (0, 0, 1)") !=
                  std::string::npos,
              !solved)
        << "seed " << seed;
  }
  // Both outcomes must occur within the 16 seeds, otherwise the loop would have tested only one of
  // the two branches.
  EXPECT_EQ(outcomes, (std::set<bool>{false, true}));
}
