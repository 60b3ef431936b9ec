/*
 * Computes where a ray enters and leaves a track piece, modelled as the hull of two spheres cut
 * flat above and below. beadSphere turns a bead's width and height into a sphere and cut heights,
 * clipPlanes turns two such beads into planes, and rayPieceInterval narrows the hull's interval
 * with them. A round bead passes through as heights of -1, which become all-zero planes that the
 * ray test skips. Nothing is kept between calls.
 */
#include "plugins/brivo-previewers/libpreviewer/BeadGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nubo {

namespace {

typedef LibOrn::Math::Tuple<float, 3> V3;

const float c_Pi = 3.14159265358979323846f;
const float c_Inf = std::numeric_limits<float>::infinity();

float dot(const V3 &a, const V3 &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 cross(const V3 &a, const V3 &b)
{
  return V3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
V3 xyz(const t_V4 &v)
{
  return V3(v[0], v[1], v[2]);
}

// Area of the cap of height k cut from a disk of radius rho. k must lie between 0 and 2 rho, or
// acos and sqrt get invalid arguments.
float segArea(float rho, float k)
{
  return rho * rho * std::acos((rho - k) / rho) - (rho - k) * std::sqrt(2.0f * rho * k - k * k);
}

} // namespace

float diskSquashedRadius(float r, float t, int *steps)
{
  float lo = 0.0f, hi = 10.0f * r;
  const float area = c_Pi * r * r;
  int i = 0;
  // The bracket halves each time: for r = 0.2 it shrinks from 2 to below 1e-6 in 21 steps. The
  // step limit ends the search where neighbouring floats lie further apart than 1e-6.
  for (; i < 64 && std::fabs(lo - hi) > 1e-6f; ++i) {
    const float m = (lo + hi) * 0.5f;
    // m > t is tested first because the cap height m - t must be positive. A radius whose cut disk
    // is still too small moves lo up.
    if (m > t && c_Pi * m * m - 2.0f * segArea(m, m - t) > area) {
      hi = m;
    } else {
      lo = m;
    }
  }
  if (steps != nullptr) {
    *steps = i;
  }
  return hi;
}

void beadSphere(const V3 &c, float w, float h, t_V4 &sphere, LibOrn::Math::Tuple<float, 2> &heights)
{
  if (h < 0.0f) {
    sphere = t_V4(c[0], c[1], c[2], w * 0.5f);
    heights = LibOrn::Math::Tuple<float, 2>(-1.0f, -1.0f);
    return;
  }
  // The radius of the round disk with area w h: a 0.4 by 0.2 bead gives about 0.16, so its
  // sphere's radius is held between 0.005 and about 0.32.
  const float r = std::sqrt(w * h / c_Pi);
  const float t = h * 0.5f;
  const float radius = std::max(std::min(diskSquashedRadius(r, t), 2.0f * r), 5e-3f);
  sphere = t_V4(c[0], c[1], c[2], radius);
  heights = LibOrn::Math::Tuple<float, 2>(t, h - t);
}

void clipPlanes(const t_V4 &s0, const t_V4 &s1, const LibOrn::Math::Tuple<float, 2> &h0,
                const LibOrn::Math::Tuple<float, 2> &h1, t_V4 &top, t_V4 &bottom)
{
  top = bottom = t_V4(0.0f);
  // The exact comparison works because beadSphere stores -1 itself and does not compute it.
  if (h0[0] == -1.0f) {
    return;
  }
  const V3 c0 = xyz(s0), c1 = xyz(s1);
  V3 u = c1 - c0;
  // Coincident centres have no direction, so the x axis stands in and avoids a division by zero.
  u = u == V3(0.0f) ? V3(1.0f, 0.0f, 0.0f) : u / std::sqrt(dot(u, u));
  const V3 v(0.0f, 0.0f, 1.0f);
  const V3 k = cross(u, v);
  auto half = [](float r, float h) { return h < r ? std::sqrt(r * r - h * h) : 0.0f; };
  // Each plane runs through the far rim points of both cuts, half a chord beyond the centres. Both
  // normals point out of the piece; they are not normalised, as the ray test uses only a ratio.
  V3 p0 = c0 - u * half(s0[3], h0[0]) + v * h0[0];
  V3 p1 = c1 + u * half(s1[3], h1[0]) + v * h1[0];
  V3 n = cross(k, p1 - p0);
  top = t_V4(n[0], n[1], n[2], -dot(n, p0));
  p0 = c0 - u * half(s0[3], h0[1]) - v * h0[1];
  p1 = c1 + u * half(s1[3], h1[1]) - v * h1[1];
  n = cross(p1 - p0, k);
  bottom = t_V4(n[0], n[1], n[2], -dot(n, p0));
}

namespace {

LibOrn::Math::Tuple<float, 2> hullInterval(const V3 &o, const V3 &d, const t_V4 &s0, const t_V4 &s1)
{
  typedef LibOrn::Math::Tuple<float, 2> V2;
  const V2 miss(1.0f, 0.0f);
  const float r0 = s0[3], r1 = s1[3];
  const V3 m0 = xyz(s0) - o, u = xyz(s1) - xyz(s0);
  const float m0d = dot(m0, d);
  const V3 h0 = m0 - d * m0d;
  const float du = dot(u, d);
  const V3 h01 = u - d * du;
  // k is positive only if neither sphere contains the other; otherwise there is no cone between
  // them.
  const float m0u = dot(m0, u), m00 = dot(m0, m0), l2 = dot(u, u), g = r1 - r0, k = l2 - g * g;
  const float w0 = r0 * r0, wg = r0 * g;
  const float a = du * du - k, b = k * m0d + wg * du - du * m0u,
              c = w0 * l2 - k * m00 - 2.0f * wg * m0u + m0u * m0u;
  const float delta0 = w0 - dot(h0, h0), e = wg - dot(h0, h01);
  const float delta = k * (e * e - delta0 * (g * g - dot(h01, h01)));
  if (k > 0.0f && delta <= 0.0f && (c <= 0.0f || a < 0.0f)) {
    return miss;
  }
  V2 range;
  if (delta > 0.0f && k > 0.0f) {
    const float s = std::sqrt(delta);
    // b and the root are combined with equal signs, which avoids cancellation; the second solution
    // follows from the product c / a.
    const float q = b > 0.0f ? -b - s : -b + s;
    const float tMain = c / q;
    const float tSecond = delta != 0.0f ? c / (a * tMain) : tMain;
    range = b > 0.0f ? V2(tMain, tSecond) : V2(tSecond, tMain);
    // The ray runs within the cone's opening angle, so one end is unbounded: the far one if the
    // cone widens along the ray.
    if (a >= 0.0f) {
      range = g * du > 0.0f ? V2(range[0], c_Inf) : V2(-c_Inf, range[1]);
    }
  } else {
    range = k > 0.0f ? V2(-c_Inf, c_Inf) : V2(0.0f, 0.0f);
  }
  // Positions of both hits along the axis, scaled by its length. For equal radii and centres 2
  // apart the cone spans 0 to 4; a hit at 4.4 belongs to the second sphere.
  V2 tau(du * range[0] - m0u, du * range[1] - m0u);
  if (k <= 0.0f) {
    // With one sphere inside the other, the infinite value selects the larger one below.
    tau = g > 0.0f ? V2(c_Inf, c_Inf) : V2(-c_Inf, -c_Inf);
  }
  const float b0 = -m0d, b1 = -(m0d + du);
  const V3 h1 = h0 + h01;
  const float delta1 = r1 * r1 - dot(h1, h1);
  const float tauMin = -wg, tauMax = l2 - g * r1;
  if ((delta > 0.0f && tau[0] < tauMin && delta0 <= 0.0f) ||
      (delta > 0.0f && tau[0] > tauMax && delta1 <= 0.0f) ||
      (delta <= 0.0f && delta0 <= 0.0f && delta1 <= 0.0f)) {
    return miss;
  }
  if (delta0 > 0.0f) {
    const float s = std::sqrt(delta0);
    if (tau[0] < tauMin) {
      range[0] = -b0 - s;
    }
    if (tau[1] < tauMin) {
      range[1] = -b0 + s;
    }
  }
  if (delta1 > 0.0f) {
    const float s = std::sqrt(delta1);
    if (tau[0] > tauMax) {
      range[0] = -b1 - s;
    }
    if (tau[1] > tauMax) {
      range[1] = -b1 + s;
    }
  }
  return range;
}

} // namespace

LibOrn::Math::Tuple<float, 2> rayPieceInterval(const V3 &o, const V3 &d, const t_V4 &s0, const t_V4 &s1,
                                               const t_V4 &top, const t_V4 &bottom)
{
  LibOrn::Math::Tuple<float, 2> t = hullInterval(o, d, s0, s1);
  // The miss value (1, 0) exceeds the margin and returns at once; an interval inverted by less
  // still goes through the cuts.
  if (t[0] > t[1] + 0.5f) {
    return t;
  }
  const t_V4 planes[2] = {top, bottom};
  for (int i = 0; i < 2; ++i) {
    const t_V4 &p = planes[i];
    // A zero plane would give num = 0 and den = 0 and end as a miss in the last branch.
    if (p == t_V4(0.0f)) {
      continue;
    }
    const float num = dot(xyz(p), o) + p[3];
    const float den = dot(xyz(p), d);
    const float tp = -num / den;
    // Against the outward normal the ray enters, so the start moves up. Otherwise an origin inside
    // limits the end, and an origin outside can never get in.
    if (den < 0.0f) {
      t[0] = std::max(t[0], tp);
    } else if (num < 0.0f) {
      // A parallel ray inside divides by zero, and the sign of that zero may make tp negative
      // infinity; it must not cut the end.
      t[1] = std::min(t[1], std::isinf(tp) ? c_Inf : tp);
    } else {
      t = LibOrn::Math::Tuple<float, 2>(1.0f, 0.0f);
    }
    if (i == 0 && t[0] > t[1]) {
      return t;
    }
  }
  return t;
}

} // namespace nubo
