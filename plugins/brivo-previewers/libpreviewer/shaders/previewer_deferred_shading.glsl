// The composite pass of the previewers' deferred shading: lights every
// covered pixel of the G-buffer (target 0 colour, target 1 normal and depth
// value) with three point lights through the replaceable function
// shade_light, multiplies by the occlusion factor and writes the window
// depth.  m_ShadingCode holds that function:
//   vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm,
//                    vec3 lpos, vec3 lclr, float specexp)
//@vertex
#version 430 core
layout(location = 0) in vec3 mvf_vertex;
uniform mat4 u_ProjectionScreenQuad;
uniform mat4 u_ViewScreenQuad;
uniform mat4 u_Model;
out vec2 uv;
void main()
{
  gl_Position = u_ProjectionScreenQuad * u_ViewScreenQuad * u_Model * vec4(mvf_vertex, 1.0);
  uv = gl_Position.xy * 0.5 + 0.5;
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
in vec2 uv;
out vec4 o_PixColor;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
uniform vec4 u_LightPos[3];
uniform vec4 u_LightColor[3];
layout(binding = 0) uniform sampler2D u_3DP;
layout(binding = 1) uniform sampler2D u_Nrm;
layout(binding = 2) uniform sampler2D u_SSAO;

// The world point of image position (u, v) in [0, 1] at depth value d.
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

uniform vec3 u_Eye;

//@insert m_ShadingCode

// The window depth of a depth value.
float projectionMapToDepth(float d)
{
  if (u_IsOrtho) {
    return d;
  }
  float n = u_ZNear, f = u_ZFar;
  float ze = d * (n - f) - n;
  float zn = ((f + n) + 2.0 * n * f / ze) / (f - n);
  return zn * 0.5 + 0.5;
}

void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec4 C = texture(u_3DP, uv);
  if (C.r < 0.0) {
    discard;
  }
  vec4 N = texture(u_Nrm, uv);
  gl_FragDepth = projectionMapToDepth(N.w);
  vec3 P = hash2world(vec3(uv, N.w));
  vec3 V = normalize(P - u_Eye);
  vec3 colour = vec3(0.0);
  for (int i = 0; i < 3; ++i) {
    colour += shade_light(C.rgb, P, V, N.xyz, u_LightPos[i].xyz, u_LightColor[i].rgb, u_LightColor[i].w);
  }
  colour *= texture(u_SSAO, uv).r;
  o_PixColor = vec4(colour, C.a);
}
