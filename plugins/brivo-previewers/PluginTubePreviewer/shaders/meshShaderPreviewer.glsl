// The tube previewer's program (GL_NV_mesh_shader, subgroup ballots): the
// task stage culls 32 meshlets per work group against the frustum and the
// tile depths of u_ReprojectedDepth, the mesh stage turns each visible
// segment into one screen quad that bounds its tube, and the fragment stage
// ray-casts the tube into the G-buffer (m_TrackCode, previewer_tracks.glsl).
// NEAR_DEPTH selects the quad at the spheres' nearest depth, the only form
// the processor uses.
//@task
#version 450
#extension GL_NV_mesh_shader : require
#extension GL_KHR_shader_subgroup_ballot : enable
#define GROUP_SIZE 32
layout(local_size_x = GROUP_SIZE) in;
uniform sampler2D u_ReprojectedDepth;
uniform uint u_ResX;
uniform uint u_ResY;
uniform uint u_StartMeshlets;
uniform uint u_CountMeshlets;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
struct Meshlet
{
  vec3 pMin;
  uint vertexBegin;
  vec3 pMax;
  uint primBegin;
};
layout(std430, binding = 1) readonly buffer _meshlets { Meshlet meshlets[]; };
taskNV out Task
{
  uint baseId;
  uint subIds[GROUP_SIZE];
} OUT;

bool meshletVisible(Meshlet m)
{
  vec3 mn = vec3(2.0), mx = vec3(-2.0);
  for (int c = 0; c < 8; ++c) {
    vec3 corner = vec3((c & 1) != 0 ? m.pMax.x : m.pMin.x, (c & 2) != 0 ? m.pMax.y : m.pMin.y,
                       (c & 4) != 0 ? m.pMax.z : m.pMin.z);
    vec4 p = u_viewProj * vec4(corner, 1.0);
    p /= p.w;
    mn = min(mn, p.xyz);
    mx = max(mx, p.xyz);
  }
  if (mn.x > 1.0 || mn.y > 1.0 || mn.z > 1.0 || mx.x < -1.0 || mx.y < -1.0 || mx.z < -1.0) {
    return false;
  }
  mn.xy = clamp(mn.xy, vec2(-1.0), vec2(1.0));
  mx.xy = clamp(mx.xy, vec2(-1.0), vec2(1.0));
  vec2 res = vec2(float(u_ResX), float(u_ResY));
  ivec2 tmin = ivec2((mn.xy * 0.5 + 0.5) * res / 64.0);
  ivec2 tmax = ivec2((mx.xy * 0.5 + 0.5) * res / 64.0);
  ivec2 extent = max(ivec2(1), tmax - tmin);
  if (extent.x * extent.y > 8) {
    return true;
  }
  for (int j = 0; j < extent.y; ++j) {
    for (int i = 0; i < extent.x; ++i) {
      float z = 2.0 * texelFetch(u_ReprojectedDepth, tmin + ivec2(i, j), 0).z - 1.0;
      if (mn.z < z || mx.z < z) {
        return true;
      }
    }
  }
  return false;
}

void main()
{
  uint id = gl_GlobalInvocationID.x;
  bool pred = id >= u_StartMeshlets && id < u_StartMeshlets + u_CountMeshlets;
  if (pred) {
    pred = meshletVisible(meshlets[id]);
  }
  uvec4 vote = subgroupBallot(pred);
  if (gl_LocalInvocationID.x == 0u) {
    gl_TaskCountNV = subgroupBallotBitCount(vote);
    OUT.baseId = GROUP_SIZE * gl_WorkGroupID.x;
  }
  if (pred) {
    OUT.subIds[subgroupBallotExclusiveBitCount(vote)] = gl_LocalInvocationID.x;
  }
}
//@mesh
#version 450
#extension GL_NV_mesh_shader : require
#extension GL_KHR_shader_subgroup_ballot : enable
#define GROUP_SIZE 32
layout(local_size_x = GROUP_SIZE) in;
layout(triangles, max_vertices = 128, max_primitives = 64) out;
uniform uint u_StartPrim;
uniform uint u_CountPrim;
uniform uint u_Mask;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
struct Meshlet
{
  vec3 pMin;
  uint vertexBegin;
  vec3 pMax;
  uint primBegin;
};
struct nubo_vertex
{
  vec3 position;
  float width;
  vec3 color;
  float height;
};
layout(std430, binding = 1) readonly buffer _meshlets { Meshlet meshlets[]; };
layout(std430, binding = 2) readonly buffer _vertices { nubo_vertex vertices[]; };
layout(std430, binding = 3) readonly buffer _segments { uint segments[]; };
layout(std430, binding = 4) readonly buffer _indices { uint indices[]; };
taskNV in Task
{
  uint baseId;
  uint subIds[GROUP_SIZE];
} IN;
layout(location = 0) perprimitiveNV out PerPrimitiveData
{
  vec4 v_SphereParams[2];
  vec4 v_Planes[2];
  vec3 v_Colors[2];
  flat uint v_Ids;
} v_out[];
//@insert m_TrackCode
void main()
{
  Meshlet M = meshlets[IN.baseId + IN.subIds[gl_WorkGroupID.x]];
  uint l = gl_LocalInvocationID.x;
  uint s = M.primBegin + l;
  bool pred = s >= u_StartPrim && s < u_StartPrim + u_CountPrim;
  uint word = 0u;
  if (pred) {
    word = segments[s];
    pred = (u_Mask & word) != 0u;
  }
  vec4 corners[4];
  vec4 s0, s1, top, bottom;
  vec3 c0, c1;
  if (pred) {
    nubo_vertex A = vertices[M.vertexBegin + indices[2u * s]];
    nubo_vertex B = vertices[M.vertexBegin + indices[2u * s + 1u]];
    c0 = A.color;
    c1 = B.color;
    vec2 h0, h1;
    computeSphereAndHeights(A.position, vec2(A.width, A.height), s0, h0);
    computeSphereAndHeights(B.position, vec2(B.width, B.height), s1, h1);
    vec4 p0 = u_viewProj * vec4(s0.xyz, 1.0);
    vec4 p1 = u_viewProj * vec4(s1.xyz, 1.0);
    p0 /= p0.w;
    p1 /= p1.w;
    vec2 d = p1.xy - p0.xy;
    d = length(d) == 0.0 ? vec2(1.0, 0.0) : normalize(d);
    mat4 rot = mat4(vec4(d.x, -d.y, 0.0, 0.0), vec4(d.y, d.x, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0), vec4(0.0, 0.0, 0.0, 1.0));
    mat4 invRot = transpose(rot);
    vec2 x0, y0, x1, y1;
    float z0, z1;
    sphereRanges(s0, rot, x0, y0, z0);
    sphereRanges(s1, rot, x1, y1, z1);
    vec2 xr = vec2(max(x0.x, x1.x), min(x0.y, x1.y));
    vec2 yr = vec2(max(y0.x, y1.x), min(y0.y, y1.y));
    float n = u_ZNear, f = u_ZFar;
    float zc = max(-1.0, min(z0, z1) - 0.001);
    float wc = u_IsOrtho ? 1.0 : 2.0 * n * f / ((n - f) * zc + n + f);
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        corners[2 * j + i] = invRot * vec4(i == 0 ? xr.x : xr.y, j == 0 ? yr.x : yr.y, zc, 1.0) * wc;
      }
    }
    bool inside = false;
    for (int c = 0; c < 4; ++c) {
      vec3 q = corners[c].xyz / corners[c].w;
      inside = inside || any(lessThanEqual(abs(q), vec3(1.0)));
    }
    pred = inside;
    clipPlanes(s0, s1, h0, h1, top, bottom);
  }
  uvec4 vote = subgroupBallot(pred);
  if (pred) {
    uint o = subgroupBallotExclusiveBitCount(vote);
    for (uint c = 0u; c < 4u; ++c) {
      gl_MeshVerticesNV[4u * o + c].gl_Position = corners[c];
    }
    const uint quad[6] = uint[6](0u, 1u, 2u, 3u, 2u, 1u);
    for (uint k = 0u; k < 6u; ++k) {
      gl_PrimitiveIndicesNV[6u * o + k] = 4u * o + quad[k];
    }
    for (uint t = 0u; t < 2u; ++t) {
      uint prim = 2u * o + t;
      v_out[prim].v_SphereParams[0] = s0;
      v_out[prim].v_SphereParams[1] = s1;
      v_out[prim].v_Planes[0] = top;
      v_out[prim].v_Planes[1] = bottom;
      v_out[prim].v_Colors[0] = c0;
      v_out[prim].v_Colors[1] = c1;
      v_out[prim].v_Ids = word;
    }
  }
  if (l == 0u) {
    gl_PrimitiveCountNV = 2u * subgroupBallotBitCount(vote);
  }
}
//@fragment
#version 450
#extension GL_NV_mesh_shader : require
#define TRACK_FRAGMENT_STAGE
uniform uint u_ResX;
uniform uint u_ResY;
uniform float u_Alpha = 1.0;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform mat4 u_viewProj;
uniform mat4 u_InvViewProj;
uniform float u_ZNear;
uniform float u_ZFar;
uniform bool u_IsOrtho;
layout(location = 0) perprimitiveNV in PerPrimitiveData
{
  vec4 v_SphereParams[2];
  vec4 v_Planes[2];
  vec3 v_Colors[2];
  flat uint v_Ids;
} v_in;
layout(location = 0) out vec4 o_GBuffer[3];
layout(depth_greater) out float gl_FragDepth;
//@insert m_TrackCode
void main()
{
  if (gl_SampleMaskIn[0] == 0 || u_Alpha <= 0.0) {
    discard;
  }
  writeTrackPiece(v_in.v_SphereParams[0], v_in.v_SphereParams[1], v_in.v_Planes[0], v_in.v_Planes[1],
                  v_in.v_Colors[0], v_in.v_Colors[1], v_in.v_Ids, u_Alpha);
}
