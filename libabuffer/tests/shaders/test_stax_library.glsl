// Exercises the fragment-list library from one invocation per pixel: two
// primitive-information records with the same id, the lookup of the newer,
// and a list appended in order after the pixel's head.
//@vertex
#version 430 core
in vec4 mvf_vertex;
uniform mat4 u_Projection;
void main()
{
  gl_Position = u_Projection * mvf_vertex;
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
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
  o_PixColor = vec4(0.0);
  uvec2 ij = uvec2(gl_FragCoord.xy);
  if (ij.x >= 2u || ij.y >= 1u) {
    return;
  }
  insertPrimitiveNfo(ij, 7u, 100u + ij.x);
  insertPrimitiveNfo(ij, 9u, 50u);
  insertPrimitiveNfo(ij, 7u, 200u + ij.x);
  uvec2 found = locatePrimitiveNfo(ij, 7u);
  uvec2 missing = locatePrimitiveNfo(ij, 8u);
  // Appended in this order whatever the depths: found data, then the
  // missing lookup's data word (0), then 5.
  uint last = ij.x + ij.y * V;
  last = insertFragment_non_concurrent_list_at_the_end(uvec3(ij, found.y), 1u, found.x == 0u ? 0u : 1u, last);
  last = insertFragment_non_concurrent_list_at_the_end(uvec3(ij, missing.y), 0u, missing.x, last);
  insertFragment_non_concurrent_list_at_the_end(uvec3(ij, 5u), 1u, ID(0xABCD1234u), last);
}
