#pragma once
// The GPU side of the sphere previewer: the skeleton in a vertex and an
// index buffer for its whole life, drawn as two consecutive edge ranges into
// a three-target G-buffer (target 0 colour and alpha, target 1 (1, 1, 1,
// depth value), target 2 the legend word of the edge's first vertex; all
// cleared to (-1, 0, 0, 1), depth 1).  An edge is drawn only when its first
// vertex's word shares a bit with m_Mask.  Main thread, GL context current.

#include "plugins/brivo-previewers/PluginSpherePreviewer/ProfilingChronometers.h"
#include "plugins/brivo-previewers/PluginSpherePreviewer/SkeletonBuilder.h"

#include "plugins/brivo-previewers/libpreviewer/ViewProcessor.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>

namespace AutoBindShader {
template <class T> class Shader;
class primitive_DirectSkeletonPreviewer_precompiled;
} // namespace AutoBindShader

namespace nubo {

class DirectSkeletonProcessor : public ViewProcessor
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_GBuffer;

  // Compiles the program and uploads the skeleton (which the caller may
  // then drop).
  DirectSkeletonProcessor(const t_Skeleton &skeleton, const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  ~DirectSkeletonProcessor() override;

  // A new size marks a prepare as pending (the G-buffer follows at the
  // next prepare).
  void setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  const LibOrn::Math::Tuple<unsigned, 2> &resolution() const { return m_Resolution; }
  bool prepareRequired() const { return m_PrepareRequired || frustumHasChanged(); }
  void createRenderer(const t_Skeleton &) {}
  void parametrizeShader();
  void resizeGraphicMemory();
  // The G-buffer at size, cleared.
  void prepare();
  // Edges [first, first + full) with m_Alpha, then the next `partial`
  // edges opaque.
  void renderPaths(unsigned first, unsigned full, unsigned partial);
  void populateDirect(unsigned first, unsigned full, unsigned partial);

  const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer() const { return m_GBuffer; }
  unsigned numEdges() const { return m_GPUSkeleton.m_NbEdges; }
  // Attaches a set of chronometers (owned from then on; null detaches).
  void setChronometers(std::unique_ptr<ProfilingChronometers> chronometers)
  {
    m_Chronometers = std::move(chronometers);
  }
  ProfilingChronometers *chronometers() const { return m_Chronometers.get(); }

  float m_Alpha = 1.0f;
  uint32_t m_Mask = 0;

private:
  LibOrn::Math::Tuple<unsigned, 2> m_Resolution;
  bool m_PrepareRequired = true;
  tessora::GPUSkeletonT<SpheresPolicyPreviewer> m_GPUSkeleton;
  std::unique_ptr<AutoBindShader::Shader<AutoBindShader::primitive_DirectSkeletonPreviewer_precompiled>>
      m_Program;
  LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> m_GBuffer;
  std::unique_ptr<ProfilingChronometers> m_Chronometers;
};

} // namespace nubo
