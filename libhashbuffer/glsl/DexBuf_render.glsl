// The resolve of the fragment-list processor: one fragment per pixel of the
// W x H lists walks its list nearest first, keeps one inside counter per
// CSG id (Id[k] += 1 where the ray enters a primitive of CSG id k, -= 1
// where it leaves), and at every depth event evaluates the brush at the
// current point (evaluateCSG: the lowest brush whose expression holds, or
// `empty`).  Where that brush changes, a surface lies at the event's first
// record and eventCode runs.
//
// Records closer than 128 depth units (of 2^24) behind an event belong to
// it: coincident faces of touching primitives change the state together,
// and a solid thinner than that along the ray is not seen.
//
// Output: o_PixColor = clr (initially (0, 0, 0, -1)) and depth 0 where a
// surface was found, 1 elsewhere.  Slots filled by the owner:
//   definesCode       "#define N <number of CSG ids, at least 1>\n"
//   csgCode           the per-brush lines of evaluateCSG (may be empty)
//   declarationsCode  file-scope declarations of the configuration
//   initCode          per pixel, after the state is set up
//   eventCode         at each surface; sees prev_depth, prev_data (depth
//                     and data word of the surface's record), inside,
//                     prev_inside, brush, clr, key and _head; a break ends
//                     the walk
//   endCode           after the walk
// and the fixed parts PassVertex (csg_pass's vertex stage) and ListHeader
// (DexBuf_lists).
//@vertex
//@insert PassVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
#extension GL_ARB_shader_image_size : enable
//@insert ListHeader
#define COHERENT_IIMAGE coherent iimageBuffer
layout(r32i) uniform COHERENT_IIMAGE u_PrimIds2CSGIds;
in vec4 u_Pos;
out vec4 o_PixColor;
layout(depth_any) out float gl_FragDepth;
uniform sampler2D u_PreviousTarget;
uniform float Opacity = 0.4;
uniform float ZNear;
uniform float ZFar;
uniform int u_ViewAll;
uniform mat4 u_InvViewProj;
uniform float u_FilterSize;
uniform bool IsFirstStep;
uniform bool IsLastStep;
const int empty = 256;
//@insert definesCode
int Id[N];
int evaluateCSG()
{
  if (u_ViewAll != 0) {
    for (int i = 0; i < N; ++i) {
      if (Id[i] > 0) {
        return 0;
      }
    }
    return empty;
  }
//@insert csgCode
  return empty;
}
//@insert declarationsCode
uint CSGID(uint w)
{
  return uint(imageLoad(u_PrimIds2CSGIds, int(ID(w))).x);
}
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    o_PixColor = vec4(0.0);
    return;
  }
  uvec2 key = uvec2((u_Pos.xy * 0.5 + 0.5) * vec2(float(u_ResX), float(u_ResY)));
  uint _head = key.x + key.y * u_ResX;
  vec4 clr = vec4(0.0, 0.0, 0.0, -1.0);
  uint prev_depth = MAX_DEPTH + 256u;
  int prev_inside = empty;
  uint prev_data = 0u;
  int inside = empty;
  int brush = empty;
  bool found = false;
  for (int i = 0; i < N; ++i) {
    Id[i] = 0;
  }
//@insert initCode
  uint cur = imageLoad(u_Records, int(_head)).x;
  while (cur != 0u) {
    uint w = imageLoad(u_Records, int(cur + 1u)).x;
    uint z = w >> 1;
    uint data = imageLoad(u_Records, int(cur + 2u)).x;
    if (z + 128u < prev_depth) {
      inside = evaluateCSG();
      if (inside != prev_inside) {
        found = true;
        brush = min(inside, prev_inside);
//@insert eventCode
      }
      prev_data = data;
      prev_inside = inside;
      prev_depth = z;
    }
    uint id = CSGID(data);
    if (id < uint(N)) {
      Id[id] += (w & 1u) == 1u ? 1 : -1;
    }
    cur = imageLoad(u_Records, int(cur)).x;
  }
  if (cur == 0u) { // the walk reached the end of the list
    inside = evaluateCSG();
    if (IsLastStep && inside != prev_inside) {
      found = true;
      brush = min(inside, prev_inside);
      do {
//@insert eventCode
      } while (false);
    }
  }
//@insert endCode
  gl_FragDepth = found ? 0.0 : 1.0;
  o_PixColor = clr;
}
