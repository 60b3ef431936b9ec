// The per-layer editor.

#include "brivo/PerLayerEditingContext.h"

#include "brivo/Application.h"
#include "brivo/ViewUI.h"

#include "librenderer/SceneRenderer.h"
#include "libservices/Localization.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

using LibOrn::Math::Tuple;
using LibOrn::UIHelpers::StyleManager;
typedef EnumerableSettings E;
typedef Tuple<float, 5> t_Ratios5;

// Colours each fragment by its height: u_ParameterRemap holds the box bottom and one over the box
// height, so in a box from 0 to 40 mm a point at z = 10 samples the map at 0.25.
const std::string c_PerLayerParameterEditShadingCode =
    "uniform sampler2D u_ParameterTexture;\n"
    "uniform vec2 u_ParameterRemap;\n"
    "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, float specexp)\n"
    "{\n"
    "  vec3 light = normalize(lpos - pos);\n"
    "  vec3 refl = reflect(light, nrm);\n"
    "  float spec = pow(max(0.0, dot(view, refl)), specexp);\n"
    "  float diff = max(0.0, dot(nrm, light));\n"
    "  vec3 c = texture(u_ParameterTexture, vec2((pos.z - u_ParameterRemap.x) * u_ParameterRemap.y, "
    "0.5)).rgb;\n"
    "  return c * (diff + spec * 0.5) + 0.2 * spec;\n"
    "}\n";

// Compares heights only, so the stable sorts that use it leave keys at equal heights in their
// existing order.
bool cmp_perlayer_parameteredit(const t_PerLayerParameterEdit_record &a,
                                const t_PerLayerParameterEdit_record &b)
{
  return a.height < b.height;
}

// Draws the id from a shared counter, because key windows are told apart by id and not by height,
// which can change or coincide.
t_PerLayerParameterEdit_record PerLayerEditingContext::newRecord(float height, float value,
                                                                 const t_Ratios5 &r)
{
  t_PerLayerParameterEdit_record rec;
  rec.id.Data1 = _UniqueID::UniqueData1++;
  rec.height = height;
  rec.value = value;
  rec.ratios = r;
  return rec;
}

// Turns the id's 16 bytes, in memory order, into hex text. The text ends up in ImGui labels and in
// m_PlacedWindows, so it has to stay the same for as long as the key lives.
std::string PerLayerEditingContext::idText(const _UniqueID &id)
{
  unsigned char bytes[16];
  std::memcpy(bytes, &id.Data1, 4);
  std::memcpy(bytes + 4, &id.Data2, 2);
  std::memcpy(bytes + 6, &id.Data3, 2);
  std::memcpy(bytes + 8, id.Data4, 8);
  std::string text;
  char b[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof(b), i == 0 ? "%02x" : "%x", bytes[i]);
    text += b;
  }
  return text;
}

// Reads the setting's keys into editable records sorted by height. This can modify the setting:
// with no keys at all, it first gets one at zmid holding its current value, so that there is
// something to edit. A missing value pointer or a type not handled here seeds 0.
PerLayerEditingContext::t_Records PerLayerEditingContext::recordsFromSetting(E::t_setting_nfo &s, float zmid)
{
  if (s.key_values.empty() && s.rare().key_ratios.empty()) {
    if (s.type == E::e_Ratios) {
      t_Ratios5 r = s.rawptr != nullptr ? *static_cast<const t_Ratios5 *>(s.rawptr) : t_Ratios5(0.0f);
      s.editRare().key_ratios.push_back(std::make_pair(zmid, r));
    } else {
      double v = 0.0;
      if (s.rawptr != nullptr) {
        if (s.type == E::e_Float) {
          v = *static_cast<const float *>(s.rawptr);
        } else if (s.type == E::e_Int) {
          v = *static_cast<const int *>(s.rawptr);
        } else if (s.type == E::e_Bool) {
          v = *static_cast<const bool *>(s.rawptr) ? 1.0 : 0.0;
        }
      }
      s.key_values.push_back(std::make_pair(double(zmid), v));
    }
    // A key seeded here is meant for editing, and renderWidget shows key windows only while this
    // flag is off.
    s.key_values_display_only = false;
  }
  // Scalar keys get zero ratios and ratio keys get value 0; the setting's type decides later which
  // half of a record counts.
  t_Records records;
  for (const auto &k : s.key_values) {
    records.push_back(newRecord(float(k.first), float(k.second), t_Ratios5(0.0f)));
  }
  for (const auto &k : s.rare().key_ratios) {
    records.push_back(newRecord(k.first, 0.0f, k.second));
  }
  std::stable_sort(records.begin(), records.end(), cmp_perlayer_parameteredit);
  return records;
}

// Replaces the setting's keys with the records, limited to what the setting allows. The records
// themselves stay as typed, so an input field can show a number outside the limits while the
// setting holds the limited one. Order is kept, so pass them sorted.
void PerLayerEditingContext::storeRecords(E::t_setting_nfo &s, const t_Records &records)
{
  s.key_values.clear();
  s.editRare().key_ratios.clear();
  for (const t_PerLayerParameterEdit_record &r : records) {
    if (s.type == E::e_Ratios) {
      const int n = std::max(1, std::min(5, s.num_components));
      t_Ratios5 out(0.0f);
      float sum = 0.0f;
      for (int c = 0; c < n; ++c) {
        float v = r.ratios[c];
        if (s.rawptr_min != nullptr && s.rawptr_max != nullptr) {
          // The limits of component 0 apply to every component.
          const float lo = (*static_cast<const t_Ratios5 *>(s.rawptr_min))[0];
          const float hi = (*static_cast<const t_Ratios5 *>(s.rawptr_max))[0];
          v = std::max(lo, std::min(hi, v));
        }
        // Makes the stored ratios add up to 1: a component that would overshoot is cut to what is
        // left, and the last one takes the remainder whatever was typed. With limits 0 to 1, (0.5,
        // 0.7, 0.2) is stored as (0.5, 0.5, 0). A single component becomes 1.
        if (sum + v > 1.0f || c == n - 1) {
          v = 1.0f - sum;
        }
        out[c] = v;
        sum += v;
      }
      s.editRare().key_ratios.push_back(std::make_pair(r.height, out));
      continue;
    }
    // Bools are held between 0 and 1 but may stay fractional; ints and floats are limited only
    // when both bounds exist.
    double v = r.value;
    if (s.type == E::e_Bool) {
      v = std::max(0.0, std::min(1.0, v));
    } else if (s.type == E::e_Int && s.rawptr_min != nullptr && s.rawptr_max != nullptr) {
      v = std::max(double(*static_cast<const int *>(s.rawptr_min)),
                   std::min(double(*static_cast<const int *>(s.rawptr_max)), v));
    } else if (s.type == E::e_Float && s.rawptr_min != nullptr && s.rawptr_max != nullptr) {
      v = std::max(double(*static_cast<const float *>(s.rawptr_min)),
                   std::min(double(*static_cast<const float *>(s.rawptr_max)), v));
    }
    s.key_values.push_back(std::make_pair(double(r.height), v));
  }
}

// Samples the keys at 1024 heights from zmin to zmax and returns one colour for each,
// interpolating between neighbours and holding the end values outside them. Records must be sorted
// by height, since the scan only moves forward. Without records the result is plain black.
std::vector<Tuple<unsigned char, 4>> PerLayerEditingContext::colorMapTexels(const float *baseColors,
                                                                            const E::t_setting_nfo &s,
                                                                            const t_Records &records,
                                                                            float zmin, float zmax)
{
  std::vector<Tuple<unsigned char, 4>> texels(1024, Tuple<unsigned char, 4>(0, 0, 0, 255));
  if (records.empty()) {
    return texels;
  }
  float vmin = records[0].value, vmax = records[0].value;
  for (const auto &r : records) {
    vmin = std::min(vmin, r.value);
    vmax = std::max(vmax, r.value);
  }
  // Equal values would leave colorValue an empty range, so it is widened a little. Ratio records
  // land here too, as their values are all 0.
  if (vmin == vmax) {
    vmax = vmin + 0.001f;
  }
  // Mirrors fan speed within its own range: with keys from 20 to 100, a speed of 20 gets the
  // colour of 100 and the other way round.
  const bool reverse = s.name == "fan_speed_percent";
  auto colour = [&](float v, const t_Ratios5 &r) {
    return colorValue(baseColors, reverse ? vmin + vmax - v : v, r, s.type, s.units, vmin, vmax);
  };
  const float range = zmax - zmin;
  const bool marks = !s.key_values_display_only;
  size_t b = 0; // first key at or above z
  for (int i = 0; i < 1024; ++i) {
    // Dividing by 1023 puts the first texel exactly on zmin and the last on zmax.
    const float z = zmin + float(i) / 1023.0f * range;
    // b carries over between texels, so the whole map takes one pass over the records. The strict
    // comparison leaves a key lying exactly at z as the upper neighbour.
    while (b < records.size() && records[b].height < z) {
      ++b;
    }
    if (b == 0) {
      texels[size_t(i)] = colour(records[0].value, records[0].ratios);
      continue;
    }
    const t_PerLayerParameterEdit_record &a = records[b - 1];
    // Draws a black line just above each key passed, under 2.5 texels thick: over a 100 mm range,
    // a key at 50 mm darkens heights up to about 50.24. Display-only keys get no lines.
    if (marks && (z - a.height) * 1024.0f / range < 2.5f) {
      texels[size_t(i)] = Tuple<unsigned char, 4>(0, 0, 0, 255);
      continue;
    }
    if (b == records.size()) {
      texels[size_t(i)] = colour(a.value, a.ratios);
      continue;
    }
    const t_PerLayerParameterEdit_record &c = records[b];
    // Weight of the upper key: between value 1 at 10 mm and value 3 at 20 mm, z = 15 gives f = 0.5
    // and a value of 2.
    const float f = c.height > a.height ? (z - a.height) / (c.height - a.height) : 1.0f;
    t_Ratios5 r;
    for (int k = 0; k < 5; ++k) {
      r[k] = a.ratios[k] * (1.0f - f) + c.ratios[k] * f;
    }
    texels[size_t(i)] = colour(a.value * (1.0f - f) + c.value * f, r);
  }
  return texels;
}

// Opening the editor may already give the setting its first key, at the middle of the box. The bar
// margin is measured from the font, which needs an ImGui context; without one it is 0.
PerLayerEditingContext::PerLayerEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting setting)
    : EditingContext(renderer, view, setting)
{
  m_Renderer.setShadingCode(c_PerLayerParameterEditShadingCode);
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  m_KeyValues = recordsFromSetting(*m_ParameterNfo, (box.mins[2] + box.maxs[2]) * 0.5f);
  m_BarMargin = ImGui::GetCurrentContext() != nullptr ? int(ImGui::GetTextLineHeightWithSpacing() * 5.0f) : 0;
}

PerLayerEditingContext::~PerLayerEditingContext()
{
  m_KeyValues.clear();
  m_ColorMap = LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture>();
}

const LibOrn::Geometry::AAB<3, float> &PerLayerEditingContext::sceneBox() const
{
  return m_ViewUI.m_TightBox;
}

// Rebuilds the colour map from the current records; renderModel_preFrame calls it each time, so
// edits show up on the model without any change tracking. With an empty box the map stays as it
// was.
void PerLayerEditingContext::prepareColorMap()
{
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  if (box.isEmpty()) {
    return;
  }
  const std::vector<Tuple<unsigned char, 4>> texels =
      colorMapTexels(&m_ViewUI.m_RatioColors[0][0], *m_ParameterNfo, m_KeyValues, box.mins[2], box.maxs[2]);
  LibOrn::Memory::Array::Array2D<t_FieldTexel> table;
  // Must have as many texels as colorMapTexels returns, because the copy below fills it without a
  // size check.
  table.allocate(1024, 1);
  std::copy(texels.begin(), texels.end(), table.raw());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  m_ColorMap = new t_FieldTexture(table, LibOrn::GPUTex::GPUTEX_MIPMAPS);
  glBindTexture(GL_TEXTURE_2D, m_ColorMap->texture());
  // Clamping keeps the top and bottom of the model from blending with the colour of the opposite
  // end.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void PerLayerEditingContext::renderModel_preFrame()
{
  prepareColorMap();
  const GLuint program = m_Renderer.getShadingShader().handle();
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  // The sampler reads unit 3, so the map has to be bound to GL_TEXTURE3 below.
  glProgramUniform1i(program, glGetUniformLocation(program, "u_ParameterTexture"), 3);
  // An empty box has no usable height to divide by, so fixed numbers are passed instead.
  if (box.isEmpty()) {
    glProgramUniform2f(program, glGetUniformLocation(program, "u_ParameterRemap"), 1.0f, 1.0f);
  } else {
    glProgramUniform2f(program, glGetUniformLocation(program, "u_ParameterRemap"), box.mins[2],
                       1.0f / (box.maxs[2] - box.mins[2]));
  }
  if (!m_ColorMap.isNull()) {
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, m_ColorMap->texture());
    // Back to unit 0, so that later texture binds do not replace the map on unit 3.
    glActiveTexture(GL_TEXTURE0);
  }
}

// Gives the window row for a height, with the top of the model at the upper end of the bar. With H
// = 1001, a margin of 100 and a box from 0 to 40 mm, z = 10 gives 1000 - (0.25 * 800 + 100) = 700.
// Heights outside the box are clamped to its ends. The box must not be empty.
float PerLayerEditingContext::yOfZ(float z) const
{
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  const float H = float(m_ViewUI.m_WindowHeight), m = float(m_BarMargin);
  const float t = std::max(0.0f, std::min(1.0f, (z - box.mins[2]) / (box.maxs[2] - box.mins[2])));
  return (H - 1.0f) - (t * (H - 1.0f - 2.0f * m) + m);
}

// Inverse of yOfZ, but unclamped: in the same example row 700 gives 10 mm and row 0 gives 45 mm,
// so callers limit the result where it matters. The box must not be empty here either.
float PerLayerEditingContext::zOfY(float y) const
{
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  const float H = float(m_ViewUI.m_WindowHeight), m = float(m_BarMargin);
  return box.mins[2] + (H - 1.0f - m - y) / (H - 1.0f - 2.0f * m) * (box.maxs[2] - box.mins[2]);
}

// Draws the colour bar, one small window per key and the options window, and writes the edited
// keys back to the setting on every call unless they are display-only. Returns true when the
// editing is over: Close or Discard was pressed, no keys are left, or the box is empty.
bool PerLayerEditingContext::renderWidget()
{
  StyleManager::get().push("perLayerEditing");
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  if (box.isEmpty()) {
    StyleManager::get().pop();
    return true;
  }
  E::t_setting_nfo &s = *m_ParameterNfo;
  const float lh = ImGui::GetTextLineHeight(), lhs = ImGui::GetTextLineHeightWithSpacing();
  const int H = m_ViewUI.m_WindowHeight, L = m_ViewUI.m_LeftOverlap, m = m_BarMargin;
  const int w = int(2.0f * lhs);
  const float zmin = box.mins[2], range = box.maxs[2] - box.mins[2];
  // Kept in a member because showTooltip tests the mouse against it.
  m_BarRect = LibOrn::Geometry::AAB<2, int>();
  m_BarRect.addPoint(Tuple<int, 2>(L, m));
  m_BarRect.addPoint(Tuple<int, 2>(L + w, H - m));
  if (!m_ColorMap.isNull()) {
    m_ViewUI.drawTexturedQuadOnScreen(int(m_ColorMap->texture()), L, m, w, H - 2 * m);
  }
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (!s.key_values_display_only) {
    // Erasing and copying wait until the loop has ended, as r refers into m_KeyValues and both
    // would move its elements.
    std::vector<size_t> erase;
    t_Records copies;
    for (size_t i = 0; i < m_KeyValues.size(); ++i) {
      t_PerLayerParameterEdit_record &r = m_KeyValues[i];
      const std::string id = idText(r.id);
      // Placed at its key's height when it first shows; from then on the
      // window (dragged or not) carries the key.
      const bool appearing = m_PlacedWindows.insert(id).second;
      if (appearing) {
        ImGui::SetNextWindowPos(ImVec2(float(L + w), yOfZ(r.height)), ImGuiCond_Always);
      }
      StyleManager::get().push("settingKey");
      ImGui::Begin(("param" + id).c_str(), nullptr, flags);
      if (ImGui::Button(("+##param_b" + id).c_str(), ImVec2(1.5f * lh, 0))) {
        t_PerLayerParameterEdit_record c = r;
        // Places the copy about one window height lower: a 40 pixel window in a 1000 pixel view
        // over 50 mm moves it down by 2 mm.
        c.height = r.height - (ImGui::GetWindowSize().y / float(H)) * range;
        copies.push_back(c);
      }
      ImGui::SameLine();
      ImGui::PushItemWidth(4.0f * lh);
      // Shown as height above the box bottom, whereas the record stores the absolute z. The field
      // reports a change only on Enter, so half-typed numbers do not move the key.
      float shown = std::max(r.height - zmin, 0.0f);
      bool moved = false;
      if (ImGui::InputFloat("mm", &shown, 0.0f, 0.0f, "%.3g", ImGuiInputTextFlags_EnterReturnsTrue)) {
        r.height = zmin + shown;
        ImGui::SetWindowPos(ImVec2(float(L + w), yOfZ(r.height)));
        // Stops the typed height from being replaced further down by one computed from the
        // window's pixel row.
        moved = true;
      }
      ImGui::PopItemWidth();
      ImGui::SameLine();
      StyleManager::get().push("buttonErase");
      if (ImGui::Button(("x##param_b" + id).c_str(), ImVec2(1.5f * lh, 0))) {
        erase.push_back(i);
      }
      StyleManager::get().pop();
      const std::string valueLabel = E::unitString(s.units) + "##param_v" + id;
      const float W = 5.5f * lh;
      switch (std::max(1, s.num_components)) {
      case 1:
        ImGui::InputFloat(valueLabel.c_str(), &r.value, 0.0f, 0.0f, "%.3g");
        break;
      case 2:
        ImGui::PushItemWidth(W);
        ImGui::InputFloat2(valueLabel.c_str(), &r.ratios[0], "%.2g");
        ImGui::PopItemWidth();
        break;
      case 3:
        ImGui::PushItemWidth(1.5f * W);
        ImGui::InputFloat3(valueLabel.c_str(), &r.ratios[0], "%.2g");
        ImGui::PopItemWidth();
        break;
      case 4:
        ImGui::PushItemWidth(2.0f * W);
        ImGui::InputFloat4(valueLabel.c_str(), &r.ratios[0], "%.2g");
        ImGui::PopItemWidth();
        break;
      // ImGui's widest float input takes four numbers, so the fifth has a field of its own. It is
      // read-only, as storeRecords computes the last component from the others.
      default: {
        ImGui::PushItemWidth(2.0f * W);
        ImGui::InputFloat4(("##param_v" + id).c_str(), &r.ratios[0], "%.2g");
        ImGui::PopItemWidth();
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() - ImGui::GetStyle().ItemSpacing.x);
        ImGui::PushItemWidth(W / 2.0f);
        float fifth = r.ratios[4];
        ImGui::InputFloat(("##param_v5" + id).c_str(), &fifth, 0.0f, 0.0f, "%.2g",
                          ImGuiInputTextFlags_ReadOnly);
        ImGui::PopItemWidth();
        break;
      }
      }
      // Dragging the window sets the height. The clamp below lets a window sit at H - m, one pixel
      // under the row of zmin, hence the lower bound here.
      if (!moved && !appearing) {
        r.height = std::max(zmin, zOfY(ImGui::GetWindowPos().y));
      }
      // Pins the window to the right edge of the bar and within its ends, so a drag only has a
      // vertical effect.
      const float y = std::max(float(m), std::min(float(H - m), ImGui::GetWindowPos().y));
      ImGui::SetWindowPos(ImVec2(float(L + w), y));
      ImGui::End();
      StyleManager::get().pop();
    }
    // Goes from the highest index down, so the remaining ones stay valid: for 1 and 3, removing 3
    // first leaves 1 in place.
    for (auto it = erase.rbegin(); it != erase.rend(); ++it) {
      m_KeyValues.erase(m_KeyValues.begin() + long(*it));
    }
    for (t_PerLayerParameterEdit_record c : copies) {
      // With the id of its source, a copy would share that key's window and would count as already
      // placed.
      c.id = _UniqueID();
      c.id.Data1 = _UniqueID::UniqueData1++;
      m_KeyValues.push_back(c);
    }
    // Keys can be dragged past each other, so the order is restored before they are stored and
    // before the colour map is next built.
    std::stable_sort(m_KeyValues.begin(), m_KeyValues.end(), cmp_perlayer_parameteredit);
    storeRecords(s, m_KeyValues);
  }

  bool result = false;
  ImGui::SetNextWindowPos(ImVec2(float(L) + 0.5f * lh, lhs + ImGui::GetStyle().ItemInnerSpacing.y),
                          ImGuiCond_Always);
  ImGui::Begin("per-layer-opt", nullptr, flags);
  StyleManager::get().push("buttonEdit");
  result = ImGui::Button(tr("Close").c_str()) || result;
  StyleManager::get().pop();
  ImGui::SameLine();
  StyleManager::get().push("buttonErase");
  if (m_ViewUI.m_Tooltip.Button(tr("Discard"), "Discard##pl", tr("Discard all per-layer edits"),
                                ImVec2(0, 0))) {
    // Empties only the setting. m_KeyValues still holds the records and another call would store
    // them again, so the caller must stop using this editor once it gets true.
    s.key_values.clear();
    s.editRare().key_ratios.clear();
    s.key_values_display_only = false;
    s.set_by_script = false;
    result = true;
  }
  StyleManager::get().pop();
  if (!s.rare().optimizer.isNull()) {
    ImGui::SameLine();
    if (s.rare().optimizer->started()) {
      bool open = true, updated = false;
      s.rare().optimizer->renderGUI(open, updated);
      if (updated) {
        // The optimizer's new keys are in the setting; without reloading, the old records would
        // stay on display and be stored over them. The reloaded records get new ids, so their
        // windows are placed afresh.
        m_KeyValues = recordsFromSetting(s, (box.mins[2] + box.maxs[2]) * 0.5f);
      }
    } else if (ImGui::Button((tr("Optimize") + "##pl").c_str())) {
      if (m_ViewUI.m_Application != nullptr) {
        s.rare().optimizer->start(m_ViewUI.m_Application->sceneRoot(), m_ParameterNfo);
      }
    }
  }
  // Has to come before End, since both calls refer to the window being built.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  m_WidgetPosition = Tuple<int, 2>(int(pos.x), int(pos.y));
  m_WidgetSize = Tuple<int, 2>(int(size.x), int(size.y));
  ImGui::End();
  StyleManager::get().pop();
  // Also reached when the last key was erased with its x button. Resetting the flag makes later
  // keys editable.
  if (s.key_values.empty() && s.rare().key_ratios.empty()) {
    s.key_values_display_only = false;
    return true;
  }
  return result;
}

// Shows the height and value under the mouse, taken from the hovered model point or else from the
// bar; anywhere else there is no tooltip. The bar test relies on the rectangle set by
// renderWidget.
void PerLayerEditingContext::showTooltip()
{
  const LibOrn::Geometry::AAB<3, float> &box = sceneBox();
  if (box.isEmpty()) {
    return;
  }
  float z;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (m_ViewUI.m_HoverHit) {
    z = m_ViewUI.m_HoverPoint[2];
  } else if (mouse.x >= m_BarRect.mins[0] && mouse.x <= m_BarRect.maxs[0] && mouse.y >= m_BarRect.mins[1] &&
             mouse.y <= m_BarRect.maxs[1]) {
    z = zOfY(mouse.y);
  } else {
    return;
  }
  const E::t_setting_nfo &s = *m_ParameterNfo;
  char line[160];
  // The text gives the height above the box bottom while the lookups below need the absolute z:
  // with the bottom at 5, a point at 12.5 reads 7.500 mm.
  std::snprintf(line, sizeof(line), "[ %.3f mm ]\n", double(z - box.mins[2]));
  std::string text = line;
  if (s.type == E::e_Ratios) {
    // Reads the setting and not the records, so the tooltip shows values after storeRecords has
    // limited them.
    const t_Ratios5 r = E::ratioAtHeight(z, m_ParameterNfo);
    std::string list;
    for (int c = 0; c < std::max(1, s.num_components) && c < 5; ++c) {
      std::snprintf(line, sizeof(line), c == 0 ? "%.2f" : ", %.2f", double(r[c]));
      list += line;
    }
    text += tr("value") + " = (" + list + ")";
  } else {
    double v = E::valueAtHeight(z, m_ParameterNfo);
    if (s.type == E::e_Bool) {
      // Between keys a bool can come out fractional; it is rounded to the nearer state, 0.4 to 0
      // and 0.5 to 1.
      v = std::floor(v + 0.5);
    }
    std::snprintf(line, sizeof(line), "%.3f", v);
    text += tr("value") + " = " + line + " " + E::unitString(s.units);
  }
  StyleManager::get().push("tooltip");
  // Passed through "%s" because a percent sign in the unit or a translation would otherwise be
  // read as a format.
  ImGui::SetTooltip("%s", text.c_str());
  StyleManager::get().pop();
}
