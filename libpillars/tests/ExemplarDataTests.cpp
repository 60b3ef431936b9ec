// The shipped exemplars and their generator: the files match their
// descriptions, hold every value their phase names, follow the grammar of
// the pieces, and leave empty space alone; the description parser refuses
// broken text.

#include "PillarsTestHelpers.h"

#include <map>
#include <set>

using namespace PillarsTest;

namespace {

// Indexed by phase - 1: phase 1 reads "2p-init", phase 2 reads "2p-synth".
const char *c_Files[2] = {"2p-init", "2p-synth"};

// Value of a neighbour in the exemplar: the ground below, empty elsewhere.
int neighbourOf(const Exemplar &ex, int x, int y, int z, int d)
{
  x += neighs[size_t(d)][0];
  y += neighs[size_t(d)][1];
  z += neighs[size_t(d)][2];
  // The border answers here are 254 below the grid and 255 on the other five sides. Descriptions
  // refuse 254 as a token, so a rule that allows 254 means standing on the bottom layer, never a
  // stored voxel.
  if (z < 0) {
    return 254;
  }
  if (x < 0 || y < 0 || x >= int(ex.voxels.xsize()) || y >= int(ex.voxels.ysize()) ||
      z >= int(ex.voxels.zsize())) {
    return 255;
  }
  return ex.voxels.at(x, y, z);
}

struct t_GrammarRule
{
  std::vector<int> values; // the rule holds for each of these
  int direction;
  // Has to list 254 or 255 wherever the piece may touch the border of the grid, since
  // neighbourOf() returns those values there.
  std::set<int> allowed; // values allowed at that neighbour
};

// What each support piece may have next to it (the pieces' grammar, see
// tools/pillarsgen/2p-init.txt).  Directions: 0 -x, 1 +x, 2 -y, 3 +y,
// 4 down, 5 up.
std::vector<t_GrammarRule> grammar()
{
  // What may lie beside or below a piece that nothing supports on that side: empty space (255) or
  // the part (253).
  const std::set<int> free = {255, 253};
  // Vertical contacts are stated from both cells: 0 may have 19 above it, and 19 must have 0 below
  // it. A new piece needs both entries: missing from an allowed set it fails the test, while
  // without rules of its own it goes unchecked.
  std::vector<t_GrammarRule> g = {
      {{0}, e_Down, {0, 254, 195, 203}},
      {{0}, e_Up, {0, 252, 19, 20, 27, 28, 224, 227, 232, 235}},
      {{1}, e_Down, {21, 29}},
      {{1}, e_Up, {252, 75, 76, 83, 84, 48, 51, 56, 59}},
      {{2}, e_Down, {77, 85}},
      {{2}, e_Up, {252, 104, 107, 112, 115}},
      {{3}, e_Down, {3, 250}},
      {{3, 250}, e_Up, {3, 252}},
      {{250}, e_Down, {253, 252}},
      {{252}, e_Down, {0,   1,   2,  3,  250, 21, 29,  77,  85,  226, 229,
                       234, 237, 50, 53, 58,  61, 106, 109, 114, 117, 253}},
      {{19, 20, 27, 28, 224, 227, 232, 235}, e_Down, {0}},
      {{75, 76, 83, 84, 48, 51, 56, 59}, e_Down, {1}},
      {{104, 107, 112, 115}, e_Down, {2}},
      {{19, 20, 27, 28, 75, 76, 83, 84}, e_Up, free},
      {{21, 29}, e_Up, {1, 252}},
      {{77, 85}, e_Up, {2, 252}},
      {{226, 229, 234, 237, 50, 53, 58, 61, 106, 109, 114, 117}, e_Up, {252}},
      {{195, 203}, e_Up, {0}},
      {{195, 203}, e_Down, free},
  };
  // Runs along their axis: (negative side, positive side) of each value.
  const auto along = [&](int axis, int v, std::set<int> minus, std::set<int> plus) {
    // One call makes two rules. For example along(0, 19, free, {16}) says that 19 has 255 or 253
    // on its -x side and 16 on its +x side; with axis 1 the sides are -y and +y.
    g.push_back({{v}, axis == 0 ? e_Left : e_Back, minus});
    g.push_back({{v}, axis == 0 ? e_Right : e_Front, plus});
  };
  for (int axis = 0; axis < 2; ++axis) {
    const int t1 = axis == 0 ? 0 : 8; // tables 1 along y are 8 above
    // Read from the negative to the positive side, a table is 19 16 21 17 20, or 27 24 29 25 28
    // along y. The outer 19 and 20 may each be replaced by a pillar, as 16 and 17 also accept 0 or
    // 3 there.
    along(axis, 19 + t1, free, {16 + t1});
    along(axis, 16 + t1, {19 + t1, 0, 3}, {21 + t1});
    along(axis, 21 + t1, {16 + t1}, {17 + t1});
    along(axis, 17 + t1, {21 + t1}, {20 + t1, 0, 3});
    along(axis, 20 + t1, {17 + t1}, free);
    // The same chain one level on, 75 72 77 73 76, whose ends may meet a pillar 0 or 1 instead.
    along(axis, 75 + t1, free, {72 + t1});
    along(axis, 72 + t1, {75 + t1, 0, 1}, {77 + t1});
    along(axis, 77 + t1, {72 + t1}, {73 + t1});
    along(axis, 73 + t1, {77 + t1}, {76 + t1, 0, 1});
    along(axis, 76 + t1, {73 + t1}, free);
    // The shortest bridge between pillars is 192 195 193. The ends stretch by repeating 192 or
    // 193; the middle stretches only with 194 between two 195, as in 192 195 194 195 193, because
    // 195 never touches 195.
    along(axis, 192 + t1, {0, 3, 192 + t1}, {192 + t1, 195 + t1});
    along(axis, 195 + t1, {192 + t1, 194 + t1}, {193 + t1, 194 + t1});
    along(axis, 194 + t1, {195 + t1, 194 + t1}, {195 + t1, 194 + t1});
    along(axis, 193 + t1, {195 + t1, 193 + t1}, {193 + t1, 0, 3});
    // Offsets: + family top, middle, bottom; - family bottom, middle, top.
    for (int base : {224, 48, 104}) {
      // With base 224 along x this gives the runs 226 225 224 and 227 228 229; along y, b is 232
      // and they become 234 233 232 and 235 236 237. The vertical rules above name the same end
      // values, so a changed base must be changed there too.
      const int b = base + t1;
      along(axis, b + 2, free, {b + 1});
      along(axis, b + 1, {b + 2}, {b});
      along(axis, b, {b + 1}, free);
      along(axis, b + 3, free, {b + 4});
      along(axis, b + 4, {b + 3}, {b + 5});
      along(axis, b + 5, {b + 4}, free);
    }
  }
  return g;
}

} // namespace

TEST(ExemplarData, FilesAreGeneratedFromTheirDescriptions)
{
  for (int phase : {1, 2}) {
    const t_SlabVox v = parseExemplarDescription(descriptionsFolder() + "/" + c_Files[phase - 1] + ".txt");
    // Compares whole files, header and palette included, so an edit to a description or to the
    // encoder that changes any byte fails until the shipped file is generated again.
    EXPECT_EQ(encodeSlabVox(v.size, v.cells, v.palette), bytesOf(phaseExemplar(phase)))
        << c_Files[phase - 1] << ": regenerate with pillarsgen (tools/pillarsgen/pillarsgen.cpp)";
  }
}

TEST(ExemplarData, EachHoldsEveryValueItsPhaseNames)
{
  for (int phase : {1, 2}) {
    const Exemplar &ex = shippedExemplar(phase);
    EXPECT_EQ(exemplarProblems(ex, phase), std::vector<std::string>()) << phase;
    // The count includes the label of 254, which no voxel holds: an exemplar of only 0 and 255
    // already has three labels.
    EXPECT_LE(ex.num_lbls, 128);
    for (int v : {252, 253, 255}) {
      EXPECT_TRUE(ex.hasValue(uint8_t(v))) << v;
    }
    const t_PhaseLists l = phaseLists(phase);
    for (const t_PalList *list :
         {&l.preserved, &l.forbidden, &l.seeds, &l.oddXYForbidden, &l.oddZForbidden}) {
      for (uint8_t v : *list) {
        EXPECT_TRUE(ex.hasValue(v)) << "phase " << phase << " value " << int(v);
      }
    }
  }
  // Bridges belong to the second phase only.
  EXPECT_FALSE(shippedExemplar(1).hasValue(195));
  EXPECT_TRUE(shippedExemplar(2).hasValue(195));
}

TEST(ExemplarData, PiecesFollowTheirGrammar)
{
  const std::vector<t_GrammarRule> rules = grammar();
  for (int phase : {1, 2}) {
    const Exemplar &ex = shippedExemplar(phase);
    for (int z = 0; z < int(ex.voxels.zsize()); ++z) {
      for (int y = 0; y < int(ex.voxels.ysize()); ++y) {
        for (int x = 0; x < int(ex.voxels.xsize()); ++x) {
          const int v = ex.voxels.at(x, y, z);
          for (const t_GrammarRule &r : rules) {
            // Values without a rule, such as 253 and 255, pass unchecked here. The search goes on
            // after a match, because one value has several rules, one or more for each direction
            // it restricts.
            if (std::find(r.values.begin(), r.values.end(), v) == r.values.end()) {
              continue;
            }
            const int n = neighbourOf(ex, x, y, z, r.direction);
            EXPECT_TRUE(r.allowed.count(n) != 0)
                << c_Files[phase - 1] << ": " << v << " at (" << x << ", " << y << ", " << z << ") has " << n
                << " at " << letter[size_t(r.direction)];
          }
        }
      }
    }
  }
}

TEST(ExemplarData, EmptySpaceStaysEmptyWithoutAnything)
{
  // Far from any part, only empty space is possible: the synthesis has
  // nothing to decide there, and retired values never come into play.
  Grid g(12, 12, 10);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  for (int phase : {1, 2}) {
    const Exemplar &ex = shippedExemplar(phase);
    State s = phaseState(phase, ex, scene);
    s.resetSub(ex, t_Box());
    // Both counts are needed: all 1440 cells must be decided, and none as anything but empty. The
    // second alone would also hold if nothing had been decided.
    EXPECT_EQ(s.countDet(ex), 12 * 12 * 10) << phase;
    EXPECT_EQ(s.countDetNonEmpty(ex), 0) << phase;
  }
}

struct t_DescriptionCase
{
  const char *name;
  const char *text;
  const char *message;
};

class BrokenDescription : public ::testing::TestWithParam<t_DescriptionCase>
{
};

TEST_P(BrokenDescription, IsRefusedNamingTheLine)
{
  WorkFolder dir;
  const std::string path = dir.write("d.txt", GetParam().text);
  // Written for every case but reached only by "include_loop", whose d.txt includes it; it then
  // includes itself without end. The check below therefore accepts any name ending in .txt, as the
  // message names loop.txt there.
  dir.write("loop.txt", "include loop.txt\n");
  const std::string m = fatalOf([&] { parseExemplarDescription(path); });
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
  EXPECT_NE(m.find(".txt'"), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenDescription,
    ::testing::Values(
        t_DescriptionCase{"unknown_token", "piece p\nview x\n . Q .\nend\n", "line 3: unknown token 'Q'"},
        t_DescriptionCase{"reserved_value", "piece p\nview x\n 254\nend\n", "line 3: unknown token '254'"},
        t_DescriptionCase{"ragged_rows", "piece p\nview x\n . . .\n . .\nend\n", "line 4: row of 2 tokens"},
        t_DescriptionCase{"rows_before_view", "piece p\n . .\nend\n", "line 2: piece 'p' must say"},
        t_DescriptionCase{"piece_without_rows", "piece p\nview y\nend\n", "line 3: piece 'p' needs"},
        t_DescriptionCase{"unclosed_piece", "// c\npiece p\nview x\n .\n",
                          "line 2: piece 'p' has no \"end\""},
        t_DescriptionCase{"stray_words", "pieces p\n", "line 1: expected"},
        t_DescriptionCase{"no_piece", "// nothing\n", "no piece"},
        t_DescriptionCase{"missing_include", "include none.txt\n", "line 1: cannot open the included file"},
        t_DescriptionCase{"include_loop", "include loop.txt\n", "loop.txt': includes nested deeper"}),
    [](const ::testing::TestParamInfo<t_DescriptionCase> &i) { return std::string(i.param.name); });

TEST(ExemplarDescription, PiecesAreLaidOutOnTheGroundAtEvenX)
{
  // Rows run from the top down, so "# A" lies at z = 1 and "0 ." at z = 0. The grid takes its
  // height of 2 from a and its depth of 3 from b's single row, which view y lays along y.
  const t_SlabVox v = parseExemplarDescriptionText("piece a // first\nview x\n # A\n 0 .\nend\n"
                                                   "piece b\nview y\n 3 F 1\nend\n",
                                                   "inline", ".");
  // a: x 0..1, then a gap; b starts at x = 4 (even), along y.
  EXPECT_EQ(v.size, (std::array<int32_t, 3>{{6, 3, 2}}));
  EXPECT_EQ(v.at(0, 0, 1), 253);
  EXPECT_EQ(v.at(1, 0, 1), 252);
  EXPECT_EQ(v.at(0, 0, 0), 0);
  EXPECT_EQ(v.at(4, 0, 0), 3);
  EXPECT_EQ(v.at(4, 1, 0), 250);
  EXPECT_EQ(v.at(4, 2, 0), 1);
  // Cells that no piece covers are filled with 255: here above b's only row, and next in the gap
  // between the pieces.
  EXPECT_EQ(v.at(4, 0, 1), 255);
  EXPECT_EQ(v.at(2, 0, 0), 255);
  EXPECT_EQ(v.palette.size(), 768u);
}

TEST(ExemplarDescription, GridTooLargeForTheVoxelFileIsRefused)
{
  // Each piece is long in one axis only, x, y and z in turn, and has at most 50000 cells. The grid
  // enclosing all three needs over 50000 x 50000 x 1000 cells, 2.5 million million, from about 200
  // KB of text, so the refusal has to come before the grid is allocated.
  std::string wide;
  for (int i = 0; i < 50000; ++i) {
    wide += ". ";
  }
  std::string text =
      "piece a\nview x\n" + wide + "\nend\npiece b\nview y\n" + wide + "\nend\npiece c\nview x\n";
  for (int i = 0; i < 1000; ++i) {
    text += ".\n";
  }
  text += "end\n";
  const std::string m = fatalOf([&] { parseExemplarDescriptionText(text, "huge.txt", "."); });
  EXPECT_NE(m.find("'huge.txt': the pieces need a grid of"), std::string::npos) << m;
}
