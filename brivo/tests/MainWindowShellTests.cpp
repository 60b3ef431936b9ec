// The interface shell in a real window: per-user keys (and the limits it
// cannot read), themes, the machine
// bed and screen quads, hot keys and the in-view editor, measurement, the
// output proposals of the run button, the slicer window's menu actions and
// the file prompt inside the window.

#include "MainWindow.h"

#include "brivo/BrivoScriptHost.h"
#include "brivo/ImGuiBindings.h"
#include "brivo/UrlOpener.h"

#include "librenderer/SceneRenderer.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libfdm/MetricsFDM.h"

#include "LibOrn/System/File.h"
#include "LibOrn/UIHelpers/StyleManager.h"
#include "vorl/vorl.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using LibOrn::Math::v3f;
using LibOrn::UIHelpers::StyleManager;

TEST_F(MainWindowTest, PerUserKeysOfTheShell)
{
  m_Home.write(".brivo/brivo_settings.txt",
               "show_service_panel 1\nsave_after_service 1\nmax_number_layers 42\n"
               "selected_theme vanished\n");
  start();
  EXPECT_TRUE(ui().m_ShowServicePanel);
  EXPECT_TRUE(ui().m_SaveAfterService);
  EXPECT_EQ(ui().m_MaxNumberLayers, 42);
  // A theme without a file: the name is kept, the styles are the default's.
  EXPECT_EQ(ui().selectedTheme(), "vanished");
  EXPECT_NE(StyleManager::get().styles().find("3dView"), StyleManager::get().styles().end());
  ui().m_ShowServicePanel = false;
  m_App.reset();
  const std::string settings = TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt");
  EXPECT_TRUE(contains(settings, "show_service_panel 0\nsave_after_service 1\nmax_number_layers 42\n"
                                 "selected_theme vanished\n"))
      << settings;
}

// In the window the user's settings are the next run's: the custom entry
// and its values are kept (a script in service mode keeps nothing).
TEST_F(MainWindowTest, TheWindowsOwnEditsAreSavedAsTheUserMadeThem)
{
  start();
  auto service = m_App->getServiceByName("FilamentSlicer");
  auto *fdm = dynamic_cast<MetricsFDM *>(service.raw());
  ASSERT_NE(fdm, nullptr);
  const int custom = int(fdm->m_Profiles.size());
  fdm->m_SelectedProfile = custom; // as the profile combo box does
  ASSERT_TRUE(fdm->loadCustomSettings(""));
  *static_cast<float *>(fdm->getSetting("infill_percentage_3")->rawptr) = 35.0f;
  service->saveApplicationSettings();
  service = decltype(service)();
  m_App.reset();
  const std::string saved = TestHome::read(m_Home.brivoFolder() + "settings_Ultimaker2.lua");
  EXPECT_TRUE(contains(saved, "infill_percentage_3 = 35\n")) << saved.substr(0, 400);
  EXPECT_TRUE(contains(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"),
                       "selected_profile " + std::to_string(custom) + "\n"));
}

TEST_F(MainWindowTest, ThemesFromTheFolderBesideTheWorkingFolder)
{
  // "../brivo-themes" of the working folder comes before the installed one.
  m_Home.write("brivo-themes/dark.brss",
               "3dView { Background: #102030FF; Grid: #00000000; BedBorder: #FF0000FF; }\n"
               "brushes { 1: #00FF00FF; }\n");
  m_Home.write("brivo-themes/notes.txt", "not a theme");
  m_Home.write(".brivo/brivo_settings.txt", "selected_theme dark\n");
  mkdir((m_Home.path() + "work").c_str(), 0700);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir((m_Home.path() + "work").c_str()), 0);
  start();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(ui().themesFolder(), "../brivo-themes");
  EXPECT_EQ(ui().themes(), (std::vector<std::string>{"dark"}));
  EXPECT_EQ(ui().selectedTheme(), "dark");
  EXPECT_FLOAT_EQ(StyleManager::get().getColor("3dView", "Background").x, 0x10 / 255.0f);
  // The theme recolours brush 1 and asks for one rebuild of the scene.
  auto *host = dynamic_cast<BrivoScriptHost *>(m_App->scriptHost().raw());
  EXPECT_EQ(host->m_BrushColors[1], (LibOrn::Math::Tuple<float, 3>(0.0f, 1.0f, 0.0f)));
  EXPECT_GT(m_App->m_LastOutsideChange, m_App->m_LastChangeSeen);
  frame();
  EXPECT_EQ(m_App->m_LastOutsideChange, m_App->m_LastChangeSeen);
  // Grid of alpha 0: only the border of the bed shows.
  ui().setCameraPosition(7);
  auto image = shot("dark_theme_bed.png");
  ASSERT_NE(image, nullptr);
  auto at = [&](float x, float y) {
    const ImVec2 s = ui().getScreenCoordFrom3DPoint(v3f(x, y, 0));
    const unsigned char *p =
        static_cast<const unsigned char *>(image->raw()) + (size_t(s.y) * image->w() + size_t(s.x)) * 3;
    return LibOrn::Math::Tuple<int, 3>(p[0], p[1], p[2]);
  };
  typedef LibOrn::Math::Tuple<int, 3> t_RGB;
  // The default printer's bed (Ultimaker 2): 223 x 223 mm around the origin.
  EXPECT_EQ(at(-110.5f, 3.0f), t_RGB(255, 0, 0));        // in the 2 mm border
  EXPECT_EQ(at(-90.0f, 3.0f), t_RGB(0x10, 0x20, 0x30));  // a grid line, invisible
  EXPECT_EQ(at(-120.0f, 3.0f), t_RGB(0x10, 0x20, 0x30)); // beyond the bed
  // Choosing another theme whose file is gone keeps the styles.
  ui().setImGuiStyle("gone");
  EXPECT_EQ(ui().selectedTheme(), "gone");
  EXPECT_FLOAT_EQ(StyleManager::get().getColor("3dView", "Background").x, 0x10 / 255.0f);
}

// A window start runs the script once: the theme chosen last time is
// applied before the script's first run, which takes its colours and asks
// for no second run; choosing a theme afterwards runs the script again with
// the new colours.  (The script counts its runs in a file.)
TEST_F(MainWindowTest, AStartRunsTheScriptOnceAndAThemeChosenLaterRunsItAgain)
{
  m_Home.write("brivo-themes/dark.brss", "brushes { 0: #00FF00FF; }\n");
  m_Home.write("brivo-themes/light.brss", "brushes { 0: #FF0000FF; }\n");
  m_Home.write(".brivo/brivo_settings.txt", "selected_theme dark\n");
  const std::string runs = m_Home.path() + "runs.txt";
  const std::string script = m_Home.write("work/count.lua", "local f = io.open('" + runs +
                                                                "', 'a')\nf:write('run\\n')\nf:close()\n"
                                                                "emit(cube(10), 0)\n");
  // The themes are found beside the working folder, as long as it is.
  const WorkingFolder work(m_Home.path() + "work");
  start({"--io_os", script});
  ASSERT_EQ(ui().selectedTheme(), "dark");
  frame(5);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  EXPECT_EQ(TestHome::read(runs), "run\n");
  auto *host = dynamic_cast<BrivoScriptHost *>(m_App->scriptHost().raw());
  EXPECT_EQ(host->m_BrushColors[0], (LibOrn::Math::Tuple<float, 3>(0.0f, 1.0f, 0.0f)));
  ui().setImGuiStyle("light");
  frame(3);
  EXPECT_EQ(TestHome::read(runs), "run\nrun\n");
  EXPECT_EQ(host->m_BrushColors[0], (LibOrn::Math::Tuple<float, 3>(1.0f, 0.0f, 0.0f)));
}

TEST_F(MainWindowTest, BedPlacementAndGrid)
{
  start();
  ViewUI &v = ui();
  View::t_Matrix m;
  float sx = 0, sy = 0;
  bool circular = true;
  ASSERT_TRUE(v.bedTransform(m, sx, sy, circular)); // the default printer's 223 x 223 mm bed (Ultimaker 2)
  EXPECT_FALSE(circular);
  EXPECT_EQ(sx, 223.0f);
  // Empty scene: centred at the origin, at height 0.
  EXPECT_FLOAT_EQ(m.at(0, 3), -111.5f);
  EXPECT_FLOAT_EQ(m.at(1, 3), -111.5f);
  EXPECT_FLOAT_EQ(m.at(2, 3), 0.0f);
  // A part offset of (10, 0) with a model centred at (0, 0) and resting at
  // z = 5 puts the bed centre at (-10, 0) under the model.
  EnumerableSettings *s = v.serviceAsEnumerableSettings();
  s->setValue<float>("bed_part_offset_x_mm", 10.0f);
  s->setValue<float>("bed_size_y_mm", 100.0f);
  v.m_TightBox = View::t_Box(v3f(-5, -5, 5), v3f(5, 5, 15));
  ASSERT_TRUE(v.bedTransform(m, sx, sy, circular));
  EXPECT_EQ(sy, 100.0f);
  EXPECT_FLOAT_EQ(m.at(0, 3) + sx / 2, -10.0f);
  EXPECT_FLOAT_EQ(m.at(1, 3) + sy / 2, 0.0f);
  EXPECT_FLOAT_EQ(m.at(2, 3), 5.0f);
  // A service without a bed draws none.
  m_App->m_CurrentService = "SlowService";
  EXPECT_FALSE(v.bedTransform(m, sx, sy, circular));
  m_App->m_CurrentService = "";
  EXPECT_FALSE(v.bedTransform(m, sx, sy, circular));
}

TEST_F(MainWindowTest, ATextureDrawnOnScreenLeavesTheStateAsFound)
{
  start();
  frame();
  // One row, red to blue: a vertical gradient, red at the bottom.
  GLuint texture = 0;
  const unsigned char row[] = {255, 0, 0, 255, 0, 0, 255, 255};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, row);
  glBindTexture(GL_TEXTURE_2D, 0);
  glViewport(7, 8, 100, 90);
  glEnable(GL_DEPTH_TEST);
  ui().drawTexturedQuadOnScreen(int(texture), 10, 10, 20, 100);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 7);
  EXPECT_EQ(viewport[3], 90);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  unsigned char bottom[4], top[4];
  glReadPixels(20, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  glReadPixels(20, 105, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
  EXPECT_EQ(bottom[0], 255);
  EXPECT_EQ(bottom[2], 0);
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
  glDeleteTextures(1, &texture);
}

// An in-view editor for the mouse routing and the cursor circle.
class TestEditor : public EditingContext
{
public:
  TestEditor(ViewUI &view, EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> setting,
             bool takesClicks = false)
      : EditingContext(*view.m_Renderer, view, setting), m_TakesClicks(takesClicks)
  {
  }
  void renderModel_preFrame() override {}
  bool renderWidget() override { return false; }
  void showTooltip() override {}
  bool mouseButton(unsigned, unsigned, unsigned, unsigned) override
  {
    ++m_Clicks;
    return m_TakesClicks;
  }
  float brushSizeMM() const override { return 3.5f; }
  bool m_TakesClicks;
  int m_Clicks = 0;
};

TEST_F(MainWindowTest, HotKeysReopenFieldPainters)
{
  start();
  ViewUI &v = ui();
  EnumerableSettings *settings = m_App->getServiceByName("TestService").raw();
  const auto field = settings->getSetting("density_field");
  const auto other = settings->getSetting("layer_height_mm");
  EXPECT_EQ(v.registerHotKeyEditField(other), 0);
  EXPECT_EQ(v.registerHotKeyEditField(field), 1); // F2
  EXPECT_EQ(v.registerHotKeyEditField(field), 1);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field), 1);
  namespace S = LibOrn::UIHelpers::SimpleUI;
  S::onScanCodePressed(2);
  ASSERT_NE(v.editingContext(), nullptr);
  EXPECT_TRUE(v.isActiveEditingContext(field.raw()));
  // While it is open its brush sizes the hover circle.
  v.m_CircleDiameter = 2.0f;
  frame();
  EXPECT_EQ(v.m_CircleDiameter, 10.0f);
  S::onScanCodePressed(2); // again: closed
  EXPECT_EQ(v.editingContext(), nullptr);
  frame();
  EXPECT_EQ(v.m_CircleDiameter, 2.0f);
  // F2 while another editor is open replaces it; empty slots, and F10 to
  // F12, do nothing.
  v.replaceEditingContext(new TestEditor(v, settings->getSetting("shells")));
  S::onScanCodePressed(2);
  EXPECT_TRUE(v.isActiveEditingContext(field.raw()));
  S::onScanCodePressed(5);
  for (unsigned f : {10u, 11u, 12u}) {
    S::onScanCodePressed(f);
  }
  EXPECT_TRUE(v.isActiveEditingContext(field.raw()));
  // Shift and the wheel move the clipping plane while an editor is open.
  S::onScanCodePressed(25);
  v.m_ClipFraction = 0.5f;
  S::onMouseWheel(1000);
  EXPECT_NEAR(v.m_ClipFraction, 0.8f, 1e-4f);
  S::onMouseWheel(100000);
  EXPECT_EQ(v.m_ClipFraction, 1.0f);
  S::onScanCodeUnpressed(25);
  // A reset closes the editor and empties the slots.
  v.resetEditingSettings();
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field), -1);
  EXPECT_EQ(v.registerHotKeyEditField(field), 0);
}

TEST_F(MainWindowTest, CtrlClickOnTheModelMeasures)
{
  const std::string script = m_Home.write("box.lua", "emit(translate(0, 0, 10) * cube(20), 0)\n");
  m_Dialogs->answer(script);
  start();
  frame();
  key('o');
  frame(3);
  ViewUI &v = ui();
  ASSERT_FALSE(v.m_SceneHasErrors) << m_Err.text();
  // The middle of the front face.
  const View::t_Box &box = v.m_TightBox;
  const ImVec2 c = v.getScreenCoordFrom3DPoint(v3f(0, box.mins[1], (box.mins[2] + box.maxs[2]) / 2));
  namespace S = LibOrn::UIHelpers::SimpleUI;
  move(unsigned(c.x), unsigned(c.y));
  move(unsigned(c.x) + 1, unsigned(c.y));
  ASSERT_TRUE(v.m_HoverHit);
  S::onScanCodePressed(23); // Ctrl
  S::onMouseButtonPressed(unsigned(c.x) + 1, unsigned(c.y), 1, 1);
  S::onMouseButtonPressed(unsigned(c.x) + 1, unsigned(c.y), 1, 2);
  ASSERT_EQ(v.m_MeasurePoints.size(), 1u);
  EXPECT_NEAR(v.m_MeasurePoints[0][1], -10.0f, 0.5f);
  // An open editor that takes the click: nothing measured.
  auto *editor = new TestEditor(v, m_App->getServiceByName("TestService")->getSetting("shells"), true);
  v.replaceEditingContext(editor);
  S::onMouseButtonPressed(unsigned(c.x) + 1, unsigned(c.y), 1, 1);
  EXPECT_EQ(editor->m_Clicks, 1);
  EXPECT_EQ(v.m_MeasurePoints.size(), 1u);
  v.closeEditingContext();
  S::onScanCodeUnpressed(23);
  v.m_MeasurePoints = {v3f(0, 0, 0), v3f(3, 4, 0), v3f(3, 4, 12)};
  EXPECT_FLOAT_EQ(v.measuredDistance(), 17.0f);
  frame(2);
  EXPECT_NE(window("point2"), nullptr);
  EXPECT_NE(window("distance2"), nullptr);
  shot("measured.png");
}

TEST_F(MainWindowTest, OutputProposalsOfTheRunButton)
{
  start();
  ViewUI &v = ui();
  // A mesh loaded from /models/part.stl: the proposal is that path and the
  // extension; the folder chosen is kept for the next one.
  m_App->m_CurrentService = "FilamentSlicer";
  m_App->m_LastModelPath = "/models/part.stl";
  m_Dialogs->answer("/out/x");
  v.requestRun();
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].defaultPath, "/models/part.stl.gcode");
  EXPECT_EQ(m_Dialogs->m_Calls[0].filters, (std::vector<std::string>{"*.gcode"}));
  ASSERT_TRUE(v.serviceIsRunning());
  EXPECT_EQ(v.job()->outputPath(), "/out/x.gcode");
  v.dropJob();
  m_Dialogs->answer("/out/y.gcode"); // no second extension
  v.requestRun();
  EXPECT_EQ(m_Dialogs->m_Calls[1].defaultPath, "/out/part.stl.gcode");
  EXPECT_EQ(v.job()->outputPath(), "/out/y.gcode");
  v.dropJob();
  // A script and no mesh: its path without the extension.
  m_App->m_LastModelPath.clear();
  m_App->environment()->m_CurrentFile = "/s/cube.lua";
  m_App->m_CurrentService = "DLPSlicer";
  v.requestRun();
  // The resin service's first format of the short list is "wow"; the
  // filters are those of the list's file formats, no others.
  EXPECT_EQ(m_Dialogs->m_Calls[2].defaultPath, "/s/cube.wow");
  EXPECT_EQ(m_Dialogs->m_Calls[2].filters, (std::vector<std::string>{"*.wow", "*.b9j"}));
  EXPECT_FALSE(v.serviceIsRunning()); // cancelled
  // A folder output asks for a folder.
  m_App->m_CurrentService = "SVGSlicer";
  v.requestRun();
  EXPECT_EQ(m_Dialogs->m_Calls[3].kind, "folder");
  // Save after service: the filament service starts at once, without output.
  v.m_SaveAfterService = true;
  m_App->m_CurrentService = "FilamentSlicer";
  v.requestRun();
  EXPECT_EQ(m_Dialogs->m_Calls.size(), 4u);
  ASSERT_TRUE(v.serviceIsRunning());
  EXPECT_EQ(v.job()->outputPath(), "");
}

// The run button's proposal for a mesh opened in the window ("Brivo
// bracket.stl"): every service's output beside the mesh and after its file
// name, extension kept, a SVG stack's dialog in the mesh's folder (the stack
// goes into it) and a PNG layer folder's on a new folder there named after
// the mesh; never the per-user folder where the window keeps the mesh's
// scene script, and never the mesh itself (its export to a mesh).
struct t_MeshProposal
{
  const char *name;
  const char *service;
  const char *kind;     // of the dialog
  const char *proposed; // below the home folder
  const char *format;   // the resin export format, or null for the default
};

std::ostream &operator<<(std::ostream &out, const t_MeshProposal &c)
{
  return out << c.name;
}

class MeshProposal : public MainWindowTest, public ::testing::WithParamInterface<t_MeshProposal>
{
};

TEST_P(MeshProposal, BesideTheMeshAfterItsName)
{
  const t_MeshProposal &c = GetParam();
  const std::string mesh = m_Home.write("models/bracket.stl", cubeStl(0, 10));
  start({mesh});
  frame(2);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  m_App->m_CurrentService = c.service;
  if (c.format != nullptr) {
    auto &resin = dynamic_cast<ImageSlicer &>(*m_App->getServiceByName("DLPSlicer"));
    const auto &formats = resin.export_format_choices;
    resin.export_format = int(std::find(formats.begin(), formats.end(), c.format) - formats.begin());
    ASSERT_LT(size_t(resin.export_format), formats.size());
  }
  ui().requestRun(); // and the dialog cancelled
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, c.kind);
  EXPECT_EQ(m_Dialogs->m_Calls[0].defaultPath, m_Home.path() + c.proposed);
  EXPECT_FALSE(ui().serviceIsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, MeshProposal,
    ::testing::Values(
        t_MeshProposal{"FilamentSlicer", "FilamentSlicer", "save", "models/bracket.stl.gcode", nullptr},
        t_MeshProposal{"DLPSlicer", "DLPSlicer", "save", "models/bracket.stl.wow", nullptr},
        t_MeshProposal{"DLPSlicerPng", "DLPSlicer", "folder", "models/bracket.stl_slices_PNG", "png"},
        t_MeshProposal{"LaserCutSlicer", "LaserCutSlicer", "save", "models/bracket.stl.gcode", nullptr},
        t_MeshProposal{"MeshExportService", "MeshExportService", "save", "models/bracket.stl.stl", nullptr},
        t_MeshProposal{"SVGSlicer", "SVGSlicer", "folder", "models", nullptr}),
    [](const ::testing::TestParamInfo<t_MeshProposal> &i) { return std::string(i.param.name); });

// A time limit of the per-user file that the window cannot read is shown
// in the window, key and value, as well as on standard error (once); the
// window runs on without it.  Limits it reads show nothing.
struct t_UnreadLimits
{
  const char *name;
  const char *settings;
  std::vector<std::string> shown; // none: no window
};

std::ostream &operator<<(std::ostream &out, const t_UnreadLimits &c)
{
  return out << c.name;
}

class UnreadLimits : public MainWindowTest, public ::testing::WithParamInterface<t_UnreadLimits>
{
};

TEST_P(UnreadLimits, AreShownInTheWindow)
{
  const t_UnreadLimits &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  start();
  frame(2);
  ImGuiWindow *shown = window("Per-user settings##Per-user settings");
  ASSERT_EQ(shown != nullptr, !c.shown.empty()) << ui().m_Message;
  for (const std::string &limit : c.shown) {
    const std::string text = limit + " in '" + m_Home.brivoFolder() + "brivo_settings.txt': ";
    EXPECT_TRUE(contains(ui().m_Message, text)) << ui().m_Message;
    const std::string err = m_Err.text();
    EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(err.find(text), err.rfind(text)) << "on standard error once: " << err;
  }
  if (shown == nullptr) {
    return;
  }
  shot("unread_limits.png");
  const ImVec2 close = bottomButton(shown);
  click(close.x, close.y);
  frame();
  EXPECT_EQ(window("Per-user settings##Per-user settings"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UnreadLimits,
    ::testing::Values(
        t_UnreadLimits{"RunLimit", "service_time_limit_s 3abc\n", {"service_time_limit_s 3abc"}},
        t_UnreadLimits{"JobLimit", "service_job_time_limit_s -1\n", {"service_job_time_limit_s -1"}},
        t_UnreadLimits{"ScriptLimit", "script_time_limit_s nan\n", {"script_time_limit_s nan"}},
        t_UnreadLimits{"TwoLimits",
                       "script_time_limit_s abc\nselected_theme light\nservice_time_limit_s 0x3\n",
                       {"script_time_limit_s abc", "service_time_limit_s 0x3"}},
        t_UnreadLimits{"ReadLimits", "script_time_limit_s 5\nservice_time_limit_s 2\n", {}}),
    [](const ::testing::TestParamInfo<t_UnreadLimits> &i) { return std::string(i.param.name); });

// The window set a damaged per-user file aside and wrote a new one from the
// defaults, without the time limits, saying so on standard error only:
// once it was opened and closed, `while true do end` in service mode ran
// past the bound the user wrote.  The new file keeps the limit lines (one
// the window cannot read whole, as its key's value, which a service-mode
// run still refuses), a file it cannot read whole stays as it is, and the
// "Per-user settings" message window says what was done, in the window's
// language.  FILE stands for the file's path.
struct t_DamagedInTheWindow
{
  const char *name;
  std::string settings;
  const char *language;
  std::vector<std::string> shown; // in the message window
  std::string kept;               // a line of the file the window leaves ("": the file as it was)
  const char *run;                // what the service-mode run then writes on standard error
};

std::ostream &operator<<(std::ostream &out, const t_DamagedInTheWindow &c)
{
  return out << c.name;
}

class DamagedInTheWindow : public MainWindowTest, public ::testing::WithParamInterface<t_DamagedInTheWindow>
{
protected:
  std::string withFile(std::string text, const std::string &file)
  {
    for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + file.size())) {
      text.replace(at, 4, file);
    }
    return text;
  }
};

TEST_P(DamagedInTheWindow, KeepsItsLimitsForTheNextServiceModeRun)
{
  const t_DamagedInTheWindow &c = GetParam();
  const std::string file = m_Home.write(".brivo/brivo_settings.txt", c.settings);
  start();
  useLanguage(c.language);
  frame(2);
  ImGuiWindow *shown = window(tr("Per-user settings") + "##Per-user settings");
  ASSERT_NE(shown, nullptr) << m_Err.text();
  for (const std::string &text : c.shown) {
    EXPECT_TRUE(contains(ui().m_Message, withFile(text, file))) << ui().m_Message;
  }
  shot(std::string("damaged_") + c.name + ".png");
  const ImVec2 close = bottomButton(shown);
  click(close.x, close.y);
  frame();
  EXPECT_EQ(window(tr("Per-user settings") + "##Per-user settings"), nullptr);
  m_App.reset();
  const std::string left = TestHome::read(file);
  if (c.kept.empty()) {
    EXPECT_EQ(left, c.settings);
  } else {
    EXPECT_TRUE(contains(left, c.kept)) << left;
  }
  InProcessRun run({"-s", m_Home.write("model.lua", "print('the script ran')\nwhile true do end\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), withFile(c.run, file))) << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedInTheWindow,
    ::testing::Values(
        t_DamagedInTheWindow{
            "AControlByteElsewhere",
            "selected_theme a\x01\nservice_time_limit_s 0.3\n",
            "en",
            {"The per-user settings file 'FILE' is damaged: line 1 holds the control byte 0x01. It is kept "
             "as "
             "'FILE.damaged', and the window starts from the defaults but for the time limits, which the new "
             "file keeps: service_time_limit_s (line 2)."},
            "service_time_limit_s 0.3\n",
            "[script] run stopped at its time limit of 0.3 s (service_time_limit_s; "},
        t_DamagedInTheWindow{
            "AControlByteInTheLimitsLine",
            "broken_line\nservice_time_limit_s 0.3\x1b[2K\n",
            "fr",
            {"Le fichier de réglages de l'utilisateur 'FILE' est endommagé : la ligne 2 contient l'octet de "
             "contrôle 0x1b. Il est conservé sous 'FILE.damaged', et la fenêtre part des valeurs par défaut, "
             "sauf pour les limites de temps, que le nouveau fichier garde : service_time_limit_s (ligne 2).",
             "service_time_limit_s service_time_limit_s 0.3\\x1b[2K dans 'FILE' : les secondes que peut "
             "durer "
             "une exécution en mode service valent 0 (sans limite) ou plus ; la valeur n'est pas utilisée"},
            "service_time_limit_s service_time_limit_s 0.3\\x1b[2K\n",
            "[FATAL] service_time_limit_s service_time_limit_s 0.3\\x1b[2K in 'FILE': the seconds a "
            "service-mode run may take are 0 (no limit) or more"},
        t_DamagedInTheWindow{
            "ANoBreakSpaceForTheBlank",
            "service_time_limit_s\xc2\xa0"
            "0.3\n",
            "es",
            {"El archivo de ajustes del usuario 'FILE' está dañado: la línea 1 está cortada (una clave sin "
             "valor). Se conserva como 'FILE.damaged', y la ventana parte de los valores predeterminados "
             "salvo "
             "los límites de tiempo, que el nuevo archivo conserva: service_time_limit_s (línea 1)."},
            "service_time_limit_s service_time_limit_s\xc2\xa0"
            "0.3\n",
            "[FATAL] service_time_limit_s service_time_limit_s\xc2\xa0"
            "0.3 in 'FILE': the seconds a service-mode run may take are 0 (no limit) or more"},
        t_DamagedInTheWindow{
            "LargerThan1MiB",
            "service_time_limit_s 0.3\n" + std::string(1 << 20, '#'),
            "en",
            {"The per-user settings file 'FILE' is damaged: is larger than 1 MiB. It may hold "
             "time limits that cannot be read: the window starts from the defaults, leaves the "
             "file as it is and saves nothing until it is mended or moved."},
            "",
            "[FATAL] the per-user settings file 'FILE' cannot be read whole (it is larger "
            "than 1 MiB)"}),
    [](const ::testing::TestParamInfo<t_DamagedInTheWindow> &i) { return std::string(i.param.name); });

TEST_F(MainWindowTest, MenuActionsOfTheSlicerWindow)
{
  start();
  BrivoSlicerView &v = ui();
  v.setFontSizeFromMenu(55.0f);
  EXPECT_EQ(v.m_FontSize, 40.0f);
  v.setFontSizeFromMenu(12.6f);
  EXPECT_EQ(v.m_FontSize, 13.0f);
  EXPECT_TRUE(v.m_OpenRestartNotice);
  frame();
  EXPECT_NE(window(tr("Setting change")), nullptr);
  v.m_CircleDiameter = 0.0f;
  frame();
  EXPECT_EQ(v.m_CircleDiameter, 0.1f);
  v.setUsePlugins(true);
  EXPECT_TRUE(m_App->m_UsePlugins);
  EXPECT_TRUE(v.m_OpenPluginWarning);
  // Choosing a language empties the search text and reloads descriptions.
  std::snprintf(v.m_SearchText, sizeof(v.m_SearchText), "%s", "shell");
  v.m_RelayoutPanel = false;
  m_Err.take();
  m_App->m_DescriptionsRoot = BRIVO_BUILD_DIR; // the descriptions installed in the build
  v.selectLanguage("es");
  EXPECT_EQ(m_App->m_Localization.getLanguage(), "es");
  EXPECT_EQ(v.m_SearchText[0], '\0');
  EXPECT_TRUE(v.m_RelayoutPanel);
  EXPECT_TRUE(contains(m_Err.text(), "[Application] loading local (es) descriptions"));
  EXPECT_EQ(m_App->getServiceByName("FilamentSlicer")->getShortName(), "Laminar a GCode");
  // The orientation panel and the effects menu belong to mesh scenes; an
  // alignment re-transforms the models in two frames and centres the view
  // in the second.
  auto &slicer = dynamic_cast<BrivoSlicerApplication &>(*m_App);
  EXPECT_FALSE(slicer.sceneScriptInUse());
  const std::string mesh = m_Home.write("t.stl", c_TriangleStl);
  m_App->loadModelFromFile(mesh, 0);
  ASSERT_TRUE(slicer.sceneScriptInUse());
  v.m_ShowServicePanel = true;
  v.align(0, -90, 0);
  frame();
  EXPECT_TRUE(v.alignmentPending());
  frame();
  EXPECT_FALSE(v.alignmentPending());
  EXPECT_TRUE(contains(slicer.sceneScriptText(), "rotate(0,-90,0) * scale(1) * m0"));
  v.resetTransforms();
  EXPECT_EQ(v.rotation(), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(MainWindowTest, ThePromptInTheWindowAcceptsATypedPath)
{
  start();
  frame();
  const std::string target = m_Home.write("typed.lua", "emit(Void)\n");
  PromptFileDialogs prompt;
  // The person types the path and presses Enter, one key per frame.
  std::string keys = target;
  size_t next = 0;
  bool entered = false;
  int frames = 0;
  prompt.setEventSource([&]() {
    namespace S = LibOrn::UIHelpers::SimpleUI;
    ++frames;
    if (frames < 3) {
      return; // the field takes the keyboard focus first
    }
    if (next < keys.size()) {
      S::onKeyPressed(static_cast<unsigned char>(keys[next++]));
    } else if (!entered) {
      S::onScanCodePressed(13);
      entered = true;
    }
  });
  EXPECT_EQ(prompt.openFile("Open File", "", {"*.lua"}, false), target);
  // A file that does not exist is not accepted; Cancel gives nothing.
  keys = m_Home.path() + "nothing.lua";
  next = 0;
  entered = false;
  frames = 0;
  int clicks = 0;
  prompt.setEventSource([&]() {
    namespace S = LibOrn::UIHelpers::SimpleUI;
    ++frames;
    if (frames < 3) {
      return;
    }
    if (next < keys.size()) {
      S::onKeyPressed(static_cast<unsigned char>(keys[next++]));
    } else if (!entered) {
      S::onScanCodePressed(13);
      entered = true;
    } else if (clicks < 40) {
      // Then Cancel, at the bottom right of the prompt: found by sweeping
      // the pointer over its last line.
      ImGuiWindow *w = ImGui::FindWindowByName("Open File##file_prompt");
      if (w != nullptr) {
        const float x = w->Pos.x + ImGui::GetStyle().WindowPadding.x + 9.0f * ImGui::GetTextLineHeight();
        const float y = w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y / 2.0f;
        S::onMouseMotion(unsigned(x), unsigned(y));
        S::onMouseButtonPressed(unsigned(x), unsigned(y), 1, (clicks % 2) == 0 ? 1 : 2);
        ++clicks;
      }
    }
  });
  EXPECT_EQ(prompt.openFile("Open File", "", {"*.lua"}, false), "");
  EXPECT_GT(clicks, 0);
  frame(); // the main window goes on
}

// The prompt's titles and its questions before a save replaces a file and
// before a run replaces an earlier stack, as a person of each interface
// language reads them.
struct t_PromptTexts
{
  const char *language;
  const char *open, *save, *folder, *replace, *replaceStack;
};

std::ostream &operator<<(std::ostream &out, const t_PromptTexts &t)
{
  return out << t.language;
}

class PromptInLanguage : public MainWindowTest, public ::testing::WithParamInterface<t_PromptTexts>
{
protected:
  // The window in the case's language, its dialogs the window's own prompt.
  std::shared_ptr<PromptFileDialogs> startWithThePrompt()
  {
    start();
    useLanguage(GetParam().language);
    frame();
    auto prompt = std::make_shared<PromptFileDialogs>();
    setFileDialogs(prompt);
    return prompt;
  }
};

TEST_P(PromptInLanguage, ThePromptsTitlesAndItsQuestionsBeforeReplacingAreTranslated)
{
  const t_PromptTexts &t = GetParam();
  const std::shared_ptr<PromptFileDialogs> prompt = startWithThePrompt();
  const std::string existing = m_Home.write("print.gcode", "G1 X1\n");
  const std::string save = std::string(t.save) + "##file_prompt";
  const std::string question = std::string(t.replace) + "##file_replace";
  {
    // The proposal exists: Enter asks.  Cancel (12 line heights in: the
    // second of two buttons 8 wide) goes back to the prompt with the name
    // kept, so Enter asks again; Replace answers with it.
    PromptPerson person(*prompt);
    bool questionAfterCancel = true;
    person.sees(save).enter().click(question, 12).looks(question, questionAfterCancel);
    person.enter().click(question, 4);
    EXPECT_EQ(saveFileDialog(existing.c_str(), {"*.gcode"}), existing);
    EXPECT_TRUE(person.finish());
    EXPECT_FALSE(questionAfterCancel);
  }
  {
    // A new name is taken at once.
    PromptPerson person(*prompt);
    person.enter();
    EXPECT_EQ(saveFileDialog((m_Home.path() + "new.gcode").c_str(), {"*.gcode"}),
              m_Home.path() + "new.gcode");
    EXPECT_TRUE(person.finish());
  }
  for (int folder = 0; folder < 2; ++folder) {
    PromptPerson person(*prompt);
    person.click(std::string(folder == 0 ? t.open : t.folder) + "##file_prompt", 9); // Cancel
    EXPECT_EQ(folder == 0 ? openFileDialog(existing.c_str(), {"*.gcode"})
                          : openFolderDialog(m_Home.path().c_str()),
              "");
    EXPECT_TRUE(person.finish());
  }
  EXPECT_EQ(TestHome::read(existing), "G1 X1\n");
  // The question before a run replaces an earlier stack of slices, asked
  // alone: Cancel (or Escape) answers no, Replace yes.
  const std::string stack = std::string(t.replaceStack) + "##stack_replace";
  for (float button : {12.0f, 4.0f}) {
    PromptPerson person(*prompt);
    person.click(stack, button);
    EXPECT_EQ(replaceStackDialog(m_Home.path() + "cube_slices_SVG"), button < 8.0f);
    EXPECT_TRUE(person.finish());
  }
}

// A folder that cannot be made (a file in the way), its path of some 60
// characters: the reason keeps within the prompt, wrapped, its buttons
// under it inside; nothing is made.
TEST_P(PromptInLanguage, TheReasonAFolderCannotBeMadeShowsWhole)
{
  const t_PromptTexts &t = GetParam();
  const std::shared_ptr<PromptFileDialogs> prompt = startWithThePrompt();
  const std::string inTheWay = m_Home.write("notes.txt", "mine\n");
  std::string typed = inTheWay + "/slices";
  typed += std::string(typed.size() < 60 ? 60 - typed.size() : 0, 's');
  const std::string folder = std::string(t.folder) + "##file_prompt";
  PromptPerson::t_Fit fit;
  {
    PromptPerson person(*prompt);
    person.sees(folder).enter().measures(folder, fit).click(folder, 9); // Cancel
    EXPECT_EQ(openFolderDialog(typed.c_str()), "");
    EXPECT_TRUE(person.finish());
  }
  EXPECT_TRUE(fit.seen);
  EXPECT_LE(fit.pastRight, 0.5f) << "the reason runs past the right edge";
  EXPECT_LE(fit.pastBottom, 0.5f) << "the buttons are pushed out";
  EXPECT_EQ(TestHome::read(inTheWay), "mine\n");
  EXPECT_EQ(promptFoldersUnderWay(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PromptInLanguage,
    ::testing::Values(t_PromptTexts{"en", "Open File", "Save File", "Save into folder", "Replace the file?",
                                    "Replace the slices?"},
                      t_PromptTexts{"fr", "Ouvrir un fichier", "Enregistrer le fichier",
                                    "Enregistrer dans un dossier", "Remplacer le fichier ?",
                                    "Remplacer les tranches ?"},
                      t_PromptTexts{"es", "Abrir archivo", "Guardar archivo", "Guardar en una carpeta",
                                    "¿Reemplazar el archivo?", "¿Reemplazar las capas?"}),
    [](const ::testing::TestParamInfo<t_PromptTexts> &info) { return std::string(info.param.language); });

// Each dialog of the window is titled for what it asks, in the interface
// language: File > Load opens a file; the run button saves a file, or asks
// for the folder an output goes into (a SVG stack, PNG layers).
struct t_DialogTitles
{
  const char *language;
  const char *open, *save, *folder;
};

std::ostream &operator<<(std::ostream &out, const t_DialogTitles &t)
{
  return out << t.language;
}

class DialogTitles : public MainWindowTest, public ::testing::WithParamInterface<t_DialogTitles>
{
};

TEST_P(DialogTitles, SayWhatTheyAsk)
{
  const t_DialogTitles &t = GetParam();
  start({m_Home.write("models/bracket.stl", cubeStl(0, 10))});
  useLanguage(t.language);
  frame(2);
  key('o'); // every dialog cancelled
  auto &resin = dynamic_cast<ImageSlicer &>(*m_App->getServiceByName("DLPSlicer"));
  const auto &formats = resin.export_format_choices;
  resin.export_format = int(std::find(formats.begin(), formats.end(), "png") - formats.begin());
  ui().m_SaveAfterService = false;
  for (const char *service : {"FilamentSlicer", "SVGSlicer", "DLPSlicer"}) {
    m_App->m_CurrentService = service;
    ui().requestRun();
  }
  std::vector<std::string> titles;
  for (const ScriptedFileDialogs::t_Call &call : m_Dialogs->m_Calls) {
    titles.push_back(call.kind + ": " + call.title);
  }
  const std::string open = t.open, save = t.save, folder = t.folder;
  EXPECT_EQ(titles, (std::vector<std::string>{"open: " + open, "save: " + save, "folder: " + folder,
                                              "folder: " + folder}));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DialogTitles,
    ::testing::Values(t_DialogTitles{"en", "Open File", "Save File", "Save into folder"},
                      t_DialogTitles{"fr", "Ouvrir un fichier", "Enregistrer le fichier",
                                     "Enregistrer dans un dossier"},
                      t_DialogTitles{"es", "Abrir archivo", "Guardar archivo", "Guardar en una carpeta"}),
    [](const ::testing::TestParamInfo<t_DialogTitles> &info) { return std::string(info.param.language); });

// The window's own prompt makes a folder that it is given and that is not
// there yet, with the folders missing above it: a folder prompt's new name
// typed, the folders of a save's new file.  A name that cannot be a folder
// (a file in the way) keeps the prompt open with the reason; Cancel then
// gives nothing, and nothing is made.
TEST_F(MainWindowTest, ThePromptMakesTheNewFolderItIsGiven)
{
  start();
  frame();
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  const std::string typed = m_Home.path() + "made/new";
  {
    PromptPerson person(*prompt);
    person.sees("Save into folder##file_prompt").type(typed).enter();
    EXPECT_EQ(openFolderDialog(""), typed);
    EXPECT_TRUE(person.finish());
  }
  EXPECT_EQ(LibOrn::System::File::kindOf(typed.c_str()), LibOrn::System::File::e_Folder);
  const std::string file = m_Home.path() + "deep/er/print.gcode";
  {
    PromptPerson person(*prompt);
    person.sees("Save File##file_prompt").enter();
    EXPECT_EQ(saveFileDialog(file.c_str(), {"*.gcode"}), file);
    EXPECT_TRUE(person.finish());
  }
  EXPECT_EQ(LibOrn::System::File::kindOf((m_Home.path() + "deep/er").c_str()),
            LibOrn::System::File::e_Folder);
  EXPECT_EQ(LibOrn::System::File::kindOf(file.c_str()), LibOrn::System::File::e_Missing)
      << "the caller writes it";
  const std::string inTheWay = m_Home.write("notes.txt", "mine\n");
  {
    PromptPerson person(*prompt);
    person.sees("Save into folder##file_prompt").enter().click("Save into folder##file_prompt", 9); // Cancel
    EXPECT_EQ(openFolderDialog((inTheWay + "/sub").c_str()), "");
    EXPECT_TRUE(person.finish());
  }
  EXPECT_EQ(TestHome::read(inTheWay), "mine\n");
  setFileDialogs(m_Dialogs);
}

// Records what the shell opens instead of starting the desktop's opener.
class RecordingOpener : public UrlOpener
{
public:
  void open(const std::string &target) override { m_Opened.push_back(target); }
  std::vector<std::string> m_Opened;
};

TEST_F(MainWindowTest, TheUpdateNoticeBlinksThenOpensTheDownloadPage)
{
  LibOrn::System::Time::ManualClock clock(1000);
  LibOrn::System::Time::ClockOverride useClock(clock);
  auto opener = std::make_shared<RecordingOpener>();
  setUrlOpener(opener);
  start();
  BrivoSlicerView &v = ui();
  m_App->m_WebHost = "updates.example.org";
  EXPECT_EQ(v.helpLink("scripting"), "https://updates.example.org/documentation/scripting");
  m_App->m_UpdateAvailable->store(true);
  frame();
  EXPECT_FALSE(v.m_UpdateBlinkStarted); // not before the panel is seen
  v.m_ShowServicePanel = true;
  frame(2);
  EXPECT_TRUE(v.m_UpdateBlinkStarted);
  // Every 500 ms the phase turns, for five seconds; then it stays.
  const bool phase = v.m_UpdateBlinkOn;
  clock.advance(501);
  frame();
  EXPECT_NE(v.m_UpdateBlinkOn, phase);
  clock.advance(5000);
  frame();
  const bool last = v.m_UpdateBlinkOn;
  clock.advance(501);
  frame();
  EXPECT_EQ(v.m_UpdateBlinkOn, last);
  // Resting on the notice shows its help after the delay, in the window.
  const float bx = (v.m_UpdateButtonMin.x + v.m_UpdateButtonMax.x) / 2;
  const float by = (v.m_UpdateButtonMin.y + v.m_UpdateButtonMax.y) / 2;
  move(unsigned(bx), unsigned(by));
  frame();
  EXPECT_FALSE(v.m_Tooltip.shownThisFrame());
  clock.advance(101);
  frame();
  EXPECT_TRUE(v.m_Tooltip.shownThisFrame());
  EXPECT_EQ(v.m_Tooltip.recordedKey(), "Update##UI");
  shot("update_notice.png");
  click(bx, by);
  EXPECT_EQ(opener->m_Opened, (std::vector<std::string>{"https://updates.example.org/download"}));
  // Without a web host the help entries have nowhere to go.
  m_App->m_WebHost.clear();
  EXPECT_EQ(v.helpLink("documentation"), "");
  setUrlOpener(nullptr);
}

} // namespace

// The "Quivaro" direction image is chosen with the program's open dialog;
// a cancelled dialog clears the path.
TEST_F(MainWindowTest, TheQuivaroImageButtonOpensTheFileDialog)
{
  start();
  auto fdm = m_App->getServiceByName("FilamentSlicer");
  ASSERT_FALSE(fdm.isNull());
  auto button = fdm->getSetting("button_quivaro_image_0");
  auto image = fdm->getSetting("quivaro_image_field_0");
  ASSERT_FALSE(button.isNull());
  ASSERT_FALSE(image.isNull());
  const size_t before = m_Dialogs->m_Calls.size();
  m_Dialogs->answer("/somewhere/directions.png");
  button->rare().on_click();
  ASSERT_EQ(m_Dialogs->m_Calls.size(), before + 1);
  EXPECT_EQ(m_Dialogs->m_Calls.back().kind, "open");
  EXPECT_EQ(m_Dialogs->m_Calls.back().filters, (std::vector<std::string>{"*.jpg", "*.png", "*.bmp"}));
  EXPECT_EQ(*static_cast<std::string *>(image->rawptr), "/somewhere/directions.png");
  m_Dialogs->answer("");
  button->rare().on_click();
  EXPECT_EQ(m_Dialogs->m_Calls.back().defaultPath, "/somewhere");
  EXPECT_EQ(*static_cast<std::string *>(image->rawptr), "");
}
