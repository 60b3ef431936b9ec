// One halving step of the tight-box reduction: output cell (x, y) of a
// V x V grid of six-word boxes [min x, min y, min depth, max x, max y,
// max depth] takes the union of the up to four cells 2x..2x+1, 2y..2y+1 of
// the V_prev x V_prev input grid.
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
#define READONLY_UIMAGEBUFFER readonly uimageBuffer
#define WRITEONLY_UIMAGEBUFFER writeonly uimageBuffer
out vec4 o_PixColor;
layout(r32ui) uniform READONLY_UIMAGEBUFFER u_BoxIn;
layout(r32ui) uniform WRITEONLY_UIMAGEBUFFER u_BoxOut;
uniform uint V_prev;
uniform uint MAX_POSSIBLE_DEPTH;
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    o_PixColor = vec4(0.0);
    return;
  }
  uvec2 key = uvec2((u_Pos.xy * 0.5 + 0.5) * float(V));
  uvec3 mins = uvec3(MAX_POSSIBLE_DEPTH);
  uvec3 maxs = uvec3(0u);
  for (uint i = 0u; i < 2u; ++i) {
    for (uint j = 0u; j < 2u; ++j) {
      uvec2 p = key * 2u + uvec2(i, j);
      if (p.x < V_prev && p.y < V_prev) {
        int b = int(6u * (p.x + p.y * V_prev));
        mins = min(mins, uvec3(imageLoad(u_BoxIn, b).x, imageLoad(u_BoxIn, b + 1).x, imageLoad(u_BoxIn, b + 2).x));
        maxs = max(maxs, uvec3(imageLoad(u_BoxIn, b + 3).x, imageLoad(u_BoxIn, b + 4).x, imageLoad(u_BoxIn, b + 5).x));
      }
    }
  }
  int o = int(6u * (key.x + key.y * V));
  imageStore(u_BoxOut, o, uvec4(mins.x));
  imageStore(u_BoxOut, o + 1, uvec4(mins.y));
  imageStore(u_BoxOut, o + 2, uvec4(mins.z));
  imageStore(u_BoxOut, o + 3, uvec4(maxs.x));
  imageStore(u_BoxOut, o + 4, uvec4(maxs.y));
  imageStore(u_BoxOut, o + 5, uvec4(maxs.z));
  o_PixColor = vec4(0.0, 1.0, 0.0, 1.0);
}
