// The screen-space passes over a front-surface picture (per pixel: primitive
// id, 0, window depth in [0, 1), brush; w < 0 where no surface shows), in
// two configurations of one program:
//
//  - Normals on: each visible pixel is taken back to world space
//    (hash2world) and its normal estimated from its four neighbours; output
//    (normal, 1).  Uniforms u_3DP, u_InvViewProj, u_ZNear, u_ZFar,
//    u_OneTexelX, u_OneTexelY.
//  - Normals off (shading): each visible pixel is lit by three lights with
//    the colour of its brush through the caller's shade_light (ShadingCode);
//    output (colour, 1) and the pixel's depth in the camera's depth range.
//    Brushes from 256 on (never produced by the expressions) show as a red
//    and black checkerboard of 64 x 64 cells over the viewport.
//
// The shading code must define
//   vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos,
//                    vec3 lclr, float specexp)
// and may use every uniform declared before it; it must not define
// hash2world or main.  Both configurations are drawn over the unit quad
// with the unit-square projection, one fragment per pixel (vertex stage:
// PassVertex, csg_pass's).
//
// Window depths are those of the fragment lists: linear in the eye
// distance between zNear and zFar, so these passes need a perspective
// projection (zNear != zFar).
//@vertex
//@insert PassVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
in vec4 u_Pos;
out vec4 o_PixColor;
uniform sampler2D u_3DP;
uniform sampler2D u_Nrm;
uniform vec3 u_LightPos[3];
uniform vec3 u_LightColor[3];
uniform float u_LightSpecExp[3];
uniform vec3 u_Ambient = vec3(0.1, 0.1, 0.1);
uniform vec3 u_Color = vec3(0.3, 0.4, 1.0);
uniform vec3 u_Eye;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform float u_OneTexel;
uniform float u_OneTexelX;
uniform float u_OneTexelY;
uniform vec3 u_Brush2Color[256];
const int empty = 256;
//@insert ShadingCode
// World position of the pixel at texture coordinate p.xy with window depth
// p.z: the clip-space point of that eye distance, through the inverse of
// projection x view (its w is 1 for a perspective projection).
vec3 hash2world(vec3 p)
{
  float vpos_z = p.z * (u_ZFar + u_ZNear) - u_ZNear;
  float z = (vpos_z - 2.0 * u_ZFar * u_ZNear / (u_ZNear - u_ZFar)) * (u_ZNear - u_ZFar) / (u_ZNear + u_ZFar);
  float vpos_w = -z;
  vec2 vpos_xy = (p.xy * 2.0 - 1.0) * vpos_w;
  return (u_InvViewProj * vec4(vpos_xy, vpos_z, vpos_w)).xyz;
}
//@if Normals
// A neighbour's position, with the coordinate it was sampled at.
vec3 neighbour(vec2 uv)
{
  vec4 q = textureLod(u_3DP, uv, 0.0);
  return hash2world(vec3(uv, q.z));
}
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec2 uv = u_Pos.xy * 0.5 + 0.5;
  vec4 pos = texture(u_3DP, uv);
  if (pos.w < 0.0) {
    discard;
  }
  vec3 p = hash2world(vec3(uv, pos.z));
  vec3 ppx = neighbour(uv + vec2(u_OneTexelX, 0.0));
  vec3 ppy = neighbour(uv + vec2(0.0, u_OneTexelY));
  vec3 pmx = neighbour(uv - vec2(u_OneTexelX, 0.0));
  vec3 pmy = neighbour(uv - vec2(0.0, u_OneTexelY));
  vec3 dx = ppx - pmx;
  vec3 dy = ppy - pmy;
  vec3 dxp = ppx - p;
  vec3 dyp = ppy - p;
  vec3 dxm = p - pmx;
  vec3 dym = p - pmy;
  vec3 nrm = normalize(cross(dx, dy) + cross(dxp, dy) + cross(dx, dyp) + cross(dxm, dy) + cross(dx, dym));
  o_PixColor = vec4(nrm, 1.0);
}
//@else
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec2 uv = u_Pos.xy * 0.5 + 0.5;
  vec4 pos = texture(u_3DP, uv);
  pos.xy = uv;
  vec3 scrpos = pos.xyz;
  float b = pos.w;
  if (b < 0.0) {
    discard;
  }
  vec3 P = hash2world(scrpos);
  vec3 N = texture(u_Nrm, uv).xyz;
  vec3 D = normalize(P - u_Eye);
  int i = int(b);
  vec3 base;
  if (i < empty) {
    base = u_Brush2Color[i];
  } else {
    int a = int(scrpos.x * 64.0);
    int c = int(scrpos.y * 64.0);
    base = ((a + c) % 2 == 1) ? vec3(1.0, 0.0, 0.0) : vec3(0.0);
  }
  vec3 clr = vec3(0.0);
  for (int l = 0; l < 3; ++l) {
    clr += shade_light(base, P, D, N, u_LightPos[l], u_LightColor[l], u_LightSpecExp[l]);
  }
  float zi = scrpos.z;
  float ze = zi * (u_ZNear - u_ZFar) - u_ZNear;
  float zn = ((u_ZFar + u_ZNear) + 2.0 * u_ZNear * u_ZFar / ze) / (u_ZFar - u_ZNear);
  gl_FragDepth = zn * 0.5 + 0.5;
  o_PixColor = vec4(clr, 1.0);
}
//@endif
