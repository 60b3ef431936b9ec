// The resin settings: export-format choice, deposition light values, the
// per-brush keys, declarations, visibility rules and reset.

#include "libdlp/MetricsDLP.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The declaration table below takes its types, flags and units from this interface, so the alias
// keeps the rows short.
typedef BrivoInterface::EnumerableSettingsInterface I;

// A setting without a `visible` predicate counts as shown. An unknown key records a failure here
// and then also answers true: the null test comes first in the return, so a null setting is never
// dereferenced, and a mistyped key cannot pass as a hidden one.
bool shown(const MetricsDLP &m, const std::string &key)
{
  auto s = m.getSetting(key);
  EXPECT_FALSE(s.isNull()) << key;
  return s.isNull() || !s->visible || s->visible();
}

// Sets an environment variable for the lifetime of the object, then
// restores it.
class ScopedHome
{
public:
  // The new value stays in force until the object goes out of scope, so whatever has to look under
  // the given home must run within that scope.
  explicit ScopedHome(const std::string &home)
  {
    const char *old = getenv("HOME");
    // The text is copied before `setenv` runs, since that call may invalidate the pointer `getenv`
    // returned. A null pointer cannot initialise a string, so an unset variable is kept as an
    // empty one.
    m_Old = old != nullptr ? old : "";
    setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() { setenv("HOME", m_Old.c_str(), 1); }

private:
  std::string m_Old;
};

} // namespace

// The constructor's third argument picks the list. The `index_` members are positions in the list
// chosen, with -1 for a format that is not in it, so the same number means different formats: 2 is
// "png" in the short list and "ctb" in the full one.
TEST(MetricsDLP, ExportFormatsDependOnTheFullListFlag)
{
  MetricsDLP shortList("en", "s.txt", false);
  EXPECT_EQ(shortList.export_format_choices, (std::vector<std::string>{"wow", "b9j", "png"}));
  EXPECT_EQ(shortList.index_png, 2);
  EXPECT_EQ(shortList.index_cbddlp_v2, -1);
  EXPECT_EQ(shortList.index_ctb, -1);
  EXPECT_EQ(shortList.index_phz, -1);
  // The setting offers exactly the list the indices refer to; were the two to differ, a selected
  // position would name another format.
  EXPECT_EQ(shortList.getSetting("export_format")->selections, shortList.export_format_choices);

  MetricsDLP full("en", "s.txt", true);
  EXPECT_EQ(full.export_format_choices,
            (std::vector<std::string>{"cbddlp", "cbddlp v2", "ctb", "phz", "wow", "b9j", "png"}));
  EXPECT_EQ(full.index_cbddlp_v2, 1);
  EXPECT_EQ(full.index_ctb, 2);
  EXPECT_EQ(full.index_phz, 3);
  EXPECT_EQ(full.index_png, 6);
  EXPECT_EQ(full.getSetting("export_format")->selections, full.export_format_choices);

  // The chosen entry's name selects the writer; a position from the other
  // list names none.
  full.export_format = 2;
  EXPECT_EQ(full.exportFormatName(), "ctb");
  // Position 5 is "b9j" in the full list but lies past the three entries of the short one, so the
  // answer is the empty name and not a read out of range.
  shortList.export_format = 5;
  EXPECT_EQ(shortList.exportFormatName(), "");
  // -1 is also what the index of an absent format holds, yet it must not name a format.
  shortList.export_format = -1;
  EXPECT_EQ(shortList.exportFormatName(), "");
}

// One label with the antialiasing switch, and the light value expected for the two together.
struct t_DepositionCase
{
  const char *label;
  bool antialiasing;
  int value;
};

class DepositionValue : public testing::TestWithParam<t_DepositionCase>
{
};

TEST_P(DepositionValue, AnswersTheLightOfTheLabel)
{
  MetricsDLP m("en", "s.txt", false);
  m.use_antialiasing = GetParam().antialiasing;
  EXPECT_EQ(m.depositionValue(GetParam().label), GetParam().value);
}

// Without antialiasing the known labels have their own values, and the match is case-sensitive:
// "Shell" gives 0, as an unknown label does. With antialiasing only "empty" stays 0 among these
// rows; "shell" rises from 64 to 255, and even an unknown label gives 255.
INSTANTIATE_TEST_SUITE_P(
    Labels, DepositionValue,
    testing::Values(t_DepositionCase{"empty", false, 0}, t_DepositionCase{"min_light", false, 1},
                    t_DepositionCase{"shell", false, 64}, t_DepositionCase{"cover", false, 160},
                    t_DepositionCase{"support", false, 128}, t_DepositionCase{"infill", false, 255},
                    t_DepositionCase{"Shell", false, 0}, t_DepositionCase{"unknown", false, 0},
                    t_DepositionCase{"empty", true, 0}, t_DepositionCase{"shell", true, 255},
                    t_DepositionCase{"min_light", true, 255}, t_DepositionCase{"unknown", true, 255}));

TEST(MetricsDLP, EveryBrushHasEighteenKeysInItsOwnGroup)
{
  MetricsDLP m("en", "s.txt", true);
  // 44 settings that belong to no brush plus 18 for each of the 256 brushes, 4652 in all. Adding
  // or removing a setting changes this sum.
  EXPECT_EQ(m.settings().size(), 44u + 256u * 18u);
  // The order matters: the loop below expects each key's rank to be its place in this list, from 1
  // for `add_infill_` to 18 for `phasor_seed_`.
  const char *prefixes[] = {"add_infill_",           "infill_thickness_mm_",
                            "cover_thickness_mm_",   "perimeter_thickness_mm_",
                            "infill_type_",          "labeling_mm_per_pixel_",
                            "labeling_x_offset_mm_", "labeling_y_offset_mm_",
                            "infill_percentage_",    "kgon_min_angle_",
                            "kgon_norm_alpha_",      "kgon_x_shrink_",
                            "infill_angle_",         "pfoam_min_percentage_",
                            "phasor_infill_theta_",  "phasor_infill_phi_",
                            "phasor_infill_iso_",    "phasor_seed_"};
  // The first and last brush and two in between stand for the 256.
  for (int b : {0, 7, 42, 255}) {
    const std::string group = "Brush_" + std::to_string(b);
    // Rank 0 belongs to "Slicing", so brush b takes b + 1. Brush 255 gets 256, and "Supports"
    // follows at 257.
    EXPECT_EQ(m.groupRanks().at(group), b + 1);
    int rank = 1;
    for (const char *p : prefixes) {
      auto s = m.getSetting(p + std::to_string(b));
      // This asserts rather than expects, because the next lines dereference the setting.
      ASSERT_FALSE(s.isNull()) << p << b;
      EXPECT_EQ(s->group, group);
      EXPECT_EQ(s->rank, rank++);
    }
    // Together with the 18 keys found above, this size rules out any further key in the group.
    EXPECT_EQ(m.groups().at(group).size(), 18u);
  }
  // Keys carry the brush number without leading zeros, and the numbers end at 255.
  EXPECT_TRUE(m.getSetting("infill_type_042").isNull());
  EXPECT_TRUE(m.getSetting("infill_type_256").isNull());
  EXPECT_EQ(m.groupRanks().at("Slicing"), 0);
  EXPECT_EQ(m.groupRanks().at("Supports"), 257);
  EXPECT_EQ(m.groupRanks().at("Printer"), 258);
  EXPECT_EQ(m.groupRanks().at("Processing"), 259);
  // Without custom infillers the choice holds the five built-in patterns.
  EXPECT_EQ(m.getSetting("infill_type_42")->selections,
            (std::vector<std::string>{"Automatic", "Progressive", "Cubic", "Polyfoam", "Phasor"}));
}

struct t_DeclarationCase
{
  const char *key;
  I::e_Type type;
  // A plain int, as a row may combine several flags, such as `I::e_Hidden | I::e_Size`; the test
  // casts the setting's flags to int to compare them.
  int flags;
  I::e_Units units;
  const char *group;
  int rank;
  const char *label;
};

class Declaration : public testing::TestWithParam<t_DeclarationCase>
{
};

TEST_P(Declaration, HasItsTypeFlagsUnitGroupRankAndLabel)
{
  // One instance serves all rows, which spares registering thousands of settings again for each.
  // That works because the rows only read from it; a row that changed a setting would affect those
  // after it.
  static MetricsDLP m("en", "s.txt", true);
  const t_DeclarationCase &c = GetParam();
  auto s = m.getSetting(c.key);
  ASSERT_FALSE(s.isNull());
  EXPECT_EQ(s->type, c.type);
  EXPECT_EQ(int(s->flags), c.flags);
  EXPECT_EQ(s->units, c.units);
  EXPECT_EQ(s->group, c.group);
  EXPECT_EQ(s->rank, c.rank);
  EXPECT_EQ(s->label, c.label);
}

// The rows sample the "Printer", "Slicing", "Processing" and "Supports" groups and one brush. The
// brush ranks repeat the order of the prefix list above, where `infill_percentage_` is ninth, so
// moving a brush key means changing both places.
INSTANTIATE_TEST_SUITE_P(
    Keys, Declaration,
    testing::Values(t_DeclarationCase{"bed_size_x_mm", I::e_Float, I::e_Size, I::e_NoUnit, "Printer", 1,
                                      "Bed size x (mm)"},
                    t_DeclarationCase{"bed_part_offset_y_mm", I::e_Float, 2, I::e_Millimeters, "Printer", 7,
                                      "Part offset wrt. bed center y (mm)"},
                    t_DeclarationCase{"projection_type", I::e_Int, 2, I::e_NoUnit, "Printer", 8,
                                      "Projector type: 1 means LCD_MIRROR and 0 means CAST"},
                    t_DeclarationCase{"export_format", I::e_Select, 0, I::e_NoUnit, "Printer", 9,
                                      "Export format"},
                    t_DeclarationCase{"z_layer_height_mm", I::e_Float, I::e_Size, I::e_NoUnit, "Slicing", 1,
                                      "Layer thickness (mm)"},
                    t_DeclarationCase{"num_bottom_layers", I::e_Int, 0, I::e_NoUnit, "Slicing", 5,
                                      "Number of bottom layers"},
                    t_DeclarationCase{"vat_lift_distance_mm", I::e_Float, 0, I::e_Millimeters, "Slicing", 10,
                                      "Lift distance from resin vat (mm)"},
                    t_DeclarationCase{"antialising_level", I::e_Select, 0, I::e_NoUnit, "Slicing", 17,
                                      "Anti-aliasing level"},
                    t_DeclarationCase{"xy_mm_per_pixel", I::e_Float, I::e_Hidden | I::e_Size, I::e_NoUnit,
                                      "Processing", 2, "Discretization step in xy (mm)"},
                    t_DeclarationCase{"max_voxelization_res", I::e_Int, 2, I::e_NoUnit, "Supports", 9,
                                      "Maximum voxelization resolution"},
                    t_DeclarationCase{"pillar_base_width_factor", I::e_Int, 0, I::e_Millimeters, "Supports",
                                      11, "Pillar base width"},
                    t_DeclarationCase{"cover_thickness_mm_3", I::e_Float, I::e_Hidden | I::e_Size,
                                      I::e_NoUnit, "Brush_3", 3, "Cover thickness (mm)"},
                    t_DeclarationCase{"infill_percentage_3", I::e_Float, 0, I::e_Percent, "Brush_3", 9,
                                      "Infill percentage (%)"},
                    t_DeclarationCase{"kgon_x_shrink_3", I::e_Float, 5, I::e_NoUnit, "Brush_3", 12,
                                      "Degree of anisotropy"},
                    t_DeclarationCase{"infill_angle_3", I::e_Float, 5, I::e_Degrees, "Brush_3", 13,
                                      "Direction of anisotropy"},
                    t_DeclarationCase{"phasor_infill_iso_3", I::e_Float, 4, I::e_Percent, "Brush_3", 17,
                                      "Phasor isotropy"},
                    t_DeclarationCase{"phasor_seed_3", I::e_Int, 2, I::e_NoUnit, "Brush_3", 18,
                                      "Kernel distribution seed"}));

// Values reach the members through the registry, clamped by their limits.
TEST(MetricsDLP, RegistryWritesTheMembersWithinTheirLimits)
{
  MetricsDLP m("en", "s.txt", true);
  m.setValue<float>("exposure_time_sec", 12.5f);
  EXPECT_EQ(m.exposure_time_sec, 12.5f);
  // Above the upper limit: 100 is stored as 30, not refused.
  m.setValue<float>("z_speed_mm_per_sec", 100.0f);
  EXPECT_EQ(m.z_speed_mm_per_sec, 30.0f);
  // Below the lower limit: 10 is raised to 100.
  m.setValue<float>("resolution_x", 10.0f);
  EXPECT_EQ(m.resolution_x, 100.0f);
  m.setValue<float>("infill_thickness_mm_200", 9.0f);
  EXPECT_EQ(m.brushes[200].infill_thickness_mm, 5.0f);
  // The accessor has to answer the clamped 5, not the 9 that was passed.
  EXPECT_EQ(m.infillerWallThickness_mm(200), 5.0f);
  m.setValue<int>("phasor_seed_9", 5000);
  EXPECT_EQ(m.m_BrushInfillParameters[9].phasor_seed, 1000);
  // A selection is set by its text but stored as a position: "Phasor" is the fifth pattern, hence
  // 4.
  m.setStringValue("infill_type_12", "Phasor", true);
  EXPECT_EQ(m.m_BrushInfillParameters[12].infill_type, 4);
  // "phz" is at 3 only in the full list, which is why this test builds the settings with it.
  m.setStringValue("export_format", "phz", true);
  EXPECT_EQ(m.export_format, 3);
}

TEST(MetricsDLP, ClearSettingsResetsFormatAndBrushes)
{
  MetricsDLP m("en", "s.txt", true);
  m.export_format = 5;
  m.brushes[17].add_infill = true;
  m.brushes[17].cover_thickness_mm = 2.0f;
  m.m_BrushInfillParameters[17].infill_percentage = 60.0f;
  m.exposure_time_sec = 3.0f;
  // The address is kept to show that the reset works in place. Replacing or reallocating the
  // vector would leave pointers to the old records dangling.
  const MetricsDLP::t_Brush *before = &m.brushes[17];
  m.clearSettings();
  EXPECT_EQ(m.export_format, 0);
  EXPECT_EQ(m.brushes.size(), 256u);
  EXPECT_EQ(&m.brushes[17], before); // the registry still points at the records
  // The walk covers all 256 records, not just the one changed above.
  for (const MetricsDLP::t_Brush &b : m.brushes) {
    EXPECT_FALSE(b.add_infill);
    EXPECT_EQ(b.infill_thickness_mm, 0.5f);
    EXPECT_EQ(b.perimeter_thickness_mm, 0.5f);
    EXPECT_EQ(b.cover_thickness_mm, 0.5f);
  }
  EXPECT_EQ(m.m_BrushInfillParameters[17].infill_percentage, 20.0f);
  EXPECT_EQ(m.exposure_time_sec, 3.0f); // not a value the reset owns
  EXPECT_EQ(m.bed_size_x_mm, 100.0f);
  EXPECT_EQ(m.z_layer_height_mm, 0.2f);
  // The phasor values get defaults inside their limits.
  const MetricsAM::t_BrushInfillParameters &p = m.m_BrushInfillParameters[17];
  EXPECT_GE(p.phasor_infill_iso, 0.0f);
  EXPECT_LE(p.phasor_infill_iso, 100.0f);
  EXPECT_GE(p.phasor_seed, 1);
  EXPECT_LE(p.phasor_seed, 1000);
}

// ---- Visibility ------------------------------------------------------------

struct t_VisibilityCase
{
  // Becomes the last part of the test's name, so it has to be unique among the rows and made of
  // letters, digits or underscores.
  const char *name;
  // Decides what a format position in `setup` means: 2 is "png" when false and "ctb" when true.
  bool fullList;
  std::function<void(MetricsDLP &)> setup;
  const char *key;
  bool shown;
};

class Visibility : public testing::TestWithParam<t_VisibilityCase>
{
};

TEST_P(Visibility, FollowsTheRule)
{
  MetricsDLP m("en", "s.txt", GetParam().fullList);
  // The members change after construction, so the answer below has to come from their current
  // values and not from a state fixed when the settings were declared.
  GetParam().setup(m);
  EXPECT_EQ(shown(m, GetParam().key), GetParam().shown);
}

namespace {

// Writes the member directly instead of going through the registry, so a position outside the
// list, such as -1, can be tried too. The values are captured by copy because the returned
// function outlives this call.
std::function<void(MetricsDLP &)> choose(int format, bool aa = false)
{
  return [format, aa](MetricsDLP &m) {
    m.export_format = format;
    m.use_antialiasing = aa;
  };
}

// The type is set even when infill is off. This lets a row tell rules that look at the type alone
// from those that need `add_infill` as well.
std::function<void(MetricsDLP &)> brush(int b, bool addInfill, int type)
{
  return [=](MetricsDLP &m) {
    m.brushes[size_t(b)].add_infill = addInfill;
    m.m_BrushInfillParameters[size_t(b)].infill_type = type;
  };
}

// The two switches are set independently, so a rule that needs both can be tried with either one
// missing.
std::function<void(MetricsDLP &)> supports(bool on, bool lift)
{
  return [=](MetricsDLP &m) {
    m.gen_supports = on;
    m.lift_print = lift;
  };
}

} // namespace

// In the short list the indices of "cbddlp v2", "ctb" and "phz" are all -1, so a stray -1 equals
// them; the row for it requires that this does not count as a match. Among the brush rows, the
// polyfoam percentage shows for type 3 even with infill off, while `infill_percentage_9` needs
// infill on. The last row changes brush 9 and asks about brush 10, so a rule bound to the wrong
// brush shows up.
INSTANTIATE_TEST_SUITE_P(
    Rules, Visibility,
    testing::Values(
        t_VisibilityCase{"ShortListWowHidesDutyCycle", false, choose(0), "pwm_duty_cycle_uv", false},
        t_VisibilityCase{"ShortListPngShowsAntialiasing", false, choose(2), "use_antialiasing", true},
        t_VisibilityCase{"ShortListWowHidesAntialiasing", false, choose(0), "use_antialiasing", false},
        t_VisibilityCase{"StrayMinusOneMatchesNoFormat", false, choose(-1), "retract_speed_mm_per_m", false},
        t_VisibilityCase{"CbddlpHidesLift", true, choose(0), "vat_lift_distance_mm", false},
        t_VisibilityCase{"CbddlpHidesAntialiasing", true, choose(0), "use_antialiasing", false},
        t_VisibilityCase{"CbddlpV2ShowsLift", true, choose(1), "vat_lift_distance_mm", true},
        t_VisibilityCase{"CtbShowsDutyCycle", true, choose(2), "bottom_layers_pwm_duty_cycle_uv", true},
        t_VisibilityCase{"PhzShowsRetract", true, choose(3), "bottom_layers_retract_speed_mm_per_m", true},
        t_VisibilityCase{"PhzShowsAntialiasing", true, choose(3), "use_antialiasing", true},
        t_VisibilityCase{"PngHidesLift", true, choose(6), "lift_speed_mm_per_m", false},
        t_VisibilityCase{"LevelNeedsAntialiasingOn", true, choose(2, false), "antialising_level", false},
        t_VisibilityCase{"LevelShownWithAntialiasing", true, choose(2, true), "antialising_level", true},
        t_VisibilityCase{"LevelShownForPng", true, choose(6, true), "antialising_level", true},
        t_VisibilityCase{"LevelHiddenForWowEvenWithAntialiasing", true, choose(4, true), "antialising_level",
                         false},
        t_VisibilityCase{"ExposureAlwaysShown", true, choose(4), "exposure_time_sec", true},
        t_VisibilityCase{"SupportSwitchAlwaysShown", true, supports(false, false), "gen_supports", true},
        t_VisibilityCase{"SupportsOffHideAngle", true, supports(false, false), "overhang_angle", false},
        t_VisibilityCase{"SupportsOnShowAngle", true, supports(true, false), "overhang_angle", true},
        t_VisibilityCase{"LiftDistanceNeedsLift", true, supports(true, false), "lift_distance_mm", false},
        t_VisibilityCase{"LiftDistanceWithLift", true, supports(true, true), "lift_distance_mm", true},
        t_VisibilityCase{"RaftNeedsSupports", true, supports(false, true), "gen_raft", false},
        t_VisibilityCase{"RaftWithSupportsAndLift", true, supports(true, true), "gen_raft", true},
        t_VisibilityCase{"AddInfillAlwaysShown", true, brush(9, false, 0), "add_infill_9", true},
        t_VisibilityCase{"PerimeterAlwaysShown", true, brush(9, false, 0), "perimeter_thickness_mm_9", true},
        t_VisibilityCase{"InfillTypeNeedsAddInfill", true, brush(9, false, 0), "infill_type_9", false},
        t_VisibilityCase{"InfillTypeWithAddInfill", true, brush(9, true, 0), "infill_type_9", true},
        t_VisibilityCase{"InfillThicknessWithAddInfill", true, brush(9, true, 0), "infill_thickness_mm_9",
                         true},
        t_VisibilityCase{"PercentageWithAddInfill", true, brush(9, true, 2), "infill_percentage_9", true},
        t_VisibilityCase{"PercentageNeedsAddInfill", true, brush(9, false, 2), "infill_percentage_9", false},
        t_VisibilityCase{"PolyfoamShowsKgon", true, brush(9, true, 3), "kgon_min_angle_9", true},
        t_VisibilityCase{"PolyfoamShowsFoamPercentage", true, brush(9, false, 3), "pfoam_min_percentage_9",
                         true},
        t_VisibilityCase{"PolyfoamHidesPhasor", true, brush(9, true, 3), "phasor_infill_theta_9", false},
        t_VisibilityCase{"PhasorShowsPhasor", true, brush(9, true, 4), "phasor_infill_iso_9", true},
        t_VisibilityCase{"PhasorHidesKgon", true, brush(9, true, 4), "infill_angle_9", false},
        t_VisibilityCase{"CubicHidesBoth", true, brush(9, true, 2), "kgon_norm_alpha_9", false},
        t_VisibilityCase{"BuiltInHidesImageSettings", true, brush(9, true, 1), "labeling_mm_per_pixel_9",
                         false},
        t_VisibilityCase{"OtherBrushUnaffected", true, brush(9, true, 4), "phasor_infill_iso_10", false}),
    [](const testing::TestParamInfo<t_VisibilityCase> &info) { return std::string(info.param.name); });

// A cells-image infiller found in the per-user folder joins the choice
// list; choosing it shows the image settings and hides the percentage,
// whether or not infill is added.
TEST(MetricsDLP, CellsImageInfillerShowsItsImageSettings)
{
  LibOrnTest::TempFolder home;
  const std::string dots = home / ".brivo/brivo-infillers/dots";
  std::filesystem::create_directories(dots);
  // The temporary stream closes at the end of the statement, so the file exists before the
  // settings are built. Its text is no image: being there under this name is enough for the
  // infiller to be listed.
  std::ofstream(dots + "/cells.png") << "not read here";
  // Has to come before `m`, whose constructor looks for infillers under HOME. Being declared after
  // `home`, it is destroyed first, so the variable is restored before the folder object goes.
  ScopedHome scoped(home.path());
  // Keeps what the constructor prints out of the test's output; the captured text is dropped.
  testing::internal::CaptureStdout();
  MetricsDLP m("en", "s.txt", true);
  testing::internal::GetCapturedStdout();
  // Five built-in patterns and the one found. The check asserts because entry 5 is read next.
  ASSERT_EQ(m.infillTypeChoices().size(), 6u);
  EXPECT_EQ(m.infillTypeChoices()[5], "dots");
  EXPECT_EQ(m.getSetting("infill_type_0")->selections.size(), 6u);
  // Position 5 is "dots", the first after the built-in patterns 0 to 4.
  m.m_BrushInfillParameters[4].infill_type = 5;
  m.brushes[4].add_infill = true;
  EXPECT_TRUE(shown(m, "labeling_mm_per_pixel_4"));
  EXPECT_TRUE(shown(m, "labeling_y_offset_mm_4"));
  // Infill is on here, which is enough to show the percentage for a pattern like "Cubic", so it is
  // the cells image that hides it.
  EXPECT_FALSE(shown(m, "infill_percentage_4"));
  m.brushes[4].add_infill = false;
  EXPECT_TRUE(shown(m, "labeling_x_offset_mm_4"));
}
