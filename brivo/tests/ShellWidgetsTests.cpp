// Pieces of the interface shell that need no window: the tool-tip widgets
// (in a headless interface context, on a scripted clock), the file dialogs
// and the URL opener (with stand-in programs on PATH), the measurement
// labels.

#include "brivo/FileDialogs.h"
#include "brivo/TooltipUI.h"
#include "brivo/UrlOpener.h"
#include "brivo/ViewUI.h"
#include "libservices/Localization.h"

#include "TestHome.h"

#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

using LibOrn::System::Time::ClockOverride;
using LibOrn::System::Time::ManualClock;

// A headless interface: frames without a window, one button under control.
class TooltipTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(m_Context); }

  // One frame at the clock's time with the pointer over the button or away;
  // returns whether the button was clicked.
  bool frame(bool over, bool pressed = false, const std::string &key = "help")
  {
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = over ? ImVec2(60, 40) : ImVec2(500, 500);
    io.MouseDown[0] = pressed;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("panel");
    ImGui::SetCursorPos(ImVec2(20, 30));
    m_Tooltip.newFrame();
    const bool clicked = m_Tooltip.Button("Run", key, "Runs it", ImVec2(100, 30));
    ImGui::End();
    ImGui::Render();
    return clicked;
  }
  bool shown() const { return m_Tooltip.shownThisFrame(); }

  ManualClock m_Clock{1000};
  ClockOverride m_Override{m_Clock};
  ImGuiContext *m_Context = nullptr;
  TooltipUI m_Tooltip{100, 100};
};

TEST_F(TooltipTest, ShowsAfterTheDelayOnly)
{
  frame(false);
  frame(true); // hovered: recorded and armed
  EXPECT_FALSE(shown());
  m_Clock.advance(50);
  frame(true);
  EXPECT_FALSE(shown());
  m_Clock.advance(51);
  frame(true);
  EXPECT_TRUE(shown());
  m_Clock.advance(500);
  frame(true);
  EXPECT_TRUE(shown()); // stays while hovered
  frame(false);
  EXPECT_FALSE(shown());
  EXPECT_EQ(m_Tooltip.recordedKey(), "");
}

TEST_F(TooltipTest, AShortHoverShowsNothing)
{
  frame(false);
  frame(true);
  m_Clock.advance(50);
  frame(false);
  EXPECT_FALSE(shown());
  m_Clock.advance(100);
  frame(false);
  EXPECT_FALSE(shown());
  EXPECT_EQ(m_Tooltip.recordedKey(), "");
}

TEST_F(TooltipTest, AClickHidesItUntilTheNextDelay)
{
  frame(false);
  frame(true);
  m_Clock.advance(101);
  frame(true);
  ASSERT_TRUE(shown());
  frame(true, true);
  EXPECT_TRUE(frame(true, false)); // released over the button: clicked
  EXPECT_FALSE(shown());
  frame(true);
  EXPECT_FALSE(shown());
  m_Clock.advance(101);
  frame(true);
  EXPECT_TRUE(shown());
}

TEST_F(TooltipTest, AnEmptyKeyNeverShows)
{
  frame(false, false, "");
  frame(true, false, "");
  m_Clock.advance(500);
  frame(true, false, "");
  frame(true, false, "");
  EXPECT_FALSE(shown());
}

TEST(Tooltip, ComposedTexts)
{
  struct t_Case
  {
    const char *name;
    const char *key;
    const char *tooltip;
    bool script;
    const char *text;
  };
  const t_Case cases[] = {
      {"setting", "layer_height_mm", "Height of a layer", false,
       "Height of a layer\n\nInternal name: layer_height_mm"},
      {"set by the script", "shells", "Walls", true,
       "Walls\n\n*Currently set by the script*\n\nInternal name: shells"},
      {"no help text", "brim", "", false, "Internal name: brim"},
      {"no help text, set by the script", "brim", "", true,
       "*Currently set by the script*\n\nInternal name: brim"},
      {"identifier key", "##Scale", "Changes the size", false, "Changes the size"},
      {"identifier key, no text", "##Scale", "", false, ""},
  };
  for (const t_Case &c : cases) {
    EXPECT_EQ(TooltipUI::composedText(c.key, c.tooltip, c.script), c.text) << c.name;
  }
}

TEST(MeasureLabel, IntegerPartsLineUp)
{
  struct t_Case
  {
    LibOrn::Math::v3f p;
    const char *label;
  };
  const t_Case cases[] = {
      {LibOrn::Math::v3f(-0.5f, 12.25f, 3.0f), " x: -0.50\n y: 12.25\n z:  3.00"},
      {LibOrn::Math::v3f(105.0f, 2.0f, -7.5f), " x: 105.00\n y:   2.00\n z:  -7.50"},
      {LibOrn::Math::v3f(0.0f, 0.0f, 0.0f), " x: 0.00\n y: 0.00\n z: 0.00"},
  };
  for (const t_Case &c : cases) {
    EXPECT_EQ(ViewUI::measureLabel(c.p), c.label);
  }
}

// Stand-in programs on PATH that record their argument vectors, one
// argument per line, and answer like the real ones.
class StandInPrograms : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Bin = m_Home.path() + "bin";
    mkdir(m_Bin.c_str(), 0700);
    const char *path = std::getenv("PATH");
    m_SavedPath = path != nullptr ? path : "";
    setenv("PATH", (m_Bin + ":" + m_SavedPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", m_SavedPath.c_str(), 1); }
  // A program `name` that writes its arguments to <home>/<name>.args, then
  // prints `answer` and exits with `status`.
  void program(const std::string &name, const std::string &answer, int status)
  {
    const std::string file = m_Bin + "/" + name;
    m_Home.write("bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                    m_Home.path() + name + ".args'\nprintf '%s\\n' '" + answer + "'\nexit " +
                                    std::to_string(status) + "\n");
    chmod(file.c_str(), 0700);
  }
  std::string arguments(const std::string &name) const
  {
    return TestHome::read(m_Home.path() + name + ".args");
  }

  TestHome m_Home;
  std::string m_Bin, m_SavedPath;
};

TEST_F(StandInPrograms, TheUrlOpenerPassesOneArgumentWithoutAShell)
{
  program("xdg-open", "", 3);
  // Text a shell would act on reaches the opener as one plain argument.
  const std::string url = "https://example.org/a b?c=1&d=$(touch " + m_Home.path() + "pwned);e";
  XdgUrlOpener().open(url);
  EXPECT_EQ(arguments("xdg-open"), url + "\n");
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.path() + "pwned").c_str()));
  ViewUI::openLink(m_Home.path() + "folder with blanks");
  EXPECT_EQ(arguments("xdg-open"), m_Home.path() + "folder with blanks\n");
}

TEST_F(StandInPrograms, ZenityDialogs)
{
  program("zenity", "/chosen/file.stl", 0);
  ASSERT_EQ(findExecutable("zenity"), m_Bin + "/zenity");
  ZenityFileDialogs zenity;
  EXPECT_EQ(zenity.openFile("Open File", "/models/a.stl", {"*.lua", "*.stl"}, false), "/chosen/file.stl");
  EXPECT_EQ(arguments("zenity"), "--file-selection\n--title=Open File\n--filename=/models/a.stl\n"
                                 "--file-filter=*.lua *.stl\n");
  zenity.saveFile("Save File", m_Home.path(), {"*.gcode"}, FileDialogs::t_NameCheck());
  EXPECT_EQ(arguments("zenity"),
            "--file-selection\n--save\n--confirm-overwrite\n--title=Save File\n--filename=" + m_Home.path() +
                "\n--file-filter=*.gcode\n");
  zenity.selectFolder("Save into folder", "");
  EXPECT_EQ(arguments("zenity"), "--file-selection\n--directory\n--title=Save into folder\n");
  // Cancelled: zenity ends with status 1.
  program("zenity", "", 1);
  EXPECT_EQ(zenity.openFile("Open File", "", {}, false), "");
  // The question before a run replaces an earlier stack: the path shown as
  // plain text (no markup), Cancel the default; status 0 is Replace.
  const std::string stack = "/out/<b>a&b</b>_slices_SVG";
  EXPECT_FALSE(zenity.confirmReplace("Replace the slices?", "This folder already holds slices:", stack));
  EXPECT_EQ(arguments("zenity"), "--question\n--title=Replace the slices?\n--text=This folder already holds "
                                 "slices:\n" +
                                     stack +
                                     "\n--no-markup\n--ok-label=Replace\n--cancel-label=Cancel\n"
                                     "--default-cancel\n");
  program("zenity", "", 0);
  EXPECT_TRUE(zenity.confirmReplace("Replace the slices?", "This folder already holds slices:", stack));
  // The program's save and open, in French: the titles in the interface
  // language, the save asking before it replaces a file.
  Localization french;
  french.addTranslation("fr", "Save File", "Enregistrer le fichier");
  french.addTranslation("fr", "Open File", "Ouvrir un fichier");
  french.addTranslation("fr", "Save into folder", "Enregistrer dans un dossier");
  french.setLanguage("fr");
  StaticLocalization::s_Localization = &french;
  setFileDialogs(std::make_shared<ZenityFileDialogs>(m_Bin + "/zenity"));
  saveFileDialog("/out/x.gcode", {"*.gcode"});
  EXPECT_EQ(arguments("zenity"),
            "--file-selection\n--save\n--confirm-overwrite\n--title=Enregistrer le fichier\n"
            "--filename=/out/x.gcode\n--file-filter=*.gcode\n");
  openFolderDialog("");
  EXPECT_EQ(arguments("zenity"), "--file-selection\n--directory\n--title=Enregistrer dans un dossier\n");
  setFileDialogs(nullptr);
  StaticLocalization::s_Localization = nullptr;
}

TEST(FileDialogs, TheProgramsDialogsGoThroughTheInstalledProvider)
{
  auto scripted = std::make_shared<ScriptedFileDialogs>();
  setFileDialogs(scripted);
  scripted->answer("/a.lua");
  EXPECT_EQ(openFileDialog({"*.lua"}), "/a.lua");
  EXPECT_EQ(saveFileDialog("/out/x.gcode", {"*.gcode"}), ""); // nothing left to answer: cancelled
  EXPECT_EQ(openFolderDialog("/out"), "");
  scripted->reply(true);
  EXPECT_TRUE(replaceStackDialog("/out/cube_slices_SVG"));
  EXPECT_FALSE(replaceStackDialog("/out/cube_slices_SVG")); // nothing left to reply: Cancel
  setFileDialogs(nullptr);
  ASSERT_EQ(scripted->m_Calls.size(), 5u);
  EXPECT_EQ(scripted->m_Calls[3].kind, "replace");
  EXPECT_EQ(scripted->m_Calls[3].title, "Replace the slices?");
  EXPECT_EQ(scripted->m_Calls[3].defaultPath, "/out/cube_slices_SVG");
  EXPECT_EQ(scripted->m_Calls[0].kind, "open");
  EXPECT_EQ(scripted->m_Calls[0].title, "Open File");
  EXPECT_EQ(scripted->m_Calls[0].defaultPath, "");
  EXPECT_EQ(scripted->m_Calls[1].title, "Save File");
  EXPECT_EQ(scripted->m_Calls[1].filters, (std::vector<std::string>{"*.gcode"}));
  EXPECT_EQ(scripted->m_Calls[2].kind, "folder");
  EXPECT_EQ(scripted->m_Calls[2].title, "Save into folder");
}

} // namespace
