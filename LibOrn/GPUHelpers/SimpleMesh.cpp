/*
 * Builds bars as four-sided prisms made of triangles and manages the shader program all instances
 * share, from the first constructor to the last destructor. addBar and addFlatBar work out
 * half-width and half-height vectors for both ends, barCorners turns them into eight corners, and
 * addPrism emits these face by face through addFace. begin, end and the setters act on the shared
 * program and so need a live instance.
 */
#include "LibOrn/GPUHelpers/SimpleMesh.h"

#include "AutoBindShader/sh_simplemesh.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLCommon.h"

#include <cmath>

namespace LibOrn {
namespace GPUHelpers {

int SimpleMesh::s_NumInstances = 0;
SimpleMesh::t_Context *SimpleMesh::s_Context = nullptr;

namespace {

typedef Math::Tuple<float, 3> t_SimpleMeshV3;

// The direction of w in the horizontal plane, unit or zero.
t_SimpleMeshV3 horizontalDirection(const t_SimpleMeshV3 &w)
{
  return Math::normalize_safe(t_SimpleMeshV3(w.x, w.y, 0.0f));
}

// The left normal of a horizontal direction.
t_SimpleMeshV3 leftOf(const t_SimpleMeshV3 &w)
{
  return t_SimpleMeshV3(-w.y, w.x, 0.0f);
}

// The mitre at a joint between the horizontal directions `in` and `out` of
// the bar `d`: the unit bisector of the left normals and the stretch of the
// half-width along it (1 / cos(turn / 2)).  Past a stretch of 4 (about
// 151 degrees of turn), or where rounding makes it undefined, the end is
// square.
void flatBarMitre(const t_SimpleMeshV3 &in, const t_SimpleMeshV3 &out, const t_SimpleMeshV3 &d,
                  t_SimpleMeshV3 &m, float &k)
{
  // For a left turn of 90 degrees from (1,0) to (0,1) the normals (0,1) and (-1,0) give m =
  // (-0.707, 0.707), so c = -0.707 with d = (1,0) and k = 1 / sqrt(0.5) = 1.414.
  m = Math::normalize_safe(leftOf(in) + leftOf(out));
  const float c = Math::dot(m, d);
  k = 1.0f / std::sqrt(1.0f - c * c);
  // Written as a negation so that a NaN from the square root also takes the square end.
  if (!(k <= 4.0f)) {
    m = leftOf(d);
    k = 1.0f;
  }
}

} // namespace

SimpleMesh::SimpleMesh() : m_Mesh(new t_Mesh())
{
  if (s_NumInstances == 0) {
    orn_assert(s_Context == nullptr);
    t_Context *context = new t_Context();
    try {
      context->init();
      context->begin();
      context->lighting.set(1.0f);
      context->clip.set(1e9f);
      context->end();
    } catch (...) {
      context->terminate();
      delete context;
      throw;
    }
    s_Context = context;
  }
  ++s_NumInstances;
}

SimpleMesh::~SimpleMesh()
{
  --s_NumInstances;
  if (s_NumInstances == 0) {
    orn_assert(s_Context != nullptr);
    s_Context->terminate();
    delete s_Context;
    s_Context = nullptr;
  }
  m_Mesh = nullptr;
}

void SimpleMesh::addFace(const v3f &a, const v3f &b, const v3f &c, const v3f &d, const v3f &e, const v3f &f)
{
  // The normal comes from a, b and c alone and serves both triangles, so d, e, f is shaded as if
  // it lay in the same plane.
  const v3f n = Math::normalize_safe(Math::cross(b - a, c - a));
  t_Mesh &m = *m_Mesh;
  m.normal_3(n.x, n.y, n.z);
  for (const v3f *p : {&a, &b, &c, &d, &e, &f}) {
    m.vertex_3(p->x, p->y, p->z);
  }
}

void SimpleMesh::barCorners(const v3f (&p)[2], const v3f (&across)[2], const v3f (&up)[2], t_Corners &c)
{
  for (int e = 0; e < 2; ++e) {
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        // 2 * a - 1 maps index 0 to -1 and 1 to +1, so across and up must be half extents.
        c[e][a][b] = p[e] + across[e] * float(2 * a - 1) + up[e] * float(2 * b - 1);
      }
    }
  }
}

void SimpleMesh::addPrism(const t_Corners &c, bool caps)
{
  addFace(c[0][0][0], c[1][0][0], c[1][1][0], c[0][0][0], c[1][1][0], c[0][1][0]);
  addFace(c[0][1][0], c[1][1][0], c[1][1][1], c[0][1][0], c[1][1][1], c[0][1][1]);
  addFace(c[0][1][1], c[1][1][1], c[1][0][1], c[0][1][1], c[1][0][1], c[0][0][1]);
  addFace(c[1][0][0], c[0][0][1], c[1][0][1], c[1][0][0], c[0][0][0], c[0][0][1]);
  if (caps) {
    addFace(c[0][0][0], c[0][1][0], c[0][1][1], c[0][0][0], c[0][1][1], c[0][0][1]);
    addFace(c[1][1][1], c[1][1][0], c[1][0][0], c[1][1][1], c[1][0][0], c[1][0][1]);
  }
}

void SimpleMesh::addBar(v3f p0, v3f p1, std::pair<v3f, v3f> axes, v2f size0, v2f size1)
{
  const v3f &u = axes.first, &v = axes.second;
  const v3f p[2] = {p0, p1};
  const v3f across[2] = {u * (size0.x * 0.5f), u * (size1.x * 0.5f)};
  const v3f up[2] = {v * (size0.y * 0.5f), v * (size1.y * 0.5f)};
  t_Corners c;
  barCorners(p, across, up, c);
  addPrism(c, true);
}

void SimpleMesh::addFlatBar(v3f prev, v3f p0, v3f p1, v3f next, v2f size0, v2f size1)
{
  // If prev equals p0 this direction is zero, the mitre reduces to the left normal of d with k =
  // 1, and the end is square; next equal to p1 does the same at the other end.
  const v3f dp = horizontalDirection(p0 - prev);
  const v3f d = horizontalDirection(p1 - p0);
  const v3f dn = horizontalDirection(next - p1);
  v3f m[2];
  float k[2];
  flatBarMitre(dp, d, d, m[0], k[0]);
  flatBarMitre(d, dn, d, m[1], k[1]);
  const v3f p[2] = {p0, p1};
  const v3f across[2] = {m[0] * (size0.x * 0.5f * k[0]), m[1] * (size1.x * 0.5f * k[1])};
  const v3f up[2] = {v3f(0.0f, 0.0f, size0.y * 0.5f), v3f(0.0f, 0.0f, size1.y * 0.5f)};
  t_Corners c;
  barCorners(p, across, up, c);
  // No caps: the next bar of a path passes the same two directions to flatBarMitre at the shared
  // joint, so with equal sizes its mitred corners coincide with these.
  addPrism(c, false);
}

void SimpleMesh::begin()
{
  s_Context->begin();
}

void SimpleMesh::end()
{
  s_Context->end();
}

void SimpleMesh::setViewProj(const Math::Matrix4x4<float> &m)
{
  // Uniform values stay in the program until set again, so they carry over to the draws of other
  // instances.
  s_Context->pvMatrix.set(m);
}

void SimpleMesh::setAlpha(float a)
{
  s_Context->alpha.set(a);
}

void SimpleMesh::setClip(float c)
{
  s_Context->clip.set(c);
}

void SimpleMesh::setLightingEnabled(bool on)
{
  s_Context->lighting.set(on ? 1.0f : 0.0f);
}

} // namespace GPUHelpers
} // namespace LibOrn
