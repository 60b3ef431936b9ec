// The registry of the FDM settings: the golden dump of every declaration of
// brush 0, extruder 0 and the globals, the families, shared bounds,
// defaults, visibility, accessors and the parameter listing.

#include "FdmTestHelpers.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include <cstdlib>
#include <functional>
#include <sstream>

using namespace FdmTest;
// Each test builds its own settings object through make() and checks it in one of three ways: a
// text dump held against a stored file, single settings looked up by key, or the text printParams
// writes. Tests that rely on defaults call clearSettings before changing anything. They then write
// straight into the object's members and read the effect back through getSetting, because bounds
// are reached by pointer and visibility by callback, so both show the state at the moment of
// asking. The helpers in the unnamed namespace serve the dump alone.
typedef BrivoInterface::EnumerableSettingsInterface I;

namespace {

std::string boundText(const EnumerableSettings::t_setting_nfo &s, void *bound)
{
  // Tested before the type, so a setting without a bound gives "-" whatever its type, while "?"
  // means a bound exists but its type has no text form here.
  if (bound == nullptr) {
    return "-";
  }
  // The pointer carries no type of its own: s.type alone picks the cast, so a bound must point to
  // a variable of the setting's own type.
  switch (s.type) {
  case I::e_Float:
    return EnumerableSettingsPersistence::numberText(*static_cast<float *>(bound));
  case I::e_Int:
    return std::to_string(*static_cast<int *>(bound));
  case I::e_Ratios: {
    const auto &r = *static_cast<EnumerableSettings::t_Ratios *>(bound);
    std::string t;
    for (int i = 0; i < 5; ++i) {
      // The comma goes in front of every entry but the first, so five ratios are joined by four
      // commas.
      t += (i ? "," : "") + EnumerableSettingsPersistence::numberText(r.data()[i]);
    }
    return t;
  }
  default:
    return "?";
  }
}

bool dumped(const std::string &group)
{
  // The count given to compare must equal the length of the prefix (6 here, 9 for "Extruder_"), or
  // the test could not match. "Brush_12" has the prefix but is not "Brush_0", so it is left out;
  // "Processing" has neither prefix and is kept.
  if (group.compare(0, 6, "Brush_") == 0) {
    return group == "Brush_0";
  }
  if (group.compare(0, 9, "Extruder_") == 0) {
    return group == "Extruder_0";
  }
  return true;
}

// One line per setting: key, type, default, bounds, unit, flags, rank,
// group (with its rank), visibility, label, tooltip, choices.
std::string registryDump(MetricsFDM &m)
{
  std::ostringstream out;
  // Lines follow the iteration order of settings(), so a change of that order alters the dump even
  // when no setting changed.
  for (const auto &kv : m.settings()) {
    const EnumerableSettings::t_setting_nfo &s = *kv.second;
    if (!dumped(s.group)) {
      continue;
    }
    // The condition may be unset, and must be tested before it is called. "shown" and "hidden"
    // hold for the current values only, which is why the caller resets them first.
    const std::string shown = !s.visible ? "always" : (s.visible() ? "shown" : "hidden");
    out << s.name << " | type " << int(s.type) << " | default "
        << EnumerableSettingsPersistence::xmlValueText(s) << " | range " << boundText(s, s.rawptr_min)
        << " .. " << boundText(s, s.rawptr_max) << " | unit " << int(s.units) << " | flags " << int(s.flags)
        << " | rank " << s.rank << " | group " << s.group << " (" << m.groupRanks().at(s.group) << ") | "
        << shown << " | \"" << s.label << "\" | \"" << s.tooltip << "\"";
    if (!s.selections.empty()) {
      out << " | choices";
      for (const std::string &c : s.selections) {
        // Quotes keep choices that contain spaces apart from one another.
        out << " \"" << c << "\"";
      }
    }
    out << "\n";
  }
  return out.str();
}

} // namespace

TEST_F(FdmFixture, RegistryMatchesTheGoldenDump)
{
  auto m = make();
  // The dump holds current values and the outcome of visibility conditions, so it must start from
  // the defaults to be repeatable.
  m->clearSettings();
  const std::string dump = registryDump(*m);
  const std::string golden = std::string(BRIVO_TEST_DATA_DIR) + "/golden/registry.txt";
  // Only the presence of the variable counts, so setting it to 0 rewrites the file too. The file
  // is written before it is read back below, so an update run compares the dump with itself.
  if (getenv("BRIVO_UPDATE_GOLDEN") != nullptr) {
    writeFile(golden, dump);
  }
  EXPECT_EQ(dump, readFile(golden)) << "regenerate with BRIVO_UPDATE_GOLDEN=1 after checking the change";
}

TEST_F(FdmFixture, FamiliesCoverEveryBrushAndExtruderOnly)
{
  auto m = make();
  EXPECT_EQ(m->getNumberOfBrushes(), 256);
  EXPECT_EQ(m->getNumberOfExtruders(), 64);
  // Indices start at 0, so with 64 extruders 63 is the last valid suffix and 64 the first without
  // a setting; likewise 255 and 256 for brushes.
  EXPECT_FALSE(m->getSetting("nozzle_diameter_mm_63").isNull());
  EXPECT_TRUE(m->getSetting("nozzle_diameter_mm_64").isNull());
  EXPECT_FALSE(m->getSetting("infill_percentage_255").isNull());
  EXPECT_TRUE(m->getSetting("infill_percentage_256").isNull());
  EXPECT_FALSE(m->getSetting("extruder_7").isNull());
  // Keys are matched as text, not parsed as numbers: a leading zero makes a different key.
  EXPECT_TRUE(m->getSetting("extruder_07").isNull());
  const size_t perBrush = m->groups().at("Brush_0").size();
  const size_t perExtruder = m->groups().at("Extruder_0").size();
  EXPECT_EQ(perBrush, 52u);
  EXPECT_EQ(perExtruder, 10u);
  for (int b = 0; b < 256; ++b) {
    // ASSERT rather than EXPECT, so that one wrong size is reported once and not for up to 256
    // brushes.
    ASSERT_EQ(m->groups().at("Brush_" + std::to_string(b)).size(), perBrush) << b;
  }
  size_t families = 0;
  for (const auto &g : m->groups()) {
    if (g.first.compare(0, 6, "Brush_") == 0 || g.first.compare(0, 9, "Extruder_") == 0) {
      families += g.second.size();
    }
  }
  // 256 * 52 + 64 * 10 = 13952. The sum runs over every group with a family prefix, so a stray
  // group such as "Brush_256" would be noticed although the loop above never asks for it.
  EXPECT_EQ(families, 256 * perBrush + 64 * perExtruder);
  auto shells = m->getSetting("num_shells_12");
  EXPECT_EQ(shells->group, "Brush_12");
  EXPECT_EQ(m->groupTitles().at("Brush_12"), "Brush 12");
  // These ranks fit brushes counted from 2 (2 + 12 = 14) and extruders straight after the last
  // brush, from 258 (258 + 63 = 321), which leaves "Processing" behind both families.
  EXPECT_EQ(m->groupRanks().at("Brush_12"), 14);
  EXPECT_EQ(m->groupRanks().at("Extruder_63"), 321);
  EXPECT_EQ(m->groupRanks().at("Processing"), 330);
  // Choices and the values set at construction.
  EXPECT_EQ(m->getSetting("infill_type_9")->selections.size(), 6u);
  EXPECT_EQ(m->getSetting("infill_type_fallback_9")->selections.size(), 6u);
  EXPECT_EQ(m->getSetting("min_layer_time_method")->selections.size(), 3u);
  EXPECT_EQ(m->getSetting("printer")->selections, std::vector<std::string>{"TestPrinter"});
  EXPECT_EQ(m->m_SelectedPrinter, -1);
  EXPECT_EQ(m->getSetting("output_machine_code")->selections, std::vector<std::string>{"Default"});
  EXPECT_FALSE(m->getSetting("output_machine_code")->visible());
  EXPECT_EQ(m->getSetting("is_support_0")->rank, 51);
  EXPECT_EQ(m->getSetting("printed_first_0")->rank, 52);
  EXPECT_EQ(m->support_eraser_distance, -1.0f);
}

TEST_F(FdmFixture, ClearingSetsTheDefaultsAndDerivedValues)
{
  auto m = make();
  m->clearSettings();
  // The values are spoilt on purpose between two clears, so the checks below show that clearing
  // overwrites old state and does not merely leave a new object as it was.
  m->nozzle_diameter_mm[0] = 0.6f;
  *m->extruder_mix_count[5] = 4;
  m->getSetting("z_layer_height_mm")->key_values.push_back(std::make_pair(1.0, 0.3));
  m->clearSettings();
  EXPECT_FLOAT_EQ(m->raft_top_lines_spacing_mm, 0.8f);
  EXPECT_FLOAT_EQ(m->raft_offset_mm, 0.2f);
  EXPECT_TRUE(m->getSetting("z_layer_height_mm")->key_values.empty());
  // All 64 are checked although only number 5 was changed, so a reset that reaches just part of
  // the family fails.
  for (int e = 0; e < 64; ++e) {
    ASSERT_EQ(*m->extruder_mix_count[e], 1);
  }
  std::ostringstream listed;
  // The brush list is empty and the extruder list names 0, so extruder 0 is listed. With a mix
  // count of 1 its ratios shrink to the single entry "(1)".
  m->printParams({}, {0}, listed);
  EXPECT_NE(listed.str().find("extruder_mix_ratios_0 : \t(1)\n"), std::string::npos);
  EXPECT_EQ(m->brushes.size(), 256u);
  EXPECT_EQ(m->brushes[200].num_shells, 1);
  EXPECT_FLOAT_EQ(m->m_BrushInfillParameters[200].phasor_infill_iso, 50.0f);
  EXPECT_TRUE(m->enable_fan);
  EXPECT_FALSE(m->enable_fan_first_layer);
}

TEST_F(FdmFixture, SharedBoundsFollowTheirVariables)
{
  auto m = make();
  m->clearSettings();
  // Follows the pointer again on each call, so it returns the bound as it is now. The cast makes
  // it fit for float settings only; the int bound below is read by hand.
  auto maxOf = [&](const std::string &key) { return *static_cast<float *>(m->getSetting(key)->rawptr_max); };
  m->raft_layers = 1;
  EXPECT_EQ(*static_cast<int *>(m->getSetting("raft_top_layers")->rawptr_max), 1);
  m->extruder_temp_degree_c[3] = 180.0f;
  EXPECT_FLOAT_EQ(maxOf("idle_extruder_temp_degree_c_3"), 180.0f);
  m->nozzle_diameter_mm[0] = 0.8f;
  m->nozzle_diameter_mm[1] = 0.25f;
  // Nozzle 1 was written last and is smaller, so 0.8 shows that the bound is not simply the latest
  // diameter. Brush 77 stands for the whole family, whose bound does not belong to one brush.
  EXPECT_FLOAT_EQ(maxOf("ironing_line_spacing_mm_77"), 0.8f);
  m->setValue<float>("travel_speed_mm_per_sec", 5e6f);
  m->setValue<float>("z_lift_speed_mm_per_sec", 5e6f);
  // The request of 5e6 ends at 10000: setValue limits a value to its range, even though travel
  // speed was asked to go just as high beforehand.
  EXPECT_FLOAT_EQ(m->z_lift_speed_mm_per_sec, 10000.0f);
  // Grid steps divide every coordinate: no value of 0 or below.
  m->setValue<float>("xy_mm_per_int", 0.0f);
  EXPECT_GT(m->xy_mm_per_int, 0.0f);
}

TEST_F(FdmFixture, SpiralizeIsIdempotent)
{
  auto m = make();
  m->clearSettings();
  // Gives the button something to undo, so that the check for false further down is not met by the
  // default.
  m->brushes[4].enable_different_top_bottom_covers = true;
  m->getSetting("button_spiralize")->rare().on_click();
  std::ostringstream once, twice;
  // Brushes 0, 4 and 255 cover the first, a changed one and the last. The listing after one click
  // is the reference for the listing after two.
  m->printParams({0, 4, 255}, {0}, once);
  m->getSetting("button_spiralize")->rare().on_click();
  m->printParams({0, 4, 255}, {0}, twice);
  EXPECT_EQ(once.str(), twice.str());
  EXPECT_EQ(m->brushes[4].num_shells, 0);
  EXPECT_FALSE(m->brushes[4].enable_different_top_bottom_covers);
  EXPECT_FLOAT_EQ(m->m_BrushInfillParameters[255].infill_percentage, 0.0f);
  EXPECT_FLOAT_EQ(m->brushes[255].cover_thickness_top_mm, 1.2f);
}

// ---- Visibility ---------------------------------------------------------------------

struct t_VisibilityCase
{
  const char *name;
  // Runs on a new object just after clearSettings, so a case states only what differs from the
  // defaults; an empty body tests the defaults themselves.
  std::function<void(MetricsFDM &)> setup;
  // The full key with its index, which has to name the brush that setup changes unless the case is
  // about another brush.
  const char *key;
  bool shown;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one FdmFixture already has.
class Visibility : public FdmFixture, public ::testing::WithParamInterface<t_VisibilityCase>
{
};

TEST_P(Visibility, FollowsTheConditions)
{
  auto m = make();
  m->clearSettings();
  GetParam().setup(*m);
  auto s = m->getSetting(GetParam().key);
  // Stops the test here on a mistyped key, before the handle is dereferenced.
  ASSERT_FALSE(s.isNull());
  // A setting without a condition counts as shown, the same reading the dump gives as "always".
  EXPECT_EQ(!s->visible || s->visible(), GetParam().shown);
}

// Infill types 0 to 5 are the six built-in choices, so 6 is the first plug-in index, used here
// with no plug-in loaded. Cases that set brush 3 and ask about brush 4 guard against a condition
// bound to the wrong brush.
const t_VisibilityCase c_VisibilityCases[] = {
    {"CircularBedHidesY", [](MetricsFDM &m) { m.bed_circular = true; }, "bed_size_y_mm", false},
    {"SquareBedShowsY", [](MetricsFDM &) {}, "bed_size_y_mm", true},
    {"DefaultInfillHidesFallback", [](MetricsFDM &) {}, "infill_type_fallback_3", false},
    {"DefaultInfillHidesBacktrack", [](MetricsFDM &) {}, "force_backtrack_3", false},
    {"DefaultInfillShowsPercentage", [](MetricsFDM &) {}, "infill_percentage_3", true},
    {"PhasorShowsIsotropy", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 4; },
     "phasor_infill_iso_3", true},
    {"PhasorShowsBacktrack", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 4; },
     "max_backtrack_len_mm_3", true},
    {"QuivaroShowsTheta", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 5; },
     "phasor_infill_theta_3", true},
    {"QuivaroHidesPhi", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 5; },
     "phasor_infill_phi_3", false},
    {"PluginIndexShowsFallback", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 6; },
     "infill_type_fallback_3", true},
    {"OtherBrushUnaffected", [](MetricsFDM &m) { m.m_BrushInfillParameters[3].infill_type = 4; },
     "phasor_infill_iso_4", false},
    {"DifferentCoversHideCover",
     [](MetricsFDM &m) { m.brushes[2].enable_different_top_bottom_covers = true; }, "cover_thickness_mm_2",
     false},
    {"DifferentCoversShowTop", [](MetricsFDM &m) { m.brushes[2].enable_different_top_bottom_covers = true; },
     "cover_thickness_top_mm_2", true},
    {"ContourIroningHidesPasses",
     [](MetricsFDM &m) {
       m.brushes[2].enable_ironing = true;
       // Enabling ironing alone shows the passes, as the next case proves, so the type is what
       // hides them here.
       m.brushes[2].ironing_type = 1;
     },
     "ironing_nb_passes_2", false},
    {"ZigzagIroningShowsPasses", [](MetricsFDM &m) { m.brushes[2].enable_ironing = true; },
     "ironing_nb_passes_2", true},
    {"SingleMaterialHidesSwaps", [](MetricsFDM &) {}, "extruder_swap_zlift_mm", false},
    {"MultiMaterialShowsSwaps", [](MetricsFDM &m) { m.m_MultiMaterialPrinter = true; },
     "extruder_swap_zlift_mm", true},
    {"TemperatureControlShowsIdle", [](MetricsFDM &m) { m.enable_active_temperature_control = true; },
     "idle_extruder_temp_degree_c_40", true},
    {"NoTemperatureControlHidesIdle", [](MetricsFDM &) {}, "extruder_degrees_per_sec_40", false},
    {"PrioritiesHiddenByDefault", [](MetricsFDM &) {}, "path_priority_bridge", false},
};

INSTANTIATE_TEST_SUITE_P(Settings, Visibility, ::testing::ValuesIn(c_VisibilityCases),
                         [](const ::testing::TestParamInfo<t_VisibilityCase> &i) {
                           // The name becomes part of the test's name, for which GoogleTest
                           // requires unique text made of letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// ---- Accessors ------------------------------------------------------------------------

TEST_F(FdmFixture, AccessorsFollowTheInfillExtruder)
{
  auto m = make();
  m->clearSettings();
  m->nozzle_diameter_mm[0] = 0.4f;
  m->nozzle_diameter_mm[1] = 0.6f;
  m->brushes[3].infill_extruder = 1;
  EXPECT_FLOAT_EQ(m->infillerWallThickness_mm(3), 0.6f);
  // Brush 4 keeps the default infill extruder, so it takes the 0.4 of nozzle 0 while brush 3
  // follows extruder 1.
  EXPECT_FLOAT_EQ(m->infillerWallThickness_mm(4), 0.4f);
  // The accessor returns thousandths of a millimetre: 0.4 mm gives 400.
  EXPECT_FLOAT_EQ(m->getNozzleDiameterFP_f(0), 400.0f);
  EXPECT_EQ(m->infillerPluginPosition(0), -1);
  EXPECT_EQ(m->infillerPluginPosition(6), -1); // no plug-in bound
  // A huge index must also end in -1 and not be used to reach into the plug-in list.
  EXPECT_EQ(m->infillerPluginPosition(1 << 30), -1);
}

TEST_F(FdmFixture, OutputFormatIsShownOnceMachineCodePluginsAreBound)
{
  auto m = make();
  auto s = m->getSetting("output_machine_code");
  EXPECT_FALSE(s->visible());
  // What the application does for each machine-code plug-in it loads.
  for (const char *name : {"Plugin A", "Plugin B"}) {
    // A null entry is enough here, so the visibility condition must not dereference the plug-ins
    // it finds.
    m->m_MachineCodePlugins.push_back(nullptr);
    s->selections.push_back(name);
  }
  EXPECT_TRUE(s->visible());
  // "Default", present since construction, plus the two names added above.
  EXPECT_EQ(s->selections.size(), 3u);
}

TEST_F(FdmFixture, PrinterTextWithThePlainFlagOnlyStoresTheChoice)
{
  auto m = make();
  // With true only the selection moves to 0 and the current printer stays at -1; the same call
  // with false also makes it current and loads its values, such as the bed size of 200.
  m->setStringValue("printer", "TestPrinter", true);
  EXPECT_EQ(m->m_SelectedPrinter, 0);
  EXPECT_EQ(m->m_CurrentPrinter, -1);
  m->m_SelectedMaterial = 0;
  m->setStringValue("printer", "TestPrinter", false);
  EXPECT_EQ(m->m_CurrentPrinter, 0);
  EXPECT_FLOAT_EQ(m->bed_size_x_mm, 200.0f);
  // An unknown name leaves no printer: nothing is read from outside a printer folder.
  testing::internal::CaptureStderr();
  // Capturing starts right before this call, so the text checked holds only what this change of
  // printer reports.
  m->setStringValue("printer", "Gone", false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->m_CurrentPrinter, -1);
  EXPECT_NE(err.find("Cannot find 'features.lua' file for profile [none]"), std::string::npos) << err;
  EXPECT_TRUE(m->m_Profiles.empty());
}

// ---- Shader infiller parameters ------------------------------------------------------

TEST_F(FdmFixture, ShaderParametersAreDeclaredInNameOrderAndBadDefaultsFallBackToZero)
{
  // The folder and shader must exist before make(), which reads them while building the registry.
  // The folder name "A" becomes the prefix of each key and the text of the new infill choice.
  const std::string folder = m_Base.path() + "/brivo-infillers/A";
  std::filesystem::create_directories(folder);
  // b stands before a in the source, so the ranks below can tell name order from file order. The c
  // and d defaults do not fit their types: a word for a float and a number too large for an int.
  writeFile(folder + "/shader.glsl", "uniform float ui_b_width = 0.5;\n"
                                     "uniform int ui_a_count = 3;\n"
                                     "uniform float ui_c_bad = true;\n"
                                     "uniform int ui_d_huge = 99999999999999999999;\n"
                                     "uniform bool ui_e_flag = 1;\n");
  testing::internal::CaptureStderr();
  auto m = make();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'c_bad' is not a valid float"), std::string::npos) << err;
  EXPECT_NE(err.find("'d_huge' is not a valid int"), std::string::npos) << err;
  EXPECT_EQ(m->getSetting("A_a_count_0")->rank, 35);
  EXPECT_EQ(m->getSetting("A_b_width_0")->rank, 36);
  // The five parameters take ranks 35 to 39 in name order, a to e, so this setting lands on 40. By
  // the same shift is_support_0 moves from 51, without a shader, to 56.
  EXPECT_EQ(m->getSetting("kgon_min_angle_0")->rank, 40);
  EXPECT_EQ(m->getSetting("is_support_0")->rank, 56);
  EXPECT_EQ(value<int>(*m, "A_a_count_7"), 3);
  EXPECT_FLOAT_EQ(value<float>(*m, "A_b_width_7"), 0.5f);
  // A default that cannot be read costs only its value: the parameter is still declared for each
  // brush, at 0.
  EXPECT_FLOAT_EQ(value<float>(*m, "A_c_bad_7"), 0.0f);
  EXPECT_EQ(value<int>(*m, "A_d_huge_7"), 0);
  EXPECT_FALSE(value<bool>(*m, "A_e_flag_7"));
  EXPECT_EQ(m->getSetting("infill_type_0")->selections.back(), "A");
  m->clearSettings();
  EXPECT_FALSE(m->getSetting("A_b_width_7")->visible());
  // Index 6 is the entry just after the six built-in choices, here "A". Only brush 7 selects it,
  // so the same parameter stays hidden for brush 6.
  m->m_BrushInfillParameters[7].infill_type = 6;
  EXPECT_TRUE(m->getSetting("A_b_width_7")->visible());
  EXPECT_FALSE(m->getSetting("A_b_width_6")->visible());
}

// ---- Listing ------------------------------------------------------------------------------

TEST_F(FdmFixture, ListingKeepsTheChosenBrushesAndExtruders)
{
  auto m = make();
  m->clearSettings();
  m->add_brim = true;
  // Here and on the next line the index lies outside the list of choices; the listing must still
  // print the text of a choice, "Tower" and "Contour parallel" below.
  m->min_layer_time_method = -1;
  m->brushes[0].ironing_type = 7;
  std::ostringstream os;
  m->printParams({0}, {0, 1}, os);
  const std::string text = os.str();
  std::istringstream lines(text);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Relies on one line per setting: a value with a line break would raise the count and yield a
    // key that no setting has.
    const std::string key = line.substr(0, line.find(" : \t"));
    const std::string group = m->getSetting(key)->group;
    if (group.compare(0, 6, "Brush_") == 0) {
      EXPECT_EQ(group, "Brush_0") << line;
    } else if (group.compare(0, 9, "Extruder_") == 0) {
      EXPECT_TRUE(group == "Extruder_0" || group == "Extruder_1") << line;
    }
  }
  // Of 256 brushes one is listed and of 64 extruders two, so 255 and 62 groups are missing from
  // the total; settings outside the families are all listed.
  EXPECT_EQ(count, m->settings().size() - 255 * m->groups().at("Brush_0").size() -
                       62 * m->groups().at("Extruder_0").size());
  EXPECT_NE(text.find("add_brim : \tTrue\n"), std::string::npos);
  EXPECT_NE(text.find("min_layer_time_method : \tTower\n"), std::string::npos);
  EXPECT_NE(text.find("ironing_type_0 : \tContour parallel\n"), std::string::npos);
  EXPECT_NE(text.find("button_spiralize : \t\n"), std::string::npos);
  EXPECT_NE(text.find("z_layer_height_mm : \t0.2\n"), std::string::npos);
  EXPECT_NE(text.find("nozzle_diameter_mm_1 : \t0.4\n"), std::string::npos);
  // The space after the key keeps the search from matching longer indices such as 20.
  EXPECT_EQ(text.find("nozzle_diameter_mm_2 "), std::string::npos);
  std::ostringstream none;
  // Empty lists mean no brush and no extruder, not all of them.
  m->printParams({}, {}, none);
  EXPECT_EQ(none.str().find("num_shells_0 "), std::string::npos);
  EXPECT_EQ(none.str().find("nozzle_diameter_mm_0 "), std::string::npos);
}
