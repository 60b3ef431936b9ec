#pragma once
// A main window session for the interface tests: a fresh HOME, the slicer
// application (with the test services) started interactively in a visible
// window under the virtual X server, and frames, clicks, keys and drops
// driven by the test through the window layer's callbacks, as GLFW would
// deliver them.  BRIVO_SCREENSHOT_DIR, when set, keeps the screenshots the
// tests take (for a person to look at).

#include "brivo/BrivoSlicerView.h"
#include "brivo/FileDialogs.h"

#include "TestHome.h"
#include "TestServices.h"

#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/UIHelpers/SimpleUI.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

// The process's working folder is `folder` while the object lives (the
// program resolves relative paths against it: the themes beside it, a
// script opened by a bare name in it).
class WorkingFolder
{
public:
  explicit WorkingFolder(const std::string &folder)
  {
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    m_Previous = cwd;
    EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  ~WorkingFolder() { EXPECT_EQ(chdir(m_Previous.c_str()), 0); }
  WorkingFolder(const WorkingFolder &) = delete;
  WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
  std::string m_Previous;
};

class MainWindowTest : public ::testing::Test
{
public:
  typedef LibOrn::Image::Image_generic<unsigned char, 3> t_Shot;

protected:
  void SetUp() override
  {
    m_Dialogs = std::make_shared<ScriptedFileDialogs>();
    setFileDialogs(m_Dialogs);
  }
  void TearDown() override
  {
    m_App.reset();
    setFileDialogs(nullptr);
  }

  // Creates and starts the application with `args` after the program name
  // (none: no command line).
  void start(const std::vector<std::string> &args = {})
  {
    m_App.reset(new TestApplication());
    m_App->m_PrinterRoot = m_PrinterRoot;
    ASSERT_TRUE(m_App->createWith(args.empty() ? nullptr : &args)) << m_Err.text();
    m_App->m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    ASSERT_TRUE(m_App->startRun());
  }
  BrivoSlicerView &ui() { return dynamic_cast<BrivoSlicerView &>(*m_App->m_View); }

  void frame(int n = 1)
  {
    for (int i = 0; i < n; ++i) {
      LibOrn::UIHelpers::SimpleUI::glfwRender();
    }
  }
  void move(unsigned x, unsigned y)
  {
    LibOrn::UIHelpers::SimpleUI::onMouseMotion(x, y);
    frame();
  }
  // A left click as a person makes it: move, press (one frame), release.
  void click(float x, float y)
  {
    namespace S = LibOrn::UIHelpers::SimpleUI;
    move(unsigned(x), unsigned(y));
    S::onMouseButtonPressed(unsigned(x), unsigned(y), 1, 1);
    frame();
    S::onMouseButtonPressed(unsigned(x), unsigned(y), 1, 2);
    frame();
  }
  void key(unsigned char k)
  {
    LibOrn::UIHelpers::SimpleUI::onKeyPressed(k);
    frame();
  }
  // An interface window of this frame (null when not drawn).
  ImGuiWindow *window(const std::string &name)
  {
    ImGuiWindow *w = ImGui::FindWindowByName(name.c_str());
    return w != nullptr && w->Active ? w : nullptr;
  }
  // The centre of the last line of a window, horizontally centred (where
  // its bottom button sits).
  ImVec2 bottomButton(ImGuiWindow *w)
  {
    return ImVec2(w->Pos.x + w->Size.x / 2.0f, w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y / 2.0f);
  }
  // The whole window with its interface, as the 'S' key saves it; kept as
  // `name` in BRIVO_SCREENSHOT_DIR when that is set.
  std::unique_ptr<t_Shot> shot(const std::string &name)
  {
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(chdir(m_Home.path().c_str()), 0);
    const std::string file = [&]() {
      ui().m_ScreenshotWithUIRequested = true;
      const int before = View::s_ScreenshotCounter;
      frame();
      char n[32];
      std::snprintf(n, sizeof(n), "shot%04d.png", View::s_ScreenshotCounter - 1);
      return View::s_ScreenshotCounter > before ? m_Home.path() + n : std::string();
    }();
    EXPECT_EQ(chdir(cwd), 0);
    std::unique_ptr<t_Shot> image;
    if (!file.empty()) {
      image.reset(dynamic_cast<t_Shot *>(LibOrn::Image::loadImage(file.c_str())));
      const char *dir = std::getenv("BRIVO_SCREENSHOT_DIR");
      if (dir != nullptr) {
        std::rename(file.c_str(), (std::string(dir) + "/" + name).c_str());
      }
    }
    return image;
  }

  TestHome m_Home;
  // TestApplication::m_PrinterRoot of start().
  std::string m_PrinterRoot;
  LibOrnTest::CaptureStream m_Err{std::cerr};
  LibOrnTest::CaptureStream m_Out{std::cout};
  std::shared_ptr<ScriptedFileDialogs> m_Dialogs;
  std::unique_ptr<TestApplication> m_App;
};
