#pragma once
// The small program that stands in for the fixed-function transform and
// colour pipeline in a core-profile context.  The window creates the one
// instance (s_Instance) after starting the loader and deletes it at shutdown.

#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Matrix4x4.h"

namespace LibOrn {
namespace GLHelpers {

class GLBasicPipeline final : public GLShader
{
public:
  // Builds the program and uploads identity matrices, white, texturing off.
  GLBasicPipeline();

  GLParameter m_Proj;
  GLParameter m_MdlView;
  GLParameter m_TexMat;
  GLParameter m_Color;
  GLParameter m_TexEnabled;
  GLParameter m_Tex;
  Math::Matrix4x4<float> m_Projection;
  Math::Matrix4x4<float> m_ModelView;
  Math::Matrix4x4<float> m_TextureMatrix;

  static GLBasicPipeline *s_Instance;
  static const char *vertexSource();
  static const char *fragmentSource();
};

} // namespace GLHelpers
} // namespace LibOrn
