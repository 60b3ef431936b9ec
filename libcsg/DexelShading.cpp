// Shading and picking of the dexel buffer: the front-surface picture turned
// into normals and a lit image (or, see-through, every surface composited),
// painted at the viewport offset, and picks answered from the picture of
// the last prepared frame.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelPassGL.h"
#include "libcsg/DexelScreen.h"

#include "LibOrn/GLHelpers/GLException.h"

void DexelBuffer::disposeShadingPrograms()
{
  m_ShNormals.terminate();
  m_ShShadeOpaque.terminate();
}

void DexelBuffer::setShadingCode(const std::string &code)
{
  // The program is compiled right here, so it no longer counts as pending. With the bit left set,
  // a later compilePending(e_ShadeProgram) would still take it as waiting to be built.
  m_PendingPrograms &= ~unsigned(e_ShadeProgram);
  Dexel::compileShadingProgram(m_ShShadeOpaque, code);
}

// Compiles the program first if it is still pending, so a caller can ask for it before any frame
// has been painted.
LibOrn::GLHelpers::GLShader &DexelBuffer::shadingShader()
{
  compilePending(e_ShadeProgram);
  return m_ShShadeOpaque.program();
}

void DexelBuffer::setDefaultShadingCode()
{
  setShadingCode(Dexel::defaultShadingCode());
}

// Fills the two pictures that the opaque path of paintFrame and pick read later. The front
// surfaces come first because the normals are computed from m_PositionTarget. Both targets are
// replaced together when the resolution changes, so their sizes stay equal.
void DexelBuffer::prepareRenderFrame()
{
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const unsigned int res = m_StaxelRes;
  if (m_PositionTarget.isNull() || m_PositionTarget->w() != res) {
    m_PositionTarget = t_RenderTargetPtr(new t_RenderTarget(res, res));
    m_NormalTarget = t_RenderTargetPtr(new t_RenderTarget(res, res));
  }
  generateFrontFacingPointBuffer(m_PositionTarget);
  generateNormalsBuffer(m_NormalTarget);
}

// Moves the viewport without restoring it, so callers take a ViewportGuard beforehand.
void DexelBuffer::bindScreenTarget(t_RenderTargetPtr target)
{
  const GLsizei res = GLsizei(m_StaxelRes);
  target->bind();
  glViewport(0, 0, res, res);
  glClearColor(m_BkgColor.x, m_BkgColor.y, m_BkgColor.z, 0.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The part shared by the front-surface and see-through passes; the caller binds the framebuffer
// and sets blend and depth state. Pushed lists are refused before any GL state changes.
// setUniforms runs after begin, when the shader is current, and before the quad is drawn.
void DexelBuffer::drawWalk(AutoBindShader::Shader<AutoBindShader::csg_render_precompiled> &shader,
                           const std::function<void()> &setUniforms)
{
  refusePushedLists("render");
  float zNear = 1.0f, zFar = 1.0f;
  getZNearFar(zNear, zFar);
  shader.begin();
  const Dexel::t_PassUniforms pass(shader.program());
  pass.unitSquare();
  pass.V.set(m_StaxelRes);
  shader.ZNear.set(zNear);
  shader.ZFar.set(zFar);
  shader.Opacity.set(m_Opacity);
  pass.u_Records.set(int(c_RecordsUnit));
  pass.u_Interrupted.set(int(c_FlagUnit));
  shader.u_PrimIds2CSGIds.set(int(c_PrimMapUnit));
  setUniforms();
  Dexel::bindImage(c_RecordsUnit, m_Records, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(c_FlagUnit, m_Interrupted, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(c_PrimMapUnit, m_PrimIds2CSGIds, GL_READ_ONLY, GL_R32I);
  s_SimpleQuad->render(false);
  shader.end();
  Dexel::unbindImage(c_RecordsUnit);
  Dexel::unbindImage(c_FlagUnit);
  Dexel::unbindImage(c_PrimMapUnit);
}

// The source is m_PositionTarget whatever target is passed, so target must be a different picture.
void DexelBuffer::generateNormalsBuffer(t_RenderTargetPtr target)
{
  Dexel::ViewportGuard viewport;
  bindScreenTarget(target);
  Dexel::fullScreenPassState();
  compilePending(e_NormalsProgram);
  Dexel::drawNormals(m_ShNormals, *s_SimpleQuad, *m_PositionTarget, m_Projection, m_View);
  target->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Nothing is cleared here: the frame is painted over what the caller's framebuffer holds, in a
// square of m_StaxelRes pixels at the viewport offset.
void DexelBuffer::renderFrame()
{
  Dexel::ViewportGuard viewport;
  const GLsizei res = GLsizei(m_StaxelRes);
  glViewport(m_ViewportOffset[0], m_ViewportOffset[1], res, res);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  paintFrame();
}

// Opacity 1 or more shades the prepared pictures, so prepareRenderFrame must have run. Below 1 the
// record lists are walked anew and the pictures are not used. Both paths leave depth writes and
// the depth test on and blending off.
void DexelBuffer::paintFrame()
{
  if (m_Opacity >= 1.0f) {
    glDepthMask(GL_TRUE);
    // OpenGL writes no depth while the depth test is disabled, and renderFrame has just disabled
    // it.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    Dexel::t_Lights lights;
    for (int i = 0; i < 3; ++i) {
      lights.position[i] = m_LightPos[i];
      lights.colour[i] = m_LightColor[i];
      lights.specularExponent[i] = m_LightSpecExp[i];
    }
    compilePending(e_ShadeProgram);
    Dexel::drawShading(m_ShShadeOpaque, *s_SimpleQuad, *m_PositionTarget, *m_NormalTarget, m_Projection,
                       m_View, lights, m_BrushColors.raw());
    return;
  }
  // See-through: every surface of the lists, front to back; the result's
  // alpha is the transmittance left for what the framebuffer holds.
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The result is source + alpha * framebuffer: a composited colour of 0.3 with transmittance 0.25
  // over 0.8 gives 0.3 + 0.2 = 0.5.
  glBlendFunc(GL_ONE, GL_SRC_ALPHA);
  compilePending(e_RenderProgram);
  drawWalk(m_ShRender, [this]() {
    m_ShRender.BkgColor.set(m_BkgColor);
    m_ShRender.u_InvViewProj.set((m_Projection * m_View).inverse());
    m_ShRender.u_Brush2Color.setArray(m_BrushColors.raw(), MAX_NUMBER_OF_BRUSHES);
    LIBORN_GL_CHECK_ERROR;
  });
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
}

// Gives an empty handle before the first prepared frame, outside the picture and on background,
// leaving position and normal unwritten. The world position is rebuilt with the current matrices,
// so they must still be those the frame was prepared with.
t_CSGTreeHandle DexelBuffer::pick(int x, int y, float *position, float *normal)
{
  if (m_PositionTarget.isNull() || m_NormalTarget.isNull()) {
    return t_CSGTreeHandle();
  }
  const int id =
      Dexel::pickPicture(*m_PositionTarget, *m_NormalTarget, x, y, m_Projection, m_View, position, normal);
  if (id < 0) {
    return t_CSGTreeHandle();
  }
  return m_Context->findNodeFromPrimitiveId(id);
}
