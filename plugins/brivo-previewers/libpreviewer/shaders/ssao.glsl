// The occlusion pass of the previewers' deferred shading: one factor per
// covered pixel from the depth values of target 1 (u_Nrm), the screen-space
// normal's z darkened where the 21 x 21 neighbourhood lies nearer.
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
in vec2 uv;
layout(location = 0) out float o_Occlusion;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
layout(binding = 0) uniform sampler2D u_Nrm;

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
  vec4 N = textureLod(u_Nrm, uv, 0.0);
  if (N.x < 0.0) {
    discard;
  }
  float z0 = projectionMapToDepth(N.w);
  vec2 r = vec2(textureSize(u_Nrm, 0));
  float zx = projectionMapToDepth(textureLod(u_Nrm, uv + vec2(1.0 / r.x, 0.0), 0.0).w);
  float zy = projectionMapToDepth(textureLod(u_Nrm, uv + vec2(0.0, 1.0 / r.y), 0.0).w);
  vec3 s = normalize(cross(vec3(0.5 / r.x, 0.0, zx - z0), vec3(0.0, 0.5 / r.y, zy - z0)));
  float sum = 0.0;
  float count = 0.0;
  for (int j = -10; j <= 10; ++j) {
    for (int i = -10; i <= 10; ++i) {
      vec4 t = textureLod(u_Nrm, uv + vec2(float(i) / r.x, float(j) / r.y), 0.0);
      if (t.xyz != vec3(0.0)) {
        sum += projectionMapToDepth(t.w);
        count += 1.0;
      }
    }
  }
  float a = 1.0;
  if (count > 0.0) {
    float zavg = sum / count;
    if (zavg < z0) {
      a = 0.1 + 0.9 * max(0.0, 1.0 - 1000.0 * (z0 - zavg));
    }
  }
  o_Occlusion = a * s.z;
}
