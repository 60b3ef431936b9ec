// The settings panel: the groups of the selected service in rank order under
// one header, the quick search above them, the column of group icons that
// opens and closes groups, and the colour of each brush above its group.

#include "brivo/SettingsPanel.h"

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"
#include "brivo/ViewUI.h"

#include "libservices/ApplicationService.h"
#include "libservices/Localization.h"

#include "LibOrn/System/Time.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cwctype>
#include <sstream>
#include <stdexcept>

using LibOrn::UIHelpers::StyleManager;

// ---- Search ----------------------------------------------------------------------

bool SettingSearch::fold(const std::string &text, std::wstring &out)
{
  try {
    out = Localization::wstring2ascii(Localization::string2wstring(text));
  } catch (const std::exception &) {
    // Not UTF-8 (a label read from a damaged file, a key a plug-in made):
    // nothing can be found in it.
    out.clear();
    return false;
  }
  // Lower case comes after the accent folding and is done in place. Search words and setting texts
  // both pass through here, which is why matches() can compare them with a plain find().
  for (wchar_t &c : out) {
    c = wchar_t(std::towlower(std::wint_t(c)));
  }
  return true;
}

void SettingSearch::setText(const std::string &text)
{
  // Callers pass the text again on each frame and for each setting tested, so a repeat must keep
  // the words already split. Empty text falls through, which only clears an already short list.
  if (text == m_Text && !m_Text.empty()) {
    return;
  }
  m_Text = text;
  m_Words.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    std::wstring w;
    // A word that cannot be folded is dropped. If no word is left, matches() finds nothing, the
    // same as for an empty search.
    if (fold(word, w)) {
      m_Words.push_back(w);
    }
  }
}

// The returned pointer leads into the cache. An unordered_map keeps its elements in place when it
// grows, so matches() can collect several of these pointers while later calls still insert.
// clearCache() ends their life.
const std::wstring *SettingSearch::folded(const std::string &text)
{
  auto it = m_Cache.find(text);
  if (it == m_Cache.end()) {
    std::pair<bool, std::wstring> entry;
    // A failed conversion is stored too, with first set to false, so a bad text is not converted
    // again on the next frame.
    entry.first = fold(text, entry.second);
    it = m_Cache.emplace(text, std::move(entry)).first;
  }
  return it->second.first ? &it->second.second : nullptr;
}

bool SettingSearch::matches(const EnumerableSettings::t_setting_nfo &s)
{
  if (m_Words.empty()) {
    return false;
  }
  // Holds the folded key and label, plus the choices when the setting is a selection. Entries can
  // be null, so the loop below tests each one before searching in it.
  std::vector<const std::wstring *> candidates;
  candidates.reserve(2 + s.selections.size());
  candidates.push_back(folded(s.name));
  candidates.push_back(folded(s.label));
  if (s.type == EnumerableSettings::e_Select) {
    for (const std::string &choice : s.selections) {
      candidates.push_back(folded(choice));
    }
  }
  // One matching word is enough, and it may sit inside a longer one: "lay speed" finds a setting
  // labelled "Layer height" through "lay" alone.
  for (const std::wstring &word : m_Words) {
    for (const std::wstring *c : candidates) {
      if (c != nullptr && c->find(word) != std::wstring::npos) {
        return true;
      }
    }
  }
  return false;
}

// ---- Group names -------------------------------------------------------------------

namespace {

// Where `text` splits into a name and a number: the position of the last
// `separator` when digits alone follow it and something comes before it;
// npos otherwise.
size_t numberSeparator(const std::string &text, char separator)
{
  const size_t cut = text.rfind(separator);
  // Rejects a text with no separator, nothing before it or nothing after it. With '_', "Brush_12"
  // gives 5, while "_12" and "Brush_" give npos.
  if (cut == std::string::npos || cut == 0 || cut + 1 == text.size()) {
    return std::string::npos;
  }
  for (size_t i = cut + 1; i < text.size(); ++i) {
    // isdigit() is undefined for negative values, and bytes of UTF-8 text can be negative as char,
    // hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return std::string::npos;
    }
  }
  return cut;
}

} // namespace

namespace SettingsPanel {

std::string groupIconName(const std::string &group)
{
  const size_t cut = numberSeparator(group, '_');
  if (cut == std::string::npos) {
    return group;
  }
  // The part before the number must hold letters and underscores only. "my_group_2" gives
  // "my_group", but "v2_3" is returned whole because of the digit in "v2".
  for (size_t i = 0; i < cut; ++i) {
    const unsigned char c = static_cast<unsigned char>(group[i]);
    if (!std::isalpha(c) && c != '_') {
      return group;
    }
  }
  return group.substr(0, cut);
}

int brushGroupNumber(const std::string &group)
{
  static const std::string prefix = "Brush_";
  // The prefix must be followed by one to three digits. This limit also keeps n at 999 or less
  // below, so the sum cannot overflow.
  if (group.size() <= prefix.size() || group.compare(0, prefix.size(), prefix) != 0 ||
      group.size() > prefix.size() + 3) {
    return -1;
  }
  int n = 0;
  for (size_t i = prefix.size(); i < group.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(group[i]))) {
      return -1;
    }
    n = n * 10 + (group[i] - '0');
  }
  // Three digits can still exceed the range: "Brush_255" gives 255 and "Brush_256" gives -1.
  // Leading zeros are accepted, so "Brush_007" gives 7.
  return n <= 255 ? n : -1;
}

std::string groupTitleKey(const std::string &title)
{
  const size_t space = numberSeparator(title, ' ');
  return space == std::string::npos ? title : title.substr(0, space);
}

std::string translatedGroupTitle(const std::string &title)
{
  const std::string key = groupTitleKey(title);
  // The key is a leading part of the title, so its length marks where the rest begins. For "Brush
  // 3" the key is "Brush" and the rest is " 3", with its space.
  return tr(key) + title.substr(key.size());
}

std::string iconTooltip(const std::string &title)
{
  // Unlike groupTitleKey(), this cuts at the last space whatever follows it, so a last word that
  // is not a number is removed too.
  const size_t space = title.rfind(' ');
  return space == std::string::npos ? title : title.substr(0, space);
}

void normaliseRatios(float *values, int n, const float *mins, const float *maxs)
{
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    float &v = values[i];
    if (mins != nullptr) {
      v = std::max(v, mins[i]);
    }
    if (maxs != nullptr) {
      v = std::min(v, maxs[i]);
    }
    // sum is the share already given out. For 0.5, 0.7, 0.2 without bounds, the first stays 0.5,
    // the second would reach 1.2 and becomes 0.5, and the third gets 0. For 0.2, 0.3, 0.1 the last
    // is raised to 0.5. This step follows the clamping, so the remainder is not clamped again.
    if (sum + v > 1.0f || i == n - 1) {
      v = 1.0f - sum;
      sum = 1.0f;
    } else {
      sum += v;
    }
  }
}

} // namespace SettingsPanel

// ---- The panel -----------------------------------------------------------------------

void ViewUI::serviceActiveSettingGroups(std::vector<std::string> &groups, std::vector<std::string> &titles)
{
  // Both lists are emptied first, so without a service or an application the caller gets empty
  // lists and not those of an earlier call.
  groups.clear();
  titles.clear();
  ApplicationService *service = serviceAsApplicationService();
  if (service == nullptr || m_Application == nullptr) {
    return;
  }
  service->getGroupsSortedByRankFromScene(m_Application->m_Root, groups);
  for (const std::string &g : groups) {
    // Each group adds exactly one title, even when the service has none for it. The panel relies
    // on this, as it reads both lists with the same index.
    auto it = service->groupTitles().find(g);
    if (it == service->groupTitles().end()) {
      service->setGroupTitle(g, "");
      titles.emplace_back();
    } else {
      titles.push_back(SettingsPanel::translatedGroupTitle(it->second));
    }
  }
}

bool ViewUI::shouldShowSetting(const t_SettingPtr &setting)
{
  // The visible callback is optional; a setting without one counts as visible unless its hidden
  // flag is set. These tests come before the text search, so a hidden setting is not found by its
  // name.
  if (setting.isNull() || (setting->flags & EnumerableSettings::e_Hidden) != 0 ||
      (setting->visible && !setting->visible())) {
    return false;
  }
  if (!m_Search) {
    m_Search = std::make_shared<SettingSearch>();
  }
  const std::string text(m_SearchText, strnlen(m_SearchText, sizeof(m_SearchText)));
  // The search box shows its placeholder as ordinary content of m_SearchText, so that text has to
  // be turned back into an empty search here.
  m_Search->setText(text == tr("Search") ? std::string() : text);
  return m_Search->matches(*setting);
}

void ViewUI::imguiAdvancedSettings(const std::string &title, EnumerableSettings *settings,
                                   std::vector<std::string> &groups, std::vector<std::string> &titles)
{
  StyleManager &styles = StyleManager::get();
  const ImGuiStyle &style = ImGui::GetStyle();
  const float lh = ImGui::GetTextLineHeight();
  m_ButtonSize = 1.5f * lh;
  loadIcons();
  // Cleared before the header is drawn, so a folded panel leaves these records empty and not as
  // the previous frame filled them.
  m_PanelDrawnGroups.clear();
  m_PanelDrawnSettings.clear();
  m_ItemRects.clear();

  ImGui::SetNextItemOpen(true, ImGuiCond_FirstUseEver);
  // ImGui takes the identity of an item from the part after "###" alone, so the header keeps its
  // open state when the translated title changes.
  if (!ImGui::CollapsingHeader((tr(title) + "###_ADVS").c_str())) {
    return;
  }

  // Quick search.
  const std::string placeholder = tr("Search");
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.FramePadding.y);
  ImGui::PushItemWidth(-(m_ButtonSize + style.ItemSpacing.x));
  ImGui::InputText("##search_text", m_SearchText, 127, ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopItemWidth();
  recordItem("##search_text");
  // The placeholder is removed once the mouse is over the box, so typing starts from an empty
  // text, and it is put back when the mouse is elsewhere and the box is empty.
  if (ImGui::IsItemHovered()) {
    if (placeholder == m_SearchText) {
      m_SearchText[0] = '\0';
    }
  } else if (m_SearchText[0] == '\0') {
    std::snprintf(m_SearchText, 127, "%s", placeholder.c_str());
  }
  m_Tooltip.imguiSetTooltip("##_search_text", tr("Quick search settings"), false);
  if (m_SearchText[0] != '\0' && placeholder != m_SearchText) {
    ImGui::SameLine();
    styles.push("buttonErase");
    if (ImGui::Button("x##search", ImVec2(m_ButtonSize, 0.0f))) {
      m_SearchText[0] = '\0';
    }
    styles.pop();
  }
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.FramePadding.y);
  if (!m_Search) {
    m_Search = std::make_shared<SettingSearch>();
  }
  // Worked out after the erase button, so a click on it ends the search within the same frame.
  const bool searching = m_SearchText[0] != '\0' && placeholder != m_SearchText;
  m_Search->setText(searching ? std::string(m_SearchText) : std::string());

  // Icon column.
  const float iconSide = float(m_GroupIconSize) * lh;
  const ImVec4 onTint = styles.getColor("settingIcons", "ButtonActive");
  const ImVec4 offTint = styles.getColor("settingIcons", "WindowBg");
  auto textureOf = [](const t_Texture &t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t->texture()));
  };
  styles.push("settingIcons");
  ImGui::BeginGroup();
  std::vector<std::string> iconNames(groups.size());
  std::map<std::string, bool> drawn;
  for (size_t i = 0; i < groups.size(); ++i) {
    iconNames[i] = SettingsPanel::groupIconName(groups[i]);
    const std::string &name = iconNames[i];
    auto icon = m_GroupIcons.find(name);
    // Status is kept by icon name, not by group, so Brush_0 and Brush_1 share one entry and open
    // and close together.
    buttonStatus<false> &status = m_IconStatus[name];
    status.hasIcon = icon != m_GroupIcons.end();
    // hasIcon is set before this test because the settings column needs it for groups that get no
    // button here. drawn lets only the first group of each icon name draw the button.
    if (!status.hasIcon || !drawn.emplace(name, true).second) {
      continue;
    }
    const std::string tip = SettingsPanel::iconTooltip(i < titles.size() ? titles[i] : std::string());
    if (m_Tooltip.ButtonImage(textureOf(icon->second), name + "##UI", tip, ImVec2(iconSide, iconSide),
                              status.opened ? onTint : offTint)) {
      status.opened = !status.opened;
    }
    recordItem("icon:" + name);
  }
  auto all = m_GroupIcons.find("All");
  buttonStatus<false> &allStatus = m_IconStatus["All"];
  allStatus.hasIcon = all != m_GroupIcons.end();
  if (allStatus.hasIcon) {
    if (m_Tooltip.ButtonImage(textureOf(all->second), "allIconsOpened##UI", tr("Open all"),
                              ImVec2(iconSide, iconSide), allStatus.opened ? onTint : offTint)) {
      allStatus.opened = !allStatus.opened;
    }
    recordItem("icon:All");
  }
  ImGui::EndGroup();
  styles.pop();
  ImGui::SameLine();

  // Settings column.  The rows' own width (their widgets and labels; not
  // the script marks, placed from the window's right edge, nor the brush
  // colour picker, which takes the width it is given) sets the value column
  // of the panel's width.
  ImGui::BeginGroup();
  const float indent = m_ButtonSize + style.ItemSpacing.x;
  float rowsWidth = 0.0f;
  std::vector<t_SettingPtr> kept;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string &g = groups[i];
    kept.clear();
    if (settings != nullptr) {
      auto it = settings->groups().find(g);
      if (it != settings->groups().end()) {
        for (const auto &s : it->second) {
          // The visibility test in shouldShowSetting() is applied only during a search; otherwise
          // each setting of the group goes on to imguiAdvancedSetting().
          if (!searching || shouldShowSetting(s.second)) {
            kept.push_back(s.second);
          }
        }
      }
    }
    if (kept.empty()) {
      continue;
    }
    // A stable sort keeps settings of equal rank in the order the group lists them, so rows do not
    // change places between frames.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const t_SettingPtr &a, const t_SettingPtr &b) { return a->rank < b->rank; });
    const buttonStatus<false> &status = m_IconStatus[iconNames[i]];
    // A group is skipped only when it has an icon by which it can be reopened. A search or the
    // "All" icon shows closed groups too, without changing their own status.
    if (status.hasIcon && !status.opened && !searching && !allStatus.opened) {
      continue;
    }
    const std::string &groupTitle = i < titles.size() ? titles[i] : g;
    // The header is set open again on each frame, so a click on it does not fold the group for
    // good; the icons do that.
    ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    const bool open = ImGui::CollapsingHeader((groupTitle + "##_group_" + g).c_str());
    recordItem("group:" + g);
    m_PanelDrawnGroups.push_back(g);
    if (!open) {
      ImGui::NewLine();
      continue;
    }
    ImGui::Indent(indent);
    const int brush = SettingsPanel::brushGroupNumber(g);
    // The cast gives null for another kind of script host, and the brush colour is then left out.
    BrivoScriptHost *host = m_Application != nullptr
                                ? dynamic_cast<BrivoScriptHost *>(m_Application->scriptHost().raw())
                                : nullptr;
    if (brush >= 0 && host != nullptr && size_t(brush) < host->m_BrushColors.size()) {
      // A reference into the host's colours, so the assignment below changes the host directly.
      LibOrn::Math::Tuple<float, 3> &colour = host->m_BrushColors[size_t(brush)];
      const std::string label = tr("Brush color");
      if (!m_BrushColorPickerOpen[size_t(brush)]) {
        if (ImGui::ColorButton((label + "##_button_" + g).c_str(),
                               ImVec4(colour[0], colour[1], colour[2], 1.0f), ImGuiColorEditFlags_NoAlpha)) {
          m_BrushColorPickerOpen[size_t(brush)] = true;
        }
        recordItem("brushcolor:" + g);
        ImGui::SameLine();
        ImGui::TextUnformatted(label.c_str());
      } else {
        float rgb[3] = {colour[0], colour[1], colour[2]};
        if (ImGui::ColorPicker3((label + "##_picker_" + g).c_str(), rgb,
                                ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs)) {
          colour = LibOrn::Math::Tuple<float, 3>(rgb[0], rgb[1], rgb[2]);
        }
        recordItem("brushpicker:" + g);
        // The flag keeps the picker counted as hovered while one of its own parts is being
        // dragged. remoteUpdate() waits until the picker closes, so a drag does not call it for
        // each change of colour.
        if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
          m_BrushColorPickerOpen[size_t(brush)] = false;
          if (m_Application != nullptr) {
            m_Application->remoteUpdate();
          }
        }
      }
    }
    ImGui::Indent(indent);
    const float rowsLeft = ImGui::GetCursorScreenPos().x;
    for (const t_SettingPtr &s : kept) {
      // The right edge is reset before each row, so itemsRight() measures this row alone;
      // rowsWidth keeps the widest.
      m_Tooltip.resetItemsRight();
      imguiAdvancedSetting(s, g);
      rowsWidth = std::max(rowsWidth, m_Tooltip.itemsRight() - rowsLeft);
    }
    // Undoes the two Indent() calls above, one for the brush colour and one for the rows. They
    // must stay paired, or each following group would start further right.
    ImGui::Unindent(indent);
    ImGui::Unindent(indent);
    ImGui::NewLine();
  }
  ImGui::EndGroup();
  keepValueColumnWidth(settings, rowsWidth - m_MaxLabelWidth);
}

void ViewUI::keepValueColumnWidth(const EnumerableSettings *settings, float width)
{
  // Kept per service and only widened: the panel does not change its width
  // as groups open and close, and a service drawn once with all its groups
  // keeps room for all of them.
  if (settings != m_ValueColumnSettings) {
    m_ValueColumnSettings = settings;
    m_ValueColumnWidth = 0.0f;
  }
  // The half unit of slack keeps rounding differences from causing a new layout: with 200 held,
  // 200.4 is ignored and 201 is taken.
  if (width > m_ValueColumnWidth + 0.5f) {
    m_ValueColumnWidth = width;
    m_RelayoutPanel = true;
  }
}
