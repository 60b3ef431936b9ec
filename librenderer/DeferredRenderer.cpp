/*
 * Runs the screen-space passes by drawing a single quad that all instances share. initialize has
 * to come first, since it creates the normals target and the programs. In a frame generateNormals
 * precedes shade, because shade and pick both read the normals it leaves in the target.
 */
#include "librenderer/DeferredRenderer.h"

#include "libcsg/DexelPassGL.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"

int DeferredRenderer::s_NumInstances = 0;
std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> DeferredRenderer::s_SimpleQuad;

DeferredRenderer::DeferredRenderer() : m_DrawTexture(new t_DrawTexture())
{
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset(new LibOrn::GPUHelpers::SimpleQuad());
  }
  ++s_NumInstances;
}

DeferredRenderer::~DeferredRenderer()
{
  --s_NumInstances;
  // With two instances alive, destroying one leaves the count at 1 and the quad in place for the
  // other.
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset();
  }
  dispose();
}

void DeferredRenderer::initialize(const t_Resolution &resolution)
{
  setResolution(resolution);
  Dexel::compileNormalsProgram(m_NormalsProgram);
  setDefaultShadingCode();
  m_DrawTexture->PassVertex = Dexel::passVertex();
  m_DrawTexture->init(0, 0, 0);
}

void DeferredRenderer::setResolution(const t_Resolution &resolution)
{
  // Repeating the current size keeps the target and its contents. After dispose the target is
  // null, so even the same size makes a new one.
  if (!m_NormalsTarget.isNull() && m_NormalsTarget->w() == resolution.x &&
      m_NormalsTarget->h() == resolution.y) {
    return;
  }
  m_Width = resolution.x;
  m_Height = resolution.y;
  m_NormalsTarget = t_TargetPtr(new t_Target(m_Width, m_Height));
}

void DeferredRenderer::setShadingCode(const std::string &code)
{
  Dexel::compileShadingProgram(m_ShadeProgram, code);
}

void DeferredRenderer::setDefaultShadingCode()
{
  setShadingCode(Dexel::defaultShadingCode());
}

void DeferredRenderer::generateNormals(const Frustum &frustum, t_TargetPtr &surfaces)
{
  Dexel::ViewportGuard viewport;
  // The guard covers the viewport only. Depth test and blending stay off afterwards, and shade
  // sets the state it needs itself.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  m_NormalsTarget->bind();
  glViewport(0, 0, GLsizei(m_Width), GLsizei(m_Height));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  // glClear obeys the depth mask, so with depth writes left off by earlier drawing the depth
  // buffer would keep its old contents.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Dexel::drawNormals(m_NormalsProgram, *s_SimpleQuad, *surfaces, frustum.m_Projection, frustum.m_View);
  m_NormalsTarget->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void DeferredRenderer::shade(const Frustum &frustum, t_TargetPtr &surfaces,
                             const ShadingParameters &parameters)
{
  glDepthMask(GL_TRUE);
  // OpenGL writes no depth while the depth test is disabled, so the mask alone would not be
  // enough.
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  Dexel::drawShading(m_ShadeProgram, *s_SimpleQuad, *surfaces, *m_NormalsTarget, frustum.m_Projection,
                     frustum.m_View, parameters.m_Lights, parameters.m_BrushColors.data());
  glDisable(GL_BLEND);
}

void DeferredRenderer::drawTexture(t_TargetPtr &target, int index)
{
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The source alpha is the share of the framebuffer that shows through, and the source colour is
  // added unweighted. A source of 0.2 with alpha 0.75 over 0.8 gives 0.2 + 0.8 * 0.75 = 0.8.
  glBlendFunc(GL_ONE, GL_SRC_ALPHA);
  m_DrawTexture->begin();
  const Dexel::t_PassUniforms pass(m_DrawTexture->program());
  pass.unitSquare();
  m_DrawTexture->u_ResX.set(m_Width);
  m_DrawTexture->u_ResY.set(m_Height);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target->texture(index));
  LIBORN_GL_CHECK_ERROR;
  s_SimpleQuad->render(false);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_DrawTexture->end();
  // The pass ends with face culling on, blending off and the default blend function, whatever was
  // set before it.
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
}

int DeferredRenderer::pick(const Frustum &frustum, t_TargetPtr &surfaces,
                           const LibOrn::Math::Tuple<int, 2> &pixel, LibOrn::Math::Tuple<float, 3> &position,
                           LibOrn::Math::Tuple<float, 3> &normal)
{
  // Before initialize or after dispose there is no normals target, and the answer is the same -1
  // as for background.
  if (surfaces.isNull() || m_NormalsTarget.isNull()) {
    return -1;
  }
  return Dexel::pickPicture(*surfaces, *m_NormalsTarget, pixel.x, pixel.y, frustum.m_Projection,
                            frustum.m_View, position.data(), normal.data());
}

// The m_DrawTexture object itself is kept and only its program released, so initialize can set it
// up again. The shared quad is left alone, as other instances may be using it.
void DeferredRenderer::dispose()
{
  m_NormalsTarget = nullptr;
  m_ShadeProgram.terminate();
  m_NormalsProgram.terminate();
  m_DrawTexture->terminate();
}
