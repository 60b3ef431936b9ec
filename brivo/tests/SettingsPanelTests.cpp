// The parts of the settings panel that need no window: the quick search,
// the icon names and brush numbers of groups, the normalisation of mixing
// ratios.

#include "brivo/SettingsPanel.h"
#include "libservices/Localization.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

typedef EnumerableSettings::t_setting_nfo t_Setting;

t_Setting record(const std::string &key, const std::string &label, std::vector<std::string> choices = {})
{
  t_Setting s;
  s.name = key;
  s.label = label;
  s.type = choices.empty() ? EnumerableSettings::e_Float : EnumerableSettings::e_Select;
  s.selections = choices;
  return s;
}

TEST(SettingSearch, WordsMatchKeysLabelsAndChoicesInAnyCaseOrAccent)
{
  const t_Setting speed = record("print_speed_mm_per_sec", "Print speed");
  const t_Setting accent = record("vitesse", "Vitesse d'impression rapide (Élevée)");
  const t_Setting choice = record("infill_type_0", "Infill", {"Grid", "SpEEd lines"});
  const t_Setting other = record("nozzle_diameter_mm", "Nozzle diameter");
  // A choice text of a setting that is not a choice is not searched.
  t_Setting notChoice = record("flag", "Flag", {"speed"});
  notChoice.type = EnumerableSettings::e_Bool;
  const t_Setting broken = record("bad\xff", "\xc3 broken label speed");
  struct Case
  {
    const char *text;
    std::vector<bool> expected; // speed, accent, choice, other, notChoice, broken
  } cases[] = {
      {"speed", {true, false, true, false, false, false}},
      {"SPEED", {true, false, true, false, false, false}},
      {"elevee", {false, true, false, false, false, false}},
      {"ÉLEVÉE", {false, true, false, false, false, false}},
      {"nozzle speed", {true, false, true, true, false, false}},
      {"   ", {false, false, false, false, false, false}},
      {"", {false, false, false, false, false, false}},
      // A search word that is not UTF-8 matches nothing and throws nothing.
      {"\xff\xfe", {false, false, false, false, false, false}},
  };
  SettingSearch search;
  for (const Case &c : cases) {
    search.setText(c.text);
    const t_Setting *all[] = {&speed, &accent, &choice, &other, &notChoice, &broken};
    for (size_t i = 0; i < 6; ++i) {
      bool matched = true;
      EXPECT_NO_THROW(matched = search.matches(*all[i]));
      EXPECT_EQ(matched, c.expected[i]) << "'" << c.text << "' on " << all[i]->name;
    }
  }
  // Folded texts are kept: a second search converts nothing new.
  search.setText("speed");
  const size_t cached = search.cachedTexts();
  EXPECT_GT(cached, 0u);
  search.matches(speed);
  EXPECT_EQ(search.cachedTexts(), cached);
  std::wstring out;
  EXPECT_FALSE(SettingSearch::fold("\xe2\x82", out));
  EXPECT_TRUE(out.empty());
}

TEST(SettingsPanelGroups, IconNamesBrushNumbersAndTooltips)
{
  struct Case
  {
    const char *group, *icon;
    int brush;
  } cases[] = {
      {"Brush_3", "Brush", 3},      {"Brush_255", "Brush", 255},
      {"Brush_256", "Brush", -1},   {"Extruder_1", "Extruder", -1},
      {"Printer", "Printer", -1},   {"Multi material", "Multi material", -1},
      {"Brush_", "Brush_", -1},     {"_3", "_3", -1},
      {"Brush_x", "Brush_x", -1},   {"My_group_12", "My_group", -1},
      {"Brush2_3", "Brush2_3", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SettingsPanel::groupIconName(c.group), c.icon) << c.group;
    EXPECT_EQ(SettingsPanel::brushGroupNumber(c.group), c.brush) << c.group;
  }
  EXPECT_EQ(SettingsPanel::iconTooltip("Brush 0"), "Brush");
  EXPECT_EQ(SettingsPanel::iconTooltip("Multi material"), "Multi");
  EXPECT_EQ(SettingsPanel::iconTooltip("Printer"), "Printer");
}

// A group's title is shown in the interface language: a numbered title by
// the translation of its name, its number kept.
TEST(SettingsPanelGroups, TitlesAreTranslatedByTheirNameWithTheirNumberKept)
{
  struct Case
  {
    const char *title, *key, *french;
  } cases[] = {
      {"Brush 3", "Brush", "Pinceau 3"},
      {"Extruder 12", "Extruder", "Extrudeur 12"},
      {"Multi material", "Multi material", "Multimat\xC3\xA9riau"},
      {"Printer", "Printer", "Printer"}, // no entry: the title as it is
      {"Brush 3a", "Brush 3a", "Brush 3a"},
      {"Brush ", "Brush ", "Brush "},
      {"", "", ""},
  };
  Localization loc;
  loc.addTranslation("fr", "Brush", "Pinceau");
  loc.addTranslation("fr", "Extruder", "Extrudeur");
  loc.addTranslation("fr", "Multi material", "Multimat\xC3\xA9riau");
  loc.setLanguage("fr");
  StaticLocalization::s_Localization = &loc;
  for (const Case &c : cases) {
    EXPECT_EQ(SettingsPanel::groupTitleKey(c.title), c.key) << c.title;
    EXPECT_EQ(SettingsPanel::translatedGroupTitle(c.title), c.french) << c.title;
  }
  StaticLocalization::s_Localization = nullptr;
}

TEST(SettingsPanelRatios, ComponentsSumToOneTheLastTakingTheRemainder)
{
  struct Case
  {
    std::vector<float> in, out;
  } cases[] = {
      {{0.7f, 0.5f, 0.2f}, {0.7f, 0.3f, 0.0f}},
      {{0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.6f}},
      {{0.0f, 0.0f}, {0.0f, 1.0f}},
      {{0.1f, 0.1f, 0.1f, 0.1f, 0.9f}, {0.1f, 0.1f, 0.1f, 0.1f, 0.6f}},
      {{1.5f, 0.3f, 0.3f, 0.3f, 0.3f}, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case &c : cases) {
    std::vector<float> v = c.in;
    SettingsPanel::normaliseRatios(v.data(), int(v.size()), nullptr, nullptr);
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_NEAR(v[i], c.out[i], 1e-6f) << "component " << i << " of case starting " << c.in[0];
    }
  }
  // Bounds apply first, per component.
  float v[3] = {0.9f, 0.0f, 0.0f};
  const float mins[3] = {0.0f, 0.2f, 0.0f}, maxs[3] = {0.5f, 1.0f, 1.0f};
  SettingsPanel::normaliseRatios(v, 3, mins, maxs);
  EXPECT_NEAR(v[0], 0.5f, 1e-6f);
  EXPECT_NEAR(v[1], 0.2f, 1e-6f);
  EXPECT_NEAR(v[2], 0.3f, 1e-6f);
}

} // namespace
