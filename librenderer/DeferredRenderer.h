#pragma once
// DeferredRenderer: the screen-space passes of the "Default Renderer" over
// its resolved-surface target (per pixel: primitive id, 0, window depth in
// [0, 1) growing away from the eye, brush; w < 0 for background):
//  - normals: each visible point taken back to world space, its normal
//    estimated from its four neighbours, into a normals target of its own
//    (background texels stay (0, 0, 0, 0));
//  - shade: every visible point lit by three lights in its brush colour
//    through the replaceable shade_light (the shading code), colour and
//    depth into the bound framebuffer (background keeps what it holds);
//  - texture draw: a target blended over the framebuffer (see-through).
// It also reads single pixels back for picking.  Needs a perspective
// frustum.  Everything runs on the thread that owns the OpenGL context;
// constructing needs it current (the shared quad).

#include "librenderer/ShadingParameters.h"

#include "libcsg/DexelScreen.h"

#include "libcsg_context/Frustum.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/drawBuffer.h"

#include <memory>
#include <string>

class DeferredRenderer
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_Target;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Target> t_TargetPtr;
  typedef LibOrn::Math::Tuple<unsigned int, 2> t_Resolution;
  typedef AutoBindShader::Shader<AutoBindShader::drawBuffer_precompiled> t_DrawTexture;

  static int s_NumInstances;
  static std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;

  DeferredRenderer();
  ~DeferredRenderer();

  // Normals target at resolution, the three programs compiled, the
  // built-in shading code.
  void initialize(const t_Resolution &resolution);
  // A new normals target unless the current one has this size.
  void setResolution(const t_Resolution &resolution);
  // GLSL defining shade_light (see libcsg/DexelScreen.h); compiled at once.
  // A code that does not compile throws GLException and leaves no shading
  // program: set one that compiles before the next frame.
  void setShadingCode(const std::string &code);
  void setDefaultShadingCode();
  LibOrn::GLHelpers::GLShader &shadingShader() { return m_ShadeProgram.program(); }

  // The normals of surfaces (under frustum) into the normals target.
  // Viewport restored.
  void generateNormals(const Frustum &frustum, t_TargetPtr &surfaces);
  // The shaded surfaces into the bound framebuffer and viewport, depth
  // tested with writes.
  void shade(const Frustum &frustum, t_TargetPtr &surfaces, const ShadingParameters &parameters);
  // Colour texture index (< its number of textures) of target blended over
  // the framebuffer as source + destination x source alpha.
  void drawTexture(t_TargetPtr &target, int index);
  // The primitive id at pixel (pixel.y from the top row) of surfaces, or -1
  // (outputs untouched) outside it or on background; on a hit the world
  // position and the normal.
  int pick(const Frustum &frustum, t_TargetPtr &surfaces, const LibOrn::Math::Tuple<int, 2> &pixel,
           LibOrn::Math::Tuple<float, 3> &position, LibOrn::Math::Tuple<float, 3> &normal);
  // Releases the normals target and the programs; initialize may follow.
  void dispose();

  const t_TargetPtr &normalsTarget() const { return m_NormalsTarget; }

  unsigned int m_Width = 0;
  unsigned int m_Height = 0;
  // Window offset of the 3D viewport, set by the owner; no pass reads it.
  int m_OffsetX = 0;
  int m_OffsetY = 0;

private:
  Dexel::t_ScreenProgram m_ShadeProgram;
  Dexel::t_ScreenProgram m_NormalsProgram;
  std::unique_ptr<t_DrawTexture> m_DrawTexture;
  t_TargetPtr m_NormalsTarget;

  DeferredRenderer(const DeferredRenderer &) = delete;
  DeferredRenderer &operator=(const DeferredRenderer &) = delete;
};
