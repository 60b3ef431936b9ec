// One jump-flooding pass over a grid of cells holding -1 or a seed index:
// every pixel of the render target is one cell (tile offset u_VoxelOffset),
// which keeps the nearest of the seeds held by the cells at -s, 0, +s on
// each searched axis.  Switches: m_OnlyZ searches along z only and measures
// (dz)^2; m_OnlyXY (without m_OnlyZ) searches x and y and measures
// (dx)^2 + (dy)^2; neither searches all three axes.  Among equal distances
// the first candidate in z, y, x loop order wins.  The vertex stage is the
// dexel buffer's full-screen pass stage (PassVertex).
//@vertex
//@insert PassVertex
//@fragment
#version 430 core
#extension GL_ARB_gpu_shader5 : enable
#extension GL_ARB_shader_image_load_store : enable
//@if m_OnlyZ
#define JFA_ONLY_Z 1
//@endif
//@if m_OnlyXY
#define JFA_ONLY_XY 1
//@endif
#define COHERENT_IIMAGE coherent iimageBuffer
#define COHERENT_FIMAGE coherent imageBuffer
layout(r32i) uniform COHERENT_IIMAGE u_JfaGridIn;
layout(r32i) uniform COHERENT_IIMAGE u_JfaGridOut;
layout(rgba32f) uniform COHERENT_FIMAGE u_SrfPts;
in vec4 u_Pos;
out vec4 o_PixColor;
uniform int u_NumVoxels;
uniform int u_VoxelOffset;
uniform int u_RTSize;
uniform ivec3 u_GridSize;
uniform int u_Spacing;
void main()
{
  o_PixColor = vec4(0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  ivec2 px = ivec2((u_Pos.xy * 0.5 + 0.5) * float(u_RTSize));
  int idx = u_VoxelOffset + px.x + px.y * u_RTSize;
  if (idx >= u_NumVoxels) {
    return;
  }
  ivec3 vox = ivec3(idx % u_GridSize.x, (idx / u_GridSize.x) % u_GridSize.y,
                    (idx / (u_GridSize.x * u_GridSize.y)) % u_GridSize.z);
  vec3 current = vec3(vox) + 0.5;
  float best = 1e16;
  int closest = -1;
  ivec3 lo = vox;
  ivec3 hi = vox;
#if defined(JFA_ONLY_Z)
  lo.z = vox.z - u_Spacing >= 0 ? vox.z - u_Spacing : vox.z;
  hi.z = min(vox.z + u_Spacing, u_GridSize.z - 1);
#elif defined(JFA_ONLY_XY)
  lo.xy = ivec2(vox.x - u_Spacing >= 0 ? vox.x - u_Spacing : vox.x, vox.y - u_Spacing >= 0 ? vox.y - u_Spacing : vox.y);
  hi.xy = min(vox.xy + u_Spacing, u_GridSize.xy - 1);
#else
  lo = ivec3(vox.x - u_Spacing >= 0 ? vox.x - u_Spacing : vox.x, vox.y - u_Spacing >= 0 ? vox.y - u_Spacing : vox.y,
             vox.z - u_Spacing >= 0 ? vox.z - u_Spacing : vox.z);
  hi = min(vox + u_Spacing, u_GridSize - 1);
#endif
  for (int z = lo.z; z <= hi.z; z += u_Spacing) {
    for (int y = lo.y; y <= hi.y; y += u_Spacing) {
      for (int x = lo.x; x <= hi.x; x += u_Spacing) {
        int v = imageLoad(u_JfaGridIn, x + y * u_GridSize.x + z * u_GridSize.x * u_GridSize.y).x;
        if (v < 0) {
          continue;
        }
        vec3 pt = imageLoad(u_SrfPts, v).xyz;
#if defined(JFA_ONLY_Z)
        float d2 = (pt.z - current.z) * (pt.z - current.z);
#elif defined(JFA_ONLY_XY)
        float d2 = dot(pt.xy - current.xy, pt.xy - current.xy);
#else
        float d2 = dot(pt - current, pt - current);
#endif
        if (d2 < best) {
          best = d2;
          closest = v;
        }
      }
    }
  }
  imageStore(u_JfaGridOut, vox.x + vox.y * u_GridSize.x + vox.z * u_GridSize.x * u_GridSize.y, ivec4(closest));
}
