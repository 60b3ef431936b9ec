#pragma once
// DexelCSGRenderer: the logic of the "Default Renderer".  Every frame its
// fragment-list processor rasterises every primitive of the scene into
// per-pixel lists and resolves the per-brush CSG along every pixel into the
// resolved-surface target; the deferred renderer shades that target in
// screen space with three lights fixed to the camera and one colour per
// brush (or, see-through, blends the composited surfaces).  It never turns
// the CSG tree into a mesh.
//
// A second processor of 16 x 16 pixels serves only the boxes: it fits an
// orthographic frustum to the scene at 128 x 128 and measures the tight box
// of what the resolve shows.
//
// Abstract: ArrayCSGRenderer gives the name, the availability test and the
// processor.  Everything runs on the thread that owns the OpenGL context.

#include "librenderer/DeferredRenderer.h"
#include "librenderer/SceneRenderer.h"
#include "librenderer/ShadingParameters.h"

#include "libhashbuffer/ArrayCSGProcessor.h"

class DexelCSGRenderer : public SceneRenderer
{
public:
  // The box processor's own resolution and the framing it runs, pixels.
  static constexpr unsigned int c_BoxProcessorRes = 16;
  static constexpr int c_BoxFramingRes = 128;

  explicit DexelCSGRenderer(t_CSGTreeHandle root);
  ~DexelCSGRenderer() override;

  void setCSGTree(t_CSGTreeHandle root) override;
  // One frame: lights fixed to the camera, the frustum and opacity to the
  // processor (crossing between opaque and see-through counts as a scene
  // change), population and resolve, normals, the pre-frame callback, then
  // shading (alpha 1) or blending of the composited surfaces.  A frame
  // whose scene does not fit the lists draws nothing.  Viewport restored.
  void renderScene(const t_Matrix &projection, const t_Matrix &view, float alpha,
                   std::function<void()> &preFrame) override;
  // The region of interest of every realised primitive, coloured by its
  // primitive id.
  void renderROIs(const t_Matrix &projection, const t_Matrix &view) override;
  // Records the size; the processor's lists and the shading targets are
  // made when first needed (a frame, a pick, the shading code, the
  // processor or the deferred renderer asked for), so a program that never
  // draws this view (service mode) does not pay for them.
  void createViewport(int width, int height) override;
  void prepareViewport() override { ensureViewport(); }
  void setScreenRes(int width, int height) override;
  LibOrn::Math::Tuple<int, 2> getScreenRes() const override;
  void setViewportOffset(int x, int y) override;
  // A change shows at the next frame (the lists are resolved again).
  void setViewAll(bool all) override;
  bool viewAll() const override { return m_Shading.m_ViewAll; }
  void setBrushColor(int brush, float r, float g, float b) override;
  void setDefaultShadingCode() override;
  void setShadingCode(const std::string &code) override;
  LibOrn::GLHelpers::GLShader &getShadingShader() override;
  void onSceneChanged() override;
  void updateModelAndTightBoxes(t_Box &processing, t_Box &tight, t_Box &model) override;
  bool hasErrors(bool verbose) const override;
  // Picks in the target of the last frame; projection and view are not used.
  t_CSGTreeHandle pick(const t_Matrix &projection, const t_Matrix &view, int x, int y, t_Vec3 &position,
                       t_Vec3 &normal) override;

  // Both processors learn the primitive kinds of factory (the box
  // processor is made here when missing).
  void registerRasterizables(const t_RasterizablePrimitiveCreators &factory);

  ArrayCSGProcessor *processor()
  {
    ensureViewport();
    return m_Processor.get();
  }
  ArrayCSGProcessor *boxProcessor() { return m_BoxProcessor.get(); }
  DeferredRenderer &deferred()
  {
    ensureViewport();
    return *m_Deferred;
  }
  ShadingParameters &shading() { return m_Shading; }

protected:
  std::unique_ptr<ArrayCSGProcessor> m_Processor;
  std::unique_ptr<ArrayCSGProcessor> m_BoxProcessor;
  std::unique_ptr<DeferredRenderer> m_Deferred;
  ShadingParameters m_Shading;
  // Whether the normals target holds the normals of the resolved-surface
  // target and frustum of the processor (a still camera reuses them).
  bool m_NormalsFresh = false;

  // Makes the viewport createViewport recorded, once.
  void ensureViewport();

private:
  bool sceneIsEmpty() const;

  bool m_ViewportPending = false;
  bool m_SceneChangePending = false;                // an empty scene, realised with the viewport
  DexelLinkedList::t_Resolution m_CreatedRes{0, 0}; // asked by createViewport
  DexelLinkedList::t_Resolution m_PendingRes{0, 0}; // asked since
  int m_PendingOffsetX = 0, m_PendingOffsetY = 0;

  void ensureBoxProcessor();
};
