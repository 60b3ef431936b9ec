// The mesh insertion program of the fragment-list processor: every
// rasterized fragment of a primitive's triangles becomes one record of its
// pixel's list (W x H lists, depth-sorted nearest first), with its facing
// bit (1 where the view ray enters the solid) and its data word (the
// staxel data code's computeData).  The surface is capped at the
// primitive's box u_AABB (parts in front of or behind it move onto the
// box's faces, with the face normal), and only fragments of the depth slab
// [u_ZClipNear, u_ZClipFar) of clip-space z are inserted.
//
// Depth: d = 1 - (z_clip + zNear) / (zFar + zNear), clamped to [0, 1]; the
// key is d (2^24 - 1), so nearer is larger (linear in the eye distance
// under a perspective frustum; zNear = zFar = 1 for an orthographic one).
//
// Insertion points: StaxVertex (libabuffer's insertion vertex stage: clip
// planes in world coordinates, after the model matrix), ListHeader
// (DexBuf_lists), StaxelDataCode (uint computeData(uint facing), which may
// read v_View, v_Pos and u_PrimId).
//@vertex
//@insert StaxVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
layout(early_fragment_tests) in;
in vec4 v_Pos;
in vec3 v_View;
out vec4 o_PixColor;
// Read by the vertex stage (declared here too for the generated class).
uniform mat4 u_Model;
uniform mat4 u_Projection;
uniform vec4 u_Clip0;
uniform vec4 u_Clip1;
uniform vec4 u_Clip2;
uniform vec4 u_Clip3;
uniform mat4 u_View;
uniform float u_ZNear;
uniform float u_ZFar;
uniform uint u_FlipOrient;
uniform float u_ZClipNear;
uniform float u_ZClipFar;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform vec3 u_AABB[2];
uniform int u_PrimId;
uniform bool IsOrtho;
//@insert ListHeader

struct Ray
{
  vec3 origin;
  vec3 direction;
};

// Slab test of the ray against box: (tmin, tmax) along the ray, (1, 0) for
// a miss; nrmInOut receives the outward normals of the entry and exit faces.
vec2 rayBoxIntersections(vec3 aabb[2], Ray r, out vec3 nrmInOut[2])
{
  vec3 inv = 1.0 / r.direction;
  float tmin = -3.4e38;
  float tmax = 3.4e38;
  for (int a = 0; a < 3; ++a) {
    int s = inv[a] < 0.0 ? 1 : 0;
    float lo = (aabb[s][a] - r.origin[a]) * inv[a];
    float hi = (aabb[1 - s][a] - r.origin[a]) * inv[a];
    if (tmin > hi || lo > tmax) {
      return vec2(1.0, 0.0);
    }
    vec3 axis = vec3(0.0);
    axis[a] = 1.0 - 2.0 * float(s);
    // On equal parameters the earlier axis keeps its face.
    if (a == 0 || lo > tmin) {
      tmin = lo;
      nrmInOut[0] = -axis;
    }
    if (a == 0 || hi < tmax) {
      tmax = hi;
      nrmInOut[1] = axis;
    }
  }
  return vec2(tmin, tmax);
}

// The data word of a view-space normal: bit 31 n.z > 0, bits 24-30 x,
// bits 16-23 y, bits 0-15 the primitive id.
uint packData(vec3 n)
{
  return (n.z > 0.0 ? 0x80000000u : 0u) | (uint((n.x * 0.5 + 0.5) * 127.0) << 24) |
         (uint((n.y * 0.5 + 0.5) * 255.0) << 16) | uint(u_PrimId);
}

// ---- data hook: uint computeData(uint facing) ----
//@insert StaxelDataCode

// The data word of a box face (world normal nrm).
uint updateNormal(uint facing, vec3 nrm)
{
  return packData(normalize((transpose(inverse(u_View)) * vec4(nrm, 0.0)).xyz));
}

void main()
{
  o_PixColor = vec4(0.0);
  uint f = gl_FrontFacing ? 1u - u_FlipOrient : u_FlipOrient;
  uint data = computeData(f);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec2 p = gl_FragCoord.xy / vec2(float(u_ResX), float(u_ResY));
  vec4 nearP = vec4((2.0 * p - 1.0) * u_ZNear, -u_ZNear, u_ZNear);
  vec4 farP = vec4((2.0 * p - 1.0) * u_ZFar, u_ZFar, u_ZFar);
  Ray ray;
  ray.origin = (u_InvViewProj * nearP).xyz;
  ray.direction = normalize((u_InvViewProj * farP).xyz - ray.origin);
  vec3 nrm[2];
  vec2 t = rayBoxIntersections(u_AABB, ray, nrm);
  if (t.x > t.y + 0.5) {
    discard;
  }
  float zNew = v_Pos.z;
  float zMin = (u_viewProj * vec4(ray.origin + t.x * ray.direction, 1.0)).z;
  float zMax = (u_viewProj * vec4(ray.origin + t.y * ray.direction, 1.0)).z;
  if (zNew < zMin) {
    zNew = zMin;
    data = updateNormal(f, nrm[0]);
  }
  if (zNew > zMax) {
    zNew = zMax;
    data = updateNormal(f, nrm[1]);
  }
  if (zNew >= u_ZClipNear && zNew < u_ZClipFar) {
    o_PixColor = vec4(0.0, 1.0, 0.0, 0.0);
    vec2 ndc = v_Pos.xy / v_Pos.w;
    vec2 pixel = (ndc * 0.5 + 0.5) * vec2(float(u_ResX), float(u_ResY));
    float d = clamp(1.0 - (zNew + u_ZNear) / (u_ZFar + u_ZNear), 0.0, 1.0);
    uvec3 key = uvec3(uint(pixel.x), uint(pixel.y), uint(d * float(MAX_DEPTH - 1u)));
    if (insertFragment(key, f, data) == 0) {
      o_PixColor = vec4(1.0, 0.0, 0.0, 0.0);
    }
  }
}
