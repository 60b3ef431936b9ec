// The cavity engine's polygon toolbox and exact predicates, on small
// micrometre fixtures and seeded random polygons.

#include "libfdm/cavities/CavityPolygons.h"
#include "libfdm/cavities/CavityPredicates.h"

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace CavityPolygons;
using ClipperLib::IntPoint;

namespace {

// Sixteen corners put corner k at k × 22.5 degrees, so corner 4 lies on the y axis and tests can
// name exact points.
Path circle16(unsigned r)
{
  Path c;
  makeCirclePath(r, c, 16);
  return c;
}

double areaOf(const Paths &p)
{
  return double(PathTools::area(p));
}

// A simple polygon: points at sorted random angles and random radii.
Path randomStar(std::mt19937 &rng, int n)
{
  std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), radius(3000.0, 20000.0);
  std::vector<double> a(static_cast<size_t>(n));
  for (double &v : a) {
    v = angle(rng);
  }
  // With the angles sorted, each point lies further round the origin than the last; unsorted, the
  // outline would jump back and forth across itself.
  std::sort(a.begin(), a.end());
  Path p;
  for (double v : a) {
    const double r = radius(rng);
    // The casts cut the fraction towards zero, so the points lie on whole units.
    p.emplace_back((long long)(r * std::cos(v)), (long long)(r * std::sin(v)), 0);
  }
  return p;
}

// Two passes over points sorted by x, then y: the first runs left to right and builds the lower
// chain, the second runs back and builds the upper. The corners (0,0), (0,1), (1,0), (1,1) give
// (0,0), (1,0) and then (1,1), (0,1).
Path randomConvex(std::mt19937 &rng, int n)
{
  std::uniform_int_distribution<int> c(-20000, 20000);
  Paths pts(1);
  for (int i = 0; i < n; ++i) {
    pts[0].emplace_back(c(rng), c(rng), 0);
  }
  // The convex hull, counter-clockwise, by gift wrapping.
  Path &P = pts[0];
  std::sort(P.begin(), P.end(),
            [](const IntPoint &a, const IntPoint &b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
  Path hull;
  for (int pass = 0; pass < 2; ++pass) {
    // The base keeps the second pass from popping corners that belong to the first chain.
    const size_t base = hull.size();
    for (size_t k = 0; k < P.size(); ++k) {
      const IntPoint &q = pass == 0 ? P[k] : P[P.size() - 1 - k];
      // A corner stays only if the outline turns left there. The test against zero includes
      // equality, so collinear and repeated points are popped as well.
      while (hull.size() >= base + 2 && ClipperLib::cross(subPoints(hull.back(), hull[hull.size() - 2]),
                                                          subPoints(q, hull.back())) <= 0) {
        hull.pop_back();
      }
      hull.push_back(q);
    }
    // The last point of each pass is the first of the other, so it is dropped here to appear once.
    hull.pop_back();
  }
  return hull;
}

} // namespace

TEST(CavityPolygons, ExtendOpenPathProlongsBothEndsAndLeavesRepeatsAlone)
{
  Path p{{0, 0, 0}, {10, 0, 0}};
  extendOpenPath(p, 5.0);
  EXPECT_EQ(p, (Path{{-5, 0, 0}, {15, 0, 0}}));
  // Only the outermost copy at each end moves, so the point count stays four. The direction has to
  // come from beyond the repeat, because the first and last segments have length zero.
  Path q{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}};
  extendOpenPath(q, 5.0);
  EXPECT_EQ(q, (Path{{-5, 0, 0}, {0, 0, 0}, {10, 0, 0}, {15, 0, 0}}));
  // One point gives no direction to extend in.
  Path one{{3, 4, 0}};
  extendOpenPath(one, 5.0);
  EXPECT_EQ(one, (Path{{3, 4, 0}}));
}

TEST(CavityPolygons, CirclesStartOnTheXAxisAndTurnCounterClockwise)
{
  for (unsigned r : {1u, 200u, 12345u}) {
    const Path c = circle16(r);
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(c[0], IntPoint(r, 0, 0));
    EXPECT_EQ(c[4], IntPoint(0, r, 0)) << r;
    // At radius 1 the corners between the axes have only a few whole-number points to land on, so
    // the turning sense is checked on larger circles only.
    if (r > 10) {
      EXPECT_TRUE(ClipperLib::Orientation(c)) << r;
    }
  }
}

TEST(CavityPolygons, BlowingAPointGivesTheBrushMovedThere)
{
  const Path brush = circle16(500);
  // A point repeated three times must act like one point, with the brush's corners in their own
  // order.
  for (const Path &point : {Path{{70, -30, 0}}, Path{{70, -30, 0}, {70, -30, 0}, {70, -30, 0}}}) {
    Path out;
    blowPath(brush, point, out);
    ASSERT_EQ(out.size(), brush.size());
    for (size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k], addPoints(brush[k], IntPoint(70, -30, 0)));
    }
  }
  // No points means no brush at all, not a brush left at the origin.
  Path out;
  blowPath(brush, Path(), out);
  EXPECT_TRUE(out.empty());
}

// The convolution's dilation agrees with Clipper's Minkowski sum by the same
// brush (its sweep of the outline united with the polygon).
TEST(CavityPolygons, DilationAgreesWithClipperMinkowskiSumOnRandomPolygons)
{
  std::mt19937 rng(42);
  const Path brush = circle16(700);
  for (int trial = 0; trial < 30; ++trial) {
    // The corner count runs from 5 to 24 and starts again at trial 20.
    const Path p = randomStar(rng, 5 + trial % 20);
    Paths dilated;
    dilatePaths(brush, Paths{p}, dilated);
    Paths sweep, reference;
    ClipperLib::MinkowskiSum(brush, p, sweep, true);
    sweep.push_back(p);
    // The swept pieces overlap each other and the polygon; the non-zero rule unites them where an
    // even-odd rule would cut holes.
    ClipperLib::SimplifyPolygons(sweep, reference, ClipperLib::pftNonZero);
    const double a = areaOf(dilated), b = areaOf(reference);
    // Only areas are compared, as the two methods may place their vertices differently.
    EXPECT_NEAR(a / b, 1.0, 1e-4) << "trial " << trial << ": " << a << " vs " << b;
  }
}

TEST(CavityPolygons, ErodingTheDilationOfAConvexPolygonGivesItBack)
{
  std::mt19937 rng(7);
  const Path brush = circle16(900);
  for (int trial = 0; trial < 30; ++trial) {
    // The polygon must be convex: dilating and then eroding a concave one can fill its narrow
    // notches for good.
    const Path p = randomConvex(rng, 6 + trial);
    Paths dilated, back, extra, missing;
    dilatePaths(brush, Paths{p}, dilated);
    erodePaths(brush, dilated, back);
    // The difference is taken both ways, because a gain in one place and an equal loss in another
    // would leave the total area unchanged.
    differencePaths(back, Paths{p}, extra);
    differencePaths(Paths{p}, back, missing);
    const double perimeter = lengthOfClosedPath(p);
    // Rounding of the brush's vertices: a band of a few micrometres at most.
    EXPECT_LT(std::fabs(areaOf(extra)) + std::fabs(areaOf(missing)), 3.0 * perimeter) << "trial " << trial;
    EXPECT_NEAR(areaOf(back) / areaOf(Paths{p}), 1.0, 1e-3) << "trial " << trial;
  }
}

TEST(CavityPolygons, CollinearAndRepeatedPointsGo)
{
  Path open{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  removeColinearPointsOnOpenPath(open);
  EXPECT_EQ(open, (Path{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  // The point (0, 5) lies between the last corner and the first, so the check has to run across
  // the closing seam.
  Path closed{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 5, 0}};
  removeColinearPointsOnClosedPath(closed);
  EXPECT_EQ(closed, (Path{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
}

TEST(CavityPolygons, ASingleIntervalWhoseGapCloses_GoesAllAroundTheLoop)
{
  const Path loop{{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}};
  const std::vector<double> lengths{1000, 1000, 1000, 1000};
  struct t_Case
  {
    double d, e;
    bool allAround;
  };
  // The gap from the interval's end back to its start is 2000.
  for (const t_Case &c : {t_Case{400, 100, false}, t_Case{500, 500, true}, t_Case{900, 100, true}}) {
    std::vector<SegOnPath> segs(1);
    segs[0].start = PointOnPath{0, 500};
    segs[0].end = PointOnPath{2, 500};
    extendSegs(loop, segs, lengths, c.d, c.e);
    ASSERT_EQ(segs.size(), 1u);
    // An excessBefore of -1 marks an interval that covers the whole loop.
    EXPECT_EQ(segs[0].excessBefore == -1.0, c.allAround) << c.d << " " << c.e;
    if (!c.allAround) {
      // Each end moves by d alone: with d = 400 the length grows from 2000 to 2800, and e adds
      // nothing.
      EXPECT_DOUBLE_EQ(lengthBetween(loop, segs[0].start, segs[0].end, lengths), 2000.0 + 2.0 * c.d);
    }
  }
}

TEST(CavityPredicates, ExactProductsDoNotWrap)
{
  const long long big = 1LL << 62;
  const ClipperLib::_Int128 c = ClipperLib::cross128(IntPoint(big, big, 0), IntPoint(-big, big, 0));
  EXPECT_EQ(c.hi, 1LL << 61); // 2^125
  EXPECT_EQ(c.lo, 0u);
  // In 64 bits these perpendicular vectors look parallel, since 2^125 leaves nothing in the low 64
  // bits.
  EXPECT_EQ(ClipperLib::cross(IntPoint(big, big, 0), IntPoint(-big, big, 0)), 0);
  const ClipperLib::_Int128 m = ClipperLib::_Int128Mul(3, -5);
  EXPECT_EQ(m.hi, -1);
  EXPECT_EQ(m.lo, ~uint64_t(0) - 14u); // 2^64 - 15
  // The product 2^63 is one more than a signed 64-bit number can hold. It sets the top bit of the
  // low word, which must not be read as a sign.
  const ClipperLib::_Int128 n = ClipperLib::_Int128Mul(std::numeric_limits<long long>::min(), -1);
  EXPECT_EQ(n.hi, 0);
  EXPECT_EQ(n.lo, uint64_t(1) << 63);
  EXPECT_EQ(ClipperLib::clipperSignOf(n), 1);
  EXPECT_EQ(ClipperLib::clipperSignOf(m), -1);
  EXPECT_EQ(ClipperLib::clipperSignOf(ClipperLib::_Int128()), 0);
}

TEST(CavityPredicates, RotationComparedFromTheAxis)
{
  struct t_Case
  {
    IntPoint a, b;
    int expected;
  };
  const IntPoint axis(1, 0, 0);
  // The result is 1 when a comes before b turning counter-clockwise from the axis, -1 when it
  // comes after, and 0 for equal directions whatever their lengths. Opposite vectors have a zero
  // cross product too, yet must not compare as equal.
  const t_Case cases[] = {{{1, 0}, {0, 1}, 1},   {{0, -1}, {0, 1}, -1}, {{1, 0}, {-1, 0}, 1},
                          {{-1, 0}, {1, 0}, -1}, {{3, 7}, {3, 7}, 0},   {{2, 2}, {1, 1}, 0}};
  for (const t_Case &c : cases) {
    for (bool exact : {false, true}) {
      EXPECT_EQ(ClipperLib::compareRotation(c.a, c.b, axis, exact), c.expected)
          << c.a << " " << c.b << " exact " << exact;
    }
  }
}

TEST(CavityPredicates, AZeroVectorRaisesAnErrorInsteadOfABareString)
{
  struct t_Case
  {
    IntPoint a, b, axis;
    const char *message;
  };
  // When both edges are zero, the error names edge 0.
  const t_Case cases[] = {{{0, 0}, {1, 0}, {1, 0}, "Edge 0 has length zero"},
                          {{1, 0}, {0, 0}, {1, 0}, "Edge 1 has length zero"},
                          {{0, 0}, {0, 0}, {1, 0}, "Edge 0 has length zero"},
                          {{1, 0}, {0, 1}, {0, 0}, "Axis has length zero"}};
  for (const t_Case &c : cases) {
    try {
      ClipperLib::compareRotation(c.a, c.b, c.axis, true);
      // Reached only if nothing was thrown; without it a missing error would pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_EQ(std::string(e.message()), c.message);
    }
  }
}
