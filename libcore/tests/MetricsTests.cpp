// The machine settings bases: per-user folder, custom settings file, the
// additive-manufacturing values, the infiller catalogue and shader infiller
// parameters.

#include "TestHelpers.h"

#include "libcore/MetricsAM.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"

#include <pwd.h>
#include <random>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsTest;
using LibOrn::Errors::Fatal;

namespace {

// A machine settings set with two declared settings and a chosen search path.
struct TestMachine : public MetricsAM
{
  // Returned by getSettingsFileName, so a test can change the default file, and with it the
  // format, on a machine that already exists.
  std::string m_FileName = "settings.lua";
  explicit TestMachine(const std::string &searchPath = "")
  {
    // Assigned in the body because a member of a base class cannot be named in the initializer
    // list of a derived one.
    m_SearchPath = searchPath;
    // The setting is bound by address to the field and to its two limits, so setting a value by
    // name changes the field itself.
    addSetting<float>(&z_layer_height_mm, &m_LayerHeightMin, &m_LayerHeightMax, "z_layer_height_mm", "",
                      "Slicing", "", 0, nullptr, e_Millimeters, e_CanBePerLayer);
    // Only brush 12 gets a declared setting. The fields of other brushes, such as 200 in a test
    // below, are reached directly and not through a setting.
    addSetting<float>(&m_BrushInfillParameters[12].infill_percentage, &m_PercentMin, &m_PercentMax,
                      "infill_percentage_12", "", "Brush_12", "", 0, nullptr, e_Percent, e_Flags(0));
  }
  float infillerWallThickness_mm(int) const override { return 0.4f; }
  std::string getSettingsFileName() override { return m_FileName; }
  // Shows the folder that the base has found by the end of construction. The tests therefore set
  // HOME before they build a machine.
  const std::string &appDataPath() const { return m_AppDataPath; }
  // Sets the infiller index at which the custom range starts. Until then the base holds -1.
  void setFirstCustom(int i) { m_FirstCustomInfiller = i; }
};

// A plain substring search: text before or after the given words does not matter. A caller that
// needs the end of the line puts the line break into the argument.
bool hasLine(const std::string &text, const std::string &line)
{
  return text.find(line) != std::string::npos;
}

} // namespace

// ---- Per-user folder ----------------------------------------------------------------------

TEST(Metrics, PerUserFolderIsCreatedPrivate)
{
  TempFolder home;
  // Declared after the folder and so destroyed before it, as locals go in reverse order.
  ScopedEnv env("HOME", home.path().c_str());
  // The call creates the folder as well as naming it, and the result ends in a slash to which file
  // names can be appended.
  EXPECT_EQ(Metrics::getAppDataPath(), home.path() + "/.brivo/");
  struct stat st;
  ASSERT_EQ(stat((home.path() + "/.brivo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: everything for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing folder is left as it is.
  chmod((home.path() + "/.brivo").c_str(), 0755);
  // Building a machine looks the folder up again. The wider 0755 set above must survive that, so
  // permissions are applied at creation only.
  TestMachine m;
  EXPECT_EQ(m.appDataPath(), home.path() + "/.brivo/");
  ASSERT_EQ(stat((home.path() + "/.brivo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Points the password-entry lookup at a folder of the test while it lives.
class FakePasswordHome
{
public:
  // Saves the current lookup in the initializer list, before the body replaces it.
  explicit FakePasswordHome(const std::string &folder) : m_Saved(Metrics::s_PasswordHome)
  {
    s_Folder = folder;
    // The hook is a plain function pointer, and a lambda converts to one only if it captures
    // nothing. That is why the folder sits in a static member.
    Metrics::s_PasswordHome = []() { return s_Folder; };
  }
  ~FakePasswordHome() { Metrics::s_PasswordHome = m_Saved; }

private:
  // Shared by all objects of the class, so two living at once would both answer with the later
  // folder. The loop below keeps one alive at a time.
  static inline std::string s_Folder;
  std::string (*m_Saved)();
};

// The fallback used to be tested on the real password entry, and so created
// the real ~/.brivo at every test run.
TEST(Metrics, WithoutHomeThePasswordEntryIsUsed)
{
  TempFolder fromVariable, fromEntry;
  // One combination of the two sources. Both empty strings have a meaning of their own, given
  // beside the fields.
  struct t_Case
  {
    const char *name;
    const char *home;      // HOME, null: unset
    std::string entryHome; // empty: no password entry
    std::string expected;  // empty: a Fatal
  };
  // The first row supplies both sources with different folders, so the result shows which one
  // wins.
  const t_Case cases[] = {
      {"HOME first", fromVariable.path().c_str(), fromEntry.path(), fromVariable.path() + "/.brivo/"},
      {"password entry", nullptr, fromEntry.path(), fromEntry.path() + "/.brivo/"},
      {"neither", nullptr, "", ""},
  };
  for (const t_Case &c : cases) {
    // Both guards live for a single pass, so HOME and the lookup are put back before the next row
    // is tried.
    ScopedEnv env("HOME", c.home);
    FakePasswordHome entry(c.entryHome);
    if (c.expected.empty()) {
      EXPECT_THROW(Metrics::getAppDataPath(), Fatal) << c.name;
      continue;
    }
    EXPECT_EQ(Metrics::getAppDataPath(), c.expected) << c.name;
    // The folder has to exist afterwards, whichever source named it.
    EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << c.name;
  }
  // The lookup of the real entry only reads it.
  const struct passwd *pw = getpwuid(getuid());
  // Calls the real lookup directly, not through the replaceable pointer. A user without an entry
  // yields an empty string, the same value the rows above use for that case.
  EXPECT_EQ(Metrics::passwordEntryHome(), pw != nullptr ? std::string(pw->pw_dir) : std::string());
}

// Neither HOME nor a password entry: a Fatal, never a null path.
TEST(Metrics, WithoutAnyHomeFolderAFatalIsRaised)
{
  const uid_t stranger = 54321;
  // Only root may switch to another user, and the id must have no entry, or the lookup would find
  // a home and raise nothing.
  if (geteuid() != 0 || getpwuid(stranger) != nullptr) {
    GTEST_SKIP() << "needs root to become a user without a password entry";
  }
  // The statement runs in a child process. Giving up root and removing HOME there leave the test
  // program as it was.
  EXPECT_EXIT(
      {
        if (setuid(stranger) != 0) {
          // Each outcome has its own exit code: 2 if the user could not be changed, 0 if no error
          // was raised, 3 for the expected Fatal. Just the last one passes.
          exit(2);
        }
        unsetenv("HOME");
        try {
          Metrics::getAppDataPath();
        } catch (const Fatal &e) {
          // The pattern is matched against stderr, so the message has to be printed before the
          // exit.
          fprintf(stderr, "%s\n", e.message());
          exit(3);
        }
        exit(0);
      },
      testing::ExitedWithCode(3), "cannot find the home folder");
}

// ---- Custom settings -----------------------------------------------------------------------

TEST(Metrics, CustomSettingsGoToThePerUserFolderByDefault)
{
  TempFolder home;
  ScopedEnv env("HOME", home.path().c_str());
  TestMachine a;
  // Both values differ from the defaults 0.2 and 20, so a load that did nothing could not pass
  // below.
  a.z_layer_height_mm = 0.3f;
  a.m_BrushInfillParameters[12].infill_percentage = 35.0f;
  // Captured to keep messages out of the test output. Every capture needs its matching Get call
  // before the next one starts.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(a.saveCustomSettings("", "custom settings"));
  testing::internal::GetCapturedStderr();
  const std::string text = readFile(home.path() + "/.brivo/settings.lua");
  // The title given to the save follows the fixed words of the first line, and the 24 characters
  // compared cover both.
  EXPECT_EQ(text.substr(0, 24), "-- Brivo custom settings");
  TestMachine b;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(b.loadCustomSettings(""));
  testing::internal::GetCapturedStderr();
  // Compared exactly: the text in the file has to carry enough digits to give back the same float.
  EXPECT_EQ(b.z_layer_height_mm, 0.3f);
  EXPECT_EQ(b.m_BrushInfillParameters[12].infill_percentage, 35.0f);
  // A missing file is no error and changes nothing.
  TestMachine c;
  EXPECT_FALSE(c.loadCustomSettings(home.file("absent.lua")));
  // The default layer height, unchanged by the failed load.
  EXPECT_EQ(c.z_layer_height_mm, 0.2f);
  // The file name of the derived class decides the default file and format.
  c.m_FileName = "machine.xml";
  // The save reads the name again, so the change on the existing object takes effect: the
  // extension selects XML instead of Lua.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(c.saveCustomSettings("", "ignored"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(home.path() + "/.brivo/machine.xml").substr(0, 22), "<?xml version=\"1.0\" ?>");
}

// ---- Additive-manufacturing values -------------------------------------------------------------

TEST(MetricsAM, ValuesAfterConstructionAndClearing)
{
  TempFolder home;
  ScopedEnv env("HOME", home.path().c_str());
  TestMachine m;
  // The counts are read through the base interface, so the calls have to reach the machine's own
  // implementation.
  const BrivoInterface::EnumerableSettingsInterface &plugin = m;
  EXPECT_EQ(plugin.getNumberOfBrushes(), 256);
  EXPECT_EQ(plugin.getNumberOfExtruders(), 0);
  EXPECT_EQ(m.m_BrushInfillParameters.size(), 256u);
  EXPECT_EQ(m.m_BrushShaderValues.size(), 256u);
  // No custom range has been set yet.
  EXPECT_EQ(m.m_FirstCustomInfiller, -1);
  EXPECT_EQ(m.m_QuivaroInfiller, -1);
  // Moves values off their defaults so that clearing has something to undo. Brush 200 has no
  // declared setting, so its reset cannot come from walking the declared ones.
  m.xy_mm_per_pixel = 1;
  m.bed_circular = true;
  m.m_BrushInfillParameters[200].infill_type = 4;
  m.m_BrushInfillParameters[200].quivaro_image_field = "dirs.png";
  m.m_InfillerNamesAndLocations.push_back(std::make_pair("x", "/x"));
  m.clearSettings();
  EXPECT_EQ(m.xy_mm_per_pixel, 0.05f);
  EXPECT_EQ(m.xy_mm_per_int, 0.001f);
  EXPECT_EQ(m.xy_max_deviation_mm, 0.005f);
  EXPECT_EQ(m.z_layer_height_mm, 0.2f);
  EXPECT_FALSE(m.bed_circular);
  EXPECT_EQ(m.bed_size_z_mm, 100.0f);
  EXPECT_EQ(m.bed_part_offset_y_mm, 0.0f);
  // Goes over all 256 brushes, including the one changed above.
  for (const auto &b : m.m_BrushInfillParameters) {
    EXPECT_EQ(b.infill_type, 0);
    EXPECT_EQ(b.infill_percentage, 20.0f);
    EXPECT_EQ(b.infill_angle, 0.0f);
    EXPECT_EQ(b.kgon_min_angle, 45.0f);
    EXPECT_TRUE(b.quivaro_image_field.empty());
  }
  EXPECT_EQ(m.m_InfillerNamesAndLocations.size(), 1u); // the catalogue is not cleared
  // The declared settings are clamped by the shared limit variables.
  m.setValue<float>("z_layer_height_mm", 9.0f);
  m.setValue<float>("infill_percentage_12", -3.0f);
  EXPECT_EQ(m.z_layer_height_mm, 5.0f);
  EXPECT_EQ(m.m_BrushInfillParameters[12].infill_percentage, 0.0f);
}

// ---- Infiller catalogue --------------------------------------------------------------------------

namespace {

// brivo-infillers/ with a shader folder, a cells folder, a folder holding
// both, and an empty folder.
void makeInfillerFixture(const std::string &root)
{
  const std::string dir = root + "/brivo-infillers";
  std::filesystem::create_directories(dir + "/dense");
  std::filesystem::create_directories(dir + "/foam");
  std::filesystem::create_directories(dir + "/both");
  std::filesystem::create_directories(dir + "/empty");
  // The catalogue test reads these two defaults back as text, one float and one negative int.
  writeFile(dir + "/dense/shader.glsl", "uniform float ui_density = 0.5;\nuniform int ui_steps = -3;\n");
  const std::string png = readFile(std::string(BRIVO_TEST_DATA_DIR) + "/fixtures/cells.png");
  writeFile(dir + "/foam/cells.png", png);
  writeFile(dir + "/both/cells.png", png);
  // A shader without parameters must still be listed, with an empty parameter entry.
  writeFile(dir + "/both/shader.glsl", "// no parameters\n");
}

} // namespace

TEST(InfillerCatalogue, ListsShaderAndCellsFolders)
{
  TempFolder home, search;
  ScopedEnv env("HOME", home.path().c_str());
  makeInfillerFixture(search.path());
  TestMachine m(search.path());
  // Must come before the index checks below, since custom indices are counted from this value.
  m.setFirstCustom(6);
  // The two streams are captured apart, because folders found are reported on stdout and problems
  // on stderr.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  m.listInfillers();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Three of the four folders count, as the empty one is dropped. A wrong size ends the test here,
  // before the loop indexes both lists.
  ASSERT_EQ(m.m_InfillerNamesAndLocations.size(), 3u);
  ASSERT_EQ(m.m_CustomInfillerTypes.size(), 3u);
  // Collected by name so that the checks do not depend on the order in which the folders were
  // read.
  std::map<std::string, MetricsAM::e_InfillerType> kinds;
  for (size_t i = 0; i < 3; ++i) {
    // The two lists run in parallel: the same position describes the same infiller in both.
    EXPECT_EQ(m.m_InfillerNamesAndLocations[i].first, m.m_CustomInfillerTypes[i].first);
    EXPECT_EQ(m.m_InfillerNamesAndLocations[i].second,
              search.path() + "/brivo-infillers/" + m.m_InfillerNamesAndLocations[i].first);
    kinds[m.m_CustomInfillerTypes[i].first] = m.m_CustomInfillerTypes[i].second;
    // Position 0 is infiller 6 and position 2 is infiller 8.
    const int index = 6 + int(i);
    EXPECT_TRUE(m.isCustomInfiller(index));
    EXPECT_FALSE(m.isPluginInfiller(index));
    EXPECT_EQ(m.getCustomInfillerName(index), m.m_InfillerNamesAndLocations[i].first);
    EXPECT_EQ(m.getCustomInfillerPath(index), m.m_InfillerNamesAndLocations[i].second);
    EXPECT_EQ(m.getCustomInfillerType(index), m.m_CustomInfillerTypes[i].second);
  }
  EXPECT_EQ(kinds["dense"], MetricsAM::e_Shader);
  EXPECT_EQ(kinds["foam"], MetricsAM::e_Cells);
  EXPECT_EQ(kinds["both"], MetricsAM::e_Shader); // a shader wins over cells
  // Uses count because the index operator would insert the missing name.
  EXPECT_EQ(kinds.count("empty"), 0u);
  // The folder without content is reported as found too, although it is left out of the catalogue
  // afterwards.
  for (const char *name : {"dense", "foam", "both", "empty"}) {
    EXPECT_TRUE(hasLine(out, std::string("Found infiller ") + name + "\n")) << name;
  }
  // The colour codes are part of the comparison: yellow for the warning, then back to white.
  EXPECT_TRUE(hasLine(err, "\x1b[33mCustom infiller in '" + search.path() +
                               "/brivo-infillers/empty' ommitted\x1b[37m"));
  // Index ranges: built-in below 6, custom 6..8, plug-ins from 9 on.
  EXPECT_EQ(m.getCustomInfillerType(5), MetricsAM::e_BuiltIn);
  EXPECT_FALSE(m.isCustomInfiller(5));
  EXPECT_FALSE(m.isPluginInfiller(5));
  EXPECT_EQ(m.getCustomInfillerType(9), MetricsAM::e_OtherInfiller);
  EXPECT_TRUE(m.isPluginInfiller(9));
  EXPECT_TRUE(m.isPluginInfiller(1000));
  // Outside the custom range the name is empty, whereas asking for the path there ends the
  // program, as the death test below shows.
  EXPECT_EQ(m.getCustomInfillerName(9), "");
  // The shader folders' parameters were read; the one without any still has
  // its (empty) entry.
  ASSERT_EQ(m.m_ShaderInfillerParameters.count("dense"), 1u);
  // The key loses its ui_ prefix, and the default stays text next to its type.
  EXPECT_EQ(m.m_ShaderInfillerParameters["dense"]["density"], std::make_pair(I::e_Float, std::string("0.5")));
  EXPECT_EQ(m.m_ShaderInfillerParameters["dense"]["steps"], std::make_pair(I::e_Int, std::string("-3")));
  ASSERT_EQ(m.m_ShaderInfillerParameters.count("both"), 1u);
  EXPECT_TRUE(m.m_ShaderInfillerParameters["both"].empty());
}

TEST(InfillerCatalogue, MissingFolderLeavesItEmpty)
{
  TempFolder home, search;
  ScopedEnv env("HOME", home.path().c_str());
  // Run where none of the relative candidates can hold the folder.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(search.path());
  TestMachine m(search.path());
  m.setFirstCustom(6);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  m.listInfillers();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Put back before the first check that can leave the test, so later tests do not start in the
  // temporary folder.
  std::filesystem::current_path(cwd);
  // The search also looks beside the test program, a place this test does not control, so a folder
  // found there makes the case impossible to test.
  if (!m.m_InfillerNamesAndLocations.empty()) {
    GTEST_SKIP() << "a brivo-infillers folder exists beside the test program";
  }
  EXPECT_TRUE(hasLine(out, "MetricsAM::listInfillers() Cannot find directory brivo-infillers/\n"));
  EXPECT_TRUE(hasLine(err, "\x1b[31mCannot find path for /brivo-infillers"));
  EXPECT_TRUE(hasLine(err, "\x1b[31mCannot find directory brivo-infillers/\x1b[37m"));
  // With an empty catalogue the custom range has no width: 6 is already a plug-in and 5 is still
  // built in.
  EXPECT_FALSE(m.isCustomInfiller(6));
  EXPECT_TRUE(m.isPluginInfiller(6));
  EXPECT_FALSE(m.isPluginInfiller(5));
}

TEST(InfillerCatalogue, ScriptPathPrefersSearchPathThenPerUserFolder)
{
  TempFolder home, search;
  ScopedEnv env("HOME", home.path().c_str());
  std::filesystem::create_directories(home.path() + "/.brivo/profiles");
  // Has no search path, so the per-user folder is the one that answers.
  TestMachine withoutSearch;
  std::string out = "unchanged";
  EXPECT_TRUE(withoutSearch.scriptPath("/profiles", out));
  // The double slash comes from plain joining: the folder ends in one and the argument begins with
  // one.
  EXPECT_EQ(out, home.path() + "/.brivo//profiles");
  std::filesystem::create_directories(search.path() + "/profiles");
  // Both places hold a profiles folder now, and the search path wins.
  TestMachine withSearch(search.path());
  EXPECT_TRUE(withSearch.scriptPath("/profiles", out));
  EXPECT_EQ(out, search.path() + "/profiles");
  out = "unchanged";
  testing::internal::CaptureStderr();
  // On failure the output keeps its old value, so a caller has to look at the result before using
  // it.
  EXPECT_FALSE(withSearch.scriptPath("/no-such-folder-anywhere-7f3a", out));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\x1b[31mCannot find path for /no-such-folder-anywhere-7f3a\x1b[37m\n");
  EXPECT_EQ(out, "unchanged");
}

TEST(InfillerCatalogueDeathTest, PathOutsideTheCustomRangeIsAProgrammingError)
{
  TempFolder home;
  ScopedEnv env("HOME", home.path().c_str());
  TestMachine m;
  m.setFirstCustom(6);
  // Index 6 is position 0, but nothing has been listed and the catalogue has size 0, so the range
  // check fails and the program exits with 255.
  EXPECT_EXIT(m.getCustomInfillerPath(6), testing::ExitedWithCode(255),
              "infill_type > -1 && infill_type < \\(int\\)m_InfillerNamesAndLocations.size\\(\\)");
}

// ---- Shader infiller parameters ---------------------------------------------------------------------

TEST(ShaderParameters, DeclarationLines)
{
  // The rows mark the edges of the grammar: spaces are needed around the equals sign, a name has
  // at least two characters after ui_, and a number starts with a digit or minus. The value is not
  // matched against the type, so an int may carry true, and any character may stand where the
  // decimal point goes, as in 1,5. A carriage return at the end rejects the line.
  struct t_case
  {
    const char *line;
    const char *name; // null: no parameter
    I::e_Type type;
    const char *text;
  } cases[] = {
      {"uniform float ui_density = 0.5;", "density", I::e_Float, "0.5"},
      {"uniform float ui_density=0.5;", nullptr, I::e_None, ""},
      {"uniform float ui_x = 1.0;", nullptr, I::e_None, ""},
      {"   uniform   bool   ui_flip = true // comment", "flip", I::e_Bool, "true"},
      {"uniform vec3 ui_color = 1.0;", nullptr, I::e_None, ""},
      {"uniform int ui_steps = -3;", "steps", I::e_Int, "-3"},
      {"uniform float ui_half = 1,5;", "half", I::e_Float, "1,5"},
      {"uniform float ui_lead = .5;", nullptr, I::e_None, ""},
      {"uniform int ui_odd = true;", "odd", I::e_Int, "true"},
      {"layout(location = 1) uniform float ui_layout = 2.0;", nullptr, I::e_None, ""},
      {"uniform float ui_cr = 2.0;\r", nullptr, I::e_None, ""},
      {"uniform float ui_no_default;", nullptr, I::e_None, ""},
  };
  TempFolder tmp;
  TempFolder home;
  ScopedEnv env("HOME", home.path().c_str());
  for (const auto &c : cases) {
    // A new machine for each row, because parameters under the same infiller name accumulate.
    TestMachine m;
    writeFile(tmp.file("shader.glsl"), std::string("#version 430\n") + c.line + "\nvoid main() {}\n");
    m.addShaderInfillerParameters(tmp.file("shader.glsl"), "fx");
    // The index operator creates the entry if it is absent, so a rejected line shows as an empty
    // map either way.
    const auto &params = m.m_ShaderInfillerParameters["fx"];
    if (c.name == nullptr) {
      EXPECT_TRUE(params.empty()) << c.line;
    } else {
      // Must hold before begin() is dereferenced below.
      ASSERT_EQ(params.size(), 1u) << c.line;
      EXPECT_EQ(params.begin()->first, c.name) << c.line;
      EXPECT_EQ(params.begin()->second.first, c.type) << c.line;
      EXPECT_EQ(params.begin()->second.second, c.text) << c.line;
    }
  }
}

TEST(ShaderParameters, LaterDeclarationWinsAndEntriesAccumulate)
{
  TempFolder tmp, home;
  ScopedEnv env("HOME", home.path().c_str());
  TestMachine m;
  // The same name is declared twice with different types, so both type and text have to come from
  // the second line.
  writeFile(tmp.file("a.glsl"), "uniform float ui_size = 1.0;\nuniform int ui_size = 4;\n");
  writeFile(tmp.file("b.glsl"), "uniform bool ui_other = false;\n");
  writeFile(tmp.file("crlf.glsl"), "uniform float ui_size = 1.0;\r\nuniform int ui_count = 4;\r\n");
  m.addShaderInfillerParameters(tmp.file("a.glsl"), "fx");
  EXPECT_EQ(m.m_ShaderInfillerParameters["fx"]["size"], std::make_pair(I::e_Int, std::string("4")));
  m.addShaderInfillerParameters(tmp.file("b.glsl"), "fx");
  // The second file adds to the parameters of the first, as both were read under the same infiller
  // name.
  EXPECT_EQ(m.m_ShaderInfillerParameters["fx"].size(), 2u);
  m.addShaderInfillerParameters(tmp.file("crlf.glsl"), "windows");
  EXPECT_EQ(m.m_ShaderInfillerParameters.count("windows"), 1u);
  // Each line keeps its carriage return, which makes the declarations unreadable, yet the infiller
  // still gets its entry.
  EXPECT_TRUE(m.m_ShaderInfillerParameters["windows"].empty());
}

// The declarations used to be matched by a backtracking std::regex, which
// recursed per character: a long declaration line overflowed the stack at
// every start-up.  The reader is linear now; it must accept exactly what the
// expression accepted.  Checked on seeded random lines built from the
// grammar's pieces (short, so the expression itself stays safe here).
TEST(ShaderParameters, LinearReaderAgreesWithTheExpressionOnRandomLines)
{
  // The reference for the reader. Group 1 is the type, group 2 the name without ui_ and group 3
  // the value. The unescaped dot in the number takes any one character that a digit follows, so
  // 1,5 is captured whole.
  const std::regex expression("^[[:space:]]*uniform[[:space:]]+(bool|int|float)[[:space:]]+ui_([[:alpha:]]+[_"
                              "[:alnum:]]+)[[:space:]]+=[[:space:]]+"
                              "(true|false|-?[[:digit:]]+(?:.(?=[[:digit:]]))?[[:digit:]]*).*$",
                              std::regex::ECMAScript);
  // Besides the words of the grammar there are tabs, a carriage return, a vertical tab and a
  // two-byte UTF-8 letter, to compare how both sides class unusual characters.
  const char *const pieces[] = {"uniform", " ",   "  ", "\t", "\r",   "\v",    "bool", "int", "float",
                                "vec3",    "ui_", "ui", "a",  "Zz",   "_",     "7",    "=",   "-",
                                ".",       ",",   "5",  "12", "true", "false", ";",    "x",   "\xC3\xA9"};
  const size_t numPieces = sizeof(pieces) / sizeof(pieces[0]);
  // A well-formed line, to perturb: most random lines would match nothing.
  const char *const skeleton[] = {" ", "uniform", " ", "float", " ", "ui_", "a", "b",
                                  " ", "=",       " ", "-",     "1", ".",   "5", ";"};
  const size_t skeletonSize = sizeof(skeleton) / sizeof(skeleton[0]);
  // The seed is fixed and the numbers are reduced with a plain remainder, not a library
  // distribution, so each run tries the same lines.
  std::mt19937 random(20240611u);
  int matched = 0;
  for (int n = 0; n < 4000; ++n) {
    std::vector<std::string> parts(skeleton, skeleton + skeletonSize);
    // Between none and three edits, so some lines stay well formed.
    const int edits = int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The list cannot run empty: 16 parts less at most three deletions leave 13, so the
      // remainder is defined.
      const size_t at = random() % parts.size();
      // Replace, insert before or delete, with about equal chance.
      switch (random() % 3) {
      case 0:
        parts[at] = pieces[random() % numPieces];
        break;
      case 1:
        parts.insert(parts.begin() + long(at), pieces[random() % numPieces]);
        break;
      default:
        parts.erase(parts.begin() + long(at));
        break;
      }
    }
    std::string line;
    for (const std::string &p : parts) {
      line += p;
    }
    std::smatch m;
    // The whole line has to match, not just a part of it.
    const bool expected = std::regex_match(line, m, expression);
    I::e_Type type = I::e_None;
    std::string name, value;
    // Stops at the first disagreement and prints the line that caused it. The outputs are compared
    // only for accepted lines.
    ASSERT_EQ(MetricsAM::parseShaderParameterDeclaration(line, type, name, value), expected)
        << "'" << line << "'";
    if (expected) {
      ++matched;
      const std::string word = m[1];
      EXPECT_EQ(type, word == "bool" ? I::e_Bool : word == "int" ? I::e_Int : I::e_Float) << line;
      EXPECT_EQ(name, std::string(m[2])) << line;
      EXPECT_EQ(value, std::string(m[3])) << line;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(matched, 400);
  EXPECT_LT(matched, 3600);
}

TEST(ShaderParameters, AVeryLongDeclarationIsReadWithoutRecursion)
{
  TempFolder home;
  ScopedEnv env("HOME", home.path().c_str());
  TestMachine m;
  m.addShaderInfillerParameters(std::string(BRIVO_TEST_DATA_DIR) + "/fixtures/long_declaration.glsl", "fx");
  // The value must arrive complete, with all 80000 digits after the point.
  EXPECT_EQ(m.m_ShaderInfillerParameters["fx"]["long"],
            std::make_pair(I::e_Float, "1." + std::string(80000, '5')));
  // The long line does not keep the other declaration of the same file from being read.
  EXPECT_EQ(m.m_ShaderInfillerParameters["fx"]["pad"], std::make_pair(I::e_Int, std::string("1")));
}

// A "brivo-infillers" folder up the working folder used to be searched, so a
// shader planted near wherever the program was started ran at every start.
TEST(InfillerCatalogue, FoldersRelativeToTheWorkingFolderAreNotSearched)
{
  TempFolder home, root;
  ScopedEnv env("HOME", home.path().c_str());
  std::filesystem::create_directories(root.path() + "/brivo-infillers/planted");
  writeFile(root.path() + "/brivo-infillers/planted/shader.glsl", "uniform float ui_x = 1.0;\n");
  // The working folder will be two levels below the one holding brivo-infillers, so a search going
  // up from it by ../.. would find the planted shader.
  std::filesystem::create_directories(root.path() + "/a/b");
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root.path() + "/a/b");
  // Built without a search path, which leaves the per-user folder and the one beside the program
  // as places to look.
  TestMachine m;
  std::string out = "unchanged";
  testing::internal::CaptureStderr();
  const bool found = m.scriptPath("/brivo-infillers", out);
  testing::internal::GetCapturedStderr();
  // Restored before the checks, so the outcome does not affect where later tests run.
  std::filesystem::current_path(cwd);
  if (found) {
    // Only the folder beside the test program may hold one.
    EXPECT_EQ(out.rfind(std::string(LibOrn::System::Application::executablePath()) + "..", 0), 0u) << out;
  } else {
    EXPECT_EQ(out, "unchanged");
  }
}
