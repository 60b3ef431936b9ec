/*
 * Checks the float quaternion: its storage order x, y, z, w, construction from axis and angle,
 * rotation of points, and products. The rotation cases send the same axis and angle through the
 * quaternion, its matrix and m4x4f::rotation, so the three cannot drift apart in sign or
 * direction. The product tests fix the order of composition: the right operand acts first.
 */
#include "LibOrn/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace LibOrn::Math;

namespace {

// Holds the whole of pi, so a quarter turn is written c_QuarterTurnPi / 2.
const float c_QuarterTurnPi = 3.14159265358979f;

void expectNearQ(const v3f &a, const v3f &b, float tol, const std::string &what)
{
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i], b[i], tol) << what << ", element " << i;
  }
}

} // namespace

TEST(Quaternion, StoresXYZW)
{
  static_assert(sizeof(quatf) == 4 * sizeof(float), "four floats, nothing else");
  // The components use half the angle: for a half turn, sin(pi / 2) = 1 scales the axis and w =
  // cos(pi / 2) = 0.
  const quatf q(V3F(0, 0, 1), c_QuarterTurnPi);
  EXPECT_NEAR(q.z, 1.0f, 1e-7f);
  EXPECT_NEAR(q.w, 0.0f, 1e-7f);
  EXPECT_EQ(quatf(), quatf(0, 0, 0, 1));
  // The axis is normalised: (0, 0, 2) and (0, 0, 1) give the same rotation.
  EXPECT_EQ(quatf(V3F(0, 0, 2), 0.3f), quatf(V3F(0, 0, 1), 0.3f));
}

TEST(Quaternion, RotatesByTheRightHandRule)
{
  struct t_Case
  {
    const char *name;
    v3f axis;
    float angle;
    v3f in;
    v3f out;
  };
  const t_Case cases[] = {
      {"+z, quarter turn, unnormalised axis", V3F(0, 0, 2), c_QuarterTurnPi / 2, V3F(1, 0, 0), V3F(0, 1, 0)},
      {"+x, quarter turn", V3F(1, 0, 0), c_QuarterTurnPi / 2, V3F(0, 1, 0), V3F(0, 0, 1)},
      {"+y, quarter turn", V3F(0, 1, 0), c_QuarterTurnPi / 2, V3F(0, 0, 1), V3F(1, 0, 0)},
      {"-z, quarter turn", V3F(0, 0, -1), c_QuarterTurnPi / 2, V3F(1, 0, 0), V3F(0, -1, 0)},
      {"+z, half turn", V3F(0, 0, 1), c_QuarterTurnPi, V3F(1, 2, 3), V3F(-1, -2, 3)},
      {"diagonal, third of a turn", V3F(1, 1, 1), 2 * c_QuarterTurnPi / 3, V3F(1, 0, 0), V3F(0, 1, 0)},
      {"point on the axis", V3F(1, 1, 1), 1.0f, V3F(2, 2, 2), V3F(2, 2, 2)},
  };
  for (const t_Case &c : cases) {
    const quatf q(c.axis, c.angle);
    expectNearQ(q.transform(c.in), c.out, 1e-6f, c.name);
    expectNearQ(q.toMatrix().mulPoint(c.in), c.out, 1e-6f, std::string(c.name) + " (matrix)");
    expectNearQ(m4x4f::rotation(c.axis, c.angle).mulPoint(c.in), c.out, 1e-6f,
                std::string(c.name) + " (rotation)");
  }
}

TEST(Quaternion, ProductComposesRightOperandFirst)
{
  const quatf q(V3F(0.3f, -1, 2), 0.4f);
  // Applying the same rotation twice doubles its angle, 0.4 to 0.8, about the same axis.
  const quatf qq = q * q;
  const quatf doubled(V3F(0.3f, -1, 2), 0.8f);
  EXPECT_NEAR(qq.x, doubled.x, 1e-6f);
  EXPECT_NEAR(qq.y, doubled.y, 1e-6f);
  EXPECT_NEAR(qq.z, doubled.z, 1e-6f);
  EXPECT_NEAR(qq.w, doubled.w, 1e-6f);

  const quatf aboutZ(V3F(0, 0, 1), c_QuarterTurnPi / 2);
  const quatf aboutX(V3F(1, 0, 0), c_QuarterTurnPi / 2);
  // x -> y (about z), then y -> z (about x).
  expectNearQ((aboutX * aboutZ).transform(V3F(1, 0, 0)), V3F(0, 0, 1), 1e-6f, "z first, then x");
  // x stays (about x), then x -> y (about z).
  expectNearQ((aboutZ * aboutX).transform(V3F(1, 0, 0)), V3F(0, 1, 0), 1e-6f, "x first, then z");
  // Hamilton's rules: i j = k, j i = -k.
  EXPECT_EQ(quatf(1, 0, 0, 0) * quatf(0, 1, 0, 0), quatf(0, 0, 1, 0));
  // Swapping the operands flips the sign, which catches a product written in the wrong order.
  EXPECT_EQ(quatf(0, 1, 0, 0) * quatf(1, 0, 0, 0), quatf(0, 0, -1, 0));
}

TEST(Quaternion, NonUnitQuaternionAlsoScalesBySquaredLength)
{
  const quatf q(0, 0, 0, 2); // identity rotation, length 2
  // transform does not normalise: the squared length 2 * 2 = 4 multiplies the point.
  EXPECT_EQ(q.transform(V3F(1, 2, 3)), V3F(4, 8, 12));
}
