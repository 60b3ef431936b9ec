// Start-up and service mode in-process: exit statuses, the finishing line,
// run_service end to end and the per-user settings file.

#include "TestHome.h"
#include "TestServices.h"

#include "brivo/BrivoScriptHost.h"
#include "brivo/FileDialogs.h"
#include "brivo/View.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/UIHelpers/SimpleUI.h"

#include "libfdm/MetricsFDM.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace {

class ServiceMode : public ::testing::Test
{
protected:
  std::string script(const std::string &text) { return m_Home.write("model.lua", text); }
  TestHome m_Home;
};

TEST_F(ServiceMode, ScriptRunsAndFinishes)
{
  InProcessRun run({"-s", script("emit(sphere(5), 0)\nprint('hello')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(contains(run.out(), "[Application] scipt execution finished\n"));
  EXPECT_TRUE(contains(run.err(), "[lua] hello"));
  EXPECT_TRUE(contains(run.err(), "( Brivo '"));
  EXPECT_TRUE(contains(run.err(), "USE AT YOUR OWN RISK"));
}

TEST_F(ServiceMode, FailingScriptFailsTheRun)
{
  InProcessRun run({"-s", script("emit(sphere(5), 0)\nerror('broken')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.out(), "[Application] scipt execution finished"));
}

TEST_F(ServiceMode, MissingOrAbsentScript)
{
  InProcessRun none({"-s"});
  EXPECT_FALSE(none.created());
  EXPECT_EQ(none.status(), 1);
  EXPECT_TRUE(contains(none.err(), "[FATAL] service mode requires a lua script"));
  InProcessRun missing({"--service", m_Home.path() + "nothing.lua"});
  EXPECT_EQ(missing.status(), 1);
  EXPECT_TRUE(
      contains(missing.err(), "[FATAL] script file '" + m_Home.path() + "nothing.lua' does not exists"));
}

// The services come up on a thread of their own while the window does:
// what their construction throws still stops start-up with its message,
// before any line of the script runs.
class ServicesFailingApp : public TestApplication
{
public:
  void createServices() override
  {
    TestApplication::createServices();
    throw LibOrn::Errors::Fatal("printer profile '%s' is broken", "p.lua");
  }
};

TEST_F(ServiceMode, AServiceFailingToBuildStopsStartUpWithItsError)
{
  LibOrnTest::CaptureStream err(std::cerr);
  ServicesFailingApp app;
  const std::vector<std::string> args = {"-s", script("print('never')\n")};
  EXPECT_FALSE(app.createWith(&args));
  EXPECT_EQ(app.exitStatus(), 1);
  EXPECT_TRUE(contains(err.text(), "[FATAL] printer profile 'p.lua' is broken")) << err.text();
  EXPECT_FALSE(contains(err.text(), "never"));
}

TEST_F(ServiceMode, AFileOfUnknownKindFailsTheRunWithoutEndingIt)
{
  InProcessRun run({"-s", m_Home.write("notes.txt", "hello")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[Application::load] unknown file extension 'txt', cannot load file"));
  EXPECT_TRUE(contains(run.out(), "[Application] scipt execution finished"));
}

TEST_F(ServiceMode, TheViewHasTheSizeOfTheHiddenWindowNotTheSizeAsked)
{
  // The program asks for 1374 x 1024; service mode's window is a hidden
  // 256 x 256 one, and a view of the size asked only costs memory.  The
  // camera brings both up.
  InProcessRun run({"-s", script("emit(cube(1, 1, 1), 0)\n")});
  ASSERT_EQ(run.status(), 0) << run.err();
  const Application::t_ViewCamera camera = run.app().viewCamera();
  ASSERT_TRUE(run.app().hasGraphicsContext());
  int w = 0, h = 0;
  glfwGetFramebufferSize(LibOrn::UIHelpers::SimpleUI::glfw_window, &w, &h);
  EXPECT_EQ(camera.windowWidth, w);
  EXPECT_EQ(camera.windowHeight, h);
  const auto res = run.app().m_View->renderer()->getScreenRes();
  EXPECT_EQ(res[0], w);
  EXPECT_EQ(res[1], h);
}

// The service-mode view is never drawn: jobs measure the scene on the GPU
// themselves (once each), and the view does not measure the script's scene
// after the run for nothing; its boxes stay those of the empty scene.
class ViewMeasures : public ServiceMode, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ViewMeasures, NotTheScriptsSceneForNothing)
{
  InProcessRun run({"-s", script(GetParam())});
  ASSERT_EQ(run.status(), 0) << run.err();
  run.app().viewCamera(); // brings up the view when nothing needed it yet
  ASSERT_FALSE(run.app().m_View.isNull());
  EXPECT_TRUE(run.app().m_View->m_TightBox.isEmpty());
  EXPECT_TRUE(run.app().m_View->m_ModelBox.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ServiceMode, ViewMeasures,
                         ::testing::Values("emit(cube(10, 10, 10), 0)\n",
                                           "emit(cube(10, 10, 10), 0)\nset_service('TestService')\n"
                                           "run_service('out.txt')\n"));

// Service mode opens no window until something calls OpenGL: a script
// and a filament print of meshes need none (the polygon slicer measures
// and cuts the meshes on the CPU); a job that evaluates the scene on the
// GPU brings the window and the view up, and the script's brush colours
// stay as the script set them.
struct t_WindowCase
{
  const char *name;
  const char *script;
  bool window;
};

class WindowOnFirstUse : public ServiceMode, public ::testing::WithParamInterface<t_WindowCase>
{
};

TEST_P(WindowOnFirstUse, OnlyForGPUWork)
{
  const t_WindowCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", "selected_language en\n");
  InProcessRun run({"-s", script(c.script)});
  ASSERT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(run.app().hasGraphicsContext(), c.window);
  EXPECT_EQ(run.app().m_View.isNull(), !c.window);
  EXPECT_TRUE(run.app().hasView()); // on demand
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, WindowOnFirstUse,
    ::testing::Values(
        t_WindowCase{"ScriptOnly", "emit(difference{cube(10, 10, 10), sphere(6)}, 0)\nprint('done')\n",
                     false},
        t_WindowCase{"FilamentPrintOfMeshes",
                     "emit(difference{cube(10, 10, 4), translate(2, 0, 0) * cylinder(2, 10)}, 0)\n"
                     "set_service('FilamentSlicer')\nrun_service('part.gcode')\n",
                     false},
        t_WindowCase{"VolumeOnTheGPU",
                     "emit(sphere(5), 0)\nlocal v = volume_and_com(sphere(5))\nassert(v ~= nil)\n", true},
        t_WindowCase{"SVGStack",
                     "emit(cube(10, 10, 2), 0)\nset_brush_color(0, 1, 0.5, 0)\nset_service('SVGSlicer')\n"
                     "run_service('stack.svg')\n",
                     true}),
    [](const ::testing::TestParamInfo<t_WindowCase> &i) { return std::string(i.param.name); });

// A service-mode run builds the filament service and, of the others, only
// those its script uses (their settings or a job); every name is known
// from the start, so set_service accepts it.
TEST_F(ServiceMode, BuildsTheOtherServicesOnFirstUse)
{
  InProcessRun run({"-s", script("emit(cube(2, 2, 2), 0)\nset_service('SVGSlicer')\n")});
  ASSERT_EQ(run.status(), 0) << run.err();
  Application &app = run.app();
  EXPECT_EQ(app.m_Services.count("FilamentSlicer"), 1u);
  EXPECT_EQ(app.m_CurrentService, "SVGSlicer");
  EXPECT_EQ(app.m_Services.count("SVGSlicer"), 0u);
  EXPECT_EQ(app.m_Services.count("DLPSlicer"), 0u);
  EXPECT_TRUE(app.hasServiceNamed("DLPSlicer"));
  EXPECT_FALSE(app.hasServiceNamed("Nope"));
  const auto dlp = app.getServiceByName("DLPSlicer");
  ASSERT_FALSE(dlp.isNull());
  EXPECT_EQ(app.getServiceByName("DLPSlicer").raw(), dlp.raw());
  EXPECT_EQ(app.m_Services.count("DLPSlicer"), 1u);
}

TEST_F(ServiceMode, RunServiceWritesItsFile)
{
  InProcessRun run(
      {"-s", script("emit(sphere(5), 2)\nset_service('TestService')\nrun_service('result.txt')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(contains(run.out(), "[set_service] service changed to 'TestService'\n"));
  EXPECT_TRUE(contains(run.out(), "[run_service] ouput from service 'TestService' in file 'result.txt'\n"));
  std::string text = TestHome::read(m_Home.path() + "result.txt");
  EXPECT_EQ(text.rfind("scene <brush>(sphere", 0), 0u) << text;
  EXPECT_TRUE(contains(text, "layer_height_mm 0.2\n"));
}

// A script writes inside its own folder: relative names are relative to it
// (not to the working folder), and names that lead out of it are refused,
// naming the name and the reason, before the service starts.  The user's
// io/os permission lifts the bound; an empty name is never an output.
struct t_OutputNameCase
{
  const char *name;
  const char *output; // the argument of run_service; "HOME" stands for the home folder
  bool ioOs;
  const char *refusal; // the error's end after "cannot write '<output>': "; null: written
  const char *written; // where, below the home folder, when written
};

class RunServiceOutput : public ServiceMode, public ::testing::WithParamInterface<t_OutputNameCase>
{
};

TEST_P(RunServiceOutput, StaysInTheScriptsFolderUnlessAllowed)
{
  const t_OutputNameCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", "selected_language en\n");
  std::filesystem::create_directory(m_Home.path() + "work");
  std::filesystem::create_directory_symlink(m_Home.path(), m_Home.path() + "work/home");
  std::filesystem::create_symlink("model.lua", m_Home.path() + "work/model-link.gcode");
  std::string output = c.output;
  if (output.rfind("HOME", 0) == 0) {
    output = m_Home.path() + output.substr(5);
  }
  const std::string text =
      "emit(sphere(5), 2)\nset_service('TestService')\nrun_service('" + output + "')\nprint('after')\n";
  const std::string model = m_Home.write("work/model.lua", text);
  std::vector<std::string> args = {"-s", model};
  if (c.ioOs) {
    args.insert(args.begin(), "--io_os");
  }
  InProcessRun run(args);
  if (c.refusal != nullptr) {
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(contains(run.err(), "[run_service] cannot write '" + output + "': " + c.refusal))
        << run.err();
    EXPECT_FALSE(contains(run.err(), "[lua] after")); // the script stops there
    EXPECT_FALSE(contains(run.out(), "[run_service] ouput from service"));
    EXPECT_EQ(TestHome::read(m_Home.path() + ".brivo/brivo_settings.txt").find("scene "), std::string::npos);
    EXPECT_EQ(TestHome::read(model), text);
    EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "work/result.txt")) << "a folder was left";
  } else {
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_EQ(TestHome::read(m_Home.path() + c.written).rfind("scene <brush>(sphere", 0), 0u) << c.written;
    EXPECT_TRUE(contains(run.out(), "in file '" + output + "'\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunServiceOutput,
    ::testing::Values(
        t_OutputNameCase{"Relative", "result.txt", false, nullptr, "work/result.txt"},
        t_OutputNameCase{"Parent", "../result.txt", false, "'..' leads outside the script's folder '",
                         nullptr},
        t_OutputNameCase{"Climbing", "sub/../../result.txt", false,
                         "'..' leads outside the script's folder '", nullptr},
        t_OutputNameCase{"Absolute", "HOME/result.txt", false, "an absolute path leads outside", nullptr},
        t_OutputNameCase{"Device", "/dev/full", false, "an absolute path leads outside", nullptr},
        t_OutputNameCase{"LinkLeadingOut", "home/result.txt", false,
                         "a symbolic link leads outside the script's folder '", nullptr},
        t_OutputNameCase{"Empty", "", false, "no output name given", nullptr},
        t_OutputNameCase{"EmptyWithIoOs", "", true, "no output name given", nullptr},
        // The running script was replaced by the output, under
        // any name that reaches it; a file's name ending like a
        // folder's was refused once its folder was made.
        t_OutputNameCase{"TheRunningScript", "model.lua", false, "it is the running script", nullptr},
        t_OutputNameCase{"TheRunningScriptThroughDot", "./model.lua", false, "it is the running script",
                         nullptr},
        t_OutputNameCase{"TheRunningScriptThroughALink", "model-link.gcode", false,
                         "it is the running script", nullptr},
        t_OutputNameCase{"TheRunningScriptWithIoOs", "HOME/work/model.lua", true, "it is the running script",
                         nullptr},
        t_OutputNameCase{"AFoldersName", "result.txt/", false,
                         "it names a folder, and the service writes a file", nullptr},
        t_OutputNameCase{"AFoldersNameWithADot", "result.txt/.", false,
                         "it names a folder, and the service writes a file", nullptr},
        t_OutputNameCase{"ParentWithIoOs", "../result.txt", true, nullptr, "result.txt"},
        t_OutputNameCase{"AbsoluteWithIoOs", "HOME/result.txt", true, nullptr, "result.txt"}),
    [](const ::testing::TestParamInfo<t_OutputNameCase> &i) { return std::string(i.param.name); });

TEST_F(ServiceMode, RefusalSaysHowToAllowWritingOutside)
{
  InProcessRun run({"-s", script("set_service('TestService')\nrun_service('../x')\n")});
  EXPECT_TRUE(contains(run.err(),
                       "(the io/os libraries, --io_os or allow_io_os 1 in the per-user settings, allow "
                       "writing anywhere)"))
      << run.err();
}

TEST_F(ServiceMode, AFailingServiceFailsTheRunAndTheScriptGoesOn)
{
  InProcessRun run({"-s", script("set_service('DLPSlicer')\nrun_service('a')\nprint('after')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[run_service] service 'DLPSlicer' failed: Nothing to slice!"))
      << run.err();
  EXPECT_FALSE(contains(run.out(), "[run_service] ouput from service"));
  EXPECT_TRUE(contains(run.err(), "[lua] after"));
}

TEST_F(ServiceMode, AFatalOfAStepIsReportedWithTheServiceName)
{
  InProcessRun run(
      {"-s",
       script("emit(sphere(5), 0)\nset_service('ThrowingService')\nrun_service('x')\nprint('after')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[run_service] service 'ThrowingService' failed: the slicer broke"));
  EXPECT_FALSE(contains(run.out(), "[run_service] ouput from service"));
  EXPECT_TRUE(contains(run.err(), "[lua] after"));
}

// Every service makes the folders of its output that do not exist yet, as
// the resin PNG writer always did; a file where a folder must go fails the
// service naming it.
struct t_FolderCase
{
  const char *service;
  const char *setup;   // settings before run_service
  const char *output;  // relative to the script's folder, the home folder
  const char *written; // the file to find there afterwards
};

class OutputFolders : public ServiceMode, public ::testing::WithParamInterface<t_FolderCase>
{
};

TEST_P(OutputFolders, MissingFoldersAreMade)
{
  const t_FolderCase &c = GetParam();
  InProcessRun run({"-s", script(std::string("emit(cube(10, 10, 2), 0)\nset_service('") + c.service + "')\n" +
                                 c.setup + "run_service('" + c.output + "')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_FALSE(TestHome::read(m_Home.path() + c.written).empty()) << c.written << "\n" << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, OutputFolders,
    ::testing::Values(
        t_FolderCase{"FilamentSlicer", "", "made/fdm/deep/part.gcode", "made/fdm/deep/part.gcode"},
        t_FolderCase{"DLPSlicer", "set_setting_value('export_format', 'wow')\n", "made/resin/deep/part.wow",
                     "made/resin/deep/part.wow"},
        t_FolderCase{"LaserCutSlicer", "", "made/laser/deep/cut.gcode", "made/laser/deep/cut.gcode"},
        t_FolderCase{"SVGSlicer", "set_setting_value('slice_thickness_mm', 1)\n", "made/svg/deep",
                     "made/svg/deep/model_slices_SVG/model_slice_0.svg"},
        t_FolderCase{"MeshExportService", "", "made/mesh/deep/part.stl", "made/mesh/deep/part.stl"}));

// In service mode a stack of slices run into a folder that holds an earlier
// one replaces it as documented, without a question (the window asks): the
// stale slice of the earlier stack goes.
struct t_StackRun
{
  const char *service;
  const char *setup;  // settings before run_service
  const char *output; // run_service's folder, beside the script
  const char *stack;  // the folder of the slices, below the home folder
  const char *first;  // the first slice, in the stack
  const char *stale;  // a slice of the earlier stack only
};

class EarlierStacks : public ServiceMode, public ::testing::WithParamInterface<t_StackRun>
{
};

TEST_P(EarlierStacks, AreReplacedWithoutAQuestion)
{
  const t_StackRun &c = GetParam();
  const std::string first = m_Home.write(std::string(c.stack) + "/" + c.first, "earlier");
  const std::string stale = m_Home.write(std::string(c.stack) + "/" + c.stale, "earlier");
  auto dialogs = std::make_shared<ScriptedFileDialogs>();
  setFileDialogs(dialogs);
  InProcessRun run({"-s", script(std::string("emit(cube(10, 10, 2), 0)\nset_service('") + c.service + "')\n" +
                                 c.setup + "run_service('" + c.output + "')\n")});
  setFileDialogs(nullptr);
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(dialogs->m_Calls.empty());
  EXPECT_GT(TestHome::read(first).size(), 100u) << first;
  EXPECT_FALSE(std::filesystem::exists(stale)) << stale;
}

INSTANTIATE_TEST_SUITE_P(
    FolderServices, EarlierStacks,
    ::testing::Values(t_StackRun{"SVGSlicer", "set_setting_value('slice_thickness_mm', 1)\n", "stacks",
                                 "stacks/model_slices_SVG", "model_slice_0.svg", "model_slice_99.svg"},
                      t_StackRun{"DLPSlicer", "set_setting_value('export_format', 'png')\n", "layers",
                                 "layers", "slice_0.png", "slice_999.png"}),
    [](const ::testing::TestParamInfo<t_StackRun> &i) { return std::string(i.param.service); });

// What bears a look-alike of a temporary name beside an output is the
// user's: a run removed "<output>.notes-2024-january.txt" and the folder
// "<output>.old-1999-prints" with the prints in it.  A real leftover of a
// killed run goes.  A file service refuses a folder's name for its output
// and leaves no folder of that name, which every later run then met.
struct t_BesideOutputCase
{
  const char *name;
  const char *service;
  const char *setup;  // settings after set_service
  const char *output; // beside the script
  bool folder;        // the service writes a folder
};

class BesideTheOutput : public ServiceMode, public ::testing::WithParamInterface<t_BesideOutputCase>
{
};

TEST_P(BesideTheOutput, TheUsersFilesStayAndAKilledRunsLeftoversGo)
{
  const t_BesideOutputCase &c = GetParam();
  const std::string out = m_Home.path() + c.output;
  const std::vector<std::string> users = {out + ".notes-2024-january.txt", out + ".old-1999-prints/a.gcode",
                                          out + ".old-" + LibOrnTest::endedProcessId() + "-prints/b.gcode",
                                          out + ".archive-2023-prints/c.gcode"};
  for (const std::string &f : users) {
    std::filesystem::create_directories(std::filesystem::path(f).parent_path());
    std::ofstream(f) << "the user's";
  }
  const std::string leftover = out + ".tmp-" + LibOrnTest::endedProcessId() + "-a1b2c3";
  std::ofstream(leftover) << "half a print";
  InProcessRun run({"-s", script(std::string("emit(cube(10, 10, 2), 0)\nset_service('") + c.service + "')\n" +
                                 c.setup + "local ok, e = pcall(run_service, '" + c.output +
                                 "/')\nprint(tostring(e))\nrun_service('" + c.output + "')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  for (const std::string &f : users) {
    EXPECT_EQ(TestHome::read(f), "the user's") << f;
  }
  EXPECT_FALSE(std::filesystem::exists(leftover));
  for (const auto &e : std::filesystem::directory_iterator(m_Home.path())) {
    EXPECT_EQ(e.path().string().find(out + ".tmp-"), std::string::npos) << e.path() << " was left";
  }
  EXPECT_EQ(std::filesystem::is_directory(out), c.folder);
  EXPECT_TRUE(std::filesystem::exists(out));
  if (!c.folder) {
    EXPECT_TRUE(contains(run.err(), std::string("[lua] [run_service] cannot write '") + c.output +
                                        "/': it names a folder, and the service writes a file"))
        << run.err();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BesideTheOutput,
    ::testing::Values(t_BesideOutputCase{"GCode", "FilamentSlicer", "", "part.gcode", false},
                      t_BesideOutputCase{"ResinFile", "DLPSlicer",
                                         "set_setting_value('export_format', 'wow')\n", "part.wow", false},
                      t_BesideOutputCase{"ResinFolder", "DLPSlicer",
                                         "set_setting_value('export_format', 'png')\n", "layers", true},
                      t_BesideOutputCase{"Laser", "LaserCutSlicer", "", "cut.gcode", false},
                      t_BesideOutputCase{"Mesh", "MeshExportService", "", "part.stl", false}),
    [](const ::testing::TestParamInfo<t_BesideOutputCase> &i) { return std::string(i.param.name); });

TEST_F(ServiceMode, AFileWhereTheOutputFolderGoesFailsTheService)
{
  const std::string blocker = m_Home.write("blocker", "not a folder");
  InProcessRun run({"-s", script("emit(cube(10, 10, 2), 0)\nset_service('LaserCutSlicer')\n"
                                 "run_service('blocker/deep/cut.gcode')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[run_service] service 'LaserCutSlicer' failed: "));
  EXPECT_TRUE(contains(run.err(), "cannot create the folder '" + blocker + "/deep'")) << run.err();
  EXPECT_EQ(TestHome::read(blocker), "not a folder");
}

TEST_F(ServiceMode, SetServiceAndRunServiceErrors)
{
  InProcessRun bad({"-s", script("set_service('TestService')\nset_service('Nope')\n")});
  EXPECT_EQ(bad.status(), 1);
  EXPECT_TRUE(contains(bad.err(), "[set_service] service 'Nope' does not exist"));
  EXPECT_EQ(bad.app().m_CurrentService, "TestService");
  // Without set_service the main window's default, the filament service, is
  // the one run_service runs.
  InProcessRun none({"-s", script("emit(Void)\n")});
  EXPECT_EQ(none.app().m_CurrentService, "FilamentSlicer");
}

// A run in service mode reads the per-user file and leaves it as it was:
// the script's run ends with it (the switch --io_os included), and nothing
// it did becomes what the next run starts with.
TEST_F(ServiceMode, UserSettingsAreLeftAsTheyWereAndIoOsIsNotKept)
{
  const std::string before = "restricted_functionality 1\nselected_language fr\nstray 1\n";
  m_Home.write(".brivo/brivo_settings.txt", before);
  {
    InProcessRun run({"--io_os", "-c", "ctl", "-b", "x.lua", "-s",
                      script("assert(io ~= nil)\nemit(sphere(1))\n"
                             "assert(control_string == 'ctl')\n")});
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_TRUE(run.app().m_RestrictedFunctionality);
    EXPECT_TRUE(run.app().m_SyncTooltips);
  }
  EXPECT_EQ(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"), before);
}

// A NUL byte after "selected_theme" once made every start abort on the
// theme folder read as a theme file.  Service mode leaves the damaged file
// where it is, for a run in the window to set aside.
TEST_F(ServiceMode, ADamagedUserSettingsFileIsReportedAndTheRunGoesOn)
{
  using namespace std::string_literals;
  const std::string damaged = "selected_language fr\nselected_theme \0\n"s;
  m_Home.write(".brivo/brivo_settings.txt", damaged);
  const std::string file = m_Home.brivoFolder() + "brivo_settings.txt";
  {
    InProcessRun run({"-s", script("emit(sphere(1))\n")});
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_TRUE(contains(run.err(), "'" + file + "' is damaged: line 2 holds a NUL byte")) << run.err();
  }
  EXPECT_EQ(TestHome::read(file), damaged);
  EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
}

TEST_F(ServiceMode, ServiceFunctionsAreDefined)
{
  std::string body;
  for (const std::string &name : serviceFunctionNames()) {
    body += "assert(type(" + name + ") == 'function', '" + name + "')\n";
  }
  InProcessRun run({"-s", script(body + "emit(Void)\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
}

struct t_SettingsFileCase
{
  const char *file;
  const char *text;
  const char *printer;        // the printer selected afterwards
  bool layerHeightLoaded;     // the file's z_layer_height_mm 0.3 applied
  const char *refusal;        // the error of a refused file; null: loaded
  bool refusedUnread = false; // refused before any printer is selected
};

class LoadSettings : public ServiceMode, public ::testing::WithParamInterface<t_SettingsFileCase>
{
};

// Two printers: the default one, listed first, and "Zeta".
TEST_P(LoadSettings, SelectsThePrinterTheFileNamesThenLoadsItAsCustomSettings)
{
  const std::filesystem::path printers = m_Home.path() + "printers/brivo-printers/fff";
  std::filesystem::create_directories(printers);
  for (const char *name : {"Ultimaker2", "Zeta"}) {
    std::filesystem::copy(std::string(BRIVO_BUILD_DIR) + "/brivo-printers/fff/Ultimaker2", printers / name,
                          std::filesystem::copy_options::recursive);
  }
  const t_SettingsFileCase &c = GetParam();
  const std::string file = m_Home.write(c.file, c.text);
  InProcessRun run({"-s", script("emit(sphere(5), 0)\nload_settings('" + file + "')\n")},
                   m_Home.path() + "printers");
  auto *fdm = dynamic_cast<MetricsFDM *>(run.app().getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->currentPrinterName(), c.printer) << run.err();
  EXPECT_EQ(fdm->z_layer_height_mm == 0.3f, c.layerHeightLoaded) << fdm->z_layer_height_mm;
  if (c.refusal != nullptr) {
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(contains(run.err(), "[settings] '" + file + "'" + c.refusal)) << run.err();
    EXPECT_FALSE(c.refusedUnread && contains(run.err(), "Cannot find printer")) << run.err();
    return;
  }
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(fdm->m_SelectedProfile, int(fdm->m_Profiles.size()));
  EXPECT_TRUE(contains(run.out(), "[load_settings] printer settings loaded from'" + file + "'\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadSettings,
    ::testing::Values(
        t_SettingsFileCase{"draft.lua", "printer = 'Zeta'\nz_layer_height_mm = 0.3\n", "Zeta", true, nullptr},
        t_SettingsFileCase{"draft.xml",
                           "<?xml version=\"1.0\" ?>\n<printer value=\"Zeta\" />\n"
                           "<z_layer_height_mm value=\"0.3\" />\n",
                           "Zeta", true, nullptr},
        // No printer named: the first listed one, after a report.
        t_SettingsFileCase{"plain.lua", "z_layer_height_mm = 0.3\n", "Ultimaker2", true, nullptr},
        t_SettingsFileCase{"draft.ini", "z_layer_height_mm = 0.3\n", "Ultimaker2", false,
                           ": a settings file is a .lua or .xml file, not '.ini'"},
        t_SettingsFileCase{"unknown.lua", "printer = 'Nope'\nz_layer_height_mm = 0.3\n", "Ultimaker2", false,
                           " line 1: setting 'printer' takes one of 'Ultimaker2', 'Zeta': 'Nope' given"},
        t_SettingsFileCase{"negative.lua",
                           "printer = 'Zeta'\nz_layer_height_mm = 0.3\ncover_thickness_mm = -2\n", "Zeta",
                           false, " line 3: setting 'cover_thickness_mm_0' cannot be negative: -2 given"},
        t_SettingsFileCase{"nan.xml",
                           "<?xml version=\"1.0\" ?>\n<z_layer_height_mm value=\"0.3\" />\n"
                           "<extruder_temp_degree_c_0 value=\"nan\" />\n",
                           "Ultimaker2", false,
                           " line 3: setting 'extruder_temp_degree_c_0' takes a number from 140 to 600: nan "
                           "given"},
        // Files cut short or empty read as sound ones that set nothing
        // ("Cannot find printer" was all the user saw of an empty Lua file).
        t_SettingsFileCase{"cut.xml", "<?xml versi", "Ultimaker2", false,
                           " line 1: the file ends inside its XML declaration ('<?xml versi')", true},
        t_SettingsFileCase{"empty.lua", "", "Ultimaker2", false, ": the file is empty", true},
        t_SettingsFileCase{"empty.xml", "\n", "Ultimaker2", false,
                           ": the file is not well-formed XML: Error document empty.", true}));

// The first load_settings starts from the printer's profile, the second
// from the custom entry the first chose: selecting the printer again loaded
// the per-user file of custom settings, which service mode has none of, and
// warned that it was not loaded.
TEST_F(ServiceMode, ASecondLoadSettingsLoadsItAsTheFirstDid)
{
  const std::string first = m_Home.write("first.lua", "printer = 'Ultimaker2'\nz_layer_height_mm = 0.3\n");
  const std::string second = m_Home.write("second.lua", "printer = 'Ultimaker2'\nnum_shells_0 = 3\n");
  InProcessRun run({"-s", script("emit(sphere(5), 0)\nload_settings('" + first + "')\nload_settings('" +
                                 second + "')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_FALSE(contains(run.err(), "custom settings file not loaded")) << run.err();
  EXPECT_TRUE(contains(run.out(), "[load_settings] printer settings loaded from'" + second + "'\n"));
  auto *fdm = dynamic_cast<MetricsFDM *>(run.app().getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->m_SelectedProfile, int(fdm->m_Profiles.size()));
  // Each file is the whole of the custom settings: the first one's value goes.
  EXPECT_NE(fdm->z_layer_height_mm, 0.3f);
  EXPECT_EQ(*static_cast<const int *>(fdm->getSetting("num_shells_0")->rawptr), 3);
}

// Settings files and printer profiles go through the bounds of
// set_setting_value: beyond a bound, clamped with a warning naming the file
// and the line; a size that cannot be one fails the run the same way.
TEST_F(ServiceMode, SettingsFilesAndProfilesAreHeldInTheBoundsOfEverySetting)
{
  const std::string file = m_Home.write("hot.lua", "printer = 'Ultimaker2'\nextruder_temp_degree_c = 1e9\n"
                                                   "bed_temp_degree_c = -500\n");
  InProcessRun run({"-s", script("emit(cube(10), 0)\nload_settings('" + file +
                                 "')\n"
                                 "set_service('FilamentSlicer')\nrun_service('hot.gcode')\n")});
  ASSERT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(contains(run.err(), "[settings] '" + file +
                                      "' line 2: setting 'extruder_temp_degree_c_0': 1e+09 is above its "
                                      "maximum, 600 is used"))
      << run.err();
  EXPECT_TRUE(
      contains(run.err(), "line 3: setting 'bed_temp_degree_c': -500 is below its minimum, 0 is used"));
  const std::string gcode = TestHome::read(m_Home.path() + "hot.gcode");
  EXPECT_TRUE(contains(gcode, "M104 S600.000")) << gcode.substr(0, 2000);
  EXPECT_TRUE(contains(gcode, "M140 S0")) << gcode.substr(0, 2000);
  EXPECT_FALSE(contains(gcode, "M104 S1000000000"));

  // A printer profile is read leniently: a layer height that is no number
  // changes nothing, with a warning naming the file, the line and the key.
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  m_Home.write(".brivo/brivo-printers/fff/Ultimaker2/profiles/10_normal.lua",
               "name_en = 'Normal'\nz_layer_height_mm = 0/0\n");
  InProcessRun lenient({"-s", script("emit(cube(10), 0)\nset_service('FilamentSlicer')\n"
                                     "run_service('lenient.gcode')\n")},
                       none);
  EXPECT_EQ(lenient.status(), 0) << lenient.err();
  const std::string warning = "brivo-printers/fff/Ultimaker2/profiles/10_normal.lua' line 2: setting "
                              "'z_layer_height_mm' takes a number from 0.005 to 5: nan given; left unchanged";
  ASSERT_TRUE(contains(lenient.err(), warning)) << lenient.err();
  EXPECT_TRUE(contains(TestHome::read(m_Home.path() + "lenient.gcode"), "; layer z = 0.500"));
}

// A nozzle has no upper bound of its own: a large-format printer's 12 mm
// nozzle printed as 10 mm (with a warning), from its profile as from
// set_setting_value.  One wider than the bed fails the job naming its key.
TEST_F(ServiceMode, ANozzleOfAnyRealSizeIsUsedAsGiven)
{
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  const std::string profile = ".brivo/brivo-printers/fff/Ultimaker2/profiles/10_normal.lua";
  const std::string model = "emit(cube(40, 40, 2), 0)\nset_service('FilamentSlicer')\n";
  const struct
  {
    const char *profileLine;
    const char *scriptLine;
    const char *error; // of the job; null: printed with a 12 mm nozzle
  } c_Cases[] = {{"nozzle_diameter_mm = 12", "", nullptr},
                 {"", "set_setting_value('nozzle_diameter_mm_0', 12)", nullptr},
                 {"nozzle_diameter_mm = 500", "",
                  "[FilamentSlicer] nozzle_diameter_mm_0 500 mm is wider than the bed (bed_size_x_mm 223)"},
                 {"", "set_setting_value('nozzle_diameter_mm_0', 224)",
                  "[FilamentSlicer] nozzle_diameter_mm_0 224 mm is wider than the bed (bed_size_x_mm 223)"}};
  for (const auto &c : c_Cases) {
    SCOPED_TRACE(std::string(c.profileLine) + c.scriptLine);
    m_Home.write(profile, std::string("name_en = 'Normal'\n") + c.profileLine + "\n");
    std::filesystem::remove(m_Home.path() + "wide.gcode");
    InProcessRun run({"-s", script(model + c.scriptLine + "\nrun_service('wide.gcode')\n")}, none);
    EXPECT_FALSE(contains(run.err(), "nozzle_diameter_mm': ")) << run.err();
    EXPECT_FALSE(contains(run.err(), "nozzle_diameter_mm_0': ")) << run.err();
    if (c.error != nullptr) {
      EXPECT_EQ(run.status(), 1);
      EXPECT_TRUE(
          contains(run.err(), std::string("[run_service] service 'FilamentSlicer' failed: ") + c.error))
          << run.err();
      EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "wide.gcode"));
      continue;
    }
    ASSERT_EQ(run.status(), 0) << run.err();
    const std::string gcode = TestHome::read(m_Home.path() + "wide.gcode");
    EXPECT_TRUE(contains(gcode, "; nozzle_diameter_mm_0 : \t12\n")) << gcode.substr(0, 2000);
  }
}

// The custom settings of the printer used last, chosen in the window, are
// checked as a file a script loads: a value the setting cannot take fails
// the run before the script, naming the file, the line and the key, and
// nothing is written; one past a bound is clamped with a warning.
TEST_F(ServiceMode, RefusedCustomSettingsFailTheRunAndWriteNothing)
{
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  m_Home.write(".brivo/brivo_settings.txt", "last_used_printers Ultimaker2\nselected_profile 3\n");
  const std::string custom =
      m_Home.write(".brivo/settings_Ultimaker2.lua",
                   "printer = 'Ultimaker2'\nextruder_temp_degree_c = 0/0\nbed_temp_degree_c = 1e9\n");
  const std::string model =
      script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('custom.gcode')\n");
  {
    InProcessRun run({"-s", model}, none);
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(
        contains(run.err(), "[FATAL] [settings] '" + custom +
                                "' line 2: setting 'extruder_temp_degree_c_0' takes a number from 140 "
                                "to 600: nan given"))
        << run.err();
    EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "custom.gcode"));
  }
  m_Home.write(".brivo/settings_Ultimaker2.lua", "printer = 'Ultimaker2'\nbed_temp_degree_c = 1e9\n");
  InProcessRun run({"-s", model}, none);
  ASSERT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(
      contains(run.err(), "line 2: setting 'bed_temp_degree_c': 1e+09 is above its maximum, 300 is used"))
      << run.err();
  const std::string gcode = TestHome::read(m_Home.path() + "custom.gcode");
  EXPECT_TRUE(contains(gcode, "M140 S300.000")) << gcode.substr(0, 1000);
  EXPECT_FALSE(contains(gcode, "S1000000000"));
}

// A callback of the printer's printer.lua that fails (a runtime error, an
// error of no text, a library the profile is not given, a NUL in its
// output) or runs past the job's bounds (a loop, a backtracking pattern, a
// coroutine made while printer.lua loaded, output after the bound, a
// string of 2 GB) fails the job naming the callback; nothing is written.
struct t_CallbackCase
{
  const char *name;
  const char *profile;  // appended to the printer's printer.lua
  const char *settings; // of brivo_settings.txt
  const char *option;   // on the command line; "" for none
  const char *message;  // in the job's error
  const char *detail;   // in it too
  int line = 0;         // of the appended text (from 1) that the error names; 0: none
};

class PrinterCallbacks : public ServiceMode, public ::testing::WithParamInterface<t_CallbackCase>
{
};

// The profile's `error` prints and the profile goes on: a stored profile
// may warn with it.
TEST_F(ServiceMode, PrinterErrorPrintsAndTheJobGoesOn)
{
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  const std::string printer = m_Home.brivoFolder() + "brivo-printers/fff/Ultimaker2/printer.lua";
  m_Home.write(".brivo/brivo-printers/fff/Ultimaker2/printer.lua",
               TestHome::read(printer) +
                   "\nfunction header()\n  error('just a warning')\n  output('; after the warning')\nend\n");
  InProcessRun run(
      {"-s", script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('cube.gcode')\n")}, none);
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(contains(run.err(), "[lua] just a warning\n")) << run.err();
  const std::string gcode = TestHome::read(m_Home.path() + "cube.gcode");
  EXPECT_TRUE(contains(gcode, "; after the warning\n")) << gcode.substr(0, 1000);
  EXPECT_TRUE(contains(gcode, "G1 ")) << gcode.substr(0, 1000);
}

TEST_P(PrinterCallbacks, FailTheJobWithinItsBounds)
{
  const t_CallbackCase &c = GetParam();
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  const std::string printer = m_Home.brivoFolder() + "brivo-printers/fff/Ultimaker2/printer.lua";
  const std::string original = TestHome::read(printer);
  m_Home.write(".brivo/brivo-printers/fff/Ultimaker2/printer.lua", original + "\n" + c.profile);
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  std::vector<std::string> args;
  if (*c.option) {
    args = {"--job_time_limit", c.option};
  }
  args.push_back("-s");
  args.push_back(script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('cube.gcode')\n"));
  InProcessRun run(args, none);
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[run_service] service 'FilamentSlicer' failed: ")) << run.err();
  EXPECT_TRUE(contains(run.err(), c.message)) << run.err();
  EXPECT_TRUE(contains(run.err(), c.detail)) << run.err();
  if (c.line > 0) {
    const int line = int(std::count(original.begin(), original.end(), '\n')) + 1 + c.line;
    EXPECT_TRUE(contains(run.err(), "Ultimaker2/printer.lua:" + std::to_string(line) + ": ")) << run.err();
  }
  EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "cube.gcode"));
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(m_Home.path())) {
    if (e.path().filename().string().rfind("cube.gcode", 0) == 0) {
      left.push_back(e.path().filename().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PrinterCallbacks,
    ::testing::Values(
        t_CallbackCase{"RuntimeErrorInTheHeader", "function header()\n  local t = nil; return t.x\nend\n", "",
                       "", "[GCode] error in function 'header' on file 'printer.lua': ",
                       "attempt to index local 't' (a nil value)", 2},
        t_CallbackCase{"ErrorOfNilInTheHeader", "function header()\n  error(nil)\nend\n", "", "",
                       "[GCode] error in function 'header' on file 'printer.lua': ",
                       "bad argument #1 to 'error' (string expected, got nil)", 2},
        t_CallbackCase{
            "MessageThatReadsLikeAStop",
            "function header()\n  assert(false, 'printer.lua:1: at a bound')\nend\n", "", "",
            "[GCode] error in function 'header' on file 'printer.lua': ", ": printer.lua:1: at a bound", 2},
        t_CallbackCase{"NulInTheOutput", "function layer_start(z)\n  output('M104 S\\0 210')\nend\n", "", "",
                       "[GCode] error in function 'layer_start' on file 'printer.lua': ",
                       "output: the text holds a NUL byte (byte 7 of 11)", 2},
        t_CallbackCase{"BacktrackingPatternPastTheOption",
                       "function header()\n  string.find(string.rep('a', 20000), '.-.-.-.-.-.-.-.-x')\nend\n",
                       "", "1", "[GCode] function 'header' of 'printer.lua' was stopped at ",
                       "past the time limit of 1 s (--job_time_limit)", 2},
        t_CallbackCase{"CoroutineMadeWhileLoadingPastTheOption",
                       "LOOP = coroutine.create(function() while true do end end)\n"
                       "function header()\n  coroutine.resume(LOOP)\nend\n",
                       "", "1", "[GCode] function 'header' of 'printer.lua' was stopped at ",
                       "past the time limit of 1 s (--job_time_limit)", 3},
        // The profile waits where no hook runs (os is given it here), then
        // writes megabytes in a few instructions.
        t_CallbackCase{"OutputPastTheOption",
                       "function layer_start(z)\n  BIG = BIG or string.rep('x', 400000)\n"
                       "  os.execute('sleep 1.2')\n  for i = 1, 100 do output(BIG) end\nend\n",
                       "allow_io_os 1\n", "1",
                       "[GCode] function 'layer_start' of 'printer.lua' was stopped at ",
                       "past the time limit of 1 s (--job_time_limit)", 4},
        t_CallbackCase{"OsCallInTheHeader",
                       "function header()\n  os.execute('touch /tmp/brivo-pwned')\nend\n", "", "",
                       "[GCode] error in function 'header' on file 'printer.lua': ",
                       "attempt to index global 'os' (a nil value)"},
        t_CallbackCase{"LoopInTheHeaderPastTheOption", "function header()\n  while true do end\nend\n", "",
                       "1", "[GCode] function 'header' of 'printer.lua' was stopped at ",
                       "past the time limit of 1 s (--job_time_limit)"},
        t_CallbackCase{"LoopInALayerPastTheStoredBound",
                       "function layer_start(z)\n  while true do end\nend\n", "service_job_time_limit_s 1\n",
                       "", "[GCode] function 'layer_start' of 'printer.lua' was stopped at ",
                       "past the time limit of 1 s (service_job_time_limit_s)"},
        t_CallbackCase{"TwoGigabytesInTheHeader",
                       "function header()\n  output(string.rep(string.rep('x', 2^20), 2048))\nend\n", "", "",
                       "[GCode] function 'header' of 'printer.lua' was stopped: not enough memory", " MB)"}),
    [](const ::testing::TestParamInfo<t_CallbackCase> &i) { return std::string(i.param.name); });

// A printer used last that is gone, or whose scripts fail, gives way to the
// default printer with one message naming it; one whose values are only
// odd (read leniently) is used.  Start-up never stops for a printer.
struct t_RememberedPrinterCase
{
  const char *name;
  const char *features; // of the printer "Mine", remembered; null: no such folder
  const char *printer;  // the printer the run uses
  const char *message;  // on standard error, once
};

class RememberedPrinter : public ServiceMode, public ::testing::WithParamInterface<t_RememberedPrinterCase>
{
};

TEST_P(RememberedPrinter, NeverStopsTheStart)
{
  const t_RememberedPrinterCase &c = GetParam();
  const std::string none = installUserPrinters(
      m_Home.path(), c.features != nullptr ? std::vector<std::string>{"Ultimaker2", "Mine"}
                                           : std::vector<std::string>{"Ultimaker2"});
  if (c.features != nullptr) {
    m_Home.write(".brivo/brivo-printers/fff/Mine/features.lua", c.features);
  }
  m_Home.write(".brivo/brivo_settings.txt", "last_used_printers Mine\nselected_profile 1\n");
  InProcessRun run(
      {"-s", script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('cube.gcode')\n")}, none);
  EXPECT_EQ(run.status(), 0) << run.err();
  auto *fdm = dynamic_cast<MetricsFDM *>(run.app().getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->currentPrinterName(), c.printer);
  const std::string err = run.err();
  ASSERT_TRUE(contains(err, c.message)) << err;
  EXPECT_FALSE(contains(err.substr(err.find(c.message) + 1), c.message)) << err;
  EXPECT_FALSE(contains(err, "[FATAL]")) << err;
  EXPECT_TRUE(contains(TestHome::read(m_Home.path() + "cube.gcode"), "M104 S210.000"));
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, RememberedPrinter,
    ::testing::Values(
        t_RememberedPrinterCase{
            "Gone", nullptr, "Ultimaker2",
            "[MetricsFDM] printer 'Mine' is not among the printers found (its folder is gone, "
            "or its scripts fail): printer 'Ultimaker2' is used instead"},
        t_RememberedPrinterCase{
            "FailingScript", "add_brim = 1\nbed_size_x_mm = nil + 1\n", "Ultimaker2",
            "[MetricsFDM] printer 'Mine' is not among the printers found (its folder is gone, "
            "or its scripts fail): printer 'Ultimaker2' is used instead"},
        t_RememberedPrinterCase{"LoopingScript", "while true do end\n", "Ultimaker2",
                                " ignored printer directory Mine"},
        t_RememberedPrinterCase{"OddValues", "bed_size_x_mm = 223\nbed_size_y_mm = 223\nadd_brim = 1\n",
                                "Mine",
                                "line 3: setting 'add_brim' takes true or false: the number 1 given; left "
                                "unchanged"}),
    [](const ::testing::TestParamInfo<t_RememberedPrinterCase> &i) { return std::string(i.param.name); });

// What a service-mode script loads and sets is for its run only: the next
// run, an unrelated script, starts with the printer's profile as before (it
// once printed at the 290 C and 77 % infill of the run before it).
TEST_F(ServiceMode, AScriptsSettingsEndWithItsRun)
{
  const std::string mine = m_Home.write("mine.lua", "printer = 'Ultimaker2'\nz_layer_height_mm = 0.3\n");
  {
    InProcessRun run({"-s", script("emit(cube(10), 0)\nload_settings('" + mine +
                                   "')\n"
                                   "set_service('FilamentSlicer')\n"
                                   "set_setting_value('extruder_temp_degree_c_0', 290)\n"
                                   "set_setting_value('infill_percentage_0', 77)\n"
                                   "run_service('first.gcode')\n")});
    ASSERT_EQ(run.status(), 0) << run.err();
    EXPECT_TRUE(contains(TestHome::read(m_Home.path() + "first.gcode"), "M104 S290.000"));
  }
  EXPECT_FALSE(std::filesystem::exists(m_Home.brivoFolder() + "settings_Ultimaker2.lua"));
  EXPECT_FALSE(contains(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"), "selected_profile"));
  InProcessRun next({"-s", script("emit(cube(10), 0)\nset_service('FilamentSlicer')\n"
                                  "run_service('next.gcode')\n")});
  ASSERT_EQ(next.status(), 0) << next.err();
  auto *fdm = dynamic_cast<MetricsFDM *>(next.app().getServiceByName("FilamentSlicer").raw());
  ASSERT_NE(fdm, nullptr);
  EXPECT_EQ(fdm->m_SelectedProfile, 0);
  EXPECT_FLOAT_EQ(fdm->extruder_temp_degree_c[0], 210.0f);
  EXPECT_FLOAT_EQ(*static_cast<const float *>(fdm->getSetting("infill_percentage_0")->rawptr), 20.0f);
  const std::string gcode = TestHome::read(m_Home.path() + "next.gcode");
  EXPECT_TRUE(contains(gcode, "M104 S210.000"));
  EXPECT_FALSE(contains(gcode, "S290"));
}

struct t_RefusedSettingsCase
{
  const char *name;
  const char *file;  // in the home folder
  const char *error; // follows "[load_settings] ... '<path>"
};

void PrintTo(const t_RefusedSettingsCase &c, std::ostream *os)
{
  *os << c.name;
}

class RefusedSettingsFiles : public ServiceMode, public ::testing::WithParamInterface<t_RefusedSettingsCase>
{
};

// load_settings of a FIFO named like an XML file waited for a writer for
// ever, and one named like a Lua file loaded nothing and said it had: what
// is not a regular file is refused before anything opens it.
TEST_P(RefusedSettingsFiles, FailTheRunNamingTheFile)
{
  const t_RefusedSettingsCase &c = GetParam();
  for (const char *fifo : {"pipe.xml", "pipe.lua"}) {
    ASSERT_EQ(mkfifo((m_Home.path() + fifo).c_str(), 0600), 0) << fifo;
  }
  ASSERT_EQ(mkdir((m_Home.path() + "folder.lua").c_str(), 0700), 0);
  InProcessRun run({"-s", script("emit(sphere(5), 0)\nload_settings('" + m_Home.path() + c.file + "')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), m_Home.path() + c.file + c.error)) << run.err();
  EXPECT_FALSE(contains(run.out(), "printer settings loaded")) << run.out();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSettingsFiles,
    ::testing::Values(t_RefusedSettingsCase{"Missing", "none.xml", "' not found"},
                      t_RefusedSettingsCase{"XmlFifo", "pipe.xml",
                                            "': it is not a regular file (a FIFO, device or socket)"},
                      t_RefusedSettingsCase{"LuaFifo", "pipe.lua",
                                            "': it is not a regular file (a FIFO, device or socket)"},
                      t_RefusedSettingsCase{"Folder", "folder.lua", "': it is a folder, not a file"}),
    [](const ::testing::TestParamInfo<t_RefusedSettingsCase> &info) { return std::string(info.param.name); });

TEST_F(ServiceMode, StoredIoOsChoiceOverridesTheSwitch)
{
  m_Home.write(".brivo/brivo_settings.txt", "allow_io_os 0\n");
  InProcessRun closed({"--io_os", "-s", script("assert(io == nil)\nemit(sphere(1))\n")});
  EXPECT_EQ(closed.status(), 0) << closed.err();
  // A stored value that is not a number is no choice: the switch holds.
  m_Home.write(".brivo/brivo_settings.txt", "allow_io_os yes\n");
  InProcessRun unreadable({"--io_os", "-s", script("assert(io ~= nil)\nemit(sphere(1))\n")});
  EXPECT_EQ(unreadable.status(), 0) << unreadable.err();
  m_Home.write(".brivo/brivo_settings.txt", "allow_io_os 1\n");
  InProcessRun open({"-s", script("assert(io ~= nil)\nemit(sphere(1))\n")});
  EXPECT_EQ(open.status(), 0) << open.err();
}

struct t_TimeLimitCase
{
  const char *name;
  const char *settings;  // the per-user file
  double bound;          // of every script run, in seconds (0: none)
  const char *kept;      // a line the file keeps after the run ("": none)
  bool wholeRun = false; // the bound counts the service jobs too
};

void PrintTo(const t_TimeLimitCase &c, std::ostream *os)
{
  *os << c.name;
}

class ScriptTimeLimit : public ServiceMode, public ::testing::WithParamInterface<t_TimeLimitCase>
{
};

// Without a bound an endless loop held a core for minutes: every run has a
// generous one by default, which the per-user file changes.
TEST_P(ScriptTimeLimit, BoundsEveryRun)
{
  const t_TimeLimitCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  InProcessRun run({"-s", script("emit(sphere(1))\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(run.app().m_ScriptHost->m_MaxRunSeconds, c.bound);
  EXPECT_EQ(run.app().m_ScriptHost->m_MaxRunSecondsCoversWaits, c.wholeRun);
  EXPECT_NE(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt").find(c.kept), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ScriptTimeLimit,
    ::testing::Values(
        t_TimeLimitCase{"NoneGiven", "", ScriptHost::c_DefaultMaxRunSeconds, ""},
        t_TimeLimitCase{"ScriptKey", "script_time_limit_s 42\n", 42.0, "script_time_limit_s 42\n"},
        t_TimeLimitCase{"ScriptKeyZeroMeansNone", "script_time_limit_s 0\n", 0.0, "script_time_limit_s 0\n"},
        t_TimeLimitCase{"ServiceKeyDecidesInServiceMode", "script_time_limit_s 42\nservice_time_limit_s 7\n",
                        7.0, "service_time_limit_s 7\n", true}),
    [](const ::testing::TestParamInfo<t_TimeLimitCase> &info) { return std::string(info.param.name); });

TEST_F(ServiceMode, AScriptPastItsTimeLimitIsStoppedWithFileAndLine)
{
  for (const char *settings : {"script_time_limit_s 0.2\n", "service_time_limit_s 0.2\n"}) {
    m_Home.write(".brivo/brivo_settings.txt", settings);
    InProcessRun run({"-s", script("emit(sphere(1))\nwhile true do end\n")});
    EXPECT_NE(run.status(), 0) << settings;
    EXPECT_TRUE(contains(run.err(), "time limit of 0.2 s")) << run.err();
    EXPECT_TRUE(contains(run.err(), "line 2")) << run.err();
  }
}

struct t_RunBoundCase
{
  const char *name;
  const char *settings; // the per-user file
  int sleepMs;          // of each of the twelve steps of a job
  const char *script;   // after the scene and set_service('SlowService')
  bool stopped;         // the bound stops the run
  const char *error;    // more of what the stop writes
  bool written;         // slow.txt exists afterwards
};

void PrintTo(const t_RunBoundCase &c, std::ostream *os)
{
  *os << c.name;
}

class RunBounds : public ServiceMode, public ::testing::WithParamInterface<t_RunBoundCase>
{
};

// A service job runs as long as its work needs: only the script's own work
// counts toward the script's bound.  "service_time_limit_s" bounds the
// whole run: the script ran 7,900 jobs in 120 s under a bound of 20 s; the
// job running at the bound is stopped, and the script with it.
TEST_P(RunBounds, CountTheJobsOnlyWhenTheyBoundTheWholeRun)
{
  const t_RunBoundCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  SlowService::s_SleepMs = c.sleepMs;
  InProcessRun run({"-s", script(std::string("emit(sphere(1))\nset_service('SlowService')\n") + c.script +
                                 "\nlocal x = 0\nfor i = 1, 1000 do x = x + i end\nprint('after ' .. x)\n")});
  SlowService::s_SleepMs = 0;
  EXPECT_EQ(std::filesystem::exists(m_Home.path() + "slow.txt"), c.written);
  if (!c.stopped) {
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_TRUE(contains(run.err(), "[lua] after 500500")) << run.err();
    return;
  }
  EXPECT_EQ(run.status(), 1) << run.err();
  EXPECT_TRUE(contains(run.err(), c.error)) << run.err();
  EXPECT_TRUE(contains(run.err(), "[script] run stopped at its time limit of 0.5 s (service_time_limit_s; " +
                                      m_Home.path() + "model.lua, line 3)"))
      << run.err();
  EXPECT_FALSE(contains(run.err(), "[lua] after")) << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RunBounds,
    ::testing::Values(
        t_RunBoundCase{"ScriptKeyLeavesTheJobsOut", "script_time_limit_s 0.5\n", 100,
                       "run_service('slow.txt')", false, "", true},
        t_RunBoundCase{
            "ServiceKeyStopsTheJob", "service_time_limit_s 0.5\n", 100, "run_service('slow.txt')", true,
            "[run_service] service 'SlowService' failed: [script] run stopped at its time limit of "
            "0.5 s (service_time_limit_s; ",
            false},
        t_RunBoundCase{"ServiceKeyStopsALoopOfJobs", "service_time_limit_s 0.5\n", 0,
                       "while true do run_service('slow.txt') end", true, "", true}),
    [](const ::testing::TestParamInfo<t_RunBoundCase> &info) { return std::string(info.param.name); });

struct t_LateOutputCase
{
  const char *name;
  const char *settings; // the per-user file
  int lateMs;           // the job's work after its output is in place
  bool older;           // an earlier output bears the name
  int status;           // of the run
  bool kept;            // the new output is there afterwards
};

void PrintTo(const t_LateOutputCase &c, std::ostream *os)
{
  *os << c.name;
}

class LateOutputs : public ServiceMode, public ::testing::WithParamInterface<t_LateOutputCase>
{
};

// A job that put its output in place and then met the bound of the whole
// run (a mesh export whose last step ran past it) failed the run and kept
// the output.  Either the call ends in time and the run goes on with the
// output, or the run fails and the output goes, with the folders made for
// it, the earlier output coming back; the stop is reported once, naming
// the service.
TEST_P(LateOutputs, CountOnlyWhenTheCallEndsWithinTheBound)
{
  const t_LateOutputCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", c.settings);
  if (c.older) {
    m_Home.write("o/p/slow.txt", "older\n");
  }
  SlowService::s_LateMs = c.lateMs;
  InProcessRun run({"-s", script("emit(sphere(1))\nset_service('SlowService')\nrun_service('o/p/slow.txt')\n"
                                 "print('after')\n")});
  SlowService::s_LateMs = 0;
  EXPECT_EQ(run.status(), c.status) << run.err();
  const std::string output = m_Home.path() + "o/p/slow.txt";
  if (c.kept) {
    EXPECT_EQ(TestHome::read(output), "complete\n");
  } else if (c.older) {
    EXPECT_EQ(TestHome::read(output), "older\n");
  } else {
    EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "o")) << "the folders made for it go too";
  }
  std::set<std::string> left;
  for (const auto &e : std::filesystem::recursive_directory_iterator(m_Home.path())) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) {
      left.insert(e.path().string());
    }
  }
  EXPECT_TRUE(left.empty()) << *left.begin();
  if (c.status != 0) {
    const std::string stop =
        "[run_service] service 'SlowService' failed: [script] run stopped at its time limit of "
        "0.5 s (service_time_limit_s; " +
        m_Home.path() + "model.lua, line 3)";
    EXPECT_TRUE(contains(run.err(), stop)) << run.err();
    EXPECT_EQ(run.err().find("run stopped"), run.err().rfind("run stopped")) << run.err();
    EXPECT_FALSE(contains(run.err(), "[lua] after")) << run.err();
  }
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, LateOutputs,
    ::testing::Values(
        t_LateOutputCase{"InPlaceBeforeTheBoundThenStopped", "service_time_limit_s 0.5\n", 800, false, 1,
                         false},
        t_LateOutputCase{"OverAnEarlierOutputThenStopped", "service_time_limit_s 0.5\n", 800, true, 1, false},
        t_LateOutputCase{"EndingWithinTheBound", "service_time_limit_s 0.5\n", 50, true, 0, true},
        // The script's own bound leaves the job out.
        t_LateOutputCase{"UnderTheScriptsBound", "script_time_limit_s 0.5\n", 800, false, 0, true}),
    [](const ::testing::TestParamInfo<t_LateOutputCase> &info) { return std::string(info.param.name); });

// Settings or parts off by orders of magnitude fail the service before its
// heavy work, naming the setting and the value used (a value below a
// setting's minimum is clamped first), and the script goes on.
struct t_AbsurdCase
{
  const char *name;
  const char *service;
  const char *scene;
  const char *settings; // after set_service
  const char *named;    // in the error
};

class AbsurdInputs : public ServiceMode, public ::testing::WithParamInterface<t_AbsurdCase>
{
};

TEST_P(AbsurdInputs, FailTheServiceNamingTheSetting)
{
  const t_AbsurdCase &c = GetParam();
  InProcessRun run({"-s", script(std::string(c.scene) + "\nset_service('" + c.service + "')\n" + c.settings +
                                 "\nrun_service('out/" + c.name + "')\nprint('after')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), std::string("[run_service] service '") + c.service + "' failed: "))
      << run.err();
  EXPECT_TRUE(contains(run.err(), c.named)) << run.err();
  EXPECT_TRUE(contains(run.err(), "[lua] after"));
  EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "out"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, AbsurdInputs,
    ::testing::Values(
        t_AbsurdCase{"FilamentCubeOf100m", "FilamentSlicer", "emit(cube(100000), 0)", "",
                     "the part measures 100000 mm along x, more than 10 times bed_size_x_mm "},
        t_AbsurdCase{"FilamentShapes", "FilamentSlicer",
                     "for i = 1, 10001 do emit(translate(i % 100, 0, 0) * cube(0.5), 0) end", "",
                     "[FilamentSlicer] the scene holds 10001 shapes, more than the 10000 one job evaluates"},
        t_AbsurdCase{"FilamentNozzle", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('nozzle_diameter_mm_0', 0.0001)",
                     "nozzle_diameter_mm_0 0.001 would give 4.0e8 bead-wide cells per layer"},
        t_AbsurdCase{"FilamentNozzleWiderThanAnyBed", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('bed_size_x_mm', 0)\nset_setting_value('bed_size_y_mm', 0)\n"
                     "set_setting_value('nozzle_diameter_mm_0', 1e30)",
                     "nozzle_diameter_mm_0 1e+30 mm is wider than any bed (at most 10000 mm)"},
        t_AbsurdCase{"FilamentPixel", "FilamentSlicer", "emit(cube(200, 200, 1), 0)",
                     "set_setting_value('xy_mm_per_pixel', 0.001)",
                     "xy_mm_per_pixel 0.001 would give 4.0e10 pixels per layer"},
        // A raft of 100000 layers wrote 232 MB of G-code; 1e9 and a contour
        // offset of 1e6 hung; 1e30 failed in the polygon library, naming no
        // setting.
        t_AbsurdCase{"FilamentRaft", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('add_raft', true)\nset_setting_value('raft_layers', 100000)",
                     "raft_layers 100000 would give a raft of 1.0e5 layers (at most 100)"},
        t_AbsurdCase{"FilamentRaftOf1e9", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('add_raft', true)\nset_setting_value('raft_layers', 1e9)",
                     "raft_layers 1000000000 would give a raft of 1.0e9 layers (at most 100)"},
        t_AbsurdCase{"FilamentContourOffset", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('contour_offset_mm_0', 1e6)",
                     "contour_offset_mm_0 1e+06 would move the brush's contours by 1.0e6 mm (at most 100 mm, "
                     "out or in)"},
        t_AbsurdCase{"FilamentContourOffsetOf1e30", "FilamentSlicer", "emit(cube(20), 0)",
                     "set_setting_value('contour_offset_mm_0', -1e30)",
                     "contour_offset_mm_0 -1e+30 would move the brush's contours by -1.0e30 mm"},
        t_AbsurdCase{"FilamentContourOffsetPerLayer", "FilamentSlicer", "emit(cube(20), 1)",
                     "set_setting_value('contour_offset_mm_1', {[0] = 0.1, [10] = 5e5})",
                     "contour_offset_mm_1 500000 would move the brush's contours by 5.0e5 mm"},
        t_AbsurdCase{"ResinLayerHeight", "DLPSlicer", "emit(cube(20), 0)",
                     "set_setting_value('export_format', 'wow')\n"
                     "set_setting_value('z_layer_height_mm', 1e-7)",
                     "z_layer_height_mm 0.001 is 47 times thinner than xy_mm_per_pixel"},
        t_AbsurdCase{"ResinPixel", "DLPSlicer", "emit(cube(60, 100, 1), 0)",
                     "set_setting_value('export_format', 'wow')\n"
                     "set_setting_value('xy_mm_per_pixel', 0.001)",
                     "xy_mm_per_pixel 0.001 would give 6.0e9 pixels per layer"},
        t_AbsurdCase{
            "ResinCubeOf100m", "DLPSlicer", "emit(cube(100000), 0)", "",
            "Geometry exceeds bed size! (the part measures 100000 mm along x, more than bed_size_x_mm 68.04"},
        t_AbsurdCase{"SvgSlices", "SVGSlicer", "emit(cube(10, 10, 2000), 0)",
                     "set_setting_value('slice_thickness_mm', 1e-7)",
                     "slice_thickness_mm 0.001 would give 2.0e6 layers"},
        t_AbsurdCase{"SvgCubeOf100m", "SVGSlicer", "emit(cube(100000), 0)", "", "pixel_size_mm "},
        t_AbsurdCase{"LaserPixel", "LaserCutSlicer", "emit(cube(100, 100, 2), 0)",
                     "set_setting_value('xy_mm_per_pixel', 0.0001)",
                     "xy_mm_per_pixel 0.001 would give 1.0e10 pixels per layer"},
        t_AbsurdCase{"MeshVoxel", "MeshExportService", "emit(cube(100), 0)",
                     "set_setting_value('voxel_size_mm', 1e-6)",
                     "voxel_size_mm 0.01 would give 1.0e12 voxels"},
        t_AbsurdCase{"MeshSlicePixel", "MeshExportService", "emit(cube(100, 100, 1), 0)",
                     "set_setting_value('meshing_method', 3)\n"
                     "set_setting_value('pixel_size_mm', 1e-6)",
                     "pixel_size_mm 0.001 would give 1.0e10 pixels per layer"}),
    [](const ::testing::TestParamInfo<t_AbsurdCase> &i) { return std::string(i.param.name); });

// An implicit whose GLSL does not compile gave an empty shape without a
// word ("Nothing to slice!" at best).  Its report, with the script line that
// made it and the compiler's log, fails what needed the shape: the job (the
// script goes on, the run fails) or the measurement (the script stops).
struct t_BrokenImplicitCase
{
  const char *name;
  const char *use;  // line 4 of the script, after the implicit's emission
  const char *head; // what comes before the report on standard error
  bool goesOn;      // the script's next line runs
};

class BrokenImplicits : public ServiceMode, public ::testing::WithParamInterface<t_BrokenImplicitCase>
{
};

TEST_P(BrokenImplicits, FailWhatNeedsThemWithTheCompilersLog)
{
  const t_BrokenImplicitCase &c = GetParam();
  InProcessRun run(
      {"-s", script("emit(sphere(1), 1)\n"
                    "local s = implicit(v(-5, -5, -5, 0), v(5, 5, 5, 0), "
                    "'float distance(vec3 p)\\n{\\n  return length(p) - 4.0 +;\\n}\\n', 0.1, false)\n"
                    "emit(s, 0)\n" +
                    std::string(c.use) + "\nprint('after')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), std::string(c.head) +
                                      "[implicit] GLSL error from implicit referenced in line 2:\n(3)"))
      << run.err();
  EXPECT_EQ(contains(run.err(), "[lua] after"), c.goesOn) << run.err();
  EXPECT_FALSE(std::filesystem::exists(m_Home.path() + "out"));
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, BrokenImplicits,
    ::testing::Values(t_BrokenImplicitCase{"Filament", "set_service('FilamentSlicer')\nrun_service('out')",
                                           "[run_service] service 'FilamentSlicer' failed: ", true},
                      // The mesh export works on a copy of the scene.
                      t_BrokenImplicitCase{"MeshExport",
                                           "set_service('MeshExportService')\nrun_service('out')",
                                           "[run_service] service 'MeshExportService' failed: ", true},
                      t_BrokenImplicitCase{"Measurement", "print(volume_and_com(s)[1])", "", false}),
    [](const ::testing::TestParamInfo<t_BrokenImplicitCase> &i) { return std::string(i.param.name); });

// Service jobs run unbounded unless the user bounds them: the per-user key
// or the command-line option (which wins for its run) stops the job before
// its next step, naming the bound; the script goes on, and the stored key
// is kept.
TEST_F(ServiceMode, AJobPastTheUsersTimeLimitIsStoppedNamingTheLimit)
{
  const std::string out = m_Home.path() + "part.gcode";
  const std::string file =
      script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('part.gcode')\nprint('after')\n");
  m_Home.write(".brivo/brivo_settings.txt", "service_job_time_limit_s 1e-09\n");
  {
    InProcessRun run({"-s", file});
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(
        contains(run.err(), "[run_service] service 'FilamentSlicer' failed: the job was stopped after "))
        << run.err();
    EXPECT_TRUE(contains(run.err(), "past the time limit of 1e-09 s (service_job_time_limit_s)"))
        << run.err();
    EXPECT_TRUE(contains(run.err(), "[lua] after"));
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_TRUE(contains(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"),
                       "service_job_time_limit_s 1e-09\n"));
  {
    InProcessRun run({"--job_time_limit", "2e-09", "-s", file});
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(contains(run.err(), "past the time limit of 2e-09 s (--job_time_limit)")) << run.err();
  }
}

TEST_F(ServiceMode, StoppedStartKeepsTheUserSettings)
{
  std::string before = "selected_language es\nuse_plugins 1\n";
  m_Home.write(".brivo/brivo_settings.txt", before);
  InProcessRun run({"--version"});
  EXPECT_FALSE(run.created());
  EXPECT_EQ(run.status(), 0);
  EXPECT_TRUE(contains(run.out(), "2.5.3"));
  EXPECT_EQ(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"), before);
  InProcessRun bad({"-s", "x.lua", "--control"}); // a value switch without its value
  EXPECT_EQ(bad.status(), 1);
  EXPECT_TRUE(contains(bad.err(), "PARSE ERROR"));
}

TEST_F(ServiceMode, InteractiveScriptsHaveNoServiceFunctions)
{
  TestApplication app;
  char name[] = "Brivo";
  char *argv[] = {name, nullptr};
  LibOrnTest::CaptureStream err(std::cerr);
  ASSERT_TRUE(app.create(1, argv, "", 640, 480));
  app.m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
  app.loadModelFromFile(
      script("assert(run_service == nil and set_service == nil)\n"
             "assert(load ~= nil and bbox ~= nil and set_setting_value ~= nil)\nemit(sphere(1), 0)\n"),
      0);
  ASSERT_FALSE(app.m_Root.isNull());
  EXPECT_FALSE(app.m_Root->hasErrors()) << err.text();
  app.m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
}

// Service mode writes no file in the per-user folder: the plug-in loader
// made and removed its start marker there on every run, and reviewing an
// earlier crash rewrote the list of disabled plug-ins.  The crash is still
// reported, and its plug-in not loaded.
TEST_F(ServiceMode, WritesNoFileInThePerUserFolder)
{
  const std::string marker =
      m_Home.write(".brivo/plugin_start.999999999", "/crashed/Plugin.so\ninitialize\n");
  const auto entries = [this]() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(m_Home.brivoFolder())) {
      names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  InProcessRun run(
      {"-s", script("emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('part.gcode')\n")});
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_TRUE(contains(run.err(), "plugin '/crashed/Plugin.so' did not finish starting last time"))
      << run.err();
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(TestHome::read(marker), "/crashed/Plugin.so\ninitialize\n");
}

TEST_F(ServiceMode, PluginsOfThePerUserFolderLoadWithUsePluginsAndGoAtShutdown)
{
  const std::string folder = m_Home.brivoFolder() + "brivo-plugins/";
  m_Home.write(".brivo/brivo-plugins/.keep", "");
  for (const char *name : {"LuaHello.so", "GoodAlpha.so"}) {
    std::ifstream in(std::string(BRIVO_TEST_PLUGINS_DIR) + "/" + name, std::ios::binary);
    std::ofstream out(folder + name, std::ios::binary);
    out << in.rdbuf();
  }
  const std::string log = m_Home.path() + "plugins.log";
  setenv("BRIVO_TEST_PLUGIN_LOG", log.c_str(), 1);
  {
    // use_plugins off: the per-user folder is not looked into.
    InProcessRun off({"-s", script("assert(plugin_hello == nil)\nemit(Void)\n")});
    EXPECT_EQ(off.status(), 0) << off.err();
  }
  EXPECT_EQ(TestHome::read(log), "");
  m_Home.write(".brivo/brivo_settings.txt", "use_plugins 1\n");
  {
    InProcessRun on({"-s", script("print(plugin_hello())\nemit(Void)\n")});
    EXPECT_EQ(on.status(), 0) << on.err();
    EXPECT_TRUE(contains(on.err(), "[lua] hello from LuaHello")) << on.err();
  }
  unsetenv("BRIVO_TEST_PLUGIN_LOG");
  const std::string events = TestHome::read(log);
  EXPECT_TRUE(contains(events,
                       "dispose Alpha\ndispose LuaHello\ndestroy Alpha\nclose Alpha\ndestroy LuaHello\n"
                       "close LuaHello\n"))
      << events;
}

} // namespace
