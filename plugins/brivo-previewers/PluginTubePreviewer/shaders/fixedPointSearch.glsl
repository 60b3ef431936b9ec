// Depth warping, second pass: every pixel looks for the previous surface
// point that lands on it (at most five fixed-point steps) and keeps its
// depth in w, as a window depth (1 when none converges).
//@compute
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0, rgba32f) coherent uniform image2D u_MotionDepth;
uniform uint u_ResX;
uniform uint u_ResY;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;

vec3 fetchMotion(vec2 q)
{
  ivec2 ij = ivec2(floor((q * 0.5 + 0.5) * vec2(float(u_ResX), float(u_ResY))));
  if (ij.x < 0 || ij.y < 0 || uint(ij.x) >= u_ResX || uint(ij.y) >= u_ResY) {
    return vec3(1.0);
  }
  return imageLoad(u_MotionDepth, ij).xyz;
}

void main()
{
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= u_ResX || id.y >= u_ResY) {
    return;
  }
  vec2 res = vec2(float(u_ResX), float(u_ResY));
  vec2 p = 2.0 * (vec2(id) + 0.5) / res - 1.0;
  vec3 v = imageLoad(u_MotionDepth, ivec2(id)).xyz;
  vec2 q = p;
  vec3 m = fetchMotion(q);
  float result = 1.0;
  for (int step = 0; step < 5 && m.z < 1.0; ++step) {
    vec2 w = p - m.xy;
    if (distance(q, w) < 1e-3) {
      result = m.z;
      break;
    }
    q = w;
    m = fetchMotion(q);
  }
  imageStore(u_MotionDepth, ivec2(id), vec4(v, result * 0.5 + 0.5));
}
