// The description files shipped for each language describe every setting and
// group that the services' panels show: a file for every setting's base
// name, an entry of groups.txt for every group, each well formed, and no
// file for a setting that no service has (a renamed key leaves its old file
// behind and its row in English).  The settings and groups are read from the
// services' registries (ShownSettings.h), never from a list kept by hand.

#include "ShownSettings.h"
#include "TestHome.h"

#include "brivo/ServiceDescriptions.h"
#include "libservices/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using ShownSettings::t_Shown;

// Why `text` is not a well-formed description file ("" when it is): UTF-8,
// line feeds only, a first line that is a label, and no line feed at the end
// (the loader keeps it in the tool-tip, which then ends with an empty line).
std::string malformation(const std::string &text)
{
  try {
    Localization::string2wstring(text);
  } catch (const std::exception &) {
    return "not UTF-8";
  }
  if (text.find('\r') != std::string::npos) {
    return "a carriage return (files use line feeds only)";
  }
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) {
    return "a byte-order mark";
  }
  const std::string first = text.substr(0, text.find('\n'));
  if (first.find_first_not_of(' ') == std::string::npos) {
    return "an empty first line";
  }
  if (text.back() == '\n') {
    return "a line feed at the end";
  }
  return "";
}

class DescriptionFiles : public ::testing::TestWithParam<const char *>
{
protected:
  static void SetUpTestSuite() { s_Shown = std::make_unique<t_Shown>(ShownSettings::shownSettings()); }
  static void TearDownTestSuite() { s_Shown.reset(); }

  static std::string languageFolder()
  {
    return std::string(BRIVO_SOURCE_ROOT) + "/resources/tooltips/" + GetParam();
  }
  static std::string folder(const std::string &service) { return languageFolder() + "/" + service + "/"; }
  // The groups.txt of a service, parsed; `problem` says what is wrong with it.
  static std::map<std::string, std::string> groupsOf(const std::string &service, std::string &problem)
  {
    const std::string file = folder(service) + "groups.txt";
    if (!std::filesystem::exists(file)) {
      problem = "missing";
      return {};
    }
    const std::string text = TestHome::read(file);
    problem = malformation(text.substr(0, text.find_last_not_of('\n') + 1));
    return ServiceDescriptions::parseGroups(text);
  }

  static std::unique_ptr<t_Shown> s_Shown;
};

std::unique_ptr<t_Shown> DescriptionFiles::s_Shown;

TEST_P(DescriptionFiles, EveryShownSettingAndGroupHasAWellFormedDescription)
{
  ASSERT_EQ(s_Shown->services.size(), 5u);
  std::string missing;
  for (const ShownSettings::t_Setting &s : s_Shown->settings) {
    const std::string file = folder(s.service) + s.base + ".txt";
    const std::string name = s.service + "/" + s.base + ".txt (" + s.label + ")";
    if (!std::filesystem::exists(file)) {
      missing += "  " + name + ": missing\n";
      continue;
    }
    const std::string text = TestHome::read(file);
    std::string problem = malformation(text);
    const size_t lf = text.find('\n');
    if (problem.empty() && !s.tooltip.empty() &&
        (lf == std::string::npos || text.find_first_not_of("\n ", lf) == std::string::npos)) {
      problem = "no tool-tip, though the English setting has one";
    }
    if (!problem.empty()) {
      missing += "  " + name + ": " + problem + "\n";
    }
  }
  std::map<std::string, std::map<std::string, std::string>> groups;
  for (const std::string &service : s_Shown->services) {
    std::string problem;
    groups[service] = groupsOf(service, problem);
    if (!problem.empty()) {
      missing += "  " + service + "/groups.txt: " + problem + "\n";
    }
  }
  for (const ShownSettings::t_Group &g : s_Shown->groups) {
    auto entry = groups[g.service].find(g.base);
    if (entry == groups[g.service].end() || entry->second.find_first_not_of(' ') == std::string::npos) {
      missing += "  " + g.service + "/groups.txt: no title for " + g.base + " (" + g.title + ")\n";
    }
  }
  EXPECT_EQ(missing, "") << "in resources/tooltips/" << GetParam();
}

TEST_P(DescriptionFiles, NoFileDescribesASettingOrGroupTheServicesLack)
{
  std::set<std::string> expected; // "service/file"
  for (const std::string &service : s_Shown->services) {
    expected.insert(service + "/" + service + ".txt");
    expected.insert(service + "/groups.txt");
  }
  for (const ShownSettings::t_Setting &s : s_Shown->settings) {
    expected.insert(s.service + "/" + s.base + ".txt");
  }
  std::string stale;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(languageFolder())) {
    const std::string relative = std::filesystem::relative(entry.path(), languageFolder()).string();
    if (entry.is_directory()) {
      if (std::find(s_Shown->services.begin(), s_Shown->services.end(), relative) ==
          s_Shown->services.end()) {
        stale += "  " + relative + "/: no such service\n";
      }
    } else if (relative != "interface.txt" && expected.count(relative) == 0) {
      stale += "  " + relative + "\n";
    }
  }
  std::set<std::string> groupBases;
  for (const ShownSettings::t_Group &g : s_Shown->groups) {
    groupBases.insert(g.service + "/" + g.base);
  }
  for (const std::string &service : s_Shown->services) {
    std::string problem;
    for (const auto &g : groupsOf(service, problem)) {
      if (groupBases.count(service + "/" + g.first) == 0) {
        stale += "  " + service + "/groups.txt: " + g.first + "\n";
      }
    }
  }
  EXPECT_EQ(stale, "") << "in resources/tooltips/" << GetParam() << ", describing nothing";
}

INSTANTIATE_TEST_SUITE_P(Languages, DescriptionFiles, ::testing::Values("fr", "es"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

} // namespace
