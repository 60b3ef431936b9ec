#pragma once
// The text formats of the service descriptions: menu titles and
// descriptions of services, labels and tool-tips of their settings, titles of
// their setting groups.  Files (paths under the source's root, L the
// language code, S the service's name):
//   /tooltips/L/S/S.txt       first line: short name; the rest: description
//                             (no line feed: both get the whole text)
//   /tooltips/L/S/groups.txt  line pairs: group key, display text
//   /tooltips/L/S/B.txt       first line: label; the rest: tool-tip
//                             (no line feed: only the label)
// where B is the base name of a setting: "infill_type_12" has the base
// "infill_type" and the index "12" (letters and underscores, "_", digits),
// so every numbered setting of one kind shares one file.

#include "libcore/EnumerableSettings.h"

#include <map>
#include <string>
#include <vector>

class ApplicationService;

namespace ServiceDescriptions {

// Splits "<letters and _>_<digits>" into base and index; any other name is
// its own base with an empty index (false).
bool splitKey(const std::string &name, std::string &base, std::string &index);

// True for a setting the description files describe: not one whose flags
// are exactly e_Hidden (nothing shows it) and not one of the "Custom" group
// (a printer's own settings, labelled by its settings script).
bool isDescribed(const EnumerableSettings::t_setting_nfo &setting);

// Key / text pairs of a groups file; a key given twice keeps the later text,
// a last key without a text line gets the empty text.
std::map<std::string, std::string> parseGroups(const std::string &text);

// The three paths of a service's files.
std::string serviceFile(const std::string &language, const std::string &service);
std::string groupsFile(const std::string &language, const std::string &service);
std::string settingFile(const std::string &language, const std::string &service, const std::string &base);

// Applies a service description file's text (nothing for an empty text).
void applyServiceText(ApplicationService &service, const std::string &text);

// The texts the services have in their code (title, description, labels
// and tool-tips of the described settings, group titles).  A load of the
// local descriptions starts from them again: a language whose files lack a
// text (English has none for the settings) then shows the built-in text,
// not the one of the language shown before.
class BuiltInTexts
{
public:
  // Records the texts of the service registered as `name` the first time
  // (or when another object is registered under it), puts them back later.
  void keepOrRestore(const std::string &name, ApplicationService &service);

private:
  struct t_Setting
  {
    LibOrn::CppHelpers::SharedText key, label, tooltip;
  };
  struct t_Service
  {
    const ApplicationService *owner = nullptr;
    std::string shortName, description;
    std::vector<t_Setting> settings; // in key order
    std::map<std::string, std::string> groupTitles;
  };
  std::map<std::string, t_Service> m_Services;
};

} // namespace ServiceDescriptions
