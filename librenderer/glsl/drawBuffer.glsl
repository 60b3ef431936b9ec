// Copies a target's colour texture over the viewport (drawn over the unit
// quad with the unit-square projection, one fragment per pixel), at depth
// 1; the caller's blending composites it (see-through display).
//@vertex
//@insert PassVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
in vec4 u_Pos;
out vec4 o_PixColor;
uniform uint u_ResX;
uniform uint u_ResY;
uniform float u_ZNear;
uniform float u_ZFar;
uniform sampler2D u_3DP;
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec2 uv = u_Pos.xy * 0.5 + 0.5;
  gl_FragDepth = 1.0;
  o_PixColor = texture(u_3DP, uv);
}
