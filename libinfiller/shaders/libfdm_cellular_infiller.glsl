// The cell field of the cellular infillers: every pixel of a grid laid over
// a slice surface gets the colour of the cell its world point belongs to;
// the borders between colours become the infill lines.  A variant (at most
// one switch on) or the custom code defines `vec4 cellular(vec3 world)`.
//@vertex
#version 430 core
layout(location = 0) in vec4 mvf_vertex;
void main()
{
  gl_Position = mvf_vertex;
}
//@fragment
#version 430 core
out vec4 o_PixColor;

vec4 tex2D(sampler2D T, vec2 uv) { return textureLod(T, uv, 0.0); }

uniform vec2 u_GridSize;
uniform vec3 u_WorldTrl;
uniform vec3 u_WorldScl;
uniform vec2 u_Dir;
uniform float u_Phase;
uniform sampler2D u_Density;
uniform int u_Density_type;
uniform vec2 u_Density_min_max;
uniform vec3 u_Density_trl;
uniform vec3 u_Density_scl;
uniform float u_Nozzle_diameter;
uniform float u_Layer_height;

vec3 world2field(vec3 w, vec3 trl, vec3 scl) { return (w - trl) * scl; }

// The 64 z-slices of a field sit as 8 x 8 tiles of a 512 x 512 mosaic.
vec2 tex3d_to_tex2d(vec3 uvw)
{
  float fz = uvw.z * 64.0;
  float iz = floor(fz);
  float islice = fract(iz / 8.0) * 8.0;
  float jslice = floor(iz / 8.0);
  return vec2((uvw.x + islice) * 64.0 / 512.0, (uvw.y + jslice) * 64.0 / 512.0);
}

vec4 tex3d_tex2d_lookup(sampler2D T, vec3 uvw)
{
  uvw = clamp(uvw, vec3(0.5 / 64.0), vec3(1.0 - 0.5 / 64.0));
  float fz = uvw.z * 64.0 - 0.5;
  float a = floor(fz);
  float t = fz - a;
  vec4 lo = tex2D(T, tex3d_to_tex2d(vec3(uvw.xy, (a + 0.5) / 64.0)));
  vec4 hi = tex2D(T, tex3d_to_tex2d(vec3(uvw.xy, (a + 1.5) / 64.0)));
  return lo * (1.0 - t) + hi * t;
}

// type 0 constant, 1 per layer (1024 x 1 texture along z), 2 field.
vec4 parameter_lookup(sampler2D T, int type, vec2 min_max, vec3 trl, vec3 scl, vec3 world)
{
  if (type == 2) {
    return vec4(min_max.x) + tex3d_tex2d_lookup(T, world2field(world, trl, scl)) * (min_max.y - min_max.x);
  } else if (type == 1) {
    vec3 uvw = world2field(world, trl, scl);
    return vec4(min_max.x) + tex2D(T, vec2(clamp(uvw.z, 0.5 / 1024.0, 1.0 - 0.5 / 1024.0), 0.5)) * (min_max.y - min_max.x);
  }
  return vec4(min_max.x);
}

float density(vec3 p)
{
  return parameter_lookup(u_Density, u_Density_type, u_Density_min_max, u_Density_trl, u_Density_scl, p).x;
}
float nozzle_diameter() { return u_Nozzle_diameter; }
float layer_height() { return u_Layer_height; }

//@insert customCode

//@if varyingVariant
// Three families of bands whose width follows the density; bands keep
// their identity across density levels so lines do not break where the
// density changes.
float density_step = 0.025;

// Defined for every p: a negative shift (density levels above 0.25) gives 0.
int ipow2(int p) { return p < 0 ? 0 : (1 << p); }

float quantize(float d) { return floor(d / density_step) * density_step; }
float shift(float d) { return d * d * 707.0 + u_Phase; }

float filtered(int id, float d)
{
  float b = float(id) / d + shift(d);
  float sum = 0.0;
  float n = 0.0;
  for (int k = -1; k <= 1; ++k) {
    float level = d + float(k) * density_step;
    if (level > 0.0) {
      int i = int(round((b - shift(level)) * level));
      sum += float(i) / level + shift(level);
      n += 1.0;
    }
  }
  return sum / n;
}

float filtered2(int id, float d)
{
  float b = float(id) / d + shift(d);
  float sum = 0.0;
  float n = 0.0;
  for (int k = -1; k <= 1; ++k) {
    float level = d + float(k) * density_step;
    if (level > 0.0) {
      int i = int(round((b - shift(level)) * level));
      sum += filtered(i, level);
      n += 1.0;
    }
  }
  return sum / n;
}

float filtered3(int id, float d)
{
  float b = float(id) / d + shift(d);
  float sum = 0.0;
  float n = 0.0;
  for (int k = -1; k <= 1; ++k) {
    float level = d + float(k) * density_step;
    if (level > 0.0) {
      int i = int(round((b - shift(level)) * level));
      sum += filtered2(i, level);
      n += 1.0;
    }
  }
  return sum / n;
}

float id2b(int id, float d) { return filtered3(id, d); }

int x2id(float x, float d)
{
  int c = int(round((x - shift(d)) * d));
  int best = c - 1;
  float bestDist = abs(id2b(c - 1, d) - x);
  for (int n = c; n <= c + 1; ++n) {
    float dist = abs(id2b(n, d) - x);
    if (dist < bestDist) {
      bestDist = dist;
      best = n;
    }
  }
  return best;
}

int getCell(float x, float dens)
{
  float dl = quantize(dens);
  float du = dl + density_step;
  float alpha = (dens - dl) / density_step;
  int base = x2id(x, du);
  float border[3];
  for (int n = -1; n <= 1; ++n) {
    float xu = id2b(base + n, du);
    float xl = id2b(x2id(xu, dl), dl);
    border[n + 1] = xl * (1.0 - alpha) + xu * alpha;
  }
  if (x < border[0]) {
    return base - 1;
  }
  if (x > border[1]) {
    return base + 1;
  }
  return base;
}

int getId(int id, float dl)
{
  const int ranks = 10;
  int rank = int(round(dl / density_step));
  int bandBits = 0;
  while (dl > density_step) {
    float du = dl + density_step;
    float left = id2b(id - 1, du);
    float right = id2b(id, du);
    int pmin = x2id(left, dl);
    int pmax = x2id(right, dl);
    bool found = false;
    for (int parent = pmin; parent <= pmax; ++parent) {
      float centre = (id2b(parent - 1, dl) + id2b(parent, dl)) * 0.5;
      if (left < centre && centre <= right) {
        id = parent;
        found = true;
        break;
      }
    }
    if (!found) {
      bandBits += ipow2(ranks - rank);
      id = pmin;
    }
    dl -= density_step;
    rank -= 1;
  }
  return bandBits + id * ipow2(ranks);
}

vec4 cellular(vec3 world)
{
  float d = density(world) / 100.0;
  d = d * d;
  d = 0.1 + 0.9 * d;
  d = max(d, density_step);
  float u = dot(world.xy, u_Dir);
  int id = getId(getCell(u, d), quantize(d));
  id = id * 113;
  return vec4(fract(float(id ^ 1257) / 113.0), fract(float(id ^ 171) / 873.0), fract(float(id ^ 113) / 981.0), 1.0);
}
//@endif

//@if polyfoamVariant
// A 3D foam: cells around seeds drawn on the fly by a deterministic random
// octree, nearest under a cone-shaped gauge.
uniform sampler2D u_Angle;
uniform int u_Angle_type;
uniform vec2 u_Angle_min_max;
uniform vec3 u_Angle_trl;
uniform vec3 u_Angle_scl;
uniform sampler2D u_Shrink;
uniform int u_Shrink_type;
uniform vec2 u_Shrink_min_max;
uniform vec3 u_Shrink_trl;
uniform vec3 u_Shrink_scl;
uniform float cell_mm;
uniform float width_adjust;
uniform float aniso_adjust;
uniform float u_apex;
uniform float u_base_height;
uniform float u_radius;
uniform sampler2D u_Ordering;
uniform int num_cell_ordering;

const float M_PI = 3.14159265359;
const uint RANDOM_SEED = 42u;
const float FLT_MAX = 1e16;

struct Seed
{
  float distance;
  uint seed_id;
};

Seed nearest;
uint rand_seed;
int permutation[8];

void rand_set_seed(uint x) { rand_seed = x; }
uint rand_generate()
{
  rand_seed = (rand_seed * 16807u) & 2147483647u;
  return rand_seed;
}
float rand_canonical() { return float(int(rand_generate()) & 16777215) / 16777215.0; }
int rand_uniform_int(int n)
{
  int range = n + 1;
  int scaling = 2147483647 / range;
  int past = range * scaling;
  return ((int(rand_generate()) - 1) % past) / scaling;
}

uint hash_int4(ivec3 k, int w)
{
  return (uint(k.x & 2147483647) * 73856093u) ^ (uint(k.y & 2147483647) * 471943u) ^
         (uint(k.z & 2147483647) * 83492791u) ^ (uint(w & 2147483647) * 53478781u);
}
uint combine_states(uint a, uint b) { return 1u + a + b; }

void initialize_and_permute()
{
  for (int i = 0; i < 8; ++i) {
    int j = rand_uniform_int(i);
    permutation[i] = permutation[j];
    permutation[j] = i;
  }
}

float magicAnisoFitting(float x) { return 3.349391 + (18.3528 - 3.349391) / (1.0 + pow(x / 0.0966188, 1.255777)); }

float get_shrink(vec3 p) { return parameter_lookup(u_Shrink, u_Shrink_type, u_Shrink_min_max, u_Shrink_trl, u_Shrink_scl, p).x; }
float get_angle_xy(vec3 p)
{
  return 2.0 * M_PI * parameter_lookup(u_Angle, u_Angle_type, u_Angle_min_max, u_Angle_trl, u_Angle_scl, p).x / 360.0;
}

float get_density(vec3 p)
{
  float aniso = 1.0;
  if (u_Shrink_type != 0) {
    aniso = magicAnisoFitting(1.0) / magicAnisoFitting(get_shrink(p));
  }
  float d = aniso * width_adjust * density(p) / 100.0;
  return max(1.0 / (cell_mm * cell_mm * cell_mm), d * d * d);
}

float smooth_distance(vec3 q)
{
  float lambda = q.z / u_base_height;
  float h = u_base_height - u_apex;
  return max((h * length(q.xy) - q.z * u_radius) / (-u_apex) / u_radius, lambda);
}

vec3 get_seed(vec3 origin, float len, int id)
{
  float r1 = rand_canonical();
  float r2 = rand_canonical();
  float r3 = rand_canonical();
  return origin + 0.5 * len * (vec3(r1, r2, r3) + vec3(float(id & 1), float((id >> 1) & 1), float(id >> 2)));
}

void update_nearest_seed(vec3 p, vec3 seed, uint id)
{
  vec3 c = p - seed;
  float a = get_angle_xy(seed);
  float s = get_shrink(seed);
  float distance = smooth_distance(-vec3((c.x * cos(a) - c.y * sin(a)) / s, c.x * sin(a) + c.y * cos(a), c.z));
  if (distance < nearest.distance) {
    nearest.distance = distance;
    nearest.seed_id = id;
  }
}

// Oddness that holds for negative coordinates too (GLSL leaves % of a
// negative int undefined).
bool isOdd(int v) { return (v & 1) != 0; }

void update_nearest_seed_octree_octant(vec3 p, ivec3 coarse, float coarseLen)
{
  ivec3 o = coarse;
  int level = 0;
  for (;;) {
    float len = coarseLen / float(1 << level);
    vec3 origin = len * vec3(o);
    vec3 centre = origin + vec3(len * 0.5);
    float target = len * len * len * get_density(centre);
    if (target <= 8.0) {
      uint state = combine_states(1u + hash_int4(o, level), RANDOM_SEED);
      rand_set_seed(state);
      initialize_and_permute();
      int m = int(floor(target));
      float last = target - float(m);
      for (int i = 0; i < m; ++i) {
        update_nearest_seed(p, get_seed(origin, len, permutation[i]), combine_states(state, uint(permutation[i])));
      }
      if (rand_canonical() <= last && m < 8) {
        update_nearest_seed(p, get_seed(origin, len, permutation[m]), combine_states(state, uint(permutation[m])));
      }
      // Next octant: climb while this is the last child of its parent.
      while (isOdd(o.x) && isOdd(o.y) && isOdd(o.z) && level > 0) {
        level -= 1;
        o = (o - ivec3(1)) / 2;
      }
      if (level == 0) {
        return;
      }
      if (!isOdd(o.x)) {
        o.x += 1;
      } else {
        o.x -= 1;
        if (!isOdd(o.y)) {
          o.y += 1;
        } else {
          o.y -= 1;
          if (!isOdd(o.z)) {
            o.z += 1;
          }
        }
      }
    } else {
      level += 1;
      o *= 2;
    }
  }
}

uint get_closest_seed_pruning_variable_density(float coarseLen, vec3 p)
{
  ivec3 coarse = ivec3(floor(p / coarseLen));
  nearest.distance = FLT_MAX;
  nearest.seed_id = 0u;
  for (int c = 0; c < num_cell_ordering; ++c) {
    ivec4 e = ivec4(floor(255.0 * texelFetch(u_Ordering, ivec2(c, 0), 0) + 0.5)) - ivec4(128, 128, 128, 0);
    if (float(e.w) * coarseLen > nearest.distance) {
      break;
    }
    update_nearest_seed_octree_octant(p, coarse + e.xyz, coarseLen);
  }
  return nearest.seed_id;
}

vec4 cellular(vec3 world)
{
  int id = int(get_closest_seed_pruning_variable_density(cell_mm, world));
  return vec4(float(id & 255), float((id / 256) & 255), float(id / 65536), 255.0) / 255.0;
}
//@endif

//@if phasorVariant
// Plates from phasor noise: two families of kernels (u_Kernels along the
// infill direction, u_KernelsOrtho across the inclination) summed over the
// cells around the point; a pixel is a plate (red) where the phase of the
// first sum lies within a band whose width follows the second, else a gap
// (green).  Fields are R32F buffers, voxel (i, j, k) at i + j sx + k sx sy;
// their type is 0 a grid, 1 per-height keys (height, value pairs), 2 a
// constant.
layout(r32f) uniform imageBuffer u_Kernels;
layout(r32f) uniform imageBuffer u_KernelsOrtho;
layout(r32f) uniform imageBuffer u_densityBuffer;
layout(r32f) uniform imageBuffer u_orientationBuffer;
layout(r32f) uniform imageBuffer u_divBuffer;
uniform float u_min_density;
uniform ivec3 u_density_size;
uniform vec3 u_density_world_extent;
uniform vec3 u_density_world_corner;
uniform int u_density_type;
uniform float u_density_min;
uniform float u_density_max;
uniform float u_density_val;
uniform ivec3 u_orientation_size;
uniform vec3 u_orientation_world_extent;
uniform vec3 u_orientation_world_corner;
uniform int u_orientation_type;
uniform float u_orientation_min;
uniform float u_orientation_max;
uniform float u_orientation_val;
uniform ivec3 u_div_size;
uniform vec3 u_div_world_extent;
uniform vec3 u_div_world_corner;
uniform int u_div_type;
uniform float u_div_min;
uniform float u_div_max;
uniform float u_div_val;
uniform int u_GridX;
uniform int u_GridY;
uniform int u_GridZ;
uniform vec3 u_GridCorner;
uniform vec3 u_GridExtent;

const int K = 8;
const int NFLOATS = 8;
const float M_PI = 3.14159265358979323846;
const float b = 9.0;
const float a = 5.0;
// Kernels farther than this (squared, in cells) weigh less than 1e-4 of a
// kernel at the point (exp(-a b / (a + b) d^2)): they are left out, and so
// are cells that hold none nearer.
const float c_Reach2 = 2.9;

vec3 du = vec3(1.0, 0.0, 0.0);
vec3 dw = vec3(0.0, 0.0, 1.0);
float f = 1.0;
float div = 0.0;

int voxelIndex(vec3 world, vec3 corner, vec3 extent, ivec3 size)
{
  vec3 g = clamp((world - corner) / extent * vec3(size - ivec3(1)), vec3(0.0), vec3(size - ivec3(1)));
  ivec3 i = ivec3(g);
  return i.x + i.y * size.x + i.z * size.x * size.y;
}

// Per-height keys: the value at the height, linear between the keys and
// held beyond both ends.
float keyValue(float z)
{
  int n = u_density_size.z;
  float h0 = imageLoad(u_densityBuffer, 0).x;
  float v0 = imageLoad(u_densityBuffer, 1).x;
  if (z <= h0) {
    return v0;
  }
  for (int i = 1; i < n; ++i) {
    float h1 = imageLoad(u_densityBuffer, 2 * i).x;
    float v1 = imageLoad(u_densityBuffer, 2 * i + 1).x;
    if (z <= h1) {
      return h1 > h0 ? mix(v0, v1, (z - h0) / (h1 - h0)) : v1;
    }
    h0 = h1;
    v0 = v1;
  }
  return v0;
}

float kernelFloat(bool ortho, int i) { return ortho ? imageLoad(u_KernelsOrtho, i).x : imageLoad(u_Kernels, i).x; }

vec2 kernelValue(vec3 p, int cell, int k, bool ortho, vec3 cellPos, vec3 w)
{
  int base = (cell * K + k) * NFLOATS;
  vec3 q = cellPos + vec3(kernelFloat(ortho, base), kernelFloat(ortho, base + 1), kernelFloat(ortho, base + 2));
  vec3 x = p - q;
  float xx = dot(x, x);
  if (xx > c_Reach2) {
    return vec2(0.0);
  }
  float F = kernelFloat(ortho, base + 3);
  float phase = kernelFloat(ortho, base + 4);
  vec3 om = vec3(kernelFloat(ortho, base + 5), kernelFloat(ortho, base + 6), kernelFloat(ortho, base + 7));
  vec3 dfw = (F * om - f * w) * div;
  float g = exp(-(a * b / (a + b)) * xx) * exp(-M_PI * M_PI * dot(dfw, dfw) / (a + b));
  float o = 2.0 * M_PI * F * dot(x, om) + phase + 2.0 * M_PI * f * dot(dfw, x) * a / (a + b);
  return g * vec2(cos(o), sin(o));
}

vec4 phasor(vec3 gijk)
{
  ivec3 gi = ivec3(floor(gijk));
  vec4 sum = vec4(0.0);
  for (int nj = gi.y - 2; nj <= gi.y + 2; ++nj) {
    for (int ni = gi.x - 2; ni <= gi.x + 2; ++ni) {
      for (int nk = gi.z - 1; nk <= gi.z + 1; ++nk) {
        if (ni < 0 || nj < 0 || nk < 0 || ni >= u_GridX || nj >= u_GridY || nk >= u_GridZ) {
          continue;
        }
        vec3 cellPos = vec3(ni, nj, nk);
        vec3 gap = max(max(cellPos - gijk, gijk - cellPos - vec3(1.0)), vec3(0.0));
        if (dot(gap, gap) > c_Reach2) {
          continue;
        }
        int cell = ni + nj * u_GridX + nk * u_GridX * u_GridY;
        for (int k = 0; k < K; ++k) {
          sum.xy += kernelValue(gijk, cell, k, false, cellPos, du);
          sum.zw += kernelValue(gijk, cell, k, true, cellPos, dw);
        }
      }
    }
  }
  return sum;
}

vec4 cellular(vec3 world)
{
  if (u_density_type == 0) {
    float v = imageLoad(u_densityBuffer, voxelIndex(world, u_density_world_corner, u_density_world_extent, u_density_size)).x;
    f = v / 255.0 * (u_density_max - u_density_min) + u_density_min;
  } else if (u_density_type == 1) {
    f = keyValue(world.z - u_GridCorner.z);
  } else {
    f = u_density_val;
  }
  f = f / u_min_density * 2.0;
  float phi = 0.0;
  float theta = 0.0;
  if (u_orientation_type == 0) {
    int i = voxelIndex(world, u_orientation_world_corner, u_orientation_world_extent, u_orientation_size);
    phi = imageLoad(u_orientationBuffer, 2 * i).x;
    theta = imageLoad(u_orientationBuffer, 2 * i + 1).x;
  }
  du = vec3(cos(theta), sin(theta), 0.0);
  dw = vec3(sin(phi) * sin(theta), -sin(phi) * cos(theta), cos(phi));
  if (u_div_type == 0) {
    float v = imageLoad(u_divBuffer, voxelIndex(world, u_div_world_corner, u_div_world_extent, u_div_size)).x;
    div = v / 255.0 * (u_div_max - u_div_min) + u_div_min;
  }
  vec3 gijk = vec3(u_GridX, u_GridY, u_GridZ) * (world - u_GridCorner) / u_GridExtent;
  vec4 kv = phasor(gijk);
  float ph = atan(kv.y, kv.x);
  float phz = atan(kv.w, kv.z);
  float dist = abs(0.5 - fract(ph / (2.0 * M_PI))) * 2.0;
  float h = fract(phz / (2.0 * M_PI));
  float margin = (f * u_min_density / 2.0) / 100.0 * 0.2;
  h = abs(0.5 - h) * 2.0 * (1.0 - margin) + margin / 2.0;
  return dist < h ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
}
//@endif

void main()
{
  vec2 uv = gl_FragCoord.xy / u_GridSize;
  vec3 world = vec3(uv, 0.0) * u_WorldScl + u_WorldTrl;
  o_PixColor = cellular(world);
}
