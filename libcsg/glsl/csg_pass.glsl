// The parts every full-screen pass of the dexel buffer shares, inserted into
// the passes' programs (PassVertex, PassHeader): the vertex stage, which
// maps the unit quad onto the viewport and hands the quad position to the
// fragment stage as u_Pos, and the fragment header with the fragment-list
// table's declarations and library.  A pass fragment finds its pixel as
// floor((u_Pos.xy * 0.5 + 0.5) * V).
//@vertex
#version 430 core
in vec4 mvf_vertex;
uniform mat4 u_Model;
uniform mat4 u_View;
uniform mat4 u_Projection;
out vec4 u_Pos;
void main()
{
  u_Pos = u_Projection * u_View * u_Model * mvf_vertex;
  gl_Position = u_Pos;
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
#define COHERENT_UIMAGE coherent uimageBuffer
#define COHERENT_IIMAGE coherent iimageBuffer
uniform uint V;
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
//@insert FragmentListLibrary
in vec4 u_Pos;
