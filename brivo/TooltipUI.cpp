/*
 * Every widget is drawn through Dear ImGui and then, while it is still ImGui's last item, its key
 * goes to imguiSetTooltip, which decides whether the help text appears. One recorded key, one
 * armed flag and two timers serve all widgets of the object, so only one key at a time can own a
 * tool-tip. A clicked button or menu entry calls forget instead, which starts the wait again. The
 * help call has to follow its widget directly, because hovering is read from the last item.
 */
#include "brivo/TooltipUI.h"

#include "libservices/Localization.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include <algorithm>

using LibOrn::UIHelpers::StyleManager;

TooltipUI::TooltipUI(unsigned hoverDelay, unsigned showDelay)
    : m_HoverTimer(hoverDelay), m_ShowTimer(showDelay)
{
}

void TooltipUI::forget()
{
  // With the key empty, the next hovered item can record itself; with the flag down, its show
  // delay starts afresh.
  m_RecordedKey.clear();
  m_Armed = false;
}

bool TooltipUI::Button(const std::string &label, const std::string &key, const std::string &tooltip,
                       ImVec2 size)
{
  const bool clicked = ImGui::Button(label.c_str(), size);
  if (clicked) {
    forget();
  } else {
    imguiSetTooltip(key, tooltip, false);
  }
  return clicked;
}

bool TooltipUI::ButtonImage(ImTextureID texture, const std::string &key, const std::string &tooltip,
                            ImVec2 size, ImVec4 tint)
{
  // The key scopes the identifier, so two buttons showing the same texture stay separate items to
  // ImGui.
  ImGui::PushID(key.c_str());
  const bool clicked =
      ImGui::ImageButton(texture, size, ImVec2(0, 0), ImVec2(1, 1), -1, ImVec4(0, 0, 0, 0), tint);
  ImGui::PopID();
  if (clicked) {
    forget();
  } else {
    imguiSetTooltip(key, tooltip, false);
  }
  return clicked;
}

bool TooltipUI::ButtonTR(const std::string &label, const std::string &tooltip)
{
  const std::string translated = StaticLocalization::getTranslation(label);
  const bool clicked = ImGui::Button(translated.c_str());
  if (clicked) {
    forget();
  } else {
    imguiSetTooltip(translated, StaticLocalization::getTranslation(tooltip), false);
  }
  return clicked;
}

bool TooltipUI::MenuItem(const std::string &label, const std::string &key, const std::string &tooltip)
{
  const bool activated = ImGui::MenuItem(label.c_str(), nullptr, false, true);
  if (activated) {
    forget();
  } else {
    imguiSetTooltip(key, tooltip, false);
  }
  return activated;
}

void TooltipUI::Text(const std::string &text, const std::string &key, const std::string &tooltip)
{
  ImGui::Text("%s", text.c_str());
  imguiSetTooltip(key, tooltip, false);
}

bool TooltipUI::Checkbox(const std::string &label, bool &value, const std::string &key,
                         const std::string &tooltip)
{
  const bool changed = ImGui::Checkbox(label.c_str(), &value);
  imguiSetTooltip(key, tooltip, false);
  return changed;
}

bool TooltipUI::Combo(const std::string &label, const std::string &key, const std::string &tooltip,
                      int *current, const std::vector<std::string> &items, float width, bool scriptSet)
{
  std::vector<const char *> texts;
  texts.reserve(items.size());
  for (const std::string &i : items) {
    texts.push_back(i.c_str());
  }
  ImGui::PushItemWidth(width);
  const bool changed = ImGui::Combo(label.c_str(), current, texts.data(), int(texts.size()));
  ImGui::PopItemWidth();
  imguiSetTooltip(key, tooltip, scriptSet);
  imguiShowScriptDefined(scriptSet);
  return changed;
}

void TooltipUI::noteItemRight()
{
  m_ItemsRight = std::max(m_ItemsRight, ImGui::GetItemRectMax().x);
}

bool TooltipUI::imguiShowScriptDefined(bool scriptSet)
{
  noteItemRight();
  if (scriptSet) {
    // In a window 400 pixels wide with 16-pixel lines the marker starts at 400 - 7.5 * 16 = 280.
    ImGui::SameLine(ImGui::GetWindowWidth() - 7.5f * ImGui::GetTextLineHeight());
    ImGui::BulletText("%s", "");
  }
  return true;
}

// A part adds a blank line only when something precedes it: the key "width" with no help text and
// no script note gives just the internal name line.
std::string TooltipUI::composedText(const std::string &key, const std::string &tooltip, bool scriptSet)
{
  std::string text = tooltip;
  if (scriptSet) {
    if (!tooltip.empty()) {
      text += "\n\n";
    }
    text += "*" + StaticLocalization::getTranslation("Currently set by the script") + "*";
  }
  if (key.find("##") == std::string::npos) {
    if (!tooltip.empty() || scriptSet) {
      text += "\n\n";
    }
    text += StaticLocalization::getTranslation("Internal name") + ": " + key;
  }
  return text;
}

void TooltipUI::imguiSetTooltip(const std::string &key, const std::string &tooltip, bool scriptSet)
{
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && m_RecordedKey.empty()) {
    m_RecordedKey = key;
    m_HoverTimer.restart();
  }
  // The hover timer runs from the recording, not from the moment the pointer leaves. After a 50 ms
  // hover with both delays at 100 ms, the first call past the delay drops the record here, before
  // the show test below is reached.
  if (!hovered && m_HoverTimer.expired() && m_RecordedKey == key) {
    forget();
  }
  // The empty key needs its own test: with nothing recorded it would equal m_RecordedKey and pass.
  if (key.empty() || m_RecordedKey != key) {
    return;
  }
  if (!m_Armed) {
    m_ShowTimer.restart();
    m_Armed = true;
    return;
  }
  if (!m_ShowTimer.expired()) {
    return;
  }
  const std::string text = composedText(key, tooltip, scriptSet);
  StyleManager::get().push("tooltip");
  ImGui::BeginTooltip();
  ImGui::NewLine();
  ImGui::SameLine(ImGui::GetTextLineHeight());
  ImGui::Text("%s", text.c_str());
  ImGui::SameLine();
  // A 20-pixel line with a spacing of 8 leaves 20 - 16 = 4 pixels; a spacing above 10 would turn
  // negative and is held at 0.
  const float spacer = ImGui::GetTextLineHeight() - 2.0f * ImGui::GetStyle().ItemSpacing.x;
  ImGui::Dummy(ImVec2(spacer > 0.0f ? spacer : 0.0f, 0.0f));
  ImGui::EndTooltip();
  StyleManager::get().pop();
  m_ShownThisFrame = true;
}
