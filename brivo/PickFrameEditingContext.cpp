// The pick-frame editor.

#include "brivo/PickFrameEditingContext.h"

#include "brivo/ViewUI.h"

#include "libcsgtree_lua/Tweak.h"
#include "librenderer/SceneRenderer.h"
#include "libservices/Localization.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

#include <cmath>

using LibOrn::Math::v3f;
using LibOrn::UIHelpers::StyleManager;
typedef LibOrn::Math::Matrix4x4<float> t_FrameMatrix;

PickFrameEditingContext::PickFrameEditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak)
    : EditingContext(renderer, view, tweak)
{
}

PickFrameEditingContext::PickFrameEditingContext(SceneRenderer &renderer, ViewUI &view,
                                                 t_Setting parameterNfo)
    : EditingContext(renderer, view, parameterNfo)
{
  orn_assert(m_ParameterNfo->type == EnumerableSettings::e_Frame);
}

// n must already have unit length, because it is copied unscaled into the third column while
// LibOrn::Math::frame supplies only the two tangents. For p = (1, 2, 3) and n = (0, 0, 1) the
// third column starts 0, 0, 1 and the fourth 1, 2, 3; the bottom row keeps the identity's 0, 0, 0,
// 1.
t_FrameMatrix PickFrameEditingContext::frameMatrix(const v3f &p, const v3f &n)
{
  const std::pair<v3f, v3f> uv = LibOrn::Math::frame(n);
  const v3f &u = uv.first, &v = uv.second;
  t_FrameMatrix m = t_FrameMatrix::identity();
  for (int r = 0; r < 3; ++r) {
    m.at(r, 0) = u[r];
    m.at(r, 1) = v[r];
    m.at(r, 2) = n[r];
    m.at(r, 3) = p[r];
  }
  return m;
}

bool PickFrameEditingContext::pick(const v3f &p, const v3f &normal)
{
  const float len = LibOrn::Math::length(normal);
  // A degenerate normal has no tangents: the click is ignored.
  if (!(len > 1e-9f)) {
    // Written as a negated "greater than", the test also refuses a NaN length, for which any such
    // comparison is false.
    return false;
  }
  const v3f n = normal * (1.0f / len);
  t_FrameMatrix m;
  try {
    // Built before anything is stored, so a Fatal raised here leaves the tweak and the setting
    // with their previous frame.
    m = frameMatrix(p, n);
  } catch (const LibOrn::Errors::Fatal &) {
    return false;
  }
  if (TweakPick *t = dynamic_cast<TweakPick *>(m_Tweak.raw())) {
    t->m_Frame = m;
    // rawptr refers to the tweak's own matrix, not to a copy, so m_Frame must outlive every use of
    // the setting.
    t->m_SettingNfo->rawptr = t->m_Frame.data();
  }
  m_ParameterNfo->editRare().frame_set = true;
  m_ParameterNfo->editRare().frame_point = p;
  // The normalised n is stored, not the argument: a normal of (0, 0, 2) is kept as (0, 0, 1).
  // renderWidget relies on this when it passes frame_normal straight to frameMatrix.
  m_ParameterNfo->editRare().frame_normal = n;
  triggerTweakUpdate();
  return true;
}

bool PickFrameEditingContext::mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  m_ViewUI.modifyMouseBehavior(button, flags);
  if (button != 1 || (flags & 1) == 0 || !m_ViewUI.m_HoverHit) {
    return false;
  }
  // The result is dropped: a refused pick leaves the earlier frame in place, and the method
  // answers false either way.
  pick(m_ViewUI.m_HoverPoint, m_ViewUI.m_HoverNormal);
  return false;
}

void PickFrameEditingContext::discardFrame()
{
  if (!m_Tweak.isNull()) {
    if (TweakPick *t = dynamic_cast<TweakPick *>(m_Tweak.raw())) {
      for (int i = 0; i < 16; ++i) {
        // The cleared matrix is not the identity: its axes and origin are zero and only the last
        // element is 1. A picked frame has a unit normal in its third column, so the two can be
        // told apart.
        t->m_Frame.data()[i] = 0.0f;
      }
      t->m_Frame.data()[15] = 1.0f;
      t->m_SettingNfo->rawptr = t->m_Frame.data();
    }
    triggerTweakUpdate();
  }
  // frame_radius is left as it is, so the next picked frame is drawn at the same size.
  m_ParameterNfo->editRare().frame_set = false;
  m_ParameterNfo->editRare().frame_point = v3f(0.0f);
  m_ParameterNfo->editRare().frame_normal = v3f(0.0f);
}

std::string PickFrameEditingContext::title(const EnumerableSettings::t_setting_nfo &s)
{
  // A tweak's key is its name encoded for the settings files; its label is
  // the name the script gave.
  return s.label.empty() ? s.name : s.label;
}

// Returns true when either button was pressed; "Close" keeps the picked frame, "Discard" clears it
// first. Each style push needs its pop, also on paths added later.
bool PickFrameEditingContext::renderWidget()
{
  StyleManager::get().push("rightPanel");
  const float lh = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowPos(
      ImVec2(float(m_ViewUI.m_LeftOverlap) + 0.5f * lh,
             ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemInnerSpacing.y),
      ImGuiCond_Always);
  ImGui::Begin("pick", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::Text("%s:", title(*m_ParameterNfo).c_str());
  if (m_ParameterNfo->rare().frame_set) {
    const v3f n = m_ParameterNfo->rare().frame_normal;
    if (LibOrn::Math::length(n) > 1e-9f) {
      const t_FrameMatrix M = frameMatrix(m_ParameterNfo->rare().frame_point, n);
      LibOrn::GPUHelpers::SimpleGeometry &g = m_Renderer.overlayGeometry();
      // With M in the model view, the vertices below are in the frame's own coordinates: the
      // origin is the picked point and z runs along the normal.
      g.setModelView(m_ViewUI.getViewMatrix() * M);
      g.setProjection(m_ViewUI.getProjectionMatrix());
      g.setColor(LibOrn::Math::Tuple<float, 4>(1, 0, 1, 1));
      const float r = m_ParameterNfo->rare().frame_radius;
      g.mesh().begin(GL_LINE_STRIP);
      for (int i = 0; i < 90; ++i) {
        // Dividing by 89 rather than 90 closes the strip: i = 0 gives angle 0 and i = 89 gives a
        // full turn, the same point.
        const float a = float(i) * float(2.0 * M_PI) / 89.0f;
        // The circle is lifted along the normal by a tenth of its radius, 0.5 for a radius of 5,
        // which keeps it off the surface.
        g.mesh().vertex_3(r * std::cos(a), r * std::sin(a), 0.1f * r);
      }
      g.mesh().end();
      g.render(true);
      g.mesh().begin(GL_LINES);
      g.mesh().vertex_3(0.0f, 0.0f, 0.0f);
      g.mesh().vertex_3(0.0f, 0.0f, 1.0f);
      g.mesh().end();
      g.render(true);
    }
  }
  StyleManager::get().push("buttonErase");
  const bool close = ImGui::Button(tr("Close").c_str());
  StyleManager::get().pop();
  ImGui::SameLine();
  StyleManager::get().push("buttonErase");
  const bool discard =
      m_ViewUI.m_Tooltip.Button(tr("Discard"), "Discard##pick", tr("Discard frame"), ImVec2(0, 0));
  if (discard) {
    discardFrame();
  }
  StyleManager::get().pop();
  ImGui::End();
  StyleManager::get().pop();
  return close || discard;
}
