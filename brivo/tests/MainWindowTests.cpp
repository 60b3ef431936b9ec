// The main window in a real window under the virtual X server: first start,
// opening a script, dropping meshes, running a service from the interface
// (budget, progress, errors), the fold strip.

#include "MainWindow.h"

#include "libfdm/MetricsFDM.h"

#include "libservices/ApplicationService.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/System/File.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

// A pixel of a screenshot (rows from the top).
LibOrn::Math::Tuple<int, 3> pixel(const MainWindowTest::t_Shot &s, int x, int y)
{
  const unsigned char *p = static_cast<const unsigned char *>(s.raw()) + (size_t(y) * s.w() + size_t(x)) * 3;
  return LibOrn::Math::Tuple<int, 3>(p[0], p[1], p[2]);
}

int difference(LibOrn::Math::Tuple<int, 3> a, LibOrn::Math::Tuple<int, 3> b)
{
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

LibOrn::Math::Tuple<int, 3> themeColour(const char *style, const char *key)
{
  ImVec4 c = LibOrn::UIHelpers::StyleManager::get().getColor(style, key);
  return LibOrn::Math::Tuple<int, 3>(int(std::lround(c.x * 255)), int(std::lround(c.y * 255)),
                                     int(std::lround(c.z * 255)));
}

// Window pixel row of a scene point.
int screenRow(ViewUI &ui, const LibOrn::Math::v3f &p)
{
  return int(ui.getScreenCoordFrom3DPoint(p).y);
}

TEST_F(MainWindowTest, FirstStartWithAnEmptyHome)
{
  start();
  ViewUI &v = ui();
  EXPECT_FALSE(v.m_ShowServicePanel);
  EXPECT_EQ(v.selectedTheme(), "default");
  EXPECT_EQ(m_App->m_CurrentService, "FilamentSlicer");
  std::vector<std::string> themes = v.themes();
  std::sort(themes.begin(), themes.end());
  EXPECT_EQ(themes, (std::vector<std::string>{"default", "light"}));
  // The hint lasts five seconds from start-up; a loaded machine can spend
  // them before the first frame, so the clock starts again here.
  v.m_HelpTimeout.restart();
  frame(3);
  EXPECT_NE(window("HidePanel"), nullptr);
  EXPECT_NE(window("Help Panel"), nullptr); // the first five seconds
  EXPECT_EQ(window("SettingsPanel"), nullptr);
  auto first = shot("first_start.png");
  ASSERT_NE(first, nullptr);
  const int W = int(first->w()), H = int(first->h());
  // The menu bar runs along the top in the theme's colour, the 3D view below
  // it in its background.
  const auto background = themeColour("3dView", "Background");
  EXPECT_LT(difference(pixel(*first, W / 2, 3), themeColour("menuBar", "MenuBarBg")), 12);
  EXPECT_LT(difference(pixel(*first, W / 4, H / 3), background), 12);
  // The bed: between its near and far edge, a column of the 3D view crosses
  // grid lines and the border, which stand out from the background.
  const int nearRow = screenRow(v, LibOrn::Math::v3f(0, -100, 0)),
            farRow = screenRow(v, LibOrn::Math::v3f(0, 100, 0));
  ASSERT_LT(farRow, nearRow);
  int lines = 0;
  for (int y = std::max(farRow - 2, 0); y <= std::min(nearRow + 2, H - 1); ++y) {
    lines += difference(pixel(*first, W / 2 + 7, y), background) > 30 ? 1 : 0;
  }
  EXPECT_GE(lines, 3);

  // A click on the strip unfolds the panel; the 3D view gives it room.
  ImGuiWindow *strip = window("HidePanel");
  ASSERT_NE(strip, nullptr);
  click(strip->Pos.x + strip->Size.x / 2, strip->Pos.y + strip->Size.y / 2);
  frame(2);
  EXPECT_TRUE(v.m_ShowServicePanel);
  ASSERT_NE(window("SettingsPanel"), nullptr);
  EXPECT_GT(v.m_PanelWidth, 0);
  EXPECT_EQ(v.renderer()->getScreenRes()[0], W - v.m_PanelWidth);
  auto unfolded = shot("panel_unfolded.png");
  ASSERT_NE(unfolded, nullptr);
  m_App.reset();
  const std::string settings = TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt");
  EXPECT_TRUE(contains(settings, "show_service_panel 1\nsave_after_service 0\nmax_number_layers 0\n"
                                 "selected_theme default\n"))
      << settings;
}

// The printer used last, gone broken since (its features fail), gives way
// to the default printer: the window comes up, says so once, and the
// printer list holds the printers that load.
TEST_F(MainWindowTest, ARememberedBrokenPrinterGivesWayToTheDefault)
{
  m_PrinterRoot = installUserPrinters(m_Home.path(), {"Ultimaker2", "Mine"});
  m_Home.write(".brivo/brivo-printers/fff/Mine/features.lua", "add_brim = 1\nerror('no bed')\n");
  m_Home.write(".brivo/brivo_settings.txt", "last_used_printers Mine\nselected_profile 3\n");
  start();
  frame(2);
  auto *fdm = dynamic_cast<MetricsFDM *>(m_App->getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->currentPrinterName(), "Ultimaker2");
  EXPECT_EQ(fdm->getSetting("printer")->selections, std::vector<std::string>{"Ultimaker2"});
  EXPECT_EQ(fdm->m_SelectedProfile, 0);
  const std::string err = m_Err.text();
  const std::string message =
      "[MetricsFDM] printer 'Mine' is not among the printers found (its folder is gone, "
      "or its scripts fail): printer 'Ultimaker2' is used instead";
  ASSERT_TRUE(contains(err, message)) << err;
  EXPECT_FALSE(contains(err.substr(err.find(message) + 1), message)) << err;
  EXPECT_TRUE(contains(err, "features.lua:2: no bed")) << err;
  m_App.reset();
  EXPECT_TRUE(
      contains(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"), "last_used_printers Ultimaker2"));
}

// Custom settings of the printer used last that fail the checks: the
// window comes up with the printer's profile, says why, and keeps the
// user's file as it was when it closes.
TEST_F(MainWindowTest, RefusedCustomSettingsGiveWayToTheProfile)
{
  m_PrinterRoot = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  m_Home.write(".brivo/brivo_settings.txt", "last_used_printers Ultimaker2\nselected_profile 3\n");
  const std::string text = "printer = 'Ultimaker2'\nextruder_temp_degree_c = 0/0\nbed_temp_degree_c = 1e9\n";
  const std::string custom = m_Home.write(".brivo/settings_Ultimaker2.lua", text);
  start();
  frame(2);
  auto *fdm = dynamic_cast<MetricsFDM *>(m_App->getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->m_SelectedProfile, 0);
  EXPECT_FLOAT_EQ(fdm->extruder_temp_degree_c[0], 210.0f);
  EXPECT_FLOAT_EQ(fdm->bed_temp_degree_c, 60.0f);
  EXPECT_TRUE(
      contains(m_Err.text(), "[settings] '" + custom +
                                 "' line 2: setting 'extruder_temp_degree_c_0' takes a number from 140 "
                                 "to 600: nan given"))
      << m_Err.text();
  EXPECT_TRUE(contains(m_Err.text(),
                       "[MetricsFDM] the custom settings of printer 'Ultimaker2' are not used: its "
                       "profile 'Normal (0.2 mm)' is loaded instead"))
      << m_Err.text();
  m_App.reset();
  EXPECT_EQ(TestHome::read(custom), text);
}

TEST_F(MainWindowTest, OpeningAScriptShowsItsShape)
{
  const std::string script = m_Home.write("models/ball.lua", "emit(sphere(20), 0)\n");
  m_Dialogs->answer(script);
  start();
  frame();
  key('o');
  frame(3);
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "open");
  EXPECT_EQ(m_Dialogs->m_Calls[0].title, "Open File");
  EXPECT_EQ(m_Dialogs->m_Calls[0].filters, (std::vector<std::string>{"*.lua", "*.stl", "*.obj", "*.3ds"}));
  ViewUI &v = ui();
  ASSERT_FALSE(v.m_SceneHasErrors) << m_Err.text();
  const auto e = v.m_TightBox.extent();
  EXPECT_NEAR(e[0], 40.0f, 1.0f);
  EXPECT_NEAR(e[2], 40.0f, 1.0f);
  auto image = shot("script_opened.png");
  ASSERT_NE(image, nullptr);
  // The sphere fills the middle of the 3D view.
  const ImVec2 c = v.getScreenCoordFrom3DPoint(LibOrn::Math::v3f(0, 0, 0));
  EXPECT_GT(difference(pixel(*image, int(c.x), int(c.y)), themeColour("3dView", "Background")), 30);
  // The next dialog starts in the folder of that script.
  key('o');
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 2u);
  EXPECT_EQ(m_Dialogs->m_Calls[1].defaultPath, m_Home.path() + "models");
}

TEST_F(MainWindowTest, DroppedMeshesGoIntoBrushesByPosition)
{
  start();
  frame();
  const std::string a = m_Home.write("a.stl", cubeStl(-30, 15)), b = m_Home.write("b.stl", cubeStl(-5, 10)),
                    c = m_Home.write("c.stl", cubeStl(15, 20));
  const char *three[] = {a.c_str(), b.c_str(), c.c_str()};
  LibOrn::UIHelpers::SimpleUI::onDragDrop(3, three);
  frame(3);
  auto &slicer = dynamic_cast<BrivoSlicerApplication &>(*m_App);
  ASSERT_EQ(slicer.modelPaths().size(), 8u);
  EXPECT_EQ(slicer.modelPaths()[0], a);
  EXPECT_EQ(slicer.modelPaths()[1], b);
  EXPECT_EQ(slicer.modelPaths()[2], c);
  EXPECT_EQ(slicer.modelPaths()[3], "");
  const std::string text = slicer.sceneScriptText();
  EXPECT_TRUE(contains(text, "emit(m0, 0)") && contains(text, "emit(m1, 1)") && contains(text, "emit(m2, 2)"))
      << text;
  EXPECT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  // The three cubes side by side: the scene spans from -30 to 35 mm.
  EXPECT_NEAR(ui().m_TightBox.mins[0], -30.0f, 0.5f);
  EXPECT_NEAR(ui().m_TightBox.maxs[0], 35.0f, 0.5f);
  for (unsigned preset : {2u, 2u, 2u, 4u, 4u}) {
    ui().setCameraPosition(preset); // seen from above and aside, for the person who looks at it
  }
  shot("three_meshes.png");

  // A file that does not exist keeps its position: the next one still goes
  // to brush 1.
  const std::string gone = m_Home.path() + "gone.stl", d = m_Home.write("d.stl", cubeStl(0, 5));
  const char *two[] = {gone.c_str(), d.c_str()};
  LibOrn::UIHelpers::SimpleUI::onDragDrop(2, two);
  frame();
  EXPECT_EQ(slicer.modelPaths()[0], a);
  EXPECT_EQ(slicer.modelPaths()[1], d);

  // A broken mesh fails the scene (the scene script that loads it reports
  // the file); the program goes on.
  m_Err.take();
  const std::string broken =
      m_Home.write("broken.stl", "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0\n");
  const char *bad[] = {broken.c_str()};
  LibOrn::UIHelpers::SimpleUI::onDragDrop(1, bad);
  frame(2);
  EXPECT_TRUE(ui().m_SceneHasErrors);
  EXPECT_TRUE(contains(m_Err.text(), "broken.stl")) << m_Err.text();
  shot("broken_mesh.png");
}

class RunningService : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    SlowService::s_Clock = &m_Clock;
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    SlowService::s_Clock = nullptr;
  }
  SlowService &slow() { return dynamic_cast<SlowService &>(*m_App->getServiceByName("SlowService")); }
  // Selects a service and unfolds the panel, so that its run button shows.
  void select(const std::string &service)
  {
    m_App->m_CurrentService = service;
    ui().m_ShowServicePanel = true;
    ui().m_RelayoutPanel = true;
    frame(2);
  }
  void pressRun()
  {
    click((ui().m_RunButtonMin.x + ui().m_RunButtonMax.x) / 2,
          (ui().m_RunButtonMin.y + ui().m_RunButtonMax.y) / 2);
  }

  LibOrn::System::Time::ManualClock m_Clock{1000};
  LibOrn::System::Time::ClockOverride m_Override{m_Clock};
};

TEST_F(RunningService, TheRunButtonStepsTheJobWithinFiftyMillisecondsPerFrame)
{
  const std::string out = m_Home.path() + "out/result";
  mkdir((m_Home.path() + "out").c_str(), 0700);
  m_Dialogs->answer(out);
  start();
  select("SlowService");
  pressRun();
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "save");
  EXPECT_EQ(m_Dialogs->m_Calls[0].filters, (std::vector<std::string>{"*.*"}));
  ASSERT_TRUE(ui().serviceIsRunning());
  EXPECT_EQ(ui().job()->outputPath(), out + ".txt");
  // Each step takes 20 ms: a frame steps while its 50 ms last, so three
  // steps, the last one past the budget.
  const int before = slow().m_StepsDone;
  frame();
  EXPECT_EQ(slow().m_StepsDone - before, 3);
  EXPECT_NE(window("Progress##Progress"), nullptr);
  shot("progress.png");
  for (int i = 0; i < 10 && ui().serviceIsRunning(); ++i) {
    frame();
  }
  EXPECT_EQ(slow().m_StepsDone, 12);
  EXPECT_EQ(TestHome::read(out + ".txt").substr(0, 7), "step 0\n");
  EXPECT_FALSE(LibOrn::System::File::exists((out + ".txt.tmp").c_str()));
  frame(2);
  EXPECT_FALSE(ui().serviceIsRunning()); // the finished job has no window of its own
  // The next proposal starts in the folder chosen, with the extension.
  m_Dialogs->answer("");
  pressRun();
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 2u);
  EXPECT_EQ(m_Dialogs->m_Calls[1].defaultPath, m_Home.path() + "out/.txt");
  EXPECT_FALSE(ui().serviceIsRunning()); // cancelled dialog: nothing runs
}

// The run's save proposes a file that exists (a script's output of another
// service with the same extension): the window's own prompt asks first.
// Cancel goes back to the prompt, whose Cancel runs nothing, the file kept;
// Replace runs the job over it.
TEST_F(RunningService, TheRunButtonsSaveAsksBeforeItReplacesAFile)
{
  const std::string script = m_Home.write("part.lua", "emit(cube(10))\n");
  const std::string existing = m_Home.write("part.txt", "the print\n");
  start({script});
  select("SlowService");
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  const std::string save = "Save File##file_prompt", question = "Replace the file?##file_replace";
  {
    PromptPerson person(*prompt);
    // The question's buttons are 8 line heights wide, the prompt's 6.
    person.enter().click(question, 12).click(save, 9);
    pressRun();
    EXPECT_TRUE(person.finish());
  }
  EXPECT_FALSE(ui().serviceIsRunning());
  EXPECT_EQ(TestHome::read(existing), "the print\n");
  {
    PromptPerson person(*prompt);
    person.enter().click(question, 4);
    pressRun();
    EXPECT_TRUE(person.finish());
  }
  ASSERT_TRUE(ui().serviceIsRunning());
  for (int i = 0; i < 10 && ui().serviceIsRunning(); ++i) {
    frame();
  }
  EXPECT_EQ(TestHome::read(existing).substr(0, 7), "step 0\n");
}

// A name chosen without the extension is written with it: when a file of
// that full name exists, the dialog comes again with it (and asks about it).
TEST_F(RunningService, ANameWithoutTheExtensionThatWouldReplaceAFileIsAskedForAgain)
{
  const std::string existing = m_Home.write("out/result.txt", "the print\n");
  m_Dialogs->answer(m_Home.path() + "out/result");
  m_Dialogs->answer(""); // the second dialog cancelled
  start();
  select("SlowService");
  pressRun();
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 2u);
  EXPECT_EQ(m_Dialogs->m_Calls[1].kind, "save");
  EXPECT_EQ(m_Dialogs->m_Calls[1].defaultPath, existing);
  EXPECT_FALSE(ui().serviceIsRunning());
  EXPECT_EQ(TestHome::read(existing), "the print\n");
  // Confirmed in the second dialog: the job writes there.
  m_Dialogs->answer(m_Home.path() + "out/result");
  m_Dialogs->answer(existing);
  pressRun();
  EXPECT_EQ(m_Dialogs->m_Calls.size(), 4u);
  ASSERT_TRUE(ui().serviceIsRunning());
  EXPECT_EQ(ui().job()->outputPath(), existing);
  // A new name is taken with its extension at once.
  for (int i = 0; i < 10 && ui().serviceIsRunning(); ++i) {
    frame();
  }
  m_Dialogs->answer(m_Home.path() + "out/other");
  pressRun();
  EXPECT_EQ(m_Dialogs->m_Calls.size(), 5u);
  ASSERT_TRUE(ui().serviceIsRunning());
  EXPECT_EQ(ui().job()->outputPath(), m_Home.path() + "out/other.txt");
}

TEST_F(RunningService, CancelAndQuitRemoveThePartialOutput)
{
  const std::string out = m_Home.path() + "partial.txt";
  m_Dialogs->answer(out);
  start();
  slow().m_Steps = 90; // long enough to be cancelled by a click, which takes three frames
  select("SlowService");
  pressRun();
  frame();
  ASSERT_TRUE(LibOrn::System::File::exists((out + ".tmp").c_str()));
  ImGuiWindow *progress = window("Progress##Progress");
  ASSERT_NE(progress, nullptr);
  frame(); // a new window takes its size and place in its second frame
  const ImVec2 cancel = bottomButton(progress);
  click(cancel.x, cancel.y);
  EXPECT_FALSE(ui().serviceIsRunning());
  EXPECT_EQ(slow().m_Cancels, 1);
  EXPECT_FALSE(LibOrn::System::File::exists((out + ".tmp").c_str()));

  // 'q' closes the window through the normal shutdown: the running job is
  // cancelled, and nothing half-written stays.
  m_Dialogs->answer(out);
  pressRun();
  frame();
  ASSERT_TRUE(ui().serviceIsRunning());
  key('q');
  EXPECT_TRUE(glfwWindowShouldClose(LibOrn::UIHelpers::SimpleUI::glfw_window));
  glfwSetWindowShouldClose(LibOrn::UIHelpers::SimpleUI::glfw_window, GLFW_FALSE);
  m_App.reset();
  EXPECT_FALSE(LibOrn::System::File::exists((out + ".tmp").c_str()));
  EXPECT_FALSE(LibOrn::System::File::exists(out.c_str()));
}

TEST_F(RunningService, AJobErrorShowsInAWindowAndTheProgramGoesOn)
{
  m_Dialogs->answer(m_Home.path() + "x.txt");
  start();
  select("ThrowingService");
  pressRun();
  frame(2);
  EXPECT_TRUE(ui().serviceIsRunning());
  EXPECT_EQ(ui().m_JobError, "the slicer broke");
  ImGuiWindow *error = window("Processing error##Processing error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(window("Progress##Progress"), nullptr);
  shot("job_error.png");
  frame();
  const ImVec2 close = bottomButton(error);
  click(close.x, close.y);
  EXPECT_FALSE(ui().serviceIsRunning());
  frame();
  EXPECT_EQ(window("Processing error##Processing error"), nullptr);

  // A job that reports its error (a service not built yet) shows its text.
  m_Dialogs->answer(m_Home.path() + "y.stl");
  select("MeshExportService");
  pressRun();
  frame(2);
  ASSERT_TRUE(ui().serviceIsRunning());
  EXPECT_TRUE(ui().job()->error());
  EXPECT_NE(window("Processing error##Processing error"), nullptr);
}

// The run's output goes into a new folder two levels deep, made by the
// window's own prompt when Return takes it: both folders go again with an
// output that does not land (the job dropped before it wrote a slice,
// cancelled while it writes, failed) and stay with one that lands.
enum e_RunEnd
{
  e_DroppedAtOnce, // before its first step, as a new scene drops it
  e_Cancelled,     // the progress window's Cancel, while the job writes
  e_Failed,        // the error window's Close
  e_Landed
};

struct t_NewFolderCase
{
  const char *name;
  const char *service;
  const char *prompt; // the prompt's title
  e_RunEnd end;
};

std::ostream &operator<<(std::ostream &out, const t_NewFolderCase &c)
{
  return out << c.name;
}

class NewOutputFolder : public RunningService, public ::testing::WithParamInterface<t_NewFolderCase>
{
};

TEST_P(NewOutputFolder, GoesAgainWithAnOutputThatDoesNotLand)
{
  const t_NewFolderCase &c = GetParam();
  start({m_Home.write("part.lua", "emit(cube(10), 0)\n")});
  frame(3);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  slow().m_Steps = c.end == e_Landed ? 12 : 90; // long enough to be cancelled by a click
  select(c.service);
  const std::string outer = m_Home.path() + "new", inner = outer + "/er";
  ui().m_LastOutputFolders[c.service] = inner;
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  {
    PromptPerson person(*prompt);
    person.sees(std::string(c.prompt) + "##file_prompt").enter();
    pressRun();
    EXPECT_TRUE(person.finish());
  }
  ASSERT_TRUE(ui().serviceIsRunning());
  EXPECT_EQ(LibOrn::System::File::kindOf(inner.c_str()), LibOrn::System::File::e_Folder);
  switch (c.end) {
  case e_DroppedAtOnce:
    ui().dropJob();
    break;
  case e_Cancelled:
  case e_Failed: {
    frame(3); // the window comes, and takes its size and place
    ImGuiWindow *w =
        window(c.end == e_Cancelled ? "Progress##Progress" : "Processing error##Processing error");
    ASSERT_NE(w, nullptr);
    const ImVec2 button = bottomButton(w);
    click(button.x, button.y);
    break;
  }
  case e_Landed:
    for (int i = 0; i < 10 && ui().serviceIsRunning(); ++i) {
      frame();
    }
    EXPECT_EQ(TestHome::read(inner + "/part.txt").substr(0, 7), "step 0\n");
    break;
  }
  EXPECT_FALSE(ui().serviceIsRunning());
  frame();
  const auto expected = c.end == e_Landed ? LibOrn::System::File::e_Folder : LibOrn::System::File::e_Missing;
  EXPECT_EQ(LibOrn::System::File::kindOf(inner.c_str()), expected);
  EXPECT_EQ(LibOrn::System::File::kindOf(outer.c_str()), expected);
  setFileDialogs(m_Dialogs);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NewOutputFolder,
    ::testing::Values(t_NewFolderCase{"SvgDroppedAtOnce", "SVGSlicer", "Save into folder", e_DroppedAtOnce},
                      t_NewFolderCase{"Cancelled", "SlowService", "Save File", e_Cancelled},
                      t_NewFolderCase{"Failed", "ThrowingService", "Save File", e_Failed},
                      t_NewFolderCase{"Landed", "SlowService", "Save File", e_Landed}),
    [](const ::testing::TestParamInfo<t_NewFolderCase> &i) { return std::string(i.param.name); });

} // namespace
