/*
 * Each frame runs in two steps that depend on each other through stored state. prepare() warps the
 * depth left in the G-buffer by the last draw to the current camera, then clears the G-buffer;
 * renderPaths() draws the segments, reading the warped depth as a texture. Drawing also stores the
 * inverse view-projection it used, which the next prepare() needs to interpret that depth. The
 * storage buffers are filled once in the constructor and stay bound to their slots.
 */
#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/DeferredShader.h"
#include "plugins/brivo-previewers/libpreviewer/GBufferPass.h"

#include "AutoBindShader/fixedPointSearch.h"
#include "AutoBindShader/meshShaderPreviewer.h"
#include "AutoBindShader/previewer_tracks.h"
#include "AutoBindShader/reducePixelInfo.h"
#include "AutoBindShader/reprojectZ.h"

#include "vorl/vorl.h"

#include <iostream>

VORL_REQUIRE(GL_VERSION_3_1)

namespace nubo {

namespace {

LibOrn::Math::Tuple<int, 3> groups8x8(const LibOrn::Math::Tuple<unsigned, 2> &r)
{
  const LibOrn::Math::Tuple<unsigned, 3> g = previewers::numberOfGroup2D(r, 8, 8);
  return LibOrn::Math::Tuple<int, 3>(int(g[0]), int(g[1]), 1);
}

// An empty vector allocates a buffer of size zero from a null pointer. The buffer stays attached
// to its indexed slot, which is how the shaders find it later.
template <class T> void upload(unsigned buffer, const std::vector<T> &data, unsigned binding)
{
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(data.size() * sizeof(T)),
               data.empty() ? nullptr : data.data(), GL_STATIC_DRAW);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
}

} // namespace

DepthWarp::DepthWarp()
    : m_ReprojectZ(new AutoBindShader::Compute<AutoBindShader::reprojectZ_precompiled>()),
      m_FixedPointSearch(new AutoBindShader::Compute<AutoBindShader::fixedPointSearch_precompiled>()),
      m_ReducePixelInfo(new AutoBindShader::Compute<AutoBindShader::reducePixelInfo_precompiled>())
{
  m_ReprojectZ->init();
  m_FixedPointSearch->init();
  m_ReducePixelInfo->init();
}

DepthWarp::~DepthWarp()
{
  m_ReprojectZ->terminate();
  m_FixedPointSearch->terminate();
  m_ReducePixelInfo->terminate();
}

// The three passes work in place on the motion-depth image at unit 0; only the first reads the
// previous frame, through texture unit 0. The order is fixed, as each pass consumes what the one
// before it wrote.
void DepthWarp::run(const LibOrn::Math::Tuple<unsigned, 2> &resolution, const Frustum &frustum,
                    const LibOrn::Math::Matrix4x4<float> &previousInvViewProj, t_Target &previous,
                    t_Target &motionDepth)
{
  const LibOrn::Math::Tuple<int, 3> groups = groups8x8(resolution);
  glBindImageTexture(0, motionDepth.texture(0), 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
  m_ReprojectZ->begin();
  m_ReprojectZ->u_ResX.set(resolution[0]);
  m_ReprojectZ->u_ResY.set(resolution[1]);
  m_ReprojectZ->u_PreviousInvMVP.set(previousInvViewProj);
  setFrustum(frustum, *m_ReprojectZ);
  m_ReprojectZ->u_PreviousFrame.set(0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, previous.texture(1));
  m_ReprojectZ->run(groups);
  m_ReprojectZ->end();
  glBindTexture(GL_TEXTURE_2D, 0);
  // Image writes are not ordered between dispatches by themselves; without this barrier the next
  // pass could read stale texels.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  m_FixedPointSearch->begin();
  m_FixedPointSearch->u_ResX.set(resolution[0]);
  m_FixedPointSearch->u_ResY.set(resolution[1]);
  m_FixedPointSearch->run(groups);
  m_FixedPointSearch->end();
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  m_ReducePixelInfo->begin();
  m_ReducePixelInfo->u_ResX.set(resolution[0]);
  m_ReducePixelInfo->u_ResY.set(resolution[1]);
  m_ReducePixelInfo->run(groups);
  m_ReducePixelInfo->end();
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
  glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA32F);
  // The result is next sampled as a texture, which the image barrier used between the passes does
  // not cover.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

MeshShaderProcessor::MeshShaderProcessor(const MeshletSet &set,
                                         const LibOrn::Math::Tuple<unsigned, 2> &resolution)
    : m_Resolution(resolution),
      m_Program(new AutoBindShader::MeshShader<AutoBindShader::meshShaderPreviewer_precompiled>()),
      m_PreviousInvViewProj(LibOrn::Math::Matrix4x4<float>::identity())
{
  m_Frustum.setPerspective(LibOrn::Math::Matrix4x4<float>::identity());
  m_Frustum.setView(LibOrn::Math::Matrix4x4<float>::identity());
  m_Frustum.m_FlipOrient = false;
  // The track code has to be in place before init() builds the program.
  parametrizeShader();
  m_Program->init();
  m_DepthWarp.reset(new DepthWarp());
  glGenBuffers(4, m_Buffers);
  upload(m_Buffers[0], set.meshlets, 1);
  upload(m_Buffers[1], set.vertices, 2);
  upload(m_Buffers[2], set.segments, 3);
  upload(m_Buffers[3], set.indices, 4);
  std::cout << "nb Meshlets: " << set.meshlets.size() << ", nb Vertices: " << set.vertices.size()
            << ", nb Segments: " << set.segments.size() << ", nb Indices: " << set.indices.size()
            << std::endl;
  // Clears only the general binding point left by upload(); the indexed bindings 1 to 4 remain.
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

MeshShaderProcessor::~MeshShaderProcessor()
{
  // The GL objects are released here, so the context must still be current when the processor is
  // destroyed.
  m_GBuffer = LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>();
  m_MotionDepth = LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>();
  glDeleteBuffers(4, m_Buffers);
  m_Program->terminate();
  m_DepthWarp.reset();
}

// Only records the size and asks for a prepare(); the targets are reallocated there. Setting the
// same size again costs nothing.
void MeshShaderProcessor::setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution)
{
  if (!(resolution == m_Resolution)) {
    m_Resolution = resolution;
    m_PrepareRequired = true;
  }
}

// The mesh stage's sphere ranges yield the nearest depth, which places each
// quad in front of its tube.
void MeshShaderProcessor::parametrizeShader()
{
  m_Program->m_TrackCode = AutoBindShader::previewer_tracks_precompiled().csCode();
}

void MeshShaderProcessor::resizeGraphicMemory()
{
  // Testing one target is enough, since both are created together at the same size.
  if (!m_GBuffer.isNull() && m_GBuffer->w() == m_Resolution[0] && m_GBuffer->h() == m_Resolution[1]) {
    return;
  }
  m_GBuffer =
      LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>(new t_GBuffer(m_Resolution[0], m_Resolution[1], 0, 3));
  m_MotionDepth =
      LibOrn::Memory::Pointer::AutoPtr<t_GBuffer>(new t_GBuffer(m_Resolution[0], m_Resolution[1], 0, 1));
}

void MeshShaderProcessor::prepare()
{
  SavedViewport saved;
  resizeGraphicMemory();
  glViewport(0, 0, GLsizei(m_Resolution[0]), GLsizei(m_Resolution[1]));
  // Must come before the clear, which would wipe the depth that the warp reads. At this point
  // m_Frustum holds the new camera, while m_PreviousInvViewProj still belongs to the last draw.
  reprojectZ();
  clearGBuffer(*m_GBuffer);
  setFrustumChangeTakenIntoAccount();
  m_PrepareRequired = false;
}

void MeshShaderProcessor::reprojectZ()
{
  m_DepthWarp->run(m_Resolution, m_Frustum, m_PreviousInvViewProj, *m_GBuffer, *m_MotionDepth);
}

void MeshShaderProcessor::renderPaths(unsigned start, unsigned count, unsigned current)
{
  SavedViewport saved;
  beginTrackPass(*m_GBuffer);
  populateDirect(start, count, current);
  endTrackPass(*m_GBuffer);
  // Makes what the draw wrote visible to whatever reads the targets next, including the warp of
  // the following frame.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void MeshShaderProcessor::populateDirect(unsigned start, unsigned count, unsigned current)
{
  auto &program = *m_Program;
  program.begin();
  // Kept for the next prepare(), when m_Frustum may already have changed.
  m_PreviousInvViewProj = (m_Frustum.m_Projection * m_Frustum.m_View).inverse();
  program.u_ReprojectedDepth.set(0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_MotionDepth->texture(0));
  program.u_ResX.set(m_Resolution[0]);
  program.u_ResY.set(m_Resolution[1]);
  program.u_Mask.set(unsigned(m_Mask));
  nubo::setFrustum(m_Frustum, program);
  // The second range begins where the first ends: start 100, count 50 and current 10 draw segments
  // 100 to 149 with m_Alpha, then 150 to 159 with alpha 1.
  const unsigned ranges[2][2] = {{start, count}, {start + count, current}};
  const float alphas[2] = {m_Alpha, 1.0f};
  for (int r = 0; r < 2; ++r) {
    // An empty range is skipped, so taskLaunch() is never asked for zero segments.
    if (ranges[r][1] == 0) {
      continue;
    }
    const TaskLaunch t = taskLaunch(ranges[r][0], ranges[r][1]);
    program.u_StartMeshlets.set(t.startMeshlets);
    program.u_CountMeshlets.set(t.countMeshlets);
    program.u_StartPrim.set(ranges[r][0]);
    program.u_CountPrim.set(ranges[r][1]);
    program.u_Alpha.set(alphas[r]);
    program.run(t.firstGroup, t.groupCount);
  }
  program.end();
  glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace nubo
