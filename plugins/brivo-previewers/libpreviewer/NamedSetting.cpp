/*
 * Draws one setting record as the Dear ImGui widget that matches the active alternative of its
 * variant, and writes edits straight through the record's pointers. The list case goes through a
 * helper of its own; the other alternatives are handled inside one switch. The change handler runs
 * last, once the new value is stored.
 */
#include "plugins/brivo-previewers/libpreviewer/NamedSetting.h"

#include <imgui.h>

namespace nubo {

namespace {

bool combo(const std::string &label, ComboBoxData &c)
{
  if (!ImGui::BeginCombo(label.c_str(), c.items[size_t(*c.selected)].c_str(), 0)) {
    return false;
  }
  bool changed = false;
  for (int i = 0; i < int(c.items.size()); ++i) {
    const int s = *c.selected;
    if (ImGui::Selectable(c.items[size_t(i)].c_str(), i == s, 0, ImVec2(0.0f, 0.0f))) {
      // Selectable also reports a click on the entry already chosen, so the comparison keeps
      // re-picking it from counting as a change.
      changed = changed || s != i;
      *c.selected = i;
    }
    if (i == *c.selected) {
      ImGui::SetItemDefaultFocus();
    }
  }
  ImGui::EndCombo();
  return changed;
}

} // namespace

bool imguiSetting(NamedSetting &setting)
{
  if (setting.visible != nullptr && !*setting.visible) {
    return false;
  }
  const char *label = setting.label.c_str();
  bool changed = false;
  // The case numbers are positions in NamedSetting::t_Value; reordering that variant makes
  // std::get throw here.
  switch (setting.value.index()) {
  case 0: // float*: no widget
    break;
  case 1:
    changed = ImGui::InputInt(label, std::get<int *>(setting.value), 1, 100, 0);
    break;
  case 2:
    changed = ImGui::Checkbox(label, std::get<bool *>(setting.value));
    break;
  case 3: {
    RangeT<float> &r = std::get<RangeT<float>>(setting.value);
    changed = ImGui::SliderFloat(label, r.value, r.minimum, r.maximum,
                                 r.format.empty() ? "%.3f" : r.format.c_str(), r.flags);
    break;
  }
  case 4: {
    RangeT<int> &r = std::get<RangeT<int>>(setting.value);
    changed = ImGui::SliderInt(label, r.value, r.minimum, r.maximum,
                               r.format.empty() ? "%d" : r.format.c_str(), r.flags);
    break;
  }
  case 5: {
    RangeT2<int> &r = std::get<RangeT2<int>>(setting.value);
    int v[2] = {r.value->first, r.value->second};
    changed = ImGui::SliderInt2(label, v, r.minimum, r.maximum, "%d", 0);
    r.value->first = v[0];
    r.value->second = v[1];
    break;
  }
  default:
    changed = combo(setting.label, std::get<ComboBoxData>(setting.value));
    break;
  }
  // Without a handler an edit still reaches the variable, but the result is false.
  if (changed && setting.onChange) {
    setting.onChange();
    return true;
  }
  return false;
}

} // namespace nubo
