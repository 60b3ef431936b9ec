/*
 * Lights a rendered g-buffer and blends the result into the framebuffer bound by the caller.
 * initialize sizes the occlusion target and builds the programs; after that, shade runs three
 * steps in order: occlusion into its own target, normals by a compute pass on the g-buffer's
 * texture 1, and the composite that reads both. The two drawn passes use one quad shared by all
 * instances. Lights and shading code are kept in the object and can be changed between frames.
 */
#include "plugins/brivo-previewers/libpreviewer/DeferredShader.h"

#include "plugins/brivo-previewers/libpreviewer/ViewProcessor.h"

#include "libcsg/DexelScreen.h"

#include "LibOrn/GPUHelpers/SimpleGeometry.h"

#include "AutoBindShader/previewer_deferred_shading.h"
#include "AutoBindShader/previewer_normals.h"
#include "AutoBindShader/ssao.h"

#include "vorl/vorl.h"

#include <stdexcept>

namespace nubo {

namespace {

// The orthographic projection of [0, 1] x [0, 1] x [-1, 1]: the unit quad
// covers the viewport and uv runs from 0 to 1 across it.
LibOrn::Math::Matrix4x4<float> screenQuadProjection()
{
  // Maps x from 0 to -1 and from 1 to 1 through 2x - 1, and y likewise; z only changes sign.
  return LibOrn::Math::Matrix4x4<float>(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1);
}

template <class T_Program> void setScreenQuadMatrices(T_Program &program)
{
  program.u_Model.set(LibOrn::Math::Matrix4x4<float>::identity());
  program.u_ViewScreenQuad.set(LibOrn::Math::Matrix4x4<float>::identity());
  program.u_ProjectionScreenQuad.set(screenQuadProjection());
}

} // namespace

// One full-screen pass: program current, screen-quad matrices, the pass's
// own set-up, the quad, program released.
template <class T_Program, class T_Setup>
void processFrame(T_Program &program, LibOrn::GPUHelpers::SimpleQuad &quad, T_Setup setup)
{
  program.begin();
  setScreenQuadMatrices(program);
  // The set-up runs after the shared matrices and before the quad, so the uniforms and textures it
  // sets are in place for the draw.
  setup();
  quad.render(false);
  program.end();
}

namespace previewers {

// Counts live instances: the first one creates the shared quad and the last one destroyed releases
// it.
int DeferredShader::s_NumInstances = 0;
std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> DeferredShader::s_SimpleQuad;

const std::string &DeferredShader::defaultShadingCode()
{
  return Dexel::defaultShadingCode();
}

LibOrn::Math::Tuple<unsigned, 3> numberOfGroup2D(const LibOrn::Math::Tuple<unsigned, 2> &resolution,
                                                 unsigned groupWidth, unsigned groupHeight)
{
  // Rounds up so that a partial group still covers the edge: 100 by 64 pixels in groups of 8 by 8
  // give 13 by 8 groups.
  return LibOrn::Math::Tuple<unsigned, 3>((resolution[0] + groupWidth - 1) / groupWidth,
                                          (resolution[1] + groupHeight - 1) / groupHeight, 1u);
}

DeferredShader::DeferredShader()
    : m_ViewportOrigin(0, 0), m_Resolution(0u, 0u),
      m_Composite(new AutoBindShader::Shader<AutoBindShader::previewer_deferred_shading_precompiled>()),
      m_Normals(new AutoBindShader::Compute<AutoBindShader::previewer_normals_precompiled>()),
      m_SSAO(new AutoBindShader::Shader<AutoBindShader::ssao_precompiled>()),
      m_ShadingParameters(new ShadingParameters())
{
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset(new LibOrn::GPUHelpers::SimpleQuad());
  }
  ++s_NumInstances;
}

DeferredShader::~DeferredShader()
{
  --s_NumInstances;
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset();
  }
  // dispose also runs here, so it can run twice on an object whose owner has already called it.
  dispose();
}

void DeferredShader::initialize(const LibOrn::Math::Tuple<unsigned, 2> &resolution)
{
  setResolution(resolution);
  m_Normals->init();
  m_SSAO->init();
  // The code is set before compileComposite, which hands it to the program.
  m_ShadingCode = defaultShadingCode();
  compileComposite();
}

void DeferredShader::setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution)
{
  // The g-buffer belongs to the caller and is not resized here; its size has to match, as the
  // viewport and the group counts come from m_Resolution.
  m_Resolution = resolution;
  m_Occlusion =
      LibOrn::Memory::Pointer::AutoPtr<t_Occlusion>(new t_Occlusion(resolution[0], resolution[1], 0, 1));
}

void DeferredShader::compileComposite()
{
  m_Composite->m_ShadingCode = m_ShadingCode;
  m_Composite->init();
}

void DeferredShader::setShadingCode(const std::string &code)
{
  // The old program is released before the new code is built in, so each call costs a full rebuild
  // of the composite.
  m_Composite->terminate();
  m_ShadingCode = code;
  compileComposite();
}

void DeferredShader::setDefaultShadingCode()
{
  setShadingCode(defaultShadingCode());
}

void DeferredShader::setLight(int index, const LibOrn::Math::Tuple<float, 3> &position,
                              const LibOrn::Math::Tuple<float, 3> &color, float specularExponent)
{
  // The check comes before any assignment, so a bad index leaves all three lights as they were.
  if (index < 0 || index > 2) {
    throw std::out_of_range("DeferredShader::setLight - light index out of range");
  }
  m_LightPositions[index] = position;
  m_LightColors[index] = color;
  m_LightExponents[index] = specularExponent;
  // The light is kept twice: shade sends the arrays as uniforms, while prepareUBOs works from this
  // copy.
  m_ShadingParameters->setLight(index, position, color, specularExponent);
}

void DeferredShader::prepareUBOs()
{
  m_ShadingParameters->prepareUBOs();
}

void DeferredShader::dispose()
{
  m_Occlusion = LibOrn::Memory::Pointer::AutoPtr<t_Occlusion>();
  m_Composite->terminate();
  m_Normals->terminate();
  m_SSAO->terminate();
}

void DeferredShader::generateSSAO(const Frustum &frustum,
                                  const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer)
{
  glDisable(GL_DEPTH_TEST);
  m_Occlusion->bind();
  // Starts from white, so a pixel the pass does not write reads as 1.
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  m_SSAO->begin();
  setScreenQuadMatrices(*m_SSAO);
  setFrustum(frustum, *m_SSAO);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gbuffer->texture(1));
  s_SimpleQuad->render(false);
  m_SSAO->end();
  // The composite samples what is drawn here, so the writes have to be finished and visible first.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  m_Occlusion->unbind();
  glBindTexture(GL_TEXTURE_2D, 0);
}

void DeferredShader::generateNormals(const Frustum &frustum,
                                     const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer)
{
  m_Normals->begin();
  // The groups may reach past the image, 104 columns for a width of 100, so the program is given
  // the true size.
  m_Normals->u_ResX.set(m_Resolution[0]);
  m_Normals->u_ResY.set(m_Resolution[1]);
  setFrustum(frustum, *m_Normals);
  // Bound for reading and writing: the pass works in place on the texture that the occlusion pass
  // has just sampled.
  glBindImageTexture(0, gbuffer->texture(1), 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
  const LibOrn::Math::Tuple<unsigned, 3> groups = numberOfGroup2D(m_Resolution, 8, 8);
  m_Normals->run(LibOrn::Math::Tuple<int, 3>(int(groups[0]), int(groups[1]), 1));
  m_Normals->end();
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void DeferredShader::shade(const Frustum &frustum, const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer)
{
  // The composite goes into the framebuffer bound on entry.
  GLint target = 0;
  // generateSSAO binds its own target, so the caller's is remembered here and bound again
  // afterwards.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  // The occlusion target starts at the origin; the composite sets its own viewport later, shifted
  // by m_ViewportOrigin.
  glViewport(0, 0, GLsizei(m_Resolution[0]), GLsizei(m_Resolution[1]));
  generateSSAO(frustum, gbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
  generateNormals(frustum, gbuffer);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The composite's alpha decides how much of the target's earlier content shows through.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  AutoBindShader::Shader<AutoBindShader::previewer_deferred_shading_precompiled> &c = *m_Composite;
  processFrame(c, *s_SimpleQuad, [&]() {
    glViewport(m_ViewportOrigin[0], m_ViewportOrigin[1], GLsizei(m_Resolution[0]), GLsizei(m_Resolution[1]));
    setFrustum(frustum, c);
    LibOrn::Math::Tuple<float, 4> positions[3], colors[3];
    for (int i = 0; i < 3; ++i) {
      positions[i] = LibOrn::Math::Tuple<float, 4>(m_LightPositions[i][0], m_LightPositions[i][1],
                                                   m_LightPositions[i][2], 1.0f);
      // The fourth component carries the light's specular exponent.
      colors[i] = LibOrn::Math::Tuple<float, 4>(m_LightColors[i][0], m_LightColors[i][1], m_LightColors[i][2],
                                                m_LightExponents[i]);
    }
    c.u_LightPos.setArray(positions, 3);
    c.u_LightColor.setArray(colors, 3);
    // The view matrix takes the eye to the origin, so its inverse applied to the origin gives the
    // eye's position in the world.
    c.u_Eye.set(frustum.m_View.inverse().mulPoint(LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gbuffer->texture(0));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gbuffer->texture(1));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_Occlusion->texture(0));
  });
  // Counting down leaves unit 0 active at the end.
  for (int unit : {2, 1, 0}) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Depth test on and blending off are set whatever the caller had before; the viewport stays as
  // the composite set it.
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
}

} // namespace previewers
} // namespace nubo
