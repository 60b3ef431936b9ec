// Quivaro: the stripes of the kernel field (white where the smoothed phase
// lies in the upper half of its period), or the distortion view.  Drawn on
// the unit quad over the whole viewport.
//@vertex
#version 430
layout(location = 0) in vec4 mvf_vertex;
out vec2 uv;
void main()
{
  uv = mvf_vertex.xy;
  gl_Position = vec4(uv * 2.0 - 1.0, 0.5, 1.0);
}
//@fragment
#version 430
in vec2 uv;
out vec4 color;
layout(std430, binding = 0) readonly buffer Kernels { uint kernels[]; };
uniform ivec4 Size;
uniform vec4 Color;
uniform int ShowDistortion;
uniform float Freq;
//@insert kernelCode
t_kernel kernelAt(ivec2 id) { return decode(kernels[id.x + id.y * Size.x]); }

vec2 evalKernel(float f, float r, t_kernel k, vec2 x)
{
  float t = f * dot(dir(k.angle + r), x) + k.phase;
  return vec2(cos(t), sin(t));
}

// The phasor of the 3 x 3 cells around, each weighted by a Gaussian of
// the distance in cells, and the coherence of their directions.
vec3 phasorSmooth(float f, float r, vec2 guv, ivec2 id)
{
  vec2 cdir = dir(kernelAt(id).angle);
  float c = 1.0;
  vec2 phasor = vec2(0.0);
  float count = 0.0;
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      ivec2 q = id + ivec2(i, j);
      if (q.x < 0 || q.y < 0 || q.x >= Size.x || q.y >= Size.y) {
        continue;
      }
      count += 1.0;
      t_kernel k = kernelAt(q);
      vec2 ctr = (vec2(q) + 0.5) / vec2(Size.xy);
      vec2 delta = (guv - ctr) * vec2(Size.xy);
      phasor += evalKernel(f, r, k, guv - ctr) * exp(-dot(delta, delta));
      if (c > 0.0) {
        c *= dot(dir(k.angle), cdir);
      }
    }
  }
  return vec3(phasor / count, c);
}

void main()
{
  vec2 guv = uv;
  ivec2 id = ivec2(guv * vec2(Size.xy));
  vec3 s = phasorSmooth(Freq, 0.0, guv, id);
  float ph = 0.5 + atan(s.y, s.x) / TWO_PI;
  float value = ph > 0.5 ? 1.0 : 0.0;
  if (ShowDistortion == 0) {
    color = vec4(value) * Color;
  } else {
    float d = 0.5 * fwidth(ph) * 1024.0 / (Freq / TWO_PI);
    if (d > 2.0) {
      d = 0.0;
    }
    if (length(s.xy) < 2.8 / 9.0) {
      d = 1.0;
    }
    if (s.z < 0.0) {
      d = 0.0;
    }
    color = vec4(d, d, d, 1.0);
  }
}
