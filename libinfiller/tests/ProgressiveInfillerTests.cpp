// The progressive line infiller, its filament adaptor, the density test
// and the infiller factory.

#include "InfillerTestHelpers.h"

#include "libinfiller/FDMInfillerFactory.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/PhasorPlateInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/ProgressiveInfiller.h"
#include "libinfiller/QuivaroInfiller.h"
#include "libinfiller/VaryingInfiller.h"

#include <cmath>

using namespace InfillerTest;
using ClipperLib::IntPoint;
using ClipperLib::Paths;

class Progressive : public SettingsFixture
{
protected:
  ProgressiveInfiller_fdm m_Infiller;
  LibOrn::Geometry::AAB<2, int> m_Box;

  void SetUp() override { m_Infiller.setMetrics(&settings()); }
  EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> density(int brush = 0)
  {
    return settings().getSetting("infill_percentage_" + std::to_string(brush));
  }
  void setDensity(float d) { settings().m_BrushInfillParameters[0].infill_percentage = d; }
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
  density()->key_values = {{0.0, 20.0}, {10.0, 30.0}};
  m_Infiller.prepareInfill(0);
  m_Infiller.prepareInfillForSlice(0, m_Box, 5.0f, 0.2, 0);
  // 25 %: steps of 20 % and 30 %.
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[0], 8000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[1], 6400.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[2], 1600.0f / 0.3f);
  // Below 10 %: the sparse step is 10 %, the dense one 20 %.
  density()->key_values = {{0.0, 5.0}, {10.0, 5.0}};
  m_Infiller.prepareInfillForSlice(1, m_Box, 5.0f, 0.2, 0);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[0], 16000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[1], 32000.0f);
  EXPECT_FLOAT_EQ(m_Infiller.spacing()[2], 8000.0f);
  // Below 1 %: no infill at all, and the output is left alone.
  density()->key_values = {{0.0, 0.5}, {10.0, 0.5}};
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

TEST_F(Progressive, AdaptorWritesJoinedPathsIntoTheNode)
{
  setDensity(20.0f);
  settings().brushes[0].max_backtrack_len_mm = 1000.0f;
  m_Infiller.prepareInfill(0);
  m_Infiller.prepareInfillForSlice(0, m_Box, 1.0f, 0.2, 0);
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node(new ToolPathTree());
  FDMInfiller &fdm = m_Infiller;
  EXPECT_TRUE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, node, {rectangle(0, 0, 20000, 20000)}));
  ASSERT_FALSE(node->paths.empty());
  for (const auto &p : node->paths) {
    EXPECT_EQ(p->getPathType(), uint32_t(e_Infill));
    EXPECT_EQ(p->m_Flow.size(), p->outline().size());
  }
  // Nothing inside a sliver: true, and no path.
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> empty(new ToolPathTree());
  EXPECT_TRUE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, empty, {rectangle(1000, 1000, 1001, 1001)}));
  EXPECT_TRUE(empty->paths.empty());
  // Dense: left to the generator.
  setDensity(100.0f);
  EXPECT_FALSE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, empty, {rectangle(0, 0, 20000, 20000)}));
  EXPECT_TRUE(empty->paths.empty());
}

struct t_DensityCase
{
  const char *name;
  float value;
  std::vector<std::pair<double, double>> perHeight;
  bool field;
  float z;
  bool dense;
};

class DensityTest : public SettingsFixture, public testing::WithParamInterface<t_DensityCase>
{
};

TEST_P(DensityTest, IsDensityInfillDense)
{
  const t_DensityCase &c = GetParam();
  auto s = settings().getSetting("infill_percentage_12");
  settings().m_BrushInfillParameters[12].infill_percentage = c.value;
  s->key_values = c.perHeight;
  if (c.field) {
    s->field.allocate(1, 1, 1);
  }
  ProgressiveInfiller_fdm infiller;
  infiller.setMetrics(&settings());
  EXPECT_EQ(infiller.isDensityInfillDense(c.z, 12), c.dense);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DensityTest,
    testing::Values(
        t_DensityCase{"NinetyFiveIsSparse", 95.0f, {}, false, 0.0f, false},
        t_DensityCase{"AboveNinetyFiveIsDense", 95.01f, {}, false, 0.0f, true},
        t_DensityCase{"FieldIsNeverDense", 100.0f, {}, true, 0.0f, false},
        t_DensityCase{"PerHeightReadAtTheBottom", 20.0f, {{0.0, 90.0}, {1.0, 100.0}}, false, 0.4f, false},
        t_DensityCase{"PerHeightDenseHigher", 20.0f, {{0.0, 90.0}, {1.0, 100.0}}, false, 0.9f, true}),
    [](const testing::TestParamInfo<t_DensityCase> &i) { return std::string(i.param.name); });

struct t_FactoryCase
{
  const char *name;
  int type;
  bool field;
  const char *kind; // "progressive", "cubic", "varying", "polyfoam", "phasor", "quivaro"
};

class FactoryTest : public SettingsFixture, public testing::WithParamInterface<t_FactoryCase>
{
};

// Every type gets a filament infiller; the automatic and cubic types of a
// field density get the cubic cells.
TEST_P(FactoryTest, GivesTheInfillerOfTheType)
{
  testing::internal::CaptureStderr();
  LibOrn::Memory::Pointer::AutoPtr<Infiller> i =
      fdmInfillerFactory(settings())(GetParam().type, GetParam().field, nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(i.isNull());
  EXPECT_NE(dynamic_cast<FDMInfiller *>(i.raw()), nullptr);
  const std::string kind = GetParam().kind;
  EXPECT_EQ(dynamic_cast<ProgressiveInfiller_fdm *>(i.raw()) != nullptr, kind == "progressive");
  EXPECT_EQ(dynamic_cast<HierarchicalInfiller_fdm *>(i.raw()) != nullptr, kind == "cubic");
  EXPECT_EQ(dynamic_cast<VaryingInfiller_fdm *>(i.raw()) != nullptr, kind == "varying");
  EXPECT_EQ(dynamic_cast<PolyFoamInfiller_fdm *>(i.raw()) != nullptr, kind == "polyfoam");
  EXPECT_EQ(dynamic_cast<PhasorPlateInfiller_fdm *>(i.raw()) != nullptr, kind == "phasor");
  EXPECT_EQ(dynamic_cast<QuivaroInfiller_fdm *>(i.raw()) != nullptr, kind == "quivaro");
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryTest,
                         testing::Values(t_FactoryCase{"Automatic", 0, false, "progressive"},
                                         t_FactoryCase{"AutomaticField", 0, true, "cubic"},
                                         t_FactoryCase{"Progressive", 1, false, "progressive"},
                                         t_FactoryCase{"ProgressiveField", 1, true, "varying"},
                                         t_FactoryCase{"Polyfoam", 3, false, "polyfoam"},
                                         t_FactoryCase{"PolyfoamField", 3, true, "polyfoam"},
                                         t_FactoryCase{"Cubic", 2, false, "cubic"},
                                         t_FactoryCase{"CubicField", 2, true, "cubic"},
                                         t_FactoryCase{"Phasor", 4, false, "phasor"},
                                         t_FactoryCase{"PhasorField", 4, true, "phasor"},
                                         t_FactoryCase{"Quivaro", 5, false, "quivaro"},
                                         t_FactoryCase{"PastEveryType", 999, false, "progressive"}),
                         [](const testing::TestParamInfo<t_FactoryCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(SettingsFixture, FactoryNamesTheTypesThisBuildLacksOnce)
{
  testing::internal::CaptureStderr();
  const t_InfillerFactory factory = fdmInfillerFactory(settings());
  for (int n = 0; n < 2; ++n) {
    for (int type : {0, 1, 2, 3, 4, 5, 40}) {
      factory(type, false, nullptr);
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t at = err.find("'#40' infill is not available in this build");
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("'#40' infill", at + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("'Phasor' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Quivaro' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Cubic' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Polyfoam' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Progressive' infill"), std::string::npos) << err;
}
