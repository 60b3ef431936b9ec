#pragma once
// DexelBufferRenderer, the "Legacy Renderer": the scene evaluated every
// frame by the dexel CSG engine's DexelBuffer (per-pixel fragment lists over
// its processing context) and painted shaded into the view.
//
// The buffer is square: res x res pixels with res the smaller side of the
// view's drawing area, painted from the viewport offset, so it covers the
// full height of a landscape area (the full width of a portrait one).  A
// second buffer of 16 pixels, made at the first box update of a non-empty
// scene, frames the scene for the processing and tight boxes.
//
// The renderer needs no OpenGL extension beyond the engine's own.

#include "librenderer/SceneRenderer.h"

#include "libcsg/DexelBuffer.h"

#include "LibOrn/Memory/AutoPtr.h"

class DexelBufferRenderer : public SceneRenderer
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> t_BufferPtr;

  // Resolution of the box buffer, and of the framing it runs, pixels.
  static constexpr int c_BoxBufferRes = 16;
  static constexpr int c_BoxFramingRes = 128;

  // linker is not used (the engine's own primitives only).  Constructing
  // needs the GL context current (overlay geometry); the buffer gets its
  // storage at createViewport.
  DexelBufferRenderer(const DynamicLinker &linker, t_CSGTreeHandle tree);
  ~DexelBufferRenderer() override;

  static const std::string &staticName();
  // Always true: the list of required extensions is empty.
  static bool staticAvailable();

  std::string name() const override { return staticName(); }
  bool available() const override { return staticAvailable(); }
  void setCSGTree(t_CSGTreeHandle tree) override;
  // One frame: camera, opacity and lights into the buffer (lights fixed to
  // the camera at eye points (0, 200, 0), (200, 0, 0), (-200, 0, 0)), white
  // background, populate (an out-of-memory frame shows a "Warning" window
  // and still paints what was rasterised), the pre-frame callback, the
  // frame prepared when the lists changed, painted.  Viewport restored.
  void renderScene(const t_Matrix &projection, const t_Matrix &view, float alpha,
                   std::function<void()> &preFrame) override;
  // The region of interest of every realised primitive, coloured by its CSG
  // id.
  void renderROIs(const t_Matrix &projection, const t_Matrix &view) override;
  void createViewport(int width, int height) override;
  void setScreenRes(int width, int height) override;
  // (res, res).
  LibOrn::Math::Tuple<int, 2> getScreenRes() const override;
  void setViewportOffset(int x, int y) override;
  void setViewAll(bool all) override;
  bool viewAll() const override;
  void setBrushColor(int brush, float r, float g, float b) override;
  void setDefaultShadingCode() override;
  void setShadingCode(const std::string &code) override;
  LibOrn::GLHelpers::GLShader &getShadingShader() override;
  void onSceneChanged() override;
  void updateModelAndTightBoxes(t_Box &processing, t_Box &tight, t_Box &model) override;
  bool hasErrors(bool verbose) const override;
  // Picks in the image of the last frame; projection and view are not used.
  t_CSGTreeHandle pick(const t_Matrix &projection, const t_Matrix &view, int x, int y, t_Vec3 &position,
                       t_Vec3 &normal) override;

  // The scene buffer (never null) and the box buffer (null before the first
  // box update of a non-empty scene).
  const t_BufferPtr &dexelBuffer() const { return m_DexelBuffer; }
  const t_BufferPtr &boxBuffer() const { return m_BoxBuffer; }

  // The title and text of the out-of-memory warning.
  static const char *const c_WarningTitle;
  static const char *const c_OutOfMemoryText;

private:
  t_BufferPtr m_DexelBuffer;
  t_BufferPtr m_BoxBuffer;
};
