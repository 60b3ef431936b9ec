// One phase-alignment step of the phasor kernels: every kernel takes the
// phase of the weighted sum of the waves of the kernels of its 3 x 3 x 3
// cell neighbourhood at its own position.  Reads the previous step's
// records (u_Kernels) and writes whole records to u_KernelsOut, so that a
// step never sees its own results and runs repeat exactly.  One work group
// per cell (groups may be laid out in rows: the cell is x + y * rows),
// one invocation per kernel.  Records: offset (3), frequency, phase,
// direction (3).
//@compute
#version 430 core
layout(local_size_x = 8) in;

layout(r32f) uniform imageBuffer u_Kernels;
layout(r32f) uniform imageBuffer u_KernelsOut;
uniform int u_GridX;
uniform int u_GridY;
uniform int u_GridZ;

const int K = 8;
const int NFLOATS = 8;
const float M_PI = 3.14159265358979323846;

shared vec3 s_Pos[27 * K];
shared vec3 s_Dir[27 * K];
shared float s_Freq[27 * K];
shared float s_Phase[27 * K];

float rd(int i) { return imageLoad(u_Kernels, i).x; }

void main()
{
  int g = int(gl_WorkGroupID.x + gl_WorkGroupID.y * gl_NumWorkGroups.x);
  int numCells = u_GridX * u_GridY * u_GridZ;
  if (g >= numCells) {
    return; // the whole group leaves: no barrier is reached
  }
  int gi = (g % (u_GridY * u_GridX)) % u_GridX;
  int gj = (g % (u_GridY * u_GridX)) / u_GridX;
  int gk = g / (u_GridY * u_GridX);
  int k = int(gl_LocalInvocationIndex);

  for (int c = -1; c <= 1; ++c) {
    for (int b = -1; b <= 1; ++b) {
      for (int a = -1; a <= 1; ++a) {
        int slot = ((a + 1) + (b + 1) * 3 + (c + 1) * 9) * K + k;
        ivec3 n = ivec3(gi + a, gj + b, gk + c);
        if (n.x < 0 || n.y < 0 || n.z < 0 || n.x >= u_GridX || n.y >= u_GridY || n.z >= u_GridZ) {
          s_Pos[slot] = vec3(-10.0);
          s_Dir[slot] = vec3(0.0);
          s_Freq[slot] = 0.0;
          s_Phase[slot] = 0.0;
        } else {
          int base = ((n.x + n.y * u_GridX + n.z * u_GridX * u_GridY) * K + k) * NFLOATS;
          s_Pos[slot] = vec3(n) + vec3(rd(base), rd(base + 1), rd(base + 2));
          s_Freq[slot] = rd(base + 3);
          s_Phase[slot] = rd(base + 4);
          s_Dir[slot] = vec3(rd(base + 5), rd(base + 6), rd(base + 7));
        }
      }
    }
  }
  barrier();

  int own = 13 * K + k;
  vec3 P = s_Pos[own];
  vec3 D = s_Dir[own];
  vec2 sum = vec2(0.0);
  for (int n = 0; n < 27 * K; ++n) {
    if (s_Pos[n].x > -10.0) {
      float w = max(dot(D, s_Dir[n]), 0.0);
      float o = s_Freq[n] * dot(P - s_Pos[n], s_Dir[n]) * 2.0 * M_PI + s_Phase[n];
      sum += w * vec2(cos(o), sin(o));
    }
  }
  int base = (g * K + k) * NFLOATS;
  for (int f = 0; f < NFLOATS; ++f) {
    imageStore(u_KernelsOut, base + f, vec4(f == 4 ? atan(sum.y, sum.x) : rd(base + f)));
  }
}
