// The direction-field infill: where its constraints come from, when it
// optimises, and the lines it lays.

#include "InfillerTestHelpers.h"

#include "GLTestContext.h"

#include "libcore/tests/TestHelpers.h"
#include "libinfiller/QuivaroInfiller.h"
#include "libslicer/CurvedSlicing.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include <cmath>
#include <vector>

using namespace InfillerTest;
using ClipperLib::Paths;
typedef LibOrn::Math::Tuple<float, 3> v3f;

namespace {

class QuivaroInfillerGL : public ::testing::Test
{
protected:
  // Nozzles of 0.4 mm on a grid of 0.001 mm, 0.05 mm pixels, 20 %, 0 degrees.
  t_QuivaroParameters m_Quivaro;
  SettingsTest::TempFolder m_Folder;

  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // Prepared with the record over a box of `side` x `side` x 10 mm (nozzle
  // 0.4: 0.1 mm cells).
  void prepare(QuivaroInfiller &q, float side)
  {
    q.setParameters(m_Quivaro);
    q.setCoordSpaces(v3f(0.0f), v3f(side, side, 10.0f), v3f(0.0f), v3f(side), v3f(0.0f), v3f(side));
    q.prepareInfill(0);
  }
  // A plan's field of 40 x 40 pixels of 0.1 mm from the origin, over the
  // 4 mm box prepare(q, 4) gives; its heights and mask are left to fill.
  static void fieldOverTheBox(CurvedSlicingPlan &plan)
  {
    plan.m_PixelSizeMM = 0.1;
    plan.m_Origin = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f);
    plan.m_Heights.allocate(40, 40);
    plan.m_SurfaceMask.allocate(40, 40);
  }
  // The directions (degrees modulo 180) of the segments of `groups`
  // longer than `minLength` grid units.
  static std::vector<double> directions(const std::vector<Paths> &groups, double minLength)
  {
    std::vector<double> d;
    for (const Paths &g : groups) {
      for (const ClipperLib::Path &p : g) {
        for (size_t i = 0; i + 1 < p.size(); ++i) {
          if (segmentLength(p[i], p[i + 1]) > minLength) {
            const double a =
                std::atan2(double(p[i + 1].Y - p[i].Y), double(p[i + 1].X - p[i].X)) * 180.0 / M_PI;
            d.push_back(std::fmod(a + 360.0, 180.0));
          }
        }
      }
    }
    return d;
  }
};

TEST_F(QuivaroInfillerGL, ConstantSettingsOptimiseOnceAtPreparation)
{
  m_Quivaro.density.value = 20.0f;
  m_Quivaro.direction.value = 30.0f;
  QuivaroInfiller q(nullptr);
  prepare(q, 4.0f);
  EXPECT_EQ(q.m_GridW, 40);
  EXPECT_EQ(q.optimisations(), 1);
  EXPECT_TRUE(q.m_Static);
  EXPECT_EQ(q.m_Quivaro.m_UseAngles, 0);
  EXPECT_FLOAT_EQ(q.m_Quivaro.m_Angle, float(M_PI * 30.0 / 180.0));
  EXPECT_NEAR(q.m_Quivaro.m_Freq, M_PI * (4.0 / 0.4) * 0.2, 1e-5);
  q.prepareInfillForSlice(3, LibOrn::Geometry::AAB<2, int>(), 1.0f, 0.2, 0);
  EXPECT_EQ(q.optimisations(), 1);
}

TEST_F(QuivaroInfillerGL, PerLayerDensityOptimisesEverySlice)
{
  m_Quivaro.density.record.key_values = {{0.0, 20.0}, {10.0, 60.0}};
  QuivaroInfiller q(nullptr);
  prepare(q, 4.0f);
  EXPECT_EQ(q.optimisations(), 0);
  EXPECT_FALSE(q.m_Static);
  for (int s = 0; s < 3; ++s) {
    q.prepareInfillForSlice(s, LibOrn::Geometry::AAB<2, int>(), 5.0f, 0.2, 0);
    EXPECT_EQ(q.optimisations(), s + 1);
  }
  EXPECT_NEAR(q.m_Quivaro.m_Freq, M_PI * (4.0 / 0.4) * 0.4, 1e-5) << "the density at 5 mm";
}

TEST_F(QuivaroInfillerGL, ImageAlphaDecidesTheConstraint)
{
  // 2 x 2: column 0 alpha 127 (free), column 1 alpha 128 (constrained);
  // grey 255 on the first row.
  LibOrn::Image::ImageRGBA img{2u, 2u};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 2; ++x) {
      const unsigned char g = y == 0 ? 255 : 0;
      img.pixel(x, y) = LibOrn::Image::ImageRGBA::t_Pixel(g, g, g, x == 0 ? 127 : 128);
    }
  }
  const std::string path = m_Folder.path() + "/dirs.png";
  LibOrn::Image::saveImage(path.c_str(), &img);
  m_Quivaro.imageField = path;
  QuivaroInfiller q(nullptr);
  prepare(q, 4.0f);
  ASSERT_EQ(q.m_Quivaro.m_Angles.size(), 1600u);
  EXPECT_EQ(q.m_Quivaro.m_UseAngles, 1);
  EXPECT_EQ(q.m_Quivaro.m_Angles[5 + 10 * 40].second, Quivaro::e_None);
  EXPECT_EQ(q.m_Quivaro.m_Angles[35 + 10 * 40].second, Quivaro::e_Angle);
  EXPECT_NEAR(q.m_Quivaro.m_Angles[35 + 35 * 40].first, M_PI, 1e-6)
      << "the image's first row lies at the top";
  EXPECT_NEAR(q.m_Quivaro.m_Angles[35 + 5 * 40].first, 0.0, 1e-6);
  EXPECT_EQ(q.optimisations(), 1);
}

TEST_F(QuivaroInfillerGL, MissingImageIsNamed)
{
  m_Quivaro.imageField = m_Folder.path() + "/nowhere.png";
  QuivaroInfiller q(nullptr);
  try {
    prepare(q, 4.0f);
    ADD_FAILURE() << "a missing image was accepted";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "[QuivaroInfiller::prepareInfill] image '" + m_Folder.path() + "/nowhere.png' does not exist!");
  }
}

// Curved layers: a slope of 45 degrees along +x over x < 2 mm, flat beyond.
TEST_F(QuivaroInfillerGL, CurvedLayersConstrainTheSlopesOnly)
{
  m_Quivaro.pixelSizeMm = 0.05f;
  m_Quivaro.curvedAngleDeg = 20.0f;
  CurvedSlicingPlan plan;
  fieldOverTheBox(plan);
  const double unitsPerMM = std::ldexp(1.0, 24) / 10.0; // the box is 10 mm high
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const double mm = x < 20 ? 0.1 * x : 2.0;
      plan.m_Heights.at(x, y) = int32_t(mm * unitsPerMM);
      plan.m_SurfaceMask.at(x, y) = y < 30 ? 1 : 0;
    }
  }
  QuivaroInfiller q(&plan);
  prepare(q, 4.0f);
  EXPECT_EQ(q.m_GridW, 40);
  const auto &a = q.m_Quivaro.m_Angles;
  ASSERT_EQ(a.size(), 1600u);
  const float tilt = float(20.0 * M_PI / 180.0);
  // Heights grow with x, so the surface goes down toward -x (pi), turned by 20 degrees.
  EXPECT_EQ(a[5 + 10 * 40].second, Quivaro::e_Angle);
  EXPECT_NEAR(std::remainder(a[5 + 10 * 40].first - (M_PI + tilt), 2.0 * M_PI), 0.0, 1e-5);
  EXPECT_EQ(a[30 + 10 * 40].second, Quivaro::e_None);
  EXPECT_NEAR(a[30 + 10 * 40].first, tilt, 1e-6);
  EXPECT_EQ(a[5 + 35 * 40].second, Quivaro::e_None) << "outside the mask";
  EXPECT_EQ(a[5 + 35 * 40].first, 0.0f);
}

// Regression: the slopes were read in units of the processing box (10 mm
// here), not of the range the plan's field spans (20 mm: the part raised
// where the field lifts a top beyond it), so a slope of 0.12 read as 0.06,
// too gentle to constrain anything.
TEST_F(QuivaroInfillerGL, CurvedSlopesAreReadInThePlansOwnUnits)
{
  m_Quivaro.pixelSizeMm = 0.05f;
  m_Quivaro.curvedAngleDeg = 0.0f;
  CurvedSlicingPlan plan;
  fieldOverTheBox(plan);
  plan.m_FieldBottom = 0.0f;
  plan.m_FieldTop = 20.0f;
  const double unitsPerMM = std::ldexp(1.0, 24) / 20.0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      plan.m_Heights.at(x, y) = int32_t(0.012 * x * unitsPerMM);
      plan.m_SurfaceMask.at(x, y) = 1;
    }
  }
  QuivaroInfiller q(&plan);
  prepare(q, 4.0f);
  const auto &a = q.m_Quivaro.m_Angles;
  ASSERT_EQ(a.size(), 1600u);
  EXPECT_EQ(a[20 + 20 * 40].second, Quivaro::e_Angle);
  EXPECT_NEAR(std::remainder(a[20 + 20 * 40].first - M_PI, 2.0 * M_PI), 0.0, 1e-5);
}

// Under curved slicing lines shorter than two nozzles (0.8 mm) are dropped:
// a flat plan gives the field of a constant direction at the plan's angle
// (stripes along y), whose lines cross a 0.5 mm strip along x; they stay
// without a plan.
TEST_F(QuivaroInfillerGL, CurvedLayersDropShortLines)
{
  m_Quivaro.density.value = 60.0f;
  m_Quivaro.direction.value = 0.0f;
  m_Quivaro.pixelSizeMm = 0.05f;
  m_Quivaro.curvedAngleDeg = 0.0f;
  CurvedSlicingPlan plan;
  fieldOverTheBox(plan);
  for (uint32_t i = 0; i < plan.m_Heights.size(); ++i) {
    plan.m_Heights.raw()[i] = 0;
    plan.m_SurfaceMask.raw()[i] = 1;
  }
  const ClipperLib::Path strip = rectangle(200, 1500, 3700, 2000);
  std::vector<Paths> withPlan, without;
  QuivaroInfiller curved(&plan);
  prepare(curved, 4.0f);
  curved.generateInfill(0, 1.0f, 0.2, 0, {strip}, withPlan);
  EXPECT_TRUE(withPlan.empty());
  QuivaroInfiller flat(nullptr);
  prepare(flat, 4.0f);
  flat.generateInfill(0, 1.0f, 0.2, 0, {strip}, without);
  ASSERT_EQ(without.size(), 1u);
  EXPECT_GE(without[0].size(), 2u);
}

TEST_F(QuivaroInfillerGL, ConstantDirectionLaysParallelLinesThatTurnWithIt)
{
  m_Quivaro.density.value = 40.0f;
  double first = 0.0;
  for (float theta : {0.0f, 30.0f}) {
    m_Quivaro.direction.value = theta;
    QuivaroInfiller q(nullptr);
    prepare(q, 10.0f);
    std::vector<Paths> out;
    EXPECT_TRUE(q.generateInfill(0, 1.0f, 0.2, 0, {rectangle(1000, 1000, 9000, 9000)}, out));
    ASSERT_EQ(out.size(), 1u);
    const std::vector<double> d = directions(out, 1000.0);
    ASSERT_GT(d.size(), 4u) << theta;
    for (double v : d) {
      EXPECT_NEAR(std::remainder(v - d[0], 180.0), 0.0, 3.0) << theta;
    }
    if (theta == 0.0f) {
      first = d[0];
    } else {
      EXPECT_NEAR(std::fabs(std::remainder(d[0] - first, 180.0)), 30.0, 3.0);
    }
  }
}

} // namespace
