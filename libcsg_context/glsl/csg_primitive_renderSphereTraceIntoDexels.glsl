// Sphere-traces an implicit surface (the user's signed distance function)
// through its domain box, one ray per pixel of the fragment-list buffer, and
// inserts a fragment record at every surface crossing.  Drawn as the unit
// quad over the whole viewport.
//
// Insertion points: FragmentListLibrary (the fragment-list GLSL library),
// DexelAccess (csg_dexel_access.glsl, available to the user code), UserCode
// (the implicit's code, defining float distance(vec3 p) and maybe
// vec3 normal(vec3 p)).  Switch DefaultNormal adds the built-in normal.
//@vertex
//@insert CommonVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
#pragma optionNV(unroll none)
//@insert CommonHeader
const float c_MinDistance = 0.001;
const float c_ExitStep = 0.1;
//@insert FragmentListLibrary
//@insert DexelAccess
uniform vec3 LightPos = vec3(0.0, 0.0, 1.0);
uniform int Id;
uniform int Brush;

// ---- built-in functions for the user code ----
float sphere(vec3 p, float radius) { return length(p) - radius; }

float blobby(vec3 p)
{
  vec3 q = 0.05 * p;
  return q.x * q.x + q.y * q.y + q.z * q.z + sin(4.0 * q.x) - cos(4.0 * q.y) + sin(4.0 * q.z);
}

float mandelbulb(vec3 pos, float scale, float Power)
{
  vec3 c = pos * scale;
  vec3 z = c;
  float dr = 1.0;
  float r = 0.0;
  for (int i = 0; i < 20; ++i) {
    r = length(z);
    if (r > 100.0) {
      break;
    }
    float theta = acos(z.z / r);
    float phi = atan(z.y, z.x);
    dr = pow(r, Power - 1.0) * Power * dr + 1.0;
    float zr = pow(r, Power);
    theta = theta * Power;
    phi = phi * Power;
    z = zr * vec3(sin(theta) * cos(phi), sin(phi) * sin(theta), cos(theta)) + c;
  }
  return log(r) * r / dr;
}

float rand_noise(int x, int y, int z)
{
  int t = x + 57 * y + 2053 * z;
  t = (t << 13) ^ t;
  t = t * (t * t * 15731 + 789221) + 1376312589;
  float r = 1.0 - float(t & 0x7fffffff) / float(0x7fffffff);
  return 2.0 * r - 1.0;
}

float interpolate(float a, float b, float x)
{
  float f = (1.0 - cos(3.1415927 * x)) * 0.5;
  return a * (1.0 - f) + b * f;
}

float noise(vec3 coord)
{
  vec3 c = abs(coord + vec3(1000.0));
  ivec3 i = ivec3(c);
  vec3 f = c - vec3(i);
  float v000 = rand_noise(i.x, i.y, i.z);
  float v001 = rand_noise(i.x, i.y, i.z + 1);
  float v010 = rand_noise(i.x, i.y + 1, i.z);
  float v011 = rand_noise(i.x, i.y + 1, i.z + 1);
  float v100 = rand_noise(i.x + 1, i.y, i.z);
  float v101 = rand_noise(i.x + 1, i.y, i.z + 1);
  float v110 = rand_noise(i.x + 1, i.y + 1, i.z);
  float v111 = rand_noise(i.x + 1, i.y + 1, i.z + 1);
  float v00 = interpolate(v000, v001, f.z);
  float v01 = interpolate(v010, v011, f.z);
  float v10 = interpolate(v100, v101, f.z);
  float v11 = interpolate(v110, v111, f.z);
  float v0 = interpolate(v00, v01, f.y);
  float v1 = interpolate(v10, v11, f.y);
  return interpolate(v0, v1, f.x);
}

float inSphere(vec3 p, float radius) { return p.x * p.x + p.y * p.y + p.z * p.z - radius * radius; }

float inTorus(vec3 p)
{
  const float R = 20.0;
  const float r = 10.0;
  float a = p.x * p.x + p.y * p.y + p.z * p.z + R * R - r * r;
  return a * a - 4.0 * R * R * (p.x * p.x + p.y * p.y) - 10.0;
}

float inPiriform(vec3 p)
{
  vec3 q = 0.017 * p;
  return q.x * q.x * q.x * q.x - q.x * q.x * q.x + q.y * q.y + q.z * q.z;
}

float inSteiner(vec3 p)
{
  vec3 q = 0.02 * p;
  return q.x * q.x * q.y * q.y + q.x * q.x * q.z * q.z + q.y * q.y * q.z * q.z - 2.0 * q.x * q.y * q.z;
}

float inKleine(vec3 p)
{
  vec3 q = 0.06 * p;
  float t = q.x * q.x + q.y * q.y + q.z * q.z;
  float b = t - 2.0 * q.y - 1.0;
  return (t + 2.0 * q.y - 1.0) * b * b - 8.0 * q.z * q.z + 16.0 * q.x * q.z * b;
}

float inHeart(vec3 p)
{
  vec3 q = 0.04 * p;
  float a = 2.0 * q.x * q.x + 2.0 * q.y * q.y + q.z * q.z - 1.0;
  float z3 = q.z * q.z * q.z;
  return a * a * a - 0.1 * q.x * q.x * z3 - q.y * q.y * z3;
}

float t8(float t)
{
  float a = 2.0 * t * t * (3.0 - 4.0 * t * t);
  return a * a - 1.0;
}

float inChmutov8(vec3 p)
{
  vec3 q = 0.03 * p;
  return t8(q.x) + t8(q.y) + t8(q.z) + 1.4;
}

float inDiamond(vec3 p)
{
  vec3 q = 0.05 * p;
  vec3 s = sin(q);
  vec3 c = cos(q);
  return (s.x * s.y * s.z) * (s.x * c.y * c.z) * (c.x * s.y * c.z) * (c.x * c.y * s.z) + 1.0;
}

vec4 quatProd(vec4 x, vec4 y)
{
  return vec4(x.x * y.x - x.y * y.y - x.z * y.z - x.w * y.w, x.x * y.y + x.y * y.x + x.z * y.w - x.w * y.z,
              x.x * y.z - x.y * y.w + x.z * y.x + x.w * y.y, x.x * y.w + x.y * y.z - x.z * y.y + x.w * y.x);
}

vec4 quatSq(vec4 z) { return vec4(z.x * z.x - z.y * z.y - z.z * z.z - z.w * z.w, 2.0 * z.x * z.yzw); }

vec2 quaternionJulia(vec3 p)
{
  vec4 z = vec4(0.05 * p, 0.0);
  vec4 zp = vec4(1.0, 0.0, 0.0, 0.0);
  const vec4 c = vec4(0.1, 0.2, 0.3, 0.0);
  for (int i = 0; i < 100; ++i) {
    zp = 2.0 * quatProd(z, zp);
    z = quatSq(z) + c;
    if (dot(z, z) >= 4.0) {
      break;
    }
  }
  float lz = length(z);
  return vec2(dot(z, z) - 4.0, 0.5 * lz * log(lz) / length(zp));
}

float box(vec3 p, vec3 ctr, vec3 ex)
{
  vec3 d = abs(p - ctr) - ex;
  return max(d.x, max(d.y, d.z));
}

// explicit or implicit
//@insert UserCode

//@if DefaultNormal
vec3 normal(vec3 p)
{
  const float e = 0.001;
  float d = distance(p);
  return (1.0 / e) * vec3(d - distance(p + vec3(e, 0.0, 0.0)), d - distance(p + vec3(0.0, e, 0.0)),
                          d - distance(p + vec3(0.0, 0.0, e)));
}
//@endif
const int c_MaxIterations = 2000000;

vec3 objectNormal(vec3 p) { return normal(p); }
//@insert Crossing

// The user's distance, cut by the domain box (not evaluated far from it).
float clampedDistance(vec3 p)
{
  vec3 ctr = (u_MinDomain + u_MaxDomain) * 0.5;
  vec3 ext = (u_MaxDomain - u_MinDomain) * 0.5;
  float b = box(p, ctr, ext);
  if (b < 1.0) {
    return max(b, distance(p));
  }
  return b;
}

float trace(vec3 origin, vec3 dir, float start, float end)
{
  g_Facing = u_Progressive ? u_FlipOrient : 1u - u_FlipOrient;
  float t = start;
  int count = 0;
  vec3 lastEntry = origin + t * dir;
  bool inside = clampedDistance(origin + t * dir) <= c_MinDistance;
  if (inside) {
    if (u_Progressive) {
      g_Facing = 1u - g_Facing; // resuming inside: the entry was recorded before
    } else {
      // The ray starts inside: its start point is an ordinary crossing (it
      // ends an interval in near-to-far order).
      insertCrossing(origin + t * dir);
      ++count;
      lastEntry = origin + t * dir;
    }
  }
  // Step by step to the next crossing (entering or leaving the solid),
  // inserted out of the stepping: a software renderer runs the code of
  // every branch at every step of every ray, and an insertion, its normal
  // alone four distances, costs several steps.
  int i = 0;
  while (i < c_MaxIterations) {
    bool crossed = false;
    vec3 p;
    float d;
    for (; i < c_MaxIterations; ++i) {
      p = origin + t * dir;
      d = clampedDistance(p);
      if ((!inside && d < c_MinDistance) || (inside && d >= c_MinDistance)) {
        crossed = true;
        break;
      }
      t = t + max(c_MinDistance, abs(d));
      if (t > end) {
        break;
      }
    }
    if (!crossed) {
      break;
    }
    insertCrossing(p);
    ++count;
    inside = !inside;
    float m = c_MinDistance;
    if (inside) {
      lastEntry = p;
      m = c_ExitStep;
    }
    if (u_Progressive && count > 1) {
      break;
    }
    t = t + max(m, abs(d));
    if (t > end) {
      break;
    }
    ++i;
  }
  if (!u_Progressive && (count % 2) == 1) {
    insertCrossing(lastEntry); // closes the last interval at its entry
  }
  return t;
}

void main()
{
  o_PixColor = vec4(1.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec3 nearP;
  vec3 farP;
  pixelRay(nearP, farP);
  vec3 dir = normalize(farP - nearP);
  float len = length(farP - nearP);
  const float o = 100.0 * c_MinDistance;
  if (!u_Progressive) {
    trace(farP, -dir, -o, len + 2.0 * o);
    return;
  }
  uvec2 rec = locatePrimitiveNfo(g_Pixel, u_DrawId);
  float start = rec.x != 0u ? uintBitsToFloat(rec.y) : -o;
  float end = len + 2.0 * o;
  float reached = trace(nearP, dir, start, end);
  if (rec.x != 0u) {
    imageStore(u_Records, int(rec.x + 2u), uvec4(floatBitsToUint(reached)));
  } else if (reached < end) {
    insertPrimitiveNfo(g_Pixel, u_DrawId, floatBitsToUint(reached));
  }
}
