// The closing of slice polygons: the direct route (corner arcs only) must
// give what Clipper's two offsets give, and must leave every real gap to
// the offsets.

#include "libslicer/GapClosing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

const double c_D = 10.0; // the slicer's 0.01 mm at 1 um a unit

Path rect(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1, ClipperLib::cInt y1)
{
  return {IntPoint(x0, y0), IntPoint(x1, y0), IntPoint(x1, y1), IntPoint(x0, y1)};
}

// A clockwise n-gon (a hole) of radius r around (cx, cy).
Path holeRing(double cx, double cy, double r, int n)
{
  Path p;
  for (int i = 0; i < n; ++i) {
    const double a = -2.0 * M_PI * i / n;
    p.push_back(IntPoint(ClipperLib::cInt(std::lround(cx + r * std::cos(a))),
                         ClipperLib::cInt(std::lround(cy + r * std::sin(a)))));
  }
  return p;
}

double area(const Paths &P)
{
  double a = 0.0;
  for (const Path &p : P) {
    a += ClipperLib::Area(p);
  }
  return a;
}

double perimeter(const Paths &P)
{
  double l = 0.0;
  for (const Path &p : P) {
    for (size_t i = 0; i < p.size(); ++i) {
      const IntPoint &a = p[i], &b = p[(i + 1) % p.size()];
      l += std::hypot(double(b.X - a.X), double(b.Y - a.Y));
    }
  }
  return l;
}

double pointToPaths(const IntPoint &q, const Paths &P)
{
  double best = 1e300;
  for (const Path &p : P) {
    for (size_t i = 0; i < p.size(); ++i) {
      const IntPoint &a = p[i], &b = p[(i + 1) % p.size()];
      const double dx = double(b.X - a.X), dy = double(b.Y - a.Y), l2 = dx * dx + dy * dy;
      double t = l2 > 0.0 ? ((double(q.X - a.X)) * dx + double(q.Y - a.Y) * dy) / l2 : 0.0;
      t = std::max(0.0, std::min(1.0, t));
      best =
          std::min(best, std::hypot(double(a.X) + t * dx - double(q.X), double(a.Y) + t * dy - double(q.Y)));
    }
  }
  return best;
}

// The largest distance from a vertex of either set to the other's outline.
double outlineDistance(const Paths &A, const Paths &B)
{
  double worst = 0.0;
  for (const Path &p : A) {
    for (const IntPoint &q : p) {
      worst = std::max(worst, pointToPaths(q, B));
    }
  }
  for (const Path &p : B) {
    for (const IntPoint &q : p) {
      worst = std::max(worst, pointToPaths(q, A));
    }
  }
  return worst;
}

struct t_Case
{
  std::string name;
  Paths input;
  bool direct;  // only corner tips close: the direct route applies
  size_t rings; // rings after closing
};

std::vector<t_Case> cases()
{
  std::vector<t_Case> c;
  // A perforated plate: far-apart round holes, every corner gentle.
  Paths plate = {rect(0, 0, 40000, 40000)};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      plate.push_back(holeRing(5000 + 10000 * i, 5000 + 10000 * j, 2500, 64));
    }
  }
  c.push_back({"PerforatedPlate", plate, true, 17});
  // A hole cut finely (edges shorter than 2d): neighbouring edges come
  // close only along the arc, which leaves no gap.
  c.push_back({"FinelyCutHole", {rect(0, 0, 4000, 4000), holeRing(2000, 2000, 1000, 400)}, true, 2});
  // A slit 12 units wide whose round end is cut as finely: its two sides
  // are close across the slit.
  {
    Path slit = {IntPoint(0, 0), IntPoint(994, 0)};
    for (int k = 0; k <= 6; ++k) {
      const double t = M_PI * (1.0 - k / 6.0);
      slit.push_back(IntPoint(ClipperLib::cInt(std::lround(1000.0 + 6.0 * std::cos(t))),
                              ClipperLib::cInt(std::lround(600.0 + 6.0 * std::sin(t)))));
    }
    for (const IntPoint &p :
         {IntPoint(1006, 0), IntPoint(2000, 0), IntPoint(2000, 1000), IntPoint(0, 1000)}) {
      slit.push_back(p);
    }
    c.push_back({"SlitWithAFinelyCutEnd", {slit}, false, 1});
  }
  // A one-unit edge between corners without arcs (a cut point left on a
  // straight side): nothing there for the disc to fill.
  c.push_back(
      {"UnitEdge",
       {{IntPoint(0, 0), IntPoint(1000, 0), IntPoint(1000, 1000), IntPoint(0, 1000), IntPoint(0, 999)}},
       true,
       1});
  // An L: one reflex right angle, whose tip fills with an arc.
  c.push_back({"LShape",
               {{IntPoint(0, 0), IntPoint(3000, 0), IntPoint(3000, 1000), IntPoint(1000, 1000),
                 IntPoint(1000, 3000), IntPoint(0, 3000)}},
               true,
               1});
  // Two squares 30 units apart (more than 2d and the margin): both stay.
  c.push_back({"FarApartSquares", {rect(0, 0, 1000, 1000), rect(1030, 0, 2030, 1000)}, true, 2});
  // 15 units apart: the gap closes into one ring.
  c.push_back({"GapOfFifteenUnits", {rect(0, 0, 1000, 1000), rect(1015, 0, 2015, 1000)}, false, 1});
  // A slit 12 units wide cut into a square from one side.
  c.push_back({"Slit",
               {{IntPoint(0, 0), IntPoint(994, 0), IntPoint(994, 600), IntPoint(1006, 600), IntPoint(1006, 0),
                 IntPoint(2000, 0), IntPoint(2000, 1000), IntPoint(0, 1000)}},
               false,
               1});
  // A hole narrower than 2d fills.
  c.push_back({"PinHole", {rect(0, 0, 1000, 1000), holeRing(500, 500, 7, 12)}, false, 1});
  // A narrow V notch: the arc would not fit on its edges.
  c.push_back({"SharpNotch",
               {{IntPoint(0, 0), IntPoint(500, 0), IntPoint(505, 60), IntPoint(510, 0), IntPoint(1000, 0),
                 IntPoint(1000, 1000), IntPoint(0, 1000)}},
               false,
               1});
  return c;
}

class GapClosingCases : public ::testing::TestWithParam<t_Case>
{
};

TEST_P(GapClosingCases, AgreeWithTheOffsetsAndLeaveRealGapsToThem)
{
  const t_Case &t = GetParam();
  EXPECT_EQ(GapClosing::onlyCornersClose(t.input, c_D), t.direct);
  Paths closed, offsets;
  GapClosing::close(t.input, c_D, closed);
  GapClosing::closeByOffsets(t.input, c_D, offsets);
  EXPECT_EQ(closed.size(), t.rings);
  EXPECT_EQ(offsets.size(), t.rings);
  EXPECT_LE(outlineDistance(closed, offsets), 1.5);
  // Rounding moves the outlines by a fraction of a unit on average.
  EXPECT_NEAR(area(closed), area(offsets), 0.25 * perimeter(t.input));
  // Closing only adds material.
  EXPECT_GE(area(closed), area(t.input) - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GapClosingCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<t_Case> &i) { return i.param.name; });

TEST(GapClosing, AReflexRightAngleFillsWithAnArcOfTheRadius)
{
  // The L's reflex corner is (1000, 1000); the arc's deepest point lies
  // d (sqrt 2 - 1) inside it, along the bisector into the empty quarter.
  const Paths L = {{IntPoint(0, 0), IntPoint(3000, 0), IntPoint(3000, 1000), IntPoint(1000, 1000),
                    IntPoint(1000, 3000), IntPoint(0, 3000)}};
  Paths closed;
  GapClosing::close(L, c_D, closed);
  ASSERT_EQ(closed.size(), 1u);
  const double depth = c_D * (std::sqrt(2.0) - 1.0);
  const IntPoint tip(ClipperLib::cInt(std::lround(1000.0 + depth / std::sqrt(2.0))),
                     ClipperLib::cInt(std::lround(1000.0 + depth / std::sqrt(2.0))));
  EXPECT_LE(pointToPaths(tip, closed), 1.0);
  // The sharp corner itself is gone, the convex ones stay.
  EXPECT_GT(pointToPaths(IntPoint(1000, 1000), closed), depth - 1.0);
  EXPECT_LE(pointToPaths(IntPoint(3000, 0), closed), 0.0);
}

} // namespace

namespace {

// Seeded scenes of boxes and round and polygonal holes, some far apart,
// some a few units apart, united by Clipper as the slicer unites a brush:
// whatever route `close` takes, it must give what the offsets give.
TEST(GapClosing, RandomScenesCloseAsTheOffsetsClose)
{
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> coord(0, 20000), size(200, 4000), gap(0, 40), sides(3, 96), coin(0, 3);
  int direct = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Paths shapes;
    for (int k = 0; k < 6; ++k) {
      const int x = coord(rng), y = coord(rng), w = size(rng), h = size(rng);
      shapes.push_back(rect(x, y, x + w, y + h));
      if (coin(rng) == 0) {
        // A neighbour a few units away: the gap may or may not close.
        const int g = gap(rng);
        shapes.push_back(rect(x + w + g, y, x + 2 * w + g, y + h));
      }
    }
    Paths united;
    {
      ClipperLib::Clipper c;
      c.AddPaths(shapes, ClipperLib::ptSubject, true);
      c.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    // Holes cut out of the boxes.
    Paths holes;
    for (int k = 0; k < 4; ++k) {
      const double r = 20.0 + size(rng) / 8.0;
      Path h = holeRing(coord(rng), coord(rng), r, sides(rng));
      ClipperLib::ReversePath(h);
      holes.push_back(h);
    }
    Paths input;
    {
      ClipperLib::Clipper c;
      c.AddPaths(united, ClipperLib::ptSubject, true);
      c.AddPaths(holes, ClipperLib::ptClip, true);
      c.Execute(ClipperLib::ctDifference, input, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    Paths closed, offsets;
    direct += GapClosing::onlyCornersClose(input, c_D) ? 1 : 0;
    GapClosing::close(input, c_D, closed);
    GapClosing::closeByOffsets(input, c_D, offsets);
    ASSERT_EQ(closed.size(), offsets.size()) << "trial " << trial;
    EXPECT_LE(outlineDistance(closed, offsets), 1.5) << "trial " << trial;
    EXPECT_NEAR(area(closed), area(offsets), 0.25 * perimeter(input)) << "trial " << trial;
  }
  // Both routes are exercised.
  EXPECT_GT(direct, 5);
  EXPECT_LT(direct, 60);
}

} // namespace
