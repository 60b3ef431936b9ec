// The writer's record: what gcodeParameters reads of the filament settings
// (the per-height values at each layer's middle), and writers made from a
// record by hand with a plain Lua state instead of the settings' own.

#include "GCodeTestHelpers.h"

#include <lua.hpp>

#include <algorithm>
#include <map>
#include <memory>

using namespace GCodeTest;

namespace {

// A profile state of the test's own: a plain Lua state with the base
// library, the globals `published`, printer.lua run as it is, and fixed
// settings comments.  It notes what the writer asks, in order.
class t_PlainProfile : public GCodeProfileSettings
{
public:
  std::map<std::string, double> published;
  double retractLength = 1.5; // filament_priming_mm[e], which the test printer's retract and prime read
  std::string comments = "first : \t1\nsecond : \t2\n";
  bool refuse = false; // createProfileState fails
  std::vector<std::string> calls;
  std::set<int> brushes, extruders; // asked for by settingsComments
  int open = 0;                     // states made and not closed

  lua_State *createProfileState() override
  {
    calls.push_back("create");
    if (refuse) {
      return nullptr;
    }
    lua_State *L = luaL_newstate();
    lua_pushcfunction(L, luaopen_base);
    lua_pushstring(L, "");
    lua_call(L, 1, 0);
    ++open;
    return L;
  }
  void publishSettings(lua_State *L) override
  {
    // After the writer's functions and string globals, as the settings
    // publish theirs over them.
    lua_getglobal(L, "slicer_name");
    lua_getglobal(L, "output");
    calls.push_back(lua_isstring(L, -2) && lua_isfunction(L, -1) ? "publish" : "publish too early");
    lua_pop(L, 2);
    for (const auto &kv : published) {
      lua_pushnumber(L, kv.second);
      lua_setglobal(L, kv.first.c_str());
    }
    lua_createtable(L, c_GCodeExtruders, 0);
    for (int e = 0; e < c_GCodeExtruders; ++e) {
      lua_pushnumber(L, retractLength);
      lua_rawseti(L, -2, e);
    }
    lua_setglobal(L, "filament_priming_mm");
  }
  bool runProfileScript(lua_State *L, const std::string &file, std::string &error) override
  {
    calls.push_back("run");
    if (luaL_loadfile(L, file.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return false;
    }
    return true;
  }
  void closeProfileState(lua_State **L) override
  {
    calls.push_back("close");
    if (*L != nullptr) {
      lua_close(*L);
      --open;
    }
    *L = nullptr;
  }
  std::string settingsComments(const std::set<int> &b, const std::set<int> &e) override
  {
    calls.push_back("comments");
    brushes = b;
    extruders = e;
    return comments;
  }
};

class GCodeRecord : public GCodeFixture
{
protected:
  std::shared_ptr<t_PlainProfile> m_Profile = std::make_shared<t_PlainProfile>();

  // The test printer's record: its folder and bed, every other value the
  // default.
  t_GCodeParameters testPrinter(const std::string &name = "TestPrinter")
  {
    t_GCodeParameters p;
    p.machine.printerName = name;
    p.machine.printerFolder = printerFolder(name);
    p.machine.bedSizeX = 200.0f;
    p.machine.bedSizeY = 180.0f;
    return p;
  }
  // Runs the whole job from `p`; the file's text ("" when not written).
  std::string writeRecord(const t_GCodeParameters &p)
  {
    GCode g(m_Layers, p, m_Profile, GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1, false,
            nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool more = g.startWriting(m_Output.c_str());
    while (more) {
      more = g.stepWriting();
    }
    testing::internal::GetCapturedStdout();
    m_Log = testing::internal::GetCapturedStderr();
    m_StartError = g.startError();
    return std::filesystem::exists(m_Output) ? readFile(m_Output) : "";
  }
  std::string m_Log, m_StartError;

  // Per-height values of a speed, of extruder 1's temperature and of the two
  // settings the test printer's profile declares.
  static void givePerHeightValues(TestFDM &s)
  {
    s.getSetting("print_speed_mm_per_sec")->key_values = {{0.0, 10.0}, {1.0, 20.0}};
    s.getSetting("extruder_temp_degree_c_1")->key_values = {{0.2, 180.0}, {0.4, 220.0}};
    s.getSetting("test_custom_value")->key_values = {{0.0, 1.0}, {1.0, 3.0}};
    s.getSetting("test_custom_flag")->key_values = {{0.25, 0.0}, {0.35, 1.0}};
  }
};

// ---- The builder ----------------------------------------------------------------------

TEST_F(GCodeRecord, BuilderReadsPerHeightValuesAtTheMiddleOfEachLayer)
{
  // Middles at 0.1, 0.3 and 0.5 mm.
  addLayer();
  addLayer();
  addLayer();
  TestFDM &s = settings();
  givePerHeightValues(s);
  const t_GCodeRatios low(0.2f, 0.8f, 0.0f, 0.0f, 0.0f), high(0.6f, 0.4f, 0.0f, 0.0f, 0.0f);
  s.getSetting("extruder_mix_ratios_0")->editRare().key_ratios = {{0.1f, low}, {0.5f, high}};

  const t_GCodeParameters p = gcodeParameters(s, m_Layers);
  EXPECT_EQ(p.machine.printerName, "TestPrinter");
  EXPECT_FLOAT_EQ(p.machine.bedSizeX, 200.0f);
  EXPECT_FLOAT_EQ(p.retraction.length[1], 1.5f);
  ASSERT_EQ(p.layers.size(), 3u);
  const double speeds[3] = {11.0, 13.0, 15.0};
  const double temperatures[3] = {180.0, 200.0, 220.0}; // held at the ends
  for (size_t l = 0; l < 3; ++l) {
    const t_GCodeLayerValues &v = p.layers[l];
    EXPECT_NEAR(v.printSpeed, speeds[l], 1e-9) << l;
    // Bare printer settings have no support speed: supports print as infill.
    EXPECT_EQ(v.supportSpeed, v.printSpeed) << l;
    EXPECT_NEAR(v.temperature[1], temperatures[l], 1e-9) << l;
    EXPECT_EQ(v.temperature[0], 200.0) << l; // the material's, for every layer
    ASSERT_EQ(v.mixRatios.size(), size_t(c_GCodeExtruders));
  }
  EXPECT_FLOAT_EQ(p.layers[1].mixRatios[0][0], 0.4f);
  EXPECT_EQ(p.cooling.temperaturePerHeight[1], true);
  EXPECT_EQ(p.cooling.temperaturePerHeight[0], false);
  EXPECT_EQ(p.extruders.mixRatiosPerHeight[0], true);
  EXPECT_EQ(p.extruders.mixRatiosPerHeight[1], false);
  // The profile's settings by key, each with its kind and a value per layer.
  ASSERT_EQ(p.profileSettings.size(), 2u);
  EXPECT_EQ(p.profileSettings[0].name, "test_custom_flag");
  EXPECT_EQ(p.profileSettings[0].kind, t_GCodeProfileSetting::e_Boolean);
  EXPECT_EQ(p.profileSettings[1].name, "test_custom_value");
  EXPECT_EQ(p.profileSettings[1].kind, t_GCodeProfileSetting::e_Number);
  const double flags[3] = {0.0, 0.5, 1.0}, values[3] = {1.2, 1.6, 2.0};
  for (size_t l = 0; l < 3; ++l) {
    ASSERT_EQ(p.layers[l].profileValues.size(), 2u);
    EXPECT_NEAR(p.layers[l].profileValues[0], flags[l], 1e-9) << l;
    EXPECT_NEAR(p.layers[l].profileValues[1], values[l], 1e-9) << l;
  }
}

TEST_F(GCodeRecord, PerHeightValuesReachTheProfileLayerByLayer)
{
  usePrinter(printerPlus("function layer_start(z) output('<layer ' .. f(print_speed_mm_per_sec) .. ' ' .. "
                         "f(extruder_temp_degree_c[1]) .. ' ' .. f(test_custom_value) .. ' ' .. "
                         "tostring(test_custom_flag) .. '>') end\n"));
  for (int i = 0; i < 3; ++i) {
    addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 1, true));
  }
  givePerHeightValues(settings());
  const auto calls = parseCalls(write());
  std::vector<std::string> seen;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "layer") {
      seen.push_back(calls[i].args[0] + " " + calls[i].args[1] + " " + calls[i].args[2] + " " +
                     calls[i].args[3]);
      // The extruder whose temperature changes with the height is set at
      // once.
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ(calls[i + 1].name, "set_extruder_temperature");
      EXPECT_EQ(calls[i + 1].args, (std::vector<std::string>{"1", calls[i].args[1]}));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"11.000 180.000 1.200 false", "13.000 200.000 1.600 true",
                                            "15.000 220.000 2.000 true"}));
}

// ---- Records by hand -------------------------------------------------------------------

TEST_F(GCodeRecord, ATableOfLayersAndAPlainStateWriteTheJob)
{
  addPrinter("Custom",
             printerPlus("function layer_start(z)\n"
                         "  output('<layer ' .. wipes .. ' ' .. tostring(cool) .. ' ' .. "
                         "f(print_speed_mm_per_sec) .. ' ' .. f(extruder_temp_degree_c[0]) .. ' ' .. "
                         "f(nozzle_wipe_mm) .. '>')\n"
                         "end\n"));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  m_Profile->published["nozzle_wipe_mm"] = 2.5;
  t_GCodeParameters p = testPrinter("Custom");
  p.machine.firstLayerSpeed = 15.0f;
  p.cooling.temperaturePerHeight[0] = true;
  p.profileSettings = {{"wipes", t_GCodeProfileSetting::e_Integer},
                       {"cool", t_GCodeProfileSetting::e_Boolean}};
  p.layers.resize(2);
  p.layers[0].printSpeed = 30.0;
  p.layers[0].temperature[0] = 190.0;
  p.layers[0].profileValues = {2.7, 0.0};
  p.layers[1].perimeterSpeed = 20.0;
  p.layers[1].temperature[0] = 210.0;
  p.layers[1].profileValues = {-3.2, 1.0};
  const auto calls = parseCalls(writeRecord(p));

  std::vector<std::string> layers, temperatures, feeds;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "layer") {
      layers.push_back(calls[i].args[0] + " " + calls[i].args[1] + " " + calls[i].args[2] + " " +
                       calls[i].args[3] + " " + calls[i].args[4]);
    } else if (calls[i].name == "set_extruder_temperature") {
      temperatures.push_back(calls[i].args[1]);
    } else if (calls[i].name == "extruder_start") {
      feeds.push_back(calls[i - 1].args[0]); // the path's feed rate just before
    }
  }
  // Integers truncated towards zero; the first layer prints at its own speed.
  EXPECT_EQ(layers,
            (std::vector<std::string>{"2 false 30.000 190.000 2.500", "-3 true 40.000 210.000 2.500"}));
  EXPECT_EQ(temperatures, (std::vector<std::string>{"190.000", "210.000"}));
  EXPECT_EQ(feeds, (std::vector<std::string>{"900.000", "1200.000"}));
  // The settings comments come from the job's profile settings, before the
  // layers, for the brushes and extruders of the print.
  const size_t first =
      size_t(std::find_if(calls.begin(), calls.end(),
                          [](const t_Call &c) { return c.name == "comment" && c.args[0] == "first"; }) -
             calls.begin());
  ASSERT_LT(first + 1, calls.size());
  EXPECT_EQ(calls[first].args, (std::vector<std::string>{"first", ":", "1"}));
  EXPECT_EQ(calls[first + 1].args, (std::vector<std::string>{"second", ":", "2"}));
  EXPECT_LT(first, size_t(std::find_if(calls.begin(), calls.end(),
                                       [](const t_Call &c) { return c.name == "layer"; }) -
                          calls.begin()));
  EXPECT_EQ(m_Profile->brushes, std::set<int>{0});
  EXPECT_EQ(m_Profile->extruders, std::set<int>{0});
  // The state is made, filled, runs printer.lua, and is closed once done.
  EXPECT_EQ(m_Profile->calls, (std::vector<std::string>{"create", "publish", "run", "comments", "close"}));
  EXPECT_EQ(m_Profile->open, 0);
}

TEST_F(GCodeRecord, AStateTheSettingsCannotMakeFailsTheStart)
{
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  m_Profile->refuse = true;
  EXPECT_EQ(writeRecord(testPrinter()), "");
  EXPECT_EQ(m_StartError, "[GCode] the settings scripts of printer 'TestPrinter' could not be run");
  EXPECT_NE(m_Log.find("GCode production failed:  " + m_StartError), std::string::npos) << m_Log;
  EXPECT_EQ(m_Profile->calls, std::vector<std::string>{"create"});
}

TEST_F(GCodeRecord, EachLayerReadsItsOwnEntryOrTheOneForAll)
{
  for (int i = 0; i < 3; ++i) {
    addLayer();
  }
  const t_PathPtr cover = makePath({V(0, 0), V(10, 0)}, e_Cover | e_Infill, 0);
  t_GCodeParameters p = testPrinter();
  p.eachLayer.coverSpeed = 7.0;
  {
    const GCode all(m_Layers, p, m_Profile, GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                    false, nullptr, nullptr);
    EXPECT_FLOAT_EQ(all.selectPathSpeed(1, *cover), 7.0f);
    EXPECT_FLOAT_EQ(all.selectPathSpeed(2, *cover), 7.0f);
  }
  p.layers.resize(3);
  p.layers[1].coverSpeed = 22.0;
  p.layers[2].coverSpeed = 33.0;
  const GCode own(m_Layers, p, m_Profile, GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                  false, nullptr, nullptr);
  EXPECT_FLOAT_EQ(own.selectPathSpeed(1, *cover), 22.0f);
  EXPECT_FLOAT_EQ(own.selectPathSpeed(2, *cover), 33.0f);
  // A table of other layers than the writer's is a caller's fault.  The
  // check exits, which in a forked copy of this process waits forever on
  // the thread pool's condition: the death test runs in a fresh process.
  p.layers.resize(2);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GCode(m_Layers, p, m_Profile, GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                     false, nullptr, nullptr),
               "ASSERT FAILED");
}

} // namespace
