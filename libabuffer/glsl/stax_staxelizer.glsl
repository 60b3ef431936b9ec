// Inserts every rasterized fragment of the caller's geometry into the
// fragment lists.  Current between Staxelizer::beginRasterization and
// endRasterization.
//@vertex
#version 430 core
in vec4 mvf_vertex;
in vec3 mvf_normal; // declared for the attribute layout, not read
uniform mat4 u_Model;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform vec4 u_Clip0;
uniform vec4 u_Clip1;
uniform vec4 u_Clip2;
uniform vec4 u_Clip3;
out vec4 v_Pos;
out vec3 v_View;
out vec3 v_Vertex;
void main()
{
  vec4 world = u_Model * mvf_vertex;
  vec4 view = u_View * world;
  v_Vertex = world.xyz;
  v_View = view.xyz;
  v_Pos = u_Projection * view;
  gl_Position = v_Pos;
  // Clip planes are given in the space after the model matrix.
  gl_ClipDistance[0] = dot(u_Clip0, vec4(v_Vertex, 1.0));
  gl_ClipDistance[1] = dot(u_Clip1, vec4(v_Vertex, 1.0));
  gl_ClipDistance[2] = dot(u_Clip2, vec4(v_Vertex, 1.0));
  gl_ClipDistance[3] = dot(u_Clip3, vec4(v_Vertex, 1.0));
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
layout(early_fragment_tests) in;
in vec4 v_Pos;
in vec3 v_View;
in vec3 v_Vertex;
out vec4 o_PixColor;
uniform float u_ZNear;
uniform float u_ZFar;
uniform uint u_FlipOrient;
#define COHERENT_UIMAGE coherent uimageBuffer
uniform uint V;
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
// The claims of pushed lists (a program compiled for sorted ones has no use
// for them).
layout(r32ui) uniform COHERENT_UIMAGE u_PushClaims;
//@insert FragmentListLibrary
// ---- data hook: uint computeData(uint facing) ----
//@insert StaxelDataCode
void main()
{
  o_PixColor = vec4(0.0);
  uint f = gl_FrontFacing ? 1u - u_FlipOrient : u_FlipOrient;
  uint data = computeData(f);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  o_PixColor = vec4(0.0, 1.0, 0.0, 0.0);
  vec2 p = v_Pos.xy / v_Pos.w;
  uint x = uint((p.x * 0.5 + 0.5) * float(V));
  uint y = uint((p.y * 0.5 + 0.5) * float(V));
  float t = (v_Pos.z + u_ZNear) / (u_ZFar + u_ZNear);
  // Beyond the far distance (1 - t) is negative: such fragments get q = 0.
  uint q = uint(max(0.0, (1.0 - t) * 16777215.0));
  if (insertFragment(uvec3(x, y, q), f, data) == 0) {
    o_PixColor = vec4(1.0, 0.0, 0.0, 0.0);
  }
}
