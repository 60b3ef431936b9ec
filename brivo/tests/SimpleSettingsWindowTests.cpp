// The filament service's simple settings window in the real main window, on
// printers made for the test (A, B, C, D copied from the shipped printer, E
// whose profile breaks once the printers are listed): the printer list
// with the recent printers first, profiles and the custom settings, loading
// settings files, the "Slice!" button.

#include "MainWindow.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerSimpleWindow.h"

#include <filesystem>

namespace {

class SimpleSettingsWindow : public MainWindowTest
{
protected:
  // Starts with the printers A to E; `recent`: the stored recent printers.
  void startWithPrinters(const std::string &recent)
  {
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(BRIVO_BUILD_DIR) / "brivo-printers/fff/Ultimaker2";
    const fs::path root = fs::path(m_Home.path()) / "machines";
    for (const char *name : {"A", "B", "C", "D", "E"}) {
      fs::create_directories(root / "brivo-printers/fff" / name);
      fs::copy(shipped, root / "brivo-printers/fff" / name, fs::copy_options::recursive);
    }
    if (!recent.empty()) {
      m_Home.write(".brivo/brivo_settings.txt", "last_used_printers " + recent + "\n");
    }
    // A program starts without the profile error a test before it left.
    FdmUI<FilamentSlicer>::s_PrinterProfileError = false;
    m_App.reset(new TestApplication());
    m_App->m_PrinterRoot = root.string();
    ASSERT_TRUE(m_App->createWith(nullptr)) << m_Err.text();
    // A printer whose profile does not run is not listed: this one breaks
    // after the listing, as a file edited while the program runs.
    m_Home.write("machines/brivo-printers/fff/E/profiles/10_normal.lua", "error('this profile is broken')\n");
    m_App->m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    ASSERT_TRUE(m_App->startRun());
    ui().m_ShowServicePanel = true;
    frame(2);
  }
  FilamentSlicer &fdm() { return dynamic_cast<FilamentSlicer &>(*m_App->getServiceByName("FilamentSlicer")); }
  int printerIndex(const std::string &name)
  {
    const auto &c = fdm().getSetting("printer")->selections;
    return int(std::find(c.begin(), c.end(), name) - c.begin());
  }
  // Opens models/bracket.stl from the window's File menu, with the custom
  // profile of printer A (Load, Save and Reset shown).
  void openMeshWithTheCustomProfile()
  {
    startWithPrinters("A");
    m_Dialogs->answer(m_Home.write("models/bracket.stl", cubeStl(0, 10)));
    key('o');
    frame(3);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
    bool show = false, hide = false;
    FdmUI<FilamentSlicer>(&fdm()).pickProfile(int(fdm().m_Profiles.size()), show, hide);
    frame(3); // the panel takes its new size and place
  }
  bool drawn(const std::string &item) { return fdm().m_SimpleWindowItems.count(item) != 0; }
  void clickItem(const std::string &item)
  {
    ASSERT_TRUE(drawn(item)) << item;
    const auto r = fdm().m_SimpleWindowItems.at(item);
    click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }
};

TEST_F(SimpleSettingsWindow, RecentPrintersComeFirstAndFollowThePicks)
{
  startWithPrinters("A,B");
  FdmUI<FilamentSlicer> simple(&fdm());
  const std::string sep = FdmUI<FilamentSlicer>::c_Separator;
  EXPECT_EQ(simple.printerEntries(), (std::vector<std::string>{"A", "B", sep, "C", "D", "E"}));
  EXPECT_EQ(fdm().currentPrinterName(), "A");
  // The separator picks the first entry.
  bool show = false, hide = false;
  fdm().m_LastUsedPrinters = {"B", "A"};
  simple.pickPrinterEntry(simple.printerEntries(), 2, show, hide);
  EXPECT_EQ(fdm().currentPrinterName(), "B");
  EXPECT_TRUE(hide);
  EXPECT_FALSE(show);
  // Through the combo box in the window: open it and pick D.
  fdm().m_LastUsedPrinters = {"B", "A"};
  frame();
  clickItem("printer");
  frame();
  ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // Entries B, A, separator, C, D, E: D is the fifth.
  click(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 4.5f * row);
  EXPECT_EQ(fdm().currentPrinterName(), "D");
  EXPECT_EQ(fdm().m_LastUsedPrinters, (std::vector<std::string>{"D", "B", "A"}));
  // C picked with the recent A, B, D: C, A, B.
  fdm().m_LastUsedPrinters = {"A", "B", "D"};
  simple.pickPrinter(printerIndex("C"));
  EXPECT_EQ(fdm().m_LastUsedPrinters, (std::vector<std::string>{"C", "A", "B"}));
  shot("simple_window.png");
  // Written back when the program ends.
  m_App.reset();
  const std::string settings = TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt");
  EXPECT_TRUE(contains(settings, "last_used_printers C,A,B\n")) << settings;
}

TEST_F(SimpleSettingsWindow, WithoutRecentPrintersThereIsNoSeparator)
{
  startWithPrinters("");
  fdm().m_LastUsedPrinters.clear();
  FdmUI<FilamentSlicer> simple(&fdm());
  EXPECT_EQ(simple.printerEntries(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(SimpleSettingsWindow, CustomProfileLoadSaveResetAndSettingsFiles)
{
  startWithPrinters("A");
  FilamentSlicer &s = fdm();
  FdmUI<FilamentSlicer> simple(&s);
  ASSERT_FALSE(s.m_Profiles.empty());
  ASSERT_FALSE(s.m_Materials.empty());
  EXPECT_TRUE(drawn("material"));
  EXPECT_FALSE(drawn("load"));
  // To the custom profile: the advanced panel shows, and the material box
  // gives way to Load, Save and Reset.
  bool show = false, hide = false;
  const int custom = int(s.m_Profiles.size());
  simple.pickProfile(custom, show, hide);
  EXPECT_TRUE(show && !hide);
  frame();
  EXPECT_FALSE(drawn("material"));
  EXPECT_TRUE(drawn("load") && drawn("save") && drawn("reset"));
  shot("simple_window_custom.png");
  // Leaving it saves the custom values first, and only hides the panel.
  s.setValue<float>("z_layer_height_mm", 0.15f);
  show = hide = false;
  simple.pickProfile(0, show, hide);
  EXPECT_TRUE(hide && !show);
  const std::string saved = TestHome::read(m_Home.brivoFolder() + s.getSettingsFileName());
  EXPECT_TRUE(contains(saved, "0.15")) << saved;
  simple.pickProfile(custom, show, hide);
  frame();

  // A file of another extension is refused, naming the extension as given.
  m_Dialogs->answer(m_Home.write("part.LUA", "printer = 'B'\n"));
  clickItem("load");
  EXPECT_TRUE(contains(m_Err.text(), "[settings] Extension 'LUA' not supported.")) << m_Err.text();
  EXPECT_EQ(s.currentPrinterName(), "A");
  // A Lua settings file selects its printer and the custom profile.
  m_Dialogs->answer(m_Home.write("b.lua", "printer = 'B'\nz_layer_height_mm = 0.25\n"));
  clickItem("load");
  EXPECT_EQ(s.currentPrinterName(), "B");
  EXPECT_EQ(s.m_SelectedProfile, int(s.m_Profiles.size()));
  EXPECT_FLOAT_EQ(*static_cast<float *>(s.getSetting("z_layer_height_mm")->rawptr), 0.25f);
  // Save writes the chosen file.
  frame();
  const std::string out = m_Home.path() + "saved.lua";
  m_Dialogs->answer(out);
  clickItem("save");
  EXPECT_TRUE(contains(TestHome::read(out), "z_layer_height_mm"));

  // A printer that is not installed: said so, and the first one is used.
  m_Dialogs->answer(m_Home.write("gone.lua", "printer = 'Gone'\n"));
  clickItem("load");
  EXPECT_TRUE(contains(m_Err.text(), "Cannot find printer Gone")) << m_Err.text();
  EXPECT_EQ(s.currentPrinterName(), "A");
  EXPECT_FALSE(FdmUI<FilamentSlicer>::s_PrinterProfileError);
  frame();

  // A file naming a printer whose profile is broken: reported in the
  // window and on the error stream, the frame goes on.
  s.m_SelectedProfile = 0;
  m_Dialogs->answer(m_Home.write("e.lua", "printer = 'E'\n"));
  frame();
  s.m_SelectedProfile = int(s.m_Profiles.size());
  frame();
  clickItem("load");
  frame();
  EXPECT_TRUE(FdmUI<FilamentSlicer>::s_PrinterProfileError);
  EXPECT_NE(window(tr("Error")), nullptr);
  EXPECT_TRUE(contains(m_Err.text(), "error loading printer profile E")) << m_Err.text();
}

// The custom settings of a mesh opened in the window are loaded and saved
// from beside the mesh (in a folder named after it, as a script's are), not
// from the per-user folder where the window keeps the mesh's scene script.
TEST_F(SimpleSettingsWindow, AMeshsSettingsFilesAreProposedBesideIt)
{
  openMeshWithTheCustomProfile();
  ASSERT_FALSE(HasFatalFailure());
  m_Dialogs->m_Calls.clear();
  clickItem("load"); // both cancelled
  clickItem("save");
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 2u);
  for (const ScriptedFileDialogs::t_Call &call : m_Dialogs->m_Calls) {
    EXPECT_EQ(call.defaultPath, m_Home.path() + "models/bracket/settings.lua") << call.kind;
  }
}

// Accepted as proposed in the window's own prompt (Return only), Save
// writes the custom settings of a mesh to the file beside it, making the
// folder named after the mesh, and Load as proposed reads them back.
TEST_F(SimpleSettingsWindow, AMeshsSettingsFileIsSavedAndLoadedAsProposed)
{
  openMeshWithTheCustomProfile();
  ASSERT_FALSE(HasFatalFailure());
  fdm().setValue<float>("z_layer_height_mm", 0.15f);
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  const std::string file = m_Home.path() + "models/bracket/settings.lua";
  {
    PromptPerson person(*prompt);
    person.sees("Save File##file_prompt").enter();
    clickItem("save");
    EXPECT_TRUE(person.finish());
  }
  EXPECT_TRUE(contains(TestHome::read(file), "z_layer_height_mm = 0.15")) << TestHome::read(file);
  fdm().setValue<float>("z_layer_height_mm", 0.25f);
  frame();
  {
    PromptPerson person(*prompt);
    person.sees("Open File##file_prompt").enter();
    clickItem("load");
    EXPECT_TRUE(person.finish());
  }
  EXPECT_FLOAT_EQ(*static_cast<float *>(fdm().getSetting("z_layer_height_mm")->rawptr), 0.15f);
  setFileDialogs(m_Dialogs);
}

// A Save whose name the settings cannot take (another extension than lua
// or xml, a folder's name ending with "/") is refused before any folder is
// made for it, and the refusal shows in the window: the window's own prompt
// stays open with it (and never asks to replace the folder), and after the
// desktop's dialog a message window says it.  Nothing is written.
struct t_RefusedSaveCase
{
  const char *name;
  bool prompt;         // the window's own prompt, else the desktop's dialog
  const char *typed;   // after the prompt's proposal; else the answer below the home folder
  const char *missing; // below the home folder: the first folder the name would need
  const char *said;    // on the error stream, or null
};

std::ostream &operator<<(std::ostream &out, const t_RefusedSaveCase &c)
{
  return out << c.name;
}

class RefusedSave : public SimpleSettingsWindow, public ::testing::WithParamInterface<t_RefusedSaveCase>
{
};

TEST_P(RefusedSave, MakesNothingAndSaysWhy)
{
  const t_RefusedSaveCase &c = GetParam();
  openMeshWithTheCustomProfile();
  ASSERT_FALSE(HasFatalFailure());
  const std::string missing = m_Home.path() + c.missing;
  if (c.prompt) {
    auto prompt = std::make_shared<PromptFileDialogs>();
    setFileDialogs(prompt);
    const std::string save = "Save File##file_prompt";
    bool asked = true;
    {
      PromptPerson person(*prompt);
      person.sees(save).type(c.typed).enter().looks("Replace the file?##file_replace", asked).click(save, 9);
      clickItem("save");
      EXPECT_TRUE(person.finish()) << "the prompt stays open with the refusal";
    }
    EXPECT_FALSE(asked);
    setFileDialogs(m_Dialogs);
  } else {
    m_Dialogs->answer(m_Home.path() + c.typed);
    clickItem("save");
    frame(2);
    EXPECT_NE(window(tr("Cannot save file") + "##" + tr("Cannot save file")), nullptr);
  }
  frame();
  EXPECT_EQ(LibOrn::System::File::kindOf(missing.c_str()), LibOrn::System::File::e_Missing);
  if (c.said != nullptr) {
    EXPECT_TRUE(contains(m_Err.text(), c.said)) << m_Err.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedSave,
    ::testing::Values(t_RefusedSaveCase{"PromptAnotherExtension", true, ".txt", "models/bracket", nullptr},
                      t_RefusedSaveCase{"PromptAFolderName", true, "/", "models/bracket", nullptr},
                      t_RefusedSaveCase{"DialogAnotherExtension", false, "m3/nd3/settings.txt", "m3",
                                        "[settings] Extension 'txt' not supported."},
                      t_RefusedSaveCase{"DialogAFolderName", false, "m3/nd3/", "m3",
                                        "[settings] No file name given"}),
    [](const ::testing::TestParamInfo<t_RefusedSaveCase> &i) { return std::string(i.param.name); });

// The custom profile's Load, Save and Reset show their captions whole in
// every language: side by side where the three fit, else one a row; inside
// the settings panel, clear of each other and of "Slice!".
struct t_CaptionsCase
{
  const char *language;
  const char *load, *save, *reset;
};

std::ostream &operator<<(std::ostream &out, const t_CaptionsCase &c)
{
  return out << c.language;
}

class CustomProfileButtons : public SimpleSettingsWindow, public ::testing::WithParamInterface<t_CaptionsCase>
{
};

TEST_P(CustomProfileButtons, ShowTheirCaptionsWhole)
{
  const t_CaptionsCase &c = GetParam();
  openMeshWithTheCustomProfile();
  ASSERT_FALSE(HasFatalFailure());
  useLanguage(c.language);
  frame(3);
  ImGuiWindow *panel = window("SettingsPanel");
  ASSERT_NE(panel, nullptr);
  typedef LibOrn::Math::Tuple<float, 4> t_Rect;
  const auto apart = [](const t_Rect &a, const t_Rect &b) {
    return a[2] <= b[0] || b[2] <= a[0] || a[3] <= b[1] || b[3] <= a[1];
  };
  const std::vector<std::pair<std::string, std::string>> buttons = {
      {"load", c.load}, {"save", c.save}, {"reset", c.reset}};
  std::vector<t_Rect> drawn = {fdm().m_SimpleWindowItems.at("slice")};
  for (const auto &b : buttons) {
    ASSERT_TRUE(fdm().m_SimpleWindowItems.count(b.first)) << b.first;
    const t_Rect r = fdm().m_SimpleWindowItems.at(b.first);
    const float whole = ImGui::CalcTextSize(b.second.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    EXPECT_GE(r[2] - r[0], whole - 0.5f) << b.second;
    EXPECT_GE(r[0], panel->Pos.x) << b.second;
    EXPECT_LE(r[2], panel->Pos.x + panel->Size.x) << b.second;
    for (const t_Rect &other : drawn) {
      EXPECT_TRUE(apart(r, other)) << b.second;
    }
    drawn.push_back(r);
  }
  EXPECT_EQ(tr("Load#MaterialGUI") + " " + tr("Save#MaterialGUI") + " " + tr("Reset#MaterialGUI"),
            std::string(c.load) + " " + c.save + " " + c.reset);
  shot(std::string("simple_window_buttons_") + c.language + ".png");
}

INSTANTIATE_TEST_SUITE_P(Languages, CustomProfileButtons,
                         ::testing::Values(t_CaptionsCase{"en", "Load", "Save", "Reset"},
                                           t_CaptionsCase{"fr", "Charger", "Enregistrer", "Réinitialiser"},
                                           t_CaptionsCase{"es", "Cargar", "Guardar", "Restablecer"}),
                         [](const ::testing::TestParamInfo<t_CaptionsCase> &i) {
                           return std::string(i.param.language);
                         });

TEST_F(SimpleSettingsWindow, ABrokenPrinterProfileShowsUntilAnotherPrinterIsPicked)
{
  startWithPrinters("A");
  FilamentSlicer &s = fdm();
  FdmUI<FilamentSlicer> simple(&s);
  EXPECT_FALSE(simple.pickPrinter(printerIndex("E")));
  EXPECT_EQ(s.m_LastUsedPrinters, (std::vector<std::string>{"A"}));
  frame(2);
  EXPECT_NE(window(tr("Error")), nullptr);
  EXPECT_TRUE(s.m_PrinterLoadFailed);
  shot("simple_window_error.png");
  EXPECT_TRUE(simple.pickPrinter(printerIndex("B")));
  frame(2);
  EXPECT_EQ(window(tr("Error")), nullptr);
  EXPECT_FALSE(s.m_PrinterLoadFailed);
}

TEST_F(SimpleSettingsWindow, TemperatureControlAndTheSliceButton)
{
  startWithPrinters("A");
  FilamentSlicer &s = fdm();
  ASSERT_EQ(s.extruder_count, 1);
  ASSERT_FALSE(s.m_MultiMaterialPrinter);
  s.enable_active_temperature_control = true;
  frame();
  EXPECT_FALSE(s.enable_active_temperature_control);
  // A script with an error: "Slice!" does nothing.
  m_Dialogs->answer(m_Home.write("models/bad.lua", "emit(cube(10), 0\n"));
  key('o');
  frame(3);
  ASSERT_TRUE(ui().m_SceneHasErrors);
  clickItem("slice");
  frame();
  EXPECT_FALSE(ui().serviceIsRunning());
  // Mended, it starts the job (the output chosen in the dialog).
  m_Home.write("models/bad.lua", "emit(cube(10), 0)\n");
  m_App->remoteUpdate();
  frame(3);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  m_Dialogs->answer(m_Home.path() + "cube.gcode");
  clickItem("slice");
  frame();
  EXPECT_TRUE(ui().serviceIsRunning());
}

TEST_F(SimpleSettingsWindow, HelpTextsShowAfterHalfASecondOfRest)
{
  LibOrn::System::Time::ManualClock clock(100000000);
  LibOrn::System::Time::ClockOverride useClock(clock);
  startWithPrinters("A");
  const auto r = fdm().m_SimpleWindowItems.at("printer");
  move(unsigned((r[0] + r[2]) / 2), unsigned((r[1] + r[3]) / 2));
  frame(2);
  EXPECT_EQ(fdm().m_TooltipKey, "printer");
  clock.advance(400);
  frame();
  EXPECT_EQ(window("##Tooltip_00"), nullptr);
  clock.advance(150);
  frame();
  EXPECT_NE(window("##Tooltip_00"), nullptr);
  // Leaving the widget clears the pending key once its 100 ms are over.
  move(5, 500);
  clock.advance(101);
  frame();
  EXPECT_EQ(fdm().m_TooltipKey, "");
}

} // namespace
