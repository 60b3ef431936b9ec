// The identifier-keeping morphology: discs, the convolution, dilation and
// erosion (identifiers in Z, measures against Clipper's own offsetter on
// seeded random polygons), opening, closing and the disc cache under
// concurrent use.

#include "libcore/PathTools.h"

#include "PolygonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace PolygonFixtures;

namespace {

ClipperLib::Path withId(ClipperLib::Path p, ClipperLib::cInt id)
{
  for (ClipperLib::IntPoint &q : p) {
    q.Z = id;
  }
  return p;
}

double absArea(const ClipperLib::Paths &p)
{
  return double(PathTools::area(p));
}

// Area of Clipper's own round offset, the reference of the convolution.
double clipperOffsetArea(const ClipperLib::Paths &polys, double d)
{
  ClipperLib::Paths out;
  PathTools::pathoffset(polys, float(d), out, ClipperLib::jtRound, 0.25);
  return absArea(out);
}

// Every output point carries the identifier of an input contour and lies
// within the disc radius (plus rounding) of that contour.
void checkIdsTrace(const ClipperLib::Paths &in, const ClipperLib::Paths &out, double r)
{
  for (const ClipperLib::Path &p : out) {
    for (const ClipperLib::IntPoint &q : p) {
      ASSERT_GE(q.Z, 0);
      ASSERT_LT(q.Z, ClipperLib::cInt(in.size()));
      EXPECT_LE(distanceToContour(q, in[size_t(q.Z)]), r + 2.0)
          << "point (" << q.X << ", " << q.Y << ") id " << q.Z;
    }
  }
}

} // namespace

struct t_DiscCase
{
  unsigned int radius;
  size_t points;
};

class DiscVertexCount : public ::testing::TestWithParam<t_DiscCase>
{
};

TEST_P(DiscVertexCount, CountAndShape)
{
  const t_DiscCase &c = GetParam();
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(c.radius);
  ASSERT_EQ(disc.size(), c.points);
  EXPECT_EQ(disc[0].X, ClipperLib::cInt(c.radius));
  EXPECT_EQ(disc[0].Y, 0);
  EXPECT_TRUE(ClipperLib::Orientation(disc));
  for (const ClipperLib::IntPoint &q : disc) {
    EXPECT_NEAR(std::hypot(double(q.X), double(q.Y)), double(c.radius), 0.71);
    EXPECT_EQ(q.Z, 0);
  }
  EXPECT_EQ(&PathTools::getCircleOfRadius(c.radius), &disc);
}

INSTANTIATE_TEST_SUITE_P(Radii, DiscVertexCount,
                         ::testing::Values(t_DiscCase{3, 12}, t_DiscCase{4, 16}, t_DiscCase{5, 20},
                                           t_DiscCase{6, 24}, t_DiscCase{7, 28}, t_DiscCase{8, 32},
                                           t_DiscCase{9, 36}, t_DiscCase{100, 36}, t_DiscCase{200000, 36}));

TEST(DiscCacheDeathTest, RadiusBelowThreeEndsTheProgram)
{
  EXPECT_DEATH(PathTools::getCircleOfRadius(2), "radius >= 3.0");
}

// Regression: the cache was a vector whose discs moved when a new radius was
// inserted, so a reference held by one job broke when another asked for a
// new radius.  Discs now never move, and first requests may race.
TEST(DiscCache, DiscsStayPutWhileOthersAreAddedConcurrently)
{
  const ClipperLib::Path &held = PathTools::getCircleOfRadius(1000);
  const ClipperLib::Path copy = held;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches(0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (unsigned int r = 3; r < 400; ++r) {
        const unsigned int radius = 3000 + (r * 7 + unsigned(t) * 101) % 397;
        const ClipperLib::Path &d = PathTools::getCircleOfRadius(radius);
        if (d.size() != 36 || d[0].X != ClipperLib::cInt(radius)) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread &th : threads) {
    th.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(&PathTools::getCircleOfRadius(1000), &held);
  EXPECT_EQ(held, copy);
}

TEST(BlowPath, SinglePointGivesTheDiscWithTheId)
{
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(10);
  ClipperLib::Path out;
  PathTools::blowPath(disc, {ClipperLib::IntPoint(100, 200, 42), ClipperLib::IntPoint(100, 200, 42)}, out);
  ASSERT_EQ(out.size(), disc.size());
  for (size_t k = 0; k < disc.size(); ++k) {
    EXPECT_EQ(out[k].X, disc[k].X + 100);
    EXPECT_EQ(out[k].Y, disc[k].Y + 200);
    EXPECT_EQ(out[k].Z, 42);
  }
  PathTools::blowPath(disc, {}, out);
  EXPECT_TRUE(out.empty());
  PathTools::blowPath({}, {ClipperLib::IntPoint(1, 1)}, out);
  EXPECT_TRUE(out.empty());
}

TEST(BlowPath, IdIsTheLow32BitsSignExtended)
{
  ClipperLib::Path out;
  PathTools::blowPath(PathTools::getCircleOfRadius(5), {ClipperLib::IntPoint(0, 0, (7LL << 32) - 3)}, out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].Z, -3);
}

TEST(BlowPath, TwoPointsGiveACapsule)
{
  const double r = 1000.0;
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(unsigned(r));
  ClipperLib::Path out;
  PathTools::blowPath(disc, {ClipperLib::IntPoint(0, 0, 3), ClipperLib::IntPoint(10000, 0, 3)}, out);
  const double capsule = 2.0 * r * 10000.0 + M_PI * r * r;
  EXPECT_NEAR(absArea({out}), capsule, 0.01 * capsule);
  EXPECT_TRUE(ClipperLib::Orientation(out));
}

TEST(BlowPath, SquareGetsRoundedCornersOfDiscVertices)
{
  const double r = 500.0, s = 4000.0;
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(unsigned(r));
  ClipperLib::Path out;
  PathTools::blowPath(disc, withId(square(0, 0, ClipperLib::cInt(s)), 8), out);
  // Four edges, each corner arc holding the disc vertices strictly between the
  // two edge normals (8 of 36 per quarter turn), plus the edge end points.
  EXPECT_EQ(out.size(), 4u * (2u + 8u));
  const double expected = (s + 2 * r) * (s + 2 * r) - (4.0 - M_PI) * r * r;
  EXPECT_NEAR(absArea({out}), expected, 0.002 * expected);
  for (const ClipperLib::IntPoint &q : out) {
    EXPECT_EQ(q.Z, 8);
    EXPECT_NEAR(distanceToContour(q, square(0, 0, ClipperLib::cInt(s))), r, 1.0);
  }
}

TEST(BlowPath, ReflexCornerPassesThroughTheVertexWithItsOwnId)
{
  // An L shape, counter-clockwise; (1000, 1000) is the reflex corner.
  ClipperLib::Path l{ClipperLib::IntPoint(0, 0, 4),       ClipperLib::IntPoint(2000, 0, 4),
                     ClipperLib::IntPoint(2000, 1000, 4), ClipperLib::IntPoint(1000, 1000, 77),
                     ClipperLib::IntPoint(1000, 2000, 4), ClipperLib::IntPoint(0, 2000, 4)};
  ClipperLib::Path out;
  PathTools::blowPath(PathTools::getCircleOfRadius(100), l, out);
  bool throughVertex = false;
  for (const ClipperLib::IntPoint &q : out) {
    if (q.X == 1000 && q.Y == 1000) {
      throughVertex = true;
      EXPECT_EQ(q.Z, 77);
    } else {
      EXPECT_EQ(q.Z, 4);
    }
  }
  EXPECT_TRUE(throughVertex);
  ClipperLib::Paths united;
  PathTools::dilatePaths(PathTools::getCircleOfRadius(100), {l}, united);
  ASSERT_EQ(united.size(), 1u);
  // CleanPolygons (1.415 units) trims nearly flat arc points.
  EXPECT_NEAR(absArea(united), clipperOffsetArea({l}, 100.0), 1.5 * 8000.0);
}

TEST(DilatePaths, TouchingContoursMergeAndCrossingsTakeTheSmallerId)
{
  // Touching along part of the line x = 1000: their grown outlines cross
  // properly at (950, 1050) and (1050, 250).
  const ClipperLib::Path a = withId(square(0, 0, 1000), 9);
  const ClipperLib::Path b = withId(square(1000, 300, 1000), 5);
  const ClipperLib::Path &disc = PathTools::getCircleOfRadius(50);
  ClipperLib::Paths out;
  PathTools::dilatePaths(disc, {a, b}, out);
  ASSERT_EQ(out.size(), 1u);
  ClipperLib::Path blownA, blownB;
  PathTools::blowPath(disc, a, blownA);
  PathTools::blowPath(disc, b, blownB);
  auto onOutline = [](const ClipperLib::IntPoint &q, const ClipperLib::Path &o) {
    for (const ClipperLib::IntPoint &p : o) {
      if (p.X == q.X && p.Y == q.Y) {
        return true;
      }
    }
    return false;
  };
  std::set<ClipperLib::cInt> ids;
  int crossings = 0;
  for (const ClipperLib::IntPoint &q : out[0]) {
    ids.insert(q.Z);
    if (!onOutline(q, blownA) && !onOutline(q, blownB)) {
      ++crossings;
      EXPECT_EQ(q.Z, 5) << "crossing (" << q.X << ", " << q.Y << ")";
    } else if (q.X < 950) {
      EXPECT_EQ(q.Z, 9);
    } else if (q.X > 1050) {
      EXPECT_EQ(q.Z, 5);
    }
  }
  EXPECT_EQ(crossings, 2);
  EXPECT_EQ(ids, (std::set<ClipperLib::cInt>{5, 9}));
  // CleanPolygons (1.415 units) trims nearly flat arc points.
  EXPECT_NEAR(absArea(out), clipperOffsetArea({a, b}, 50.0), 1.5 * 6000.0);
}

TEST(ErodePaths, PerforatedPlateKeepsEveryContourAndItsId)
{
  ClipperLib::Paths plate = perforatedPlate(64);
  EXPECT_EQ(PathTools::set_paths_ids(plate, 0), 101);
  ClipperLib::Paths out;
  PathTools::erodePaths(PathTools::getCircleOfRadius(200), plate, out);
  ASSERT_EQ(out.size(), 101u);
  int outer = 0;
  for (const ClipperLib::Path &p : out) {
    outer += ClipperLib::Orientation(p) ? 1 : 0;
    // One contour in, one contour out: a single identifier per output polygon.
    for (const ClipperLib::IntPoint &q : p) {
      EXPECT_EQ(q.Z, p[0].Z);
    }
  }
  EXPECT_EQ(outer, 1);
  checkIdsTrace(plate, out, 200.0);
  EXPECT_NEAR(absArea(out), clipperOffsetArea(plate, -200.0), 0.002 * absArea(out));
}

class MorphologyRandom : public ::testing::TestWithParam<int>
{
};

// Seeded random islands (some overlapping, some with holes): the convolution
// and Clipper's round offset give the same areas, and ids trace back.
TEST_P(MorphologyRandom, AgreesWithClipperOffset)
{
  const int radius = GetParam();
  std::mt19937 rng(static_cast<unsigned>(radius));
  std::uniform_real_distribution<double> pos(0.0, 60000.0);
  for (int round = 0; round < 6; ++round) {
    ClipperLib::Paths raw;
    for (int k = 0; k < 5; ++k) {
      const double cx = pos(rng), cy = pos(rng);
      raw.push_back(randomStar(rng, cx, cy, 3000.0, 9000.0, 40));
      if (k % 2 == 0) {
        ClipperLib::Path hole = randomStar(rng, cx, cy, 800.0, 2000.0, 16);
        ClipperLib::ReversePath(hole);
        raw.push_back(hole);
      }
    }
    // Islands as a slice holds them: a union of simple polygons.
    ClipperLib::Paths polys;
    PathTools::pathunion(raw, {}, polys);
    PathTools::set_paths_ids(polys, 0);
    double perimeter = 0.0;
    for (const ClipperLib::Path &p : polys) {
      ClipperLib::Path closed = p;
      closed.push_back(p[0]);
      perimeter += PathTools::pathLength(closed, 1.0f);
    }
    // The disc's vertices sit on the integer grid: its extent in a direction
    // is off the radius by up to its worst vertex.
    double discError = 0.0;
    for (const ClipperLib::IntPoint &q : PathTools::getCircleOfRadius(unsigned(radius))) {
      discError = std::max(discError, std::fabs(std::hypot(double(q.X), double(q.Y)) - radius) / radius);
    }
    // CleanPolygons moves the outline by up to 1.415 units.
    const double tolerance = (0.006 + discError) * perimeter * radius + 1.5 * perimeter +
                             0.02 * M_PI * radius * radius * double(polys.size()) + 1000.0;

    ClipperLib::Paths dilated, eroded;
    PathTools::pathoffset_with_ids(polys, double(radius), dilated);
    PathTools::pathoffset_with_ids(polys, -double(radius), eroded);
    EXPECT_NEAR(absArea(dilated), clipperOffsetArea(polys, radius), tolerance) << "round " << round;
    EXPECT_NEAR(absArea(eroded), clipperOffsetArea(polys, -radius), tolerance) << "round " << round;
    checkIdsTrace(polys, dilated, radius);
    checkIdsTrace(polys, eroded, radius);
    if (HasFailure()) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Radii, MorphologyRandom, ::testing::Values(3, 40, 200, 1500));

TEST(StableMorphology, OpeningRemovesThinSpikesClosingFillsNarrowGaps)
{
  // A 4 mm square with a 60-unit-wide spike sticking out of it.
  ClipperLib::Paths spike{{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(4000, 0),
                           ClipperLib::IntPoint(4000, 1970), ClipperLib::IntPoint(7000, 1970),
                           ClipperLib::IntPoint(7000, 2030), ClipperLib::IntPoint(4000, 2030),
                           ClipperLib::IntPoint(4000, 4000), ClipperLib::IntPoint(0, 4000)}};
  ClipperLib::Paths opened;
  PathTools::stable_path_opening(spike, -100.0, opened);
  // Only the nub that a disc fits into at the spike's mouth is left.
  EXPECT_LE(PathTools::bbox(opened).maxs.x, 4010);
  EXPECT_NEAR(absArea(opened), 16e6, 0.01 * 16e6);

  // Two squares 60 units apart become one piece.
  ClipperLib::Paths pair{square(0, 0, 2000), square(2060, 0, 2000)};
  ClipperLib::Paths closed;
  PathTools::stable_path_closing(pair, 100.0, closed);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_NEAR(absArea(closed), 4060.0 * 2000.0, 0.01 * 8e6);
}

TEST(StableMorphology, RadiusBelowThreeLeavesTheInputUnchanged)
{
  const ClipperLib::Paths polys{withId(square(0, 0, 100), 3)};
  ClipperLib::Paths out{square(5, 5, 5)};
  PathTools::pathoffset_with_ids(polys, 2.4, out);
  EXPECT_EQ(out, polys);
  PathTools::pathoffset_with_ids(polys, 0.0, out);
  EXPECT_EQ(out, polys);
  PathTools::stable_path_opening(polys, -1.0, out);
  EXPECT_EQ(out, polys);
  PathTools::stable_path_closing(polys, 2.0, out);
  EXPECT_EQ(out, polys);
  ClipperLib::Paths inPlace = polys;
  PathTools::pathoffset_with_ids(inPlace, 2.0, inPlace);
  EXPECT_EQ(inPlace, polys);
}

TEST(PointAppender, SkipsRepeatsAndTrimsTheClosingRun)
{
  ClipperLib::Path p;
  {
    PathTools::PointAppender add(p, 0);
    add(ClipperLib::IntPoint(1, 1, 0));
    add(ClipperLib::IntPoint(1, 1, 5)); // Z is not compared
    add(ClipperLib::IntPoint(2, 1, 0));
    add(ClipperLib::IntPoint(1, 1, 0));
    add(ClipperLib::IntPoint(1, 1, 0));
    EXPECT_EQ(p.size(), 3u);
  }
  EXPECT_EQ(p.size(), 2u);
  ClipperLib::Path same;
  {
    PathTools::PointAppender add(same, 0);
    add(ClipperLib::IntPoint(4, 4));
    add(ClipperLib::IntPoint(4, 4));
  }
  EXPECT_TRUE(same.empty());
  ClipperLib::Path kept;
  {
    PathTools::PointAppender add(kept, 1);
    add(ClipperLib::IntPoint(4, 4));
    add(ClipperLib::IntPoint(5, 4));
    add.removeLast();
  }
  EXPECT_EQ(kept.size(), 1u);
}

namespace {

// Each ring started at its smallest point (X, Y, then Z), the rings sorted:
// equal sets of rings compare equal whatever their order and rotation.
std::vector<ClipperLib::Path> canonicalRings(ClipperLib::Paths rings)
{
  auto less = [](const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b) {
    return a.X != b.X ? a.X < b.X : (a.Y != b.Y ? a.Y < b.Y : a.Z < b.Z);
  };
  for (ClipperLib::Path &r : rings) {
    std::rotate(r.begin(), std::min_element(r.begin(), r.end(), less), r.end());
  }
  std::sort(rings.begin(), rings.end(), [&less](const ClipperLib::Path &a, const ClipperLib::Path &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less);
  });
  return rings;
}

// Clipper's own strictly simple union of outlines, cleaned as the
// morphology cleans its own.
ClipperLib::Paths strictUnion(const ClipperLib::Paths &outlines)
{
  ClipperLib::Clipper c;
  c.StrictlySimple(true);
  c.ZFillFunction(&PathTools::zfill);
  c.AddPaths(outlines, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
  ClipperLib::CleanPolygons(out, 1.415);
  return out;
}

ClipperLib::Paths outlinesOf(const ClipperLib::Path &disc, const ClipperLib::Paths &polys)
{
  ClipperLib::Paths outlines;
  for (const ClipperLib::Path &p : polys) {
    outlines.emplace_back();
    PathTools::blowPath(disc, p, outlines.back());
  }
  return outlines;
}

// The strictly simple union of the convolution outlines: the reference of
// dilatePaths.
ClipperLib::Paths strictUnionOfOutlines(const ClipperLib::Path &disc, const ClipperLib::Paths &polys)
{
  return strictUnion(outlinesOf(disc, polys));
}

// The same on the material's side: the reference of erodePaths.
ClipperLib::Paths strictErosion(const ClipperLib::Path &disc, ClipperLib::Paths polys)
{
  ClipperLib::ReversePaths(polys);
  ClipperLib::Paths outlines = outlinesOf(disc, polys);
  ClipperLib::ReversePaths(outlines);
  return strictUnion(outlines);
}

} // namespace

// Finely tessellated holes (as a CSG slice gives them) make convolution
// outlines with one-unit edges beside longer ones, whose far ends lie near
// a vertex's line without touching the ring: erosion and dilation of such
// plates still give exactly Clipper's strictly simple rings.
TEST(ErodePaths, FinelyTessellatedHolesGiveTheStrictlySimpleRings)
{
  for (int vertices : {64, 96, 206}) {
    for (unsigned radius : {200u, 240u, 333u}) {
      ClipperLib::Paths plate = perforatedPlate(vertices);
      PathTools::set_paths_ids(plate, 0);
      const ClipperLib::Path &disc = PathTools::getCircleOfRadius(radius);
      ClipperLib::Paths eroded, dilated;
      PathTools::erodePaths(disc, plate, eroded);
      EXPECT_EQ(canonicalRings(eroded), canonicalRings(strictErosion(disc, plate)))
          << vertices << "-gon holes, radius " << radius;
      PathTools::dilatePaths(disc, eroded, dilated);
      EXPECT_EQ(canonicalRings(dilated), canonicalRings(strictUnionOfOutlines(disc, eroded)))
          << vertices << "-gon holes, radius " << radius;
    }
  }
}

// The union of the morphology gives exactly Clipper's strictly simple
// rings, taking the plain union when no ring touches itself: cross-checked
// on seeded random islands, and on islands whose dilations touch themselves
// (where the plain union differs).
TEST(DilatePaths, SplitsTouchingRingsExactlyAsStrictlySimpleClipper)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(0.0, 40000.0);
  for (int round = 0; round < 8; ++round) {
    ClipperLib::Paths raw, polys, ours;
    for (int k = 0; k < 6; ++k) {
      raw.push_back(randomStar(rng, pos(rng), pos(rng), 2000.0, 7000.0, 30));
    }
    PathTools::pathunion(raw, {}, polys);
    PathTools::set_paths_ids(polys, 0);
    const ClipperLib::Path &disc = PathTools::getCircleOfRadius(unsigned(300 + 400 * round));
    PathTools::dilatePaths(disc, polys, ours);
    EXPECT_EQ(canonicalRings(ours), canonicalRings(strictUnionOfOutlines(disc, polys))) << "round " << round;
  }
  // Seeds (found by search) whose dilations make rings that touch
  // themselves: without the split Clipper gives fewer rings.
  const std::pair<unsigned, unsigned> touchingCases[] = {{99, 50}, {162, 5}, {306, 5}, {461, 3}, {524, 5}};
  for (const auto &tc : touchingCases) {
    std::mt19937 r(tc.first);
    std::uniform_real_distribution<double> at(0.0, 20000.0);
    ClipperLib::Paths raw, polys, ours;
    for (int k = 0; k < 6; ++k) {
      raw.push_back(randomStar(r, at(r), at(r), 2000.0, 7000.0, 12));
    }
    PathTools::pathunion(raw, {}, polys);
    PathTools::set_paths_ids(polys, 0);
    const ClipperLib::Path &disc = PathTools::getCircleOfRadius(tc.second);
    PathTools::dilatePaths(disc, polys, ours);
    const ClipperLib::Paths strict = strictUnionOfOutlines(disc, polys);
    EXPECT_EQ(canonicalRings(ours), canonicalRings(strict)) << "seed " << tc.first;
    ClipperLib::Paths loose;
    ClipperLib::Clipper c;
    c.AddPaths(outlinesOf(disc, polys), ClipperLib::ptSubject, true);
    c.Execute(ClipperLib::ctUnion, loose, ClipperLib::pftPositive, ClipperLib::pftPositive);
    EXPECT_LT(loose.size(), strict.size()) << "seed " << tc.first << ": the split is not exercised";
  }
}
