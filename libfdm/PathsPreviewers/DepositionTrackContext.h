#pragma once
// The GPU side of the deposition-track preview: the first-pass program
// (instanced beads into a g-buffer of depth code, colour and ids), the
// second-pass program (shading into the composed target, and the final copy
// into the view), the instance store, the two render targets (made by the
// previewer at its viewport's size) and the screen quad.  Main thread only;
// construction needs a current GL context.

#include "libfdm/PathsPreviewers/DepositionTrackRendering.h"

#include "AutoBindShader/sh_deposition_1st_pass.h"
#include "AutoBindShader/sh_deposition_2nd_pass.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

class DepositionTrackContext
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> t_Target;

  // nTypes: the number of path types, the length of the first pass's
  // u_TypesShowStatus (compiled in).
  explicit DepositionTrackContext(unsigned nTypes);
  ~DepositionTrackContext();
  DepositionTrackContext(const DepositionTrackContext &) = delete;
  DepositionTrackContext &operator=(const DepositionTrackContext &) = delete;

  AutoBindShader::Shader<AutoBindShader::sh_deposition_1st_pass_precompiled> m_ShaderFirstPass;
  AutoBindShader::Shader<AutoBindShader::sh_deposition_2nd_pass_precompiled> m_ShaderSecondPass;
  DepositionTrackRendering m_Rendering;
  // Three colour targets: depth code, colour, (extruder, type, 0, 1).
  LibOrn::Memory::Pointer::AutoPtr<t_Target> m_GBuffer;
  // One colour target: the shaded image.
  LibOrn::Memory::Pointer::AutoPtr<t_Target> m_ComposedTarget;
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> m_Quad;
  // Locations of a_layer, a_extruder, a_type, a_color, a_height, a_thickness,
  // a_mmatrix in the first-pass program (-1: not used by it).
  int m_AttributeLocations[7] = {-1, -1, -1, -1, -1, -1, -1};
};
