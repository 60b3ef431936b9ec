// Overlay geometry without OpenGL: the projection function, rings, the
// circle's frame, box edges and the outline of a screen rectangle between
// the near and far planes, the cameras' lights.

#include "librenderer/OverlayGeometry.h"
#include "librenderer/SceneRenderer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
typedef LibOrn::Math::Tuple<float, 2> t_Vec2;

const float c_Pi = 3.14159265f;

t_Vec3 apply(const t_Matrix &m, const t_Vec3 &p)
{
  return m.mulPoint(p);
}

// A tolerance of 0 asks for exact equality, as the box tests do. A failure is reported at these
// lines, not at the caller's.
void expectNear(const t_Vec3 &a, const t_Vec3 &b, float tol)
{
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(Project, DividesXAndYByW)
{
  const t_Matrix P = t_Matrix::perspective(60.0f * c_Pi / 180.0f, 1.5f, 1.0f, 100.0f);
  const t_Vec3 p(1.0f, -2.0f, -10.0f);
  // The full product keeps w, so the test does the division itself. With the camera looking along
  // -z, the point at z = -10 has w = 10.
  const LibOrn::Math::Tuple<float, 4> q = P.mul(LibOrn::Math::Tuple<float, 4>(p.x, p.y, p.z, 1.0f));
  const t_Vec2 r = project<float>(P, p);
  EXPECT_FLOAT_EQ(r.x, q.x / q.w);
  EXPECT_FLOAT_EQ(r.y, q.y / q.w);
}

TEST(Project, PointOnTheCameraPlaneIsNotFinite)
{
  const t_Matrix P = t_Matrix::perspective(1.0f, 1.0f, 1.0f, 100.0f);
  // project has no guard for w = 0: the nonzero x and y are divided by zero and come out infinite,
  // so a caller has to expect such values for points level with the eye.
  const t_Vec2 r = project<float>(P, t_Vec3(1.0f, 1.0f, 0.0f)); // w = -z = 0
  EXPECT_FALSE(std::isfinite(r.x));
  EXPECT_FALSE(std::isfinite(r.y));
}

TEST(Ring, StartsOnXAndClosesOnItsFirstPoint)
{
  struct t_RingCase
  {
    int count;
    float radius;
  };
  for (const t_RingCase c : {t_RingCase{Overlay::c_CircleVertices, 5.0f},
                             t_RingCase{Overlay::c_MagnetRingVertices, Overlay::c_MagnetRadius}}) {
    const std::vector<t_Vec3> ring = Overlay::ring(c.count, c.radius);
    ASSERT_EQ(int(ring.size()), c.count);
    EXPECT_EQ(ring.front().x, c.radius);
    EXPECT_EQ(ring.front().y, 0.0f);
    // The closing point is part of the count, so a line strip through the ring closes by itself
    // with count - 1 segments. It is compared with a tolerance because the angle of a full turn is
    // rounded, whereas the first point is exact.
    expectNear(ring.back(), ring.front(), 1e-6f);
    for (const t_Vec3 &p : ring) {
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), c.radius, 1e-5f);
      EXPECT_EQ(p.z, 0.0f);
    }
  }
}

// The first normal has length 2 on purpose: the points must come back at distance 5, so the
// normal's length must not scale the circle.
TEST(Circle, LiesInThePlanePerpendicularToTheNormal)
{
  // Normal (0, 0, 2): the frame is u = (1, 0, 0), v = (0, 1, 0).
  const t_Matrix M = Overlay::circleModel(t_Vec3(0, 0, 0), t_Vec3(0, 0, 2));
  expectNear(apply(M, t_Vec3(5, 0, 0)), t_Vec3(5, 0, 0), 1e-6f);
  expectNear(apply(M, t_Vec3(0, 5, 0)), t_Vec3(0, 5, 0), 1e-6f);
  // Any normal: the ring's points stay at the radius from the centre, in
  // the plane through it.
  const t_Vec3 centre(3, -2, 7), normal(0.3f, -0.5f, 0.8f);
  const t_Matrix M2 = Overlay::circleModel(centre, normal);
  for (const t_Vec3 &p : Overlay::ring(Overlay::c_CircleVertices, 4.0f)) {
    const t_Vec3 q = apply(M2, p);
    const t_Vec3 d(q.x - centre.x, q.y - centre.y, q.z - centre.z);
    // The dot product with the normal is zero for a point in the plane. This normal is not
    // normalised, but its length is about 0.99, so the tolerance is practically a distance.
    EXPECT_NEAR(d.x * normal.x + d.y * normal.y + d.z * normal.z, 0.0f, 1e-5f);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 4.0f, 1e-4f);
  }
}

// Two limits are at work. A normal of length 0.0005 is skipped and one of 0.001 is still drawn,
// but circleModel can refuse a normal that circleDrawable accepts, when its direction gives no
// usable frame.
TEST(Circle, ShortNormalsDrawNothingAndUnframableOnesThrow)
{
  EXPECT_FALSE(Overlay::circleDrawable(t_Vec3(0, 0, 0)));
  EXPECT_FALSE(Overlay::circleDrawable(t_Vec3(0.0005f, 0, 0)));
  EXPECT_TRUE(Overlay::circleDrawable(t_Vec3(0.001f, 0, 0)));
  // Long enough to draw, too short to frame: almost along y.
  EXPECT_THROW(Overlay::circleModel(t_Vec3(0, 0, 0), t_Vec3(0.0f, 0.002f, 0.0f)), LibOrn::Errors::Fatal);
}

TEST(BoxEdges, UnitCubeMapsOntoTheBox)
{
  const std::vector<t_Vec3> edges = Overlay::unitCubeEdges();
  // Two vertices per segment, so 24 vertices are 12 separate lines. The indices checked below fix
  // the order of the list as well as the scaling to the box.
  ASSERT_EQ(edges.size(), 24u);
  const t_Matrix M = Overlay::boxModel(SceneRenderer::t_Box(t_Vec3(0, 0, 0), t_Vec3(10, 20, 30)));
  expectNear(apply(M, edges[0]), t_Vec3(0, 0, 0), 0);
  expectNear(apply(M, edges[1]), t_Vec3(10, 0, 0), 0);
  expectNear(apply(M, edges[10]), t_Vec3(10, 20, 30), 0);
  expectNear(apply(M, edges[11]), t_Vec3(10, 20, 0), 0);
  expectNear(apply(M, edges[22]), t_Vec3(0, 0, 30), 0);
  expectNear(apply(M, edges[23]), t_Vec3(10, 0, 30), 0);
  // Each of the 12 edges once: every segment joins corners one axis apart.
  std::set<std::pair<int, int>> seen;
  for (size_t i = 0; i < edges.size(); i += 2) {
    const t_Vec3 &a = edges[i], &b = edges[i + 1];
    EXPECT_FLOAT_EQ(std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z), 1.0f);
    // Numbers a corner by its coordinates as bits: (1, 0, 1) becomes 1 + 0 + 4 = 5. Putting the
    // smaller number first makes a segment and its reverse the same entry, so a repeated edge
    // would leave fewer than 12 in the set.
    const int ka = int(a.x) + 2 * int(a.y) + 4 * int(a.z), kb = int(b.x) + 2 * int(b.y) + 4 * int(b.z);
    seen.insert(std::make_pair(std::min(ka, kb), std::max(ka, kb)));
  }
  EXPECT_EQ(seen.size(), 12u);
}

TEST(RectangleOutline, ProjectsBackOntoTheRectangleOnBothPlanes)
{
  const t_Matrix P = t_Matrix::perspective(50.0f * c_Pi / 180.0f, 1.25f, 2.0f, 300.0f);
  const t_Matrix V = t_Matrix::lookat(t_Vec3(30, 40, 100), t_Vec3(0, 0, 0), t_Vec3(0, 1, 0));
  float n = 0, f = 0;
  Overlay::nearFar(P, n, f);
  EXPECT_NEAR(n, 2.0f, 1e-4f);
  // The far distance gets a wider tolerance because it is sensitive to rounding: the depth term (f
  // + n) / (f - n) is 302 / 298, about 1.013, and only its small difference from 1 tells how far
  // the plane is.
  EXPECT_NEAR(f, 300.0f, 0.05f);
  const t_Matrix C = P * V;
  const std::vector<t_Vec3> outline =
      Overlay::rectangleOutline(n, f, C, SceneRenderer::t_Rect(t_Vec2(-0.5f, -0.5f), t_Vec2(0.5f, 0.5f)));
  ASSERT_EQ(outline.size(), 24u);
  for (size_t i = 0; i < outline.size(); ++i) {
    const t_Vec3 &p = outline[i];
    const LibOrn::Math::Tuple<float, 4> q = C.mul(LibOrn::Math::Tuple<float, 4>(p.x, p.y, p.z, 1.0f));
    // The sign depends on the corner, so only the magnitude is checked: each corner of the
    // rectangle has both coordinates at 0.5 or -0.5.
    EXPECT_NEAR(std::fabs(q.x / q.w), 0.5f, 1e-3f) << i;
    EXPECT_NEAR(std::fabs(q.y / q.w), 0.5f, 1e-3f) << i;
    // Segments 1-4 near, 5-8 far, 9-12 from near to far.
    const bool nearEnd = i < 8 || (i >= 16 && i % 2 == 0);
    // In OpenGL's normalised coordinates the near plane is at -1 and the far plane at 1. Index 16,
    // for example, starts the ninth segment on the near plane and 17 ends it on the far one.
    EXPECT_NEAR(q.z / q.w, nearEnd ? -1.0f : 1.0f, 2e-3f) << i;
  }
}

TEST(RectangleOutline, SingularClipMatrixThrows)
{
  t_Matrix singular;
  // Zeroing this element of the identity leaves a row of zeros, so the matrix has no inverse to
  // carry the rectangle's corners back into the world.
  singular.at(3, 3) = 0.0f;
  EXPECT_THROW(Overlay::rectangleOutline(1, 10, singular, SceneRenderer::t_Rect()), LibOrn::Errors::Fatal);
}

TEST(ScreenRectangle, BoundsTheProjectedCornersAndIsEmptyForFlatBoxes)
{
  const t_Matrix C = t_Matrix::perspective(1.0f, 1.0f, 1.0f, 100.0f) *
                     t_Matrix::lookat(t_Vec3(0, 0, 50), t_Vec3(0, 0, 0), t_Vec3(0, 1, 0));
  const SceneRenderer::t_Box box(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5));
  const SceneRenderer::t_Rect r = Overlay::screenRectangle(C, box);
  // Seen from z = 50, the face at z = 5 is 45 away and the one at z = -5 is 55 away. As 5/45 is
  // more than 5/55, the near corners alone set the bounds.
  const t_Vec2 nearCorner = project<float>(C, t_Vec3(5, 5, 5)); // the near face is the widest
  EXPECT_FLOAT_EQ(r.maxs.x, nearCorner.x);
  EXPECT_FLOAT_EQ(r.maxs.y, nearCorner.y);
  EXPECT_FLOAT_EQ(r.mins.x, -nearCorner.x);
  // A box without thickness along one axis counts as empty, even though this one would cover an
  // area on screen. The result is an inverted rectangle, mins above maxs, which callers can test
  // for.
  const SceneRenderer::t_Rect flat =
      Overlay::screenRectangle(C, SceneRenderer::t_Box(t_Vec3(0, 0, 0), t_Vec3(1, 1, 0)));
  EXPECT_GT(flat.mins.x, flat.maxs.x);
  EXPECT_GT(flat.mins.y, flat.maxs.y);
}

TEST(CameraLights, FollowTheCamera)
{
  const t_Vec3 eye(10, 20, 30);
  const t_Matrix V = t_Matrix::lookat(eye, t_Vec3(0, 0, 0), t_Vec3(0, 1, 0));
  // The positions come back in world space, so multiplying by the same view matrix must undo the
  // conversion.
  const Dexel::t_Lights lights = SceneRenderer::cameraLights(V);
  // Back in eye space the lights sit at their fixed points, wherever the
  // camera is.
  expectNear(apply(V, lights.position[0]), t_Vec3(0, 200, 0), 1e-3f);
  expectNear(apply(V, lights.position[1]), t_Vec3(200, 0, 0), 1e-3f);
  expectNear(apply(V, lights.position[2]), t_Vec3(-200, 0, 0), 1e-3f);
  expectNear(lights.colour[1], t_Vec3(0.4f, 0.36f, 0.28f), 0);
  EXPECT_EQ(lights.specularExponent[0], 5.0f);
  EXPECT_EQ(lights.specularExponent[2], 7.0f);
  const Dexel::t_Lights moved =
      SceneRenderer::cameraLights(t_Matrix::lookat(t_Vec3(-40, 5, 0), t_Vec3(0, 0, 0), t_Vec3(0, 1, 0)));
  // Light 1 sits 200 to the camera's right: its x is about 200 for the first camera and -40 for
  // the second, so positions that ignored the camera would fail here.
  EXPECT_GT(std::fabs(moved.position[1].x - lights.position[1].x), 1.0f);
}
