// One row of the settings panel: the widget of a setting by its type, its
// help text and script mark, and for settings that may vary with height or
// over space the small buttons that open, close and discard those values
// (the editors themselves draw in the 3D view).

#include "brivo/SettingsPanel.h"
#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "brivo/FieldEditingContext.h"
#include "brivo/PerLayerEditingContext.h"
#include "brivo/PickFrameEditingContext.h"

#include "libcsgtree_lua/Tweak.h"
#include "libservices/Localization.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

using LibOrn::UIHelpers::StyleManager;
typedef EnumerableSettings ES;

namespace {

bool boxEmpty(const View::t_Box &b)
{
  for (int i = 0; i < 3; ++i) {
    if (!(b.mins[i] < b.maxs[i])) {
      return true;
    }
  }
  return false;
}

// The value brought within the bounds the record gives, every frame (also a
// value a script or a settings file set out of range).
template <class T> void clampToBounds(const ES::t_setting_nfo &s)
{
  T &v = *static_cast<T *>(s.rawptr);
  if (s.rawptr_min != nullptr) {
    v = std::max(v, *static_cast<const T *>(s.rawptr_min));
  }
  if (s.rawptr_max != nullptr) {
    v = std::min(v, *static_cast<const T *>(s.rawptr_max));
  }
}

bool hasKeys(const ES::t_setting_nfo &s)
{
  return !s.key_values.empty() || !s.rare().key_ratios.empty();
}

// The x of the small buttons, from the start of the settings column.
float positionA()
{
  return ImGui::GetStyle().ItemSpacing.x;
}
float positionB(float buttonSize)
{
  return ImGui::GetStyle().ItemSpacing.x + buttonSize + ImGui::GetStyle().ItemInnerSpacing.x;
}

} // namespace

// ---- Editors ---------------------------------------------------------------------------

void ViewUI::openSettingEditor(e_EditorKind kind, const t_SettingPtr &setting)
{
  if (setting.isNull()) {
    return;
  }
  if (m_MakeEditor) {
    closeEditingContext();
    EditingContext *editor = m_MakeEditor(*this, kind, setting);
    if (editor != nullptr) {
      replaceEditingContext(editor);
      m_PanelEditor = editor;
      m_PanelEditorKind = int(kind);
    }
    return;
  }
  switch (kind) {
  case e_PerLayerEditor:
    startEditingContext<PerLayerEditingContext>(setting);
    break;
  case e_FieldEditor:
    startEditingContext<FieldEditingContext>(setting);
    break;
  case e_PickFrameEditor:
    startEditingContext<PickFrameEditingContext>(setting);
    break;
  }
}

void ViewUI::openTweakEditor(e_EditorKind kind, const LibOrn::Memory::Pointer::AutoPtr<Tweak> &tweak)
{
  if (tweak.isNull()) {
    return;
  }
  if (m_MakeEditor) {
    openSettingEditor(kind, tweak->m_SettingNfo);
  } else if (kind == e_FieldEditor) {
    startEditingContext<FieldEditingContext>(tweak);
  } else if (kind == e_PickFrameEditor) {
    startEditingContext<PickFrameEditingContext>(tweak);
  }
}

int ViewUI::openEditorKind() const
{
  EditingContext *open = m_EditingContext.get();
  if (open == nullptr) {
    return -1;
  }
  if (open == m_PanelEditor) {
    return m_PanelEditorKind;
  }
  if (dynamic_cast<PerLayerEditingContext *>(open) != nullptr) {
    return e_PerLayerEditor;
  }
  if (dynamic_cast<FieldEditingContext *>(open) != nullptr) {
    return e_FieldEditor;
  }
  if (dynamic_cast<PickFrameEditingContext *>(open) != nullptr) {
    return e_PickFrameEditor;
  }
  return -1;
}

// ---- Rows ------------------------------------------------------------------------------------

void ViewUI::imguiAdvancedSetting(const t_SettingPtr &setting, const std::string &group)
{
  ES::t_setting_nfo &s = *setting;
  if ((s.flags & ES::e_Hidden) != 0 || (s.visible && !s.visible())) {
    return;
  }
  m_PanelDrawnSettings.push_back(s.name);
  StyleManager &styles = StyleManager::get();
  const bool byScript = s.set_by_script;
  if (byScript) {
    styles.push("settingSetByScript");
  }
  if (!s.selections.empty()) {
    int *index = static_cast<int *>(s.rawptr);
    // The choices stay English in the registry (scripts and settings files
    // name them so); only the list shows them translated.  A name without
    // an entry (a printer, a file format) shows as it is.
    std::vector<std::string> shown;
    shown.reserve(s.selections.size());
    for (const std::string &choice : s.selections) {
      shown.push_back(tr(choice));
    }
    if (index != nullptr &&
        m_Tooltip.Combo(s.label.str() + "##" + group, s.name, s.tooltip, index, shown,
                        float(int(10.0f * ImGui::GetTextLineHeight())), byScript) &&
        s.on_change != nullptr) {
      s.on_change(s.on_change_data);
    }
  } else if (boxEmpty(m_TightBox) || (s.flags & (ES::e_CanBePerLayer | ES::e_CanBeField)) == 0) {
    imguiSingleSetting(setting);
  } else if (s.type == ES::e_Float || s.type == ES::e_Int || s.type == ES::e_Bool || s.type == ES::e_Ratios) {
    if (isActiveEditingContext(setting.raw())) {
      imguiAdvancedSetting_EditingContext_being_edited(setting);
    } else {
      imguiAdvancedSetting_could_be_edited(setting);
    }
  }
  if (byScript) {
    styles.pop();
  }
}

bool ViewUI::imguiSingleSetting(const t_SettingPtr &setting)
{
  ES::t_setting_nfo &s = *setting;
  StyleManager &styles = StyleManager::get();
  const float lh = ImGui::GetTextLineHeight();
  const float W = 5.0f * lh;
  const std::string id = s.label.str() + "##_main_" + s.name.str();
  bool drawn = true;
  switch (s.type) {
  case ES::e_Float:
    drawn = s.rawptr != nullptr;
    if (drawn) {
      ImGui::PushItemWidth(W);
      ImGui::InputFloat(id.c_str(), static_cast<float *>(s.rawptr), 0.0f, 0.0f, "%.4g");
      ImGui::PopItemWidth();
      clampToBounds<float>(s);
    }
    break;
  case ES::e_Int:
    drawn = s.rawptr != nullptr;
    if (drawn) {
      ImGui::PushItemWidth(W);
      ImGui::InputInt(id.c_str(), static_cast<int *>(s.rawptr), 1, 100);
      ImGui::PopItemWidth();
      clampToBounds<int>(s);
    }
    break;
  case ES::e_Bool: {
    bool *v = static_cast<bool *>(s.rawptr);
    if (v == nullptr) {
      drawn = false;
      break;
    }
    if (ImGui::Checkbox(id.c_str(), v) && s.rare().on_click) {
      s.rare().on_click();
    }
    break;
  }
  case ES::e_Ratios: {
    float *v = static_cast<float *>(s.rawptr);
    const int n = s.num_components;
    if (v == nullptr || n < 2) {
      return false;
    }
    switch (std::min(n, 5)) {
    case 2:
      ImGui::PushItemWidth(W);
      ImGui::InputFloat2(id.c_str(), v, "%.2g");
      break;
    case 3:
      ImGui::PushItemWidth(1.5f * W);
      ImGui::InputFloat3(id.c_str(), v, "%.2g");
      break;
    case 4:
      ImGui::PushItemWidth(2.0f * W);
      ImGui::InputFloat4(id.c_str(), v, "%.2g");
      break;
    default:
      ImGui::PushItemWidth(2.0f * W);
      ImGui::InputFloat4(("##_main_" + s.name.str()).c_str(), v, "%.2g");
      ImGui::PopItemWidth();
      ImGui::SameLine();
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() - ImGui::GetStyle().ItemSpacing.x);
      ImGui::PushItemWidth(0.5f * W);
      ImGui::InputFloat(id.c_str(), v + 4, 0.0f, 0.0f, "%.2g", ImGuiInputTextFlags_ReadOnly);
      break;
    }
    ImGui::PopItemWidth();
    SettingsPanel::normaliseRatios(v, std::min(n, 5), static_cast<const float *>(s.rawptr_min),
                                   static_cast<const float *>(s.rawptr_max));
    break;
  }
  case ES::e_Field: {
    const bool editing = isActiveEditingContext(setting.raw());
    styles.push(editing ? "buttonEdit" : "button");
    const bool pressed = ImGui::Button(id.c_str(), ImVec2(lh + m_MaxLabelWidth, 0.0f));
    recordItem(id);
    if (pressed) {
      if (editing) {
        closeEditingContext();
      } else {
        openSettingEditor(e_FieldEditor, setting);
      }
    }
    styles.pop();
    break;
  }
  case ES::e_Button: {
    // The gear sits in the row's margin, at position B.
    const float column = ImGui::GetCursorPosX() - 2.0f * (m_ButtonSize + ImGui::GetStyle().ItemSpacing.x);
    const float rowY = ImGui::GetCursorPosY();
    if (ImGui::Button(id.c_str(), ImVec2(lh + m_MaxLabelWidth, 0.0f)) && s.rare().on_click) {
      s.rare().on_click();
    }
    recordItem(id);
    if ((s.flags & ES::e_HasParameters) != 0) {
      m_Tooltip.imguiSetTooltip(s.name, s.tooltip, s.set_by_script);
      m_Tooltip.imguiShowScriptDefined(s.set_by_script);
      const ImVec2 back = ImGui::GetCursorPos();
      ImGui::SetCursorPos(ImVec2(column + positionB(m_ButtonSize), rowY));
      ImGui::PushID(("##_main_" + s.name.str()).c_str());
      auto gear = m_GroupIcons.find("Gear");
      StyleManager &st = StyleManager::get();
      const ImVec4 tint = st.getColor("settingIcons", s.rare().parameters_open ? "ButtonActive" : "WindowBg");
      bool pressed = false;
      if (gear != m_GroupIcons.end()) {
        pressed = m_Tooltip.ButtonImage(
            reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gear->second->texture())),
            "##_params_" + s.name.str(), tr("Modify parameters"), ImVec2(lh, lh), tint);
      } else {
        // Without the icon the toggle is a small text button, "+" to show the
        // parameters and "-" to hide them.
        pressed = m_Tooltip.Button(s.rare().parameters_open ? "-###_params" : "+###_params",
                                   "##_params_" + s.name.str(), tr("Modify parameters"), ImVec2(lh, 0.0f));
      }
      recordItem("##_params_" + s.name.str());
      if (pressed) {
        s.editRare().parameters_open = !s.rare().parameters_open;
      }
      ImGui::PopID();
      ImGui::SetCursorPos(back);
      return true;
    }
    break;
  }
  default:
    return true;
  }
  if (drawn) {
    m_Tooltip.imguiSetTooltip(s.name, s.tooltip, s.set_by_script);
    m_Tooltip.imguiShowScriptDefined(s.set_by_script);
  }
  return true;
}

void ViewUI::imguiAdvancedSetting_could_be_edited(const t_SettingPtr &setting)
{
  ES::t_setting_nfo &s = *setting;
  StyleManager &styles = StyleManager::get();
  const float lh = ImGui::GetTextLineHeight();
  // The start of the settings column: the row is indented twice by the
  // button margin.
  const float column = ImGui::GetCursorPosX() - 2.0f * (m_ButtonSize + ImGui::GetStyle().ItemSpacing.x);
  const float rowY = ImGui::GetCursorPosY();
  const bool keys = hasKeys(s);
  const bool field = s.hasField();
  auto readOnlyBox = [&](const std::string &text, float factor) {
    std::string shown = " " + text + " ";
    ImGui::PushItemWidth(float(text.size()) * lh * factor);
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%s", shown.c_str());
    ImGui::InputText((s.label.str() + "##_main_" + s.name.str()).c_str(), buffer, sizeof(buffer),
                     ImGuiInputTextFlags_ReadOnly);
    ImGui::PopItemWidth();
    m_Tooltip.imguiSetTooltip(s.name, s.tooltip, s.set_by_script);
    m_Tooltip.imguiShowScriptDefined(s.set_by_script);
  };
  // A small button at x in the margin of this row; the cursor comes back
  // to where it was.
  auto marginButton = [&](float x, const std::string &label, const std::string &tip, const char *style) {
    const ImVec2 back = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(column + x, rowY));
    if (style != nullptr) {
      styles.push(style);
    }
    const bool pressed = m_Tooltip.Button(label, label, tip, ImVec2(m_ButtonSize, 0.0f));
    recordItem(label);
    if (style != nullptr) {
      styles.pop();
    }
    ImGui::SetCursorPos(back);
    return pressed;
  };
  if (keys) {
    readOnlyBox(tr("<per-layer>"), 0.75f);
    if (marginButton(positionA(), "x##pl_" + s.name.str(), tr("Discard per-layer edits"), "buttonErase")) {
      s.set_by_script = false;
      s.key_values.clear();
      s.editRare().key_ratios.clear();
      s.key_values_display_only = false;
      if (!s.rare().optimizer.isNull() && s.rare().optimizer->started()) {
        s.rare().optimizer->close();
      }
    }
  } else if (field) {
    readOnlyBox(tr("<field>"), 0.8f);
    registerHotKeyEditField(setting);
    if (marginButton(positionB(m_ButtonSize), "x##fi_" + s.name.str(), tr("Discard field edits"),
                     "buttonErase")) {
      s.set_by_script = false;
      s.editRare().field.erase();
      unregisterHotKeyEditField(setting);
    }
  } else if (!imguiSingleSetting(setting)) {
    return;
  }
  if ((s.flags & ES::e_CanBePerLayer) != 0 && !s.hasField()) {
    if (marginButton(positionB(m_ButtonSize), "//##" + s.name.str(), tr("Edit per-layer"), nullptr)) {
      openSettingEditor(e_PerLayerEditor, setting);
    }
  }
  if ((s.flags & ES::e_CanBeField) != 0 && !hasKeys(s)) {
    const int slot = getRegisteredHotKeyEditfield(setting);
    const std::string number = slot >= 0 ? std::to_string(slot + 1) : std::string("F");
    const std::string tip = slot >= 0 ? "F" + number + ": " + tr("Edit field") : tr("Edit field");
    if (marginButton(positionA(), number + "##" + s.name.str(), tip, nullptr)) {
      openSettingEditor(e_FieldEditor, setting);
    }
  }
}

void ViewUI::imguiAdvancedSetting_EditingContext_being_edited(const t_SettingPtr &setting)
{
  ES::t_setting_nfo &s = *setting;
  StyleManager &styles = StyleManager::get();
  const float lh = ImGui::GetTextLineHeight();
  const float column = ImGui::GetCursorPosX() - 2.0f * (m_ButtonSize + ImGui::GetStyle().ItemSpacing.x);
  const float rowY = ImGui::GetCursorPosY();
  const std::string editing = tr("<editing>");
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), " %s ", editing.c_str());
  ImGui::PushItemWidth(float(editing.size()) * lh * 0.75f);
  ImGui::InputText("##editing", buffer, sizeof(buffer), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopItemWidth();
  ImGui::SameLine();
  ImGui::TextUnformatted(s.label.c_str());
  m_Tooltip.noteItemRight();
  m_Tooltip.imguiSetTooltip(s.name, s.tooltip, s.set_by_script);
  const int kind = openEditorKind();
  std::string label, tip;
  float x = 0.0f;
  if (kind == e_PerLayerEditor) {
    label = "\\\\##" + s.name.str();
    tip = tr("Close per-layer editing");
    x = positionB(m_ButtonSize);
  } else if (kind == e_FieldEditor) {
    const int slot = getRegisteredHotKeyEditfield(setting);
    const std::string number = slot >= 0 ? std::to_string(slot + 1) : std::string("F");
    label = number + "##\\_" + s.name.str();
    tip = slot >= 0 ? "F" + number + ": " + tr("Close field editing") : tr("Close field editing");
    x = positionA();
  } else {
    return;
  }
  const ImVec2 back = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(column + x, rowY));
  styles.push("buttonEdit");
  const bool pressed = m_Tooltip.Button(label, label, tip, ImVec2(m_ButtonSize, 0.0f));
  recordItem(label);
  styles.pop();
  ImGui::SetCursorPos(back);
  if (pressed) {
    serviceSaveSettings();
    closeEditingContext();
  }
}
