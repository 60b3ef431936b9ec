// The processing frustum: depth range, flip flag, processing box and the
// orthographic processing frustums along the three axes.

#include "libcsg_context/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks what a Frustum reports back from the matrices it was given: near and far distances,
// orientation flag and box in millimetres, against values worked out by hand. Each test builds its
// own frustums, so they share no state and need no order. The last test covers the factory that
// fits a cube around a box and turns the view to one of three axes.
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

TEST(Frustum, PerspectiveGivesItsNearAndFarAndNoFlip)
{
  Frustum f;
  f.setPerspective(t_Matrix::perspective(60.0f, 1.0f, 0.1f, 100.0f));
  float n = 0, fa = 0;
  f.getZNearFar(n, fa);
  EXPECT_NEAR(n, 0.1f, 1e-5f);
  EXPECT_NEAR(fa, 100.0f, 1e-2f);
  EXPECT_FALSE(f.m_FlipOrient);
  f.setView(t_Matrix::translation(t_Point(1, 2, 3)));
  EXPECT_FALSE(f.m_FlipOrient); // setView never changes the flag
}

TEST(Frustum, OrthographicAndNaNMatricesFlipWithUnitDepthRange)
{
  Frustum f;
  f.setPerspective(t_Matrix::ortho(-1, 1, -1, 1, 0.5f, 10));
  float n = 0, fa = 0;
  f.getZNearFar(n, fa);
  EXPECT_EQ(n, 1.0f);
  EXPECT_EQ(fa, 1.0f);
  EXPECT_TRUE(f.m_FlipOrient);
  t_Matrix nan;
  // A single NaN entry must lead to the same flag and near value as the orthographic matrix above.
  nan.at(3, 2) = std::numeric_limits<float>::quiet_NaN();
  f.setPerspective(nan);
  EXPECT_TRUE(f.m_FlipOrient);
  f.getZNearFar(n, fa);
  EXPECT_EQ(n, 1.0f);
}

TEST(Frustum, ProcessingBoxOfAConventionalOrthoIsReturnedUnordered)
{
  Frustum f;
  f.setPerspective(t_Matrix::ortho(-2, 4, 0, 3, 1, 11));
  // The corners are -1 and +1 taken back through the projection. For z the scale is -0.2 and the
  // offset -1.2, so -1 comes from z = -1 and +1 from z = -11.
  Frustum::t_Box b = f.getProcessingBoxMM();
  EXPECT_NEAR(b.mins[0], -2, 1e-5);
  EXPECT_NEAR(b.maxs[0], 4, 1e-5);
  EXPECT_NEAR(b.mins[1], 0, 1e-5);
  EXPECT_NEAR(b.maxs[1], 3, 1e-5);
  // A negative z scale maps -1 to the far side: min above max.
  EXPECT_GT(b.mins[2], b.maxs[2]);
}

TEST(FrustumDeathTest, ProcessingBoxOfAPerspectiveIsAPreconditionFailure)
{
  Frustum f;
  f.setPerspective(t_Matrix::perspective(60.0f, 1.0f, 0.1f, 100.0f));
  // The pattern is a regular expression matched against the dying process's error output, hence
  // the escaped parentheses.
  EXPECT_DEATH(f.getProcessingBoxMM(), "mat.at\\(2, 3\\) == 0.0f");
}

// Expected view for one axis argument. The rows are cyclic permutations of x, y, z, so none of the
// views mirrors the scene.
struct t_AxisCase
{
  int axis;
  int rows[3];        // world axis read by view x, y, z
  float translate[3]; // translations of the three rows
};

TEST(Frustum, OrthographicProcessingFrustumFramesTheCubeAlongEachAxis)
{
  const Frustum::t_Box box(t_Point(1, 2, 3), t_Point(11, 17, 33)); // S = 30, centre (6, 9.5, 18)
  // Each translation is S / 2 minus the centre of the world axis that row reads: 15 - 6 = 9 for x,
  // 15 - 9.5 = 5.5 for y, 15 - 18 = -3 for z.
  const t_AxisCase cases[] = {
      {0, {0, 1, 2}, {9, 5.5f, -3}},
      {1, {2, 0, 1}, {-3, 9, 5.5f}},
      {2, {1, 2, 0}, {5.5f, -3, 9}},
  };
  for (const t_AxisCase &c : cases) {
    Frustum f = Frustum::orthographicProcessingFrustum(box, c.axis);
    EXPECT_TRUE(f.m_FlipOrient);
    for (int i = 0; i < 3; ++i) {
      // Scale 2 / S with offset -1 takes view coordinates 0 to 30 onto -1 to 1, which is why the
      // processing box below starts at 0.
      EXPECT_NEAR(f.m_Projection.at(i, i), 2.0f / 30.0f, 1e-6f);
      EXPECT_EQ(f.m_Projection.at(i, 3), -1.0f);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.m_View.at(i, k), k == c.rows[i] ? 1.0f : 0.0f) << "axis " << c.axis << " row " << i;
      }
      EXPECT_NEAR(f.m_View.at(i, 3), c.translate[i], 1e-4f) << "axis " << c.axis << " row " << i;
    }
    Frustum::t_Box pb = f.getProcessingBoxMM();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pb.mins[i], 0.0f, 1e-4f);
      EXPECT_NEAR(pb.maxs[i], 30.0f, 1e-3f);
    }
  }
  // An axis outside 0 to 2 leaves the view at the default matrix.
  Frustum other = Frustum::orthographicProcessingFrustum(box, 3);
  EXPECT_TRUE(other.m_View == t_Matrix());

  // Here x is the longest side: S = 40 and the centre is (20, 5, 10), which gives 0, 15 and 10.
  Frustum flat =
      Frustum::orthographicProcessingFrustum(Frustum::t_Box(t_Point(0, 0, 0), t_Point(40, 10, 20)), 0);
  EXPECT_NEAR(flat.m_View.at(0, 3), 0.0f, 1e-5f);
  EXPECT_NEAR(flat.m_View.at(1, 3), 15.0f, 1e-5f);
  EXPECT_NEAR(flat.m_View.at(2, 3), 10.0f, 1e-5f);
}

} // namespace
