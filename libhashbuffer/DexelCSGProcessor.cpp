// The fragment-list processor: construction, scene changes, population
// with its regrowth, and the resolve pass.

#include "libhashbuffer/DexelCSGProcessor.h"

#include "libcsg/DexelPassGL.h"

#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_sphere.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/CSGTree_volume.h"

#include "libcsg_context/TreeRayCastLeaves.h"

#include "LibOrn/Errors/Assert.h"

namespace {

// These are image units, numbered separately from texture units, so the previous target can use
// texture unit 0. Additional CSG data are bound from unit 3, after these two.
const unsigned int c_ResolveRecordsUnit = 1;
const unsigned int c_ResolvePrimMapUnit = 2;

// Copies the depth (and stencil) of source into the bound draw framebuffer
// of destination's size.
void blitNamedFramebuffer(DexelCSGProcessor::t_TargetPtr &source,
                          LibOrn::Memory::Pointer::AutoPtr<DexelLinkedList::t_RasterTarget> &destination)
{
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source->framebuffer());
  // OpenGL accepts only GL_NEAREST for depth and stencil, and requires both framebuffers to have
  // the same depth and stencil format.
  glBlitFramebuffer(0, 0, GLint(source->w()), GLint(source->h()), 0, 0, GLint(destination->w()),
                    GLint(destination->h()), GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

} // namespace

DexelCSGProcessor::DexelCSGProcessor(std::unique_ptr<CSGProcessingContext> context)
    : CSGProcessor(context), DexelLinkedList(), m_PrimitiveFactory(new RasterizablePrimitiveFactory(64))
{
  registerDefaultKinds();
}

DexelCSGProcessor::DexelCSGProcessor()
    : DexelCSGProcessor(std::unique_ptr<CSGProcessingContext>(new CSGProcessingContext()))
{
}

DexelCSGProcessor::~DexelCSGProcessor()
{
  dispose();
  m_UnbindHook = nullptr;
  m_BindHook = nullptr;
  // The primitives hold GL objects: release them while the context is
  // current, before the factory's cache goes.
  m_Context->m_Primitives.clear();
}

void DexelCSGProcessor::registerDefaultKinds()
{
  // One creator serves the four node kinds drawn as meshes, and the ray-marching one serves two,
  // so a new kind needs only a registration if an existing renderer can draw it.
  const t_RasterizablePrimitiveCreators::t_Creator mesh =
      RasterizablePrimitives::ctorRenderer<DexelRessources::PrimitiveMesh>;
  m_PrimitiveFactory->registerCreator<CSGTree_mesh>(mesh);
  m_PrimitiveFactory->registerCreator<CSGTree_tessellated>(mesh);
  m_PrimitiveFactory->registerCreator<CSGTree_cone>(mesh);
  m_PrimitiveFactory->registerCreator<CSGTree_sphere>(mesh);
  registerTreeRayCastLeafReaders();
  m_PrimitiveFactory->registerCreator<CSGTree_implicit>(
      RasterizablePrimitives::ctorRenderer<DexelRessources::PrimitiveSphereTraced>);
  const t_RasterizablePrimitiveCreators::t_Creator marched =
      RasterizablePrimitives::ctorRenderer<DexelRessources::PrimitiveRayMarched>;
  m_PrimitiveFactory->registerCreator<CSGTree_implicit_solid>(marched);
  m_PrimitiveFactory->registerCreator<CSGTree_volume>(marched);
}

void DexelCSGProcessor::registerRasterizables(const t_RasterizablePrimitiveCreators &factory)
{
  for (const auto &entry : factory.m_Creators) {
    // Assignment by key replaces the creator of a kind that is already registered, defaults
    // included, and leaves the other kinds alone.
    m_PrimitiveFactory->m_Factory.m_Creators[entry.first] = entry.second;
  }
}

void DexelCSGProcessor::onSceneChanged()
{
  if (m_Context->realizeCSGTree(*m_PrimitiveFactory)) {
    // Only raised here and lowered by clear(), so several scene changes between two populates cost
    // a single clear.
    m_SceneChanged = true;
  }
  updateCSGExpression();
}

void DexelCSGProcessor::initialize(const t_Resolution &resolution, unsigned int numRecords)
{
  // Zero asks for the default of four records per pixel, for instance 8294400 at 1920 x 1080.
  const unsigned int n = numRecords != 0 ? numRecords : unsigned(4ull * resolution.x * resolution.y);
  DexelLinkedList::initialize(resolution, n);
  clearCSGExpression();
}

void DexelCSGProcessor::dispose()
{
  m_RenderTarget = nullptr;
  m_BackRenderTarget = nullptr;
  DexelLinkedList::dispose();
}

void DexelCSGProcessor::clear()
{
  DexelLinkedList::clear();
  m_SceneChanged = false;
  // Belongs with emptying the lists: drawPrimitives skips primitives marked as rasterized, which
  // would then be missing from the new lists.
  m_Context->flagAllPrimitivesAsNotRasterized();
}

bool DexelCSGProcessor::clearRequired() const
{
  // The lists hold fragments as seen through one frustum, so a new frustum makes them useless even
  // when the scene is the same.
  return m_SceneChanged || m_FrustumChanged || !m_AllowIncremental;
}

void DexelCSGProcessor::markAsCleared()
{
  // Set even if no primitive follows, so that a scene that has become empty is still resolved and
  // its old picture disappears.
  m_ChangedOnLastPopulate = true;
  m_FrustumChanged = false;
}

void DexelCSGProcessor::setViewportOffset(int x, int y)
{
  m_ViewportOffset[0] = x;
  m_ViewportOffset[1] = y;
}

// Replaces the two targets and the raster target together, because they are swapped and copied on
// the assumption of equal sizes. At an unchanged size it must leave them alone: m_RenderTarget
// carries the last result, which is shown again while the lists do not change.
void DexelCSGProcessor::resizeGraphicMemory()
{
  if (!m_RenderTarget.isNull() && m_RenderTarget->w() == m_Resolution.x &&
      m_RenderTarget->h() == m_Resolution.y) {
    return;
  }
  m_RenderTarget = t_TargetPtr(new t_Target(m_Resolution.x, m_Resolution.y));
  m_BackRenderTarget = t_TargetPtr(new t_Target(m_Resolution.x, m_Resolution.y));
  createRasterTarget();
}

bool DexelCSGProcessor::populateWClip(t_TargetPtr &target, bool progressiveAllowed, bool isFirstStep,
                                      float zClipNear, float zClipFar)
{
  Dexel::ViewportGuard viewport;
  m_RasterTarget->bind();
  // Lowered first, then raised by markAsCleared or by drawPrimitives when there is something to
  // insert. preProcess reads it to decide on the resolve.
  m_ChangedOnLastPopulate = false;
  if (clearRequired()) {
    markAsCleared();
    clear();
  }
  glViewport(0, 0, GLsizei(m_Resolution.x), GLsizei(m_Resolution.y));
  if (isFirstStep) {
    // glClear obeys the depth mask, so writing must be on for the depth clear to take effect.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
  } else {
    orn_assert(isFirstStep || !m_AllowProgressive);
    blitNamedFramebuffer(target, m_RasterTarget);
  }
  if (m_Opacity == 1.0f) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // Depth is only compared from here on. If the primitives wrote it, nearer fragments would keep
  // farther ones out of the lists, and the CSG evaluation needs both.
  glDepthMask(GL_FALSE);
  bool ok = false;
  // How many fragments there are is known only after drawing, so a population that does not fit is
  // repeated for as long as adaptSizeAfterFailedPopulate agrees to another attempt.
  for (;;) {
    beginRasterization(m_Frustum, zClipNear, zClipFar);
    drawPrimitives(progressiveAllowed, zClipNear, zClipFar);
    if (endRasterization()) {
      ok = true;
      break;
    }
    if (!adaptSizeAfterFailedPopulate()) {
      // The lists hold part of the scene: the next populate must start
      // again from a clear rather than keep them as complete.
      m_SceneChanged = true;
      break;
    }
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  LIBORN_GL_CHECK_ERROR;
  m_RasterTarget->unbind();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

// Resolves the lists by drawing one square. The target argument is the texture that is read, not
// the one written: the caller binds the output framebuffer and sets viewport, blending and depth
// state beforehand.
void DexelCSGProcessor::processLinkedList(t_ResolveShader &shader, t_TargetPtr &target, bool isFirstStep,
                                          bool isLastStep, bool isLearning, bool hookFlag, float zNear,
                                          float zFar)
{
  shader.begin();
  const Dexel::t_PassUniforms pass(shader.program());
  pass.unitSquare();
  const t_ListUniforms lists(shader.program());
  lists.u_ResX.set(m_Resolution.x);
  lists.u_ResY.set(m_Resolution.y);
  lists.u_Records.set(int(c_ResolveRecordsUnit));
  glBindImageTexture(c_ResolveRecordsUnit, m_Records.texture(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  shader.u_PrimIds2CSGIds.set(int(c_ResolvePrimMapUnit));
  glBindImageTexture(c_ResolvePrimMapUnit, m_Context->m_PrimIds2CSGIdsBuffer.texture(), 0, GL_FALSE, 0,
                     GL_READ_ONLY, GL_R32I);
  LIBORN_GL_CHECK_ERROR;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target->texture(0));
  shader.u_PreviousTarget.set(0);
  LIBORN_GL_CHECK_ERROR;
  shader.ZNear.set(zNear);
  shader.ZFar.set(zFar);
  shader.Opacity.set(m_Opacity);
  (void)isLearning; // no configuration of this system learns
  shader.IsFirstStep.set(isFirstStep);
  shader.IsLastStep.set(isLastStep);
  shader.u_InvViewProj.set((m_Frustum.m_Projection * m_Frustum.m_View).inverse());
  shader.u_FilterSize.set(m_FilterSize);
  // Free image units are handed along: the override returns the next free one and the hook starts
  // there. ArrayCSGProcessor binds nothing of its own, so its box hook receives unit 3.
  const int unit = bindAdditionnalCSGData(shader, 3, hookFlag);
  if (m_BindHook) {
    m_BindHook(shader, unit, hookFlag);
  }
  LIBORN_GL_CHECK_ERROR;
  s_SimpleQuad->render(false);
  shader.end();
  glBindImageTexture(c_ResolveRecordsUnit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  const int after = unbindAdditionnalCSGData(shader, 2, hookFlag);
  if (m_UnbindHook) {
    m_UnbindHook(shader, after, hookFlag);
  }
  LIBORN_GL_CHECK_ERROR;
}

void DexelCSGProcessor::drawPrimitives(bool progressiveAllowed, float zClipNear, float zClipFar)
{
  const bool progressive = progressiveAllowed && m_AllowProgressive;
  // Front and back faces are both needed, as the entry into a solid and the exit from it; with
  // culling on, the inside counts would not balance.
  glDisable(GL_CULL_FACE);
  if (m_UseROIClipping) {
    for (int i = 0; i < 4; ++i) {
      glEnable(GLenum(GL_CLIP_DISTANCE0 + i));
    }
  }
  float zNear = 1.0f, zFar = 1.0f;
  m_Frustum.getZNearFar(zNear, zFar);
  const Frustum::t_Matrix VP = m_Frustum.m_Projection * m_Frustum.m_View;
  t_InsertionShader &shader = insertionShader();
  shader.u_viewProj.set(VP);
  shader.u_InvViewProj.set(VP.inverse());
  for (CSGScenePrimitiveStatus &s : m_Context->m_Primitives) {
    // Fragments of a marked primitive are already in the lists. This skip is what makes the
    // population incremental, and inserting them again would count each surface twice.
    if (s.m_Rasterized) {
      continue;
    }
    m_ChangedOnLastPopulate = true;
    // A progressive primitive stays unmarked and returns at every populate, which also reports a
    // change and so triggers a resolve each frame. Without m_AllowProgressive every primitive is
    // marked on its first visit.
    if (!m_AllowProgressive || !s.m_Primitive->isProgressive(s.m_Node)) {
      s.m_Rasterized = true;
    }
    // A primitive refused here has already been marked unless it is progressive, so it is not
    // tried again before the next clear.
    if (!prologueShaderPrimitive(shader, s, zNear, zFar, zClipNear, zClipFar)) {
      continue;
    }
    DexelRessources::PrimitiveBase<DexelCSGProcessor> *primitive =
        dynamic_cast<DexelRessources::PrimitiveBase<DexelCSGProcessor> *>(s.m_Primitive.operator->());
    // Creators can come from outside through registerRasterizables, so the renderer's type is
    // checked before it is used.
    if (primitive == nullptr) {
      throw LibOrn::Errors::Fatal("Invalid pointer !, file %s, line %d", __FILE__, __LINE__);
    }
    primitive->insert(this, s.m_PrimitiveId, s.m_Node, progressive);
    // A negative determinant belongs to a mirroring transform, which reverses the facing of
    // surfaces. The frustum's own orientation is put back so that the next primitive does not
    // inherit the reversal.
    if (s.m_Determinant < 0.0f) {
      shader.u_FlipOrient.set(m_Frustum.m_FlipOrient ? 1u : 0u);
    }
  }
  // Clip distances are global OpenGL state, and the resolve that follows draws with programs that
  // are not meant to be clipped by them.
  if (m_UseROIClipping) {
    for (int i = 0; i < 4; ++i) {
      glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
    }
  }
}
