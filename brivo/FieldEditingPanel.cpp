// The field painter's panel: the tool window, the value bars and their
// pickers, the angle window with its wheel and compass, the value tool-tip.

#include "brivo/FieldEditingContext.h"

#include "brivo/ViewUI.h"

#include "librenderer/SceneRenderer.h"
#include "libservices/Localization.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using LibOrn::Math::Tuple;
using LibOrn::Math::v3f;
using LibOrn::UIHelpers::StyleManager;
// Draws the painter's controls in immediate mode and turns the user's input into the brush value
// m_Value, whose components are normalised to [0, 1]. The tool window runs commands such as fill
// and undo and edits the brush settings. Value picking branches on the setting's units: degrees
// get a wheel and a compass, and other units get one vertical bar per component with a small
// movable window as its picker. A picker's window position is itself the input, so
// m_RepositionPickers must be raised when a picker has to follow the value instead of defining it.
typedef EnumerableSettings E;

namespace {

const float c_TwoPiF = float(2.0 * M_PI);
const ImGuiWindowFlags c_PanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;

float roundHalfUp(float x)
{
  return std::floor(x + 0.5f);
}

const char *unitText(E::e_Units u)
{
  switch (u) {
  case E::e_Millimeters:
    return "mm";
  case E::e_DegreesCelsius:
    return "C";
  case E::e_MillimetersPerSecond:
    return "mm/s";
  case E::e_Percent:
    return "%";
  case E::e_Degrees:
    return "\xc2\xb0";
  default:
    return "";
  }
}

} // namespace

// ---- Helpers --------------------------------------------------------------------

void FieldEditingContext::rescaleRatios(t_Value &value, int n, int changed)
{
  float others = 0.0f;
  for (int j = 0; j < n; ++j) {
    if (j != changed) {
      others += value[j];
    }
  }
  const float rest = 1.0f - value[changed];
  if (others > 0.0f) {
    const float f = rest / others;
    for (int j = 0; j < n; ++j) {
      if (j != changed) {
        value[j] *= f;
      }
    }
  } else if (rest > 0.0f && n > 1) {
    // No share to scale: the remainder goes equally to the others.
    for (int j = 0; j < n; ++j) {
      if (j != changed) {
        value[j] = rest / float(n - 1);
      }
    }
  }
}

float FieldEditingContext::angleFromDegrees(float degrees)
{
  // fmod keeps the sign of its argument, so a negative angle needs one full turn added: -90 gives
  // -0.25 and then 0.75, while 450 gives 0.25.
  float v = std::fmod(degrees, 360.0f) / 360.0f;
  if (v < 0.0f) {
    v += 1.0f;
  }
  return v;
}

std::pair<int, int> FieldEditingContext::valueBar(int k, int n, int height, float lineWithSpacing,
                                                  float itemSpacingY)
{
  const int g = int(5.0f * itemSpacingY);
  const int T = int(5.0f * lineWithSpacing);
  const int S = (height - 2 * T) / n;
  const int top = T + g / 2 + k * S;
  return {top, top + (S - g)};
}

// ---- Tool window ------------------------------------------------------------------

bool FieldEditingContext::renderFieldOpt()
{
  const float H = ImGui::GetTextLineHeight(), Hs = ImGui::GetTextLineHeightWithSpacing();
  ImGui::SetNextWindowPos(
      ImVec2(float(m_ViewUI.m_LeftOverlap) + 0.5f * H, Hs + ImGui::GetStyle().ItemInnerSpacing.y),
      ImGuiCond_Always);
  ImGui::Begin("field-opt", nullptr, c_PanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
  TooltipUI &tip = m_ViewUI.m_Tooltip;
  // Once close is set, the later command buttons are still drawn but their clicks have no effect,
  // so a closing frame does not edit the field again.
  bool close = false;
  StyleManager::get().push("buttonEdit");
  close = tip.Button(tr("Close"), "Close##f", tr("Close field editing"), ImVec2(0, 0)) || close;
  StyleManager::get().pop();
  ImGui::SameLine();
  StyleManager::get().push("buttonErase");
  if (tip.Button(tr("Discard"), "Discard##f", tr("Discard field"), ImVec2(0, 0))) {
    discard();
    close = true;
  }
  StyleManager::get().pop();
  ImGui::SameLine();
  if (!close && tip.Button(tr("Fill"), "Fill##f", tr("Fill with current value"), ImVec2(0, 0))) {
    fill();
  }
  ImGui::SameLine();
  if (!close && tip.Button(tr("Blur"), "Blur##f", tr("Smooth values"), ImVec2(0, 0))) {
    smooth();
  }
  ImGui::SameLine();
  // Both states are read once, before the buttons run. undo() and redo() can change the stacks,
  // and testing them again for the pop could leave the style stack unbalanced.
  const bool noUndo = m_UndoStack.empty(), noRedo = m_RedoStack.empty();
  if (noUndo) {
    StyleManager::get().push("buttonDisabled");
  }
  if (tip.Button(tr("Undo"), "Undo##f", tr("Undo painting"), ImVec2(0, 0)) && !close) {
    undo();
  }
  if (noUndo) {
    StyleManager::get().pop();
  }
  ImGui::SameLine();
  if (noRedo) {
    StyleManager::get().push("buttonDisabled");
  }
  if (tip.Button(tr("Redo"), "Redo##f", tr("Redo painting"), ImVec2(0, 0)) && !close) {
    redo();
  }
  if (noRedo) {
    StyleManager::get().pop();
  }
  if (m_ParameterNfo->units == E::e_Degrees) {
    ImGui::SameLine();
    const std::string label = tr("Stroke angle") + (m_StrokeAngle ? " +" : "");
    tip.Checkbox(label, m_StrokeAngle, "StrokeAngle##f",
                 tr("Use the stroke's direction to paint the field's direction."));
    if (m_StrokeAngle) {
      ImGui::SameLine();
      ImGui::PushItemWidth(4.0f * H);
      // The input edits a copy and only Enter commits it, wrapped to one turn: typing -30 stores
      // 330.
      float offset = m_AngleOffset;
      if (ImGui::InputFloat("##angle-input", &offset, 0.0f, 0.0f, "%.2f",
                            ImGuiInputTextFlags_EnterReturnsTrue)) {
        m_AngleOffset = 360.0f * angleFromDegrees(offset);
      }
      ImGui::PopItemWidth();
      ImGui::SameLine();
      ImGui::Text("\xc2\xb0");
    }
  } else if (isLogScaleAvailable()) {
    ImGui::SameLine();
    if (tip.Checkbox(tr("Log scale"), m_LogScale, "LogScale##f",
                     tr("Display the value selection bar in a logarithmic scale."))) {
      // The pickers sit at scaled heights, so switching the scale moves them although the value
      // stays the same. Without the flag, their old positions would be read as new values; the
      // colour map also has to be rebuilt for the new scale.
      m_RepositionPickers = true;
      prepareColorMap();
    }
  }
  ImGui::PushItemWidth(8.0f * H);
  ImGui::SliderFloat((":" + tr("Brush size") + "##_brushsize").c_str(), &m_BrushSize, 0.1f, 60.0f, "%.1f");
  ImGui::SameLine();
  ImGui::SliderFloat((":" + tr("Opacity") + "##_brushopacity").c_str(), &m_BrushOpacity, 0.01f, 1.0f, "%.2f");
  ImGui::PopItemWidth();
  // Position and size are read before End, while this window is still ImGui's current one.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  m_WidgetPosition = Tuple<int, 2>(int(pos.x), int(pos.y));
  m_WidgetSize = Tuple<int, 2>(int(size.x), int(size.y));
  ImGui::End();
  StyleManager::get().pop(); // "fieldEditing"
  // The result is true when the user closed or discarded, and also whenever the setting has no
  // field at this point, whatever caused that.
  return close || !m_ParameterNfo->hasField();
}

// ---- Value pickers --------------------------------------------------------------------

void FieldEditingContext::renderValuePicking()
{
  if (m_ParameterNfo->units == E::e_Degrees) {
    const float H = ImGui::GetTextLineHeight(), Hs = ImGui::GetTextLineHeightWithSpacing();
    const float sy = ImGui::GetStyle().ItemInnerSpacing.y;
    ImGui::SetNextWindowPos(ImVec2(float(m_ViewUI.m_LeftOverlap) + 0.5f * H, Hs + 3.0f * sy + 4.0f * H),
                            ImGuiCond_Always);
    ImGui::Begin(tr("Angle selection").c_str(), nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BeginGroup();
    m_ViewUI.m_Tooltip.Checkbox(
        tr("Lock wheel"), m_LockWheel, "LockWheel##f",
        tr("When the wheel is unlocked, the field's direction will be the same as the "
           "cursor's direction after painting."));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 0.6f * H);
    ImGui::Text("%s:", tr("Angle value").c_str());
    ImGui::SameLine();
    ImGui::PushItemWidth(4.0f * H);
    float degrees = 360.0f * m_Value[0];
    if (ImGui::InputFloat("##angle-input", &degrees, 0.0f, 0.0f, "%.2f",
                          ImGuiInputTextFlags_EnterReturnsTrue)) {
      m_Value[0] = angleFromDegrees(degrees);
    }
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Text("\xc2\xb0");
    // A quarter turn backwards puts 0 degrees at the top of the locked wheel, because screen y
    // runs downward. Values then grow clockwise, so 0.25 lies on the right.
    float offset = -c_TwoPiF / 4.0f;
    bool mirror = false;
    if (!m_LockWheel) {
      // The unlocked wheel turns with the view: its zero follows the scene's y axis as seen on
      // screen. The axis the angle turns about, x for phasor_infill_phi and z otherwise, decides
      // by its direction towards or away from the viewer whether the wheel runs mirrored.
      const LibOrn::Math::Matrix4x4<float> R = m_ViewUI.getViewRotation().toMatrix();
      const v3f t = R.mulVector(v3f(0, 1, 0));
      offset = std::atan2(t[1], t[0]);
      if (baseKey(m_ParameterNfo->name) == "phasor_infill_phi") {
        mirror = R.mulVector(v3f(1, 0, 0))[2] >= 0.0f;
      } else {
        mirror = R.mulVector(v3f(0, 0, 1))[2] <= 0.0f;
      }
      // The view's y points up and the screen's points down, so the offset has to change sign
      // exactly once. anglePicking does it for a mirrored wheel, and this line does it for the
      // other case.
      if (!mirror) {
        offset = -offset;
      }
      if (offset < 0.0f) {
        offset += c_TwoPiF;
      }
    }
    anglePicking(m_Value[0], offset, mirror);
    ImGui::EndGroup();
    ImGui::End();
    renderCompass();
    // The cosine and sine are stored shifted from [-1, 1] into [0, 1] to fit a texel, and must be
    // refreshed after every change of the angle. An angle of 0.25 gives 0.5 and 1.
    m_Value[1] = 0.5f + 0.5f * std::cos(c_TwoPiF * m_Value[0]);
    m_Value[2] = 0.5f + 0.5f * std::sin(c_TwoPiF * m_Value[0]);
    return;
  }

  float min = 0.0f, max = 1.0f;
  E::getParameter_min_max(m_ParameterNfo, min, max);
  const int n = std::max(1, m_ParameterNfo->num_components);
  orn_assert(n <= 5); // num_chans <= 5
  const bool ratios = n > 1;
  const float Hs = ImGui::GetTextLineHeightWithSpacing(), H = ImGui::GetTextLineHeight();
  const int W = int(2.0f * Hs);
  const int L = m_ViewUI.m_LeftOverlap;
  const int height = m_ViewUI.m_WindowHeight;
  int changed = -1;
  std::vector<std::pair<int, int>> bars;
  for (int k = 0; k < n; ++k) {
    const std::pair<int, int> bar = valueBar(k, n, height, Hs, ImGui::GetStyle().ItemSpacing.y);
    bars.push_back(bar);
    const int top = bar.first, bottom = bar.second;
    LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> texture = m_ColorMap;
    if (ratios) {
      const float *base = &m_ViewUI.m_RatioColors[0][0];
      float sum = 0.0f;
      v3f mix(0.0f);
      for (int j = 0; j < n; ++j) {
        if (j != k) {
          sum += m_Value[j];
          mix = mix + v3f(base[3 * j], base[3 * j + 1], base[3 * j + 2]) * m_Value[j];
        }
      }
      const v3f own(base[3 * k], base[3 * k + 1], base[3 * k + 2]);
      // A ratio bar blends from the other components' colours, weighted by their present shares,
      // to the component's own colour. When the others sum to 0 there is nothing to average, so
      // both texels take the own colour.
      mix = sum > 0.0f ? mix * (1.0f / sum) : own;
      LibOrn::Memory::Array::Array2D<t_FieldTexel> two;
      two.allocate(2, 1);
      two.at(0, 0) = t_FieldTexel(toByte(mix[0]), toByte(mix[1]), toByte(mix[2]), 255);
      two.at(1, 0) = t_FieldTexel(toByte(own[0]), toByte(own[1]), toByte(own[2]), 255);
      texture = new t_FieldTexture(two, LibOrn::GPUTex::GPUTEX_MIPMAPS);
    }
    if (!texture.isNull()) {
      // Bars are measured from the top and the quad is placed from the bottom, hence the flip: in
      // a view 1000 high, a bar ending at 490 starts at 509.
      m_ViewUI.drawTexturedQuadOnScreen(int(texture->texture()), L, height - bottom - 1, W, bottom - top);
    }
    // The cap of 0.999 matches the one on p below. A value of 1 on an unscaled bar therefore
    // compares equal to a picker at the top and is not taken as a movement.
    float t = std::max(0.0f, std::min(0.999f, m_Value[k]));
    if (!ratios) {
      t = scale(t);
    }
    // The position is forced only on request. In other frames the window stays where the user
    // dragged it, and that place is read back as the value.
    if (m_RepositionPickers) {
      ImGui::SetNextWindowPos(ImVec2(float(L + W), float(bottom) - float(bottom - top) * t),
                              ImGuiCond_Always);
    }
    StyleManager::get().push("settingKey");
    const std::string title = "brush_" + std::to_string(k) + "##" + m_ParameterNfo->name.str();
    ImGui::Begin(title.c_str(), nullptr, c_PanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
    // For whole numbers the normalised value is rounded before it is mapped, so the number shown
    // is either min or max.
    float shown = m_ParameterNfo->units == E::e_WholeNumber
                      ? min + (max - min) * roundHalfUp(m_Value[k])
                      : min + (max - min) * std::max(0.0f, std::min(1.0f, m_Value[k]));
    ImGui::PushItemWidth(5.0f * H);
    const bool entered =
        ImGui::InputFloat("##field_input", &shown, 0.0f, 0.0f, "%.2f", ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Text("%s", unitText(m_ParameterNfo->units));
    ImGui::Spacing();
    float p;
    if (entered) {
      // A typed number is normalised and then taken to the bar's scale, so that p means a height
      // on the bar on both paths. In a range of 0 to 200, typing 50 gives 0.25 before scaling.
      p = (shown - min) / (max - min);
      if (!ratios) {
        p = scale(p);
      }
    } else {
      // The height of the window above the bar's bottom gives the value: on a bar from 110 to 490,
      // a window at y = 300 gives 190 / 380 = 0.5.
      p = float(bottom - ImGui::GetWindowPos().y) / float(bottom - top);
    }
    p = std::max(0.0f, std::min(0.999f, p));
    // Putting the window back each frame holds it to the bar's right edge and within its ends,
    // however it was dragged.
    ImGui::SetWindowPos(ImVec2(float(L + W), roundHalfUp(float(bottom) - p * float(bottom - top))));
    ImGui::End();
    StyleManager::get().pop();
    // Only the first bar that moved in a frame is accepted, since the other ratios are then
    // recomputed from it. Differences up to 0.001 are ignored. invScale undoes the bar's scale
    // before the value is stored.
    if (changed < 0 && std::fabs(p - t) > 0.001f) {
      m_Value[k] = ratios ? p : invScale(p);
      changed = k;
      if (m_ParameterNfo->units == E::e_WholeNumber) {
        m_Value[k] = roundHalfUp(m_Value[k]);
      }
    }
  }
  // Cleared after one full pass, so that dragging works again from the next frame.
  m_RepositionPickers = false;
  if (ratios && changed >= 0) {
    rescaleRatios(m_Value, n, changed);
    for (int j = 0; j < n; ++j) {
      if (j == changed) {
        continue;
      }
      const int top = bars[size_t(j)].first, bottom = bars[size_t(j)].second;
      const float y = roundHalfUp(float(bottom) - m_Value[j] * float(bottom - top));
      // The title must be built exactly as in the loop above, because SetWindowPos finds the
      // window by its name.
      const std::string title = "brush_" + std::to_string(j) + "##" + m_ParameterNfo->name.str();
      ImGui::SetWindowPos(title.c_str(), ImVec2(float(L + W), y));
      // The ratio is taken back from the rounded pixel, so the next frame reads the same height
      // and sees no false movement. On a bar from 110 to 490, 0.24 lands on y = 399 and becomes 91
      // / 380, about 0.2395; the sum may thus differ slightly from 1.
      m_Value[j] = std::max(0.001f, std::min(0.999f, (float(bottom) - y) / float(bottom - top)));
    }
  }
  // Components the setting does not use are cleared, so none keeps an older value.
  for (int j = n; j < 5; ++j) {
    m_Value[j] = 0.0f;
  }
}

// Draws the hue ring and lets the user drag on it. `value` is a fraction of a turn, `offset` the
// screen angle of its zero in radians, and `mirror` makes values grow anticlockwise. Returns true
// in frames where the mouse set the value.
bool FieldEditingContext::anglePicking(float &value, float offset, bool mirror)
{
  const float s = 0.75f * ImGui::CalcItemWidth();
  const float d = 0.08f * s, Ro = 0.5f * s, Ri = Ro - d;
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 centre(cursor.x + Ro, cursor.y + Ro);
  if (mirror) {
    offset = -offset;
  }
  bool changed = false;
  // The invisible button reserves the square and captures the drag. IsItemActive, here and at the
  // handle below, refers to the last submitted item, so no other widget may come between them.
  ImGui::InvisibleButton("AngleWheel", ImVec2(s, s));
  if (ImGui::IsItemActive()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const float dx = m.x - centre.x, dy = m.y - centre.y, q = dx * dx + dy * dy;
    // Only the ring, with one pixel of tolerance on each side, sets the value. Dragging across the
    // middle or outside leaves it as it was.
    if (q >= (Ri - 1.0f) * (Ri - 1.0f) && q <= (Ro + 1.0f) * (Ro + 1.0f)) {
      float v = (std::atan2(dy, dx) - offset) / c_TwoPiF;
      if (mirror) {
        v = -v;
      }
      // Subtracting the floor wraps any angle into one turn. On the locked wheel, a cursor left of
      // the centre gives either 0.75 or -0.25, depending on the sign of atan2, and both end as
      // 0.75.
      v -= std::floor(v);
      value = v;
      changed = true;
    }
  }
  ImDrawList *draw = ImGui::GetWindowDrawList();
  const float sign = mirror ? -1.0f : 1.0f;
  const int segments = std::max(4, 2 * (int(Ro) / 6));
  for (int i = 0; i < 6; ++i) {
    // Each sixth of the ring is extended by about 1.5 pixels at both ends, so neighbouring sectors
    // overlap and show no seam.
    const float a0 = c_TwoPiF * float(i) / 6.0f - 1.5f / Ro, a1 = c_TwoPiF * float(i + 1) / 6.0f + 1.5f / Ro;
    for (int sgm = 0; sgm < segments; ++sgm) {
      const float tau0 = float(sgm) / float(segments), tau1 = float(sgm + 1) / float(segments);
      const float b0 = offset + sign * (a0 + (a1 - a0) * tau0), b1 = offset + sign * (a0 + (a1 - a0) * tau1);
      const Tuple<unsigned char, 4> c = colorValue((float(i) + tau0) / 6.0f, t_Value(0.0f),
                                                   m_ParameterNfo->type, m_ParameterNfo->units, 0.0f, 1.0f);
      const float rm = 0.5f * (Ri + Ro);
      draw->AddLine(ImVec2(centre.x + rm * std::cos(b0), centre.y + rm * std::sin(b0)),
                    ImVec2(centre.x + rm * std::cos(b1), centre.y + rm * std::sin(b1)),
                    IM_COL32(c[0], c[1], c[2], 255), d);
    }
    const float a = offset + sign * c_TwoPiF * float(i) / 6.0f;
    draw->AddLine(ImVec2(centre.x + Ri * std::cos(a), centre.y + Ri * std::sin(a)),
                  ImVec2(centre.x + (Ri - d / 2) * std::cos(a), centre.y + (Ri - d / 2) * std::sin(a)),
                  IM_COL32_WHITE);
    char label[16];
    std::snprintf(label, sizeof(label), " %d\xc2\xb0", i * 60);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    const float rl = Ri - 1.5f * d;
    draw->AddText(ImVec2(centre.x + rl * std::cos(a) - ts.x / 2, centre.y + rl * std::sin(a) - ts.y / 2),
                  IM_COL32_WHITE, label);
    const float am = offset + sign * c_TwoPiF * (float(i) + 0.5f) / 6.0f;
    draw->AddLine(ImVec2(centre.x + Ri * std::cos(am), centre.y + Ri * std::sin(am)),
                  ImVec2(centre.x + (Ri - d / 2) * std::cos(am), centre.y + (Ri - d / 2) * std::sin(am)),
                  IM_COL32_WHITE);
  }
  // The handle uses the same offset and sign as the ring and the mouse test; changing one alone
  // would put it away from the colour it selects.
  const float ah = offset + sign * c_TwoPiF * value, rh = 0.5f * (Ri + Ro);
  const ImVec2 handle(centre.x + rh * std::cos(ah), centre.y + rh * std::sin(ah));
  const float radius = (ImGui::IsItemActive() ? 0.65f : 0.55f) * d;
  const int hs = std::max(9, std::min(32, int(radius / 1.4f)));
  float r, g, b;
  ImGui::ColorConvertHSVtoRGB(value, 1.0f, 1.0f, r, g, b);
  draw->AddCircleFilled(handle, radius, ImGui::GetColorU32(ImVec4(r, g, b, 1.0f)), hs);
  draw->AddCircle(handle, radius, IM_COL32_WHITE, hs);
  draw->AddCircle(handle, radius + 1.0f, IM_COL32_BLACK, hs);
  draw->AddLine(centre, ImVec2(centre.x + Ri * std::cos(ah), centre.y + Ri * std::sin(ah)), IM_COL32_WHITE);
  return changed;
}

void FieldEditingContext::renderCompass()
{
  if (m_ParameterNfo->units != E::e_Degrees) {
    return;
  }
  GLint viewport[4];
  // The viewport is saved here and restored at the end, because the compass draws into its own
  // 256-pixel square at the lower right and later drawing needs the full view.
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int screenWidth = m_Renderer.getScreenRes()[0];
  glViewport(m_ViewUI.m_ViewportOffsetX + screenWidth - 256, m_ViewUI.m_ViewportOffsetY, 256, 256);
  glDisable(GL_DEPTH_TEST);
  typedef LibOrn::Math::Matrix4x4<float> M;
  const M P = M::perspective(float(M_PI / 4.0), 1.0f, 1.0f, 10.0f);
  const M V = M::translation(v3f(0, 0, -4)) * m_ViewUI.getViewRotation().toMatrix();
  const bool phi = baseKey(m_ParameterNfo->name) == "phasor_infill_phi";
  const v3f axis = phi ? v3f(1, 0, 0) : v3f(0, 0, 1);
  const float theta = c_TwoPiF * m_Value[0];
  LibOrn::GPUHelpers::SimpleGeometry &g = m_Renderer.overlayGeometry();
  g.setProjection(P);
  g.setColor(Tuple<float, 4>(1, 1, 0, 1));
  g.mesh().begin(GL_LINES);
  g.mesh().vertex_3(0.0f, -0.25f, 0.0f);
  g.mesh().vertex_3(0.0f, 0.8f, 0.0f);
  g.mesh().end();
  // The needle is built along y and turned by the model-view matrix. The angle is negated about z
  // but not about x, the same distinction the unlocked wheel makes with its mirror test.
  g.setModelView(V * M::rotation(axis, phi ? theta : -theta));
  g.render(true);
  g.mesh().begin(GL_LINE_LOOP);
  // Dividing by 63 makes the last of the 64 points coincide with the first, which closes the
  // circle.
  for (int i = 0; i < 64; ++i) {
    const v3f p = M::rotation(axis, float(i) * c_TwoPiF / 63.0f).mulVector(v3f(0, 1, 0));
    g.mesh().vertex_3(p[0], p[1], p[2]);
  }
  g.mesh().end();
  g.setModelView(V);
  g.render(true);
  glEnable(GL_DEPTH_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Shows the setting's value at the hover point, not the brush value. Nothing appears unless the
// cursor hits the model and the setting has a field.
void FieldEditingContext::showTooltip()
{
  if (!m_ViewUI.m_HoverHit || !m_ParameterNfo->hasField()) {
    return;
  }
  float min = 0.0f, max = 1.0f;
  E::getParameter_min_max(m_ParameterNfo, min, max);
  const double g = E::valueAtPosition(m_ViewUI.m_HoverPoint, m_ParameterNfo);
  double value = min + (max - min) * (1.0 - g);
  if (m_ParameterNfo->units == E::e_WholeNumber) {
    value = std::floor(value + 0.5);
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", value);
  StyleManager::get().push("tooltip");
  ImGui::SetTooltip("%s", (tr("value") + " = " + text + unitText(m_ParameterNfo->units)).c_str());
  StyleManager::get().pop();
}
