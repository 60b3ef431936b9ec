// Cellular texture, buffer clearing: one fragment per 32-bit word zeroes it.
//@include celltex_quad_vertex.glsl
//@fragment
#version 430 core
layout(r32i) writeonly uniform iimageBuffer u_Table;
uniform int u_TableSize;
uniform int u_Width;
out vec4 o_PixColor;
void main()
{
  int id = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_Width;
  if (id < u_TableSize) {
    imageStore(u_Table, id, ivec4(0));
  }
  o_PixColor = vec4(0.0, 1.0, 0.0, 0.0);
}
