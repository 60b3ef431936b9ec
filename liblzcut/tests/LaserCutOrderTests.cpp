// The cutting order: every contour before the contours around it, at any
// depth and across brushes, the nearest free contour first; checked on the
// G-code read back.

#include "liblzcut/LaserCutOrder.h"
#include "liblzcut/tests/LaserGCodeReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

typedef LibOrn::Math::Tuple<float, 2> v2f;

struct t_Square
{
  float x, y, side;
};

s_laser_path orderSquare(const t_Square &s, bool ccw)
{
  s_laser_path p;
  p.points = {v2f(s.x, s.y), v2f(s.x + s.side, s.y), v2f(s.x + s.side, s.y + s.side), v2f(s.x, s.y + s.side)};
  if (!ccw) {
    std::reverse(p.points.begin() + 1, p.points.end());
  }
  p.points.push_back(p.points.front());
  p.speed = 5;
  p.power = 1;
  return p;
}

LaserGCodeReader::t_Program orderedProgram(std::vector<s_laser_path> paths)
{
  orderLaserCuts(paths);
  std::ostringstream out;
  writeLaserGCode(out, paths, 120, false);
  return LaserGCodeReader::read(out.str());
}

struct t_NestingCase
{
  const char *name;
  std::vector<t_Square> squares; // outer contours first, the worst order
  int pairs;                     // nested pairs in the scene
};

class LaserCutOrderNesting : public ::testing::TestWithParam<t_NestingCase>
{
};

TEST_P(LaserCutOrderNesting, InnerContoursComeFirstInAnyInputOrder)
{
  const t_NestingCase &c = GetParam();
  std::vector<s_laser_path> paths;
  for (size_t i = 0; i < c.squares.size(); ++i) {
    paths.push_back(orderSquare(c.squares[i], i % 2 == 0)); // holes run the other way
  }
  std::mt19937 rng(34);
  for (int round = 0; round < 8; ++round) {
    const LaserGCodeReader::t_Program g = orderedProgram(paths);
    ASSERT_EQ(g.paths.size(), paths.size());
    const LaserGCodeReader::t_Nesting n = LaserGCodeReader::nesting(g.paths);
    EXPECT_EQ(n.pairs, c.pairs) << round;
    EXPECT_EQ(n.outerFirst, 0) << round;
    std::shuffle(paths.begin(), paths.end(), rng);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, LaserCutOrderNesting,
    ::testing::Values(
        t_NestingCase{"PartWithHoles", {{0, 0, 50}, {5, 5, 10}, {30, 5, 10}, {5, 30, 10}}, 3},
        // Part, hole, island, the island's hole, a pin in it: 4 + 3 + 2 + 1 pairs.
        t_NestingCase{"FiveDeep", {{0, 0, 100}, {10, 10, 80}, {20, 20, 60}, {30, 30, 40}, {45, 45, 10}}, 10},
        t_NestingCase{
            "PartsSideBySide",
            {{0, 0, 40}, {100, 0, 40}, {50, 0, 40}, {5, 5, 10}, {105, 5, 10}, {55, 5, 10}, {57, 7, 5}},
            5}),
    [](const ::testing::TestParamInfo<t_NestingCase> &i) { return std::string(i.param.name); });

// Contours that cross after the beam's offset (an island grown into the
// hole shrunk round it) still nest as their parts do.
TEST(LaserCutOrder, TouchingContoursNestByMostOfTheirPoints)
{
  s_laser_path hole = orderSquare({10, 10, 20}, false);
  s_laser_path island = orderSquare({12, 12, 16}, true);
  island.points[1] = v2f(30.5f, 12); // one corner pokes through the hole's edge
  const LaserGCodeReader::t_Program g = orderedProgram({orderSquare({0, 0, 40}, true), hole, island});
  ASSERT_EQ(g.paths.size(), 3u);
  EXPECT_NEAR(LaserGCodeReader::extent(g.paths[0]).width(), 18.5, 1e-3); // the island
  EXPECT_NEAR(LaserGCodeReader::extent(g.paths[1]).width(), 20, 1e-3);   // the hole
  EXPECT_NEAR(LaserGCodeReader::extent(g.paths[2]).width(), 40, 1e-3);   // the part
}

// Contours free to be cut go nearest first from where the head is, which
// starts at the origin: the parts come left to right whatever the input.
TEST(LaserCutOrder, NearestFreeContourFirst)
{
  const LaserGCodeReader::t_Program g =
      orderedProgram({orderSquare({60, 0, 10}, true), orderSquare({0, 0, 10}, true),
                      orderSquare({90, 0, 10}, true), orderSquare({30, 0, 10}, true)});
  ASSERT_EQ(g.paths.size(), 4u);
  for (size_t i = 0; i < g.paths.size(); ++i) {
    EXPECT_EQ(g.paths[i].points[0].x, 30.0 * double(i)) << i;
  }
}

} // namespace
