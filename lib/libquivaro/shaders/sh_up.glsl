// Quivaro: the children of one parent of the coarser level take its angle
// (unless constrained) and its wave's phase at their own positions (unless
// constrained).  One work group per parent.
//@compute
#version 430
layout(local_size_x = 1, local_size_y = 1) in;
layout(std430, binding = 0) coherent buffer Higher { uint h_kernels[]; };
layout(std430, binding = 1) readonly buffer Lower { uint l_kernels[]; };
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
  t_kernel kp = decode(l_kernels[ij.x + ij.y * LSize.x]);
  vec2 parentPos = (vec2(ij) + 0.5) / vec2(LSize.xy);
  for (int cj = 0; cj < 2; ++cj) {
    for (int ci = 0; ci < 2; ++ci) {
      ivec2 c = 2 * ij + ivec2(ci, cj);
      if (c.x >= HSize.x || c.y >= HSize.y) {
        continue;
      }
      int at = c.x + c.y * HSize.x;
      t_kernel k = decode(h_kernels[at]);
      if ((k.mode & 1u) == 0u) {
        k.angle = kp.angle;
      }
      if ((k.mode & 2u) == 0u) {
        vec2 childPos = (vec2(c) + 0.5) / vec2(HSize.xy);
        k.phase = align_sine_i_with_j(childPos, dir(k.angle), parentPos, dir(kp.angle), kp.phase, Freq);
      }
      h_kernels[at] = encode(k);
    }
  }
}
