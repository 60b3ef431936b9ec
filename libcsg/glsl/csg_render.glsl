// The per-pixel CSG walk of the dexel buffer: every pixel's fragment list is
// walked front to back, the per-CSG-id counters Id[] follow the surfaces
// crossed, csg() gives the brush at the current point, and every change of
// that brush (a transition) runs the configuration's TransitionCode.
// Records closer than 128 depth units to the first record of a group change
// the state together, so coincident faces emit at most one transition.
//
// Configurations (set by DexelBuffer): render (transparent compositing),
// front-surface (first transition: primitive, depth, brush) and box (pixel
// box of every transition, for the tight box).
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
layout(r32i) uniform COHERENT_IIMAGE u_PrimIds2CSGIds;
out vec4 o_PixColor;
layout(depth_any) out float gl_FragDepth;
uniform float InnerDensity = 1.0;
uniform float InnerOpacity = 1.0;
uniform float InnerExponent = 1.5;
uniform vec3 InnerColor = vec3(0.5, 0.5, 0.5);
uniform vec3 BkgColor = vec3(1.0, 1.0, 1.0);
uniform vec3 u_Brush2Color[256];
uniform float Opacity = 0.4;
uniform float ZNear;
uniform float ZFar;
uniform int u_ViewAll;
uniform mat4 u_InvViewProj;
//@insert Defines
int Id[N];
//@insert ExtraDeclarations
// World position of a pixel (u, v in [0, 1]) at window depth z, for
// perspective projections (ZNear != ZFar).
vec3 hash2world(vec2 uv, float z)
{
  float n = ZNear;
  float f = ZFar;
  float zc = z * (f + n) - n;
  float w = -(zc - 2.0 * f * n / (n - f)) * (n - f) / (n + f);
  vec4 p = u_InvViewProj * vec4(w * (2.0 * uv.x - 1.0), w * (2.0 * uv.y - 1.0), zc, w);
  return p.xyz;
}
const int empty = 256;
int csg()
{
  if (u_ViewAll != 0) {
    for (int i = 0; i < N; ++i) {
      if (Id[i] > 0) {
        return 0;
      }
    }
    return empty;
  }
//@insert CSGBody
  return empty;
}
int CSGID(uint d)
{
  return imageLoad(u_PrimIds2CSGIds, int(ID(d))).x;
}
uint PrimitiveID(uint d)
{
  return ID(d);
}
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    o_PixColor = vec4(0.0);
    return;
  }
  uvec2 key = uvec2(floor((u_Pos.xy * 0.5 + 0.5) * float(V)));
  gl_FragDepth = 1.0;
  for (int i = 0; i < N; ++i) {
    Id[i] = 0;
  }
  vec4 clr = vec4(0.0, 0.0, 0.0, -1.0);
  int prev_inside = empty;
  int inside = empty;
  int brush = empty;
  uint depth = MAX_DEPTH + 256u;
  int id_prev = 65536;
  uint prim_id_prev = 65536u;
  uint data = 0u;
//@insert InitCode
  uint fdepth;
  uint ffacing;
  uint fdata;
  FORALL_FRAGMENTS(key, fdepth, ffacing, fdata)
    int id = CSGID(fdata);
    uint prim_id = PrimitiveID(fdata);
    if (fdepth + 128u < depth) {
      if (prev_inside != inside) {
        brush = min(inside, prev_inside);
//@insert TransitionCode
      }
      prev_inside = inside;
      depth = fdepth;
    }
    int f = 1 - int(ffacing);
    if (id >= 0 && id < N) {
      Id[id] += 1 - 2 * f;
    }
    inside = csg();
    id_prev = id;
    prim_id_prev = prim_id;
    data = fdata;
  FORALL_FRAGMENTS_END
  if (prev_inside != inside) {
    brush = min(inside, prev_inside);
//@insert TransitionCode
  }
//@insert FinalCode
  o_PixColor = clr;
}
