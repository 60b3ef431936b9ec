// Polygon triangulation by the GLU tessellator: winding rules, holes,
// errors, and area on the perforated plate and random polygons.

#include "PerforatedPlate.h"

#include "LibOrn/GLHelpers/Triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using LibOrn::GLHelpers::t_triangulate_nfo;
using LibOrn::GLHelpers::triangulate;
using LibOrn::Math::v2i;
using LibOrn::Math::v4d;
using PerforatedPlate::t_Contours;

namespace {

// Half the cross product of the edges from t[0], positive when counter-clockwise: (0,0), (10,0),
// (10,10) gives 0.5 * (10 * 10 - 10 * 0) = 50.
double signedArea(const std::vector<v4d> &t)
{
  return 0.5 * ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y));
}

// Structure every result has: three vertices per triangle, each an input
// point with zero third and fourth components.  Returns the summed
// absolute area.
double checkedArea(const t_triangulate_nfo &r, const t_Contours &in)
{
  std::set<std::pair<double, double>> points;
  for (const auto &c : in) {
    for (const v2i &p : c) {
      points.insert(std::make_pair(double(p.x), double(p.y)));
    }
  }
  double area = 0;
  for (const auto &t : r.triangles) {
    EXPECT_EQ(t.size(), 3u);
    // EXPECT_EQ does not stop the function, so a triangle of another size is skipped before
    // signedArea indexes t[2].
    if (t.size() != 3) {
      continue;
    }
    for (const v4d &v : t) {
      EXPECT_EQ(v.z, 0.0);
      EXPECT_EQ(v.w, 0.0);
      EXPECT_TRUE(points.count(std::make_pair(v.x, v.y)) == 1) << v.x << "," << v.y;
    }
    // Absolute values let clockwise triangles count too, and overlapping ones add up instead of
    // cancelling, so an overlap shows as too much area.
    area += std::fabs(signedArea(t));
  }
  return area;
}

t_Contours square(int x0, int y0, int size, bool ccw)
{
  std::vector<v2i> s = {v2i(x0, y0), v2i(x0 + size, y0), v2i(x0 + size, y0 + size), v2i(x0, y0 + size)};
  if (!ccw) {
    std::reverse(s.begin(), s.end());
  }
  return {s};
}

t_Contours join(t_Contours a, const t_Contours &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

TEST(Triangulate, WindingRulesAndHoles)
{
  struct t_Case
  {
    const char *name;
    t_Contours contours;
    int rule;
    bool ok;
    size_t triangles;
    double area;
  };
  // The rows use 1 and 5 for the positive rule, 0 and -1 for the negative one. The ring has area
  // 100 - 16 = 84. The nested squares stay filled because the inner winding number is 2, still
  // positive. The crossing squares meet at (10,5) and (5,10), which are not input points, and
  // triangulate reports failure.
  const t_Case cases[] = {
      {"nothing", {}, 1, false, 0, 0},
      {"empty contours", {{}, {}}, 1, false, 0, 0},
      {"ccw square, positive", square(0, 0, 10, true), 1, true, 2, 100},
      {"ccw square, negative", square(0, 0, 10, true), 0, true, 0, 0},
      {"cw square, negative", square(0, 0, 10, false), -1, true, 2, 100},
      {"cw square, positive", square(0, 0, 10, false), 5, true, 0, 0},
      {"square with a hole", join(square(0, 0, 10, true), square(3, 3, 4, false)), 1, true, 8, 84},
      {"hole outside the winding", join(square(0, 0, 10, true), square(3, 3, 4, false)), 0, true, 0, 0},
      {"two disjoint squares", join(square(0, 0, 2, true), square(5, 5, 3, true)), 1, true, 4, 13},
      {"nested, same orientation", join(square(0, 0, 10, true), square(3, 3, 4, true)), 1, true, 0, 100},
      {"crossing contours", join(square(0, 0, 10, true), square(5, 5, 10, true)), 1, false, 0, 0},
  };
  for (const t_Case &c : cases) {
    t_triangulate_nfo r;
    r.triangles.resize(3); // replaced
    EXPECT_EQ(triangulate(c.contours, r, c.rule), c.ok) << c.name;
    // The inner square bounds no region here, so the number of triangles is left open and only the
    // area is checked.
    if (std::string(c.name) != "nested, same orientation") {
      EXPECT_EQ(r.triangles.size(), c.triangles) << c.name;
    }
    EXPECT_NEAR(checkedArea(r, c.contours), c.area, 1e-9) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(r.vertices.empty()) << c.name;
    }
  }
}

TEST(Triangulate, RingCoversNoPointOfTheHole)
{
  const t_Contours ring = join(square(0, 0, 10, true), square(3, 3, 4, false));
  t_triangulate_nfo r;
  ASSERT_TRUE(triangulate(ring, r, 1));
  EXPECT_EQ(r.vertices.size(), 8u);
  for (const auto &t : r.triangles) {
    const double cx = (t[0].x + t[1].x + t[2].x) / 3, cy = (t[0].y + t[1].y + t[2].y) / 3;
    // A triangle's centroid lies strictly inside it, so one lying in the hole, which spans 3 to 7
    // on both axes, would be caught.
    EXPECT_FALSE(cx > 3 && cx < 7 && cy > 3 && cy < 7) << cx << "," << cy;
    EXPECT_GT(signedArea(t), 0.0); // counter-clockwise seen from +z
  }
}

TEST(Triangulate, PerforatedPlateAreaIsTheOutlineLessTheHoles)
{
  const t_Contours plate = PerforatedPlate::slice(32);
  long long doubled = 0;
  for (const auto &c : plate) {
    // The holes run clockwise and add negative areas, so the sum is already outline less holes,
    // taken from the rounded integer points rather than from circles.
    doubled += PerforatedPlate::doubleArea(c);
  }
  t_triangulate_nfo r;
  ASSERT_TRUE(triangulate(plate, r, 1));
  EXPECT_NEAR(checkedArea(r, plate), double(doubled) / 2.0, 1e-6 * double(doubled));
  // V points in 1 + H contours, without new points: V + 2 H - 2 triangles.
  EXPECT_EQ(r.triangles.size(), 4u + 100u * 32u + 2u * 100u - 2u);
}

// Star-shaped polygons around the origin with seeded random radii: the
// triangles' area equals the shoelace area of the outline, under the
// positive rule counter-clockwise and the negative rule clockwise.
TEST(Triangulate, RandomStarPolygonsKeepTheirArea)
{
  // A fixed seed repeats the same polygons on each run with the same C library.
  srand(99);
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 3 + rand() % 60;
    std::vector<v2i> star;
    for (int k = 0; k < n; ++k) {
      const double a = 2.0 * M_PI * k / n, radius = 100 + rand() % 900;
      star.push_back(v2i(int(std::lround(radius * std::cos(a))), int(std::lround(radius * std::sin(a)))));
    }
    const long long doubled = PerforatedPlate::doubleArea(star);
    // The angles rise by 2 pi / n with n from 3 to 62, so each step turns counter-clockwise by
    // less than half a turn and the area is positive.
    ASSERT_GT(doubled, 0);
    t_triangulate_nfo r;
    ASSERT_TRUE(triangulate({star}, r, 1)) << trial;
    EXPECT_NEAR(checkedArea(r, {star}), double(doubled) / 2.0, 1e-9 * double(doubled)) << trial;
    // Reversing flips the orientation but not the size, so the same doubled value serves for both
    // rules.
    std::reverse(star.begin(), star.end());
    t_triangulate_nfo neg;
    ASSERT_TRUE(triangulate({star}, neg, -1)) << trial;
    EXPECT_NEAR(checkedArea(neg, {star}), double(doubled) / 2.0, 1e-9 * double(doubled)) << trial;
  }
}
