// The plug-in object's identity and its per-brush settings.

#include "plugins/PluginBeadInfiller/tests/FakeFilamentHost.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(PluginBeadInfiller, NamesItselfAsTheFirstOfficialPlugin)
{
  PluginBeadInfiller p;
  EXPECT_EQ(p.name(), "Variable-width contouring");
  EXPECT_EQ(p.guid(), "3F2B8E6A-1C4D-4E7B-9A05-6D8C2E1F4B73");
  EXPECT_TRUE(
      std::regex_match(p.guid(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  // Only the length and the opening words are pinned, so an edit of the text that changes its
  // length fails here.
  EXPECT_EQ(p.comment().size(), 66u);
  EXPECT_EQ(p.comment().rfind("See article \"", 0), 0u);
  EXPECT_EQ(p.interfaceVersion(), "0.11");
  EXPECT_NE(p.createInfiller(), nullptr);
}

// With 13 brushes the last index has two digits, so the test also covers how the number is
// appended to keys and group names.
TEST(PluginBeadInfiller, RegistersFourSettingsPerBrushShownWithItsInfillType)
{
  FakeFilamentHost host(13);
  PluginBeadInfiller p;
  ASSERT_TRUE(p.addPluginSettings(host));
  struct t_Key
  {
    const char *key;
    EnumerableSettings::e_Type type;
    const char *label;
    int rank;
  };
  for (const t_Key &k :
       {t_Key{"vwc_num_beads_12", EnumerableSettings::e_Int, "Number of contours", 912},
        t_Key{"vwc_bead_min_width_mm_12", EnumerableSettings::e_Float, "Minimal perimeter width (mm)", 913},
        t_Key{"vwc_bead_max_width_mm_12", EnumerableSettings::e_Float, "Maximal perimeter width (mm)", 914},
        t_Key{"vwc_overtakes_brivo_12", EnumerableSettings::e_Bool, "Produce perimeter and shells", 914}}) {
    const auto s = host.getSetting(k.key);
    ASSERT_FALSE(s.isNull()) << k.key;
    EXPECT_EQ(s->type, k.type);
    EXPECT_EQ(s->group, "Brush_12");
    EXPECT_EQ(s->label, k.label);
    EXPECT_EQ(s->rank, k.rank);
    // Calling an empty std::function throws, so the predicate is checked before it is used.
    ASSERT_TRUE(bool(s->visible));
    // The predicate is asked again after each change, so it must read the current infill type and
    // not the one at registration.
    host.set("infill_type_12", std::string("Variable-width contouring"));
    EXPECT_TRUE(s->visible()) << k.key;
    host.set("infill_type_12", std::string("Progressive"));
    EXPECT_FALSE(s->visible()) << k.key;
  }
  EXPECT_TRUE(host.getSetting("vwc_num_beads_13").isNull());
  EXPECT_EQ(host.getSetting("vwc_num_beads_0")->tooltip,
            "Specifies the number of beads used during contouring.Zero beads means as many as possible.");
  // The limit is kept behind an untyped pointer; the cast has to match the setting's own type,
  // here int.
  EXPECT_EQ(*static_cast<int *>(host.getSetting("vwc_num_beads_0")->rawptr_max), 5000);
  EXPECT_EQ(host.value<int>("vwc_num_beads_3"), 4);
  EXPECT_FLOAT_EQ(host.value<float>("vwc_bead_min_width_mm_3"), 0.3f);
  EXPECT_FLOAT_EQ(host.value<float>("vwc_bead_max_width_mm_3"), 0.8f);
  host.set("vwc_overtakes_brivo_5", true);
  // Writing brush 5 must not reach a neighbour: the other twelve still read false.
  for (int b = 0; b < 13; ++b) {
    EXPECT_EQ(host.value<bool>("vwc_overtakes_brivo_" + std::to_string(b)), b == 5);
  }
  // A second registry with more brushes: the values of the existing ones stay.
  FakeFilamentHost larger(20);
  ASSERT_TRUE(p.addPluginSettings(larger));
  EXPECT_TRUE(larger.value<bool>("vwc_overtakes_brivo_5"));
  EXPECT_TRUE(host.value<bool>("vwc_overtakes_brivo_5")); // the first registry's pointers still hold
  EXPECT_EQ(larger.value<int>("vwc_num_beads_19"), 4);
}

// The plain base registry has no brushes; registering nothing still counts as success.
TEST(PluginBeadInfiller, NoBrushesNoSettings)
{
  EnumerableSettings none;
  PluginBeadInfiller p;
  EXPECT_TRUE(p.addPluginSettings(none));
  EXPECT_TRUE(none.getSetting("vwc_num_beads_0").isNull());
}

} // namespace
