// The exemplar: file layout, label numbering, adjacency and its three
// forms, the part's inherited neighbourhood, and refused files.

#include "PillarsTestHelpers.h"

using namespace PillarsTest;

namespace {

std::string le32(int32_t v)
{
  std::string s;
  for (int i = 0; i < 4; ++i) {
    s.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
  }
  return s;
}

// A file with the given sizes, voxel bytes (file order) and palette bytes.
std::string voxFile(int32_t X, int32_t Y, int32_t Z, const std::string &voxels, size_t paletteBytes = 768)
{
  return le32(X) + le32(Y) + le32(Z) + voxels + std::string(paletteBytes, '\x11');
}

} // namespace

TEST(Exemplar, ValuesZeroAndEmptyGiveThreeLabelsInValueOrder)
{
  const Exemplar ex = exemplarOf({{{0, 255, 0}}});
  EXPECT_EQ(ex.num_lbls, 3);
  EXPECT_EQ(ex.pal2id.at(0), 0);
  EXPECT_EQ(ex.pal2id.at(254), 1);
  EXPECT_EQ(ex.pal2id.at(255), 2);
  for (const auto &p : ex.pal2id) {
    EXPECT_EQ(ex.id2pal.at(p.second), p.first);
  }
}

TEST(Exemplar, FirstFileByteIsTheTopCornerAndThePaletteIsKept)
{
  WorkFolder dir;
  // 2 x 2 x 2, bytes in file order (x, y', z'): 10, 11, 12, 13, then x = 1.
  const std::string path =
      dir.write("e.slab.vox", voxFile(2, 2, 2, std::string("\x0A\x0B\x0C\x0D\xFF\xFF\xFF\xFF", 8)));
  Quiet q;
  const Exemplar ex(path);
  EXPECT_EQ(q.out.text(), "Opening exemplar at:\t" + path + "\n");
  EXPECT_EQ(ex.voxels.at(0, 1, 1), 10); // (x, Y-1-y', Z-1-z') for (0, 0, 0)
  EXPECT_EQ(ex.voxels.at(0, 1, 0), 11); // z' = 1
  EXPECT_EQ(ex.voxels.at(0, 0, 1), 12); // y' = 1
  EXPECT_EQ(ex.voxels.at(0, 0, 0), 13);
  ASSERT_EQ(ex.palette.size(), 768u);
  EXPECT_EQ(ex.palette[767], 0x11);
}

TEST(Exemplar, BorderNeighboursAreGroundBelowAndEmptyElsewhere)
{
  // One column: 7 on the ground, 8 on top of it, empty space beside.
  const Exemplar col = exemplarOf({{{255, 8}}, {{255, 7}}});
  const int l7 = col.pal2id.at(7), l8 = col.pal2id.at(8), below = col.pal2id.at(254),
            empty = col.pal2id.at(255);
  const size_t n = size_t(col.num_lbls);
  EXPECT_TRUE(col.adjacency[size_t(l7) * n + size_t(below)] & 4);
  EXPECT_TRUE(col.adj1(l7, below, e_Down));
  EXPECT_TRUE(col.adj1(l8, l7, e_Down));
  EXPECT_TRUE(col.adj1(l7, l8, e_Up));
  EXPECT_TRUE(col.adj1(l8, empty, e_Up));    // above the top layer
  EXPECT_TRUE(col.adj1(l8, empty, e_Right)); // beside the grid in x
  EXPECT_TRUE(col.adj1(l8, empty, e_Front)); // and in y
  EXPECT_FALSE(col.adj1(l8, below, e_Down));
  EXPECT_FALSE(col.adj1(l7, empty, e_Up));
}

TEST(Exemplar, PartTakesOverTheNeighbourhoodOfEmptySpace)
{
  // 5 sits beside empty space, never beside the part.
  const Exemplar ex = exemplarOf({{{253, 253, 255, 5}}});
  const int part = ex.pal2id.at(253), five = ex.pal2id.at(5);
  EXPECT_TRUE(ex.adj1(five, part, e_Left));
  EXPECT_TRUE(ex.adj1(part, five, e_Right));
  EXPECT_TRUE(ex.adj1(five, part, e_Up));    // empty above 5, so part above 5
  EXPECT_FALSE(ex.adj1(five, part, e_Down)); // only the ground is below 5
}

TEST(Exemplar, ThreeFormsOfTheAdjacencyAgree)
{
  for (int phase : {1, 2}) {
    const Exemplar &ex = shippedExemplar(phase);
    for (int d = 0; d < e_NumDirections; ++d) {
      for (int i = 0; i < ex.num_lbls; ++i) {
        for (int j = 0; j < ex.num_lbls; ++j) {
          ASSERT_EQ(ex.adj1(i, j, d), ex.adj2(i, j, d)) << phase << " " << i << " " << j << " " << d;
          ASSERT_EQ(ex.adj1(i, j, d), bool(ex.neigh_sets[size_t(d)][size_t(i)][j]));
          // j may sit at neighs[d] from i exactly when i may sit at the
          // opposite offset from j.
          ASSERT_EQ(ex.adj1(i, j, d), ex.adj1(j, i, opposite[size_t(d)]));
        }
      }
    }
  }
}

TEST(Exemplar, AddedConstraintIsSeenByTheMatrixNotByTheLists)
{
  Exemplar ex = exemplarOf({{{1, 255, 2}}});
  const int a = ex.pal2id.at(1), b = ex.pal2id.at(2);
  ASSERT_FALSE(ex.adj1(a, b, e_Up));
  ex.add_cstr(a, b, e_Up);
  EXPECT_TRUE(ex.adj1(a, b, e_Up));
  EXPECT_TRUE(ex.adj1(b, a, e_Down));
  EXPECT_FALSE(ex.adj2(a, b, e_Up));
}

TEST(Exemplar, DebugListingNamesValuesPlusOne)
{
  const Exemplar ex = exemplarOf({{{255}}});
  std::ostringstream s;
  s << ex;
  // Labels: 254 -> 0, 255 -> 1.  The lone empty voxel stands on the ground
  // and has empty space on every other side.
  EXPECT_EQ(
      s.str(),
      "\npal:\t255\tL\t-->\t\n\t\tR\t-->\t\n\t\tB\t-->\t\n\t\tF\t-->\t\n\t\tD\t-->\t\n\t\tU\t-->\t256, \n"
      "\npal:\t256\tL\t-->\t256, \n\t\tR\t-->\t256, \n\t\tB\t-->\t256, \n\t\tF\t-->\t256, \n"
      "\t\tD\t-->\t255, 256, \n\t\tU\t-->\t256, \n");
}

struct t_BadExemplarCase
{
  const char *name;
  std::string bytes;
  const char *message; // part of the Fatal's message
};

class BadExemplar : public ::testing::TestWithParam<t_BadExemplarCase>
{
};

TEST_P(BadExemplar, IsRefusedNamingTheFile)
{
  WorkFolder dir;
  const std::string path = dir.write("bad.slab.vox", GetParam().bytes);
  Quiet q;
  const std::string m = fatalOf([&] { Exemplar e(path); });
  EXPECT_NE(m.find(path), std::string::npos) << m;
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
}

std::string manyValues()
{
  std::string v;
  for (int i = 0; i < 128; ++i) {
    v.push_back(char(i));
  }
  v.push_back('\xFF');
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadExemplar,
    ::testing::Values(t_BadExemplarCase{"empty_file", "", "too short"},
                      t_BadExemplarCase{"short_voxels", voxFile(2, 2, 2, "\xFF\xFF\xFF", 0),
                                        "need 788 bytes"},
                      t_BadExemplarCase{"short_palette", voxFile(1, 1, 1, "\xFF", 100), "need 781 bytes"},
                      t_BadExemplarCase{"negative_size", voxFile(-1, 1, 1, ""), "negative size"},
                      t_BadExemplarCase{"huge_sizes", voxFile(65536, 65536, 65536, ""), "too large"},
                      t_BadExemplarCase{"no_empty_voxel", voxFile(1, 1, 2, "\x05\x06"), "no empty voxel"},
                      t_BadExemplarCase{"too_many_values", voxFile(129, 1, 1, manyValues()), "at most 128"}),
    [](const ::testing::TestParamInfo<t_BadExemplarCase> &i) { return std::string(i.param.name); });

TEST(Exemplar, MissingFileIsRefusedNamingIt)
{
  Quiet q;
  const std::string m = fatalOf([] { Exemplar e("/nonexistent/2p-init.slab.vox"); });
  EXPECT_NE(m.find("/nonexistent/2p-init.slab.vox"), std::string::npos) << m;
  EXPECT_NE(m.find("cannot open"), std::string::npos) << m;
}

TEST(Exemplar, UnknownValueIsRefusedNamingTheExemplarAndTheUse)
{
  const Exemplar ex = exemplarOf({{{255}}}, "tiny.slab.vox");
  const std::string m = fatalOf([&] { ex.labelOf(77, "the seed list"); });
  EXPECT_NE(m.find("tiny.slab.vox"), std::string::npos) << m;
  EXPECT_NE(m.find("77"), std::string::npos) << m;
  EXPECT_NE(m.find("the seed list"), std::string::npos) << m;
}
