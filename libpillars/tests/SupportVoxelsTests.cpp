// The scaling of the occupancy grid and the drawing of support segments
// into the fine mask.

#include "PillarsTestHelpers.h"

#include "libpillars/SupportVoxels.h"

#include "libdlp/MetricsDLP.h"

#include <random>

using namespace PillarsTest;

namespace {

// The mask as a grid with queries.
struct Mask
{
  t_Voxel size;
  std::vector<bool> bits;

  Mask(uint32_t X, uint32_t Y, uint32_t Z) : size{{X, Y, Z}}, bits(size_t(X) * Y * Z, false) {}
  bool at(int x, int y, int z) const { return bits[size_t(x) + size[0] * (size_t(y) + size[1] * size_t(z))]; }
  size_t count() const { return size_t(std::count(bits.begin(), bits.end(), true)); }
  // Set bits of layer z.
  size_t layerCount(int z) const
  {
    size_t n = 0;
    for (uint32_t y = 0; y < size[1]; ++y) {
      for (uint32_t x = 0; x < size[0]; ++x) {
        n += at(int(x), int(y), z) ? 1 : 0;
      }
    }
    return n;
  }
  // The x and y bounds of the set bits of layer z: {x0, x1, y0, y1}, inclusive.
  std::array<int, 4> layerBounds(int z) const
  {
    std::array<int, 4> b = {{1 << 30, -1, 1 << 30, -1}};
    for (int y = 0; y < int(size[1]); ++y) {
      for (int x = 0; x < int(size[0]); ++x) {
        if (at(x, y, z)) {
          b[0] = std::min(b[0], x);
          b[1] = std::max(b[1], x);
          b[2] = std::min(b[2], y);
          b[3] = std::max(b[3], y);
        }
      }
    }
    return b;
  }
  void draw(const t_SupportElementSizes &e, t_Voxel s, t_Voxel t, char type)
  {
    generateSupportElement(e, s, t, type, size, bits);
  }
};

t_SupportElementSizes sizes(int r, int c, int g, int n, int R, int w, int t)
{
  t_SupportElementSizes e;
  e.r = r;
  e.c = c;
  e.g = g;
  e.n = n;
  e.R = R;
  e.w = w;
  e.t = t;
  return e;
}

} // namespace

struct t_ScaleCase
{
  t_Voxel fine;
  int resolution;
  t_Voxel coarse, factors;
};

class ScaledGrid : public ::testing::TestWithParam<t_ScaleCase>
{
};

TEST_P(ScaledGrid, SizesAndFactors)
{
  t_Voxel coarse, factors;
  scaledGridSize(GetParam().fine, GetParam().resolution, coarse, factors);
  EXPECT_EQ(coarse, GetParam().coarse);
  EXPECT_EQ(factors, GetParam().factors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaledGrid,
                         ::testing::Values(t_ScaleCase{{{250, 80, 40}}, 100, {{84, 80, 40}}, {{3, 1, 1}}},
                                           t_ScaleCase{{{100, 101, 200}}, 100, {{100, 51, 100}}, {{1, 2, 2}}},
                                           t_ScaleCase{{{500, 7, 0}}, 250, {{250, 7, 0}}, {{2, 1, 1}}}));

TEST(ScaleVoxels, BlocksBecomePartFromHalfTheirVolume)
{
  // Two blocks of 3 x 3 x 3: 13 part voxels in the lower, 14 in the upper.
  const t_Voxel fine = {{3, 3, 6}}, coarse = {{1, 1, 2}}, factors = {{3, 3, 3}};
  Grid g(3, 3, 6);
  for (int block = 0; block < 2; ++block) {
    int n = 0;
    for (int z = 3 * block; z < 3 * block + 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
          g.at(x, y, z).first = n++ < 13 + block;
        }
      }
    }
  }
  t_Occupancy out(2);
  t_AnchorMap map;
  scaleVoxels(fine, g.pairs, factors, coarse, out, map);
  EXPECT_EQ(out[0], std::make_pair(false, false));
  EXPECT_EQ(out[1], std::make_pair(true, false));
  EXPECT_TRUE(map.empty());
}

TEST(ScaleVoxels, AnAnchorMakesItsBlockAnAnchorAndTheFirstOneIsKept)
{
  const t_Voxel fine = {{6, 3, 3}}, coarse = {{2, 1, 1}}, factors = {{3, 3, 3}};
  Grid g(6, 3, 3);
  g.at(4, 2, 1).second = true; // block 1, otherwise empty
  g.at(5, 0, 2).second = true; // later in the visiting order (x outermost)
  g.at(4, 2, 0).second = true; // same x and y, smaller z: visited first
  t_Occupancy out(2);
  t_AnchorMap map;
  scaleVoxels(fine, g.pairs, factors, coarse, out, map);
  EXPECT_EQ(out[0], std::make_pair(false, false));
  EXPECT_EQ(out[1], std::make_pair(true, true));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(t_Voxel{{1, 0, 0}}), (t_Voxel{{4, 2, 0}}));
}

TEST(ScaleVoxels, OverhangingBlocksReadTheBorderAgainAndSizesAreChecked)
{
  // 4 fine voxels in x by factor 3: the second block reads x = 3, 3, 3.
  const t_Voxel fine = {{4, 1, 1}}, coarse = {{2, 1, 1}}, factors = {{3, 1, 1}};
  Grid g(4, 1, 1);
  g.at(3, 0, 0).first = true;
  t_Occupancy out(2);
  t_AnchorMap map;
  scaleVoxels(fine, g.pairs, factors, coarse, out, map);
  EXPECT_EQ(out[1], std::make_pair(true, false));
  t_Occupancy wrong(3);
  EXPECT_NE(fatalOf([&] { scaleVoxels(fine, g.pairs, factors, coarse, wrong, map); }).find("coarse pairs"),
            std::string::npos);
}

// The fine grid held as bits scales exactly as the pairs do (seeded random
// grid, blocks overhanging the border, anchors in some blocks).
TEST(ScaleVoxels, BitsAndPairsGiveTheSameCoarseGrid)
{
  const t_Voxel fine = {{23, 17, 11}};
  t_Voxel coarse, factors;
  scaledGridSize(fine, 5, coarse, factors);
  Grid g(23, 17, 11);
  t_OccupancyBits bits;
  bits.assign(g.pairs.size());
  std::mt19937 rng(7);
  for (size_t i = 0; i < g.pairs.size(); ++i) {
    g.pairs[i] = std::make_pair(rng() % 2 == 0, rng() % 97 == 0);
    bits.part[i] = g.pairs[i].first;
    bits.anchor[i] = g.pairs[i].second;
  }
  t_Occupancy fromPairs(size_t(voxelCount(coarse))), fromBits(fromPairs.size());
  t_AnchorMap pairsMap, bitsMap;
  scaleVoxels(fine, g.pairs, factors, coarse, fromPairs, pairsMap);
  scaleVoxels(fine, bits, factors, coarse, fromBits, bitsMap);
  EXPECT_EQ(fromBits, fromPairs);
  EXPECT_EQ(bitsMap, pairsMap);
  EXPECT_FALSE(pairsMap.empty());
  bits.anchor.pop_back();
  EXPECT_NE(fatalOf([&] { scaleVoxels(fine, bits, factors, coarse, fromBits, bitsMap); }).find("anchor bits"),
            std::string::npos);
}

TEST(SupportElement, PillarHasItsBaseOnTheBottomLayersOnly)
{
  Mask m(30, 30, 12);
  const t_SupportElementSizes e = sizes(2, 1, 1, 3, 6, 1, 1);
  m.draw(e, {{10, 10, 0}}, {{10, 10, 9}}, 'P');
  for (int z = 0; z < 3; ++z) {
    EXPECT_EQ(m.layerCount(z), 144u) << z;
    EXPECT_EQ(m.layerBounds(z), (std::array<int, 4>{{4, 15, 4, 15}}));
  }
  for (int z = 3; z <= 9; ++z) {
    EXPECT_EQ(m.layerCount(z), 16u) << z;
    EXPECT_EQ(m.layerBounds(z), (std::array<int, 4>{{8, 11, 8, 11}}));
  }
  EXPECT_EQ(m.layerCount(10), 0u);
  // The same pillar from layer 1 has no base.
  Mask up(30, 30, 12);
  up.draw(e, {{10, 10, 1}}, {{10, 10, 9}}, 'P');
  EXPECT_EQ(up.layerCount(0), 0u);
  EXPECT_EQ(up.layerCount(1), 16u);
  EXPECT_EQ(up.count(), 16u * 9);
}

TEST(SupportElement, PillarInOneLayerIsDrawn)
{
  Mask m(20, 20, 5);
  m.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{10, 10, 3}}, {{10, 10, 3}}, 'P');
  EXPECT_EQ(m.layerCount(3), 16u);
  EXPECT_EQ(m.count(), 16u);
}

TEST(SupportElement, AnchorIsTheLineWithinThePillarRadius)
{
  Mask m(40, 40, 10);
  m.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{20, 20, 5}}, {{20, 20, 6}}, 'A');
  for (int z = 5; z <= 7; ++z) {
    EXPECT_EQ(m.layerCount(z), 4u) << z;
    EXPECT_EQ(m.layerBounds(z), (std::array<int, 4>{{19, 20, 19, 20}}));
  }
  EXPECT_FALSE(m.at(18, 20, 5)); // at distance 2
  EXPECT_EQ(m.count(), 12u);
}

TEST(SupportElement, BridgeRunsBackFromItsStart)
{
  Mask m(40, 10, 10);
  m.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{30, 5, 7}}, {{25, 5, 7}}, 'B');
  EXPECT_EQ(m.count(), 6u * 2 * 2);
  for (int z : {6, 7}) {
    EXPECT_EQ(m.layerBounds(z), (std::array<int, 4>{{25, 30, 4, 5}}));
  }
  // Along y when x does not decrease.
  Mask y(10, 40, 10);
  y.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{5, 30, 7}}, {{5, 25, 7}}, 'B');
  EXPECT_EQ(y.layerBounds(7), (std::array<int, 4>{{4, 5, 25, 30}}));
}

TEST(SupportElement, DiagonalBoxReachesFurtherBeyondTheLargerCoordinates)
{
  // A nearly flat diagonal, c = 4 > r = 2: past its upper end the line
  // goes on, and only the box stops it.
  const t_SupportElementSizes e = sizes(2, 4, 0, 3, 6, 1, 1);
  Mask right(40, 10, 6);
  right.draw(e, {{10, 5, 2}}, {{30, 5, 3}}, 'D');
  EXPECT_EQ(right.layerBounds(3)[1], 33); // c beyond the larger x
  EXPECT_EQ(right.layerBounds(2)[0], 8);  // r beyond the smaller x
  Mask left(40, 10, 6);
  left.draw(e, {{30, 5, 2}}, {{10, 5, 3}}, 'D');
  EXPECT_EQ(left.layerBounds(3)[0], 8); // upper end at the smaller x: only r
  EXPECT_EQ(left.layerBounds(2)[1], 33);
  EXPECT_EQ(left.layerCount(4), 0u);
  // Every set voxel lies closer than r to the line.
  const double ux = -20 / std::sqrt(401.0), uz = 1 / std::sqrt(401.0);
  for (int z = 0; z < 6; ++z) {
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 40; ++x) {
        if (left.at(x, y, z)) {
          const double qx = x - 30, qy = y - 5, qz = z - 2, t = qx * ux + qz * uz;
          EXPECT_LT((qx - t * ux) * (qx - t * ux) + qy * qy + (qz - t * uz) * (qz - t * uz), 4.0 + 1e-4);
        }
      }
    }
  }
}

TEST(SupportElement, FootRunsDownAndElementsAreClippedAtTheBorder)
{
  Mask m(10, 10, 10);
  m.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{0, 0, 5}}, {{0, 0, 4}}, 'F');
  EXPECT_EQ(m.layerCount(6), 0u);
  // The box reaches r below the smaller x and y (clipped at 0) and c above.
  for (int z = 3; z <= 5; ++z) {
    EXPECT_EQ(m.layerBounds(z), (std::array<int, 4>{{0, 0, 0, 0}})) << z;
  }
  Mask edge(10, 10, 4);
  edge.draw(sizes(2, 1, 1, 3, 6, 3, 1), {{9, 9, 0}}, {{9, 9, 20}}, 'P');
  EXPECT_EQ(edge.layerBounds(0), (std::array<int, 4>{{3, 9, 3, 9}}));
  EXPECT_EQ(edge.layerBounds(3), (std::array<int, 4>{{7, 9, 7, 9}}));
  EXPECT_FALSE(edge.at(0, 0, 0));
  Mask beam(10, 10, 4);
  beam.draw(sizes(2, 1, 1, 3, 6, 3, 1), {{12, 9, 2}}, {{0, 9, 2}}, 'B');
  EXPECT_EQ(beam.layerBounds(2), (std::array<int, 4>{{0, 9, 6, 9}}));
  EXPECT_EQ(beam.count(), 10u * 4 * 2);
  m.draw(sizes(2, 1, 1, 3, 6, 1, 1), {{1, 1, 1}}, {{1, 1, 2}}, 'X');
  std::vector<bool> small(3);
  EXPECT_NE(
      fatalOf([&] {
        generateSupportElement(sizes(1, 1, 1, 1, 1, 1, 1), {{0, 0, 0}}, {{0, 0, 0}}, 'P', {{2, 2, 2}}, small);
      }).find("mask"),
      std::string::npos);
}

TEST(SupportElement, SegmentsMapBackToTheFineGrid)
{
  const t_Voxel coarse = {{10, 8, 6}}, factors = {{3, 2, 4}};
  t_AnchorMap map;
  map[t_Voxel{{7, 5, 3}}] = t_Voxel{{22, 11, 13}};
  // Mirrored coarse (2, 2, 3) is (7, 5, 3): an anchor.  (9, 7, 0) is
  // (0, 0, 0): the middle of its block, z staying on the bottom layer.
  const t_SupportSegment s =
      segmentOnFineGrid(t_SupportSegment{{{2, 2, 3}}, {{9, 7, 0}}, 'P'}, coarse, factors, map);
  EXPECT_EQ(s.start, (t_Voxel{{22, 11, 13}}));
  EXPECT_EQ(s.end, (t_Voxel{{1, 1, 0}}));
  EXPECT_EQ(s.type, 'P');
  // Outside the coarse grid after mirroring: clamped to its border.
  const t_SupportSegment c =
      segmentOnFineGrid(t_SupportSegment{{{20, 0, 1}}, {{0, 0, 5}}, 'A'}, coarse, factors, map);
  EXPECT_EQ(c.start, (t_Voxel{{1, 15, 6}}));
  EXPECT_EQ(c.end, (t_Voxel{{28, 15, 22}}));
}

TEST(SupportElement, SizesComeFromTheResinSettings)
{
  MetricsDLP m("en", "brivo_settings.txt", false);
  m.pillar_width_mm = 0.4f;
  m.pillar_base_width_factor = 2;
  m.pillar_base_mm = 0.5f;
  m.bridge_width_mm = 0.3f;
  m.bridge_thickness_mm = 0.2f;
  m.diagonal_connection_mm = 0.25f;
  m.z_layer_height_mm = 0.25f;
  const t_SupportElementSizes e = supportElementSizes(pillarSettingsOf(m), 20.0f);
  EXPECT_EQ(e.r, 4);  // 20 * 0.4 / 2
  EXPECT_EQ(e.c, 3);  // 2.5, halves away from zero
  EXPECT_EQ(e.g, 1);  // 0.25 / 0.25 / 2 = 0.5
  EXPECT_EQ(e.n, 2);  // 0.5 / 0.25 layers
  EXPECT_EQ(e.R, 12); // 4 * (2 + 1)
  EXPECT_EQ(e.w, 3);
  EXPECT_EQ(e.t, 0); // 0.4
  // The resin job's form reads the same members.
  Mask a(40, 40, 40), b(40, 40, 40);
  const MetricsDLP *service = &m;
  generateSupportElement(service, 20.0f, {{20, 20, 0}}, {{20, 20, 30}}, 'P', a.size, a.bits);
  b.draw(e, {{20, 20, 0}}, {{20, 20, 30}}, 'P');
  EXPECT_EQ(a.bits, b.bits);
}
