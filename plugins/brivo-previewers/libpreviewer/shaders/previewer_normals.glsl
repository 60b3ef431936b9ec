// The normals pass of the previewers' deferred shading: replaces, in place,
// the xyz of every covered pixel of G-buffer target 1 by the world normal
// rebuilt from the depth values of its four neighbours; w stays.
//@compute
#version 430 core
#extension GL_ARB_gpu_shader5 : enable
#extension GL_ARB_shader_image_size : enable
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0, rgba32f) coherent uniform image2D u_PixNormal;
uniform uint u_ResX;
uniform uint u_ResY;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;

vec3 hash2world(vec3 p)
{
  float n = u_ZNear, f = u_ZFar;
  if (u_IsOrtho) {
    return (u_InvViewProj * vec4(2.0 * p.x - 1.0, 2.0 * p.y - 1.0, 2.0 * p.z - 1.0, 1.0)).xyz;
  }
  float cz = p.z * (f + n) - n;
  float ez = (cz - 2.0 * f * n / (n - f)) * (n - f) / (n + f);
  float w = -ez;
  return (u_InvViewProj * vec4((2.0 * p.x - 1.0) * w, (2.0 * p.y - 1.0) * w, cz, w)).xyz;
}

vec3 worldPositionLoad(ivec2 q, vec2 res)
{
  return hash2world(vec3(vec2(q) / res, imageLoad(u_PixNormal, q).w));
}

void main()
{
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (uint(p.x) >= u_ResX || uint(p.y) >= u_ResY) {
    return;
  }
  vec4 T = imageLoad(u_PixNormal, p);
  if (!(T.x >= 0.0)) {
    return;
  }
  vec2 res = vec2(float(u_ResX), float(u_ResY));
  vec3 P = hash2world(vec3(vec2(p) / res, T.w));
  vec3 Ppx = worldPositionLoad(p + ivec2(1, 0), res);
  vec3 Ppy = worldPositionLoad(p + ivec2(0, 1), res);
  vec3 Pmx = worldPositionLoad(p - ivec2(1, 0), res);
  vec3 Pmy = worldPositionLoad(p - ivec2(0, 1), res);
  vec3 dx = Ppx - Pmx, dy = Ppy - Pmy;
  vec3 dxp = Ppx - P, dyp = Ppy - P, dxm = P - Pmx, dym = P - Pmy;
  vec3 n = normalize(cross(dx, dy) + cross(dxp, dy) + cross(dx, dyp) + cross(dxm, dy) + cross(dx, dym));
  imageStore(u_PixNormal, p, vec4(n, T.w));
}
