#pragma once
// The GPU side of the tube previewer (needs GL_NV_mesh_shader and subgroup
// ballots): the meshlet set in four storage buffers (bindings 1 to 4) for
// its whole life, drawn as two consecutive segment ranges into a
// three-target G-buffer by the task and mesh program, which culls meshlets
// against a depth estimate warped from the previous frame (three compute
// passes into the motion-depth target).  Same G-buffer contents as the
// sphere previewer's.  Main thread, GL context current.

#include "plugins/brivo-previewers/PluginTubePreviewer/Meshlets.h"

#include "plugins/brivo-previewers/libpreviewer/ViewProcessor.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>

namespace AutoBindShader {
template <class T> class MeshShader;
template <class T> class Compute;
class meshShaderPreviewer_precompiled;
class reprojectZ_precompiled;
class fixedPointSearch_precompiled;
class reducePixelInfo_precompiled;
} // namespace AutoBindShader

namespace nubo {

// The depth-warping passes alone, on a given G-buffer and motion-depth
// target (the processor's, or a test's): reads target 1 of `previous`.
class DepthWarp
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_Target;

  DepthWarp();
  ~DepthWarp();
  void run(const LibOrn::Math::Tuple<unsigned, 2> &resolution, const Frustum &frustum,
           const LibOrn::Math::Matrix4x4<float> &previousInvViewProj, t_Target &previous,
           t_Target &motionDepth);

private:
  std::unique_ptr<AutoBindShader::Compute<AutoBindShader::reprojectZ_precompiled>> m_ReprojectZ;
  std::unique_ptr<AutoBindShader::Compute<AutoBindShader::fixedPointSearch_precompiled>> m_FixedPointSearch;
  std::unique_ptr<AutoBindShader::Compute<AutoBindShader::reducePixelInfo_precompiled>> m_ReducePixelInfo;
};

class MeshShaderProcessor : public ViewProcessor
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_GBuffer;

  // Compiles the programs and uploads the set (which the caller may drop).
  MeshShaderProcessor(const MeshletSet &set, const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  ~MeshShaderProcessor() override;

  void setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  const LibOrn::Math::Tuple<unsigned, 2> &resolution() const { return m_Resolution; }
  bool prepareRequired() const { return m_PrepareRequired || frustumHasChanged(); }
  void parametrizeShader();
  void resizeGraphicMemory();
  // Warps the previous frame's depth, then clears the G-buffer.
  void prepare();
  void reprojectZ();
  // Segments [start, start + count) with m_Alpha, then `current` more opaque.
  void renderPaths(unsigned start, unsigned count, unsigned current);
  void populateDirect(unsigned start, unsigned count, unsigned current);

  const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer() const { return m_GBuffer; }
  const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &motionDepth() const { return m_MotionDepth; }

  float m_Alpha = 1.0f;
  uint32_t m_Mask = 0;

private:
  bool m_PrepareRequired = true;
  LibOrn::Math::Tuple<unsigned, 2> m_Resolution;
  unsigned m_Buffers[4] = {0, 0, 0, 0}; // meshlets, vertices, segment words, segment indices
  std::unique_ptr<AutoBindShader::MeshShader<AutoBindShader::meshShaderPreviewer_precompiled>> m_Program;
  LibOrn::Math::Matrix4x4<float> m_PreviousInvViewProj;
  std::unique_ptr<DepthWarp> m_DepthWarp;
  LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> m_MotionDepth;
  LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> m_GBuffer;
};

} // namespace nubo
