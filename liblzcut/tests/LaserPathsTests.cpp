// Laser paths of one slice: the offset by half the beam, closed paths in
// millimetres, brush order, speeds and powers; checked on boxes and on
// seeded random convex polygons by distances to the input outline.

#include "liblzcut/LaserPaths.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

ClipperLib::Path laserRect(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1, ClipperLib::cInt y1,
                           bool ccw)
{
  ClipperLib::Path p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!ccw) {
    std::reverse(p.begin(), p.end());
  }
  return p;
}

struct t_LaserBox
{
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

t_LaserBox laserBoxOf(const s_laser_path &p)
{
  t_LaserBox b;
  for (const auto &q : p.points) {
    b.x0 = std::min(b.x0, q.x);
    b.y0 = std::min(b.y0, q.y);
    b.x1 = std::max(b.x1, q.x);
    b.y1 = std::max(b.y1, q.y);
  }
  return b;
}

// Distance from q to the segment ab.
double laserSegmentDistance(double qx, double qy, double ax, double ay, double bx, double by)
{
  const double dx = bx - ax, dy = by - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((qx - ax) * dx + (qy - ay) * dy) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(qx - (ax + t * dx), qy - (ay + t * dy));
}

} // namespace

TEST(LaserPaths, BoxGrowsByHalfTheBeamOnEverySide)
{
  MetricsLzcut m; // 0.025 mm per unit, beam 0.1 mm
  std::map<int, ClipperLib::Paths> slice;
  slice[0] = {laserRect(0, 0, 800, 400, true)}; // 20 x 10 mm
  const std::vector<s_laser_path> paths = buildLaserPaths(slice, m);
  ASSERT_EQ(paths.size(), 1u);
  const s_laser_path &p = paths[0];
  EXPECT_EQ(p.points.size(), 5u); // four corners (mitred) and the closing copy
  EXPECT_EQ(p.points.front().x, p.points.back().x);
  EXPECT_EQ(p.points.front().y, p.points.back().y);
  const t_LaserBox b = laserBoxOf(p);
  EXPECT_NEAR(b.x0, -0.05f, 1e-5f);
  EXPECT_NEAR(b.y0, -0.05f, 1e-5f);
  EXPECT_NEAR(b.x1, 20.05f, 1e-5f);
  EXPECT_NEAR(b.y1, 10.05f, 1e-5f);
  EXPECT_EQ(p.speed, 5.0f);
  EXPECT_EQ(p.power, 1.0f);
}

TEST(LaserPaths, HolesShrinkByHalfTheBeam)
{
  MetricsLzcut m;
  m.beam_diameter_mm = 0.2f;
  std::map<int, ClipperLib::Paths> slice;
  // Either orientation of the outer contour: Clipper orients by the outermost.
  for (bool ccw : {true, false}) {
    slice[0] = {laserRect(0, 0, 800, 800, ccw), laserRect(200, 200, 600, 600, !ccw)};
    const std::vector<s_laser_path> paths = buildLaserPaths(slice, m);
    ASSERT_EQ(paths.size(), 2u);
    t_LaserBox outer = laserBoxOf(paths[0]), inner = laserBoxOf(paths[1]);
    if (outer.x1 - outer.x0 < inner.x1 - inner.x0) {
      std::swap(outer, inner);
    }
    EXPECT_NEAR(outer.x1 - outer.x0, 20.2f, 1e-4f);
    EXPECT_NEAR(inner.x1 - inner.x0, 9.8f, 1e-4f);
    EXPECT_NEAR(inner.x0, 5.1f, 1e-4f);
  }
}

TEST(LaserPaths, BrushesComeInAscendingOrderWithTheirSpeedAndPower)
{
  MetricsLzcut m;
  m.m_Brushes[3].speed_multiplier = 2.0f;
  m.m_Brushes[3].power_multiplier = 0.5f;
  m.cut_speed_mm_per_sec = 4.0f;
  std::map<int, ClipperLib::Paths> slice;
  slice[3] = {laserRect(0, 0, 100, 100, true)};
  slice[1] = {laserRect(200, 0, 300, 100, true)};
  slice[2] = {}; // nothing left of this brush: no path
  const std::vector<s_laser_path> paths = buildLaserPaths(slice, m);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].speed, 4.0f);
  EXPECT_EQ(paths[0].power, 1.0f);
  EXPECT_GT(paths[0].points[0].x, 4.0f); // brush 1's square lies right of 5 mm
  EXPECT_EQ(paths[1].speed, 8.0f);
  EXPECT_EQ(paths[1].power, 0.5f);
}

TEST(LaserPaths, RefusesANonPositiveStepAndBrushesOutOfRange)
{
  MetricsLzcut m;
  std::map<int, ClipperLib::Paths> slice;
  slice[0] = {laserRect(0, 0, 100, 100, true)};
  m.xy_mm_per_pixel = 0.0f;
  EXPECT_THROW(buildLaserPaths(slice, m), LibOrn::Errors::Fatal);
  m.xy_mm_per_pixel = std::nanf("");
  EXPECT_THROW(buildLaserPaths(slice, m), LibOrn::Errors::Fatal);
  m.xy_mm_per_pixel = 0.025f;
  slice[256] = slice[0];
  EXPECT_THROW(buildLaserPaths(slice, m), LibOrn::Errors::Fatal);
}

// Random convex polygons: the cut runs outside the part, at least half a
// beam from its outline and, mitres included, at most a full beam.
TEST(LaserPaths, RandomConvexPolygonsAreCutHalfABeamOutside)
{
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> angle(0, 2 * M_PI), radius(100, 2000);
  MetricsLzcut m;
  m.beam_diameter_mm = 0.3f; // 6 units of 0.025 mm each side
  const double d = 0.15;
  for (int round = 0; round < 40; ++round) {
    std::vector<double> angles(3 + rng() % 12);
    for (double &a : angles) {
      a = angle(rng);
    }
    std::sort(angles.begin(), angles.end());
    const double r = radius(rng);
    ClipperLib::Path poly;
    for (double a : angles) {
      poly.push_back(
          {ClipperLib::cInt(std::lround(r * std::cos(a))), ClipperLib::cInt(std::lround(r * std::sin(a)))});
    }
    if (std::fabs(ClipperLib::Area(poly)) < 1000) {
      continue;
    }
    std::map<int, ClipperLib::Paths> slice;
    slice[0] = {poly};
    const std::vector<s_laser_path> paths = buildLaserPaths(slice, m);
    ASSERT_EQ(paths.size(), 1u) << round;
    const s_laser_path &p = paths[0];
    ClipperLib::Path cut;
    for (const auto &q : p.points) {
      cut.push_back({ClipperLib::cInt(std::lround(q.x / 0.025)), ClipperLib::cInt(std::lround(q.y / 0.025))});
    }
    for (const ClipperLib::IntPoint &v : poly) {
      EXPECT_EQ(ClipperLib::PointInPolygon(v, cut), 1) << round;
    }
    for (const auto &q : p.points) {
      double nearest = 1e18;
      for (size_t i = 0; i < poly.size(); ++i) {
        const ClipperLib::IntPoint &a = poly[i], &b = poly[(i + 1) % poly.size()];
        nearest = std::min(
            nearest, laserSegmentDistance(q.x, q.y, a.X * 0.025, a.Y * 0.025, b.X * 0.025, b.Y * 0.025));
      }
      // One unit of rounding either way.
      EXPECT_GE(nearest, d - 0.025 * 1.5) << round;
      EXPECT_LE(nearest, 2 * d + 0.025 * 1.5) << round;
    }
  }
}
