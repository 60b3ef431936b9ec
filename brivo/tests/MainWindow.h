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

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

// An ASCII STL cube of side `size` mm with its lowest corner at (x, 0, 0).
inline std::string cubeStl(float x, float size)
{
  static const int c_Faces[12][3] = {{0, 3, 1}, {0, 2, 3}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                     {2, 7, 3}, {2, 6, 7}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  std::string text = "solid c\n";
  for (const auto &f : c_Faces) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      const int v = f[k];
      text += "   vertex " + std::to_string(x + size * float(v & 1)) + " " +
              std::to_string(size * float((v >> 1) & 1)) + " " + std::to_string(size * float((v >> 2) & 1)) +
              "\n";
    }
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid c\n";
}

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

// A person at the window's own file prompt: each frame of the prompt's loop
// does the next of the steps given, as GLFW would deliver them.  Once every
// step is done, a prompt still open after 60 frames is given up: the window
// is asked to close, which cancels the prompt, and finish() reports it (and
// lets the window go on).
class PromptPerson
{
public:
  explicit PromptPerson(PromptFileDialogs &prompt) : m_Prompt(prompt)
  {
    prompt.setEventSource([this]() { frame(); });
  }
  ~PromptPerson()
  {
    finish();
    m_Prompt.setEventSource(std::function<void()>()); // the window's own events again
  }
  PromptPerson(const PromptPerson &) = delete;
  PromptPerson &operator=(const PromptPerson &) = delete;

  // Waits two frames (the field takes the keyboard), then types one key a
  // frame.
  PromptPerson &type(const std::string &text)
  {
    pause(2);
    for (char c : text) {
      add([c]() {
        LibOrn::UIHelpers::SimpleUI::onKeyPressed(static_cast<unsigned char>(c));
        return true;
      });
    }
    return *this;
  }
  // Enter, pressed in one frame and released in the next (after two frames
  // for the field to take the keyboard).
  PromptPerson &enter()
  {
    pause(2);
    add([]() {
      LibOrn::UIHelpers::SimpleUI::onScanCodePressed(13);
      return true;
    });
    release([]() { LibOrn::UIHelpers::SimpleUI::onScanCodeUnpressed(13); });
    return *this;
  }
  // Waits until the window `name` is drawn and two frames more (a field that
  // takes the keyboard in a frame would take the click of that frame), then
  // clicks its last line (where its buttons sit), `lines` text line heights
  // right of its inner left edge.
  PromptPerson &click(const std::string &name, float lines)
  {
    sees(name);
    pause(2);
    auto at = std::make_shared<ImVec2>();
    add([name, lines, at]() {
      ImGuiWindow *w = ImGui::FindWindowByName(name.c_str());
      if (w == nullptr) {
        return true; // not seen (sees recorded the failure): nothing to click
      }
      *at = ImVec2(w->Pos.x + ImGui::GetStyle().WindowPadding.x + lines * ImGui::GetTextLineHeight(),
                   w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y / 2.0f);
      LibOrn::UIHelpers::SimpleUI::onMouseMotion(unsigned(at->x), unsigned(at->y));
      LibOrn::UIHelpers::SimpleUI::onMouseButtonPressed(unsigned(at->x), unsigned(at->y), 1, 1);
      return true;
    });
    release([at]() {
      LibOrn::UIHelpers::SimpleUI::onMouseButtonPressed(unsigned(at->x), unsigned(at->y), 1, 2);
    });
    return *this;
  }
  // Waits until the window `name` is drawn (records a failure when it is not
  // within 60 frames).
  PromptPerson &sees(const std::string &name)
  {
    auto frames = std::make_shared<int>(0);
    add([name, frames]() {
      ImGuiWindow *w = ImGui::FindWindowByName(name.c_str());
      if (w != nullptr && w->Active) {
        return true;
      }
      if (++*frames > 60) {
        ADD_FAILURE() << "the prompt shows no window \"" << name << "\"";
        return true;
      }
      return false;
    });
    return *this;
  }
  // Whether the window `name` is drawn when this step comes (after two
  // frames, to let a window that was closed go), into `drawn`.
  PromptPerson &looks(const std::string &name, bool &drawn)
  {
    pause(2);
    add([name, &drawn]() {
      ImGuiWindow *w = ImGui::FindWindowByName(name.c_str());
      drawn = w != nullptr && w->Active;
      return true;
    });
    return *this;
  }
  // How the window `name` held its content in the frame before this step:
  // how far it ran past the right edge of the window's work area, and how
  // far its last line (its buttons) ends below the window (pixels; 0 or
  // less: inside).
  struct t_Fit
  {
    bool seen = false;
    float pastRight = 0.0f;
    float pastBottom = 0.0f;
  };
  PromptPerson &measures(const std::string &name, t_Fit &fit)
  {
    pause(2);
    add([name, &fit]() {
      ImGuiWindow *w = ImGui::FindWindowByName(name.c_str());
      fit.seen = w != nullptr && w->Active;
      if (fit.seen) {
        fit.pastRight = w->DC.CursorMaxPos.x - w->WorkRect.Max.x;
        fit.pastBottom = w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y - w->InnerRect.Max.y;
      }
      return true;
    });
    return *this;
  }
  // True when the prompt ended by itself once every step was done (but the
  // release of the last key or button, which the prompt that ended never
  // sees); false when it ended before or the person gave up on it.
  ::testing::AssertionResult finish()
  {
    const bool ok = !m_GaveUp && (m_Steps.empty() || (m_Steps.size() == 1 && m_LastIsRelease));
    ::testing::AssertionResult result = ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    if (!ok) {
      result << (m_GaveUp ? "the prompt was given up" : "the prompt ended") << " with " << m_Steps.size()
             << " steps left";
    }
    m_Steps.clear();
    if (m_GaveUp) {
      glfwSetWindowShouldClose(LibOrn::UIHelpers::SimpleUI::glfw_window, GLFW_FALSE);
      m_GaveUp = false;
    }
    return result;
  }

private:
  void add(const std::function<bool()> &step)
  {
    m_Steps.push_back(step);
    m_LastIsRelease = false;
  }
  void release(const std::function<void()> &up)
  {
    m_Steps.push_back([up]() {
      up();
      return true;
    });
    m_LastIsRelease = true;
  }
  void pause(int frames)
  {
    auto left = std::make_shared<int>(frames);
    add([left]() { return --*left <= 0; });
  }
  void frame()
  {
    if (!m_Steps.empty()) {
      if (m_Steps.front()()) {
        m_Steps.pop_front();
      }
      m_Idle = 0;
    } else if (++m_Idle > 60 && !m_GaveUp) {
      m_GaveUp = true;
      glfwSetWindowShouldClose(LibOrn::UIHelpers::SimpleUI::glfw_window, GLFW_TRUE);
    }
  }

  PromptFileDialogs &m_Prompt;
  std::deque<std::function<bool()>> m_Steps;
  bool m_LastIsRelease = false; // the last step given releases a key or a button
  int m_Idle = 0;
  bool m_GaveUp = false;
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
  // The interface in `language` ("fr"), its translations read from the
  // build folder, picked as the Language menu picks it.
  void useLanguage(const std::string &language)
  {
    m_App->m_Localization.addTranslationsFromFile(language, std::string(BRIVO_BUILD_DIR) + "/tooltips/" +
                                                                language + "/interface.txt");
    ui().selectLanguage(language);
  }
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
