// Quivaro: one correction of a cell from its four neighbours (those inside
// the grid; only the constrained ones when any is): the line direction of
// their directions and the circular mean of their waves' phases here.
// Constrained values stay.  Reads the level as the previous pass left it
// (Kernels) and writes every cell to the other buffer (Corrected), so that
// no cell sees a neighbour this pass has already moved and the result does
// not depend on the order of the work groups.  One work group per cell.
//@compute
#version 430
layout(local_size_x = 1, local_size_y = 1) in;
layout(std430, binding = 0) readonly buffer Kernels { uint kernels[]; };
layout(std430, binding = 1) writeonly buffer Corrected { uint corrected[]; };
uniform ivec4 Size;
uniform ivec4 Sub;
uniform int Level;
uniform float Freq;
//@insert kernelCode
void main()
{
  ivec2 ij = ivec2(gl_GlobalInvocationID.xy);
  if (ij.x >= Size.x || ij.y >= Size.y) {
    return;
  }
  t_kernel k = decode(kernels[ij.x + ij.y * Size.x]);
  const ivec2 offsets[4] = ivec2[4](ivec2(0, -1), ivec2(-1, 0), ivec2(1, 0), ivec2(0, 1));
  vec2 pos = (vec2(ij) + 0.5) / vec2(Size.xy);
  vec2 p[4];
  vec2 d[4];
  float ph[4];
  bool ca[4];
  bool cp[4];
  float defined[4];
  for (int n = 0; n < 4; ++n) {
    ivec2 q = ij + offsets[n];
    ivec2 w = ivec2((q.x + Size.x) % Size.x, (q.y + Size.y) % Size.y);
    t_kernel kn = decode(kernels[w.x + w.y * Size.x]);
    ca[n] = (kn.mode & 1u) != 0u;
    cp[n] = (kn.mode & 2u) != 0u;
    defined[n] = (q.x >= 0 && q.y >= 0 && q.x < Size.x && q.y < Size.y) ? 1.0 : 0.0;
    p[n] = pos + vec2(offsets[n]) / vec2(Size.xy);
    d[n] = dir(kn.angle);
    ph[n] = kn.phase;
  }
  vec4 def = vec4(defined[0], defined[1], defined[2], defined[3]);
  vec4 wangle = constraints2Weights(ca[0], ca[1], ca[2], ca[3]) * def;
  vec4 wphase = constraints2Weights(cp[0], cp[1], cp[2], cp[3]) * def;
  vec2 dN = restrict_lines(d[0], d[1], d[2], d[3], wangle.x, wangle.y, wangle.z, wangle.w);
  float pN = align_sine_i_with_js(pos, dN, p[0], p[1], p[2], p[3], d[0], d[1], d[2], d[3], ph[0], ph[1], ph[2], ph[3],
                                  Freq, wphase.x, wphase.y, wphase.z, wphase.w);
  if ((k.mode & 1u) == 0u) {
    k.angle = atan(dN.y, dN.x);
  }
  if ((k.mode & 2u) == 0u) {
    k.phase = pN;
  }
  corrected[ij.x + ij.y * Size.x] = encode(k);
}
