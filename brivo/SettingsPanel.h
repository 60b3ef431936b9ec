#pragma once
// Pieces of the settings panel that need no window: the quick search over
// setting records, the icon name, brush number and translated title of a
// settings group, and the normalisation of mixing ratios.  The panel itself is drawn by ViewUI
// (SettingsPanel.cpp, SettingWidgets.cpp).

#include "libcore/EnumerableSettings.h"

#include <string>
#include <unordered_map>
#include <vector>

// The quick search: a setting matches when one word of the search text
// occurs in its key, its label or one of its choices, ignoring case and the
// accents of the interface languages.  Texts that are not valid UTF-8 match
// nothing.  The folded form of every text seen is kept, so that searching a
// panel of thousands of settings costs no conversion after the first frame.
class SettingSearch
{
public:
  // Takes the words of `text` (split at white space); the same text again
  // changes nothing.
  void setText(const std::string &text);
  // True when the text holds at least one word.
  bool active() const { return !m_Words.empty(); }
  const std::vector<std::wstring> &words() const { return m_Words; }
  // True when one word occurs in one of the record's texts; false without
  // words.  Visibility is not considered here.
  bool matches(const EnumerableSettings::t_setting_nfo &s);
  // UTF-8 text decoded, accents folded, lower-cased; false (and `out`
  // empty) when the text is not valid UTF-8.
  static bool fold(const std::string &text, std::wstring &out);
  // Forgets the folded texts (they are otherwise kept for the program's run;
  // the set of setting texts is bounded).
  void clearCache() { m_Cache.clear(); }
  size_t cachedTexts() const { return m_Cache.size(); }

private:
  // The folded text, null when it is not valid UTF-8.
  const std::wstring *folded(const std::string &text);

  std::string m_Text;
  std::vector<std::wstring> m_Words;
  std::unordered_map<std::string, std::pair<bool, std::wstring>> m_Cache;
};

namespace SettingsPanel {
// The icon name of a group: for "<letters or _>_<digits>" the part before the
// last "_" (Brush_3 gives Brush), otherwise the whole name.
std::string groupIconName(const std::string &group);
// The brush number of a group "Brush_<digits>"; -1 for any other group and
// for numbers outside 0 to 255.
int brushGroupNumber(const std::string &group);
// The key a group title is translated by: the title without a trailing
// " <digits>" (Brush 3 gives Brush), or the whole title.
std::string groupTitleKey(const std::string &title);
// The title in the current language: the translation of its key, then the
// number it had (Brush 3 gives Pinceau 3 in French).
std::string translatedGroupTitle(const std::string &title);
// The title up to its last space (Brush 0 gives Brush), or the whole title.
std::string iconTooltip(const std::string &title);
// Clamps each of the `n` components to its bounds (when given) and makes
// them sum to 1: a component that would pass 1 takes what is left, later
// ones become 0, the last one always takes the remainder.
void normaliseRatios(float *values, int n, const float *mins, const float *maxs);
} // namespace SettingsPanel
