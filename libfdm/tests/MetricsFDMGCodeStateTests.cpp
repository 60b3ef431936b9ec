// The Lua state of the G-code writer, and the printers shipped with the
// program driven through it the way the writer drives them.

#include "FdmTestHelpers.h"

#include "libcore/LuaStateOwner.h"

#include <lua.hpp>

#include <cstdio>
#include <sstream>
#include <string>

using namespace FdmTest;

namespace {

std::string g_GCodeOutput;

int testOutput(lua_State *L)
{
  g_GCodeOutput += luaL_checkstring(L, 1);
  g_GCodeOutput += "\n";
  return 0;
}

template <int Digits> int testFormat(lua_State *L)
{
  char text[64];
  snprintf(text, sizeof(text), "%0.*f", Digits, luaL_checknumber(L, 1));
  lua_pushstring(L, text);
  return 1;
}

bool tmpFileIn(const std::string &folder)
{
  if (!std::filesystem::exists(folder)) {
    return false;
  }
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().compare(0, 6, "__tmp_") == 0) {
      return true;
    }
  }
  return false;
}

double number(lua_State *L, const char *name)
{
  lua_getglobal(L, name);
  const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -12345.0;
  lua_pop(L, 1);
  return v;
}

// Gives `L` what the G-code writer gives a printer script, then loads the
// printer's "printer.lua" through the sandbox.
void prepareAsWriter(MetricsFDM &m, lua_State *L)
{
  lua_register(L, "output", testOutput);
  lua_register(L, "f", testFormat<3>);
  lua_register(L, "ff", testFormat<6>);
  m.writeSettingsToLuaState(L);
  lua_pushstring(L, "Brivo");
  lua_setglobal(L, "slicer_name");
  lua_pushstring(L, "1.0");
  lua_setglobal(L, "slicer_version");
  lua_pushstring(L, m.currentPrinterName().c_str());
  lua_setglobal(L, "printer_name");
  lua_newtable(L);
  lua_pushnumber(L, 0);
  lua_rawseti(L, -2, 0);
  lua_setglobal(L, "extruders");
  std::string error;
  ASSERT_TRUE(MetricsFDM::runScriptInState(L, m.currentPrinterFolder() + "/printer.lua", error)) << error;
  g_GCodeOutput.clear();
}

std::string call(lua_State *L, const std::string &chunk)
{
  g_GCodeOutput.clear();
  EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
  lua_settop(L, 0);
  return g_GCodeOutput;
}

} // namespace

TEST_F(FdmFixture, GCodeStateHoldsTheScriptsWhileTheValuesStay)
{
  auto m = make();
  m->selectPrinter("TestPrinter");
  m->z_layer_height_mm = 0.17f; // the user's edits since the load
  m->brushes[3].num_shells = 7;
  lua_State *L = m->createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(LuaStateOwner<MetricsFDM>::find(L), m.get());
  EXPECT_FLOAT_EQ(float(number(L, "z_layer_height_mm")), 0.3f); // the material's global
  EXPECT_FLOAT_EQ(float(number(L, "num_shells_3")), 4.0f);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.17f);
  EXPECT_EQ(m->brushes[3].num_shells, 7);
  EXPECT_FALSE(tmpFileIn(m->appDataPath()));
  EXPECT_FALSE(tmpFileIn(printerRoot()));
  MetricsFDM::endExecuteSettingsScripts(&L);
  EXPECT_EQ(L, nullptr);

  // The custom entry: the features alone.
  m->m_SelectedProfile = int(m->m_Profiles.size());
  L = m->createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(number(L, "z_layer_height_mm"), -12345.0);
  EXPECT_EQ(number(L, "bed_size_x_mm"), 200.0);
  MetricsFDM::endExecuteSettingsScripts(&L);
}

namespace {

// A saved settings file without the line of its writing time (two saves
// may fall on either side of a second).
std::string settingsWithoutDate(const std::string &file)
{
  std::istringstream in(readFile(file));
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("-- Generated on ", 0) != 0) {
      out += line + "\n";
    }
  }
  return out;
}

} // namespace

TEST_F(FdmFixture, GCodeStateLeavesEverySettingAsTheUserHadIt)
{
  // Whatever the scripts touch (a family, a choice, a per-height setting,
  // the mixing field after the features) the settings file written after
  // the call is the one written before it.
  auto m = make();
  m->selectPrinter("TestPrinter");
  writeFile(
      printerFolder("TestPrinter") + "/profiles/standard.lua",
      "name_en = 'Standard'\nnum_shells = 5\ninfill_percentage = 33\nironing_type = 'Contour parallel'\n"
      "ironing_type_4 = 'Zigzag'\nz_layer_height_mm = 0.25\n");
  m->brushes[2].num_shells = 3;
  m->getSetting("num_shells_2")->key_values = {{1.0, 2.0}, {4.0, 6.0}};
  value<float>(*m, "infill_percentage_9") = 71.0f;
  value<int>(*m, "ironing_type_4") = 1;
  m->z_layer_height_mm = 0.17f;
  const std::string before = m_Home.path() + "/before.lua";
  const std::string after = m_Home.path() + "/after.lua";
  ASSERT_TRUE(m->saveSettings(before, "h"));
  lua_State *L = m->createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(number(L, "num_shells"), 5.0);
  EXPECT_EQ(number(L, "infill_percentage"), 33.0);
  ASSERT_TRUE(m->saveSettings(after, "h"));
  EXPECT_EQ(settingsWithoutDate(after), settingsWithoutDate(before));
  EXPECT_EQ(m->getSetting("num_shells_2")->key_values.size(), 2u);
  MetricsFDM::endExecuteSettingsScripts(&L);

  // A script that fails after it set values: the same.
  writeFile(printerFolder("TestPrinter") + "/profiles/standard.lua",
            "name_en = 'Standard'\nnum_shells = 5\nz_layer_height_mm = 0.3\nerror('broken')\n");
  testing::internal::CaptureStderr();
  L = m->createGCodeLuaState();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(L, nullptr);
  ASSERT_TRUE(m->saveSettings(after, "h"));
  EXPECT_EQ(settingsWithoutDate(after), settingsWithoutDate(before));
}

TEST_F(FdmFixture, FamilyValuesReachBrushesNothingAskedFor)
{
  // A brush nothing asked for keeps only its values: a profile's family
  // values reach it, and the writer's run gives the user's back, without
  // giving it records.
  auto m = make();
  m->selectPrinter("TestPrinter");
  writeFile(printerFolder("TestPrinter") + "/profiles/standard.lua",
            "name_en = 'Standard'\nnum_shells = 5\ninfill_percentage = 33\n");
  ASSERT_TRUE(m->loadProfileSettings());
  EXPECT_EQ(m->brushes[200].num_shells, 5);
  EXPECT_EQ(m->m_BrushInfillParameters[200].infill_percentage, 33.0f);
  m->brushes[200].num_shells = 3; // the user's value since
  lua_State *L = m->createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(m->brushes[200].num_shells, 3);
  EXPECT_EQ(m->filedSettings().count("num_shells_200"), 0u);
  MetricsFDM::endExecuteSettingsScripts(&L);
  // Asked for, the brush's record holds what the brush held.
  EXPECT_EQ(m->valueAtHeight(0.0, "num_shells_200"), 3.0);
  EXPECT_EQ(m->filedSettings().count("num_shells_200"), 1u);
}

TEST_F(FdmFixture, AFailingScriptGivesNoStateAndKeepsTheUsersValues)
{
  auto m = make();
  m->selectPrinter("TestPrinter");
  writeFile(printerFolder("TestPrinter") + "/materials/basic.lua",
            "bed_temp_degree_c = 99\nerror('broken')\n");
  writeFile(printerFolder("TestPrinter") + "/profiles/standard.lua", "z_layer_height_mm = 0.33\n");
  m->z_layer_height_mm = 0.17f;
  const size_t open = LuaStateOwner<MetricsFDM>::count();
  testing::internal::CaptureStderr();
  lua_State *L = m->createGCodeLuaState();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(L, nullptr);
  EXPECT_NE(err.find("broken"), std::string::npos) << err;
  EXPECT_EQ(LuaStateOwner<MetricsFDM>::count(), open);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.17f); // the profile ran, the user's value came back
  EXPECT_FALSE(tmpFileIn(m->appDataPath()));
  EXPECT_FALSE(tmpFileIn(printerRoot()));
}

TEST_F(FdmFixture, TestPrinterWritesMarkerLines)
{
  auto m = make();
  m->selectPrinter("TestPrinter");
  lua_State *L = m->createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  prepareAsWriter(*m, L);
  EXPECT_EQ(call(L, "header() layer_start(0.2) move_xyz(1, 2, 0.2) e = prime(1, 10) move_xyze(3, 4, 0.2, e) "
                    "e = retract(1, e) layer_stop() footer()"),
            "<header>\n<layer_start 0.200>\n<move_xyz 1.000 2.000 0.200>\n<prime 1 10.000000>\n"
            "<move_xyze 3.000 4.000 0.200 11.500000>\n<retract 1 11.500000>\n<layer_stop>\n<footer>\n");
  MetricsFDM::endExecuteSettingsScripts(&L);
}

// ---- The default printer ------------------------------------------------------------------

class DefaultPrinter : public ::testing::Test
{
protected:
  TempFolder m_Home;
  ScopedEnv m_Env{"HOME", m_Home.path().c_str()};
};

TEST_F(DefaultPrinter, UltimakerTwoLoadsAndWritesMarlinGCode)
{
  TestFDM m(BRIVO_RESOURCES_DIR);
  ASSERT_GE(m.indexFromPrinterName("Ultimaker2"), 0);
  m.selectPrinter("Ultimaker2");
  EXPECT_EQ(m.m_Profiles.size(), 3u);
  EXPECT_EQ(m.m_Materials.size(), 3u);
  for (const auto &p : m.m_Profiles) {
    EXPECT_FALSE(p.name.empty()) << p.path;
  }
  EXPECT_FLOAT_EQ(m.bed_size_x_mm, 223.0f);
  EXPECT_FLOAT_EQ(m.filament_diameter_mm[0], 2.85f);
  EXPECT_EQ(m.getSetting("min_layer_time_method")->selections.size(), 3u); // defines wait
  EXPECT_FALSE(m.m_MultiMaterialPrinter);
  m.bed_temp_degree_c = 60.0f;
  m.extruder_temp_degree_c[0] = 210.0f;
  lua_State *L = m.createGCodeLuaState();
  ASSERT_NE(L, nullptr);
  prepareAsWriter(m, L);
  const std::string header = call(L, "header()");
  for (const char *line :
       {"G90", "M82", "M140 S60.000", "M104 S210.000", "G28", "M190 S60.000", "M109 S210.000", "G92 E0"}) {
    EXPECT_NE(header.find(std::string("\n") + line), std::string::npos) << line << "\n" << header;
  }
  EXPECT_LT(header.find("M140"), header.find("M190"));
  EXPECT_LT(header.find("M190"), header.find("M109"));
  EXPECT_EQ(
      call(L, "layer_start(0.2) set_feedrate(1200) move_xyz(10, 20, 0.2) set_feedrate(1800) "
              "move_xyze(11, 20, 0.2, 0.5) move_xyze(12, 21, 0.2, 0.75)"),
      "; layer z = 0.200\nG0 Z0.200\nG0 X10.000 Y20.000 F1200.000\nG1 X11.000 Y20.000 E0.500000 F1800.000\n"
      "G1 X12.000 Y21.000 E0.750000\n");
  EXPECT_EQ(call(L, "r = retract(0, 10) p = prime(0, r) move_xyz(0, 0, 0.4)"),
            "G1 F1500.000 E5.500000\nG1 F1500.000 E10.000000\nG0 X0.000 Y0.000 Z0.400 F1800.000\n");
  EXPECT_EQ(call(L, "set_fan_speed(50) set_fan_speed(0) set_extruder_temperature(0, 200) progress(40)"),
            "M106 S128\nM107\nM104 S200.000\nM73 P40\n");
  // The minimum layer time is waited out lifted, beside the print's box
  // (the job's globals), on its nearest side, then the head comes back.
  EXPECT_EQ(call(L, "min_corner_x, min_corner_y, extent_x, extent_y = 90, 100, 20, 10 "
                    "wait(2.5, 95, 105, 0.4) move_xyz(96, 105, 0.4)"),
            "G0 Z3.400 F600.000\nG0 X80.000 Y105.000 F9000.000\nG4 P2500\nG0 X95.000 Y105.000 F9000.000\n"
            "G0 Z0.400 F600.000\nG0 X96.000 Y105.000 F1800.000\n");
  // Without a print box it waits lifted where it stands.
  EXPECT_EQ(call(L, "min_corner_x = nil wait(1, 96, 105, 0.4)"),
            "G0 Z3.400 F600.000\nG4 P1000\nG0 Z0.400 F600.000\n");
  const std::string footer = call(L, "footer()");
  EXPECT_NE(footer.find("M104 S0"), std::string::npos);
  EXPECT_NE(footer.find("M140 S0"), std::string::npos);
  EXPECT_NE(footer.find("M84"), std::string::npos);
  MetricsFDM::endExecuteSettingsScripts(&L);
}
