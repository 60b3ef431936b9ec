// Voxels of a box from resolved fragment lists: for every inside interval
// of pixel (x, y) the voxels k = floor(s_in) .. ceil(s_out) along the box's
// depth (s in voxel units), as records [x - u_XMin, y - u_YMin, k * 256 +
// coverage] (coverage 255 inside, the fraction at the entry and exit
// voxels).  Slots come from the counter u_NumVoxels, which counts every
// voxel found, stored or not (at most u_MaxNumVoxels are stored).
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
layout(r32ui) uniform COHERENT_UIMAGE u_Voxels;
uniform int u_XMin;
uniform int u_YMin;
uniform float u_ZMin;
uniform float u_ZMax;
uniform int u_ZRes;
uniform int u_MaxNumVoxels;
layout(binding = 1, offset = 0) uniform atomic_uint u_NumVoxels;
out vec4 o_PixColor;
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  uvec2 key = uvec2((u_Pos.xy * 0.5 + 0.5) * float(V));
  int n = 0;
  int start = 0;
  uint startFraction = 0u;
  uint d;
  uint facing;
  uint data;
  FORALL_FRAGMENTS(key, d, facing, data)
    float z = ((1.0 - float(d) / float(MAX_DEPTH - 1u)) - u_ZMin) / (u_ZMax - u_ZMin);
    float s = z * float(u_ZRes - 1);
    if ((n & 1) == 0) {
      start = int(floor(s));
      startFraction = uint(255.0 * (1.0 - fract(s)));
    } else {
      int end = int(ceil(s));
      uint endFraction = uint(255.0 * fract(s));
      for (int k = start; k <= end; ++k) {
        uint p = atomicCounterIncrement(u_NumVoxels);
        if (p < uint(u_MaxNumVoxels)) {
          uint f = k == end ? endFraction : (k == start ? startFraction : 255u);
          imageStore(u_Voxels, int(3u * p), uvec4(uint(int(key.x) - u_XMin)));
          imageStore(u_Voxels, int(3u * p + 1u), uvec4(uint(int(key.y) - u_YMin)));
          imageStore(u_Voxels, int(3u * p + 2u), uvec4(uint((k << 8) + int(f))));
        }
      }
    }
    n += 1;
  FORALL_FRAGMENTS_END
  o_PixColor = vec4(u_Pos.xy * 0.5 + 0.5, float(n) / 2.0, 1.0);
}
