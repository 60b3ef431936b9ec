/*
 * Checks the 4x4 float matrix: storage, products, determinants, inverses and the builders for
 * rotation, projection and view. Points are treated as columns, so translation sits in the last
 * column and the right operand of a product acts first. Results in whole numbers are compared
 * exactly, while those that involve rounding go through expectNear or EXPECT_NEAR. counting()
 * serves twice: its elements all differ, which exposes swapped indices, and it is singular.
 */
#include "LibOrn/Math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace LibOrn::Math;

namespace {

const float c_Pi = 3.14159265358979f;

// The tolerance is absolute and applies to each element. The index in the message counts row by
// row, so element 7 is row 1, column 3.
void expectNear(const m4x4f &a, const m4x4f &b, float tol, const std::string &what)
{
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(a.data()[i], b.data()[i], tol) << what << ", element " << i;
  }
}

void expectNear(const v3f &a, const v3f &b, float tol, const std::string &what)
{
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i], b[i], tol) << what << ", element " << i;
  }
}

// Row by row: 1 2 3 4 / 5 6 7 8 / ...
m4x4f counting()
{
  float v[16];
  for (int i = 0; i < 16; ++i) {
    v[i] = float(i + 1);
  }
  return m4x4f(v);
}

} // namespace

TEST(Matrix4x4, StoresRowByRow)
{
  const m4x4f m = counting();
  // Indices are row, then column, and counting() holds 4 * row + column + 1: at(3, 2) is 12 + 2 +
  // 1 = 15.
  EXPECT_EQ(m.at(0, 3), 4.0f);
  EXPECT_EQ(m[1][0], 5.0f);
  EXPECT_EQ(m.at(3, 2), 15.0f);
  const m4x4f t = m4x4f::translation(V3F(7, 8, 9));
  EXPECT_EQ(t.data()[3], 7.0f);
  EXPECT_EQ(t.data()[7], 8.0f);
  EXPECT_EQ(t.data()[11], 9.0f);
  EXPECT_EQ(m4x4f(), m4x4f::identity());
  EXPECT_EQ(m.transpose().at(3, 0), 4.0f);
}

TEST(Matrix4x4, ProductIsRowTimesColumn)
{
  const m4x4f a = counting();
  const m4x4f b = counting().transpose();
  // (a x a^T)(r, c) = row r . row c.
  const m4x4f p = a * b;
  EXPECT_EQ(p.at(0, 0), 30.0f);  // 1+4+9+16
  EXPECT_EQ(p.at(0, 1), 70.0f);  // 5+12+21+32
  EXPECT_EQ(p.at(3, 3), 846.0f); // 169+196+225+256
  EXPECT_EQ(p.at(2, 1), 278.0f); // 45+60+77+96
  EXPECT_EQ(a * m4x4f(), a);
  EXPECT_EQ(m4x4f() * a, a);
}

TEST(Matrix4x4, ProductAppliesTheRightOperandFirst)
{
  const m4x4f t = m4x4f::translation(V3F(10, 0, 0));
  const m4x4f s = m4x4f::scale(2.0f);
  const v3f p = V3F(1, 2, 3);
  // The scale gives (2, 4, 6) and the translation adds 10 to x. In the other order x is (1 + 10) *
  // 2 = 22.
  EXPECT_EQ((t * s).mulPoint(p), V3F(12, 4, 6)) << "scale, then translate";
  EXPECT_EQ((s * t).mulPoint(p), V3F(22, 4, 6)) << "translate, then scale";
  EXPECT_EQ((t * s).mulPoint(p), t.mulPoint(s.mulPoint(p)));
}

TEST(Matrix4x4, MulPointIgnoresTheBottomRow)
{
  // The upper three rows stay those of the identity, so points must come back unchanged. A
  // division by w would show: for (1, 2, 3) the bottom row gives 5 - 4 + 7 = 8.
  m4x4f m;
  m.at(3, 0) = 5.0f;
  m.at(3, 1) = -2.0f;
  m.at(3, 3) = 7.0f;
  const v3f pts[] = {V3F(0, 0, 0), V3F(1, 2, 3), V3F(-4, 0.5f, 100)};
  for (const v3f &p : pts) {
    EXPECT_EQ(m.mulPoint(p), p);
  }
  EXPECT_EQ(counting().mulPoint(V3F(1, 1, 1)), V3F(10, 26, 42));
  // Unlike mulPoint, mulVector leaves out the translation column.
  EXPECT_EQ(m4x4f::translation(V3F(1, 1, 1)).mulVector(V3F(1, 2, 3)), V3F(1, 2, 3));
}

TEST(Matrix4x4, Determinant)
{
  EXPECT_EQ(m4x4f().det(), 1.0f);
  // Successive rows differ by 4 in each column, so row 0 - 2 * row 1 + row 2 is zero and the rows
  // are dependent.
  EXPECT_EQ(counting().det(), 0.0f);
  EXPECT_EQ(m4x4f::scale(V3F(2, 3, 4)).det(), 24.0f);
  // Expansion along row 0: 2 * minor(0, 0) - 1 * minor(0, 3) = 2 * 1 - 6.
  EXPECT_EQ(m4x4f(2, 0, 0, 1, 0, 1, 3, 0, 1, 0, 1, 0, 0, 2, 0, 1).det(), -4.0f);
  // Here 2 * 3 - 6: singular though no row or column is zero.
  EXPECT_EQ(m4x4f(2, 0, 0, 1, 0, 1, 3, 0, 1, 0, 1, 0, 0, 2, 0, 3).det(), 0.0f);
}

TEST(Matrix4x4, InverseCases)
{
  struct t_Case
  {
    const char *name;
    m4x4f m;
    m4x4f expected;
  };
  const t_Case cases[] = {
      {"identity", m4x4f(), m4x4f()},
      {"translation", m4x4f::translation(V3F(1, -2, 3)), m4x4f::translation(V3F(-1, 2, -3))},
      {"scale", m4x4f::scale(V3F(2, 4, 0.5f)), m4x4f::scale(V3F(0.5f, 0.25f, 2))},
      {"rotation", m4x4f::rotation(V3F(1, 1, 0), 0.7f), m4x4f::rotation(V3F(1, 1, 0), -0.7f)},
  };
  for (const t_Case &c : cases) {
    expectNear(c.m.inverse(), c.expected, 1e-6f, c.name);
  }
  // Expansion along row 0 gives 2 * 1 - 1 * 5 = -3. No simple builder describes this inverse, so
  // it is checked by multiplying from both sides.
  const m4x4f m(2, 0, 0, 1, 0, 1, 3, 0, 1, 0, 1, 0, 0, 2, 1, 1); // det -3
  EXPECT_EQ(m.det(), -3.0f);
  expectNear(m * m.inverse(), m4x4f(), 1e-6f, "m x inverse(m)");
  expectNear(m.inverse() * m, m4x4f(), 1e-6f, "inverse(m) x m");
}

TEST(Matrix4x4, SingularInverseThrowsAndLeavesTheMatrix)
{
  struct t_Case
  {
    const char *name;
    m4x4f m;
  };
  // det = 1e-20: far below the 1e-18 limit though every element is fine.
  const t_Case cases[] = {
      {"det 1e-20", m4x4f::scale(V3F(1e-10f, 1e-10f, 1.0f))},
      {"zero", m4x4f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"dependent rows", counting()},
  };
  for (const t_Case &c : cases) {
    const m4x4f before = c.m;
    try {
      c.m.inverse();
      // Reached only when inverse() returns. The failure is recorded without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << c.name << ": no throw";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_STREQ(e.message(), "Matrix4x4::inverse - nul determinant") << c.name;
    }
    EXPECT_EQ(c.m, before) << c.name;
  }
  // det = 1e-16: small but above the limit.
  EXPECT_NO_THROW(m4x4f::scale(V3F(1e-8f, 1e-8f, 1.0f)).inverse());
}

TEST(Matrix4x4, RotationFollowsTheRightHandRule)
{
  // The axis has length 5 on purpose: the builder must normalise it, or the turned point would not
  // have length 1.
  const m4x4f rz = m4x4f::rotation(V3F(0, 0, 5), c_Pi / 2);
  expectNear(rz.mulPoint(V3F(1, 0, 0)), V3F(0, 1, 0), 1e-6f, "+z turns +x to +y");
  const m4x4f rx = m4x4f::rotation(V3F(1, 0, 0), c_Pi / 2);
  expectNear(rx.mulPoint(V3F(0, 1, 0)), V3F(0, 0, 1), 1e-6f, "+x turns +y to +z");
  const m4x4f ry = m4x4f::rotation(V3F(0, 1, 0), c_Pi / 2);
  expectNear(ry.mulPoint(V3F(0, 0, 1)), V3F(1, 0, 0), 1e-6f, "+y turns +z to +x");
  EXPECT_NEAR(rz.det(), 1.0f, 1e-6f);
}

TEST(Matrix4x4, ProjectionsMatchTheOpenGLConventions)
{
  const float n = 0.5f, f = 100.0f;
  const m4x4f p = m4x4f::perspective(c_Pi / 3, 1.5f, n, f);
  EXPECT_EQ(p.at(3, 2), -1.0f);
  // Near and far are recovered from the matrix as the renderers do.
  EXPECT_NEAR(p.at(2, 3) / (p.at(2, 2) - 1), n, 1e-5f);
  // The tolerance is wider here because p(2, 2) + 1 is only about -0.01, the difference of two
  // nearly equal numbers, which magnifies rounding.
  EXPECT_NEAR(p.at(2, 3) / (p.at(2, 2) + 1), f, 1e-2f);
  // mul keeps w, which mulPoint would drop. With the bottom row (0, 0, -1, 0), w is 0.5 and the
  // near plane lands on -1 after the division.
  const v4f nearPt = p.mul(V4F(0, 0, -n, 1));
  EXPECT_NEAR(nearPt.z / nearPt.w, -1.0f, 1e-5f);

  const m4x4f o = m4x4f::ortho(-2, 2, -1, 1, 1, 3);
  // The view looks along -z, so the far distance 3 is the plane z = -3 and maps to +1, while z =
  // -1 maps to -1.
  EXPECT_EQ(o.mulPoint(V3F(2, 1, -3)), V3F(1, 1, 1));
  EXPECT_EQ(o.mulPoint(V3F(-2, -1, -1)), V3F(-1, -1, -1));

  const m4x4f v = m4x4f::lookat(V3F(0, 0, 5), V3F(0, 0, 0), V3F(0, 1, 0));
  expectNear(v.mulPoint(V3F(0, 0, 0)), V3F(0, 0, -5), 1e-6f, "target ahead on -z");
  // Relative to the eye at (0, 0, 5) this point is (1, 0, 0), and the view does not turn it.
  expectNear(v.mulPoint(V3F(1, 0, 5)), V3F(1, 0, 0), 1e-6f, "x stays right");
}
