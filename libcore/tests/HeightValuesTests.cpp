// Values per height (key values, key ratios) and per position (fields).

#include "TestHelpers.h"

#include <limits>

using namespace SettingsTest;

namespace {

// Checks how a setting's value is looked up by height, from sorted keys, and by position, from a
// grid of bytes stretched over a box in millimetres. Each test builds a fresh Sample, puts keys or
// a field on one of its settings and compares the lookup with a value computed by hand. Both
// lookups interpolate linearly inside their range and hold the border value outside it. Queries
// that break the contract are expected to end the process, so they run as death tests.
struct t_height_case
{
  const char *name;
  // Pairs of height and value, in ascending height. Heights may repeat, and a query exactly there
  // takes the last of them: keys {5, 1} and {5, 2} give 2 at height 5.
  std::vector<std::pair<double, double>> keys;
  double height;
  double expected;
};

class ValueAtHeight : public testing::TestWithParam<t_height_case>
{
};

std::string caseName(const testing::TestParamInfo<t_height_case> &info)
{
  // Becomes part of the test's name, so each case needs a distinct name of letters and digits.
  return info.param.name;
}

TEST_P(ValueAtHeight, InterpolatesAndClamps)
{
  const t_height_case &c = GetParam();
  Sample s;
  // An empty list leaves the plain value in force. With keys {0.2, 0.2} and {10, 0.3}, height 5.1
  // is 4.9 / 9.8 = 0.5 of the way, giving 0.25.
  s.rSpeed->key_values = c.keys;
  EXPECT_DOUBLE_EQ(EnumerableSettings::valueAtHeight(c.height, s.rSpeed), c.expected);
  // The lookup by name must agree with the one through the setting object.
  EXPECT_DOUBLE_EQ(s.valueAtHeight(c.height, "print_speed_mm_per_sec"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ValueAtHeight,
    testing::Values(t_height_case{"NoKeysPlainValue", {}, 7.0, 50.0},
                    t_height_case{"OneKeyEverywhere", {{5, 0.3}}, 100.0, 0.3},
                    t_height_case{"OneKeyBelow", {{5, 0.3}}, -1.0, 0.3},
                    t_height_case{"BelowFirst", {{0.2, 0.2}, {10, 0.3}}, 0.1, 0.2},
                    t_height_case{"Between", {{0.2, 0.2}, {10, 0.3}}, 5.1, 0.25},
                    t_height_case{"AtLast", {{0.2, 0.2}, {10, 0.3}}, 10.0, 0.3},
                    t_height_case{"AboveLast", {{0.2, 0.2}, {10, 0.3}}, 11.0, 0.3},
                    t_height_case{"SameHeightTakesLast", {{5, 1}, {5, 2}}, 5.0, 2.0},
                    t_height_case{"ThreeKeys", {{0, 0}, {10, 1}, {20, 0}}, 15.0, 0.5},
                    t_height_case{"OnInnerKey", {{0, 0}, {10, 1}, {20, 0}}, 10.0, 1.0},
                    t_height_case{
                        "ManyKeys", {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 25}, {6, 36}}, 4.5, 20.5},
                    t_height_case{"DuplicateInner", {{0, 0}, {5, 1}, {5, 3}, {10, 3}}, 5.0, 3.0}),
    caseName);

TEST(ValueAtHeightPlain, IntAndBoolWithoutKeys)
{
  Sample s;
  s.walls = 3;
  EXPECT_EQ(EnumerableSettings::valueAtHeight(1.0, s.rWalls), 3.0);
  EXPECT_EQ(EnumerableSettings::valueAtHeight(1.0, s.rBrim), 1.0);
  // The setting reads the live member: the same query gave 1.0 before this assignment and gives
  // 0.0 after it.
  s.brim = false;
  EXPECT_EQ(EnumerableSettings::valueAtHeight(1.0, s.rBrim), 0.0);
}

TEST(ValueAtHeightDeathTest, ContractViolationsStop)
{
  Sample s;
  // A text setting has no numeric value to return. EXPECT_EXIT runs the call in a child process,
  // so the test itself continues after the exit.
  EXPECT_EXIT(EnumerableSettings::valueAtHeight(1.0, s.rName), testing::ExitedWithCode(255),
              "ASSERT FAILED.*false");
  s.rDensity->key_values = {{0, 1}};
  // Keys and a field on the same setting conflict; a single texel is enough to make the field
  // count.
  s.rDensity->editRare().field.allocate(1, 1, 1);
  EXPECT_EXIT(EnumerableSettings::valueAtHeight(1.0, s.rDensity), testing::ExitedWithCode(255),
              "ASSERT FAILED.*false");
}

TEST(RatioAtHeight, PlainAndInterpolated)
{
  Sample s;
  t_Ratios plain = EnumerableSettings::ratioAtHeight(3.0, s.rMix);
  EXPECT_EQ(plain[0], 0.25f);
  EXPECT_EQ(plain[4], 9.0f);
  // Elements not written below are expected to be zero, which the check of r[2] relies on.
  t_Ratios a, b;
  a.data()[0] = 1;
  b.data()[1] = 1;
  s.rMix->editRare().key_ratios = {{0.0f, a}, {10.0f, b}};
  struct t_case
  {
    // Each component is blended separately: at 2.5 of 10 the weights are 0.75 for a and 0.25 for
    // b.
    double h;
    float r0, r1;
  } cases[] = {{2.5, 0.75f, 0.25f}, {-1, 1, 0}, {0, 1, 0}, {10, 0, 1}, {50, 0, 1}, {5, 0.5f, 0.5f}};
  for (const t_case &c : cases) {
    t_Ratios r = EnumerableSettings::ratioAtHeight(c.h, s.rMix);
    EXPECT_FLOAT_EQ(r[0], c.r0) << c.h;
    EXPECT_FLOAT_EQ(r[1], c.r1) << c.h;
    EXPECT_EQ(r[2], 0.0f);
  }
}

// The 2x1x1 field with bytes 0 and 255 over (0,0,0)-(10,1,1).
EnumerableSettings::t_Field twoTexels()
{
  EnumerableSettings::t_Field f;
  f.allocate(2, 1, 1);
  // Only the first byte carries the value. The 9s make a read of another byte show up as a wrong
  // result.
  f.at(0, 0, 0) = LibOrn::Math::v4b(0, 9, 9, 9);
  f.at(1, 0, 0) = LibOrn::Math::v4b(255, 9, 9, 9);
  return f;
}

TEST(ValueAtPosition, TrilinearAlongX)
{
  Sample s;
  s.rDensity->editRare().field = twoTexels();
  s.rDensity->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(0, 0, 0), LibOrn::Math::v3f(10, 1, 1));
  struct t_case
  {
    // The 10 mm box spans two texels, so the grid coordinate is x / 5, with texel 0 at 0 and texel
    // 1 at 1. At 1.25 it is 0.25, a byte of 63.75, which reads as 0.75 because byte 0 stands for
    // 1.0 and 255 for 0.0 here. From x = 5 on, the last texel holds.
    float x;
    double expected;
  } cases[] = {{0, 1.0}, {2.5f, 0.5}, {5, 0.0}, {10, 0.0}, {13, 0.0}, {-3, 1.0}, {1.25f, 0.75}};
  for (const t_case &c : cases) {
    EXPECT_NEAR(EnumerableSettings::valueAtPosition(LibOrn::Math::v3f(c.x, 0.5f, 0.5f), s.rDensity),
                c.expected, 1e-9)
        << "x = " << c.x;
  }
}

TEST(ValueAtPosition, TrilinearInThreeAxes)
{
  // 2x2x2 grid whose byte 0 is 100*i + 50*j + 20*k: trilinear sampling of a
  // linear function inside the grid is exact.
  EnumerableSettings::t_Field f;
  f.allocate(2, 2, 2);
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        // The largest sum is 170, so the cast to a byte loses nothing.
        f.at(i, j, k).x = (unsigned char)(100 * i + 50 * j + 20 * k);
      }
    }
  }
  EXPECT_NEAR(trilinear(f, 0.25f, 0.25f, 0.25f), 100 * 0.5 + 50 * 0.5 + 20 * 0.5, 1e-9);
  // The looser tolerance covers 0.3f, which is off by about 1.2e-8; scaled by 2 texels and 20 per
  // step, that is nearly 5e-7.
  EXPECT_NEAR(trilinear(f, 0.5f, 0.0f, 0.3f), 100 + 20 * 0.6, 1e-6);
  EXPECT_NEAR(trilinear(f, 2.0f, 2.0f, 2.0f), 170, 1e-9);
  EXPECT_NEAR(trilinear(f, -1.0f, -1.0f, -1.0f), 0, 1e-9);
}

TEST(ValueAtPosition, FlatBoxStaysInsideTheGrid)
{
  // A box that is flat on x (as a settings file may give) divides by zero:
  // the sample must still come from a border texel.
  Sample s;
  s.rDensity->editRare().field = twoTexels();
  s.rDensity->editRare().field_box_mm.mins = LibOrn::Math::v3f(5, 0, 0);
  s.rDensity->editRare().field_box_mm.maxs = LibOrn::Math::v3f(5, 1, 1);
  // On the flat axis these give -1/0, 0/0 and 1/0, that is minus infinity, NaN and infinity, and
  // the last position is NaN from the start.
  for (float x : {4.0f, 5.0f, 6.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const double r = EnumerableSettings::valueAtPosition(LibOrn::Math::v3f(x, 0.5f, 0.5f), s.rDensity);
    // Exact comparison on purpose: a blend of the two texels or a NaN result fails both sides.
    EXPECT_TRUE(r == 0.0 || r == 1.0) << x << " gave " << r;
  }
}

} // namespace
