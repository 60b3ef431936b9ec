// The support-points editor.

#include "brivo/SupportPointsEditingContext.h"

#include "brivo/ViewUI.h"

#include "libservices/Localization.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

using LibOrn::Math::v3f;
using LibOrn::UIHelpers::StyleManager;
// Used for two meshes: m_PointsMesh with a bar for each point, and m_SelectedMesh with one larger
// bar for the point nearest the mouse. Both have colours and positions built in, so they must be
// rebuilt when a point changes.
typedef LibOrn::GPUHelpers::SimpleMesh t_PointsMesh;

SupportPointsEditingContext::SupportPointsEditingContext(SceneRenderer &renderer, ViewUI &view,
                                                         t_Setting setting)
    : EditingContext(renderer, view, setting)
{
}

SupportPointsEditingContext::~SupportPointsEditingContext()
{
  m_PointsMesh = LibOrn::Memory::Pointer::AutoPtr<t_PointsMesh>();
  m_SelectedMesh = LibOrn::Memory::Pointer::AutoPtr<t_PointsMesh>();
}

v3f SupportPointsEditingContext::worldPosition(const t_overhang_point &point) const
{
  const EnumerableSettings::t_setting_nfo &s = *m_ParameterNfo;
  float z = 0.0f;
  // z is the bottom height of the point's slice. An index outside the slice table leaves it at 0.
  if (point.slice >= 0 && size_t(point.slice) < s.rare().overhang_points_slices.size()) {
    const float s0 = float(s.rare().overhang_points_slices[0].bottom);
    z = s0 + (float(s.rare().overhang_points_slices[size_t(point.slice)].bottom) - s0);
  }
  // Point positions are integers on a grid: with a corner at 10 mm and 0.05 mm per step, a
  // position of 200 lies at 20 mm.
  return v3f(s.rare().overhang_points_world_corner_mm[0] +
                 float(point.pos[0]) * s.rare().overhang_points_xy_mm_per_int,
             s.rare().overhang_points_world_corner_mm[1] +
                 float(point.pos[1]) * s.rare().overhang_points_xy_mm_per_int,
             z);
}

t_overhang_point *SupportPointsEditingContext::findClosestOverhandPoint(LibOrn::Math::Tuple<float, 3> p) const
{
  t_overhang_point *best = nullptr;
  if (!m_ParameterNfo->hasRare()) {
    return best; // no points, and hovering must not make a block
  }
  float bestD = 0.0f;
  for (t_overhang_point &o : m_ParameterNfo->editRare().overhang_points) {
    const v3f d = worldPosition(o) - p;
    // The squared distance is enough, since only the order of distances matters.
    const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The null test takes the first point whatever its distance, so the initial bestD is not used.
    // On a tie the earlier point stays.
    if (best == nullptr || q < bestD) {
      // Points at the element in the setting's own list, so toggleNearest() can change it in
      // place. It must not be kept after the list changes.
      best = &o;
      bestD = q;
    }
  }
  return best;
}

namespace {

void addPointBar(t_PointsMesh &mesh, const v3f &p, float half, float section)
{
  // The bar stands upright and is centred on p: a half of 0.5 reaches from 0.5 below the point to
  // 0.5 above it.
  mesh.addBar(v3f(p[0], p[1], p[2] + half), v3f(p[0], p[1], p[2] - half),
              std::make_pair(v3f(1, 0, 0), v3f(0, 1, 0)), LibOrn::Math::v2f(section, section),
              LibOrn::Math::v2f(section, section));
}

} // namespace

void SupportPointsEditingContext::prepareMesh(bool force)
{
  // Without force an existing mesh is kept, so code that changes a point has to pass true to see
  // it on screen.
  if (!m_PointsMesh.isNull() && !force) {
    return;
  }
  m_PointsMesh = new t_PointsMesh();
  m_PointsMesh->mesh().begin(GL_TRIANGLES);
  for (const t_overhang_point &o : m_ParameterNfo->rare().overhang_points) {
    // Required points are drawn green and the others red. The colour is set before the bar because
    // it applies to the vertices that follow.
    if (o.required) {
      m_PointsMesh->mesh().color0_4(0.5f, 1.0f, 0.5f, 1.0f);
    } else {
      m_PointsMesh->mesh().color0_4(1.0f, 0.5f, 0.5f, 1.0f);
    }
    addPointBar(*m_PointsMesh, worldPosition(o), 0.5f, 1.0f);
  }
  m_PointsMesh->mesh().end();
}

void SupportPointsEditingContext::prepareSelectedMesh(t_overhang_point *point)
{
  if (point == nullptr) {
    return;
  }
  m_SelectedMesh = new t_PointsMesh();
  m_SelectedMesh->mesh().begin(GL_TRIANGLES);
  if (point->required) {
    m_SelectedMesh->mesh().color0_4(0.75f, 1.0f, 0.75f, 1.0f);
  } else {
    m_SelectedMesh->mesh().color0_4(1.0f, 0.75f, 0.75f, 1.0f);
  }
  // Longer and thicker than the 0.5 and 1.0 used for ordinary points, so this bar encloses the
  // point's normal one and stays visible around it.
  addPointBar(*m_SelectedMesh, worldPosition(*point), 0.75f, 1.5f);
  m_SelectedMesh->mesh().end();
}

bool SupportPointsEditingContext::toggleNearest(const v3f &p)
{
  t_overhang_point *point = findClosestOverhandPoint(p);
  if (point == nullptr) {
    return false;
  }
  // Any value other than 0 becomes 0, and 0 becomes 1.
  point->required = point->required ? 0 : 1;
  m_ParameterNfo->editRare().overhang_points_edited = true;
  // Both meshes are rebuilt after the flip, so that their colours show the new state.
  prepareMesh(true);
  prepareSelectedMesh(point);
  return true;
}

bool SupportPointsEditingContext::mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  m_ViewUI.modifyMouseBehavior(button, flags);
  // m_HoverPoint is read only when m_HoverHit is set; without a hit the click is reported as not
  // handled.
  if (button != 1 || (flags & 1) == 0 || !m_ViewUI.m_HoverHit) {
    return false;
  }
  return toggleNearest(m_ViewUI.m_HoverPoint);
}

bool SupportPointsEditingContext::mouseMotion(unsigned x, unsigned y)
{
  if (!m_ViewUI.m_HoverHit) {
    return false;
  }
  prepareSelectedMesh(findClosestOverhandPoint(m_ViewUI.m_HoverPoint));
  return true;
}

bool SupportPointsEditingContext::renderWidget()
{
  prepareMesh(false);
  const LibOrn::Math::Matrix4x4<float> viewProj = m_ViewUI.getProjectionMatrix() * m_ViewUI.getViewMatrix();
  // m_SelectedMesh stays null until a point has first been hovered or toggled, hence the test in
  // the loop.
  for (t_PointsMesh *mesh : {m_SelectedMesh.raw(), m_PointsMesh.raw()}) {
    if (mesh == nullptr) {
      continue;
    }
    mesh->begin();
    mesh->setLightingEnabled(false);
    mesh->setAlpha(1.0f);
    mesh->setViewProj(viewProj);
    mesh->mesh().render();
    mesh->end();
  }
  StyleManager::get().push("rightPanel");
  const float lh = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowPos(
      ImVec2(float(m_ViewUI.m_LeftOverlap) + 0.5f * lh,
             ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemInnerSpacing.y),
      ImGuiCond_Always);
  ImGui::Begin("pick", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  StyleManager::get().push("buttonErase");
  // Both buttons are drawn before either result is acted on, and the function returns only at its
  // end, so each Begin() and push() meets its End() and pop() even on a click.
  const bool close = ImGui::Button(tr("Close").c_str());
  ImGui::SameLine();
  const bool discard = ImGui::Button(tr("Discard").c_str());
  StyleManager::get().pop();
  if (discard) {
    // Drops the points and the mark that they were edited. Close leaves both as they are; either
    // button makes the function return true.
    m_ParameterNfo->editRare().overhang_points.clear();
    m_ParameterNfo->editRare().overhang_points_edited = false;
  }
  ImGui::End();
  StyleManager::get().pop();
  return close || discard;
}
