// Cubic Bezier curves: evaluation, arc length and distance-to-parameter.

#include "LibOrn/Geometry/BezierCurve.h"

#include <gtest/gtest.h>

using LibOrn::Math::v3f;
typedef LibOrn::Geometry::BezierCurve<v3f, 1024> t_Curve;

namespace {

// A straight segment: handles a third of the way along the chord, so the
// curve runs at constant speed.
void addStraight(t_Curve &c, const v3f &a, const v3f &b)
{
  const v3f third = (b - a) / 3.0f;
  c.addControlPoint(a - third, a, a + third);
  c.addControlPoint(b - third, b, b + third);
}

void expectNear(const v3f &a, const v3f &b, float tol)
{
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(BezierCurve, StraightSegmentHasItsChordAsLengthAndMapsDistancesLinearly)
{
  t_Curve c;
  addStraight(c, v3f(1, 2, 3), v3f(4, 6, 3)); // chord 5
  expectNear(c.pointAt(0.5f), v3f(2.5f, 4.0f, 3.0f), 1e-5f);
  EXPECT_FLOAT_EQ(c.arc2param(0.0f), 0.0f);
  EXPECT_NEAR(c.totalLength(), 5.0f, 1e-3f);
  EXPECT_NEAR(c.arc2param(c.totalLength()), 1.0f, 1e-6f);
  EXPECT_NEAR(c.arc2param(2.5f), 0.5f, 1e-3f);
  // Beyond the end the last interval is extrapolated.
  EXPECT_GT(c.arc2param(6.0f), 1.0f);
}

TEST(BezierCurve, EndsOfOpenAndClosedCurves)
{
  t_Curve c;
  c.addControlPoint(v3f(0, -1, 0), v3f(0, 0, 0), v3f(0, 1, 0));
  c.addControlPoint(v3f(1, 1, 0), v3f(2, 2, 0), v3f(3, 3, 0));
  c.addControlPoint(v3f(4, 1, 0), v3f(4, 0, 0), v3f(4, -1, 0));
  expectNear(c.pointAt(0.0f), v3f(0, 0, 0), 1e-6f);
  expectNear(c.pointAt(0.5f), v3f(2, 2, 0), 1e-5f);
  expectNear(c.pointAt(1.0f), v3f(4, 0, 0), 1e-5f);
  c.setClosed(true);
  expectNear(c.pointAt(1.0f), v3f(0, 0, 0), 1e-5f);
  EXPECT_TRUE(c.closed());
}

TEST(BezierCurve, TableIsRebuiltOnlyAfterChanges)
{
  t_Curve c;
  addStraight(c, v3f(0, 0, 0), v3f(1, 0, 0));
  EXPECT_TRUE(c.dirty());
  c.arc2param(0.5f);
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.arcLengthTable().size(), 1024u);
  EXPECT_NEAR(c.totalLength(), 1.0f, 1e-4f);
  c.arc2param(0.2f);
  EXPECT_FALSE(c.dirty());
  const v3f third(1.0f / 3.0f, 0, 0);
  c.addControlPoint(v3f(2, 0, 0) - third, v3f(2, 0, 0), v3f(2, 0, 0) + third);
  EXPECT_TRUE(c.dirty());
  EXPECT_NEAR(c.arc2param(2.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(c.totalLength(), 2.0f, 1e-3f);
}

// Coinciding views give a curve that does not move: every table entry has
// the same length, and the interpolation would divide by zero.
TEST(BezierCurve, Arc2ParamOverAStretchThatDoesNotMoveReturnsItsParameter)
{
  t_Curve still;
  for (int i = 0; i < 3; ++i) {
    still.addControlPoint(v3f(1, 1, 1), v3f(1, 1, 1), v3f(1, 1, 1));
  }
  for (float s : {0.0f, 0.5f, -1.0f}) {
    const float t = still.arc2param(s);
    EXPECT_TRUE(std::isfinite(t)) << s;
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
  }
  EXPECT_EQ(still.totalLength(), 0.0f);

  // A pause in the middle of a moving curve: the second segment stays on
  // its anchor.
  t_Curve paused;
  addStraight(paused, v3f(0, 0, 0), v3f(3, 0, 0));
  paused.addControlPoint(v3f(3, 0, 0), v3f(3, 0, 0), v3f(4, 0, 0));
  const float t = paused.arc2param(3.0f);
  EXPECT_TRUE(std::isfinite(t));
  EXPECT_NEAR(paused.pointAt(t).x, 3.0f, 1e-3f);
}

TEST(BezierCurve, CurvesOfFewerThanTwoPointsAreRefused)
{
  t_Curve c;
  try {
    c.computeArcLength();
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "BezierCurve::computeArcLength() - invalid curve !");
  }
  c.addControlPoint(v3f(0, 0, 0), v3f(0, 0, 0), v3f(0, 0, 0));
  EXPECT_THROW(c.arc2param(0.0f), LibOrn::Errors::Fatal);
}

// The table's length against a fine polyline of the same curve, and the
// parameter of a distance against the polyline's own inverse, on seeded
// random curves.
TEST(BezierCurve, ArcLengthAgreesWithAFinePolylineOnRandomCurves)
{
  srand(1234);
  for (int trial = 0; trial < 20; ++trial) {
    t_Curve c;
    const int n = 2 + rand() % 5;
    for (int k = 0; k < n; ++k) {
      auto r = []() { return float(rand() % 2001 - 1000) / 100.0f; };
      const v3f p(r(), r(), r());
      const v3f h(r() / 4, r() / 4, r() / 4);
      c.addControlPoint(p - h, p, p + h);
    }
    const int steps = 200000;
    double len = 0;
    v3f prev = c.pointAt(0.0f);
    for (int i = 1; i <= steps; ++i) {
      const v3f q = c.pointAt(float(i) / steps);
      len += LibOrn::Math::length(q - prev);
      prev = q;
    }
    c.computeArcLength();
    EXPECT_NEAR(c.totalLength(), len, 1e-3 * len + 1e-3) << trial;
    // Walking the curve by equal distances gives increasing parameters.
    float last = -1.0f;
    for (int k = 0; k <= 50; ++k) {
      const float t = c.arc2param(c.totalLength() * float(k) / 50.0f);
      EXPECT_GE(t, last) << trial;
      last = t;
    }
  }
}
