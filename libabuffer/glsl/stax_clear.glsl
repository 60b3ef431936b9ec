// Empties every fragment list and primitive-information list (their heads)
// and the overflow flag; records are left as they are.
//@vertex
#version 430 core
in vec4 mvf_vertex;
uniform mat4 u_Projection;
out vec4 u_Pos;
void main()
{
  u_Pos = mvf_vertex;
  gl_Position = u_Projection * mvf_vertex;
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
in vec4 u_Pos;
out vec4 o_PixColor;
#define COHERENT_UIMAGE coherent uimageBuffer
uniform uint V;
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
//@insert FragmentListLibrary
void main()
{
  if (gl_SampleMaskIn[0] != 0) {
    uint x = uint(gl_FragCoord.x);
    uint y = uint(gl_FragCoord.y);
    imageStore(u_Records, int(x + y * V), uvec4(0u));
    imageStore(u_Records, int(V * V + x + y * V), uvec4(0u));
    if (x == 0u && y == 0u) {
      imageStore(u_Interrupted, 0, uvec4(0u));
    }
  }
  o_PixColor = vec4(0.0);
}
