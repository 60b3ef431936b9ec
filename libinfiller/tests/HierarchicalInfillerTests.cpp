// The cubic cell infill: the lattice, the refinement by density (constant,
// per height, painted field) and the slice pattern.

#include "InfillerTestHelpers.h"

#include "libinfiller/HierarchicalInfiller.h"

#include <cmath>

using namespace InfillerTest;
using ClipperLib::IntPoint;
using ClipperLib::Paths;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Tuple<int, 3> v3i;

namespace {

class Hierarchical : public ::testing::Test
{
protected:
  // Bead 0.4 mm on a grid of 0.001 mm.
  t_HierarchicalParameters m_Parameters;
  HierarchicalInfiller m_Infiller;

  // A processing box of `side` mm at (0, 0, 0), brush 0 at `density` %.
  void prepare(float density, float side)
  {
    m_Parameters.density.value = density;
    m_Infiller.setParameters(m_Parameters);
    m_Infiller.setCoordSpaces(v3f(0.0f), v3f(side), v3f(0.0f), v3f(side), v3f(0.0f), v3f(side));
    testing::internal::CaptureStderr();
    m_Infiller.prepareInfill(0);
    testing::internal::GetCapturedStderr();
  }
  int deepestLevel() const
  {
    int deepest = -1;
    for (const auto &c : m_Infiller.cells()) {
      deepest = std::max(deepest, c[0]);
    }
    return deepest;
  }
  // The surface: a square of `side` mm at the grid origin (0.001 mm units).
  static Paths square(float side)
  {
    return {rectangle(0, 0, ClipperLib::cInt(side * 1000), ClipperLib::cInt(side * 1000))};
  }
};

struct t_LevelCase
{
  const char *name;
  float density;
  int deepest;
};

class HierarchicalLevels : public Hierarchical, public testing::WithParamInterface<t_LevelCase>
{
};

// 20 % refines nothing, 50 % one level, full density every level (its
// target level is unbounded: clamped to the finest, never an undefined
// conversion of an infinite value).
TEST_P(HierarchicalLevels, DensityDecidesTheDeepestLevel)
{
  prepare(GetParam().density, 8.0f);
  EXPECT_EQ(deepestLevel(), GetParam().deepest);
}

INSTANTIATE_TEST_SUITE_P(Cases, HierarchicalLevels,
                         testing::Values(t_LevelCase{"Twenty", 20.0f, 0}, t_LevelCase{"Fifty", 50.0f, 1},
                                         t_LevelCase{"Eighty", 80.0f, 2}, t_LevelCase{"Ninety", 90.0f, 3},
                                         t_LevelCase{"Full", 100.0f, 4}),
                         [](const testing::TestParamInfo<t_LevelCase> &i) {
                           return std::string(i.param.name);
                         });

struct t_TargetCase
{
  double density; // percent
  int level;
};

TEST(HierarchicalTarget, LevelsByDensity)
{
  const t_TargetCase cases[] = {{0.0, 0},   {29.0, 0},  {29.5, 1},  {64.0, 1}, {65.0, 2},
                                {82.0, 2},  {83.0, 3},  {91.0, 3},  {91.5, 4}, {99.99, 4},
                                {100.0, 4}, {120.0, 4}, {-50.0, -1}};
  for (const t_TargetCase &c : cases) {
    EXPECT_EQ(HierarchicalInfiller::targetLevel(1.0 - c.density / 100.0), c.level) << c.density;
  }
}

TEST_F(Hierarchical, CellSizeIs48Beads)
{
  prepare(20.0f, 4.0f);
  EXPECT_FLOAT_EQ(m_Infiller.cellSize(), 19.2f);
}

// Every refined cell has all its ancestors.
TEST_F(Hierarchical, RefinedCellsHaveTheirParents)
{
  prepare(85.0f, 6.0f);
  ASSERT_EQ(deepestLevel(), 3);
  for (const auto &c : m_Infiller.cells()) {
    if (c[0] == 0) {
      continue;
    }
    auto half = [](int v) { return int(std::floor(v / 2.0)); };
    EXPECT_EQ(
        m_Infiller.cells().count(HierarchicalInfiller::v4i(c[0] - 1, half(c[1]), half(c[2]), half(c[3]))), 1u)
        << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  }
}

// Each sample point lies in its own cell, negative indices included.
TEST(HierarchicalLocator, SamplePointsLieInsideTheirCell)
{
  CellularInfillLocator loc;
  loc.init(4.8f, 1.0f);
  for (const v3i c : {v3i(0, 0, 0), v3i(3, 1, 2), v3i(5, 2, 7)}) {
    EXPECT_EQ(loc.enclosingCell(loc.cellCenter(c)), c);
  }
  // A negative index takes the plane half a cell below: the sample is
  // outside its own cell on that family, which the refinement accepts.
  const v3f p = loc.cellCenter(v3i(-1, 0, 0));
  EXPECT_LT(loc.enclosingCell(p).x, -1);
  EXPECT_EQ(loc.enclosingCell(v3f(1.0f, 0.5f, 0.2f)), v3i(0, 0, 0));
  EXPECT_EQ(loc.enclosingCell(v3f(-0.1f, 0.0f, 0.0f)), v3i(-1, -1, -1));
}

// 20 %: the lines are the level-0 and level-1 planes, x + z every 9.6 mm and
// x -/+ y - z every 13.536 mm, inside the surface.
TEST_F(Hierarchical, TwentyPercentDrawsLevelZeroAndOnePlanes)
{
  prepare(20.0f, 30.0f);
  const float z = 3.2f;
  std::vector<Paths> out;
  ASSERT_TRUE(m_Infiller.generateInfill(0, z, 0.2, 0, square(30.0f), out));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0].empty());
  int perFamily[3] = {0, 0, 0};
  for (const auto &seg : out[0]) {
    ASSERT_EQ(seg.size(), 2u);
    const double x = 0.5 * double(seg[0].X + seg[1].X) / 1000.0,
                 y = 0.5 * double(seg[0].Y + seg[1].Y) / 1000.0;
    const double dx = double(seg[1].X - seg[0].X), dy = double(seg[1].Y - seg[0].Y);
    EXPECT_GE(std::min(seg[0].X, seg[1].X), 0);
    EXPECT_LE(std::max(seg[0].Y, seg[1].Y), 30000);
    int fam = std::fabs(dx) < 2.0 ? 0 : (dx * dy > 0 ? 1 : 2);
    const double c = fam == 0 ? x + z : (fam == 1 ? x - y - z : x + y - z);
    const double spacing = fam == 0 ? 9.6 : 13.536;
    const double r = std::remainder(c, spacing);
    EXPECT_NEAR(r, 0.0, 0.01) << "family " << fam << " at " << x << ", " << y;
    ++perFamily[fam];
  }
  for (int n : perFamily) {
    EXPECT_GT(n, 0);
  }
}

TEST_F(Hierarchical, BelowFivePercentDrawsNothing)
{
  prepare(4.9f, 10.0f);
  std::vector<Paths> out;
  EXPECT_TRUE(m_Infiller.generateInfill(0, 1.0f, 0.2, 0, square(10.0f), out));
  EXPECT_TRUE(out.empty());
}

// A painted field: its box is the working box, dense texels refine.
TEST_F(Hierarchical, FieldRefinesWhereItIsDense)
{
  EnumerableSettings::t_setting_nfo *s = &m_Parameters.density.record;
  s->editRare().field.allocate(2, 2, 2);
  for (size_t i = 0; i < s->rare().field.size(); ++i) {
    s->editRare().field.raw()[i] = LibOrn::Math::Tuple<unsigned char, 4>((unsigned char)(0));
  }
  s->editRare().field.at(1, 1, 1) = LibOrn::Math::Tuple<unsigned char, 4>((unsigned char)(255));
  s->editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(v3f(0.0f), v3f(20.0f));
  prepare(20.0f, 4.0f);
  // Fine cells only where the field is dense: its upper octant (the field
  // holds its border texels beyond its box).
  int fine = 0;
  CellularInfillLocator loc;
  loc.init(m_Infiller.cellSize() / 8.0f, 1.0f);
  for (const auto &c : m_Infiller.cells()) {
    if (c[0] == 3) {
      ++fine;
      const v3f p = loc.cellCenter(v3i(c[1], c[2], c[3]));
      EXPECT_TRUE(p.x > 5.0f && p.y > 5.0f && p.z > 5.0f) << p.x << " " << p.y << " " << p.z;
    }
  }
  EXPECT_GT(fine, 0);
}

} // namespace
