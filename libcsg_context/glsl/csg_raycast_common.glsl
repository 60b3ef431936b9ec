// The pieces both ray-cast primitive programs share, inserted into them:
// the vertex program (the unit quad over the viewport, cut by the buffer's
// clip planes), the fragment declarations (CommonHeader) and, through
// csg_raycast_crossing.glsl, the data word and crossing insertion.  Their
// uniforms are set by name (RayCastPass).
//@vertex
#version 430 core
in vec4 mvf_vertex;
uniform mat4 u_QuadProjection;
uniform mat4 u_QuadInv;
uniform vec4 u_Clip0;
uniform vec4 u_Clip1;
uniform vec4 u_Clip2;
uniform vec4 u_Clip3;
out vec4 v_Pos;
void main()
{
  // The buffer's clip planes, given in scene space, cut the quad as they cut meshes.
  vec4 c = u_QuadInv * vec4(mvf_vertex.x * 2.0 - 1.0, mvf_vertex.y * 2.0 - 1.0, mvf_vertex.z, mvf_vertex.w);
  gl_ClipDistance[0] = dot(u_Clip0, c);
  gl_ClipDistance[1] = dot(u_Clip1, c);
  gl_ClipDistance[2] = dot(u_Clip2, c);
  gl_ClipDistance[3] = dot(u_Clip3, c);
  v_Pos = u_QuadProjection * mvf_vertex;
  gl_Position = v_Pos;
}
//@fragment
in vec4 v_Pos;
out vec4 o_PixColor;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform mat4 u_Model;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform uint u_DrawId;
uniform uint u_FlipOrient;
uniform bool u_Progressive;
uniform vec3 u_MinDomain;
uniform vec3 u_MaxDomain;
#define COHERENT_UIMAGE coherent uimageBuffer
uniform uint V;
// A table that is not square (the fragment-list processor's) gives its
// width and height here; 0 means V.
uniform uint u_ResX;
uniform uint u_ResY;
#define FL_W (u_ResX != 0u ? u_ResX : V)
#define FL_H (u_ResY != 0u ? u_ResY : V)
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
// The claims of pushed lists, as the insertion program has them
// (RayCastPass::prologue copies them).
layout(r32ui) uniform COHERENT_UIMAGE u_PushClaims;
