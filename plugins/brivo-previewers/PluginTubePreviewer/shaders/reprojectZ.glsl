// Depth warping, first pass: every pixel of the previous frame's G-buffer
// (target 1: depth value in w) moved to where the current view sees it;
// stores (screen motion, reprojected depth, 1) in the motion-depth image.
//@compute
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0, rgba32f) coherent uniform image2D u_MotionDepth;
uniform mat4 u_PreviousInvMVP;
uniform sampler2D u_PreviousFrame;
uniform uint u_ResX;
uniform uint u_ResY;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;

float perspectiveMapToDepth(float zi)
{
  float n = u_ZNear, f = u_ZFar;
  float ze = zi * (n - f) - n;
  float zn = ((f + n) + 2.0 * n * f / ze) / (f - n);
  return zn * 0.5 + 0.5;
}

void main()
{
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= u_ResX || id.y >= u_ResY) {
    return;
  }
  vec4 tex = texelFetch(u_PreviousFrame, ivec2(id), 0);
  float z = tex.xyz == vec3(0.0) ? 1.0 : tex.w;
  if (!u_IsOrtho) {
    z = perspectiveMapToDepth(z);
  }
  vec2 res = vec2(float(u_ResX), float(u_ResY));
  vec4 q = vec4(2.0 * (vec2(id) + 0.5) / res - 1.0, 2.0 * z - 1.0, 1.0);
  vec4 X = u_PreviousInvMVP * q;
  X /= X.w;
  vec4 qh = u_viewProj * X;
  qh /= qh.w;
  imageStore(u_MotionDepth, ivec2(id), vec4(qh.xy - q.xy, qh.z < -1.0 ? 1.0 : qh.z, 1.0));
}
