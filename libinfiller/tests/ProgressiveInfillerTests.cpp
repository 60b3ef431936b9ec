// The progressive line infiller: spacing by density, steps, the lines and
// their climb with the height.

#include "InfillerTestHelpers.h"

#include "libinfiller/ProgressiveInfiller.h"

#include <cmath>

using namespace InfillerTest;
using ClipperLib::IntPoint;
using ClipperLib::Paths;

class Progressive : public ::testing::Test
{
protected:
  // Bead 0.4 mm on a grid of 0.001 mm.
  t_ProgressiveParameters m_Parameters;
  ProgressiveInfiller m_Infiller;
  LibOrn::Geometry::AAB<2, int> m_Box;

  // The density's key values, handed to the infiller.
  void setKeys(const std::vector<std::pair<double, double>> &keys)
  {
    m_Parameters.density.record.key_values = keys;
    m_Infiller.setParameters(m_Parameters);
  }
  void setDensity(float d)
  {
    m_Parameters.density.value = d;
    m_Infiller.setParameters(m_Parameters);
  }
  std::vector<Paths> fill(float z, const Paths &surface)
  {
    m_Infiller.prepareInfillForSlice(0, m_Box, z, 0.2, 0);
    std::vector<Paths> out;
    EXPECT_TRUE(m_Infiller.generateInfill(0, z, 0.2, 0, surface, out));
    return out;
  }
  static double totalLength(const Paths &lines)
  {
    double len = 0.0;
    for (const auto &l : lines) {
      for (size_t i = 1; i < l.size(); ++i) {
        len += segmentLength(l[i - 1], l[i]);
      }
    }
    return len;
  }
};

TEST_F(Progressive, ConstantDensitySpacing)
{
  setDensity(20.0f);
  m_Infiller.prepareInfill(0);
  m_Infiller.prepareInfillForSlice(0, m_Box, 0.1f, 0.2, 0);
  // Bead 0.4 mm at 0.001 mm per unit: N = 400, S = 4 N / 0.2.
  EXPECT_EQ(m_Infiller.spacing(), (std::array<float, 3>{{8000.0f, 8000.0f, 8000.0f}}));
  // Computed once per brush: a changed constant density waits for prepareInfill.
  setDensity(40.0f);
  m_Infiller.prepareInfillForSlice(1, m_Box, 0.3f, 0.2, 0);
  EXPECT_EQ(m_Infiller.spacing()[0], 8000.0f);
  m_Infiller.prepareInfill(0);
  m_Infiller.prepareInfillForSlice(2, m_Box, 0.5f, 0.2, 0);
  EXPECT_EQ(m_Infiller.spacing()[0], 4000.0f);
}

TEST_F(Progressive, DensityVaryingWithHeightSteps)
{
  setKeys({{0.0, 20.0}, {10.0, 30.0}});
  m_Infiller.prepareInfill(0);
  m_Infiller.prepareInfillForSlice(0, m_Box, 5.0f, 0.2, 0);
  // 25 %: steps of 20 % and 30 %.
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[0], 8000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[1], 6400.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[2], 1600.0f / 0.3f);
  // Below 10 %: the sparse step is 10 %, the dense one 20 %.
  setKeys({{0.0, 5.0}, {10.0, 5.0}});
  m_Infiller.prepareInfillForSlice(1, m_Box, 5.0f, 0.2, 0);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[0], 16000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[1], 32000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[2], 8000.0f);
  // Below 1 %: no infill at all, and the output is left alone.
  setKeys({{0.0, 0.5}, {10.0, 0.5}});
  std::vector<Paths> out;
  m_Infiller.prepareInfillForSlice(2, m_Box, 5.0f, 0.2, 0);
  EXPECT_TRUE(m_Infiller.generateInfill(2, 5.0f, 0.2, 0, {rectangle(0, 0, 100000, 100000)}, out));
  EXPECT_TRUE(out.empty());
}

TEST_F(Progressive, LinesFillTheSurfaceAtTheDensity)
{
  // Two families and, away from the crossing heights, two passes: the
  // deposited area is the density.  Every line lies inside the surface and
  // follows one of the two diagonals.
  setDensity(20.0f);
  m_Infiller.prepareInfill(0);
  const Paths surface = {rectangle(0, 0, 100000, 100000)};
  const auto out = fill(1.0f, surface);
  ASSERT_EQ(out.size(), 2u);
  const double coverage = (totalLength(out[0]) + totalLength(out[1])) * 400.0 / (1e5 * 1e5);
  EXPECT_NEAR(coverage, 0.2, 0.01);
  for (int fam = 0; fam < 2; ++fam) {
    for (const auto &line : out[size_t(fam)]) {
      ASSERT_EQ(line.size(), 2u);
      for (const IntPoint &p : line) {
        EXPECT_GE(p.X, 0);
        EXPECT_LE(p.X, 100000);
        EXPECT_GE(p.Y, 0);
        EXPECT_LE(p.Y, 100000);
      }
      const double dx = double(line[1].X - line[0].X), dy = double(line[1].Y - line[0].Y);
      // Family 0: x + y constant; family 1: x - y constant (within a unit).
      EXPECT_NEAR(fam == 0 ? dx + dy : dx - dy, 0.0, 2.0);
    }
  }
}

TEST_F(Progressive, LinesClimbWithTheHeight)
{
  // Family 0 lines of the +h set sit where (x + y) / sqrt 2 = z / grid step
  // (mod s): going up 0.2 mm moves them 200 units along the diagonal.
  setDensity(20.0f);
  m_Infiller.prepareInfill(0);
  const Paths surface = {rectangle(0, 0, 100000, 100000)};
  auto phase = [&](float z) {
    const auto out = fill(z, surface);
    // The +h set comes first; its first line's offset modulo s.
    const IntPoint &p = out[0].front().front();
    const double c = double(p.X + p.Y) / std::sqrt(2.0);
    return std::fmod(std::fmod(c - z / 0.001, 8000.0) + 8000.0, 8000.0);
  };
  const double a = phase(1.0f), b = phase(1.2f);
  EXPECT_TRUE(std::min(a, 8000.0 - a) < 3.0) << a;
  EXPECT_TRUE(std::min(b, 8000.0 - b) < 3.0) << b;
}

TEST_F(Progressive, CrossingHeightsDrawOnlyOneSet)
{
  setDensity(20.0f);
  m_Infiller.prepareInfill(0);
  const Paths surface = {rectangle(0, 0, 100000, 100000)};
  // z / grid step a multiple of s / 2 = 4000 units: the two sets coincide.
  const double once = totalLength(fill(4.0f, surface)[0]);
  const double twice = totalLength(fill(6.0f, surface)[0]);
  EXPECT_NEAR(twice / once, 2.0, 0.1);
}

TEST_F(Progressive, OutputHasTwoGroupsEvenWhenNothingFallsInside)
{
  setDensity(20.0f);
  m_Infiller.prepareInfill(0);
  // A sliver between two lines of each family.
  std::vector<Paths> out = {Paths()};
  m_Infiller.prepareInfillForSlice(0, m_Box, 0.0f, 0.2, 0);
  EXPECT_TRUE(m_Infiller.generateInfill(0, 0.0f, 0.2, 0, {rectangle(3000, 1000, 3001, 1001)}, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].empty());
  EXPECT_TRUE(out[1].empty());
}
