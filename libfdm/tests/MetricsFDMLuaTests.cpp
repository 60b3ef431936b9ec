// Values between settings scripts and the registry: group assignments,
// bounds, types, publishing into a Lua state, script-declared settings, the
// sandbox of printer scripts and the hard limits of read-back values.

#include "FdmTestHelpers.h"

#include "libcore/LuaSandbox.h"

#include <lua.hpp>

using namespace FdmTest;

class LuaExchange : public FdmFixture
{
protected:
  std::unique_ptr<TestFDM> m;
  void SetUp() override
  {
    FdmFixture::SetUp();
    m = make();
    m->clearSettings();
  }
  // Runs `script` as a settings script in a fresh state; the state stays
  // open in `L` for inspection.
  bool run(const std::string &script, std::string *err = nullptr)
  {
    const std::string file = m_Base.file("script.lua");
    writeFile(file, script);
    if (L == nullptr) {
      L = m->beginExecuteSettingsScripts();
    }
    testing::internal::CaptureStderr();
    const bool ok = m->executeSettingsScript(L, file);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err != nullptr) {
      *err = text;
    }
    return ok;
  }
  void TearDown() override { MetricsFDM::endExecuteSettingsScripts(&L); }
  lua_State *L = nullptr;
};

namespace {

double globalNumber(lua_State *L, const char *name)
{
  lua_getglobal(L, name);
  const double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

} // namespace

TEST_F(LuaExchange, BaseNamesSetEveryIndexAndIndexedNamesWin)
{
  ASSERT_TRUE(run("num_shells = 2\nnum_shells_3 = 4\nnozzle_diameter_mm = 0.6\ninfill_type = 'Cubic'\n"
                  "name_en = 'mine'\nlocal_helper = {1, 2}\n"));
  EXPECT_EQ(m->brushes[3].num_shells, 4);
  EXPECT_EQ(m->brushes[0].num_shells, 2);
  EXPECT_EQ(m->brushes[255].num_shells, 2);
  for (int e = 0; e < 64; ++e) {
    ASSERT_FLOAT_EQ(m->nozzle_diameter_mm[e], 0.6f);
  }
  EXPECT_EQ(m->m_BrushInfillParameters[0].infill_type, 2);
  EXPECT_EQ(m->m_BrushInfillParameters[255].infill_type, 2);
}

TEST_F(LuaExchange, ValuesAreReadByTheSettingsType)
{
  m->getSetting("z_layer_height_mm")->key_values.push_back(std::make_pair(2.0, 0.1));
  ASSERT_TRUE(run("add_brim = false\nz_layer_height_mm = 0.3\nnum_shells_0 = 3\ngen_tower = true\n"));
  EXPECT_FALSE(m->add_brim);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.3f);
  EXPECT_TRUE(m->getSetting("z_layer_height_mm")->key_values.empty());
  EXPECT_EQ(m->brushes[0].num_shells, 3);
  EXPECT_TRUE(m->gen_tower);
}

// The lines of a printer's scripts and what each leaves in the setting
// named by `key`: a value of another kind, NaN, an infinity, an unknown
// choice or an impossible size changes nothing; a fraction for a whole
// number is truncated, a numeric text is a number, a value past a bound is
// clamped.  Each such line gets one message naming the file ('@' below),
// the line and the key; the script still runs.
struct t_ProfileLine
{
  const char *name;
  const char *script;
  const char *key;
  double expected;     // the setting's value afterwards (a choice's index, 0/1 for a boolean)
  const char *message; // on standard error, '@' standing for the file; "" for none
};

class ProfileLines : public LuaExchange, public ::testing::WithParamInterface<t_ProfileLine>
{
};

double valueOf(MetricsFDM &m, const std::string &key)
{
  auto s = m.getSetting(key);
  EXPECT_FALSE(s.isNull()) << key;
  switch (s->type) {
  case BrivoInterface::EnumerableSettingsInterface::e_Float:
    return double(*static_cast<float *>(s->rawptr));
  case BrivoInterface::EnumerableSettingsInterface::e_Bool:
    return *static_cast<bool *>(s->rawptr) ? 1.0 : 0.0;
  default:
    return double(*static_cast<int *>(s->rawptr));
  }
}

TEST_P(ProfileLines, AreReadAsThePrinterGaveThem)
{
  const t_ProfileLine &c = GetParam();
  std::string err;
  ASSERT_TRUE(run(c.script, &err)) << err;
  EXPECT_NEAR(valueOf(*m, c.key), c.expected, 1e-6) << err;
  std::string message = c.message;
  const size_t at = message.find('@');
  if (at != std::string::npos) {
    message.replace(at, 1, m_Base.file("script.lua"));
  }
  if (message.empty()) {
    EXPECT_EQ(err.find("[settings]"), std::string::npos) << err;
  } else {
    EXPECT_NE(err.find(message), std::string::npos) << err;
    // One message for the line, however many settings it reaches.
    EXPECT_EQ(err.find(message, err.find(message) + 1), std::string::npos) << err;
  }
  // What the lines leave alone keeps the defaults.
  EXPECT_TRUE(m->add_brim || std::string(c.key) == "add_brim");
  EXPECT_FLOAT_EQ(m->nozzle_diameter_mm[7],
                  std::string(c.key).rfind("nozzle", 0) == 0 ? float(c.expected) : 0.4f);
  // Shared bounds stay inside the arrays, so the panel cannot go past them either.
  EXPECT_LE(*static_cast<int *>(m->getSetting("extruder_9")->rawptr_max), 63);
  EXPECT_GT(*static_cast<float *>(m->getSetting("z_layer_height_mm")->rawptr_min), 0.0f);
}

const t_ProfileLine c_ProfileLines[] = {
    // Values of another kind.
    {"NumberForABool", "x = 1\nadd_brim = 1\n", "add_brim", 1,
     "[settings] '@' line 2: setting 'add_brim' takes true or false: the number 1 given; left unchanged"},
    {"TextForABool", "local function set() add_brim = 'yes' end\nset()\n", "add_brim", 1,
     "[settings] '@' line 1: setting 'add_brim' takes true or false: the text 'yes' given; left unchanged"},
    {"TableForAFamily", "nozzle_diameter_mm = {1, 2}\n", "nozzle_diameter_mm_7", 0.4f,
     "[settings] '@' line 1: setting 'nozzle_diameter_mm' takes a number of at least 0.001: a table given; "
     "left "
     "unchanged"},
    {"TextForASize", "bed_size_x_mm = 'wide'\n", "bed_size_x_mm", 100,
     "[settings] '@' line 1: setting 'bed_size_x_mm' takes a number from 0 to 10000: the text 'wide' given; "
     "left unchanged"},
    {"NumericTextForANumber", "z_layer_height_mm = '0.3'\n", "z_layer_height_mm", 0.3f, ""},
    {"NumericTextForAFamily", "num_shells = ' 4 '\n", "num_shells_200", 4, ""},
    {"BoundOfAnotherKind", "z_layer_height_mm_max = 'high'\nz_layer_height_mm = 4\n", "z_layer_height_mm", 4,
     "[settings] '@' line 1: 'z_layer_height_mm_max', a bound of setting 'z_layer_height_mm', takes a "
     "number: "
     "the text 'high' given; left unchanged"},
    // Whole numbers.
    {"FractionForAWholeNumber", "num_shells_0 = 2.9\n", "num_shells_0", 2,
     "[settings] '@' line 1: setting 'num_shells_0' takes a whole number from 0 to 65536: 2.9 given; 2 is "
     "used"},
    {"FractionForAFamily", "num_shells = 3.5\n", "num_shells_77", 3,
     "[settings] '@' line 1: setting 'num_shells' takes a whole number from 0 to 65536: 3.5 given; 3 is "
     "used"},
    {"NegativeFractionBelowTheMinimum", "num_shells_0 = -2.9\n", "num_shells_0", 0,
     "[settings] '@' line 1: setting 'num_shells_0': -2.9 is below its minimum, 0 is used"},
    // Choices.
    {"ChoiceByName", "infill_type_2 = 'Cubic'\n", "infill_type_2", 2, ""},
    {"ChoiceNotInTheList", "infill_type_2 = 'Honeycomb'\n", "infill_type_2", 0,
     "[settings] '@' line 1: Selection 'Honeycomb' for parameter 'infill_type_2' does not exist!"},
    {"ChoiceOfAFamilyNotInTheList", "infill_type = 'Honeycomb'\n", "infill_type_9", 0,
     "[settings] '@' line 1: Selection 'Honeycomb' for parameter 'infill_type' does not exist!"},
    {"NumberForAChoice", "infill_type_2 = 2\n", "infill_type_2", 0,
     "[settings] '@' line 1: Selection '2' for parameter 'infill_type_2' does not exist!"},
    {"TableForAChoice", "infill_type_2 = {}\n", "infill_type_2", 0,
     "[settings] '@' line 1: setting 'infill_type_2' takes one of "},
    // Numbers that are none, and numbers past what a setting or a machine holds.
    {"NotANumber", "nozzle_diameter_mm_7 = 0/0\n", "nozzle_diameter_mm_7", 0.4f,
     "[settings] '@' line 1: setting 'nozzle_diameter_mm_7' takes a number of at least 0.001: nan given; "
     "left "
     "unchanged"},
    {"Infinite", "\n\nnozzle_diameter_mm_7 = 1/0\n", "nozzle_diameter_mm_7", 0.4f,
     "[settings] '@' line 3: setting 'nozzle_diameter_mm_7' takes a number of at least 0.001: inf given; "
     "left "
     "unchanged"},
    // A nozzle has no upper bound (a large-format printer's 12 mm one was
    // held at 10 mm).
    {"LargeFormatNozzle", "nozzle_diameter_mm = 12\n", "nozzle_diameter_mm_7", 12, ""},
    {"LayerHeightZero", "z_layer_height_mm = 0", "z_layer_height_mm", 0.2f,
     "[settings] '@' line 1: setting 'z_layer_height_mm' must be positive: 0 given; left unchanged"},
    {"NegativeRaftLayer", "raft_top_layer_height_mm = -0.1", "raft_top_layer_height_mm", 0.1f,
     "[settings] '@' line 1: setting 'raft_top_layer_height_mm' must be positive: -0.1 given; left "
     "unchanged"},
    {"NozzleZero", "nozzle_diameter_mm_5 = 0", "nozzle_diameter_mm_5", 0.4f,
     "[settings] '@' line 1: setting 'nozzle_diameter_mm_5' must be positive: 0 given; left unchanged"},
    {"HotNozzle", "extruder_temp_degree_c = 1e9", "extruder_temp_degree_c_3", 600,
     "[settings] '@' line 1: setting 'extruder_temp_degree_c': 1e+09 is above its maximum, 600 is used"},
    {"BedOfAPlanet", "bed_size_x_mm = 1e30", "bed_size_x_mm", 10000,
     "[settings] '@' line 1: setting 'bed_size_x_mm': 1e+30 is above its maximum, 10000 is used"},
    {"BedBoundOfAPlanet", "bed_size_y_mm_max = 1e30\nbed_size_y_mm = 1e20", "bed_size_y_mm", 10000,
     "[MetricsFDM] '@': machine size maximum = 1e+30 is outside 0..10000; set to 10000"},
    {"ExtruderIndex64", "extruder_3 = 64", "extruder_3", 63,
     "[settings] '@' line 1: setting 'extruder_3': 64 is above its maximum, 63 is used"},
    {"NegativeInfillExtruder", "infill_extruder = -1", "infill_extruder_200", 0,
     "[settings] '@' line 1: setting 'infill_extruder': -1 is below its minimum, 0 is used"},
    {"NoExtruder", "extruder_count = 0", "extruder_count", 1,
     "[settings] '@' line 1: setting 'extruder_count': 0 is below its minimum, 1 is used"},
    {"TooManyExtruders", "extruder_count = 65", "extruder_count", 64,
     "[settings] '@' line 1: setting 'extruder_count': 65 is above its maximum, 64 is used"},
    {"MixCount", "extruder_mix_count = 9", "extruder_mix_count_17", 5,
     "[settings] '@' line 1: setting 'extruder_mix_count': 9 is above its maximum, 5 is used"},
    // A bound moved past the arrays is brought back, and the value with it.
    {"ExtruderBoundPastTheArrays", "extruder_max = 500\nextruder_2 = 100", "extruder_2", 63,
     "[MetricsFDM] '@': extruder_2 = 100 is outside 0..63; set to 63"},
    // Globals that name no setting are the script's own.
    {"TheScriptsOwnGlobals", "name_en = 'mine'\nlocal_helper = {1, 2}\nspeed = 'fast'\n", "add_brim", 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ProfileLines, ::testing::ValuesIn(c_ProfileLines),
                         [](const ::testing::TestParamInfo<t_ProfileLine> &i) {
                           return std::string(i.param.name);
                         });

// The features, the profile and the material run in one state, each read
// back whole: a line is told about by the script that has it, once.
TEST_F(LuaExchange, ALaterScriptOfTheStateDoesNotRepeatAnEarlierOnesMessages)
{
  std::string err;
  ASSERT_TRUE(run("add_brim = 1\nnum_shells = 2.5\n", &err));
  EXPECT_NE(err.find("'add_brim'"), std::string::npos) << err;
  ASSERT_TRUE(run("z_layer_height_mm = 0.25\n", &err));
  EXPECT_EQ(err.find("[settings]"), std::string::npos) << err;
  EXPECT_EQ(m->brushes[4].num_shells, 2);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.25f);
}

// A script that gives its globals a metatable runs none of it while they
// are read back (it would run outside any protected call).
TEST_F(LuaExchange, GlobalsAreReadBackAroundTheirMetatable)
{
  std::string err;
  ASSERT_TRUE(run("z_layer_height_mm = 0.3\n"
                  "setmetatable(_G, {__index = function() error('read') end,\n"
                  "                  __newindex = function() error('written') end})\n",
                  &err))
      << err;
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.3f);
  EXPECT_EQ(m->brushes[3].num_shells, 1);
  ASSERT_TRUE(run("num_shells = 3\n", &err)) << err;
  EXPECT_EQ(m->brushes[3].num_shells, 3);
}

TEST_F(LuaExchange, BoundsAreSharedByEverySettingThatPointsAtThem)
{
  ASSERT_TRUE(run("z_layer_height_mm_max = 0.4\ncover_thickness_mm_max = 3\n"));
  EXPECT_FLOAT_EQ(*static_cast<float *>(m->getSetting("raft_layer_height_mm")->rawptr_max), 0.4f);
  EXPECT_FLOAT_EQ(*static_cast<float *>(m->getSetting("cover_thickness_bottom_mm_200")->rawptr_max), 3.0f);
  EXPECT_FLOAT_EQ(*static_cast<float *>(m->getSetting("cover_filter_diameter_mm_9")->rawptr_max), 3.0f);
}

TEST_F(LuaExchange, SettingsArePublishedAsGlobalsAndExtruderTables)
{
  m->filament_diameter_mm[0] = 2.85f;
  lua_State *S = luaL_newstate();
  m->writeSettingsToLuaState(S);
  EXPECT_EQ(globalNumber(S, "z_layer_height_mm"), double(0.2f));
  EXPECT_EQ(globalNumber(S, "filament_diameter_mm_0"), double(2.85f));
  lua_getglobal(S, "filament_diameter_mm");
  lua_rawgeti(S, -1, 0);
  EXPECT_EQ(lua_tonumber(S, -1), double(2.85f));
  lua_pop(S, 1);
  lua_rawgeti(S, -1, 64);
  EXPECT_TRUE(lua_isnil(S, -1));
  lua_pop(S, 2);
  lua_getglobal(S, "add_brim");
  EXPECT_TRUE(lua_isboolean(S, -1));
  lua_pop(S, 1);
  lua_getglobal(S, "infill_type_0"); // choices are not published
  EXPECT_TRUE(lua_isnil(S, -1));
  lua_close(S);
}

// The writer's globals read the registry on demand: a profile sees the
// values and types that publishing every setting as a global gave, and the
// globals it assigns or clears behave as plain globals.
TEST_F(LuaExchange, PublishedSettingsAreReadOnDemandAsPlainGlobals)
{
  m->m_BrushInfillParameters[3].infill_percentage = 35.0f;
  m->add_brim = false;
  m->m_BrushInfillParameters[2].quivaro_image_field = "image.png";
  lua_State *S = luaL_newstate();
  luaL_openlibs(S);
  // What the printer's settings scripts leave behind before the writer
  // publishes: the user's values win over a setting's key, anything else stays.
  ASSERT_EQ(luaL_dostring(S, "z_layer_height_mm = 9\ninfill_type_0 = 'Cubic'\nmy_total = 1"), 0);
  m->writeSettingsToLuaState(S);
  m->m_BrushInfillParameters[5].infill_percentage = 45.0f; // before the first read
  const char *const c_Profile = R"(
    local r = {}
    r[1] = type(infill_percentage_3) .. ' ' .. infill_percentage_3
    r[2] = tostring(infill_percentage_4) .. ' ' .. tostring(infill_percentage_5)
    r[3] = type(add_brim) .. ' ' .. tostring(add_brim) .. ' ' .. type(print_perimeter_0)
    r[4] = tostring(z_layer_height_mm) .. ' ' .. tostring(infill_type_0) .. ' ' .. tostring(my_total)
    r[5] = tostring(infill_type_1) .. ' ' .. tostring(quivaro_image_field_2) .. ' ' .. tostring(no_such_key)
    z_lift_mm = nil
    local read = travel_speed_mm_per_sec
    travel_speed_mm_per_sec = nil
    num_shells_7 = 'many'
    r[6] = tostring(z_lift_mm) .. ' ' .. tostring(travel_speed_mm_per_sec) .. ' ' .. num_shells_7
    r[7] = type(filament_diameter_mm) .. ' ' .. filament_diameter_mm[0]
    return table.concat(r, '|')
  )";
  ASSERT_EQ(luaL_dostring(S, c_Profile), 0) << lua_tostring(S, -1);
  EXPECT_STREQ(lua_tostring(S, -1), "number 35|20 45|boolean false boolean|0.20000000298023 Cubic 1|"
                                    "nil nil nil|nil nil many|table 1.75");
  lua_close(S);
}

// ---- Settings declared by scripts ------------------------------------------------

struct t_DeclareCase
{
  const char *name;
  const char *script;
  bool runs;
  const char *message; // expected on standard error, or ""
  const char *key;     // declared setting, or ""
  float value;
  float max;
};

class DeclaredByScript : public LuaExchange, public ::testing::WithParamInterface<t_DeclareCase>
{
};

TEST_P(DeclaredByScript, DeclaresWithItsDefaults)
{
  const t_DeclareCase &c = GetParam();
  std::string err;
  EXPECT_EQ(run(c.script, &err), c.runs) << err;
  if (*c.message) {
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  if (*c.key) {
    auto s = m->getSetting(c.key);
    ASSERT_FALSE(s.isNull());
    EXPECT_TRUE(s->created_by_script);
    EXPECT_EQ(s->group, "Custom");
    if (s->type == BrivoInterface::EnumerableSettingsInterface::e_Bool) {
      EXPECT_EQ(*static_cast<bool *>(s->rawptr), c.value != 0.0f);
    } else {
      EXPECT_FLOAT_EQ(*static_cast<float *>(s->rawptr), c.value);
      EXPECT_FLOAT_EQ(*static_cast<float *>(s->rawptr_max), c.max);
    }
  }
}

const t_DeclareCase c_DeclareCases[] = {
    {"KeyAndLabelOnlyFails", "add_setting('k', 'label')", false, "bad argument #3", "", 0, 0},
    {"NoTooltip", "add_setting('k', 'K', 0, 10)", true,
     "[add_setting] no tooltip provided for custom setting.", "k", 0, 10},
    {"DefaultIsNotClamped", "add_setting('k', 'K', 0, 10, 'tip', 20)", true, "", "k", 20, 10},
    {"NumericStringDefault", "add_setting('k', 'K', 1, 10, 'tip', '4.5')", true, "", "k", 4.5f, 10},
    {"CheckboxTextDefaultIsFalse", "add_checkbox_setting('c', 'C', 'tip', 'yes')", true, "", "c", 0, 0},
    {"CheckboxTrue", "add_checkbox_setting('c', 'C', 'tip', true)", true, "", "c", 1, 0},
    {"BuiltInKeyOnlyWarns", "add_setting('z_layer_height_mm', 'Z', 0, 1, 'tip')", true,
     "[add_setting] warning: setting 'z_layer_height_mm' already exists.", "", 0, 0},
    {"ValueReadBackAfterDeclaration", "add_setting('k', 'K', 0, 10, 'tip', 1)\nk = 7", true, "", "k", 7, 10},
};

INSTANTIATE_TEST_SUITE_P(Scripts, DeclaredByScript, ::testing::ValuesIn(c_DeclareCases),
                         [](const ::testing::TestParamInfo<t_DeclareCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(LuaExchange, ClearingRemovesScriptSettingsAndTheirGroup)
{
  ASSERT_TRUE(run("add_setting('k1', 'K', 0, 10, 'tip')\nadd_checkbox_setting('k2', 'K', 'tip')"));
  const int rank = m->getSetting("k2")->rank;
  EXPECT_EQ(m->getSetting("k1")->rank + 1, rank);
  m->clearSettings();
  EXPECT_TRUE(m->getSetting("k1").isNull());
  EXPECT_TRUE(m->getSetting("k2").isNull());
  EXPECT_EQ(m->groups().count("Custom"), 0u);
  EXPECT_EQ(m->groupRanks().count("Custom"), 0u);
  ASSERT_TRUE(run("add_setting('k1', 'K', 0, 10, 'tip')"));
  EXPECT_GT(m->getSetting("k1")->rank, rank);
}

TEST_F(LuaExchange, DeclaringFromAForeignStateDeclaresNothing)
{
  lua_State *S = m->beginExecuteSettingsScripts();
  lua_CFunction addSetting = nullptr;
  lua_getglobal(S, "add_setting");
  addSetting = lua_tocfunction(S, -1);
  lua_pop(S, 1);
  MetricsFDM::endExecuteSettingsScripts(&S);
  EXPECT_EQ(S, nullptr);
  lua_State *foreign = luaL_newstate();
  lua_pushcfunction(foreign, addSetting);
  lua_pushstring(foreign, "k");
  lua_pushstring(foreign, "K");
  lua_pushnumber(foreign, 0);
  lua_pushnumber(foreign, 1);
  lua_pushstring(foreign, "tip");
  testing::internal::CaptureStderr();
  EXPECT_EQ(lua_pcall(foreign, 5, 0, 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[add_setting] internal error."), std::string::npos);
  EXPECT_TRUE(m->getSetting("k").isNull());
  lua_close(foreign);
}

// ---- Sandbox ------------------------------------------------------------------------------

TEST_F(LuaExchange, PrinterScriptsGetNoFileSystemOrBytecode)
{
  ASSERT_TRUE(run(
      "has_io = io ~= nil\nhas_os = os ~= nil\nhas_package = package ~= nil\nhas_require = require ~= nil\n"
      "has_dofile = dofile ~= nil\nhas_loadfile = loadfile ~= nil\nhas_math = math ~= nil\n"
      "has_newproxy = newproxy ~= nil\nhas_setfenv = setfenv ~= nil\n"
      "local f, e = loadstring(string_dump_free or '\\27Lua')\nbinary_refused = f == nil\n"
      "local g = loadstring('return 41 + 1')\ntext_loads = g() == 42\n"
      "local parts = {'return ', '7'}\nlocal n = 0\n"
      "local h = load(function() n = n + 1 return parts[n] end)\nload_text = h() == 7\n"));
  const char *const c_Absent[] = {"has_io",     "has_os",       "has_package",  "has_require",
                                  "has_dofile", "has_loadfile", "has_newproxy", "has_setfenv"};
  for (const char *name : c_Absent) {
    lua_getglobal(L, name);
    EXPECT_FALSE(lua_toboolean(L, -1)) << name;
    lua_pop(L, 1);
  }
  const char *const c_True[] = {"has_math", "binary_refused", "text_loads", "load_text"};
  for (const char *name : c_True) {
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_toboolean(L, -1)) << name;
    lua_pop(L, 1);
  }
}

TEST_F(LuaExchange, RunawayAndPrecompiledScriptsFailWithTheirFile)
{
  const uint64_t instructions = LuaSandbox::defaultInstructionLimit();
  const size_t memory = LuaSandbox::defaultMemoryLimit();
  LuaSandbox::setDefaultLimits(200000, size_t(16) << 20);
  std::string err;
  EXPECT_FALSE(run("while true do end", &err));
  EXPECT_NE(err.find("instruction limit"), std::string::npos) << err;
  MetricsFDM::endExecuteSettingsScripts(&L);
  EXPECT_FALSE(run("local s = 'x' for i = 1, 40 do s = s .. s end", &err));
  EXPECT_NE(err.find("memory"), std::string::npos) << err;
  LuaSandbox::setDefaultLimits(instructions, memory);
  EXPECT_FALSE(run(std::string("\x1bLua\x51") + std::string(20, '\0'), &err));
  EXPECT_NE(err.find("precompiled"), std::string::npos) << err;
  EXPECT_NE(err.find("script.lua"), std::string::npos) << err;
  // A later script in the same state is bounded too (the features, then
  // the profile, then the material).
  MetricsFDM::endExecuteSettingsScripts(&L);
  LuaSandbox::setDefaultLimits(200000, memory);
  EXPECT_TRUE(run("x = 1"));
  EXPECT_FALSE(run("for i = 1, 1e7 do end", &err));
  EXPECT_NE(err.find("instruction limit"), std::string::npos) << err;
  LuaSandbox::setDefaultLimits(instructions, memory);
}
