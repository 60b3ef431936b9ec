// The Brivo program itself, started as a child process with its own HOME:
// exit statuses and messages of the command line, the bundled example, a
// plug-in that crashes at start-up, and the extension loader's report.

#include "BrivoProgram.h"

#include "vorl/tests/ProgramNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

TEST(Program, CommandLineStops)
{
  TestHome home;
  t_BrivoRun none = runBrivo({"-s"}, home);
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "[FATAL] service mode requires a lua script"));
  t_BrivoRun missing = runBrivo({"-s", "missing.lua"}, home);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "[FATAL] script file 'missing.lua' does not exists"));
  t_BrivoRun version = runBrivo({"--version"}, home);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(contains(version.out, "2.5.3"));
  t_BrivoRun help = runBrivo({"--help"}, home);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "Use service mode (no UI, service lua functions enabled)."));
}

TEST(Program, BundledExampleRunsInServiceMode)
{
  TestHome home;
  t_BrivoRun r = runBrivo({"-s", std::string(BRIVO_EXAMPLES_DIR) + "/first_model.lua"}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[Application] scipt execution finished"));
  EXPECT_TRUE(contains(r.err, "[lua] box: "));
  // The run's settings end with it: the per-user file is not written.
  EXPECT_FALSE(std::filesystem::exists(home.brivoFolder() + "brivo_settings.txt"));
}

// Red is the colour of failures and of the start-up caution: past the
// caution, the run of the bundled default example shows none (no missing
// infiller folder, no missing build of a Lua library).
TEST(Program, DefaultExampleRunsWithoutErrorColour)
{
  TestHome home;
  // A copy: the example writes beside itself, not into the source tree.
  home.write("examples/filament_print.lua",
             TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/filament_print.lua"));
  t_BrivoRun r = runBrivo({"-s", "examples/filament_print.lua"}, home, home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string red = "\x1b[31m";
  const std::string caution = red + "We strongly recommend";
  const size_t at = r.err.find(caution);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_FALSE(contains(r.err.substr(at + caution.size()), red)) << r.err;
  EXPECT_FALSE(contains(r.err.substr(0, at), red)) << r.err;
  EXPECT_FALSE(contains(r.out, red)) << r.out;
  EXPECT_FALSE(contains(r.err, "Did NOT find library")) << r.err;
  EXPECT_FALSE(TestHome::read(home.path() + "examples/filament_print.gcode").empty());
}

// A plug-in that crashes in its initialisation ends that run.  Service mode
// writes nothing in the per-user folder, so such a run leaves no record
// there; the record a start with the window left is read: the next run
// names the plug-in and leaves it out, and the record stays for the next
// start with the window, which disables the plug-in.
TEST(Program, PluginThatCrashesAtStartUpIsLeftOutWithoutWritingThePerUserFolder)
{
  TestHome home;
  home.write(".brivo/brivo_settings.txt", "use_plugins 1\n");
  const std::string plugin = home.write(".brivo/brivo-plugins/CrashInit.so", "");
  {
    std::ifstream in(std::string(BRIVO_TEST_PLUGINS_DIR) + "/CrashInit.so", std::ios::binary);
    std::ofstream out(plugin, std::ios::binary);
    out << in.rdbuf();
  }
  const auto entries = [&home]() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(home.brivoFolder())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  const std::string script = home.write("model.lua", "print('the script ran')\nemit(sphere(1), 0)\n");
  const t_BrivoRun crashed = runBrivo({"-s", script}, home);
  EXPECT_EQ(crashed.status, 128 + SIGSEGV) << crashed.err;
  EXPECT_FALSE(contains(crashed.err, "the script ran"));
  EXPECT_EQ(entries(), before);
  const std::string record = "plugin_start." + LibOrnTest::endedProcessId();
  home.write(".brivo/" + record, plugin + "\ninitialize\n");
  for (int run = 0; run < 2; ++run) {
    const t_BrivoRun r = runBrivo({"-s", script}, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[lua] the script ran")) << r.err;
    EXPECT_TRUE(
        contains(r.err, "[DynamicLinker] plugin '" + plugin +
                            "' did not finish starting last time: Brivo ended while it ran initialize "
                            "(a crash, or Brivo was stopped); service mode does not load it"))
        << r.err;
    std::vector<std::string> expected = before;
    expected.push_back(record);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
  }
}

// The extension loader's report at start-up lists what the program's units
// request, in byte order: 32 names, four of them required (the fences of
// the fragment lists, GL_ARB_sync, and the core versions 3.0, 3.1 and 4.0,
// which must load then).  The other core versions the program calls (1.5,
// 2.0, 3.2 to 4.3) are not listed: each loads at the first call of one of
// its entry points.
TEST(Program, ExtensionReportListsWhatItsUnitsRequest)
{
  TestHome home;
  // A measure on the GPU brings up the context, and the report with it.
  const std::string script =
      home.write("gpu.lua", "emit(sphere(5), 0)\nlocal v = volume_and_com(sphere(5))\nassert(v ~= nil)\n");
  const t_BrivoRun r = runBrivo({"-s", script}, home);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.err);
  std::string line;
  while (std::getline(in, line) && line != "-> initializing extensions") {
  }
  const std::regex entry("^\\[( OK |FAIL)\\] (\\S+)( \\(required\\))?$");
  std::vector<std::pair<std::string, bool>> listed;
  for (std::smatch m; std::getline(in, line) && std::regex_match(line, m, entry);) {
    listed.emplace_back(m[2].str(), m[3].matched);
    if (m[3].matched) {
      EXPECT_EQ(m[1].str(), " OK ") << line;
    }
  }
  EXPECT_EQ(listed, VorlTest::programNames()) << r.err.substr(0, 4000);
  EXPECT_EQ(line.compare(0, 6, "-=-=-="), 0) << "the report ends after its names: " << line;
  // 3.1 is in place before the first buffer texture; a later version
  // still loads when first called.
  EXPECT_FALSE(contains(r.err, "loading extension GL_VERSION_3_1")) << r.err.substr(0, 4000);
  EXPECT_TRUE(contains(r.err, "vorL - loading extension GL_VERSION_4_3")) << r.err.substr(0, 4000);
}

} // namespace
