// The vertex stage of the update and clear programs of the cellular texture
// (included by sh_update_celltex.glsl and sh_clear_celltex.glsl): the quad
// over the render target, its position handed on.
//@vertex
#version 430 core
layout(location = 0) in vec4 mvf_vertex;
uniform mat4 u_ViewProj;
out vec4 u_Pos;
void main()
{
  u_Pos = mvf_vertex;
  gl_Position = u_ViewProj * mvf_vertex;
}
