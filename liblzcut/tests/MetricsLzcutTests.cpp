// The laser-cutter settings: keys and groups, limits, the parameter dump
// and the per-user file.

#include "liblzcut/MetricsLzcut.h"

#include "brivo/tests/TestHome.h"
#include "libcsgtree/CSGTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

TEST(MetricsLzcut, DeclaresEightGlobalsAndTwoSettingsPerBrushWithoutPadding)
{
  // The 8 + 2 * 256 = 520 entries are exact, so adding or removing a setting means changing this
  // sum too.
  MetricsLzcut m;
  EXPECT_EQ(m.settings().size(), 8u + 2u * 256u);
  ASSERT_EQ(m.m_Brushes.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const std::string n = std::to_string(b);
    auto power = m.getSetting("flow_multiplier_" + n);
    auto speed = m.getSetting("speed_multiplier_" + n);
    ASSERT_FALSE(power.isNull()) << b;
    ASSERT_FALSE(speed.isNull()) << b;
    // A setting holds the address of the brush's own member, not of a copy. Anything that moved
    // the elements of m_Brushes after construction would leave these pointers aimed at the old
    // storage.
    EXPECT_EQ(power->rawptr, &m.m_Brushes[size_t(b)].power_multiplier);
    EXPECT_EQ(speed->rawptr, &m.m_Brushes[size_t(b)].speed_multiplier);
    EXPECT_EQ(power->group, "Brush_" + n);
    EXPECT_EQ(power->label, "Power multiplier");
    EXPECT_EQ(m.m_Brushes[size_t(b)].power_multiplier, 1.0f);
    EXPECT_EQ(m.m_Brushes[size_t(b)].speed_multiplier, 1.0f);
  }
  // Keys match as text, so "007" does not find brush 7, and 256 is one past the last brush.
  EXPECT_TRUE(m.getSetting("flow_multiplier_007").isNull());
  EXPECT_TRUE(m.getSetting("flow_multiplier_256").isNull());
  EXPECT_EQ(m.getSettingsFileName(), "lasercutter.lua");
}

TEST(MetricsLzcut, ValuesSetByKeyReachOnlyTheirMember)
{
  MetricsLzcut m;
  m.setValue<float>("speed_multiplier_12", 3.5f);
  for (int b = 0; b < 256; ++b) {
    // Every brush is checked, so a write that landed on a neighbour or on the other multiplier
    // would show up with its brush number.
    EXPECT_EQ(m.m_Brushes[size_t(b)].speed_multiplier, b == 12 ? 3.5f : 1.0f) << b;
    EXPECT_EQ(m.m_Brushes[size_t(b)].power_multiplier, 1.0f) << b;
  }
  m.setValue<float>("cut_speed_mm_per_sec", 7.0f);
  EXPECT_EQ(m.cut_speed_mm_per_sec, 7.0f);
}

// One row of the limits test. Where a key has no limit on a side, the value and its expected
// result are the same, as with 1e6 and 1e6.
struct t_LzcutLimitCase
{
  const char *key;
  float tooLow, lowest;   // a value below the minimum and what it becomes
  float tooHigh, highest; // a value above the maximum and what it becomes
};

class MetricsLzcutLimits : public ::testing::TestWithParam<t_LzcutLimitCase>
{
};

// Out-of-range values are pulled to the nearest limit rather than refused: 2000 for
// z_slicing_height_mm is stored as 1000. The result is read through rawptr, so the test sees the
// member itself.
TEST_P(MetricsLzcutLimits, ValuesAreHeldInTheirRange)
{
  const t_LzcutLimitCase &c = GetParam();
  MetricsLzcut m;
  auto s = m.getSetting(c.key);
  ASSERT_FALSE(s.isNull());
  m.setValue<float>(c.key, c.tooLow);
  EXPECT_EQ(*static_cast<float *>(s->rawptr), c.lowest);
  m.setValue<float>(c.key, c.tooHigh);
  EXPECT_EQ(*static_cast<float *>(s->rawptr), c.highest);
}

// The key doubles as the test's name. GoogleTest wants those unique and made of letters, digits
// and underscores, so a key can have just one row here.
INSTANTIATE_TEST_SUITE_P(
    Keys, MetricsLzcutLimits,
    ::testing::Values(t_LzcutLimitCase{"beam_diameter_mm", -1.0f, -1.0f, 1e6f, 1e6f}, // no limits
                      t_LzcutLimitCase{"bed_size_x_mm", -5.0f, 0.0f, 1e6f, 1e6f},
                      t_LzcutLimitCase{"bed_size_y_mm", -5.0f, 0.0f, 1e6f, 1e6f},
                      // 0 would stall the slicer and divide the beam offset by 0
                      t_LzcutLimitCase{"xy_mm_per_pixel", 0.0f, 0.001f, 1e6f, 1e6f},
                      t_LzcutLimitCase{"z_slicing_height_mm", 0.0f, 0.005f, 2000.0f, 1000.0f},
                      t_LzcutLimitCase{"cut_speed_mm_per_sec", 0.0f, 1.0f, 300.0f, 200.0f},
                      t_LzcutLimitCase{"perimeter_mm_per_sec", 0.0f, 1.0f, 300.0f, 200.0f},
                      t_LzcutLimitCase{"travel_speed_mm_per_sec", 0.0f, 1.0f, 300.0f, 200.0f},
                      t_LzcutLimitCase{"flow_multiplier_3", -1.0f, 0.0f, 5.0f, 2.0f},
                      t_LzcutLimitCase{"speed_multiplier_255", -1.0f, 0.0f, 50.0f, 10.0f}),
    [](const ::testing::TestParamInfo<t_LzcutLimitCase> &i) { return std::string(i.param.key); });

TEST(MetricsLzcut, GroupsSortByRankWithBrushesInNumericOrder)
{
  MetricsLzcut m;
  std::vector<std::string> groups;
  // A null tree is passed, so the groups have to come from the settings alone.
  m.getGroupsSortedByRankFromScene(MetricsLzcut::DHAutoPtr<CSGTree>(), groups);
  ASSERT_EQ(groups.size(), 3u + 256u);
  // "Cutter" and "Processing" share rank 0.
  EXPECT_EQ(std::min(groups[0], groups[1]), "Cutter");
  // Taking the minimum and maximum by name lets the two tied groups come in either order.
  EXPECT_EQ(std::max(groups[0], groups[1]), "Processing");
  EXPECT_EQ(groups[2], "Slicing");
  // Brush b sits at index 3 + b, so Brush_10 is at 13. Sorting by name would put it at index 5,
  // right after Brush_1.
  EXPECT_EQ(groups[3], "Brush_0");
  EXPECT_EQ(groups[5], "Brush_2");
  EXPECT_EQ(groups[13], "Brush_10");
  EXPECT_EQ(groups.back(), "Brush_255");
  // Within "Slicing": height, cutting speed, fill speed, travel speed.
  std::vector<std::pair<int, std::string>> slicing;
  for (const auto &s : m.groups().at("Slicing")) {
    // The rank goes first in the pair, so the sort follows it and uses the key only to break ties.
    slicing.emplace_back(s.second->rank, s.first);
  }
  std::sort(slicing.begin(), slicing.end());
  ASSERT_EQ(slicing.size(), 4u);
  EXPECT_EQ(slicing[0].second, "z_slicing_height_mm");
  EXPECT_EQ(slicing[3].second, "travel_speed_mm_per_sec");
}

TEST(MetricsLzcut, PrintParamsWritesSixteenAlignedLines)
{
  MetricsLzcut m;
  // A value other than the default shows that the dump reads the current members. Brush 3 is the
  // last one printed: 8 globals and 2 lines for each of brushes 0 to 3 make the 16 lines.
  m.m_Brushes[3].speed_multiplier = 2.5f;
  std::ostringstream out;
  m.printParams(out);
  const std::string expected = "beam_diameter_mm      : \t 0.1\n"
                               "bed_size_x_mm         : \t 400\n"
                               "bed_size_y_mm         : \t 400\n"
                               "xy_mm_per_pixel       : \t 0.025\n"
                               "z_slicing_height_mm   : \t 0.1\n"
                               "cut_speed_mm_per_sec   : \t 5\n"
                               "fill_speed_mm_per_sec  : \t 20\n"
                               "travel_speed_mm_per_sec: \t 120\n"
                               "brush0:power_multiplier      : \t 1\n"
                               "brush0:speed_muitplier       : \t 1\n"
                               "brush1:power_multiplier      : \t 1\n"
                               "brush1:speed_muitplier       : \t 1\n"
                               "brush2:power_multiplier      : \t 1\n"
                               "brush2:speed_muitplier       : \t 1\n"
                               "brush3:power_multiplier      : \t 1\n"
                               "brush3:speed_muitplier       : \t 2.5\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(MetricsLzcut, UserSettingsFileComesBackAtTheNextStart)
{
  TestHome home;
  {
    // This object is gone before the second is built, so the values seen later can only have come
    // through the file.
    MetricsLzcut first;
    first.beam_diameter_mm = 0.2f;
    first.m_Brushes[7].power_multiplier = 0.5f;
    ASSERT_TRUE(first.saveCustomSettings("", ""));
  }
  MetricsLzcut second;
  // Construction alone leaves the defaults in place; the file takes effect only with
  // loadUserSettings.
  EXPECT_EQ(second.beam_diameter_mm, 0.1f);
  second.loadUserSettings();
  EXPECT_EQ(second.beam_diameter_mm, 0.2f);
  EXPECT_EQ(second.m_Brushes[7].power_multiplier, 0.5f);
  EXPECT_EQ(second.m_Brushes[6].power_multiplier, 1.0f);
}

TEST(MetricsLzcut, BrokenUserSettingsFileKeepsTheDefaults)
{
  TestHome home;
  MetricsLzcut m;
  {
    // The inner scope closes the stream, and so flushes the text to disk, before the settings are
    // loaded.
    std::ofstream out(home.brivoFolder() + "lasercutter.lua");
    // The first line is valid and the second is not. Lua compiles a whole chunk before running it,
    // so the 0.3 must not get through.
    out << "beam_diameter_mm = 0.3\nthis is not lua (\n";
  }
  // The capture has to be in place before the load, since the error message that names the file is
  // expected on std::cerr.
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  m.loadUserSettings(); // must not throw
  EXPECT_EQ(m.beam_diameter_mm, 0.1f);
  EXPECT_NE(err.text().find("lasercutter.lua"), std::string::npos) << err.text();
}

TEST(MetricsLzcut, MissingUserSettingsFileChangesNothing)
{
  TestHome home;
  MetricsLzcut m;
  // No file was written in this home; an exception from the load would fail the test as well.
  m.loadUserSettings();
  EXPECT_EQ(m.xy_mm_per_pixel, 0.025f);
}
