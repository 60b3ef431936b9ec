// Voxel volume nodes: their box, copies sharing the grids, and the filter
// that keeps the largest empty region and fills every other one.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Errors/Fatal.h"

#include <string>
#include <vector>

using namespace TreeFixtures;

namespace {

typedef CSGTree_volume::t_GridPtr t_GridPtr;

// A grid of the given sizes from rows of characters: '#' is 0 (solid),
// '.' is 255 (empty), digits d are d x 16 (+ 15 for '9'); one string per z
// slice, rows of nx characters, y increasing.
t_GridPtr grid(int nx, int ny, const std::vector<std::string> &slices)
{
  t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(uint32_t(nx), uint32_t(ny), uint32_t(slices.size()));
  for (size_t z = 0; z < slices.size(); ++z) {
    for (int i = 0; i < nx * ny; ++i) {
      const char c = slices[z][size_t(i)];
      const unsigned char v = c == '#' ? 0 : c == '.' ? 255 : (unsigned char)((c - '0') * 16);
      g->raw()[size_t(i) + size_t(nx * ny) * z].x = v;
    }
  }
  return g;
}

std::string text(const t_GridPtr &g)
{
  std::string s;
  for (uint32_t i = 0; i < g->size(); ++i) {
    const unsigned char v = g->raw()[i].x;
    s += v == 0 ? '#' : v == 255 ? '.' : char('0' + v / 16);
  }
  return s;
}

TEST(VolumeFilter, RegionsFollowFaceNeighboursOnly)
{
  struct t_Case
  {
    const char *name;
    int nx, ny;
    std::vector<std::string> slices;
    float threshold;
    std::string expected;
  };
  const t_Case cases[] = {
      {"all solid stays as it is", 3, 1, {"###"}, 0.7f, "###"},
      {"threshold 0 selects everything: one region", 3, 1, {"#.#"}, 0.0f, "#.#"},
      {"the larger region wins", 6, 1, {"..#.##"}, 0.5f, "..####"},
      {"equal regions: the lowest index survives", 5, 1, {"..#.."}, 0.5f, "..###"},
      // Empty voxels meeting along an edge: two regions, the larger stays.
      {"edge contact makes two regions", 3, 2, {"..###."}, 0.5f, "..####"},
      {"corner contact makes two regions", 2, 2, {".###", "###."}, 0.5f, ".#######"},
  };
  for (const t_Case &c : cases) {
    CSGTree_volume v(v3f(1, 1, 1), 0.5f, grid(c.nx, c.ny, c.slices));
    v.filterComponentsForThreshold(c.threshold);
    EXPECT_EQ(text(v.m_Voxels), c.expected) << c.name;
    EXPECT_EQ(v.m_Threshold, c.threshold);
  }
}

TEST(VolumeFilter, HalfSeparates127From128)
{
  // 127 is below 0.5 x 255 (solid side), 128 is at or above it: the two
  // 128s are two regions split by the 127, and the second one is filled.
  t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(4, 1, 1);
  const unsigned char values[4] = {128, 127, 128, 128};
  for (int i = 0; i < 4; ++i) {
    g->raw()[i].x = values[i];
  }
  CSGTree_volume v(v3f(1, 1, 1), 0.5f, g);
  v.filterComponentsForThreshold(0.5f);
  EXPECT_EQ(v.m_Voxels->raw()[0].x, 0);
  EXPECT_EQ(v.m_Voxels->raw()[1].x, 127);
  EXPECT_EQ(v.m_Voxels->raw()[2].x, 128);
  EXPECT_EQ(v.m_Voxels->raw()[3].x, 128);
}

TEST(VolumeFilter, StartsFromTheInputGridEveryTime)
{
  // Digits: 9 is 144 (0.56 of 255), 1 is 16 (0.06).
  const std::vector<std::string> slices = {".1.9.."};
  t_GridPtr input = grid(6, 1, slices);
  CSGTree_volume once(v3f(1, 1, 1), 0.5f, grid(6, 1, slices));
  once.filterComponentsForThreshold(0.1f);
  CSGTree_volume twice(v3f(1, 1, 1), 0.5f, input);
  twice.filterComponentsForThreshold(0.9f);
  EXPECT_EQ(text(twice.m_Voxels), "#1#9..");
  twice.filterComponentsForThreshold(0.1f);
  EXPECT_EQ(text(twice.m_Voxels), text(once.m_Voxels));
  EXPECT_EQ(text(twice.m_Voxels), "#1.9..");
  // The input grid is never written; the current grid is a new one.
  EXPECT_EQ(text(input), ".1.9..");
  EXPECT_EQ(twice.m_InputVoxels.raw(), input.raw());
  EXPECT_NE(twice.m_Voxels.raw(), input.raw());
}

TEST(VolumeNode, BoxCloneAndKind)
{
  t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(10, 20, 30);
  for (uint32_t i = 0; i < g->size(); ++i) {
    g->raw()[i].x = 0;
  }
  t_CSGTreeHandle h(new CSGTree_volume(v3f(0.5f, 0.5f, 2), 0.3f, g));
  CSGTree_volume &v = dynamic_cast<CSGTree_volume &>(*h);
  EXPECT_EQ(v.type(), "<volume>");
  EXPECT_TRUE(v.isPrimitive());
  EXPECT_EQ(v.hash(), "");
  EXPECT_EQ(v.toString(), "empty");
  EXPECT_TRUE(v.m_Progressive);
  EXPECT_EQ(v.bbox().mins, v3f(0, 0, 0));
  EXPECT_EQ(v.bbox().maxs, v3f(5, 10, 60));
  v.m_Transform = translation(1, 0, 0);
  EXPECT_EQ(v.bbox().maxs, v3f(6, 10, 60));

  v.m_Progressive = false;
  v.filterComponentsForThreshold(0.5f);
  t_CSGTreeHandle copy(v.clone());
  CSGTree_volume &c = dynamic_cast<CSGTree_volume &>(*copy);
  EXPECT_FALSE(c.uniqueID() == v.uniqueID());
  EXPECT_EQ(c.m_Voxels.raw(), v.m_Voxels.raw());
  EXPECT_EQ(c.m_InputVoxels.raw(), v.m_InputVoxels.raw());
  EXPECT_EQ(c.m_VoxelSize, v.m_VoxelSize);
  EXPECT_EQ(c.m_Threshold, 0.5f);
  EXPECT_TRUE(c.m_Progressive);
  EXPECT_EQ(c.bbox().maxs, v3f(6, 10, 60));
}

TEST(VolumeNode, AGridWithoutVoxelsHasAnEmptyBoxAndAMissingGridIsRefused)
{
  t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(4, 0, 4);
  CSGTree_volume flat(v3f(1, 1, 1), 0.5f, g);
  EXPECT_TRUE(flat.bbox().isEmpty());
  flat.filterComponentsForThreshold(0.5f);
  EXPECT_EQ(flat.m_Voxels->size(), 0u);
  EXPECT_THROW(CSGTree_volume(v3f(1, 1, 1), 0.5f, t_GridPtr()), LibOrn::Errors::Fatal);
}

} // namespace
