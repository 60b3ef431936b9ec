/*
 * Holds the GLSL source for a one-texture, one-colour program and builds it in a ready-to-draw
 * state. The constructor compiles and links the two sources, looks up the uniforms by name, then
 * uploads starting values between begin() and end(). The uniform names in the shader text and in
 * the lookups must stay the same.
 */
#include "LibOrn/GLHelpers/GLBasicPipeline.h"

#include "LibOrn/GLHelpers/GLCommon.h"

#include <string>

namespace LibOrn {
namespace GLHelpers {

GLBasicPipeline *GLBasicPipeline::s_Instance = nullptr;

namespace {
const std::string c_Header = "#version 430 core\n";
const std::string c_Vertex = c_Header +
                             "in vec4 mvf_vertex;\nin vec4 mvf_texcoord0;\nuniform mat4 u_mdlview;\n"
                             "uniform mat4 u_proj;\nuniform mat4 u_texmat;\nout vec4 v_tex;\nvoid main()\n{\n"
                             "  v_tex = u_texmat * mvf_texcoord0;\n"
                             "  gl_Position = u_proj * u_mdlview * mvf_vertex;\n}";
const std::string c_Fragment =
    c_Header + "uniform vec4 u_color;\nuniform sampler2D u_tex;\nuniform float u_tex_enabled;\n"
               "in vec4 v_tex;\nout vec4 o_color;\nvoid main()\n{\n"
               "  vec4 clr = u_color;  if (u_tex_enabled > 0.0) {\n"
               "    clr = clr * texture(u_tex, v_tex.xy);\n  }\n  o_color = clr;\n}\n";
} // namespace

const char *GLBasicPipeline::vertexSource()
{
  return c_Vertex.c_str();
}
const char *GLBasicPipeline::fragmentSource()
{
  return c_Fragment.c_str();
}

GLBasicPipeline::GLBasicPipeline()
{
  init(c_Vertex.c_str(), c_Fragment.c_str(), nullptr);
  // The lookups come after the program's own init because GLParameter::init throws on a shader
  // that is not ready.
  m_Proj.init(*this, "u_proj");
  m_MdlView.init(*this, "u_mdlview");
  m_TexMat.init(*this, "u_texmat");
  m_Color.init(*this, "u_color");
  m_TexEnabled.init(*this, "u_tex_enabled");
  m_Tex.init(*this, "u_tex");
  // The setters below throw unless the program is active, so the uploads stay inside this
  // begin/end pair.
  begin();
  m_Projection = Math::Matrix4x4<float>::identity();
  m_ModelView = Math::Matrix4x4<float>::identity();
  m_TextureMatrix = Math::Matrix4x4<float>::identity();
  m_Proj.set(m_Projection);
  m_MdlView.set(m_ModelView);
  m_TexMat.set(m_TextureMatrix);
  m_MdlView.set(m_ModelView);
  m_Proj.set(m_Projection);
  m_TexMat.set(m_TextureMatrix);
  m_Tex.set(0);
  // The fragment shader samples u_tex only when this is above 0.0; at 0.0 the output is u_color
  // alone.
  m_TexEnabled.set(0.0f);
  m_Color.set(1.0f, 1.0f, 1.0f, 1.0f);
  end();
}

} // namespace GLHelpers
} // namespace LibOrn
