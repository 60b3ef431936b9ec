// The panels and overlays of the interface shell, laid out every frame: the
// settings panel on the right with its fold strip and first-start hint, the
// curved-slicing warning, the information and bed sections, the clipping
// plane slider, the progress window, measurement labels and polyline, and
// the plug-ins' own panels.

#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "brivo/PluginLoader.h"
#include "libservices/ApplicationService.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/UIHelpers/StyleManager.h"
#include "vorl/vorl.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using LibOrn::Math::v3f;
using LibOrn::UIHelpers::StyleManager;

namespace {

// Lays out the interface for one frame and feeds the user's input straight back into the view's
// state. makeGui() drives it: fold strip first, then the settings panel with its header and
// sections, then the warning popup, and last guiExtra() for what floats over the scene. The order
// matters because the panel's width, known once it has been laid out, decides whether relayout()
// runs and where the clipping slider is centred. Members such as m_PanelWidth and
// m_ClipWindowWidth carry sizes from one frame to the next, since ImGui reports a window's size
// only after it has begun.
const ImGuiWindowFlags c_OverlayFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoSavedSettings;

bool boxIsEmpty(const View::t_Box &b)
{
  for (int i = 0; i < 3; ++i) {
    // Written as a negated "less than" so that equal bounds and NaN both count as empty.
    if (!(b.mins[i] < b.maxs[i])) {
      return true;
    }
  }
  return false;
}

// A bool setting's value; false when absent or not a bool.
bool boolSetting(EnumerableSettings *settings, const char *key)
{
  if (settings == nullptr) {
    return false;
  }
  auto s = settings->getSetting(key);
  return !s.isNull() && s->type == EnumerableSettings::e_Bool && s->rawptr != nullptr &&
         *static_cast<bool *>(s->rawptr);
}

// Characters of the integer part of c (with its sign), counting the minus
// sign that the integer part of a value in (-1, 0) loses.
int integerWidth(float c)
{
  // The cast truncates towards zero: 12.3 gives "12" and width 2, -12.3 gives "-12" and width 3,
  // while -0.5 gives "0" and needs the extra character added below.
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(c));
  int w = int(std::string(buf).size());
  if (c > -1.0f && c < 0.0f) {
    ++w;
  }
  return w;
}

} // namespace

// ---- Frame -------------------------------------------------------------------------------

void ViewUI::makeGui(bool &run)
{
  StyleManager &styles = StyleManager::get();
  styles.push("main");
  const float W = float(m_WindowWidth), H = float(m_WindowHeight);
  const float lh = ImGui::GetTextLineHeight();
  const float top = m_HasMenuBar ? ImGui::GetFrameHeight() : 0.0f;
  const float strip = W * m_PanelBorderPercent / 100.0f;

  // A true result from renderWidget() ends the editing session, so the context is closed before
  // the rest of the frame is laid out.
  if (m_EditingContext && m_EditingContext->renderWidget()) {
    closeEditingContext();
  }
  if (m_Renderer) {
    m_Renderer->makeGUI();
  }

  // The hint at the fold strip, during the first five seconds only.
  if (!m_HelpTimeout.expired() && !m_ShowServicePanel) {
    // The pivot (1, 0.5) puts the hint's right edge against the strip and centres it between the
    // menu bar and the window's bottom.
    ImGui::SetNextWindowPos(ImVec2(W - strip, (top + H) / 2.0f), ImGuiCond_Always, ImVec2(1.0f, 0.5f));
    styles.push("tooltip");
    ImGui::Begin("Help Panel", nullptr, c_OverlayFlags);
    ImGui::NewLine();
    const std::string text =
        " " + tr("Click on this border to") + " \n " + tr("unfold parameter panel") + " ";
    ImGui::Text("%s", text.c_str());
    ImGui::NewLine();
    ImGui::End();
    styles.pop();
  }

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Kept so that the end of the frame can tell whether folding, unfolding or a new measure changed
  // the panel's width.
  const int before = m_PanelWidth;
  styles.push("rightPanel");
  // A folded panel always shows the strip; an open one shows it while the mouse is near its left
  // edge or further right. With W = 1000, a panel of 300, a strip of 20 and a spacing of 4, that
  // means mouse x above 676. The width used here is the previous frame's.
  const bool stripShown =
      !m_ShowServicePanel || mouse.x > W - float(m_PanelWidth) - ImGui::GetStyle().ItemInnerSpacing.x - strip;
  if (stripShown) {
    ImGui::SetNextWindowPos(ImVec2(m_ShowServicePanel ? W - float(m_PanelWidth) : W, top), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(strip, H - top), ImGuiCond_Always);
    ImGui::Begin("HidePanel", nullptr, c_OverlayFlags);
    // The whole strip acts as the button. The flag flips before the arrows and the panel are
    // handled, so both follow the click within this frame.
    if (ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered()) {
      m_ShowServicePanel = !m_ShowServicePanel;
    }
    ImGui::SetWindowFontScale(1.5f);
    const float slh = ImGui::GetTextLineHeight();
    ImGui::SetCursorPos(
        ImVec2(ImGui::GetWindowWidth() / 2.0f - slh / 2.0f, ImGui::GetWindowHeight() / 2.0f - slh / 2.0f));
    ImGui::TextUnformatted(m_ShowServicePanel ? ">>" : "<<");
    ImGui::End();
  }

  if (m_ShowServicePanel) {
    // Measuring all labels is done on request and the result kept. New labels or another font size
    // affect the width only once m_RelayoutPanel is set again.
    if (m_RelayoutPanel) {
      m_MaxLabelWidth = 0.0f;
      if (EnumerableSettings *settings = serviceAsEnumerableSettings()) {
        for (const auto &s : settings->settings()) {
          m_MaxLabelWidth = std::max(m_MaxLabelWidth, ImGui::CalcTextSize(s.second->label.c_str()).x);
        }
      }
      const ImGuiStyle &style = ImGui::GetStyle();
      m_PanelMeasuredWidth = 8.0f * style.ItemSpacing.x + 2.0f * m_ValueColumnWidth +
                             float(m_GroupIconSize + 6) * lh + m_MaxLabelWidth;
      // Never narrower than the selector line (combo, label, update icon).
      const float header = 15.0f * lh + ImGui::CalcTextSize(tr("Service").c_str()).x + 3.0f * lh +
                           4.0f * style.ItemSpacing.x + 2.0f * style.WindowPadding.x;
      m_PanelMeasuredWidth = std::max(m_PanelMeasuredWidth, header);
      m_RelayoutPanel = false;
    }
    ImGui::SetNextWindowPos(ImVec2(W, top), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(m_PanelMeasuredWidth, H - top), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(-1, -1), ImVec2(-1, -1));
    ImGui::Begin("SettingsPanel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::Separator();
    guiMenuHeader();
    ImGui::Separator();
    bool showAdvanced = false, hideAdvanced = false;
    std::string advancedLabel;
    imguiServiceHeader(run, showAdvanced, hideAdvanced, advancedLabel);
    // The header may ask to show or to hide the advanced settings, but never both in one frame.
    orn_assert(!(showAdvanced && hideAdvanced));
    ImGui::Separator();
    guiExtraMenus();
    // The lists are members refilled each frame; clearing them keeps groups of a previously
    // selected service from lingering.
    m_PanelGroups.clear();
    m_PanelAdvancedGroups.clear();
    serviceActiveSettingGroups(m_PanelGroups, m_PanelAdvancedGroups);
    imguiAdvancedSettings(advancedLabel, serviceAsEnumerableSettings(), m_PanelGroups, m_PanelAdvancedGroups);
    // The width ImGui really gave the window is stored, not the requested one. guiExtra() uses it
    // this frame and the fold strip in the next.
    m_PanelWidth = int(ImGui::GetWindowWidth());
    ImGui::End();
  }
  styles.pop();

  // The curved-slicing warning, once per run.
  if (m_Application != nullptr && !m_Application->m_CurrentService.empty()) {
    const bool curved = boolSetting(serviceAsEnumerableSettings(), "curved_slicing");
    const std::string title = tr("Warning");
    if (m_ShowCurvedWarning && curved) {
      ImGui::OpenPopup(title.c_str());
      // Cleared as soon as the popup is requested, otherwise OpenPopup() would be called in every
      // frame while the setting is on and the message could not be dismissed.
      m_ShowCurvedWarning = false;
    }
    if (beginMessagePopup(
            title, 35.0f,
            tr("WARNING: curved slicing (i.e., nonplanar layers) is highly experimental. Be sure to "
               "verify the resulting GCode and monitor the print."))) {
      // The popup also closes by itself when curved slicing is no longer on, for example after
      // another service is selected.
      if (popupOkButton("OK##curved_slicing") || !curved) {
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }

  // A folded panel takes no room. This comes before the comparison below, so folding triggers
  // relayout() just as unfolding does.
  if (!m_ShowServicePanel) {
    m_PanelWidth = 0;
  }
  if (m_PanelWidth != before) {
    relayout();
  }
  guiExtra();
  styles.pop();
}

// ---- Menu header ----------------------------------------------------------------------------------

void ViewUI::guiMenuHeader()
{
  guiServiceSelector();
  if (m_Application == nullptr || !m_Application->isUpdateAvailable()) {
    return;
  }
  if (!m_UpdateBlinkStarted && m_ShowServicePanel) {
    m_UpdateBlinkTimeout.restart();
    m_UpdateBlinkStarted = true;
  }
  // Held in a constant because it guards both the style push and the pop: asking the timer a
  // second time could give another answer and unbalance the stack.
  const bool blinking = m_UpdateBlinkStarted && !m_UpdateBlinkTimeout.expired();
  if (blinking) {
    if (m_UpdateBlinkEvery.expired()) {
      m_UpdateBlinkOn = !m_UpdateBlinkOn;
    }
    StyleManager::get().push(m_UpdateBlinkOn ? "buttonSubmit" : "buttonDisabled");
  }
  const float lh = ImGui::GetTextLineHeight();
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 2.0f * lh);
  // The OpenGL texture name is widened to pointer size first, as ImTextureID is an opaque handle
  // here.
  const ImTextureID icon = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(updateIcon()->texture()));
  if (m_Tooltip.ButtonImage(
          icon, "Update##UI",
          tr("A new version of Brivo is available. Click here to open the official website."), ImVec2(lh, lh),
          StyleManager::get().getColor("settingIcons", "WindowBg"))) {
    openLink(helpLink("download"));
  }
  // GetItemRectMin() and GetItemRectMax() describe the last item submitted, so no other widget may
  // come between the button and these calls.
  m_UpdateButtonMin = ImGui::GetItemRectMin();
  m_UpdateButtonMax = ImGui::GetItemRectMax();
  if (blinking) {
    StyleManager::get().pop();
  }
}

// ---- Information and bed sections --------------------------------------------------------------------

float ViewUI::measuredDistance() const
{
  float total = 0.0f;
  for (size_t i = 1; i < m_MeasurePoints.size(); ++i) {
    total += LibOrn::Math::length(m_MeasurePoints[i] - m_MeasurePoints[i - 1]);
  }
  return total;
}

void ViewUI::guiExtraMenus()
{
  // Without a usable model box there is nothing to measure or position, so both sections
  // disappear, the bed offsets included.
  if (boxIsEmpty(m_TightBox) || m_SceneHasErrors) {
    return;
  }
  if (ImGui::CollapsingHeader(tr("Information and inspection").c_str())) {
    ImGui::Indent();
    ImGui::TextUnformatted(tr("Model dimensions").c_str());
    ImGui::Indent();
    const v3f e = m_TightBox.extent();
    ImGui::Text("X: %.2fmm   Y: %.2fmm   Z: %.2fmm", double(e[0]), double(e[1]), double(e[2]));
    ImGui::Unindent();
    ImGui::Separator();
    m_Tooltip.Text(
        tr("Total distance"), "Distance##UI",
        tr("While holding the 'ctrl' key, click on different points of the geometry to measure the "
           "distance between them."));
    ImGui::Indent();
    ImGui::Text("%.2fmm", double(measuredDistance()));
    ImGui::Unindent();
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Inspection").c_str());
    ImGui::Indent();
    // The checkbox writes the flag that guiExtra() reads later in the same frame, so the slider
    // appears at once.
    ImGui::Checkbox(tr("Clipping plane").c_str(), &m_ClippingPlane);
    ImGui::Unindent();
    ImGui::Unindent();
  }
  EnumerableSettings *settings = serviceAsEnumerableSettings();
  if (settings == nullptr) {
    return;
  }
  auto x = settings->getSetting("bed_part_offset_x_mm");
  auto y = settings->getSetting("bed_part_offset_y_mm");
  // The fields below edit the settings' own memory through these pointers, so both must exist and
  // really be floats. If either fails, the whole section is left out.
  if (x.isNull() || y.isNull() || x->type != EnumerableSettings::e_Float ||
      y->type != EnumerableSettings::e_Float || x->rawptr == nullptr || y->rawptr == nullptr) {
    return;
  }
  if (ImGui::CollapsingHeader(tr("Bed positioning").c_str())) {
    const float lh = ImGui::GetTextLineHeight();
    // Limits are optional; a missing one becomes the largest float of that sign, which amounts to
    // no limit.
    auto limit = [](void *p, float fallback) { return p != nullptr ? *static_cast<float *>(p) : fallback; };
    ImGui::Indent();
    ImGui::PushItemWidth(6.0f * lh);
    // DragFloat() writes directly into the setting, and bedTransform() reads the same value when
    // it next places the bed.
    ImGui::DragFloat("##offsetX", static_cast<float *>(x->rawptr), 1.0f, limit(x->rawptr_min, -FLT_MAX),
                     limit(x->rawptr_max, FLT_MAX), "%.2f");
    ImGui::SameLine();
    ImGui::DragFloat(tr("Position offset of bed (mm)").c_str(), static_cast<float *>(y->rawptr), 1.0f,
                     limit(y->rawptr_min, -FLT_MAX), limit(y->rawptr_max, FLT_MAX), "%.2f");
    ImGui::PopItemWidth();
    ImGui::Unindent();
  }
}

// ---- Overlays -----------------------------------------------------------------------------------------

std::string ViewUI::measureLabel(const v3f &p)
{
  const int w[3] = {integerWidth(p[0]), integerWidth(p[1]), integerWidth(p[2])};
  const int widest = std::max(w[0], std::max(w[1], w[2]));
  char buf[256];
  std::snprintf(buf, sizeof(buf), " x: %s%.2f\n y: %s%.2f\n z: %s%.2f",
                std::string(size_t(widest - w[0]), ' ').c_str(), double(p[0]),
                std::string(size_t(widest - w[1]), ' ').c_str(), double(p[1]),
                std::string(size_t(widest - w[2]), ' ').c_str(), double(p[2]));
  return buf;
}

void ViewUI::guiExtra()
{
  const float W = float(m_WindowWidth);
  const float lh = ImGui::GetTextLineHeight();
  // Reset each frame, so that hiding the slider in the middle of a drag cannot leave the flag set.
  m_ClipDragging = false;
  if (m_ClippingPlane) {
    // A negative width means not measured yet; the slider's own width serves as a first guess
    // until the window reports its size below.
    if (m_ClipWindowWidth < 0.0f) {
      m_ClipWindowWidth = 20.0f * lh;
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // Centres the slider in the space left of the panel: W = 1000, a panel of 300 and a slider
    // window of 200 give x = 250.
    float x = (W - (m_ShowServicePanel ? float(m_PanelWidth) : 0.0f) - m_ClipWindowWidth) / 2.0f;
    const float y = (m_HasMenuBar ? ImGui::GetTextLineHeightWithSpacing() : 0.0f) + style.ItemInnerSpacing.y;
    if (m_EditingContext) {
      const float right = float(m_EditingContext->widgetPosition()[0] + m_EditingContext->widgetSize()[0]);
      // The editing widget takes precedence: if it reaches past the centred position, the slider
      // moves to just right of it.
      if (right > x) {
        x = right + style.ItemInnerSpacing.y;
      }
    }
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::Begin("clipping-plane", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Spacing();
    ImGui::Dummy(ImVec2(lh / 2.0f, 0.0f));
    ImGui::SameLine();
    ImGui::PushItemWidth(20.0f * lh);
    ImGui::SliderFloat((tr("Clipping plane") + "##_clipplane").c_str(), &m_ClipFraction, 0.0f, 1.0f, "%.2f");
    // IsItemActive() refers to the item just submitted, so it has to follow the slider directly.
    m_ClipDragging = ImGui::IsItemActive();
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(lh / 2.0f, 0.0f));
    ImGui::Spacing();
    m_ClipWindowWidth = ImGui::GetWindowWidth();
    ImGui::End();
  }

  renderProgressWindow();
  renderMessageWindow();

  const ImGuiWindowFlags labelFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  StyleManager::get().push("settingKey");
  for (size_t i = 0; i < m_MeasurePoints.size(); ++i) {
    const v3f &p = m_MeasurePoints[i];
    // Positions are projected anew each frame, so the labels follow their points as the camera
    // moves. The index in the window name keeps the windows apart, as ImGui identifies a window by
    // its name.
    ImGui::SetNextWindowPos(getScreenCoordFrom3DPoint(p), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::Begin(("point" + std::to_string(i)).c_str(), nullptr, labelFlags);
    if (ImGui::CollapsingHeader(("[ p" + std::to_string(i) + " ]  ").c_str())) {
      ImGui::TextUnformatted(measureLabel(p).c_str());
    }
    ImGui::End();
    if (i >= 1) {
      const v3f &q = m_MeasurePoints[i - 1];
      // Each point after the first also labels the segment from its predecessor, at the midpoint
      // in 3D space before projection.
      ImGui::SetNextWindowPos(getScreenCoordFrom3DPoint((p + q) * 0.5f), ImGuiCond_Always,
                              ImVec2(0.0f, 0.0f));
      ImGui::Begin(("distance" + std::to_string(i)).c_str(), nullptr, labelFlags);
      ImGui::Text("d = %.2fmm", double(LibOrn::Math::length(p - q)));
      ImGui::End();
    }
  }
  StyleManager::get().pop();

  if (!m_MeasurePoints.empty() && m_Renderer) {
    LibOrn::GPUHelpers::SimpleGeometry &line = m_Renderer->overlayGeometry();
    line.mesh().begin(GL_LINE_STRIP);
    for (const v3f &p : m_MeasurePoints) {
      line.mesh().vertex_3(p[0], p[1], p[2]);
    }
    line.mesh().end();
    line.setModelView(getViewMatrix());
    line.setProjection(getProjectionMatrix());
    line.setColor(m_MeasureColor);
    // Without the depth test the polyline stays visible where the model would cover it. The test
    // is on afterwards, whatever its state before.
    glDisable(GL_DEPTH_TEST);
    line.render(true);
    glEnable(GL_DEPTH_TEST);
  }

  DynamicLinker *linker = m_Application != nullptr ? m_Application->pluginLoader() : nullptr;
  // Plug-in panels are skipped while processing is under way. They are told `true` when a
  // processor exists and is done, and `false` when there is none.
  if (linker != nullptr && (m_Processor.isNull() || m_Processor->done())) {
    const bool finished = !m_Processor.isNull();
    for (const auto &p : linker->plugins()) {
      p.second->gui(finished);
    }
  }
}

// Projects a model-space point to the window coordinates ImGui expects, with the origin at the top
// left.
ImVec2 ViewUI::getScreenCoordFrom3DPoint(const v3f &p) const
{
  const t_Matrix m = getProjectionMatrix() * getViewMatrix();
  float clip[4];
  for (int r = 0; r < 4; ++r) {
    clip[r] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
  }
  const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
  int w = m_WindowWidth, h = m_WindowHeight;
  // The renderer's resolution takes the place of the window size when there is a renderer, and the
  // viewport offset is added on top.
  if (m_Renderer) {
    auto res = m_Renderer->getScreenRes();
    w = res[0];
    h = res[1];
  }
  // Clip y grows upwards and ImGui's y downwards, hence the minus sign. At 800 by 600 without
  // offsets, (nx, ny) = (-0.5, 1) becomes (200, 0).
  return ImVec2(float(w) * (0.5f * nx + 0.5f) + float(m_ViewportOffsetX),
                (0.5f - 0.5f * ny) * float(h) + float(m_ViewportOffsetY));
}
