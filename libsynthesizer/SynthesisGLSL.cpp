/*
 * Holds GLSL source fragments that depend on each other by plain text order. The plane and random
 * pieces call functions of c_Math, so that piece has to precede them in a program. The block
 * macros take the binding number as their argument, and the struct layouts must stay in step with
 * the host records that fill the buffers.
 */
#include "libsynthesizer/SynthesisGLSL.h"

namespace lblsfsyn {
namespace glsl {

// x runs fastest, then y, then z. With r = 4, cell (1, 2, 3) has index 1 + 4 * (2 + 4 * 3) = 57,
// and XYZToVector(57, 4) gives (1, 2, 3) back; its centre is (-0.125, 0.125, 0.375).
const char *const c_Volume = R"GLSL(
#define VolumeBuf(b) layout(std430, binding = b) buffer Volume { int voxels[]; }
int XYZToIndex(ivec3 coord, int r) { return coord.x + r * (coord.y + r * coord.z); }
ivec3 XYZToVector(int idx, int r) { return ivec3(idx % r, (idx / r) % r, (idx / r) / r); }
vec3 IDToPosition(int id, int r) { return (vec3(XYZToVector(id, r)) + 0.5) / float(r) - 0.5; }
)GLSL";

// Two vec4 make 32 bytes, so even std140 adds no padding and the array matches the host Voxel byte
// for byte.
const char *const c_Voxel = R"GLSL(
struct Voxel { vec4 position; vec4 normal; };
#define VoxelListBuf(b) layout(std140, binding = b) buffer VoxelList { Voxel voxels[]; }
#define LoadVoxel(vl, voxelIdx) vl.voxels[voxelIdx]
#define StoreVoxel(vl, voxelIdx, value) vl.voxels[voxelIdx] = value
)GLSL";

// GetOrthogonalVector switches to its second form when v lies on the x axis, where the first would
// be zero: (0, 0, 1) gives (0, -1, 0) and (1, 0, 0) gives (0, 0, 1). Rotate3D is a quaternion
// rotation and needs a unit axis.
const char *const c_Math = R"GLSL(
#define PI 3.1415926535897932384626433832795
float LengthSquared(vec3 v) { return dot(v, v); }
vec3 GetOrthogonalVector(vec3 v)
{
  vec3 w = (v.y != 0.0 || v.z != 0.0) ? vec3(0.0, -v.z, v.y) : vec3(-v.z, 0.0, v.x);
  float l = length(w);
  return l > 1e-9 ? w / l : vec3(0.0);
}
vec3 Rotate3D(vec3 v, vec3 axis, float angle)
{
  float r = cos(angle * 0.5);
  vec3 q = axis * sin(angle * 0.5);
  return v + cross(2.0 * q, cross(q, v) + r * v);
}
vec2 Rotate2D(vec2 v, float c, float s) { return vec2(v.x * c - v.y * s, v.y * c + v.x * s); }
vec2 Rotate2D(vec2 v, float a) { return Rotate2D(v, cos(a), sin(a)); }
)GLSL";

// Voxel2 and VoxelState fill 16 bytes each, which is why one RGBA32I texel holds one record and
// the record index serves as texel index; float normals pass through as raw bits. The vec3 array
// of Vectorfield also has a 16-byte stride. A marker packs frozen in bit 0, mode in bits 1 and 2,
// solid in bit 3: 13 is frozen, mode 2, solid.
const char *const c_Records = R"GLSL(
struct Voxel2 { vec3 normal; int id; };
struct VoxelState { ivec2 choice; uint randomSeed; int marker; };
#define Voxels2Buf(b) layout(std430, binding = b) buffer Voxels2 { Voxel2 voxels[]; }
#define VoxelStatesBuf(b) layout(std430, binding = b) buffer VoxelStates { VoxelState voxelStates[]; }
#define ParentsBuf(b) layout(std430, binding = b) buffer Parents { int parents[]; }
#define NeighborsBuf(b) layout(std430, binding = b) buffer Neighbors { int neighbors[]; }
#define UVsBuf(b) layout(std430, binding = b) buffer UVs { vec2 uvs[]; }
#define VectorfieldBuf(b) layout(std430, binding = b) buffer Vectorfield { vec3 orientations[]; }
// The records read as texels of RGBA32I buffer textures over their blocks,
// and the neighbour array as R32I texels: llvmpipe gathers texels, where it
// reads storage arrays lane by lane.
Voxel2 Voxel2Texel(isamplerBuffer table, int g)
{
  ivec4 t = texelFetch(table, g);
  return Voxel2(intBitsToFloat(t.xyz), t.w);
}
VoxelState StateTexel(isamplerBuffer table, int g)
{
  ivec4 t = texelFetch(table, g);
  return VoxelState(t.xy, uint(t.z), t.w);
}
int NeighbourTexel(isamplerBuffer list, int i) { return texelFetch(list, i).x; }
bool IsFrozen(int marker) { return (marker & 1) != 0; }
int GetMode(int marker) { return (marker >> 1) & 3; }
bool IsSolid(int marker) { return (marker & 8) != 0; }
)GLSL";

// Project works in a fixed order: plane coordinates, rotation, division by scale, translation. A
// rotated point (2, 1) with scale (4, 2) and translation (0.25, 0) ends at (0.75, 0.5). Both scale
// components must be nonzero, and the plane normal must have unit length for the frame to be
// orthonormal.
const char *const c_PlaneLayer = R"GLSL(
struct Plane { vec3 normal; float d; };
struct Layer { vec2 textureTranslation; float rotationAngle; float padding; };
#define PlanesBuf(b) layout(std430, binding = b) buffer Planes { Plane planes[]; }
#define LayersBuf(b) layout(std430, binding = b) buffer Layers { Layer layers[]; }
// A plane's frame (axes u, v, origin o) and a layer's rotation and
// translation, taken once where many points go through the same choice.
struct Projection { vec3 u; vec3 v; vec3 o; float c; float s; vec2 t; };
Projection GetProjection(Plane plane, Layer layer)
{
  Projection q;
  q.u = GetOrthogonalVector(plane.normal);
  q.v = cross(plane.normal, q.u);
  q.o = plane.normal * plane.d;
  q.c = cos(layer.rotationAngle);
  q.s = sin(layer.rotationAngle);
  q.t = layer.textureTranslation;
  return q;
}
// A record read as one RGBA32F texel of a buffer texture over its block.
Plane PlaneTexel(samplerBuffer table, int i)
{
  vec4 t = texelFetch(table, i);
  return Plane(t.xyz, t.w);
}
Layer LayerTexel(samplerBuffer table, int i)
{
  vec4 t = texelFetch(table, i);
  return Layer(t.xy, t.z, t.w);
}
vec2 ProjectOntoFrame(vec3 p, vec3 u, vec3 v, vec3 o) { return vec2(dot(u, p - o), dot(v, p - o)); }
vec2 Project(vec3 p, Projection q, vec2 scale)
{
  return Rotate2D(ProjectOntoFrame(p, q.u, q.v, q.o), q.c, q.s) / scale + q.t;
}
vec2 ProjectOntoPlane(vec3 p, Plane plane)
{
  vec3 u = GetOrthogonalVector(plane.normal);
  return ProjectOntoFrame(p, u, cross(plane.normal, u), plane.normal * plane.d);
}
vec2 ProjectToPlaneLayer(vec3 p, Plane plane, Layer layer, vec2 scale)
{
  return Project(p, GetProjection(plane, layer), scale);
}
)GLSL";

// Each draw advances the caller's seed, so adding or reordering draws changes all later values.
// The 24-bit results fit a float exactly, which keeps rnd below 1 (at most 16777215 / 16777216).
// rndNormalDeviation first tilts the normal by up to maxAngle, then spins it about the original
// normal; the tilt is uniform in angle, so directions crowd towards the normal.
const char *const c_Random = R"GLSL(
uint tea(uint a, uint b)
{
  uint v0 = a;
  uint v1 = b;
  uint sum = 0u;
  for (int n = 0; n < 2; ++n) {
    sum += 0x9e3779b9u;
    v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xc8013ea4u);
    v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7e95761eu);
  }
  return v0;
}
uint lcg(inout uint s)
{
  s = 1664525u * s + 1013904223u;
  return s & 0x00FFFFFFu;
}
float rnd(inout uint s) { return float(lcg(s)) / 16777216.0; }
vec3 rndNormalDeviation(inout uint s, vec3 normal, float maxAngle)
{
  float tilt = rnd(s) * maxAngle;
  float azimuth = rnd(s) * 2.0 * PI;
  vec3 u = GetOrthogonalVector(normal);
  vec3 w = Rotate3D(normal, u, tilt);
  return Rotate3D(w, normal, azimuth);
}
)GLSL";

} // namespace glsl
} // namespace lblsfsyn
