/*
 * Resolves the CSG scene into a render target with one processor and lets a deferred renderer
 * shade that target, putting off the costly GPU set-up until something needs it. createViewport
 * only records a size, and ensureViewport turns the record into real lists and targets. Until then
 * the size and offset setters write to the pending fields, and m_ViewportPending selects the path
 * taken. m_NormalsFresh links the setters to renderScene, which rebuilds the normals when the flag
 * is down. A scene change is realised by onSceneChanged, or held back in m_SceneChangePending
 * while the scene is empty.
 */
#include "librenderer/DexelCSGRenderer.h"

#include "libcsg/DexelPassGL.h"

#include "LibOrn/System/Time.h"

// m_Processor stays null here, and methods such as setCSGTree dereference it untested, so a
// derived class must fill it before they are called.
DexelCSGRenderer::DexelCSGRenderer(t_CSGTreeHandle root)
    : SceneRenderer(root), m_Deferred(new DeferredRenderer())
{
}

DexelCSGRenderer::~DexelCSGRenderer()
{
  m_Deferred->dispose();
  // Tested because the constructor does not fill m_Processor.
  if (m_Processor) {
    m_Processor->dispose();
  }
  m_Deferred.reset();
  m_BoxProcessor.reset();
  m_Processor.reset();
}

void DexelCSGRenderer::ensureBoxProcessor()
{
  // Made on first need and then kept, so both callers may ask for it in either order.
  if (!m_BoxProcessor) {
    m_BoxProcessor.reset(new ArrayCSGProcessor());
    m_BoxProcessor->initialize(DexelLinkedList::t_Resolution(c_BoxProcessorRes, c_BoxProcessorRes), 0);
  }
}

void DexelCSGRenderer::registerRasterizables(const t_RasterizablePrimitiveCreators &factory)
{
  m_Processor->registerRasterizables(factory);
  ensureBoxProcessor();
  m_BoxProcessor->registerRasterizables(factory);
}

void DexelCSGRenderer::setCSGTree(t_CSGTreeHandle root)
{
  // The base's handle is what sceneIsEmpty and the box processor's set-up read, so it has to
  // change together with the processor's root. The box processor gets the new root only when the
  // boxes are next computed.
  SceneRenderer::setCSGTree(root);
  m_Processor->setCSGTree(root);
}

void DexelCSGRenderer::renderScene(const t_Matrix &projection, const t_Matrix &view, float alpha,
                                   std::function<void()> &preFrame)
{
  ensureViewport();
  // Taken before any drawing, so the caller's viewport comes back on every way out, the early
  // return below included.
  Dexel::ViewportGuard viewport;
  const Dexel::t_Lights lights = cameraLights(view);
  Frustum frustum;
  frustum.m_Projection = projection;
  frustum.m_View = view;
  frustum.m_FlipOrient = false;
  frustum.updateFlipOrient();
  ArrayCSGProcessor &processor = *m_Processor;
  processor.setFrustum(frustum);
  // Opaque and see-through resolves differ: crossing counts as a change.
  if ((processor.m_Opacity == 1.0f) != (alpha == 1.0f)) {
    processor.m_SceneChanged = true;
  }
  // Stored only after the comparison above, which needs the previous frame's opacity. Going from
  // 1.0 to 0.5 marks a change, while 0.5 to 0.3 does not, as both are see-through.
  processor.m_Opacity = alpha;
  for (int i = 0; i < 3; ++i) {
    m_Shading.setLight(i, lights.position[i], lights.colour[i], lights.specularExponent[i]);
  }
  // The hook is stored in the processor and outlives this call, so it captures a copy of the flag
  // and not a reference. Both hooks return unit as given because they bind no texture of their
  // own.
  const bool viewAll = m_Shading.m_ViewAll;
  processor.m_BindHook = [viewAll](DexelCSGProcessor::t_ResolveShader &shader, int unit, bool) {
    shader.u_ViewAll.set(viewAll ? 1 : 0);
    return unit;
  };
  processor.m_UnbindHook = [](DexelCSGProcessor::t_ResolveShader &, int unit, bool) { return unit; };
  // When this fails there is no target to shade, so the frame ends before the callback runs.
  if (!processor.preProcess(true)) {
    return;
  }
  // Normals are derived from the resolved surfaces, so they are rebuilt after a new population or
  // when a resize or new viewport has cleared the flag.
  if (processor.changedOnLastPopulate() || !m_NormalsFresh) {
    m_Deferred->generateNormals(processor.m_Frustum, processor.m_RenderTarget);
    m_NormalsFresh = true;
  }
  // Calling an empty std::function would throw, hence the test.
  if (preFrame) {
    preFrame();
  }
  if (processor.m_Opacity == 1.0f) {
    m_Deferred->shade(processor.m_Frustum, processor.m_RenderTarget, m_Shading);
  } else {
    m_Deferred->drawTexture(processor.m_RenderTarget, 0);
  }
  // Fixed values for whatever is drawn next; the caller's own culling and blending state is not
  // saved.
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
}

void DexelCSGRenderer::renderROIs(const t_Matrix &projection, const t_Matrix &view)
{
  // Must come first: it may realise a pending scene change, and the loop reads the processor's
  // primitive list.
  ensureViewport();
  std::vector<t_Region> regions;
  for (const CSGScenePrimitiveStatus &p : m_Processor->m_Context->m_Primitives) {
    regions.push_back(t_Region(p.m_PrimitiveId, p.m_ROI));
  }
  renderRegions(projection, view, regions);
}

void DexelCSGRenderer::createViewport(int width, int height)
{
  // The two sizes part when setScreenRes follows. After createViewport(800, 600) and
  // setScreenRes(1024, 768), m_CreatedRes stays 800 x 600 and m_PendingRes becomes 1024 x 768.
  // Sizes must be positive, since a negative one would wrap to a huge unsigned value.
  m_PendingRes = DexelLinkedList::t_Resolution{unsigned(width), unsigned(height)};
  m_CreatedRes = m_PendingRes;
  m_PendingOffsetX = m_PendingOffsetY = 0;
  m_ViewportPending = true;
  m_NormalsFresh = false;
}

void DexelCSGRenderer::ensureViewport()
{
  if (!m_ViewportPending) {
    return;
  }
  // Cleared before the work, because setViewportOffset below would otherwise store the offset in
  // the pending fields again and never pass it on.
  m_ViewportPending = false;
  // Made in the middle of someone's frame, maybe (an off-screen preview):
  // the frame buffers and viewport it set stay.
  GLint drawBuffer = 0, readBuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Made at the size asked first (which sizes the fragment lists), then
  // set to the size asked since, as if it had been made at once.
  m_Processor->initialize(m_CreatedRes, 0);
  m_Deferred->initialize(m_CreatedRes);
  if (m_PendingRes.x != m_CreatedRes.x || m_PendingRes.y != m_CreatedRes.y) {
    m_Processor->setResolution(m_PendingRes);
    m_Deferred->setResolution(m_PendingRes);
  }
  m_NormalsFresh = false;
  setViewportOffset(m_PendingOffsetX, m_PendingOffsetY);
  // Runs after initialize, so the processor already has its resolution when it realises the scene.
  if (m_SceneChangePending) {
    m_SceneChangePending = false;
    m_Processor->onSceneChanged();
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void DexelCSGRenderer::setScreenRes(int width, int height)
{
  const DexelLinkedList::t_Resolution res{unsigned(width), unsigned(height)};
  // The old normals belong to the old size on either path below.
  m_NormalsFresh = false;
  if (m_ViewportPending) {
    m_PendingRes = res;
    return;
  }
  m_Processor->setResolution(res);
  m_Deferred->setResolution(res);
}

LibOrn::Math::Tuple<int, 2> DexelCSGRenderer::getScreenRes() const
{
  // Before the viewport is made the processor has not been given this size, so the recorded one
  // answers.
  const DexelLinkedList::t_Resolution &res = m_ViewportPending ? m_PendingRes : m_Processor->resolution();
  return LibOrn::Math::Tuple<int, 2>(int(res.x), int(res.y));
}

void DexelCSGRenderer::setViewportOffset(int x, int y)
{
  if (m_ViewportPending) {
    m_PendingOffsetX = x;
    m_PendingOffsetY = y;
    return;
  }
  // Processor and deferred renderer must agree on the offset, so both are set here. ensureViewport
  // comes through here too, to deliver a recorded offset.
  m_Processor->setViewportOffset(x, y);
  m_Deferred->m_OffsetX = x;
  m_Deferred->m_OffsetY = y;
}

void DexelCSGRenderer::setViewAll(bool all)
{
  // The flag reaches the resolve through the hook set in renderScene, so a new value needs a new
  // resolve. Setting the same value again costs nothing.
  if (all != m_Shading.m_ViewAll) {
    m_Processor->m_SceneChanged = true;
  }
  m_Shading.m_ViewAll = all;
}

void DexelCSGRenderer::setBrushColor(int brush, float r, float g, float b)
{
  m_Shading.setBrushColor(brush, r, g, b);
}

void DexelCSGRenderer::setDefaultShadingCode()
{
  ensureViewport();
  m_Deferred->setDefaultShadingCode();
}

void DexelCSGRenderer::setShadingCode(const std::string &code)
{
  ensureViewport();
  m_Deferred->setShadingCode(code);
}

LibOrn::GLHelpers::GLShader &DexelCSGRenderer::getShadingShader()
{
  ensureViewport();
  return m_Deferred->shadingShader();
}

bool DexelCSGRenderer::sceneIsEmpty() const
{
  // A null root counts as empty. Only direct children are looked at, so a root holding one
  // childless group is not empty.
  if (m_CSGTree.isNull()) {
    return true;
  }
  std::vector<t_CSGTreeHandle> children;
  m_CSGTree->getChildren(children);
  return children.empty();
}

void DexelCSGRenderer::onSceneChanged()
{
  // An empty scene before the first frame (service mode's only one) has
  // nothing to realise: it waits for the viewport.
  if (m_ViewportPending && sceneIsEmpty()) {
    m_SceneChangePending = true;
    return;
  }
  // Realised once, below, not also as the viewport's pending change.
  m_SceneChangePending = false;
  // A scene with content forces the viewport now, as the processor must be initialised before it
  // realises anything.
  ensureViewport();
  m_Processor->onSceneChanged();
}

bool DexelCSGRenderer::hasErrors(bool verbose) const
{
  // The scene may have been filled since it was found empty.
  if (m_ViewportPending && m_SceneChangePending) {
    if (sceneIsEmpty()) {
      return false;
    }
    // The cast lets this const query realise the held-back change; otherwise the context would not
    // yet describe a scene filled after onSceneChanged found it empty.
    const_cast<DexelCSGRenderer *>(this)->ensureViewport();
  }
  return m_Processor->m_Context->hasErrors(verbose);
}

void DexelCSGRenderer::updateModelAndTightBoxes(t_Box &processing, t_Box &tight, t_Box &model)
{
  if (m_ViewportPending && m_SceneChangePending && sceneIsEmpty()) {
    processing = tight = model = t_Box(); // an empty scene has no boxes
    return;
  }
  ensureViewport();
  // On false modelBox has already emptied all three boxes, so no stale values are left.
  if (!modelBox(*m_Processor->m_Context, processing, tight, model)) {
    return;
  }
  ensureBoxProcessor();
  // The tree is handed over on every call because setCSGTree does not pass it to this processor.
  m_BoxProcessor->setCSGTree(m_CSGTree);
  m_BoxProcessor->onSceneChanged();
  LibOrn::System::Time::Timer timer("recompute boxes", true);
  // This call must precede the next line: it fits the frustum from which the processing box is
  // then read.
  tight = m_BoxProcessor->orthographicProjectionFromScene(c_BoxFramingRes);
  processing = m_BoxProcessor->m_Frustum.getProcessingBoxMM();
}

t_CSGTreeHandle DexelCSGRenderer::pick(const t_Matrix &, const t_Matrix &, int x, int y, t_Vec3 &position,
                                       t_Vec3 &normal)
{
  ensureViewport();
  const int id = m_Deferred->pick(m_Processor->m_Frustum, m_Processor->m_RenderTarget,
                                  LibOrn::Math::Tuple<int, 2>(x, y), position, normal);
  // Only negative ids mean that nothing was hit; id 0 is a valid primitive.
  if (id < 0) {
    return t_CSGTreeHandle();
  }
  return m_Processor->findNodeFromPrimitiveId(id);
}
