// The per-user folder in service mode: no script writes into it, whatever
// road its output name takes, and a run leaves it exactly as it found it.

#include "TestHome.h"
#include "TestServices.h"

#include "libcsgtree_lua/CSGTree_script.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

using namespace std::string_literals;

// Every entry under `folder` (links not followed) with what it is: a file's
// bytes, a link's target, or "<folder>".
std::map<std::string, std::string> treeOf(const std::string &folder)
{
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "<folder>";
    } else {
      tree[name] = TestHome::read(it->path().string());
    }
  }
  return tree;
}

class UserFolder : public ::testing::Test
{
protected:
  // The folder as a user has it: settings, custom settings of the printer,
  // a copy of the printer's profile.  Returns the printer root for the run.
  std::string furnish()
  {
    const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
    m_Home.write(".brivo/brivo_settings.txt", "selected_language en\n");
    m_Home.write(".brivo/settings_Ultimaker2.lua", "printer = 'Ultimaker2'\n");
    return none;
  }
  TestHome m_Home;
};

// An output name that resolves into the per-user folder is refused before
// any job runs, naming the folder, by every service that writes and by
// dump, confined or not: a script kept in the home folder once replaced the
// user's settings and printer profile by its G-code (exit 0).
struct t_IntoTheFolderCase
{
  const char *name;
  const char *script; // below the home folder
  const char *output; // "HOME" stands for the home folder
  bool ioOs;
};

void PrintTo(const t_IntoTheFolderCase &c, std::ostream *os)
{
  *os << c.name;
}

class IntoTheUserFolder : public UserFolder, public ::testing::WithParamInterface<t_IntoTheFolderCase>
{
};

TEST_P(IntoTheUserFolder, IsRefusedByEveryWriter)
{
  const t_IntoTheFolderCase &c = GetParam();
  const std::string none = furnish();
  std::filesystem::create_directory(m_Home.path() + "work");
  std::filesystem::create_directory_symlink(m_Home.path(), m_Home.path() + "work/home");
  std::filesystem::create_directory_symlink(m_Home.brivoFolder(), m_Home.path() + "work/settings");
  std::filesystem::create_symlink(m_Home.brivoFolder() + "brivo_settings.txt",
                                  m_Home.path() + "work/out.gcode");
  std::filesystem::create_symlink(m_Home.brivoFolder() + "new.gcode", m_Home.path() + "work/new.gcode");
  std::string output = c.output;
  if (output.rfind("HOME", 0) == 0) {
    output = m_Home.path() + output.substr(5);
  }
  const std::map<std::string, std::string> before = treeOf(m_Home.brivoFolder());
  const std::string model =
      m_Home.write(std::string(c.script),
                   "emit(cube(10, 10, 2), 0)\n"
                   "for _, s in ipairs({'FilamentSlicer', 'LaserCutSlicer', 'DLPSlicer', 'SVGSlicer', "
                   "'MeshExportService'}) do\n"
                   "  set_service(s)\n"
                   "  print(s .. ': ' .. select(2, pcall(run_service, '" +
                       output +
                       "')))\n"
                       "end\n"
                       "print('dump: ' .. select(2, pcall(dump, cube(1, 1, 1), '" +
                       output + "')))\n");
  std::vector<std::string> args = {"-s", model};
  if (c.ioOs) {
    args.insert(args.begin(), "--io_os");
  }
  InProcessRun run(args, none);
  const std::string refusal =
      "cannot write '" + output + "': it lies in the per-user folder '" + m_Home.path() + ".brivo'";
  for (const char *service :
       {"FilamentSlicer", "LaserCutSlicer", "DLPSlicer", "SVGSlicer", "MeshExportService"}) {
    EXPECT_TRUE(contains(run.err(), std::string("[lua] ") + service + ": [run_service] " + refusal))
        << service << "\n"
        << run.err();
  }
  EXPECT_TRUE(contains(run.err(), "[lua] dump: [dump] " + refusal)) << run.err();
  EXPECT_FALSE(contains(run.out(), "[run_service] ouput from service")) << run.out();
  EXPECT_EQ(treeOf(m_Home.brivoFolder()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IntoTheUserFolder,
    ::testing::Values(
        t_IntoTheFolderCase{"TheSettings", "model.lua", ".brivo/brivo_settings.txt", false},
        t_IntoTheFolderCase{"TheCustomSettings", "model.lua", ".brivo/settings_Ultimaker2.lua", false},
        t_IntoTheFolderCase{"ThePrinterProfile", "model.lua",
                            ".brivo/brivo-printers/fff/Ultimaker2/printer.lua", false},
        t_IntoTheFolderCase{"ANewFolderInIt", "model.lua", ".brivo/new/out.gcode", false},
        t_IntoTheFolderCase{"TheFolderItself", "model.lua", ".brivo", false},
        t_IntoTheFolderCase{"DotDotInside", "model.lua", "work/../.brivo/brivo_settings.txt", false},
        t_IntoTheFolderCase{"DotDot", "work/model.lua", "../.brivo/brivo_settings.txt", false},
        t_IntoTheFolderCase{"DotDotWithIoOs", "work/model.lua", "../.brivo/brivo_settings.txt", true},
        t_IntoTheFolderCase{"AbsoluteWithIoOs", "work/model.lua", "HOME/.brivo/settings_Ultimaker2.lua",
                            true},
        t_IntoTheFolderCase{"ALinkToHome", "work/model.lua", "home/.brivo/brivo_settings.txt", false},
        t_IntoTheFolderCase{"ALinkToHomeWithIoOs", "work/model.lua", "home/.brivo/brivo_settings.txt", true},
        t_IntoTheFolderCase{"ALinkToTheFolder", "work/model.lua", "settings/brivo_settings.txt", false},
        t_IntoTheFolderCase{"ALinkToAFileInIt", "work/model.lua", "out.gcode", false},
        t_IntoTheFolderCase{"ALinkToANewFileInItWithIoOs", "work/model.lua", "new.gcode", true}),
    [](const ::testing::TestParamInfo<t_IntoTheFolderCase> &i) { return std::string(i.param.name); });

// A service-mode run reads the per-user folder and writes nothing there,
// not even a lock file: a refused custom settings file, and a damaged
// settings file (set aside before, destroying an earlier copy), each made
// "brivo_settings.txt.lock" there, and the refused file also stored the
// fallback profile's choices.
struct t_LeftAsItWasCase
{
  const char *name;
  std::string settings; // brivo_settings.txt
  const char *custom;   // settings_Ultimaker2.lua; null: none
  bool earlierCopy;     // a brivo_settings.txt.damaged from before
  int status;
  const char *message; // on standard output or error
};

void PrintTo(const t_LeftAsItWasCase &c, std::ostream *os)
{
  *os << c.name;
}

class LeftAsItWas : public UserFolder, public ::testing::WithParamInterface<t_LeftAsItWasCase>
{
};

TEST_P(LeftAsItWas, AfterAServiceModeRun)
{
  const t_LeftAsItWasCase &c = GetParam();
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  if (c.custom != nullptr) {
    m_Home.write(".brivo/settings_Ultimaker2.lua", c.custom);
  }
  if (c.earlierCopy) {
    m_Home.write(".brivo/brivo_settings.txt.damaged", "an earlier damage");
  }
  const std::map<std::string, std::string> before = treeOf(m_Home.brivoFolder());
  const std::string model = m_Home.write(
      "model.lua", "emit(cube(10, 10, 2), 0)\nset_service('FilamentSlicer')\nrun_service('part.gcode')\n");
  InProcessRun run({"-s", model}, none);
  EXPECT_EQ(run.status(), c.status) << run.err();
  EXPECT_TRUE(contains(run.out() + run.err(), c.message)) << run.err();
  EXPECT_EQ(treeOf(m_Home.brivoFolder()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LeftAsItWas,
    ::testing::Values(
        t_LeftAsItWasCase{"APrint", "selected_language en\n", nullptr, false, 0,
                          "[run_service] ouput from service 'FilamentSlicer' in file 'part.gcode'"},
        t_LeftAsItWasCase{
            "ARefusedCustomFile", "last_used_printers Ultimaker2\nselected_profile 3\n",
            "printer = 'Ultimaker2'\nextruder_temp_degree_c = 0/0\n", false, 1,
            "settings_Ultimaker2.lua' line 2: setting 'extruder_temp_degree_c_0' takes a number"},
        t_LeftAsItWasCase{
            "ADamagedSettingsFile", "a\0b\n"s, nullptr, true, 0,
            "brivo_settings.txt' is damaged: line 1 holds a NUL byte; the defaults are used and "
            "the file is left as it is"}),
    [](const ::testing::TestParamInfo<t_LeftAsItWasCase> &i) { return std::string(i.param.name); });

// A mesh as the script wrote its generated scene script into the folder as
// slicer_<second>.lua.tmp (opened with O_TRUNC, following a link), renamed
// it over slicer_<second>.lua and removed that at its end: a link planted at
// the temporary name had the file it pointed to overwritten, and a window's
// scene script of that second was replaced, then deleted.  The scene now
// lives in the run's memory.
TEST_F(UserFolder, AMeshAsTheScriptWritesNothingThere)
{
  namespace fs = std::filesystem;
  const std::string mesh = m_Home.write("work/m.stl", c_TriangleStl);
  {
    // A fresh home: the folder stays empty.
    InProcessRun run({"-s", mesh});
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_TRUE(contains(run.out(), "[Application] scipt execution finished"));
    EXPECT_TRUE(!fs::exists(m_Home.brivoFolder()) || fs::is_empty(m_Home.brivoFolder()));
  }
  // What a window and a planter left under the names the run once used,
  // for every second the run may start in.
  const std::string outside = m_Home.write("outside.txt", "the user's own file\n");
  const long now = long(std::time(nullptr));
  for (long second = now - 2; second < now + 60; ++second) {
    const std::string name = m_Home.brivoFolder() + "slicer_" + std::to_string(second) + ".lua";
    m_Home.write(name.substr(m_Home.path().size()), "emit(sphere(1), 0)\n");
    fs::create_symlink(outside, name + ".tmp");
  }
  const std::map<std::string, std::string> before = treeOf(m_Home.brivoFolder());
  InProcessRun run({"-s", mesh});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(treeOf(m_Home.brivoFolder()), before);
  EXPECT_EQ(TestHome::read(outside), "the user's own file\n");
  // The scene is the mesh's, not what bears the old name.
  auto *scene = dynamic_cast<CSGTree_script *>(run.app().m_Root.raw());
  ASSERT_NE(scene, nullptr);
  EXPECT_FALSE(scene->hasErrors());
  EXPECT_TRUE(contains(scene->toString(), "file," + mesh)) << scene->toString();
  EXPECT_FALSE(contains(scene->toString(), "sphere")) << scene->toString();
}

} // namespace
