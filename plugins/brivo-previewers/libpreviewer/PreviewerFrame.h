/*
 * Turns per-layer element counts into draw ranges and runs each preview frame from them. The
 * setting handlers recompute the ranges only when a widget changes, and renderPreview uses the
 * stored values, so code that alters the layer indices or extents directly must call
 * onLayersChanged itself. The rendering, sizing and tooltip methods dereference the processor,
 * which exists only after finishConstruction. Tooltips read the G-buffer that an earlier render
 * left behind.
 */
#pragma once
// The frame of both track previewers: built from the job's layers, it
// keeps the path-type registry and layer extents its geometry builder
// fills, turns the layer range and progress into element ranges, draws the
// settings and legend, sets up the perspective or planar frustum and the
// three lights, hands the frame to its GPU processor and to deferred
// shading, and names the path type and extruder under the mouse.
//
// T_Processor (a ViewProcessor) offers setResolution, resolution(),
// prepare(), renderPaths(first, full, partial), gbuffer() (three targets,
// target 2 the legend word as PathTypeRegistry.h says), m_Alpha and m_Mask.
//
// A derived previewer constructs the frame, builds its geometry (which
// registers path types and fills m_LayerExtents) and hands its processor to
// finishConstruction.  A job without layers is refused (Fatal).  Main
// thread, with the host's GL and ImGui contexts current.

#include "plugins/brivo-previewers/libpreviewer/DeferredShader.h"
#include "plugins/brivo-previewers/libpreviewer/GBufferPass.h"
#include "plugins/brivo-previewers/libpreviewer/NamedSetting.h"
#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"
#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"
#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/SupportStructure.h"

#include "BrivoInterface/IPathPreviewer.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nubo {

template <class T_Processor> class PreviewerFrame : public BrivoInterface::IPathPreviewer
{
public:
  typedef LibOrn::Math::Tuple<int, 2> t_Pixel;

  PreviewerFrame(const std::vector<t_LayerPtr> &layers,
                 LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                 const LibOrn::Geometry::AAB<3, float> &box, float zOffset)
      : BrivoInterface::IPathPreviewer(layers, supports, slicer, box, zOffset)
  {
    if (layers.empty()) {
      throw LibOrn::Errors::Fatal(
          "the track previewer needs a job with at least one layer, this job has none");
    }
    // One entry per layer, with a count of 0, lets builders index by layer number and lets the
    // range code read layers that received no elements.
    m_LayerExtents.assign(layers.size(), t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
  }
  // The settings go first because their records point at members and their handlers capture this.
  // The shader and the processor follow while the rest of the frame is still alive.
  ~PreviewerFrame() override
  {
    m_Settings.clear();
    m_DeferredShader.reset();
    m_Processor.reset();
  }

  void createViewport(const t_Pixel &position, const t_Pixel &size) override
  {
    setScreenRes(size[0], size[1]);
    m_DeferredShader->m_ViewportOrigin = position;
  }

  void setScreenRes(int width, int height)
  {
    // The initial values stay in force if the query writes nothing. The lower bound of 1 turns a
    // collapsed viewport of height 0 into height 1, which also keeps the aspect division in
    // planarFrustum finite.
    GLint maxDims[2] = {16384, 16384};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxDims);
    const LibOrn::Math::Tuple<unsigned, 2> r(unsigned(std::max(1, std::min(width, int(maxDims[0])))),
                                             unsigned(std::max(1, std::min(height, int(maxDims[1])))));
    m_Processor->setResolution(r);
    // The deferred shader reallocates its occlusion target even for an unchanged size, so the call
    // is made only when the size differs.
    if (!(m_DeferredShader->resolution() == r)) {
      m_DeferredShader->setResolution(r);
    }
  }
  LibOrn::Math::Tuple<unsigned, 2> getScreenRes() const { return m_Processor->resolution(); }
  void setShadingCode(const std::string &code) { m_DeferredShader->setShadingCode(code); }
  void setDefaultShadingCode() { m_DeferredShader->setDefaultShadingCode(); }

  unsigned registerPathType(const std::string &name) { return nubo::registerPathType(m_PathTypes, name); }

  void gui() override
  {
    ImGui::PushItemWidth(300.0f);
    for (size_t i = 0; i < m_Settings.size(); ++i) {
      // Puts the line after the last-layer, first-layer and progress sliders. It relies on the
      // order of the add calls in finishConstruction.
      if (i == 3) {
        ImGui::Separator();
      }
      imguiSetting(m_Settings[i]);
    }
    ImGui::PopItemWidth();
    ImGui::Separator();
    if (ImGui::CollapsingHeader("Legend")) {
      legend();
    }
    guiEnd();
  }

  void renderPreview(const t_Matrix &projection, const t_Matrix &view, bool, bool) override
  {
    // The track pass sets the viewport to the size of its target; this gives the host its own back
    // on return or on an exception.
    SavedViewport saved;
    beginFrameProfiling();
    Frustum frustum;
    // The planar view ignores the host's matrices and is rebuilt from the visible box each frame,
    // so layer and direction changes show at the next render.
    if (m_Orthographic) {
      frustum = planarFrustum();
    } else {
      frustum.setPerspective(projection);
      frustum.setView(view);
      frustum.updateFlipOrient();
    }
    // Has to come before the lights, which are placed with the inverse of the processor's view
    // matrix, and before shade, which reads the frustum back from the processor.
    m_Processor->setFrustum(frustum);
    prepareExtraParameterBinding();
    m_Processor->prepare();
    m_Processor->renderPaths(m_FirstElement, m_NumElements, m_NumPartialElements);
    endFrameProfiling();
    m_DeferredShader->shade(m_Processor->frustum(), m_Processor->gbuffer());
  }

  void renderToolTips(const t_Pixel &pixel) override
  {
    if (m_Processor->gbuffer().isNull()) {
      return; // nothing rendered yet
    }
    // A read-back makes the CPU wait for the GPU, so it happens once per mouse position; a resting
    // mouse reuses the stored text.
    if (!m_ToolTipRead || !(pixel == m_ToolTipPixel)) {
      m_ToolTipPixel = pixel;
      m_ToolTipRead = true;
      // Starts as the background value, so a read that delivers nothing shows no tooltip.
      float rgba[4] = {-1.0f, 0.0f, 0.0f, 1.0f};
      auto &target = *m_Processor->gbuffer();
      target.bind();
      glReadBuffer(GL_COLOR_ATTACHMENT2);
      glReadPixels(pixel[0], pixel[1], 1, 1, GL_RGBA, GL_FLOAT, rgba);
      // The read buffer is state of the bound framebuffer; attachment 0 is selected again for
      // later reads from this target.
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      target.unbind();
      uint32_t word = 0;
      if (!legendWordOfPixel(rgba[0], rgba[1], word)) {
        m_ExtruderIdTooltip = -1;
        m_ToolTip.clear();
      } else {
        decodeLegendWord(word, m_ToolTip, m_ExtruderIdTooltip);
      }
    }
    // Both a path type and an extruder are needed; background has cleared both above.
    if (!m_ToolTip.empty() && m_ExtruderIdTooltip >= 0) {
      LibOrn::UIHelpers::StyleManager &styles = LibOrn::UIHelpers::StyleManager::get();
      styles.push("tooltip");
      ImGui::BeginTooltip();
      ImGui::Text("%s\n%s %d", m_ToolTip.c_str(), "Extruder", m_ExtruderIdTooltip);
      ImGui::EndTooltip();
      styles.pop();
    }
  }

  // The three lights, fixed relative to the eye.
  void prepareExtraParameterBinding()
  {
    // The positions below are in eye space, and the inverse view takes them to world space, so the
    // lighting follows the camera.
    const LibOrn::Math::Matrix4x4<float> toWorld = m_Processor->frustum().m_View.inverse();
    m_DeferredShader->setLight(0, toWorld.mulPoint(t_V3(0.0f, 200.0f, 150.0f)), t_V3(0.5f, 0.5f, 0.5f), 5.0f);
    m_DeferredShader->setLight(1, toWorld.mulPoint(t_V3(200.0f, 0.0f, 150.0f)), t_V3(0.3f, 0.27f, 0.21f),
                               7.0f);
    m_DeferredShader->setLight(2, toWorld.mulPoint(t_V3(-200.0f, 0.0f, 150.0f)), t_V3(0.21f, 0.27f, 0.3f),
                               7.0f);
  }

  // The layer range: first above last swaps them; the elements of the fully
  // shown layers and of the shown part of the last one.
  void onLayersChanged()
  {
    if (m_FirstLayer > m_LastLayer) {
      std::swap(m_FirstLayer, m_LastLayer);
    }
    // With layer counts 10, 20, 30, 40, first layer 1, last layer 3 and progress 50, the first
    // element is 10, the full count 20 + 30 = 50 and the partial count 20.
    m_FirstElement = 0;
    for (int i = 0; i < m_FirstLayer; ++i) {
      m_FirstElement += m_LayerExtents[size_t(i)].first;
    }
    m_VisibleBox = LibOrn::Geometry::AAB<3, float>();
    m_NumElements = 0;
    for (int i = m_FirstLayer; i < m_LastLayer; ++i) {
      m_VisibleBox.addBox(m_LayerExtents[size_t(i)].second);
      m_NumElements += m_LayerExtents[size_t(i)].first;
    }
    // The last layer contributes its whole box however little of it is shown, so moving the
    // progress slider does not rescale the planar view.
    m_VisibleBox.addBox(m_LayerExtents[size_t(m_LastLayer)].second);
    m_NumPartialElements = unsigned(float(m_LayerExtents[size_t(m_LastLayer)].first) * m_Progress * 0.01f);
  }
  void onProgressChanged()
  {
    // Only the partial count depends on progress. The fraction is cut off: 7 elements at 50
    // percent give 3.
    m_NumPartialElements = unsigned(float(m_LayerExtents[size_t(m_LastLayer)].first) * m_Progress / 100.0f);
  }
  // The slider holds transparency and the processor takes opacity: 0.25 becomes 0.75.
  void onTransparencyChanged() { m_Processor->m_Alpha = 1.0f - m_OneMinusAlpha; }
  // Shows or hides a registered type (a click on its legend swatch).
  void togglePathType(const std::string &name)
  {
    auto it = m_PathTypes.find(name);
    if (it != m_PathTypes.end()) {
      it->second = !it->second;
      // The XOR keeps the mask in step with the shown flags only while both change together,
      // starting from the mask set in finishConstruction. Writing a flag alone would invert the
      // meaning of later clicks.
      m_Processor->m_Mask ^= legendBit(name);
    }
  }

  t_PathTypes m_PathTypes;
  t_LayerExtents m_LayerExtents;
  std::unique_ptr<T_Processor> m_Processor;
  std::unique_ptr<previewers::DeferredShader> m_DeferredShader;
  t_Pixel m_ToolTipPixel;
  bool m_ToolTipRead = false; // no read-back yet
  std::string m_ToolTip;
  int m_ExtruderIdTooltip = -1;
  unsigned m_FirstElement = 0;
  // Counts the layers from first up to but excluding the last; the last layer's share is always in
  // m_NumPartialElements, even at full progress.
  unsigned m_NumElements = 0;
  unsigned m_NumPartialElements = 0;
  LibOrn::Geometry::AAB<3, float> m_VisibleBox;
  int m_FirstLayer = 0;
  int m_LastLayer = 0;
  float m_Progress = 100.0f;
  float m_OneMinusAlpha = 0.0f;
  bool m_Orthographic = false;
  bool m_ReverseOrthographic = false;
  int m_OrthoDirection = 0;
  std::vector<NamedSetting> m_Settings;

protected:
  // What the geometry builders read of the job.
  TrackInputs trackInputs() const
  {
    TrackInputs in;
    in.layers = &m_Layers;
    in.origin = m_Box.mins;
    in.mmPerInt = m_Slicer->xy_mm_per_int;
    in.zOffset = m_ZOffset;
    // Copies c_NumExtruders entries, so the slicer's array must hold at least that many.
    in.nozzleDiameters.assign(m_Slicer->nozzle_diameter_mm,
                              m_Slicer->nozzle_diameter_mm + MetricsFDM::c_NumExtruders);
    in.layerHeight = m_Slicer->z_layer_height_mm;
    in.mixing = m_Slicer->mixingWillBeUsed();
    in.ratioColors = m_RatioColors;
    in.supportTool = m_SupportExtruder;
    in.supportLists = supportSegments(m_SupportStructure.isNull() ? nullptr : &*m_SupportStructure);
    return in;
  }

  // Steps after the geometry: processor, deferred shader, the first layer
  // shown, the mask of the shown types, the settings.
  void finishConstruction(std::unique_ptr<T_Processor> processor)
  {
    // Comes first because the mask loop below writes to the processor. The path types must be
    // registered by now: a type added later is not in the mask.
    m_Processor = std::move(processor);
    m_DeferredShader.reset(new previewers::DeferredShader());
    // First and last layer both start at 0 with progress 100, so the whole first layer is drawn as
    // the partial one and the full count stays 0.
    m_NumPartialElements = m_LayerExtents.front().first;
    m_VisibleBox = m_LayerExtents.front().second;
    for (const auto &t : m_PathTypes) {
      if (t.second) {
        m_Processor->m_Mask |= legendBit(t.first);
      }
    }
    // A small starting size; setScreenRes replaces it with that of the viewport.
    m_DeferredShader->initialize(LibOrn::Math::Tuple<unsigned, 2>(16u, 16u));
    const int last = int(m_Layers.size()) - 1;
    const int clamp = 16; // ImGuiSliderFlags_AlwaysClamp
    // The records store addresses of this frame's members, so the frame has to stay at its
    // address. The order of the calls is the display order.
    auto add = [&](NamedSetting::t_Value v, const char *key, const char *label, const char *tip,
                   std::function<void()> onChange, const bool *visible) {
      NamedSetting s;
      s.value = v;
      s.name = key;
      s.label = label;
      s.group = "Previewer";
      s.tooltip = tip;
      s.onChange = onChange;
      s.visible = visible;
      m_Settings.push_back(std::move(s));
    };
    add(
        RangeT<int>{&m_LastLayer, 0, last, "", clamp}, "layers_range_last", "Last layer",
        "Last layer visualized", [this]() { onLayersChanged(); }, nullptr);
    add(
        RangeT<int>{&m_FirstLayer, 0, last, "", clamp}, "layers_range_first", "First layer",
        "First layer visualized", [this]() { onLayersChanged(); }, nullptr);
    add(
        RangeT<float>{&m_Progress, 0.0f, 100.0f, "%.2f", clamp}, "progress", "Progress",
        "Progress along the layer", [this]() { onProgressChanged(); }, nullptr);
    add(
        RangeT<float>{&m_OneMinusAlpha, 0.0f, 1.0f, "", clamp}, "1 - alpha", "Transparency",
        "Opacity of preview", [this]() { onTransparencyChanged(); }, nullptr);
    // This record and the two after it need no handler, since renderPreview reads their variables
    // each frame. The other two appear only while this one is on.
    add(&m_Orthographic, "orthographic_rendering", "Orthographic View", "Planar representation of the print",
        nullptr, nullptr);
    add(&m_ReverseOrthographic, "reverse_orthographic_view", "Reverse Orthographic View",
        "Reverse planar representation of the print", nullptr, &m_Orthographic);
    // The item position is the direction index planarFrustum uses, so the order must stay: 0 looks
    // along z, 1 along y, 2 along x.
    add(ComboBoxData{{"Z", "Y", "X"}, &m_OrthoDirection}, "ortho_direction", "Orthographic Direction",
        "Direction fo planar representation of the print", nullptr, &m_Orthographic);
  }

  virtual void guiEnd() {}
  // This hook and the next bracket the processor's work only, not the deferred shading. If that
  // work throws, the end hook is not called.
  virtual void beginFrameProfiling() {}
  virtual void endFrameProfiling() {}

  // The planar view of the visible box, widened to the viewport's aspect.
  Frustum planarFrustum() const
  {
    const LibOrn::Math::Tuple<unsigned, 2> res = m_Processor->resolution();
    const float a = float(res[0]) / float(res[1]);
    const unsigned d = unsigned(m_OrthoDirection);
    t_V3 s = m_VisibleBox.extent();
    const int i = int((2 * d) % 3), j = int((2 * d + 1) % 3);
    // Both image axes start from the larger extent, so the whole box fits. A 100 x 50 box becomes
    // 200 x 100 at aspect 2, and 100 x 200 at aspect 0.5.
    const float m = std::max(s[i], s[j]);
    if (a >= 1.0f) {
      s[i] = a * m;
      s[j] = m;
    } else {
      s[i] = m;
      s[j] = m / a;
    }
    OrthographicProcessingFrustumIterator it;
    it.m_Center = m_VisibleBox.center();
    it.m_Extent = s;
    it.m_Scale = s;
    // One tile of one voxel, with the scale equal to the extent, makes the current tile the whole
    // box.
    it.m_Resolution = it.m_NbTiles = it.m_TileResolution = LibOrn::Math::Tuple<unsigned, 3>(1u, 1u, 1u);
    it.m_CurrentTile = LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u);
    Frustum f = it.getFrustrum(d);
    if (m_ReverseOrthographic) {
      const LibOrn::Geometry::AAB<3, float> b = f.getProcessingBoxMM();
      const float x0 = b.mins[0], y0 = b.mins[1], z0 = b.mins[2], x1 = b.maxs[0], y1 = b.maxs[1],
                  z1 = b.maxs[2];
      const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
      // Only the depth row changes sign. For z from 0 to 10 it is (-0.2, 1), so 10 maps to -1 and
      // 0 to 1; under GL_LESS the opposite side now wins, while image x and y keep their
      // direction.
      f.setPerspective(LibOrn::Math::Matrix4x4<float>(2 / dx, 0, 0, -(x1 + x0) / dx, 0, 2 / dy, 0,
                                                      -(y1 + y0) / dy, 0, 0, -2 / dz, (z1 + z0) / dz, 0, 0, 0,
                                                      1));
    }
    return f;
  }

  void legend()
  {
    const float h = ImGui::GetTextLineHeightWithSpacing();
    const size_t n = m_PathTypes.size();
    // Rounds up so that four columns hold every type: 5 types give 2 per column, filled 2, 2, 1,
    // 0.
    const size_t perColumn = size_t(std::ceil(float(n) * 0.25f));
    ImGui::NewLine();
    ImGui::SetCursorPosX(h);
    auto it = m_PathTypes.begin();
    for (int column = 0; column < 4; ++column) {
      ImGui::BeginGroup();
      for (size_t k = 0; k < perColumn && it != m_PathTypes.end(); ++k, ++it) {
        // Throws std::out_of_range for a registered name that the colour table lacks.
        const t_V3 c = previewColor(it->first);
        // A local copy, so the widget cannot alter the table. Alpha 0 makes the swatch of a hidden
        // type look empty.
        float colour[4] = {c[0], c[1], c[2], it->second ? 1.0f : 0.0f};
        // ImGui displays only the part before ## but uses the whole string as the identifier.
        const std::string label = it->first + "##_color";
        ImGui::ColorEdit4(label.c_str(), colour,
                          ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoInputs |
                              ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_AlphaPreview);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
          const std::string name = it->first;
          // Flips a flag without inserting or erasing, so the iterator of the running loop stays
          // valid.
          togglePathType(name);
        }
      }
      ImGui::EndGroup();
      ImGui::SameLine(0.0f, h);
    }
    ImGui::NewLine();
  }
};

} // namespace nubo
