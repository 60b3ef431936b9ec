// Printer folders: the listing and its warnings, printer scripts and
// capabilities, profiles and materials, printer selection and the custom
// settings kept per printer.

#include "FdmTestHelpers.h"

#include "libcore/LuaSandbox.h"

#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>

using namespace FdmTest;
using LibOrn::Errors::Fatal;

namespace {

size_t count(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

} // namespace

// ---- Listing ----------------------------------------------------------------------------

TEST_F(FdmFixture, PrintersAreListedInByteOrderAndBrokenFoldersWarned)
{
  addPrinter("Zeta");
  addPrinter("alpha");
  addPrinter("Mk3");
  addPrinter("NoFeatures");
  std::filesystem::remove(printerFolder("NoFeatures") + "/features.lua");
  addPrinter("TwoMissing", printerWithout({"move_e", "progress"}));
  addPrinter("HeaderNumber", "header = 3\n" + printerWithout({"header"}));
  addPrinter("BadFeatures");
  writeFile(printerFolder("BadFeatures") + "/features.lua", "bed_size_x_mm = = 3");
  addPrinter("DeclaresSetting");
  writeFile(printerFolder("DeclaresSetting") + "/features.lua",
            "add_setting('probe_offset', 'Probe', 0, 5, 'tip')");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = make();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> names;
  for (const auto &p : m->m_Printers) {
    names.push_back(p.first);
    EXPECT_EQ(p.second, printerFolder(p.first));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DeclaresSetting", "Mk3", "TestPrinter", "Zeta", "alpha"}));
  EXPECT_NE(out.find("Found printer Mk3\n"), std::string::npos);
  EXPECT_NE(err.find("cannot find script 'features.lua' for " + printerFolder("NoFeatures")),
            std::string::npos);
  EXPECT_NE(err.find(" ignored printer directory NoFeatures\n"), std::string::npos);
  EXPECT_EQ(count(err, "' does not exist in '" + printerFolder("TwoMissing") + "/printer.lua'!"), 2u);
  EXPECT_NE(err.find("function 'move_e' does not exist"), std::string::npos);
  EXPECT_NE(err.find("function 'header' does not exist in '" + printerFolder("HeaderNumber")),
            std::string::npos);
  EXPECT_EQ(count(err, "errors in 'printer.lua' for " + printerFolder("TwoMissing")), 1u);
  EXPECT_NE(err.find("errors in 'features.lua' for " + printerFolder("BadFeatures")), std::string::npos);
  // The trial run of a features script leaves nothing declared.
  EXPECT_TRUE(m->getSetting("probe_offset").isNull());
  EXPECT_EQ(m->getSetting("printer")->selections, names);
}

// A printer whose scripts do not run (a syntax or runtime error, a loop
// or an allocation past the bounds), in any of its files, is reported and
// left out of the list; the others are listed.
struct t_BrokenPrinter
{
  const char *name;
  const char *file; // in the printer folder
  const char *script;
  const char *message; // the script's own error, on standard error
};

class BrokenPrinters : public FdmFixture, public ::testing::WithParamInterface<t_BrokenPrinter>
{
};

TEST_P(BrokenPrinters, AreReportedAndLeftOut)
{
  const t_BrokenPrinter &c = GetParam();
  addPrinter("Broken");
  writeFile(printerFolder("Broken") + "/" + c.file, c.script);
  const uint64_t instructions = LuaSandbox::defaultInstructionLimit();
  const size_t memory = LuaSandbox::defaultMemoryLimit();
  LuaSandbox::setDefaultLimits(2000000, size_t(32) << 20);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = make();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  LuaSandbox::setDefaultLimits(instructions, memory);
  ASSERT_EQ(m->m_Printers.size(), 1u) << err;
  EXPECT_EQ(m->m_Printers[0].first, "TestPrinter");
  EXPECT_EQ(out.find("Found printer Broken"), std::string::npos);
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  EXPECT_NE(err.find("errors in '" + std::string(c.file) + "' for " + printerFolder("Broken")),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" ignored printer directory Broken\n"), std::string::npos) << err;
}

const t_BrokenPrinter c_BrokenPrinters[] = {
    {"FeaturesSyntax", "features.lua", "bed_size_x_mm = = 3", "features.lua:1:"},
    {"FeaturesRuntime", "features.lua", "x = 1\nerror('no bed')\n", "features.lua:2: no bed"},
    {"FeaturesLoop", "features.lua", "while true do end", "instruction limit"},
    {"FeaturesMemory", "features.lua", "local s = 'x' for i = 1, 40 do s = s .. s end", "not enough memory"},
    {"ProfileRuntime", "profiles/standard.lua", "name_en = 'S'\nz_layer_height_mm = nil + 1\n",
     "standard.lua:2: attempt to perform arithmetic"},
    {"ProfileLoop", "profiles/fast.lua", "repeat until false", "instruction limit"},
    {"MaterialSyntax", "materials/basic.lua", "name_en = 'Basic'\nextruder_temp_degree_c 200\n",
     "basic.lua:2:"},
    {"PrinterSyntax", "printer.lua", "function header(", "printer.lua:1:"},
    {"PrinterRuntime", "printer.lua", "local x = nil + 1", "printer.lua:1: attempt to perform arithmetic"},
    {"PrinterLoop", "printer.lua", "while true do end", "instruction limit"},
    // A job loads printer.lua with these too; they fail it there as here.
    {"PrinterPattern", "printer.lua", "string.find(string.rep('a', 20000), '.-.-.-.-.-.-.-.-x')",
     "instruction limit"},
    {"PrinterErrorOfNoText", "printer.lua", "error({})", "bad argument #1 to 'error'"},
    {"PrinterWritesWhileLoading", "printer.lua", "output('G28')", "output: no output file is open"},
    {"PrinterReadsMissingFile", "printer.lua", "local t = file('start.gcode')", "Cannot find file"},
    {"PrinterWithoutIo", "printer.lua", "io.write('x')", "attempt to index global 'io'"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, BrokenPrinters, ::testing::ValuesIn(c_BrokenPrinters),
                         [](const ::testing::TestParamInfo<t_BrokenPrinter> &i) {
                           return std::string(i.param.name);
                         });

// printer.lua runs in the check as a job loads it: its `error` warns and
// the script goes on, and it has the string library, the writer's functions
// and names.  Such a printer is listed.
struct t_LoadablePrinter
{
  const char *name;
  const char *top;     // top-level code before the callbacks of TestPrinter
  const char *message; // on standard error, or empty
};

class LoadablePrinters : public FdmFixture, public ::testing::WithParamInterface<t_LoadablePrinter>
{
};

TEST_P(LoadablePrinters, AreListed)
{
  const t_LoadablePrinter &c = GetParam();
  addPrinter("Loads", c.top + printerWithout({}));
  addPrinter("NoWait", printerWithout({"wait"}));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = make();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(m->m_Printers.size(), 3u) << err;
  EXPECT_EQ(m->m_Printers[0].first, "Loads");
  EXPECT_NE(out.find("Found printer Loads\n"), std::string::npos) << out;
  EXPECT_EQ(err.find("ignored printer directory Loads"), std::string::npos) << err;
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  // Its `wait` is offered, as the script runs to its end.
  m->selectPrinter("NoWait");
  m->selectPrinter("Loads");
  EXPECT_EQ(m->getSetting("min_layer_time_method")->selections,
            (std::vector<std::string>{"Tower", "Shield", "Function 'wait'"}));
}

const t_LoadablePrinter c_LoadablePrinters[] = {
    {"WarnsWithError", "error('warn')\n", "[lua] warn\n"},
    {"FormatsWithString", "local fmt = string.format\nstart_line = fmt('M104 S%d', 210)\n", ""},
    {"ReadsItsFolderAndFormats",
     "local features = file('features.lua')\nstart_line = f(1.5) .. table.concat({'a', 'b'})\n", ""},
    {"ReadsTheWritersNames",
     "assert(slicer_name == 'Brivo' and printer_name == 'Loads' and Path:sub(-6) == 'Loads/')\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Scripts, LoadablePrinters, ::testing::ValuesIn(c_LoadablePrinters),
                         [](const ::testing::TestParamInfo<t_LoadablePrinter> &i) {
                           return std::string(i.param.name);
                         });

// A printer folder whose printers all fail gives way to the next one
// searched, instead of leaving the program without a printer.
TEST_F(FdmFixture, ARootOfBrokenPrintersOnlyGivesWayToTheNext)
{
  const std::string home = m_Home.path() + "/.brivo/brivo-printers/fff";
  std::filesystem::create_directories(home);
  std::filesystem::copy(printerFolder("TestPrinter"), home + "/Good",
                        std::filesystem::copy_options::recursive);
  writeFile(printerFolder("TestPrinter") + "/features.lua", "error('broken')");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = make();
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(m->m_Printers.size(), 1u) << err;
  EXPECT_EQ(m->m_Printers[0].first, "Good");
  EXPECT_EQ(m->m_Printers[0].second.substr(0, m_Home.path().size()), m_Home.path());
  EXPECT_EQ(count(err, "no printer of '" + printerRoot() + "' can be used: the printers of '"), 1u) << err;
  m->selectPrinter("Good");
  EXPECT_FALSE(m->m_PrinterLoadFailed);
}

TEST_F(FdmFixture, NoPrinterRootIsFatal)
{
  // Working far from the build tree, so that no candidate folder holds printers.
  std::filesystem::remove_all(m_Base.path() + "/brivo-printers");
  const std::string deep = m_Base.path() + "/a/b/c/d/e";
  std::filesystem::create_directories(deep);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string message;
  try {
    TestFDM m(m_Base.path());
  } catch (const Fatal &e) {
    message = e.message();
  }
  // An empty root lists no printer; selecting one is then fatal.
  std::filesystem::create_directories(m_Home.path() + "/.brivo/brivo-printers/fff");
  std::string selecting;
  try {
    TestFDM m(m_Base.path());
    EXPECT_TRUE(m.m_Printers.empty());
    m.selectPrinter("Ultimaker2");
  } catch (const Fatal &e) {
    selecting = e.message();
  }
  std::filesystem::current_path(cwd);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "Cannot find directory brivo-printers/fff/");
  EXPECT_NE(out.find("MetricsFDM::listPrinterNames() Cannot find directory brivo-printers/fff/"),
            std::string::npos);
  EXPECT_EQ(selecting, "No printers where found! -- please re-install Brivo");
  EXPECT_NE(err.find("No printers where found! -- please re-install Brivo"), std::string::npos);
}

// ---- Selection ---------------------------------------------------------------------------

TEST_F(FdmFixture, SelectingLoadsFeaturesProfileThenMaterial)
{
  auto m = make();
  testing::internal::CaptureStderr();
  m->selectPrinter("TestPrinter");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[onSelectedPrinterChanged] selected printer is TestPrinter\n"), std::string::npos);
  EXPECT_FALSE(m->m_PrinterLoadFailed);
  ASSERT_EQ(m->m_Profiles.size(), 1u);
  EXPECT_EQ(m->m_Profiles[0].name, "Standard");
  EXPECT_EQ(m->m_Materials[0].name, "Basic");
  EXPECT_FLOAT_EQ(m->bed_size_x_mm, 200.0f); // features
  EXPECT_EQ(m->brushes[3].num_shells, 4);    // profile
  EXPECT_EQ(m->brushes[8].num_shells, 2);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.3f); // material over profile
  EXPECT_FLOAT_EQ(m->extruder_temp_degree_c[1], 215.0f);
  EXPECT_FLOAT_EQ(m->extruder_temp_degree_c[0], 200.0f);
  EXPECT_FALSE(m->getSetting("test_custom_value").isNull());
  // Capabilities of a two-extruder printer whose script defines wait.
  EXPECT_EQ(m->extruderIndexMax(), 1);
  EXPECT_TRUE(m->m_MultiMaterialPrinter);
  auto mixing = m->getSetting("micro_mixing_field");
  EXPECT_EQ(mixing->num_components, 2);
  EXPECT_FLOAT_EQ(mixing->rare().field_fill_values.data()[1], 0.5f);
  EXPECT_FLOAT_EQ(m->partOffsetXMax(), 100.0f);
  EXPECT_EQ(m->getSetting("min_layer_time_method")->selections.size(), 3u);
}

TEST_F(FdmFixture, CapabilitiesFollowTheFeatures)
{
  addPrinter("Three");
  writeFile(printerFolder("Three") + "/features.lua", "extruder_count = 3\nbed_size_x_mm = 200\n");
  addPrinter("Eight");
  writeFile(printerFolder("Eight") + "/features.lua", "extruder_count = 8\n");
  addPrinter("Mixer", printerWithout({"wait"}));
  writeFile(printerFolder("Mixer") + "/features.lua", "extruder_count = 1\nextruder_mix_count_0 = 2\n");
  auto m = make();
  m->selectPrinter("Three");
  auto mixing = m->getSetting("micro_mixing_field");
  EXPECT_EQ(m->extruderIndexMax(), 2);
  EXPECT_EQ(mixing->num_components, 3);
  EXPECT_FLOAT_EQ(mixing->rare().field_fill_values.data()[2], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(mixing->rare().field_fill_values.data()[3], 0.0f);
  EXPECT_FLOAT_EQ(m->partOffsetXMin(), -100.0f);
  m->selectPrinter("Eight");
  EXPECT_EQ(mixing->num_components, 5); // a texel holds five ratios at most
  EXPECT_FLOAT_EQ(mixing->rare().field_fill_values.data()[4], 0.2f);
  m->selectPrinter("Mixer");
  EXPECT_TRUE(m->m_MultiMaterialPrinter);
  EXPECT_EQ(mixing->num_components, 2);
  EXPECT_EQ(m->getSetting("min_layer_time_method")->selections,
            (std::vector<std::string>{"Tower", "Shield"}));
  m->selectPrinter("Three");
  m->selectPrinter("Three");
  EXPECT_EQ(m->getSetting("min_layer_time_method")->selections,
            (std::vector<std::string>{"Tower", "Shield", "Function 'wait'"}));
}

TEST_F(FdmFixture, ChoicesAreKeptForTheSamePrinterAndResetForAnother)
{
  addPrinter("Other");
  std::filesystem::copy(printerFolder("TestPrinter") + "/materials/basic.lua",
                        printerFolder("TestPrinter") + "/materials/second.lua");
  auto m = make();
  m->selectPrinter("TestPrinter");
  m->m_SelectedMaterial = 1;
  m->selectPrinter("TestPrinter");
  EXPECT_EQ(m->m_SelectedMaterial, 1);
  m->selectPrinter("Other");
  EXPECT_EQ(m->m_SelectedMaterial, 0);
  testing::internal::CaptureStderr();
  m->selectPrinter("Missing");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot find printer Missing -- check Brivo install "
                                                        "; maybe this is a custom printer whose files are "
                                                        "missing?"),
            std::string::npos);
  EXPECT_EQ(m->m_CurrentPrinter, 0);
}

TEST_F(FdmFixture, RestoredChoicesAreBroughtIntoRange)
{
  auto m = make();
  m->m_SelectedProfile = 3; // one profile: index 1 is the custom entry
  m->m_SelectedMaterial = 5;
  m->selectPrinter("TestPrinter");
  EXPECT_EQ(m->m_SelectedProfile, 0);
  EXPECT_EQ(m->m_SelectedMaterial, 0);
  auto n = make();
  n->m_SelectedProfile = 1;
  n->m_SelectedMaterial = 5;
  testing::internal::CaptureStderr();
  n->selectPrinter("TestPrinter");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[warning] custom settings file not loaded"),
            std::string::npos);
  EXPECT_EQ(n->m_SelectedProfile, 1);
  EXPECT_EQ(n->m_SelectedMaterial, 0);
  EXPECT_FLOAT_EQ(n->z_layer_height_mm, 0.2f); // features only
}

// What the program writes passes the checks of a file handed over: the
// window's "Save" and a script's load_settings of that file agree.
TEST_F(FdmFixture, SavedSettingsPassTheChecksOfAFileHandedOver)
{
  auto m = make();
  m->selectPrinter("TestPrinter");
  // The custom entry: the settings a profile declares (add_setting) are
  // not the printer's, and a file naming one names an unknown setting.
  m->m_SelectedProfile = int(m->m_Profiles.size());
  ASSERT_TRUE(m->loadCustomSettings(""));
  m->brushes[3].num_shells = 4;
  m->z_layer_height_mm = 0.15f;
  m->getSetting("print_speed_mm_per_sec")->key_values = {{0.0, 40.0}, {5.0, 60.0}};
  for (const char *ext : {"lua", "xml"}) {
    const std::string file = m_Base.file(std::string("saved.") + ext);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m->saveCustomSettings(file, ""));
    auto n = make();
    try {
      n->loadCheckedCustomSettings(file);
    } catch (const LibOrn::Errors::Fatal &e) {
      ADD_FAILURE() << ext << ": " << e.message();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("is above its maximum"), std::string::npos) << err;
    EXPECT_EQ(err.find("is below its minimum"), std::string::npos) << err;
    EXPECT_EQ(n->currentPrinterName(), "TestPrinter");
    EXPECT_EQ(n->brushes[3].num_shells, 4) << ext;
    EXPECT_FLOAT_EQ(n->z_layer_height_mm, 0.15f) << ext;
    EXPECT_EQ(n->getSetting("print_speed_mm_per_sec")->key_values.size(), 2u) << ext;
  }
}

TEST_F(FdmFixture, CustomSettingsAreKeptPerPrinter)
{
  addPrinter("Other");
  auto m = make();
  EXPECT_EQ(m->getSettingsFileName(), "settings_[none].lua");
  m->selectPrinter("TestPrinter");
  m->m_SelectedProfile = int(m->m_Profiles.size());
  ASSERT_TRUE(m->loadCustomSettings(""));
  m->brushes[5].num_shells = 9;
  m->z_layer_height_mm = 0.12f;
  m->selectPrinter("Other"); // leaving the custom entry saves it
  const std::string file = m->appDataPath() + "settings_TestPrinter.lua";
  const std::string text = readFile(file);
  EXPECT_NE(text.find("printer = \"TestPrinter\""), std::string::npos);
  EXPECT_NE(text.find("Brivo test 1.0"), std::string::npos);
  EXPECT_EQ(m->brushes[5].num_shells, 2); // Other's profile
  m->selectPrinter("TestPrinter");
  m->m_SelectedProfile = int(m->m_Profiles.size());
  ASSERT_TRUE(m->loadCustomSettings(""));
  EXPECT_EQ(m->brushes[5].num_shells, 9);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.12f);
  EXPECT_EQ(m->m_SelectedPrinter, m->m_CurrentPrinter);
  // A file the user picks gets the checks of a script's values: a value
  // past a bound is clamped with a warning; an impossible one refuses the
  // whole file (reported with its line) and the printer's defaults stay.
  writeFile(m_Base.file("mine.lua"), "extruder_5 = 200\nz_layer_height_mm = 0.12\nprinter = 'TestPrinter'\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m->loadCustomSettings(m_Base.file("mine.lua")));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("line 1: setting 'extruder_5': 200 is above its maximum, 1 is used"), std::string::npos)
      << err;
  EXPECT_EQ(m->brushes[5].extruder, 1); // the printer's two extruders
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.12f);
  writeFile(m_Base.file("mine.lua"), "extruder_5 = 200\nz_layer_height_mm = -1\nprinter = 'TestPrinter'\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m->loadCustomSettings(m_Base.file("mine.lua")));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("line 2: setting 'z_layer_height_mm' must be positive: -1 given"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[warning] custom settings file not loaded"), std::string::npos) << err;
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.2f); // the features'
  // The same file from a script's load_settings fails it.
  EXPECT_THROW(m->loadCheckedCustomSettings(m_Base.file("mine.lua")), LibOrn::Errors::Fatal);
  testing::internal::CaptureStderr();
  EXPECT_THROW(m->loadCheckedCustomSettings(m_Base.file("none.lua")), LibOrn::Errors::Fatal);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m->resetCustomSettings());
  EXPECT_EQ(m->brushes[5].num_shells, 1);
  // A damaged file (precompiled here) gives way to the printer's profile
  // and stays as it is.
  const std::string damaged = std::string("\x1bLua\x51") + std::string(16, '\0');
  writeFile(file, damaged);
  m->brushes[5].num_shells = 6;
  m->m_SelectedProfile = int(m->m_Profiles.size());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m->loadCustomSettings(""));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("precompiled"), std::string::npos);
  EXPECT_EQ(m->m_SelectedProfile, 0);
  EXPECT_EQ(m->brushes[5].num_shells, 2);
  EXPECT_EQ(readFile(file), damaged);
}

// The per-printer custom settings get the checks of a file a script loads:
// a value the setting cannot take refuses the file, naming the file, the
// line and the key; in service mode that is an error, in the window the
// printer's profile is loaded instead and the file is kept as it is, even
// when the program later saves its custom settings.  A value past a bound
// is clamped with a warning.
struct t_CustomFileCase
{
  const char *name;
  const char *text;    // after the printer's line
  const char *message; // after "[settings] '<file>' ": the refusal, or the warning of a loaded file
  bool refused;
};

class CustomSettingsFiles : public FdmFixture, public ::testing::WithParamInterface<t_CustomFileCase>
{
};

TEST_P(CustomSettingsFiles, AreCheckedLikeAFileAScriptLoads)
{
  const t_CustomFileCase &c = GetParam();
  auto m = make();
  testing::internal::CaptureStderr();
  m->selectPrinter("TestPrinter");
  testing::internal::GetCapturedStderr();
  const std::string file = m->appDataPath() + "settings_TestPrinter.lua";
  const std::string text = std::string("printer = 'TestPrinter'\n") + c.text;
  writeFile(file, text);
  const std::string message = "[settings] '" + file + "' " + c.message;
  const int custom = int(m->m_Profiles.size());
  for (bool fail : {true, false}) {
    m->m_RefusedCustomSettingsFail = fail;
    m->m_SelectedProfile = custom;
    testing::internal::CaptureStderr();
    std::string raised;
    bool loaded = false;
    try {
      loaded = m->loadCustomSettings("");
    } catch (const Fatal &e) {
      raised = e.message();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.refused) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(m->m_SelectedProfile, custom);
      EXPECT_NE(err.find(message), std::string::npos) << err;
      continue;
    }
    if (fail) {
      EXPECT_EQ(raised, message);
      continue;
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(raised, "");
    EXPECT_NE(err.find(message), std::string::npos) << err;
    EXPECT_NE(err.find("[MetricsFDM] the custom settings of printer 'TestPrinter' are not used: its profile "
                       "'Standard' is loaded instead"),
              std::string::npos)
        << err;
    EXPECT_EQ(m->m_SelectedProfile, 0);
    EXPECT_EQ(m->brushes[3].num_shells, 4); // the profile's
    EXPECT_FLOAT_EQ(m->extruder_temp_degree_c[0], 200.0f);
    // Leaving the printer, or saving at the end, keeps the user's file.
    m->m_SelectedProfile = custom;
    EXPECT_TRUE(m->saveCustomSettings("", ""));
    EXPECT_EQ(readFile(file), text);
  }
}

const t_CustomFileCase c_CustomFileCases[] = {
    {"NotANumber", "z_layer_height_mm = 0.25\nextruder_temp_degree_c_0 = 0/0\nbed_temp_degree_c = 1e9\n",
     "line 3: setting 'extruder_temp_degree_c_0' takes a number from 140 to 600: nan given", true},
    {"AnotherKind", "add_brim = 1\n", "line 2: setting 'add_brim' takes true or false: the number 1 given",
     true},
    {"UnknownKey", "z_layer_heigth_mm = 0.3\n",
     "line 2: unknown setting 'z_layer_heigth_mm' (did you mean 'z_layer_height_mm'?)", true},
    {"NegativeSize", "cover_thickness_mm_4 = -1\n",
     "line 2: setting 'cover_thickness_mm_4' cannot be negative: -1 given", true},
    {"PastABound", "bed_temp_degree_c = 1e9\n",
     "line 2: setting 'bed_temp_degree_c': 1e+09 is above its maximum, 300 is used", false},
};

INSTANTIATE_TEST_SUITE_P(Files, CustomSettingsFiles, ::testing::ValuesIn(c_CustomFileCases),
                         [](const ::testing::TestParamInfo<t_CustomFileCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(FdmFixture, APrinterSetByAScriptLoadsTheCustomSettings)
{
  auto m = make();
  m->selectPrinter("TestPrinter");
  EXPECT_EQ(m->m_SelectedProfile, 0);
  m->getSetting("printer")->set_by_script = true;
  testing::internal::CaptureStderr();
  m->setStringValue("printer", "TestPrinter", false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->m_SelectedProfile, int(m->m_Profiles.size()));
  EXPECT_EQ(m->brushes[3].num_shells, 1); // features only: no profile ran
}

// A script that breaks after the listing (edited while the program runs)
// fails the change of printer.
TEST_F(FdmFixture, AProfileThatFailsAfterTheListingFailsThePrinterChange)
{
  auto m = make();
  writeFile(printerFolder("TestPrinter") + "/profiles/standard.lua",
            "name_en = 'Broken'\nerror('broken profile')\n");
  try {
    m->selectPrinter("TestPrinter");
    FAIL() << "a failing profile is accepted";
  } catch (const Fatal &e) {
    EXPECT_STREQ(e.message(), "error loading printer profile TestPrinter");
  }
  EXPECT_TRUE(m->m_PrinterLoadFailed);
  EXPECT_EQ(m->m_CurrentPrinter, 0);
}

// The printer a program starts with (the one used last) gives way to the
// default when it is gone, fails the check or fails to load, with one
// message naming both; its choices start over, and its custom settings
// file stays as it was.
struct t_RememberedPrinter
{
  const char *name;
  const char *remembered;
  const char *why;
};

class RememberedPrinters : public FdmFixture, public ::testing::WithParamInterface<t_RememberedPrinter>
{
};

TEST_P(RememberedPrinters, GiveWayToTheDefault)
{
  const t_RememberedPrinter &c = GetParam();
  addPrinter("Default");
  addPrinter("Zed");
  addPrinter("Broken");
  writeFile(printerFolder("Broken") + "/features.lua", "error('broken')\n");
  const std::string custom = m_Home.path() + "/.brivo/settings_Late.lua";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = make();
  if (std::string(c.remembered) == "Late") {
    // Listed, then broken before it loads (and holding custom settings).
    addPrinter("Late");
    m.reset();
    m = make();
    writeFile(printerFolder("Late") + "/features.lua", "while true do end\n");
    writeFile(custom, "-- mine\n");
  }
  m->m_SelectedProfile = int(1); // the custom entry of a printer with one profile
  m->m_SelectedMaterial = 0;
  m->selectPrinterOrFallBack(c.remembered, "Default");
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->currentPrinterName(), "Default");
  EXPECT_FALSE(m->m_PrinterLoadFailed);
  EXPECT_EQ(m->m_SelectedProfile, 0);
  EXPECT_FLOAT_EQ(m->z_layer_height_mm, 0.3f); // its profile and material
  const std::string message = "[MetricsFDM] printer '" + std::string(c.remembered) + "' " + c.why +
                              ": printer 'Default' is used instead";
  EXPECT_NE(err.find(message), std::string::npos) << err;
  EXPECT_EQ(err.find(message, err.find(message) + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("Cannot find printer"), std::string::npos) << err;
  if (std::string(c.remembered) == "Late") {
    EXPECT_EQ(readFile(custom), "-- mine\n");
  }
  // Without the default, the first printer that loads.
  testing::internal::CaptureStderr();
  m->selectPrinterOrFallBack(c.remembered, "Absent");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->currentPrinterName(), "Default");
}

const t_RememberedPrinter c_RememberedPrinters[] = {
    {"Gone", "Removed", "is not among the printers found (its folder is gone, or its scripts fail)"},
    {"FailingTheCheck", "Broken",
     "is not among the printers found (its folder is gone, or its scripts fail)"},
    {"FailingToLoad", "Late", "does not load"},
};

INSTANTIATE_TEST_SUITE_P(Start, RememberedPrinters, ::testing::ValuesIn(c_RememberedPrinters),
                         [](const ::testing::TestParamInfo<t_RememberedPrinter> &i) {
                           return std::string(i.param.name);
                         });

// Each object stores its choices when destroyed, but only those it changed
// from what the file held when it was made: one made before the other
// stored its choice does not revert it.
TEST_F(FdmFixture, DestructionStoresTheChangedChoices)
{
  const std::string file = Metrics::getAppDataPath() + "brivo_settings.txt"; // makes the folder
  writeFile(file, "selected_profile 1\nselected_material 1\n");
  {
    auto a = make();
    auto b = make();
    b->m_SelectedProfile = 2;
    b->m_SelectedMaterial = 1;
    b.reset();
    EXPECT_EQ(readFile(file), "selected_profile 2\nselected_material 1\n");
    a->m_SelectedProfile = 1;
    a->m_SelectedMaterial = 3;
  }
  EXPECT_EQ(readFile(file), "selected_profile 2\nselected_material 3\n");
}

// ---- Script lists and names ---------------------------------------------------------------

TEST_F(FdmFixture, ScriptsAreListedInFileNameOrderSoTheFirstIsTheDefault)
{
  // Written out of order: a disk lists them in an order of its own.
  const std::vector<std::string> names = {"50_e", "10_a", "70_g", "30_c", "20_b", "60_f", "40_d", "80_h"};
  for (const std::string &n : names) {
    writeFile(printerFolder("TestPrinter") + "/materials/" + n + ".lua", "name_en = '" + n + "'\n");
  }
  auto m = make();
  testing::internal::CaptureStderr();
  m->selectPrinter("TestPrinter");
  testing::internal::GetCapturedStderr();
  std::vector<std::string> listed;
  for (const auto &s : m->m_Materials) {
    listed.push_back(s.name);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // The fixture's own materials sort among them by name too.
  std::vector<std::string> ours;
  for (const std::string &n : listed) {
    if (std::find(names.begin(), names.end(), n) != names.end()) {
      ours.push_back(n);
    }
  }
  EXPECT_EQ(ours, sorted);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "10_a");
  EXPECT_EQ(m->m_SelectedMaterial, 0);
}

TEST_F(FdmFixture, ScriptListsKeepLuaFilesWithTheirNames)
{
  const std::string profiles = printerFolder("TestPrinter") + "/profiles/";
  writeFile(profiles + "fast.lua", "name_de = 'Schnell'\nname_en = 'Fast'\n");
  writeFile(profiles + "readme.txt", "not a script");
  writeFile(profiles + "Draft.LUA", "name_en = 'Draft'");
  writeFile(profiles + "lua", "name_en = 42");
  writeFile(profiles + "nameless.lua", "z_layer_height_mm = 0.1");
  auto m = make("de");
  testing::internal::CaptureStderr();
  m->selectPrinter("TestPrinter");
  const std::string err = testing::internal::GetCapturedStderr();
  std::map<std::string, std::string> names;
  for (const auto &p : m->m_Profiles) {
    names[p.path.substr(profiles.size())] = p.name;
  }
  EXPECT_EQ(names,
            (std::map<std::string, std::string>{
                {"fast.lua", "Schnell"}, {"lua", "42"}, {"nameless.lua", ""}, {"standard.lua", "Standard"}}));
  EXPECT_NE(err.find("[Localization] No (de) name for profile '" + profiles + "nameless.lua'"),
            std::string::npos);
}
