/*
 * Computes plane geometry on the host and repeats the shader helpers in C++. Each Plane method
 * derives its u and v axes afresh from the normal, so coordinates from one method are valid in
 * another. The shaderMirror functions build on the same code, and a change to their arithmetic has
 * to be made in the GLSL text as well.
 */
#include "libsynthesizer/SynthesisTypes.h"

#include <cmath>

namespace lblsfsyn {

namespace {

float dot3(const t_Vec3 &a, const t_Vec3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
t_Vec3 cross3(const t_Vec3 &a, const t_Vec3 &b)
{
  return t_Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
t_Vec3 scaled(const t_Vec3 &a, float s)
{
  return t_Vec3(a.x * s, a.y * s, a.z * s);
}
t_Vec3 minus(const t_Vec3 &a, const t_Vec3 &b)
{
  return t_Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}
t_Vec3 plus(const t_Vec3 &a, const t_Vec3 &b)
{
  return t_Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}

} // namespace

t_Vec3 normalizedOrZero(const t_Vec3 &v)
{
  const float l = std::sqrt(dot3(v, v));
  return l > 1e-9f ? t_Vec3(v.x / l, v.y / l, v.z / l) : t_Vec3(0.0f, 0.0f, 0.0f);
}

t_Vec3 GetOrthogonalVector(const t_Vec3 &v)
{
  const t_Vec3 w = (v.y != 0.0f || v.z != 0.0f) ? t_Vec3(0.0f, -v.z, v.y) : t_Vec3(-v.z, 0.0f, v.x);
  return normalizedOrZero(w);
}

// The winding sets the side: (0, 0, 2), (1, 0, 2), (0, 1, 2) give normal (0, 0, 1) and d = 2.
// Collinear points give a zero normal and d = 0.
Plane::Plane(const t_Vec3 &p0, const t_Vec3 &p1, const t_Vec3 &p2)
    : normal(normalizedOrZero(cross3(minus(p1, p0), minus(p2, p0)))), d(0.0f)
{
  d = dot3(normal, p0);
}

Plane::Plane(const t_Vec3 &point, const t_Vec3 &n) : normal(normalizedOrZero(n)), d(0.0f)
{
  d = dot3(normal, point);
}

// For normal (0, 0, 1) and d = 2 the axes are u = (0, -1, 0) and v = (1, 0, 0), so the point (3,
// 4, 7) gets (-4, 3).
t_Vec2 Plane::GetProjectionUV(const t_Vec3 &p) const
{
  const t_Vec3 u = GetOrthogonalVector(normal);
  const t_Vec3 v = cross3(normal, u);
  const t_Vec3 q = minus(p, scaled(normal, d));
  return t_Vec2(dot3(u, q), dot3(v, q));
}

t_Vec3 Plane::GetProjectionPoint(const t_Vec3 &p) const
{
  return minus(p, scaled(normal, dot3(normal, p) - d));
}

// Inverse of GetProjectionUV for points on the plane: (-4, 3) in that example leads back to (3, 4,
// 2), the same point GetProjectionPoint finds for (3, 4, 7).
t_Vec3 Plane::GetPoint(const t_Vec2 &uv) const
{
  const t_Vec3 u = GetOrthogonalVector(normal);
  const t_Vec3 v = cross3(normal, u);
  return plus(plus(scaled(normal, d), scaled(u, uv.x)), scaled(v, uv.y));
}

namespace shaderMirror {

// Relies on unsigned wraparound; s keeps all 32 bits for the next step although only 24 are
// returned.
uint32_t lcg(uint32_t &s)
{
  s = 1664525u * s + 1013904223u;
  return s & 0x00FFFFFFu;
}

float rnd(uint32_t &s)
{
  return float(lcg(s)) / 16777216.0f;
}

uint32_t tea(uint32_t a, uint32_t b)
{
  uint32_t v0 = a, v1 = b, sum = 0;
  for (int n = 0; n < 2; ++n) {
    sum += 0x9e3779b9u;
    v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xc8013ea4u);
    v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7e95761eu);
  }
  return v0;
}

t_Vec3 IDToPosition(int id, int r)
{
  const int x = id % r, y = (id / r) % r, z = (id / r) / r;
  return t_Vec3((float(x) + 0.5f) / float(r) - 0.5f, (float(y) + 0.5f) / float(r) - 0.5f,
                (float(z) + 0.5f) / float(r) - 0.5f);
}

t_Vec2 Rotate2D(const t_Vec2 &v, float a)
{
  const float c = std::cos(a), s = std::sin(a);
  return t_Vec2(v.x * c - v.y * s, v.y * c + v.x * s);
}

t_Vec2 ProjectOntoPlane(const t_Vec3 &p, const Plane &plane)
{
  return plane.GetProjectionUV(p);
}

// The translation is added after the division, so it is in scaled units and does not depend on
// scale.
t_Vec2 ProjectToPlaneLayer(const t_Vec3 &p, const Plane &plane, const Layer &layer, const t_Vec2 &scale)
{
  const t_Vec2 r = Rotate2D(ProjectOntoPlane(p, plane), layer.rotationAngle);
  return t_Vec2(r.x / scale.x + layer.textureTranslation.x, r.y / scale.y + layer.textureTranslation.y);
}

} // namespace shaderMirror

} // namespace lblsfsyn
