// The scene (from occupancy pairs and from a state file) and the synthesis
// state: import, opening of free cells, propagation, reset, cost, the
// state file, and refused inputs.

#include "PillarsTestHelpers.h"

using namespace PillarsTest;

namespace {

// An exemplar in which the values 0, 1, 2, 253 and 255 sit next to one
// another in every direction, so that propagation narrows nothing.
Exemplar permissiveExemplar()
{
  // The fixed seed gives the same exemplar on each run. 8 x 8 x 8 voxels hold 448 adjacent pairs
  // along each axis for only 25 ordered pairs of values, about 18 of each, so a missing pair is
  // improbable. A smaller grid or uneven values could lose one, and propagation would then narrow
  // cells that the tests expect to stay open.
  std::mt19937 rng(7);
  const int values[5] = {0, 1, 2, 253, 255};
  std::vector<std::vector<std::vector<int>>> layers(8, std::vector<std::vector<int>>(8, std::vector<int>(8)));
  for (auto &l : layers) {
    for (auto &r : l) {
      for (int &v : r) {
        v = values[rng() % 5];
      }
    }
  }
  return exemplarOf(layers, "permissive");
}

// Compares the labels below ex.num_lbls only, so whatever a Presence holds beyond them cannot make
// two sets differ.
bool sameBelow(const Exemplar &ex, const Presence &a, const Presence &b)
{
  for (int l = 0; l < ex.num_lbls; ++l) {
    if (a[l] != b[l]) {
      return false;
    }
  }
  return true;
}

} // namespace

// For the 3 x 2 x 2 grid, pair (x, y, z) lands in cell (2 - x, 1 - y, z); z is not mirrored.
TEST(Scene, PairsAreMirroredInXAndY)
{
  Grid g(3, 2, 2);
  g.pairs[0] = {true, true};     // (0, 0, 0) -> cell (2, 1, 0)
  g.at(2, 0, 1) = {true, false}; // -> cell (0, 1, 1)
  g.at(1, 1, 0) = {false, true}; // an anchor wins -> cell (1, 0, 0)
  const Scene s(g.pairs, g.size);
  // An anchor pair gives 252 whether or not its part flag is set, a part alone gives 253, and a
  // pair with neither flag gives 255.
  EXPECT_EQ(s.cells.at(2, 1, 0), 252);
  EXPECT_EQ(s.cells.at(0, 1, 1), 253);
  EXPECT_EQ(s.cells.at(1, 0, 0), 252);
  EXPECT_EQ(s.cells.at(0, 0, 0), 255);
}

TEST(Scene, ZeroSizeIsEmptyAndTooFewPairsAreRefused)
{
  // One zero dimension makes the cell count zero, so an empty pair list is exactly enough here,
  // while 2 x 2 x 2 needs 8 pairs and gets 5.
  const Scene empty(t_Occupancy(), t_Voxel{{4, 0, 3}});
  EXPECT_EQ(empty.cells.size(), 0u);
  const std::string m = fatalOf([] { Scene s(t_Occupancy(5), t_Voxel{{2, 2, 2}}); });
  EXPECT_NE(m.find("5 occupancy pairs for a grid of 2 x 2 x 2"), std::string::npos) << m;
}

TEST(Scene, UnreadableOrShortFileIsRefusedNamingIt)
{
  WorkFolder dir;
  Quiet q;
  EXPECT_NE(fatalOf([&] { Scene s(dir / "missing.slab.vox"); }).find(dir / "missing.slab.vox"),
            std::string::npos);
  // The length 13 is passed because the text holds zero bytes, at which a plain C string would
  // end. It is a header of three 4-byte sizes of 2 and a single voxel; a complete file has 12 + 8
  // voxels + 768 palette bytes = 788.
  const std::string path = dir.write("short.slab.vox", std::string("\x02\0\0\0\x02\0\0\0\x02\0\0\0\xFF", 13));
  const std::string m = fatalOf([&] { Scene s(path); });
  EXPECT_NE(m.find(path), std::string::npos) << m;
  EXPECT_NE(m.find("need 788 bytes"), std::string::npos) << m;
}

TEST(State, FileWrittenByTheStateReadsBackCellForCell)
{
  const Exemplar &ex = shippedExemplar(1);
  const int X = 3, Y = 4, Z = 5;
  std::vector<uint8_t> values(X * Y * Z, 255);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t pick[6] = {253, 252, 0, 21, 250, 255};
    values[i] = pick[i % 6];
  }
  State s = stateOfValues(ex, X, Y, Z, values);
  // This cell has index 1 + 3 * (2 + 4 * 3) = 43 and held 252 (43 % 6 = 1). With a second label it
  // is no longer determined, and the file shows it as 255, like an empty cell.
  s.possible.at(1, 2, 3).set(ex.pal2id.at(1), true); // undetermined: two labels
  s.possible.at(2, 3, 4).clear();                    // contradiction
  WorkFolder dir;
  s.saveAsVox(dir / "s.slab.vox", ex);
  Quiet q;
  const Scene back(dir / "s.slab.vox");
  ASSERT_EQ(back.size, (t_Voxel{{3, 4, 5}}));
  for (int z = 0; z < Z; ++z) {
    for (int y = 0; y < Y; ++y) {
      for (int x = 0; x < X; ++x) {
        uint8_t expected = values[size_t(x + X * (y + Y * z))];
        if (x == 1 && y == 2 && z == 3) {
          expected = 255;
        } else if (x == 2 && y == 3 && z == 4) {
          // A cell without any label is written as 251, which keeps a contradiction distinct from
          // the 255 of empty and undetermined cells.
          expected = 251;
        }
        EXPECT_EQ(back.cells.at(x, y, z), expected) << x << " " << y << " " << z;
      }
    }
  }
  // The palette of the exemplar follows the voxels.
  const std::string bytes = bytesOf(dir / "s.slab.vox");
  // Header, 3 * 4 * 5 voxels and palette; the palette therefore starts at byte 12 + 60 = 72.
  ASSERT_EQ(bytes.size(), 12u + 60u + 768u);
  EXPECT_EQ(bytes.substr(72), std::string(ex.palette.begin(), ex.palette.end()));
  // The finished file must be the only entry: saving may leave no other file in the folder.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.slab.vox"});
}

TEST(State, FileThatCannotBeWrittenIsReported)
{
  const Exemplar &ex = shippedExemplar(1);
  const State s = stateOfValues(ex, 1, 1, 1, {255});
  const std::string m = fatalOf([&] { s.saveAsVox("/nonexistent-folder/s.slab.vox", ex); });
  EXPECT_NE(m.find("/nonexistent-folder/s.slab.vox"), std::string::npos) << m;
}

TEST(State, OddAnchorsImportAsEmptyAndStayEmpty)
{
  const Exemplar &ex = shippedExemplar(1);
  Grid g(5, 5, 4);
  g.box(0, 0, 3, 5, 5, 4);
  // Scene cells (1, 0, 3) and (2, 2, 3): pairs mirrored in x and y.
  g.at(5 - 1 - 1, 5 - 1 - 0, 3).second = true;
  // Mirroring maps x to 4 - x, so this centre cell maps to itself. Both its coordinates are even
  // and it stays an anchor, whereas scene cell (1, 0, 3) has an odd x and becomes empty.
  g.at(5 - 1 - 2, 5 - 1 - 2, 3).second = true;
  Quiet q;
  const Scene scene(g.pairs, g.size);
  State s = phaseState(1, ex, scene);
  const int empty = ex.pal2id.at(255), anchor = ex.pal2id.at(252);
  EXPECT_TRUE(s.possible.at(1, 0, 3).singleBelow(ex.num_lbls) && s.possible.at(1, 0, 3)[empty]);
  EXPECT_TRUE(s.isVoxPreserved(1, 0, 3, ex));
  EXPECT_TRUE(s.possible.at(2, 2, 3)[anchor]);
  // An empty box resets the whole grid. The checks are repeated because the reset brings in the
  // starting sets, in which propagation from the kept anchor has already ruled out empty below it.
  s.resetSub(ex, t_Box());
  EXPECT_TRUE(s.possible.at(1, 0, 3)[empty]);
  EXPECT_TRUE(s.possible.at(2, 2, 3)[anchor]);
  EXPECT_FALSE(s.possible.at(2, 2, 2)[empty]); // the anchor needs support below
}

TEST(State, FreeCellsLoseTheListsOfTheirParity)
{
  const Exemplar ex = permissiveExemplar();
  Grid g(4, 4, 5);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  // forbidden {0, 254}, odd x or y {1}, odd z {2}.
  State s(scene, ex, {253}, {0, 254}, {1}, {1}, {2});
  // Forbidding 0 leaves {1, 2, 253, 255}. Cell (1, 2, 3) has an odd x and an odd z and loses both
  // 1 and 2; (2, 2, 3) loses only 2; (2, 2, 2) loses nothing more. One odd coordinate of x and y
  // is enough for the odd x or y list.
  const Presence odd = s.initial.at(1, 2, 3), even = s.initial.at(2, 2, 2), oddZ = s.initial.at(2, 2, 3);
  EXPECT_TRUE(sameBelow(ex, odd, labelsOf(ex, {253, 255})));
  EXPECT_TRUE(sameBelow(ex, even, labelsOf(ex, {1, 2, 253, 255})));
  EXPECT_TRUE(sameBelow(ex, oddZ, labelsOf(ex, {1, 253, 255})));
}

TEST(State, ConstructionLeavesTheSceneAndResetGivesTheStartingState)
{
  const Exemplar ex = permissiveExemplar();
  Grid g(4, 4, 4);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  State s(scene, ex, {253}, {254}, {1}, {}, {});
  const int empty = ex.pal2id.at(255);
  // After construction `possible` still shows the scene, here 64 determined empty cells, while
  // `initial` already holds the opened sets. Only a reset copies them over, so code that needs the
  // open sets must reset first.
  for (uint32_t i = 0; i < s.possible.size(); ++i) {
    ASSERT_TRUE(s.possible[int(i)].singleBelow(ex.num_lbls) && s.possible[int(i)][empty]);
  }
  EXPECT_EQ(s.countDet(ex), 64);
  EXPECT_EQ(s.countDetNonEmpty(ex), 0);
  // A flat box resets the whole state, like the empty box.
  t_Box flat(t_Cell(0, 0, 1), t_Cell(3, 3, 1));
  EXPECT_TRUE(s.resetSub(ex, flat));
  for (uint32_t i = 0; i < s.possible.size(); ++i) {
    ASSERT_TRUE(s.possible[int(i)] == s.initial[int(i)]);
  }
  EXPECT_EQ(s.countDet(ex), 0);
  // A cell determined to a non-empty label counts as non-empty.
  s.possible.at(1, 1, 1) = labelsOf(ex, {0});
  s.possible.at(2, 1, 1) = labelsOf(ex, {255});
  EXPECT_EQ(s.countDet(ex), 2);
  EXPECT_EQ(s.countDetNonEmpty(ex), 1);
}

TEST(State, ResetOfABoxRestoresOnlyTheBox)
{
  // With an exemplar under which nothing narrows, a reset box holds its
  // starting sets again and the rest stays as synthesised.
  const Exemplar ex = permissiveExemplar();
  Grid g(5, 5, 5);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  State s(scene, ex, {253}, {254}, {1}, {}, {});
  // Without this reset the cells would still be the determined empties of the scene, and synthesis
  // would not start from open sets.
  s.resetSub(ex, t_Box());
  srand(3);
  ASSERT_TRUE(s.synthesize(ex, t_Box()));
  ASSERT_EQ(s.countDet(ex), 125);
  // Both corners of a box are inclusive: 3 * 2 * 4 = 24 cells open again and the other 101 keep
  // their single label.
  EXPECT_TRUE(s.resetSub(ex, t_Box(t_Cell(1, 1, 1), t_Cell(3, 2, 4))));
  for (int z = 0; z < 5; ++z) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        const bool inBox = x >= 1 && x <= 3 && y >= 1 && y <= 2 && z >= 1 && z <= 4;
        EXPECT_EQ(s.possible.at(x, y, z).severalBelow(ex.num_lbls), inBox) << x << " " << y << " " << z;
      }
    }
  }
}

TEST(State, CostCountsCellsThatAreNeitherEmptyNorPart)
{
  const Exemplar &ex = shippedExemplar(1);
  const State bare = stateOfValues(ex, 2, 2, 2, {255, 253, 255, 253, 255, 255, 253, 253});
  EXPECT_EQ(bare.costBlocks(ex, t_Box()), 0.0);
  const State some = stateOfValues(ex, 2, 2, 2, {255, 0, 0, 253, 252, 255, 253, 21});
  // The cells 0, 0, 252 and 21 count, so an anchor costs as much as a pillar cell. Layer 0 alone
  // would give 2, which is how the next check tells the whole grid from the flat box.
  EXPECT_EQ(some.costBlocks(ex, t_Box()), 4.0);
  EXPECT_EQ(some.costBlocks(ex, t_Box(t_Cell(0, 0, 0), t_Cell(1, 1, 0))), 4.0)
      << "a flat box counts the whole grid";
  const State wide = stateOfValues(ex, 3, 2, 2, {0, 255, 0, 255, 255, 255, 255, 21, 0, 255, 255, 255});
  // The box covers x = 1 and 2 and finds 0, 21 and 0; the 0 at (0, 0, 0) lies outside it, and the
  // whole grid would give 4.
  EXPECT_EQ(wide.costBlocks(ex, t_Box(t_Cell(1, 0, 0), t_Cell(2, 1, 1))), 3.0);
}

TEST(State, PropagationFromBelowTheGroundNarrowsTheBottomLayer)
{
  const Exemplar &ex = shippedExemplar(1);
  Grid g(4, 4, 3);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  State s = phaseState(1, ex, scene);
  // The labels that may stand directly on the ground, 254. The bottom layer of `initial` must be a
  // subset of them, although no cell of the grid holds the ground itself.
  const Presence &aboveGround = ex.neigh_sets[e_Up][size_t(ex.pal2id.at(254))];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int l = 0; l < ex.num_lbls; ++l) {
        ASSERT_TRUE(!s.initial.at(x, y, 0)[l] || aboveGround[l]) << l;
      }
    }
  }
}

TEST(State, NarrowingOneCellTakesTheUnionOfItsNeighbourLabels)
{
  const Exemplar &ex = shippedExemplar(1);
  // Column: 0 on top of a cell that may be anything.
  State s = stateOfValues(ex, 1, 1, 2, {255, 0});
  s.possible.at(0, 0, 0).setAll();
  bool changed = false, contradiction = false;
  // The direction names the side on which the neighbour lies: cell (0, 0, 0) is narrowed by the
  // cell above it, which holds 0.
  s.updateConstraintsAtSite(0, 0, 0, e_Up, ex, changed, contradiction);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(contradiction);
  // Below a bottom pillar only a bottom pillar or the ground.
  EXPECT_TRUE(sameBelow(ex, s.possible.at(0, 0, 0), labelsOf(ex, {0, 254})));
  // A neighbour outside the grid below counts as the ground.
  s.possible.at(0, 0, 0).setAll();
  s.updateConstraintsAtSite(0, 0, 0, e_Down, ex, changed, contradiction);
  EXPECT_TRUE(sameBelow(ex, s.possible.at(0, 0, 0), ex.neigh_sets[e_Up][size_t(ex.pal2id.at(254))]));
  // Outside cells and preserved cells are left alone.
  s.preserved_vox[1] = true;
  // `changed` was true earlier and the test never clears it, so the checks below also require the
  // update to write false itself and not merely raise the flags.
  s.updateConstraintsAtSite(0, 0, 1, e_Down, ex, changed, contradiction);
  EXPECT_FALSE(changed || contradiction);
  s.updateConstraintsAtSite(0, 0, 2, e_Down, ex, changed, contradiction);
  EXPECT_FALSE(changed || contradiction);
}

TEST(State, UnstableInitialStateIsRefusedNamingTheExemplar)
{
  // Nothing but the part may be under an anchor, and the part is not a
  // free label: an anchor over empty space cannot be supported.
  const Exemplar ex = exemplarOf({{{253, 255}}, {{252, 255}}, {{253, 255}}}, "no-supports");
  Grid g(3, 3, 4);
  g.box(0, 0, 3, 3, 3, 4);
  g.at(0, 0, 3).second = true; // scene cell (2, 2, 3)
  Quiet q;
  const Scene scene(g.pairs, g.size);
  // With 252, 253 and 254 forbidden, a free cell can only be 255, but the exemplar has only 253
  // under 252. The cell below the anchor, (2, 2, 2), is left with no label, which the listing
  // shows as NONE.
  const std::string m = fatalOf([&] { State s(scene, ex, {252, 253, 254}, {252, 253, 254}, {}, {}, {}); });
  EXPECT_NE(m.find("unstable initial state"), std::string::npos) << m;
  EXPECT_NE(m.find("no-supports"), std::string::npos) << m;
  EXPECT_NE(q.err.text().find("Unstable initial state..."), std::string::npos);
  EXPECT_NE(q.out.text().find("N\t(2, 2, 2):\tNONE\n"), std::string::npos) << q.out.text();
}

TEST(State, ListValueTheExemplarLacksIsRefused)
{
  const Exemplar ex = exemplarOf({{{253, 255}}}, "small");
  Grid g(2, 2, 2);
  Quiet q;
  const Scene scene(g.pairs, g.size);
  const std::string m = fatalOf([&] { State s(scene, ex, {253}, {254}, {19}, {}, {}); });
  EXPECT_NE(m.find("small"), std::string::npos) << m;
  EXPECT_NE(m.find("19"), std::string::npos) << m;
  EXPECT_NE(m.find("seed list"), std::string::npos) << m;
  const Exemplar noPart = exemplarOf({{{255}}}, "no-part");
  // All the lists given here lack 253, yet the state refuses an exemplar without it: the part
  // value is needed whatever the lists say.
  EXPECT_NE(fatalOf([&] { State s(scene, noPart, {}, {254}, {}, {}, {}); }).find("253"), std::string::npos);
}

TEST(State, DebugListings)
{
  const Exemplar &ex = shippedExemplar(1);
  State s = stateOfValues(ex, 2, 1, 2, {250, 255, 252, 255});
  s.possible.at(1, 0, 0).clear();
  Quiet q;
  s.printNone(ex);
  s.printFeet(ex);
  s.printBelowAnchor(ex);
  // Listings print each palette value plus one: the foot 250 appears as 251. `take` also empties
  // the capture, so the next comparison sees only the output of printState.
  EXPECT_EQ(q.out.take(), "N\t(1, 0, 0):\tNONE\nF\t(0, 0, 0):\tFOOT\nA\t(0, 0, 0):\t251, \n");
  s.printState(ex, s.possible);
  // Cells are listed with x running fastest, then z; the cleared cell shows NONE in place of
  // values.
  EXPECT_EQ(q.out.take(), "(0, 0, 0):\t251, \n(1, 0, 0):\tNONE\n(0, 0, 1):\t253, \n(1, 0, 1):\t256, \n");
}
