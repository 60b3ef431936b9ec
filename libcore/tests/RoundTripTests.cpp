// A save and a load through each format keep every value, per-height key,
// ratio key and field (the XML format also the overhang block, which the Lua
// reader leaves alone by design).

#include "TestHelpers.h"

using namespace SettingsTest;

namespace {

class RoundTrip : public testing::TestWithParam<std::string>
{
};

// Every kind of content a settings file carries, with texts that need
// escaping in both formats.
void fill(Sample &a, bool xml)
{
  a.layer_height = 0.35f;
  a.speed = 61.25f;
  a.walls = 7;
  a.brim = false;
  a.name = "tab\tquote \" backslash \\ cr \r lf \n";
  if (!xml) {
    a.name += std::string(" zero ") + '\0' + "7 end"; // XML text cannot hold a zero byte
  }
  a.choice = 2;
  a.mix.data()[2] = 0.125f;
  a.rLayer->key_values = {{0.25, 0.1}, {12.5, 0.3}};
  a.rLayer->key_values_display_only = true;
  t_Ratios r;
  r.data()[3] = 0.75f;
  a.rMix->editRare().key_ratios = {{0.5f, r}, {3.0f, t_Ratios(0.2f)}};
  a.rDensity->editRare().field.allocate(4, 3, 2);
  for (uint32_t n = 0; n < a.rDensity->rare().field.size(); ++n) {
    a.rDensity->editRare().field[int(n)] = LibOrn::Math::v4b(n * 10, n, 255 - n, 3);
  }
  a.rDensity->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(-1.5f, 0, 2), LibOrn::Math::v3f(4, 5, 6.25f));
  t_Record pa = a.getSetting("overhang_points");
  t_overhang_point p;
  p.pos = LibOrn::Math::v2i(-7, 9);
  p.free_distance = 3.5f;
  pa->editRare().overhang_points = {p, p};
  pa->editRare().overhang_points_slices = {{0, 0.2}, {0.2, 0.4}, {0.4, 0.6}};
  pa->editRare().overhang_points_xy_mm_per_int = 0.001f;
}

TEST_P(RoundTrip, KeepsEveryKeyValueRatioAndField)
{
  const bool xml = GetParam() == "xml";
  TempFolder tmp;
  const std::string file = tmp.file("rt." + GetParam());
  Sample a;
  a.addOverhangPointList("overhang_points", "Supports");
  fill(a, xml);
  Sample b;
  t_Record pb = b.addOverhangPointList("overhang_points", "Supports");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(a.saveSettings(file, "round trip"));
  ASSERT_TRUE(b.loadSettings(file));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.layer_height, 0.35f);
  EXPECT_EQ(b.speed, 61.25f);
  EXPECT_EQ(b.walls, 7);
  EXPECT_FALSE(b.brim);
  EXPECT_EQ(b.name, a.name);
  EXPECT_EQ(b.choice, 2);
  EXPECT_EQ(b.mix[2], 0.125f);
  EXPECT_EQ(b.rLayer->key_values,
            (std::vector<std::pair<double, double>>{{0.25, double(0.1f)}, {12.5, double(0.3f)}}));
  EXPECT_TRUE(b.rLayer->key_values_display_only);
  ASSERT_EQ(b.rMix->rare().key_ratios.size(), 2u);
  EXPECT_EQ(b.rMix->rare().key_ratios[0].first, 0.5f);
  EXPECT_EQ(b.rMix->rare().key_ratios[0].second[3], 0.75f);
  EXPECT_FLOAT_EQ(b.rMix->rare().key_ratios[1].second[4], 0.2f);
  ASSERT_EQ(b.rDensity->rare().field.size(), 24u);
  EXPECT_EQ(b.rDensity->rare().field.xsize(), 4u);
  EXPECT_EQ(b.rDensity->rare().field.ysize(), 3u);
  for (uint32_t n = 0; n < 24; ++n) {
    EXPECT_EQ(b.rDensity->rare().field[int(n)], a.rDensity->rare().field[int(n)]);
  }
  EXPECT_EQ(b.rDensity->rare().field_box_mm.mins, LibOrn::Math::v3f(-1.5f, 0, 2));
  EXPECT_EQ(b.rDensity->rare().field_box_mm.maxs, LibOrn::Math::v3f(4, 5, 6.25f));
  if (xml) {
    ASSERT_EQ(pb->rare().overhang_points.size(), 2u);
    EXPECT_EQ(pb->rare().overhang_points[1].pos, LibOrn::Math::v2i(-7, 9));
    EXPECT_EQ(pb->rare().overhang_points[1].free_distance, 3.5f);
    ASSERT_EQ(pb->rare().overhang_points_slices.size(), 3u);
    EXPECT_EQ(pb->rare().overhang_points_slices[2].top, 0.6);
    EXPECT_EQ(pb->rare().overhang_points_xy_mm_per_int, 0.001f);
  } else {
    EXPECT_TRUE(pb->rare().overhang_points.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, testing::Values("xml", "lua"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

TEST(ValueSnapshot, PutsBackEveryValueKeyFieldAndPointListExactly)
{
  Sample a;
  t_Record points = a.addOverhangPointList("overhang_points", "Supports");
  a.speed = 1.0f / 3.0f; // no text form needed: the bits come back
  const Sample fresh;
  const EnumerableSettings::ValueSnapshot kept = a.captureValues();
  fill(a, false);
  float later = 4.0f;
  a.addSetting<float>(&later, "declared_later", "Later", "Slicing", "", 0, nullptr,
                      EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  later = 5.0f;
  a.restoreValues(kept);
  EXPECT_EQ(a.layer_height, fresh.layer_height);
  EXPECT_EQ(a.speed, 1.0f / 3.0f);
  EXPECT_EQ(a.walls, fresh.walls);
  EXPECT_EQ(a.brim, fresh.brim);
  EXPECT_EQ(a.name, fresh.name);
  EXPECT_EQ(a.choice, fresh.choice);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.mix[i], fresh.mix[i]) << i;
  }
  EXPECT_TRUE(a.rLayer->key_values.empty());
  EXPECT_FALSE(a.rLayer->key_values_display_only);
  EXPECT_TRUE(a.rMix->rare().key_ratios.empty());
  EXPECT_FALSE(a.rDensity->hasField());
  EXPECT_TRUE(points->rare().overhang_points.empty());
  EXPECT_TRUE(points->rare().overhang_points_slices.empty());
  EXPECT_EQ(later, 5.0f); // not in the snapshot: left alone

  // And the other way: a field, keys and points captured come back after
  // the scripts dropped them.
  fill(a, false);
  const EnumerableSettings::ValueSnapshot filled = a.captureValues();
  a.rDensity->editRare().field = EnumerableSettings::t_Field();
  a.rLayer->key_values.clear();
  points->editRare().overhang_points.clear();
  a.name = "changed";
  a.restoreValues(filled);
  EXPECT_EQ(a.rDensity->rare().field.size(), 24u);
  EXPECT_EQ(a.rDensity->rare().field[5], LibOrn::Math::v4b(50, 5, 250, 3));
  EXPECT_EQ(a.rLayer->key_values.size(), 2u);
  EXPECT_EQ(points->rare().overhang_points.size(), 2u);
  EXPECT_EQ(a.name.substr(0, 4), "tab\t");
}

TEST(ValueSnapshot, KeptRecordsComeBackAsFirstKeptAndNothingElseMoves)
{
  Sample a;
  const Sample fresh;
  EnumerableSettings::ValueSnapshot kept;
  kept.keep(a.rLayer);
  a.layer_height = 0.5f;
  kept.keep(a.rLayer); // already held: still the first value
  a.rLayer->key_values = {{1.0, 0.1}};
  a.speed = 77.0f; // not kept: stays
  // Two records on one variable, kept at different times: the variable
  // ends as it was before either change.
  int shared = 1;
  auto first = a.addSetting<int>(&shared, "shared_a", "A", "Slicing", "", 0, nullptr,
                                 EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  auto second = a.addSetting<int>(&shared, "shared_b", "B", "Slicing", "", 0, nullptr,
                                  EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
  kept.keep(second);
  shared = 2;
  kept.keep(first);
  shared = 3;
  // A record removed since it was kept is left alone.
  kept.keep(a.rWalls);
  a.removeSetting("num_shells");
  a.walls = 9;
  a.restoreValues(kept);
  EXPECT_EQ(a.layer_height, fresh.layer_height);
  EXPECT_TRUE(a.rLayer->key_values.empty());
  EXPECT_EQ(a.speed, 77.0f);
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(a.walls, 9);
}

} // namespace
