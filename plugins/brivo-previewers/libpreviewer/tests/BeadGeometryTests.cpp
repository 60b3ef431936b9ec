// The bead shapes of the track pieces: flattened radius, its clamp, the
// bounded bisection, and the cut planes.

#include "plugins/brivo-previewers/libpreviewer/BeadGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nubo;
typedef LibOrn::Math::Tuple<float, 3> V3;
typedef LibOrn::Math::Tuple<float, 2> V2;

namespace {

// The flattened radius in double precision (the exact root).
double exactSquashedRadius(double r, double t)
{
  double lo = t, hi = 10.0 * r;
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi), k = m - t;
    const double seg = m * m * std::acos((m - k) / m) - (m - k) * std::sqrt(2.0 * m * k - k * k);
    (M_PI * m * m - 2.0 * seg > M_PI * r * r ? hi : lo) = m;
  }
  return hi;
}

} // namespace

TEST(BeadGeometry, AFlattenedBeadKeepsItsAreaBetweenTwoCuts)
{
  t_V4 sphere;
  V2 heights;
  beadSphere(V3(1.0f, 2.0f, 3.0f), 0.4f, 0.2f, sphere, heights);
  const double r = std::sqrt(0.08 / M_PI);
  EXPECT_NEAR(r, 0.1596, 1e-4);
  EXPECT_NEAR(sphere[3], exactSquashedRadius(r, 0.1), 1e-6);
  EXPECT_NEAR(sphere[3], 0.2083, 1e-4);
  EXPECT_FLOAT_EQ(heights[0], 0.1f);
  EXPECT_FLOAT_EQ(heights[1], 0.1f);
  // A wider, flatter bead of the same area is clamped to 2 r.
  beadSphere(V3(0.0f), 0.8f, 0.1f, sphere, heights);
  EXPECT_NEAR(sphere[3], 2.0 * r, 1e-6);
  // A round bead: half its width, no cuts.
  beadSphere(V3(0.0f), 0.3f, -1.0f, sphere, heights);
  EXPECT_FLOAT_EQ(sphere[3], 0.15f);
  EXPECT_EQ(heights, V2(-1.0f, -1.0f));
}

TEST(BeadGeometry, TheBisectionStopsAfterSixtyFourStepsWhereFloatsCannotNarrow)
{
  int steps = 0;
  diskSquashedRadius(std::sqrt(0.08f / 3.14159265f), 0.1f, &steps);
  EXPECT_LT(steps, 64);
  // A squashed radius of some 20 mm: the bracket stays wider than 1e-6.
  const float big = diskSquashedRadius(std::sqrt(40.0f * 20.0f / 3.14159265f), 10.0f, &steps);
  EXPECT_EQ(steps, 64);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_GT(big, 10.0f);
}

TEST(BeadGeometry, CutPlanesBoundTheBeadAndVanishForRoundBeadsAndVerticalAxes)
{
  t_V4 s0, s1, top, bottom;
  V2 h0, h1;
  beadSphere(V3(0.0f, 0.0f, 0.0f), 0.4f, 0.2f, s0, h0);
  beadSphere(V3(2.0f, 0.0f, 0.0f), 0.4f, 0.2f, s1, h1);
  clipPlanes(s0, s1, h0, h1, top, bottom);
  auto side = [](const t_V4 &p, const V3 &x) { return p[0] * x[0] + p[1] * x[1] + p[2] * x[2] + p[3]; };
  EXPECT_LT(side(top, V3(1.0f, 0.0f, 0.09f)), 0.0f);
  EXPECT_GT(side(top, V3(1.0f, 0.0f, 0.11f)), 0.0f);
  EXPECT_LT(side(bottom, V3(1.0f, 0.0f, -0.09f)), 0.0f);
  EXPECT_GT(side(bottom, V3(1.0f, 0.0f, -0.11f)), 0.0f);
  // A ray along the axis runs from cap to cap; a vertical ray through the
  // middle enters at the top cut and leaves at the bottom cut.
  const LibOrn::Math::Tuple<float, 2> along =
      rayPieceInterval(V3(-5.0f, 0.0f, 0.0f), V3(1.0f, 0.0f, 0.0f), s0, s1, top, bottom);
  EXPECT_NEAR(along[0], 5.0f - s0[3], 1e-4f);
  EXPECT_NEAR(along[1], 7.0f + s1[3], 1e-4f);
  const LibOrn::Math::Tuple<float, 2> above =
      rayPieceInterval(V3(1.0f, 0.0f, 5.0f), V3(0.0f, 0.0f, -1.0f), s0, s1, top, bottom);
  EXPECT_NEAR(above[0], 4.9f, 1e-4f);
  EXPECT_NEAR(above[1], 5.1f, 1e-4f);
  beadSphere(V3(0.0f, 0.0f, 1.0f), 0.4f, 0.2f, s1, h1);
  clipPlanes(s0, s1, h0, h1, top, bottom);
  EXPECT_EQ(top, t_V4(0.0f));
  EXPECT_EQ(bottom, t_V4(0.0f));
  beadSphere(V3(0.0f), 0.4f, -1.0f, s0, h0);
  beadSphere(V3(2.0f, 0.0f, 0.0f), 0.4f, 0.2f, s1, h1);
  clipPlanes(s0, s1, h0, h1, top, bottom);
  EXPECT_EQ(top, t_V4(0.0f));
}
