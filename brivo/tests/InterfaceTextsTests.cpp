// Every text the window asks to translate has an entry in the translation
// file of every language: the texts are read from the code (the calls of
// the translating functions, InterfaceTextScan.h) and from the program's
// own objects (the services' group titles and titles, the colours of the
// track previews, the stages of a job), never from a list kept by hand.

#include "InterfaceTextScan.h"
#include "TestHome.h"

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/SettingsPanel.h"
#include "libdlp/ImageSlicer/ResinPreviewColours.h"
#include "libfdm/ToolpathProcessor.h"
#include "libservices/ApplicationService.h"
#include "libservices/Localization.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using InterfaceTexts::Scanner;
using InterfaceTexts::t_Source;

namespace {

std::string joined(const std::set<std::string> &texts)
{
  std::string all;
  for (const std::string &t : texts) {
    all += "  \"" + t + "\"\n";
  }
  return all;
}

// ---- The scanner on code of its own ---------------------------------------------------------

const char *const c_Menu = R"(namespace {
struct t_Entry
{
  const char *label;
  const char *key;
  float x, y;
};
const t_Entry c_Entries[] = {{"Printer profiles", "profiles", 0, 0}, {"Plugin system", "plugins", 1, 1}};
std::string caption(const std::string &key)
{
  const std::string t = tr(key);
  return t;
}
} // namespace

void View::menu()
{
  // tr("In a comment")
  label(tr("File"));
  label(caption("Load#Gui"));
  label(tr("Two " "pieces\n"));
  for (const t_Entry &e : c_Entries) {
    item(tr(e.label));
  }
  item(tr(action->name()));
  item(tr(StaticLocalization::getTranslation("Quit")));
  item(tr(e.message()));
  show("Cannot load file", text);
}

void View::show(const std::string &title, const std::string &text)
{
  m_Title = title;
}

void View::draw()
{
  window(tr(m_Title));
  std::string why;
  if (!ok(why)) {
    note(tr(why.c_str()));
  }
}

bool ok(std::string &why)
{
  why = "No such file";
  return false;
}
)";

const char *const c_Actions = R"(class Action
{
public:
  virtual std::string name() const { return std::string(); }
};
class Pick : public Action
{
  std::string name() const override { return m_Flag ? "Pick surface" : "Pick point"; }
};
)";

TEST(InterfaceTextScan, FollowsWrappersMembersTablesAndReturnsAndNamesWhatItCannotFollow)
{
  const Scanner scanner({{"ui/Menu.cpp", c_Menu}, {"core/Action.h", c_Actions}});
  std::set<std::string> texts;
  for (const auto &t : scanner.texts()) {
    texts.insert(t.first);
  }
  EXPECT_EQ(joined(texts),
            joined({"Cannot load file", "File", "Load#Gui", "No such file", "Pick point", "Pick surface",
                    "Plugin system", "Printer profiles", "Quit", "Two pieces\n"}));
  EXPECT_EQ(scanner.texts().at("File"), "ui/Menu.cpp:19");
  // caption translates its parameter; show keeps it in a translated member.
  EXPECT_EQ(scanner.translators().at("caption"), std::set<int>{0});
  EXPECT_EQ(scanner.translators().at("show"), std::set<int>{0});
  ASSERT_EQ(scanner.runTimeSites().size(), 1u);
  EXPECT_EQ(scanner.runTimeSites()[0].file, "ui/Menu.cpp");
  EXPECT_EQ(scanner.runTimeSites()[0].line, 27);
  EXPECT_EQ(scanner.runTimeSites()[0].expression, "e.message()");
  EXPECT_EQ(scanner.returnedTexts("name"), (std::set<std::string>{"Pick point", "Pick surface"}));
}

// ---- The program's texts --------------------------------------------------------------------

// Where the texts of a call made at run time come from.
enum e_RunTimeTexts
{
  e_FreeText,         // a message or a plug-in's text: nothing to list
  e_PreviewColours,   // the path types of the filament preview
  e_ResinColours,     // the path types of the resin preview
  e_StepDescriptions, // the stages of the jobs, shown in the progress window
  e_ServiceTitles,    // a service's title, from its descriptions or its own
  e_GroupTitles,      // the title of a group of settings, by its key
  e_SettingChoices    // the choices of the services' choice settings
};

struct t_RunTimeSite
{
  const char *file;
  const char *expression;
  e_RunTimeTexts texts;
};

const t_RunTimeSite c_RunTimeSites[] = {
    {"brivo/SettingsPanel.cpp", "key", e_GroupTitles},
    {"brivo/SettingWidgets.cpp", "choice", e_SettingChoices},
    {"brivo/ViewUIPanels.cpp", "advancedLabel", e_ServiceTitles},
    {"brivo/ViewUIService.cpp", "m_Processor->currentProcessStepDescription()", e_StepDescriptions},
    {"libdlp/ImageSlicer/ImageSlicerPanel.cpp", "it->first", e_ResinColours},
    // The slicer's warnings, their numbers as "%s".
    {"libfdm/FilamentSlicer/FilamentSlicerProcessor.cpp", "key", e_FreeText},
    {"libfdm/FilamentSlicer/FilamentSlicerProcessor.cpp", "error.message()", e_FreeText},
    {"libfdm/FilamentSlicer/FilamentSlicerProcessor.cpp", "e.message()", e_FreeText},
    {"libfdm/FilamentSlicer/FilamentSlicerProcessorSaving.cpp", "m_GCodeWriter->startError()", e_FreeText},
    {"libfdm/FilamentSlicer/FilamentSlicerProcessorSaving.cpp", "error", e_FreeText},
    {"libfdm/FilamentSlicer/FilamentSlicerProcessorSaving.cpp", "e.message()", e_FreeText},
    {"libfdm/PathsPreviewers/FilamentSlicerPreviewerDraw.cpp", "it->first", e_PreviewColours},
    {"libfdm/PathsPreviewers/FilamentSlicerPreviewerDraw.cpp", "m_ToolTip.type", e_PreviewColours},
};

// Choice settings whose choices are names, shown as they are: the printer
// profiles' folders, file formats, sample counts.
const std::set<std::string> c_NamedChoices = {"printer", "export_format", "antialising_level"};

class ProgramTexts : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_Scanner = std::make_unique<Scanner>(InterfaceTexts::librarySources(BRIVO_SOURCE_ROOT));
    s_Asked = s_Scanner->texts();
    const auto ask = [](const std::string &text, const std::string &where) {
      if (!text.empty()) {
        s_Asked.emplace(text, where);
      }
    };
    // The texts of the calls made at run time (c_RunTimeSites), by kind.
    for (const auto &c : ApplicationServiceProcessor::m_PreviewColors) {
      ask(c.first, "the filament preview's colours");
    }
    for (const auto &c : resinPreviewColours()) {
      ask(c.first, "the resin preview's colours");
    }
    for (const t_ToolpathStage &stage : ToolpathProcessor::stageTable()) {
      ask(stage.description, "the toolpath stages");
    }
    for (const std::set<std::string> &texts :
         {s_Scanner->returnedTexts("currentProcessStepDescription"), s_Scanner->recordTexts("t_SubStep"),
          s_Scanner->assignedTexts("description")}) {
      for (const std::string &t : texts) {
        ask(t, "the jobs' steps");
      }
    }
    // The services, as the window lists them: their titles and the titles
    // of their settings groups (translated by their key: Brush 3 by Brush).
    TestHome home;
    BrivoSlicerApplication app;
    app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
    app.createServices();
    for (const auto &s : app.m_Services) {
      ask(s.second->getShortName(), "the title of " + s.first);
      for (const auto &setting : s.second->settings()) {
        const std::string key = setting.second->name.str();
        if (c_NamedChoices.count(key) == 0 && (setting.second->flags & EnumerableSettings::e_Hidden) == 0) {
          for (const std::string &choice : setting.second->selections) {
            ask(choice, "a choice of " + s.first + " " + key);
          }
        }
      }
      for (const auto &g : s.second->groups()) {
        auto title = s.second->groupTitles().find(g.first);
        ask(SettingsPanel::groupTitleKey(title != s.second->groupTitles().end() ? title->second : g.first),
            "a group title of " + s.first);
      }
    }
    for (const std::string &language : s_Tables.getSupportedLanguages()) {
      s_Tables.addTranslationsFromFile(language, std::string(BRIVO_SOURCE_ROOT) + "/resources/tooltips/" +
                                                     language + "/interface.txt");
    }
  }
  static void TearDownTestSuite() { s_Scanner.reset(); }

  static std::unique_ptr<Scanner> s_Scanner;
  static std::map<std::string, std::string> s_Asked; // text -> where it is asked
  static Localization s_Tables;
};

std::unique_ptr<Scanner> ProgramTexts::s_Scanner;
std::map<std::string, std::string> ProgramTexts::s_Asked;
Localization ProgramTexts::s_Tables;

// A call whose text the code does not give must say here where its texts
// come from; a site said here that the code no longer has goes.
TEST_F(ProgramTexts, EveryTextMadeAtRunTimeIsAccountedFor)
{
  std::set<std::string> found, declared;
  for (const InterfaceTexts::t_Site &site : s_Scanner->runTimeSites()) {
    found.insert(site.file + " " + site.expression);
  }
  for (const t_RunTimeSite &site : c_RunTimeSites) {
    declared.insert(std::string(site.file) + " " + site.expression);
  }
  EXPECT_EQ(joined(found), joined(declared));
  // The scan sees the window: its menus, the settings panel, the services' windows.
  for (const char *text : {"Load model (stl/lua)", "Search", "Paths preview", "Contour preview", "Tweaks"}) {
    EXPECT_EQ(s_Asked.count(text), 1u) << text;
  }
}

TEST_F(ProgramTexts, EveryTextTheWindowAsksForHasAnEntryInEveryLanguage)
{
  for (const std::string &language : s_Tables.getSupportedLanguages()) {
    std::string missing;
    for (const auto &text : s_Asked) {
      if (!s_Tables.hasTranslation(language, text.first)) {
        missing += "  \"" + text.first + "\" (" + text.second + ")\n";
      }
    }
    EXPECT_EQ(missing, "") << "no entry in resources/tooltips/" << language << "/interface.txt";
  }
}

// The printf conversions of a text, in order ("%s", "%.2f", "%d"): a
// translation must keep those of its key, or the values land in the wrong
// place (or read what is not there).
std::string conversions(const std::string &text)
{
  std::string found;
  for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    size_t end = i + 1;
    while (end < text.size() && std::string("-+ #0123456789.lhz").find(text[end]) != std::string::npos) {
      ++end;
    }
    if (end < text.size()) {
      found += text.substr(i, end - i + 1) + " ";
      i = end;
    }
  }
  return found;
}

TEST_F(ProgramTexts, TranslationsKeepTheConversionsOfTheirKeyAndNoKeyIsAComment)
{
  for (const auto &text : s_Asked) {
    // A key line holding "##" is a comment of the file: such a text can
    // never be translated.
    EXPECT_EQ(text.first.find("##"), std::string::npos) << text.first << " (" << text.second << ")";
    EXPECT_EQ(text.first.find('\n'), std::string::npos) << text.first << " (" << text.second << ")";
    for (const std::string &language : s_Tables.getSupportedLanguages()) {
      if (s_Tables.hasTranslation(language, text.first)) {
        const std::string translated = s_Tables.getTranslation(language, text.first);
        EXPECT_EQ(conversions(translated), conversions(text.first)) << language << ": " << text.first;
        EXPECT_FALSE(translated.empty()) << language << ": " << text.first;
      }
    }
  }
}

} // namespace
