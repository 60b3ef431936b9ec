/*
 * Draws the edges of a bead skeleton into a G-buffer. The constructor sets up the shader and the
 * GPU copy of the skeleton but no buffer, so prepare has to run before renderPaths. prepare fits
 * the buffer to the current resolution and clears it, and renderPaths then draws ranges of edges
 * into it through populateDirect. A new resolution only raises m_PrepareRequired; the buffer
 * changes at the next prepare.
 */
#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/GBufferPass.h"

#include "AutoBindShader/previewer_tracks.h"
#include "AutoBindShader/primitive_DirectSkeletonPreviewer.h"

#include "vorl/vorl.h"

VORL_REQUIRE(GL_VERSION_3_1)

namespace nubo {

DirectSkeletonProcessor::DirectSkeletonProcessor(const t_Skeleton &skeleton,
                                                 const LibOrn::Math::Tuple<unsigned, 2> &resolution)
    : m_Resolution(resolution),
      m_Program(new AutoBindShader::Shader<AutoBindShader::primitive_DirectSkeletonPreviewer_precompiled>())
{
  m_Frustum.setPerspective(LibOrn::Math::Matrix4x4<float>::identity());
  m_Frustum.setView(LibOrn::Math::Matrix4x4<float>::identity());
  m_Frustum.m_FlipOrient = false;
  parametrizeShader();
  m_Program->m_TrackCode = AutoBindShader::previewer_tracks_precompiled().csCode();
  m_Program->init(0, 0, 0);
  m_GPUSkeleton.generate(skeleton.m_Vertices, skeleton.m_ElementVertices);
}

DirectSkeletonProcessor::~DirectSkeletonProcessor()
{
  m_Chronometers.reset();
  m_GBuffer = LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>();
  m_Program->terminate();
  m_Program.reset();
  m_GPUSkeleton.release();
}

void DirectSkeletonProcessor::setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution)
{
  if (!(resolution == m_Resolution)) {
    m_Resolution = resolution;
    m_PrepareRequired = true;
  }
}

void DirectSkeletonProcessor::parametrizeShader()
{
  m_Program->NEAR_DEPTH = true;
}

void DirectSkeletonProcessor::resizeGraphicMemory()
{
  // A buffer of the right size is kept, so repeated prepare calls clear it without allocating
  // again.
  if (!m_GBuffer.isNull() && m_GBuffer->w() == m_Resolution[0] && m_GBuffer->h() == m_Resolution[1]) {
    return;
  }
  m_GBuffer =
      LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>(new t_GBuffer(m_Resolution[0], m_Resolution[1], 0, 3));
}

void DirectSkeletonProcessor::prepare()
{
  SavedViewport saved;
  if (m_Chronometers) {
    m_Chronometers->startCPUTime();
    m_Chronometers->startGLTime();
  }
  resizeGraphicMemory();
  glViewport(0, 0, GLsizei(m_Resolution[0]), GLsizei(m_Resolution[1]));
  clearGBuffer(*m_GBuffer);
  setFrustumChangeTakenIntoAccount();
  m_PrepareRequired = false;
  if (m_Chronometers) {
    m_Chronometers->stopCPUTime("Prepare_CPU");
    m_Chronometers->stopGLTime("Prepare_GPU");
  }
}

void DirectSkeletonProcessor::renderPaths(unsigned first, unsigned full, unsigned partial)
{
  SavedViewport saved;
  if (m_Chronometers) {
    m_Chronometers->startGLTime();
    m_Chronometers->startCPUTime();
  }
  beginTrackPass(*m_GBuffer);
  populateDirect(first, full, partial);
  endTrackPass(*m_GBuffer);
  if (m_Chronometers) {
    m_Chronometers->stopCPUTime("Populate_CPU");
    m_Chronometers->stopGLTime("Populate_GPU");
  }
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void DirectSkeletonProcessor::populateDirect(unsigned first, unsigned full, unsigned partial)
{
  auto &program = *m_Program;
  program.begin();
  program.u_ResX.set(m_Resolution[0]);
  program.u_ResY.set(m_Resolution[1]);
  program.u_Mask.set(unsigned(m_Mask));
  nubo::setFrustum(m_Frustum, program);
  // Ranges count edges, and the partial one follows directly on the full one: first 10, full 5,
  // partial 2 draws edges 10 to 14 with m_Alpha, then 15 and 16 with alpha 1.
  const unsigned ranges[2][2] = {{first, full}, {first + full, partial}};
  const float alphas[2] = {m_Alpha, 1.0f};
  for (int r = 0; r < 2; ++r) {
    program.u_Alpha.set(alphas[r]);
    glBindVertexArray(m_GPUSkeleton.m_VAO);
    // An edge is two 4-byte indices, so the count doubles and the offset into the index buffer is
    // 8 bytes per edge: edge 10 starts at byte 80.
    glDrawElements(GL_LINES, GLsizei(2 * ranges[r][1]), GL_UNSIGNED_INT,
                   reinterpret_cast<const void *>(size_t(8) * ranges[r][0]));
    glBindVertexArray(0);
  }
  program.end();
}

} // namespace nubo
