// The sphere previewer's track program: every skeleton edge becomes one
// screen quad (geometry stage) over which the fragment stage ray-casts the
// piece between the two beads (m_TrackCode, previewer_tracks.glsl) into
// the G-buffer.  NEAR_DEPTH puts the quad at the nearest depth of its two
// spheres (the processor's choice), otherwise on the near plane.
//@vertex
#version 430 core
layout(location = 0) in vec3 mvf_vertex;
layout(location = 1) in vec3 mvf_color;
layout(location = 2) in vec2 mvf_diameters;
layout(location = 3) in uint mvf_ids;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
layout(location = 0) out vec4 vg_SphereParams;
layout(location = 1) out vec3 vg_Color;
layout(location = 2) out vec2 vg_Heights;
layout(location = 3) flat out uint vg_Ids;
//@insert m_TrackCode
void main()
{
  computeSphereAndHeights(mvf_vertex, mvf_diameters, vg_SphereParams, vg_Heights);
  vg_Color = mvf_color;
  vg_Ids = mvf_ids;
  gl_Position = u_Projection * u_View * vec4(vg_SphereParams.xyz, 1.0);
}
//@geometry
#version 430 core
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
uniform uint u_Mask;
const mat4 u_Model = mat4(1.0);
layout(location = 0) in vec4 vg_SphereParams[];
layout(location = 1) in vec3 vg_Colors[];
layout(location = 2) in vec2 vg_Heights[];
layout(location = 3) flat in uint vg_Ids[];
layout(location = 0) flat out vec4 v_SphereParams[2];
layout(location = 2) flat out vec4 v_Planes[2];
layout(location = 4) flat out vec3 v_Colors[2];
layout(location = 6) flat out uint v_Ids;
//@insert m_TrackCode
void main()
{
  if ((u_Mask & vg_Ids[0]) == 0u) {
    return;
  }
  vec4 p0 = gl_in[0].gl_Position / gl_in[0].gl_Position.w;
  vec4 p1 = gl_in[1].gl_Position / gl_in[1].gl_Position.w;
  vec2 d = p1.xy - p0.xy;
  d = length(d) == 0.0 ? vec2(1.0, 0.0) : normalize(d);
  // Column-major: the rows (d.x, d.y) and (-d.y, d.x).
  mat4 rot = mat4(vec4(d.x, -d.y, 0.0, 0.0), vec4(d.y, d.x, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0), vec4(0.0, 0.0, 0.0, 1.0));
  mat4 invRot = transpose(rot);
  vec2 x0, y0, x1, y1;
  float z0, z1;
  sphereRanges(vg_SphereParams[0], rot, x0, y0, z0);
  sphereRanges(vg_SphereParams[1], rot, x1, y1, z1);
  float n = u_ZNear, f = u_ZFar;
//@if NEAR_DEPTH
  float zc = min(z0, z1);
  float w = u_IsOrtho ? 1.0 : 2.0 * n * f / ((n - f) * zc + n + f);
//@else
  float zc = -1.0;
  float w = u_IsOrtho ? 1.0 : n;
//@endif
  vec2 xr = vec2(max(x0.x, x1.x), min(x0.y, x1.y));
  vec2 yr = vec2(max(y0.x, y1.x), min(y0.y, y1.y));
  vec4 corners[4];
  corners[0] = invRot * vec4(xr.x, yr.x, zc, 1.0) * w;
  corners[1] = invRot * vec4(xr.y, yr.x, zc, 1.0) * w;
  corners[2] = invRot * vec4(xr.x, yr.y, zc, 1.0) * w;
  corners[3] = invRot * vec4(xr.y, yr.y, zc, 1.0) * w;
  bool inside = false;
  for (int i = 0; i < 4; ++i) {
    vec3 q = corners[i].xyz / corners[i].w;
    inside = inside || any(lessThanEqual(abs(q), vec3(1.0)));
  }
  if (!inside) {
    return;
  }
  vec4 top, bottom;
  clipPlanes(vg_SphereParams[0], vg_SphereParams[1], vg_Heights[0], vg_Heights[1], top, bottom);
  for (int i = 0; i < 4; ++i) {
    v_SphereParams[0] = vg_SphereParams[0];
    v_SphereParams[1] = vg_SphereParams[1];
    v_Planes[0] = top;
    v_Planes[1] = bottom;
    v_Colors[0] = vg_Colors[0];
    v_Colors[1] = vg_Colors[1];
    v_Ids = vg_Ids[0];
    gl_Position = corners[i];
    EmitVertex();
  }
  EndPrimitive();
}
//@fragment
#version 430 core
#extension GL_ARB_gpu_shader5 : enable
#define TRACK_FRAGMENT_STAGE
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
uniform uint u_ResX;
uniform uint u_ResY;
uniform float u_Alpha = 1.0;
layout(location = 0) flat in vec4 v_SphereParams[2];
layout(location = 2) flat in vec4 v_Planes[2];
layout(location = 4) flat in vec3 v_Colors[2];
layout(location = 6) flat in uint v_Ids;
layout(location = 0) out vec4 o_GBuffer[3];
//@if NEAR_DEPTH
layout(depth_greater) out float gl_FragDepth;
//@else
layout(depth_any) out float gl_FragDepth;
//@endif
//@insert m_TrackCode
void main()
{
  if (gl_SampleMaskIn[0] == 0 || u_Alpha <= 0.0) {
    discard;
  }
  writeTrackPiece(v_SphereParams[0], v_SphereParams[1], v_Planes[0], v_Planes[1], v_Colors[0], v_Colors[1], v_Ids,
                  u_Alpha);
}
