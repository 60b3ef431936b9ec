// Quivaro: one parent of the coarser level from its up to four children of
// the finer level (line direction of the weighted children, phase aligned
// with theirs, the OR of their constraint bits).  One work group per parent.
//@compute
#version 430
layout(local_size_x = 1, local_size_y = 1) in;
layout(std430, binding = 0) readonly buffer Higher { uint h_kernels[]; };
layout(std430, binding = 1) coherent buffer Lower { uint l_kernels[]; };
uniform ivec4 LSize;
uniform ivec4 HSize;
uniform int Level;
uniform float Freq;
//@insert kernelCode
void main()
{
  ivec2 ij = ivec2(gl_GlobalInvocationID.xy);
  if (ij.x >= LSize.x || ij.y >= LSize.y) {
    return;
  }
  vec2 pos = (vec2(ij) + 0.5) / vec2(LSize.xy);
  vec2 p[4];
  vec2 d[4];
  float ph[4];
  bool ca[4];
  bool cp[4];
  float defined[4];
  uint mode = 0u;
  for (int cj = 0; cj < 2; ++cj) {
    for (int ci = 0; ci < 2; ++ci) {
      int n = ci + 2 * cj;
      ivec2 c = 2 * ij + ivec2(ci, cj);
      ivec2 w = ivec2(c.x % HSize.x, c.y % HSize.y);
      uint word = h_kernels[w.x + w.y * HSize.x];
      t_kernel k = decode(word);
      mode |= k.mode;
      ca[n] = (k.mode & 1u) != 0u;
      cp[n] = (k.mode & 2u) != 0u;
      defined[n] = (c.x < HSize.x && c.y < HSize.y) ? 1.0 : 0.0;
      p[n] = (vec2(c) + 0.5) / vec2(HSize.xy);
      d[n] = dir(k.angle);
      ph[n] = k.phase;
    }
  }
  vec4 wangle = constraints2Weights(ca[0], ca[1], ca[2], ca[3]) * vec4(defined[0], defined[1], defined[2], defined[3]);
  vec2 dN = restrict_lines(d[0], d[1], d[2], d[3], wangle.x, wangle.y, wangle.z, wangle.w);
  vec4 wphase = constraints2Weights(cp[0], cp[1], cp[2], cp[3]) * vec4(defined[0], defined[1], defined[2], defined[3]);
  float pN = align_sine_i_with_js(pos, dN, p[0], p[1], p[2], p[3], d[0], d[1], d[2], d[3], ph[0], ph[1], ph[2], ph[3],
                                  Freq, wphase.x, wphase.y, wphase.z, wphase.w);
  t_kernel parent;
  parent.angle = atan(dN.y, dN.x);
  parent.phase = pN;
  parent.mode = mode;
  l_kernels[ij.x + ij.y * LSize.x] = encode(parent);
}
