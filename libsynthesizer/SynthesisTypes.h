#pragma once
// The synthesizer's records, laid out exactly as their GPU twins (std430,
// 16-byte records), the projection planes and layers with their geometry,
// and host versions of the compute programs' helper functions (the same
// arithmetic, in the same single precision), used by the host code and to
// check the programs.

#include "LibOrn/Math/Tuple.h"

#include <cstdint>

namespace lblsfsyn {

typedef LibOrn::Math::Tuple<float, 2> t_Vec2;
typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
typedef LibOrn::Math::Tuple<float, 4> t_Vec4;

// One surface voxel of the extraction: cell centre in the unit cube (w = 1)
// and unit normal (w = 0).
struct Voxel
{
  t_Vec4 position;
  t_Vec4 normal;
};
static_assert(sizeof(Voxel) == 32, "GPU layout");

// A voxel of the optimiser's hierarchy: unit normal and cell id
// x + r (y + r z) in the grid of its level.
struct Voxel2
{
  t_Vec3 normal;
  int32_t id;
};
static_assert(sizeof(Voxel2) == 16, "GPU layout");

// A unit vector perpendicular to v, (0, -z, y) or (-z, 0, x) normalised; zero
// when v has no usable direction.
t_Vec3 GetOrthogonalVector(const t_Vec3 &v);
// v / |v|, or zero when |v| is 1e-9 or less.
t_Vec3 normalizedOrZero(const t_Vec3 &v);

// The plane of points p with dot(normal, p) = d.
struct Plane
{
  t_Vec3 normal;
  float d;

  Plane() : normal(0.0f, 0.0f, 0.0f), d(0.0f) {}
  Plane(const t_Vec3 &p0, const t_Vec3 &p1, const t_Vec3 &p2);
  Plane(const t_Vec3 &point, const t_Vec3 &n);

  // Plane coordinates (u . (p - n d), v . (p - n d)), u = GetOrthogonalVector(n), v = n x u.
  t_Vec2 GetProjectionUV(const t_Vec3 &p) const;
  t_Vec3 GetProjectionPoint(const t_Vec3 &p) const;
  t_Vec3 GetPoint(const t_Vec2 &uv) const;
};
static_assert(sizeof(Plane) == 16, "GPU layout");

// A placement of the exemplar on a plane: rotation, then translation.
struct Layer
{
  t_Vec2 textureTranslation;
  float rotationAngle;
  float padding;

  Layer() : textureTranslation(0.0f, 0.0f), rotationAngle(0.0f), padding(0.0f) {}
  Layer(const t_Vec2 &translation, float angle)
      : textureTranslation(translation), rotationAngle(angle), padding(0.0f)
  {
  }
};
static_assert(sizeof(Layer) == 16, "GPU layout");

namespace shaderMirror {

// The programs' linear congruential step: s = 1664525 s + 1013904223, low 24 bits returned.
uint32_t lcg(uint32_t &s);
// lcg(s) / 2^24.
float rnd(uint32_t &s);
// Two TEA rounds over (a, b), the first word returned.
uint32_t tea(uint32_t a, uint32_t b);
// Centre of cell id of an r-grid in the cube -0.5..0.5.
t_Vec3 IDToPosition(int id, int r);
t_Vec2 Rotate2D(const t_Vec2 &v, float a);
t_Vec2 ProjectOntoPlane(const t_Vec3 &p, const Plane &plane);
t_Vec2 ProjectToPlaneLayer(const t_Vec3 &p, const Plane &plane, const Layer &layer, const t_Vec2 &scale);

} // namespace shaderMirror

} // namespace lblsfsyn
