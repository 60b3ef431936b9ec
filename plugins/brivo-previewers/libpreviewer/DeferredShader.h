#pragma once
// The last stage of every track preview: turns a processor's G-buffer
// (target 0 surface colour and opacity, background r < 0; target 1 normal
// and depth value, background x < 0) into the shaded image in the bound
// framebuffer, in three passes: a screen-space occlusion factor per pixel,
// normals rebuilt in place from the depth values, and a composite that
// lights each covered pixel with three point lights through a replaceable
// GLSL function, multiplies by the occlusion and alpha-blends the result.
//
// Depth value (w of target 1): for a perspective frustum the linear fraction
// between near and far, for an orthographic one the window depth.
//
// Calling order: construct, initialize(resolution), setResolution when the
// size changes, then per frame setLight(0..2), the processor's rendering,
// shade.  Main thread, GL context current.

#include "plugins/brivo-previewers/libpreviewer/ShadingParameters.h"

#include "libcsg_context/Frustum.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <string>

namespace AutoBindShader {
template <class T> class Shader;
template <class T> class Compute;
class previewer_deferred_shading_precompiled;
class previewer_normals_precompiled;
class ssao_precompiled;
} // namespace AutoBindShader

namespace LibOrn {
namespace GPUHelpers {
class SimpleQuad;
}
} // namespace LibOrn

namespace nubo {
namespace previewers {

// Work groups (ceil(w / gw), ceil(h / gh), 1) over an image.
LibOrn::Math::Tuple<unsigned, 3> numberOfGroup2D(const LibOrn::Math::Tuple<unsigned, 2> &resolution,
                                                 unsigned groupWidth, unsigned groupHeight);

class DeferredShader
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_GBuffer;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 1>> t_Occlusion;

  // The default shading function (the scene view's): diffuse, specular and
  // a silhouette term.
  static const std::string &defaultShadingCode();

  DeferredShader();
  ~DeferredShader();
  DeferredShader(const DeferredShader &) = delete;
  DeferredShader &operator=(const DeferredShader &) = delete;

  // setResolution, then compiles the three programs (default shading code).
  void initialize(const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  // Replaces the occlusion target, even at the same size.
  void setResolution(const LibOrn::Math::Tuple<unsigned, 2> &resolution);
  const LibOrn::Math::Tuple<unsigned, 2> &resolution() const { return m_Resolution; }
  // Composes the G-buffer into the bound framebuffer at the viewport origin.
  void shade(const Frustum &frustum, const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer);
  // Recompiles the composite program with `code`, which defines
  //   vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm,
  //                    vec3 lpos, vec3 lclr, float specexp)
  // and may use the frustum uniforms, u_Eye and hash2world.  A compile or
  // link error is thrown; the composite program then stays unusable until a
  // later setShadingCode or setDefaultShadingCode succeeds.
  void setShadingCode(const std::string &code);
  void setDefaultShadingCode();
  const std::string &shadingCode() const { return m_ShadingCode; }
  // index 0 to 2, else std::out_of_range (nothing changes).
  void setLight(int index, const LibOrn::Math::Tuple<float, 3> &position,
                const LibOrn::Math::Tuple<float, 3> &color, float specularExponent);
  void prepareUBOs();
  // A hook of the frames' panels; draws nothing.
  void gui() {}
  // Releases the occlusion target and the programs.
  void dispose();

  // Lower-left corner of the composite in the host's framebuffer.
  LibOrn::Math::Tuple<int, 2> m_ViewportOrigin;

  const LibOrn::Memory::Pointer::AutoPtr<t_Occlusion> &occlusion() const { return m_Occlusion; }
  static int numInstances() { return s_NumInstances; }

private:
  void generateSSAO(const Frustum &frustum, const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer);
  void generateNormals(const Frustum &frustum, const LibOrn::Memory::Pointer::AutoPtr<t_GBuffer> &gbuffer);
  void compileComposite();

  LibOrn::Memory::Pointer::AutoPtr<t_Occlusion> m_Occlusion;
  LibOrn::Math::Tuple<unsigned, 2> m_Resolution;
  LibOrn::Math::Tuple<float, 3> m_LightPositions[3];
  LibOrn::Math::Tuple<float, 3> m_LightColors[3];
  float m_LightExponents[3] = {1.0f, 1.0f, 1.0f};
  std::string m_ShadingCode;
  std::unique_ptr<AutoBindShader::Shader<AutoBindShader::previewer_deferred_shading_precompiled>> m_Composite;
  std::unique_ptr<AutoBindShader::Compute<AutoBindShader::previewer_normals_precompiled>> m_Normals;
  std::unique_ptr<AutoBindShader::Shader<AutoBindShader::ssao_precompiled>> m_SSAO;
  std::unique_ptr<ShadingParameters> m_ShadingParameters;

  static int s_NumInstances;
  static std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;
};

} // namespace previewers
} // namespace nubo
