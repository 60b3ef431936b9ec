// Writes value(i) = i * u_scale + u_offset into a buffer of uints; u_unused
// is declared and never read (the compiler removes it).
//@compute
#version 430 core
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Out { uint values[]; };
uniform uint u_offset;
uniform uint u_scale = 3u;
uniform float u_unused;
void main()
{
  uint i = gl_GlobalInvocationID.x;
  values[i] = i * u_scale + u_offset;
}
