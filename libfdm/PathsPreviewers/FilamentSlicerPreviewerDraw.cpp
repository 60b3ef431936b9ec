// The host previewer's frame: its render targets, the two passes when
// something changed and the composition every frame, its controls and its
// tool-tip.

#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/Layer.h"

#include "libcsg_context/Frustum.h"
#include "libservices/ApplicationService.h"
#include "libservices/Localization.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// Draws the preview in two stages. renderPreview fills the track store at the first frame, then
// redraws the bead buffers (depth values, colours, ids) and the composed image only if the view
// moved, a control changed or an interaction is under way; the composed image is copied to the
// caller's framebuffer in either case. gui edits the layer range, progress, transparency and shown
// types and reports through m_Dirty and m_Interacting, while renderToolTips reads the ids of the
// last full rendering. createViewport must have given a non-empty size before anything is drawn.
typedef FilamentSlicerPreviewer::t_Matrix t_Matrix;

// Maps the unit quad onto the target: x' = 2x - 1, y' = 2y - 1, z' = -z.
const t_Matrix c_QuadToTarget(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1);

float squaredDistance(const t_Matrix &a, const t_Matrix &b)
{
  // The sum runs over all 16 entries, so rotation and translation count together: against
  // renderPreview's limit of 0.001, a change of 0.03 in one entry (0.0009) keeps the image and one
  // of 0.04 (0.0016) redraws it.
  float d = 0.0f;
  for (int i = 0; i < 16; ++i) {
    const float e = a.data()[i] - b.data()[i];
    d += e * e;
  }
  return d;
}

FilamentSlicerPreviewer::t_Rect controlRect()
{
  // ImGui answers for the last item submitted, so this must be called straight after the control
  // it measures.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return FilamentSlicerPreviewer::t_Rect(LibOrn::Math::Tuple<float, 2>(a.x, a.y),
                                         LibOrn::Math::Tuple<float, 2>(b.x, b.y));
}

} // namespace

// ---- Targets and passes --------------------------------------------------------------------------------

void FilamentSlicerPreviewer::createViewport(const v2i &origin, const v2i &size)
{
  // The origin is taken even when the size is unchanged: it only places the composed image, so
  // moving the viewport needs no new targets and no redraw.
  m_ViewportOrigin = origin;
  if (size[0] == m_ViewportSize[0] && size[1] == m_ViewportSize[1]) {
    return;
  }
  m_ViewportSize = size;
  m_Dirty = true;
  // Dropped before the size test, so an empty viewport leaves both null; renderPreview and
  // renderToolTips test m_GBuffer and return without drawing.
  m_Context->m_GBuffer = nullptr;
  m_Context->m_ComposedTarget = nullptr;
  if (size[0] < 1 || size[1] < 1) {
    return; // a window folded to nothing: no targets until it has a size again
  }
  typedef DepositionTrackContext::t_Target t_Target;
  // Three colour textures: 0 holds the depth values, 1 the colours, 2 the track ids.
  m_Context->m_GBuffer =
      LibOrn::Memory::Pointer::AutoPtr<t_Target>(new t_Target(unsigned(size[0]), unsigned(size[1]), 0u, 3u));
  m_Context->m_ComposedTarget =
      LibOrn::Memory::Pointer::AutoPtr<t_Target>(new t_Target(unsigned(size[0]), unsigned(size[1]), 0u, 1u));
}

void FilamentSlicerPreviewer::renderPreview(const t_Matrix &projection, const t_Matrix &view,
                                            bool pointerHeld, bool clippingDrag)
{
  DepositionTrackContext &ctx = *m_Context;
  if (!ctx.m_Rendering.m_InstancingDone) {
    ctx.m_Rendering.clearAllInstancing();
    // The flag must fall with the store: a true value left over would make updateToolPathMeshes
    // skip opening layer 0 in a job whose scaffold has no segments.
    m_SupportMeshBuilt = false;
    updateSupportMesh();
    if (!m_Layers.empty()) {
      updateToolPathMeshes();
    }
    const int *a = ctx.m_AttributeLocations;
    ctx.m_Rendering.attributeBuffering(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    ctx.m_Rendering.m_InstancingDone = true;
  }
  if (ctx.m_GBuffer.isNull() || m_Layers.empty()) {
    return;
  }
  if (!m_Interacting) {
    m_Interacting = pointerHeld || clippingDrag;
  }
  // m_LastViewMatrix moves only with a full rendering, so a slow drift of the camera adds up until
  // it passes the limit instead of being missed frame by frame.
  if (m_Interacting || squaredDistance(view, m_LastViewMatrix) > 0.001f || m_Dirty) {
    renderFullImage(projection, view);
  }
  composeImage();
}

void FilamentSlicerPreviewer::renderFullImage(const t_Matrix &projection, const t_Matrix &view)
{
  DepositionTrackContext &ctx = *m_Context;
  Frustum frustum;
  frustum.setPerspective(projection);
  frustum.setView(view);
  float zNear = 0.0f, zFar = 1.0f;
  frustum.getZNearFar(zNear, zFar);
  m_Dirty = true;
  GLint previousFramebuffer = 0;
  // composeImage draws into whatever framebuffer is bound, so the caller's must come back after
  // the two targets have been used.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  const GLboolean cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabled(GL_BLEND);
  glDisable(GL_CULL_FACE);
  // Blending must be off: the ids are written to a colour attachment, and a mixed id would name
  // another track.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);

  auto &first = ctx.m_ShaderFirstPass;
  first.begin();
  first.u_ZNear.set(zNear);
  first.u_ZFar.set(zFar);
  first.v_matrix.set(view);
  first.p_matrix.set(projection);
  first.u_Alpha.set(1.0f - m_Transparency);
  first.u_FirstLayer.set(m_FirstLayer);
  first.u_LastLayer.set(m_LastLayer);
  const std::vector<int> status = getPathTypesShowStatus();
  first.u_TypesShowStatus.setArray(status.data(), int(status.size()));
  ctx.m_GBuffer->bind();
  glViewport(0, 0, GLsizei(ctx.m_GBuffer->w()), GLsizei(ctx.m_GBuffer->h()));
  // Zero alpha marks pixels without a track, as trackAt accepts only 255.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ctx.m_Rendering.performAllInstancing(m_FirstLayer, m_LastLayer, m_Progress);
  ctx.m_GBuffer->unbind();
  first.end();

  auto &second = ctx.m_ShaderSecondPass;
  second.begin();
  second.u_final_pass.set(false);
  second.pv_matrix.set(c_QuadToTarget);
  second.u_gbuffer_zvalue.set(0);
  second.u_gbuffer_color.set(1);
  second.u_screen_size.set(
      LibOrn::Math::Tuple<float, 2>(float(ctx.m_ComposedTarget->w()), float(ctx.m_ComposedTarget->h())));
  second.u_gbuffer_size.set(
      LibOrn::Math::Tuple<float, 2>(float(ctx.m_GBuffer->w()), float(ctx.m_GBuffer->h())));
  ctx.m_ComposedTarget->bind();
  glViewport(0, 0, GLsizei(ctx.m_ComposedTarget->w()), GLsizei(ctx.m_ComposedTarget->h()));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE1);
  // The units match the samplers set above: colours on unit 1, depth values on unit 0.
  glBindTexture(GL_TEXTURE_2D, ctx.m_GBuffer->texture(1));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.m_GBuffer->texture(0));
  ctx.m_Quad->render(false);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  ctx.m_ComposedTarget->unbind();
  second.end();
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
  if (cull) {
    glEnable(GL_CULL_FACE);
  }
  if (blend) {
    glEnable(GL_BLEND);
  }
  m_LastViewMatrix = view;
  m_Dirty = false;
  ++m_FullRenders;
  m_ToolTipMouse = v2i(-1, -1); // the tracks under a still mouse may have changed: read again
}

void FilamentSlicerPreviewer::composeImage()
{
  DepositionTrackContext &ctx = *m_Context;
  auto &second = ctx.m_ShaderSecondPass;
  second.begin();
  // The same program and quad serve both passes; here unit 0 holds the composed image, and the
  // viewport's size takes the place of the target's as the screen size.
  second.u_final_pass.set(true);
  second.pv_matrix.set(c_QuadToTarget);
  second.u_gbuffer_color.set(0);
  second.u_screen_size.set(LibOrn::Math::Tuple<float, 2>(float(m_ViewportSize[0]), float(m_ViewportSize[1])));
  second.u_gbuffer_size.set(
      LibOrn::Math::Tuple<float, 2>(float(ctx.m_ComposedTarget->w()), float(ctx.m_ComposedTarget->h())));
  glViewport(m_ViewportOrigin[0], m_ViewportOrigin[1], m_ViewportSize[0], m_ViewportSize[1]);
  // Without a scissor, glClear ignores the viewport and clears the depth of the whole framebuffer;
  // depth left by earlier drawing could otherwise hide the quad.
  glClear(GL_DEPTH_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.m_ComposedTarget->texture(0));
  if (m_Transparency > 0.0f) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
  }
  ctx.m_Quad->render(false);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  second.end();
}

// ---- Controls
// ----------------------------------------------------------------------------------------------

bool FilamentSlicerPreviewer::layerRow(const char *id, const std::string &label, int &value, int n,
                                       float &sliderX)
{
  bool changed = false;
  const ImVec2 button(m_ButtonSize, m_ButtonSize);
  // The text after ## is part of ImGui's identifier but not of the visible label, so the rows'
  // buttons stay distinct. The bounds tests keep the buttons from taking value out of 0..n-1.
  if (ImGui::Button((std::string("<##") + id).c_str(), button) && value > 0) {
    --value;
    changed = true;
  }
  const ImGuiStyle &style = ImGui::GetStyle();
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() - style.ItemSpacing.x); // the two buttons touch
  if (ImGui::Button((std::string(">##") + id).c_str(), button) && value < n - 1) {
    ++value;
    changed = true;
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() - style.ItemInnerSpacing.x);
  sliderX = ImGui::GetCursorPosX();
  const bool moved = ImGui::SliderInt(label.c_str(), &value, 0, std::max(0, n - 1), "%d");
  // These queries refer to the slider just submitted and must precede the next control. The flag
  // is OR-ed because gui clears it once for all its sliders.
  m_Interacting |= ImGui::IsItemActive();
  changed = changed || moved || ImGui::IsItemDeactivatedAfterEdit();
  // A click steps by one: left up, right down.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && value < n - 1) {
    ++value;
    changed = true;
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && value > 0) {
    --value;
    changed = true;
  }
  return changed;
}

void FilamentSlicerPreviewer::legend(bool &changed)
{
  std::map<std::string, v3f> &colours = ApplicationServiceProcessor::m_PreviewColors;
  ImGui::NewLine();
  // Rounded up so that at most four columns hold all types: 15 types give ceil(3.75) = 4 rows, in
  // columns of 4, 4, 4 and 3.
  const int perColumn = int(std::ceil(float(colours.size()) * 0.25f));
  const float blank = ImGui::GetTextLineHeightWithSpacing();
  auto it = colours.begin();
  for (int column = 0; it != colours.end(); ++column) {
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(blank, blank));
    ImGui::SameLine();
    ImGui::BeginGroup();
    for (int k = 0; k < perColumn && it != colours.end(); ++k, ++it) {
      const int id = typeId(it->first);
      bool &shown = m_PathTypesStatus[size_t(id)].second;
      float c[4] = {it->second[0], it->second[1], it->second[2], shown ? 1.0f : 0.0f};
      const bool edited =
          ImGui::ColorEdit4((tr(it->first) + "##_color").c_str(), c,
                            ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoInputs |
                                ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_AlphaPreview);
      m_ControlRects[it->first] = controlRect();
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        shown = !shown;
        changed = true;
      }
      if (edited) { // a colour dropped on it
        it->second = v3f(c[0], c[1], c[2]);
        changed = true;
      }
    }
    ImGui::EndGroup();
  }
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(blank, blank));
  ImGui::NewLine();
}

void FilamentSlicerPreviewer::gui()
{
  m_Interacting = false;
  const int n = int(m_Layers.size());
  float sliderX = 0.0f, unused = 0.0f;
  const bool lastChanged = layerRow("last", tr("Last layer"), m_LastLayer, n, sliderX);
  const bool firstChanged = layerRow("first", tr("First layer"), m_FirstLayer, n, unused);
  bool changed = lastChanged || firstChanged;
  // With no layers n - 1 is -1, and the outer max gives 0.
  m_FirstLayer = std::max(0, std::min(m_FirstLayer, n - 1));
  m_LastLayer = std::max(0, std::min(m_LastLayer, n - 1));
  // After clamping, the layer just moved pushes the other: from layers 2..5, setting the first to
  // 8 makes the last 8, and setting the last to 1 makes the first 1. The store's selection needs
  // first <= last.
  if (firstChanged) {
    m_LastLayer = std::max(m_LastLayer, m_FirstLayer);
  }
  if (lastChanged) {
    m_FirstLayer = std::min(m_FirstLayer, m_LastLayer);
  }
  ImGui::Separator();
  ImGui::SetCursorPosX(sliderX);
  const bool progressMoved = ImGui::SliderFloat(tr("Progress").c_str(), &m_Progress, 0.0f, 100.0f, "%.2f");
  m_Interacting |= ImGui::IsItemActive();
  changed = changed || progressMoved || ImGui::IsItemDeactivatedAfterEdit();
  // One click moves by about one path of the last layer shown (all of it
  // when the layer has none, or the job no layer).
  const int paths = m_LastLayer >= 0 && m_LastLayer < n ? m_Layers[size_t(m_LastLayer)]->getNumPaths() : 0;
  // 40 paths give a step of 2.5 %.
  const float step = paths > 0 ? 100.0f / float(paths) : 100.0f;
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    m_Progress = std::min(100.0f, m_Progress + step);
    changed = true;
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    m_Progress = std::max(0.0f, m_Progress - step);
    changed = true;
  }
  ImGui::SetCursorPosX(sliderX);
  const bool transparencyMoved =
      ImGui::SliderFloat(tr("Transparency").c_str(), &m_Transparency, 0.0f, 1.0f, "%.2f");
  m_Interacting |= ImGui::IsItemActive();
  changed = changed || transparencyMoved || ImGui::IsItemDeactivatedAfterEdit();
  ImGui::Separator();
  // Emptied at each call, so a closed legend leaves only its header's rectangle and no stale
  // entries.
  m_ControlRects.clear();
  const bool legendOpen = ImGui::CollapsingHeader(tr("Legend").c_str());
  m_ControlRects["Legend"] = controlRect();
  if (legendOpen) {
    legend(changed);
  }
  m_Dirty = changed;
}

// ---- Tool-tip
// ----------------------------------------------------------------------------------------------

FilamentSlicerPreviewer::t_TrackId FilamentSlicerPreviewer::trackAt(const unsigned char pixel[4]) const
{
  t_TrackId id;
  // A stray byte (another drawing in the target, a driver's rounding) names
  // nothing rather than an extruder or a type that does not exist.
  if (pixel[3] != 255 || pixel[0] >= MetricsFDM::c_NumExtruders || pixel[1] >= m_PathTypesStatus.size()) {
    return id;
  }
  id.extruder = pixel[0];
  id.type = m_PathTypesStatus[pixel[1]].first;
  return id;
}

void FilamentSlicerPreviewer::renderToolTips(const v2i &pixel)
{
  DepositionTrackContext &ctx = *m_Context;
  if (ctx.m_GBuffer.isNull() || m_ViewportSize[0] < 1 || m_ViewportSize[1] < 1) {
    return;
  }
  // Reading back from the GPU makes the program wait for it, so it is done only when the mouse has
  // moved or renderFullImage has reset the stored position; otherwise the last answer is used.
  if (pixel[0] != m_ToolTipMouse[0] || pixel[1] != m_ToolTipMouse[1]) {
    m_ToolTipMouse = pixel;
    // Scales from viewport to target pixels. glReadPixels counts rows from the bottom and no flip
    // is made here, so pixel must count that way too.
    const int x = int(float(ctx.m_GBuffer->w()) * float(pixel[0]) / float(m_ViewportSize[0]));
    const int y = int(float(pixel[1]) * float(ctx.m_GBuffer->h()) / float(m_ViewportSize[1]));
    unsigned char rgba[4] = {0, 0, 0, 0};
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    ctx.m_GBuffer->bind();
    // The ids are the third attachment. The read buffer is part of the framebuffer object's state,
    // hence the return to attachment 0 before unbinding.
    glReadBuffer(GL_COLOR_ATTACHMENT2);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    ctx.m_GBuffer->unbind();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    m_ToolTip = trackAt(rgba);
  }
  if (m_ToolTip.type.empty()) {
    return;
  }
  LibOrn::UIHelpers::StyleManager::get().push("tooltip");
  ImGui::BeginTooltip();
  // The texts go in as arguments, so a percent sign in a translation is printed as it is.
  ImGui::Text("%s\n%s %d", tr(m_ToolTip.type).c_str(), tr("Extruder").c_str(), m_ToolTip.extruder);
  ImGui::EndTooltip();
  LibOrn::UIHelpers::StyleManager::get().pop();
}
