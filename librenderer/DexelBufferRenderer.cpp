/*
 * Serves the SceneRenderer interface from a DexelBuffer, whose context holds the tree, the
 * primitives and the errors. createViewport has to give the buffer its storage before the first
 * renderScene. Each frame passes the camera and lights on, populates the fragment lists and paints
 * them. The boxes come from a second, small buffer with a context of its own.
 */
#include "librenderer/DexelBufferRenderer.h"

#include "librenderer/RendererWarning.h"

#include "libcsg/DexelPassGL.h"

#include "LibOrn/GLHelpers/GLCommon.h"

#include <algorithm>

const char *const DexelBufferRenderer::c_WarningTitle = "Warning";
const char *const DexelBufferRenderer::c_OutOfMemoryText = "View cannot be fully rendered (out of memory)";

DexelBufferRenderer::DexelBufferRenderer(const DynamicLinker &, t_CSGTreeHandle tree) : SceneRenderer(tree)
{
  t_BufferPtr buffer(new DexelBuffer(DexelBuffer::t_ContextPtr(new CSGProcessingContext())));
  m_DexelBuffer = buffer;
  m_DexelBuffer->m_DrawsFailedScenes = true; // the view reports the errors
  m_DexelBuffer->context()->m_Tree = tree;
}

DexelBufferRenderer::~DexelBufferRenderer()
{
  m_BoxBuffer = nullptr;
  m_DexelBuffer = nullptr;
}

const std::string &DexelBufferRenderer::staticName()
{
  static const std::string s_Name = "Legacy Renderer";
  return s_Name;
}

bool DexelBufferRenderer::staticAvailable()
{
  static const std::vector<std::string> s_Required;
  return extensionsAvailable(s_Required);
}

// The tree is held twice: frames are evaluated from the context's m_Tree, while
// updateModelAndTightBoxes reads m_CSGTree. Changing only one would frame one scene and draw
// another.
void DexelBufferRenderer::setCSGTree(t_CSGTreeHandle tree)
{
  SceneRenderer::setCSGTree(tree);
  m_DexelBuffer->context()->m_Tree = tree;
}

void DexelBufferRenderer::renderScene(const t_Matrix &projection, const t_Matrix &view, float alpha,
                                      std::function<void()> &preFrame)
{
  Dexel::ViewportGuard viewport;
  const Dexel::t_Lights lights = cameraLights(view);
  DexelBuffer &buffer = *m_DexelBuffer;
  buffer.setPerspective(projection);
  buffer.setView(view);
  buffer.setOpacity(alpha);
  for (int i = 0; i < 3; ++i) {
    buffer.setLight(i, lights.position[i], lights.colour[i], lights.specularExponent[i]);
  }
  buffer.setBackgroundColor(t_Vec3(1.0f, 1.0f, 1.0f));
  if (!buffer.populate(true)) {
    RendererWarning::show(c_WarningTitle, c_OutOfMemoryText);
  }
  // The callback runs after the lists are built and before anything is painted. It may be empty,
  // and calling an empty std::function throws.
  if (preFrame) {
    preFrame();
  }
  // This refers to the populate call above, so it must come after it. With unchanged lists the
  // earlier preparation is used again.
  if (buffer.changedOnLastPopulate()) {
    buffer.prepareRenderFrame();
  }
  buffer.renderFrame();
}

void DexelBufferRenderer::renderROIs(const t_Matrix &projection, const t_Matrix &view)
{
  std::vector<t_Region> regions;
  for (const CSGScenePrimitiveStatus &p : m_DexelBuffer->context()->m_Primitives) {
    regions.push_back(t_Region(p.m_CSGId, p.m_ROI));
  }
  renderRegions(projection, view, regions);
}

void DexelBufferRenderer::createViewport(int width, int height)
{
  // An area of 1920 x 1080 gives a buffer of 1080 x 1080. The offset returns to (0, 0) here, so
  // setViewportOffset has to follow createViewport; setScreenRes leaves the offset alone.
  m_DexelBuffer->initialize(unsigned(std::min(width, height)), 0);
  m_DexelBuffer->setViewportOffset(0, 0);
}

void DexelBufferRenderer::setScreenRes(int width, int height)
{
  m_DexelBuffer->setScreenRes(std::min(width, height));
}

LibOrn::Math::Tuple<int, 2> DexelBufferRenderer::getScreenRes() const
{
  const int res = m_DexelBuffer->getScreenRes();
  // This is the size of the square buffer, not the size passed in: after setScreenRes(1920, 1080)
  // it is (1080, 1080).
  return LibOrn::Math::Tuple<int, 2>(res, res);
}

void DexelBufferRenderer::setViewportOffset(int x, int y)
{
  m_DexelBuffer->setViewportOffset(x, y);
}

void DexelBufferRenderer::setViewAll(bool all)
{
  m_DexelBuffer->setViewAll(all);
}

bool DexelBufferRenderer::viewAll() const
{
  return m_DexelBuffer->viewAll();
}

void DexelBufferRenderer::setBrushColor(int brush, float r, float g, float b)
{
  m_DexelBuffer->setBrushColor(brush, r, g, b);
}

void DexelBufferRenderer::setDefaultShadingCode()
{
  m_DexelBuffer->setDefaultShadingCode();
}

void DexelBufferRenderer::setShadingCode(const std::string &code)
{
  m_DexelBuffer->setShadingCode(code);
}

LibOrn::GLHelpers::GLShader &DexelBufferRenderer::getShadingShader()
{
  return m_DexelBuffer->shadingShader();
}

void DexelBufferRenderer::onSceneChanged()
{
  m_DexelBuffer->onSceneChanged();
}

void DexelBufferRenderer::updateModelAndTightBoxes(t_Box &processing, t_Box &tight, t_Box &model)
{
  // When modelBox returns false the boxes stay as it left them and no box buffer is made.
  if (!modelBox(*m_DexelBuffer->context(), processing, tight, model)) {
    return;
  }
  // The box buffer is created and initialized once and then kept for later updates.
  if (m_BoxBuffer.isNull()) {
    m_BoxBuffer = t_BufferPtr(new DexelBuffer());
    m_BoxBuffer->m_DrawsFailedScenes = true;
    m_BoxBuffer->initialize(unsigned(c_BoxBufferRes), 0);
  }
  // setCSGTree does not reach this context, so the tree is handed over at every update, before the
  // buffer is told that its scene changed.
  m_BoxBuffer->context()->m_Tree = m_CSGTree;
  m_BoxBuffer->onSceneChanged();
  // Starts the framing from a default box, so that the value modelBox put in tight does not carry
  // over.
  tight = t_Box();
  m_BoxBuffer->setOrthographicProjectionFromScene(&tight, c_BoxFramingRes);
  // Read only after the framing above, which sets up the box buffer for the current scene.
  processing = m_BoxBuffer->getProcessingBoxMM();
}

bool DexelBufferRenderer::hasErrors(bool verbose) const
{
  // Reports the errors of the scene buffer's context only; those of the box buffer are not
  // included.
  return m_DexelBuffer->context()->hasErrors(verbose);
}

t_CSGTreeHandle DexelBufferRenderer::pick(const t_Matrix &, const t_Matrix &, int x, int y, t_Vec3 &position,
                                          t_Vec3 &normal)
{
  return m_DexelBuffer->pick(x, y, position.data(), normal.data());
}
