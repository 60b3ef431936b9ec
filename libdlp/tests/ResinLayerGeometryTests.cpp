// The CPU geometry of the resin layers: simplified contours keep their holes,
// the fit to the printer, and the infill zones (walls around outlines and
// holes, covers near top and bottom surfaces of every brush).

#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include "libdlp/ImageSlicer/PixelRings.h"

#include "PixelWalkFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace ResinLayers;

namespace {

Slicer::s_contour square(int x0, int y0, int x1, int y1, bool hole, int brush = 0)
{
  Slicer::s_contour c;
  c.brush = brush;
  c.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (hole) {
    std::reverse(c.points.begin(), c.points.end());
  }
  return c;
}

double perimeterOf(const ClipperLib::Paths &paths)
{
  double p = 0.0;
  for (const ClipperLib::Path &path : paths) {
    for (size_t i = 0; i < path.size(); ++i) {
      const ClipperLib::IntPoint &a = path[i], &b = path[(i + 1) % path.size()];
      p += std::hypot(double(b.X - a.X), double(b.Y - a.Y));
    }
  }
  return p;
}

double areaOf(const ClipperLib::Paths &paths)
{
  double a = 0.0;
  for (const ClipperLib::Path &p : paths) {
    a += ClipperLib::Area(p);
  }
  return a;
}

t_PackedLayers packed(const std::vector<t_LayerPolygons> &layers)
{
  t_PackedLayers out;
  for (const t_LayerPolygons &l : layers) {
    out.push_back(PackedLayer(l));
  }
  return out;
}

// A square tube: outer 0..100, hole 30..70, the same on every layer.
std::vector<t_LayerPolygons> tube(int layers)
{
  std::vector<t_LayerPolygons> out(static_cast<size_t>(layers));
  for (t_LayerPolygons &l : out) {
    simplifyContours({square(0, 0, 100, 100, false), square(30, 30, 70, 70, true)}, l);
  }
  return out;
}

TEST(ResinContours, HolesStayHolesAfterSimplification)
{
  t_LayerPolygons l;
  simplifyContours({square(0, 0, 10, 10, false, 2), square(2, 2, 4, 4, true, 2)}, l);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(ClipperLib::Orientation(l[0].first));
  EXPECT_FALSE(ClipperLib::Orientation(l[1].first));
  EXPECT_EQ(l[1].second, 2);
  // Non-zero reads 100 - 4 of material.
  const t_PackedLayers layers = packed({l});
  ZoneBuilder z(layers);
  EXPECT_DOUBLE_EQ(areaOf(z.material(0)), 96.0);
}

TEST(ResinContours, ASelfIntersectingContourGivesSeveralPolygonsOfItsBrush)
{
  Slicer::s_contour bowtie;
  bowtie.brush = 5;
  bowtie.points = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  t_LayerPolygons l;
  simplifyContours({bowtie, Slicer::s_contour()}, l);
  ASSERT_EQ(l.size(), 2u);
  for (const t_BrushPolygon &p : l) {
    EXPECT_EQ(p.second, 5);
    EXPECT_DOUBLE_EQ(std::fabs(ClipperLib::Area(p.first)), 25.0);
  }
}

TEST(ResinContours, FitBringsBothSidesWithinTheResolution)
{
  // 3000 x 1000 units on a 1440 x 2560 printer: the width rules.
  EXPECT_DOUBLE_EQ(fitScale(3000, 1000, 1440, 2560), 0.48);
  EXPECT_DOUBLE_EQ(fitScale(1000, 3000, 1440, 2560), 2560.0 / 3000.0);
  EXPECT_DOUBLE_EQ(fitScale(1440, 2560, 1440, 2560), 1.0);
  // Too wide though the taller side fits: scaling by the taller side would
  // have grown it.
  EXPECT_DOUBLE_EQ(fitScale(1500, 2000, 1440, 2560), 0.96);
  t_LayerPolygons layer;
  simplifyContours({square(-3001, 0, 3001, 7, false)}, layer);
  t_PixelBox scaledBox;
  growBox(layer, scaledBox);
  scale(layer, 0.5);
  scale(scaledBox, 0.5);
  t_PixelBox box;
  growBox(layer, box);
  // Rounded to the nearest unit, halves upwards: no side moves inwards.
  EXPECT_EQ(box.mins, (LibOrn::Math::Tuple<int, 2>(-1500, 0)));
  EXPECT_EQ(box.maxs, (LibOrn::Math::Tuple<int, 2>(1501, 4)));
  // The box scaled is the box of the layer scaled.
  EXPECT_EQ(scaledBox.mins, box.mins);
  EXPECT_EQ(scaledBox.maxs, box.maxs);
}

// Slicer units of 0.001 mm onto pixels of 0.04725 mm: every corner goes to
// the nearest pixel corner after the offset, and a sliver thinner than
// half a pixel leaves nothing.
TEST(ResinContours, SlicerUnitsAreRoundedToTheNearestPixel)
{
  t_UnitsToPixels toPixels;
  toPixels.scale = 1.0 / 47.25;
  toPixels.dx = 30;
  toPixels.dy = -30;
  t_LayerPolygons l;
  simplifyContours({square(0, 0, 10000, 2000, false), square(67000, 0, 67020, 2000, false),
                    square(2000, 500, 2500, 1500, true)},
                   l, toPixels);
  ASSERT_EQ(l.size(), 2u);
  t_PixelBox outer, hole;
  for (const ClipperLib::IntPoint &p : l[0].first) {
    outer.addPoint(LibOrn::Math::Tuple<int, 2>(int(p.X), int(p.Y)));
  }
  for (const ClipperLib::IntPoint &p : l[1].first) {
    hole.addPoint(LibOrn::Math::Tuple<int, 2>(int(p.X), int(p.Y)));
  }
  // 0.03 / 0.04725 = 0.63 -> 1; 10.03 -> 212.28 -> 212; -0.63 -> -1;
  // 1.97 -> 41.69 -> 42; 2.03 -> 42.96 -> 43; 2.53 -> 53.54 -> 54;
  // 0.47 -> 9.95 -> 10; 1.47 -> 31.11 -> 31.
  EXPECT_EQ(outer.mins, (LibOrn::Math::Tuple<int, 2>(1, -1)));
  EXPECT_EQ(outer.maxs, (LibOrn::Math::Tuple<int, 2>(212, 42)));
  EXPECT_EQ(hole.mins, (LibOrn::Math::Tuple<int, 2>(43, 10)));
  EXPECT_EQ(hole.maxs, (LibOrn::Math::Tuple<int, 2>(54, 31)));
  EXPECT_FALSE(ClipperLib::Orientation(l[1].first));
  // The identity keeps the points as they are.
  t_LayerPolygons same;
  simplifyContours({square(-7, 3, 11, 19, false)}, same);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_DOUBLE_EQ(ClipperLib::Area(same[0].first), 18.0 * 16.0);
}

struct t_ZoneCase
{
  const char *name;
  int layer;   // of 10
  int cover;   // layers
  double wall; // units
  double area; // expected zone area, units^2
};

const double c_Ring = 80.0 * 80.0 - 60.0 * 60.0 + (4.0 - 3.14159265358979) * 100.0;

class TubeZones : public ::testing::TestWithParam<t_ZoneCase>
{
};

// The zone of a square tube is the ring between the walls around the
// outline and around the hole, away from the covers.
TEST_P(TubeZones, Area)
{
  const t_PackedLayers layers = packed(tube(10));
  ZoneBuilder z(layers);
  const t_ZoneCase &c = GetParam();
  std::map<int, ClipperLib::Paths> zones = z.zones(
      c.layer, [&c](int) { return c.wall; }, [&c](int) { return c.cover; });
  const double a = zones.count(0) != 0 ? areaOf(zones[0]) : 0.0;
  EXPECT_NEAR(a, c.area, 0.005 * c.area + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TubeZones,
                         ::testing::Values(
                             // Walls of 10 on both sides: 80^2 - 60^2, and the
                             // hole's grown corners are round: + (4 - pi) 10^2.
                             t_ZoneCase{"MiddleLayer", 5, 2, 10.0, c_Ring},
                             // Within two layers of the bottom or the top: solid.
                             t_ZoneCase{"BottomCover", 1, 2, 10.0, 0.0},
                             t_ZoneCase{"TopCover", 8, 2, 10.0, 0.0},
                             t_ZoneCase{"JustAboveTheBottomCover", 2, 2, 10.0, c_Ring},
                             t_ZoneCase{"JustBelowTheTopCover", 7, 2, 10.0, c_Ring},
                             // No cover, no wall: the whole cross-section.
                             t_ZoneCase{"NoCoverNoWall", 0, 0, 0.0, 100.0 * 100.0 - 40.0 * 40.0},
                             // Walls meeting in the middle leave nothing.
                             t_ZoneCase{"WallsMeet", 5, 0, 20.0, 0.0}),
                         [](const ::testing::TestParamInfo<t_ZoneCase> &i) {
                           return std::string(i.param.name);
                         });

// Covers are measured against every brush's material: a zone needs material
// above and below it, whatever brush holds it.
TEST(ResinZones, CoversFollowTheMaterialOfEveryBrushAndEachBrushItsOwnNumbers)
{
  std::vector<t_LayerPolygons> layers(7);
  for (int L = 0; L < 7; ++L) {
    // Brush 0 on the left half, brush 1 on the right; layer 3 of brush 1 is
    // shorter, so brush 1's cover reaches around it.
    simplifyContours({square(0, 0, 50, 100, false, 0), square(50, 0, L == 3 ? 80 : 100, 100, false, 1)},
                     layers[size_t(L)]);
  }
  const t_PackedLayers packedLayers = packed(layers);
  ZoneBuilder z(packedLayers);
  std::map<int, ClipperLib::Paths> zones = z.zones(
      2, [](int b) { return b == 0 ? 5.0 : 0.0; }, [](int b) { return b == 0 ? 1 : 2; });
  ASSERT_EQ(zones.count(0), 1u);
  ASSERT_EQ(zones.count(1), 1u);
  EXPECT_NEAR(areaOf(zones[0]), 40.0 * 90.0, 1.0);
  // Brush 1 (cover 2) is cut at x = 80 by layer 3's shorter part.
  EXPECT_NEAR(areaOf(zones[1]), 30.0 * 100.0, 1.0);
}

// ---- Zones against every neighbour intersected one by one -----------------

// A seeded stack of layers: each brush a union of a few rectangles that
// wander from layer to layer, with runs of equal layers, empty layers and
// holes.  Their edges lie on the grid, so that no intersection rounds a
// point, unless `slanted` cuts a corner off each side.
std::vector<t_LayerPolygons> wanderingStack(unsigned seed, int layers, int brushes, bool slanted)
{
  std::mt19937 random(seed);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  struct t_Box
  {
    int x, y, w, h, brush;
  };
  std::vector<t_Box> boxes;
  for (int b = 0; b < brushes; ++b) {
    for (int i = 0; i < 3; ++i) {
      boxes.push_back(t_Box{pick(0, 120), pick(0, 120), pick(20, 80), pick(20, 80), b});
    }
  }
  std::vector<t_LayerPolygons> out(static_cast<size_t>(layers));
  for (int L = 0; L < layers; ++L) {
    const int change = pick(0, 9);
    if (L > 0 && change < 3) {
      out[size_t(L)] = out[size_t(L) - 1]; // a run of equal layers
      continue;
    }
    if (change == 3 && L % 7 == 3) {
      continue; // an empty layer
    }
    for (t_Box &b : boxes) {
      b.x += pick(-6, 6);
      b.y += pick(-6, 6);
      b.w = std::max(8, b.w + pick(-8, 8));
      b.h = std::max(8, b.h + pick(-8, 8));
    }
    std::vector<Slicer::s_contour> contours;
    for (const t_Box &b : boxes) {
      contours.push_back(square(b.x, b.y, b.x + b.w, b.y + b.h, false, b.brush));
      if (slanted) {
        const int k = std::min(b.w, b.h) / 4;
        contours.back().points = {
            {b.x, b.y + k}, {b.x + b.w - k, b.y}, {b.x + b.w, b.y + b.h - k}, {b.x + k, b.y + b.h}};
      }
    }
    // A hole through the first brush, now and then.
    if (change > 6) {
      const t_Box &b = boxes[0];
      contours.push_back(square(b.x + 4, b.y + 4, b.x + b.w / 2, b.y + b.h / 2, true, b.brush));
    }
    simplifyContours(contours, out[size_t(L)]);
  }
  return out;
}

ClipperLib::Paths clipped(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::ClipType type)
{
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// The zones of layer L the plain way: the brush's inner region met with the
// material of each layer from L - n to L + n in turn.
ZoneBuilder::t_Zones referenceZones(const std::vector<t_LayerPolygons> &layers, int L,
                                    const std::vector<double> &walls, const std::vector<int> &covers)
{
  const int N = int(layers.size());
  auto material = [&layers](int k) {
    ClipperLib::Paths all;
    for (const t_BrushPolygon &bp : layers[size_t(k)]) {
      all.push_back(bp.first);
    }
    return clipped(all, ClipperLib::Paths(), ClipperLib::ctUnion);
  };
  std::map<int, ClipperLib::Paths> regions;
  for (const t_BrushPolygon &bp : layers[size_t(L)]) {
    regions[bp.second].push_back(bp.first);
  }
  ZoneBuilder::t_Zones out;
  for (const auto &r : regions) {
    const int n = covers[size_t(r.first)];
    if (L < n || L > N - 1 - n) {
      continue;
    }
    ClipperLib::Paths core = material(L);
    for (int k = L - n; k <= L + n; ++k) {
      core = clipped(core, material(k), ClipperLib::ctIntersection);
    }
    ClipperLib::Paths inner;
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(r.second, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    off.Execute(inner, -walls[size_t(r.first)]);
    ClipperLib::Paths zone = clipped(inner, core, ClipperLib::ctIntersection);
    if (!zone.empty()) {
      out[r.first] = zone;
    }
  }
  return out;
}

struct t_StackCase
{
  const char *name;
  unsigned seed;
  int layers;
  std::vector<double> walls; // by brush
  std::vector<int> covers;   // by brush
  int threads;
  bool slanted = false;
};

void PrintTo(const t_StackCase &c, std::ostream *os)
{
  *os << c.name;
}

class StackZones : public ::testing::TestWithParam<t_StackCase>
{
};

// Layer by layer upwards, as the job walks, every zone covers what the
// plain way gives, and nothing else (up to the rounding of crossings).
TEST_P(StackZones, AreThoseOfEveryNeighbourMetInTurn)
{
  const t_StackCase &c = GetParam();
  const std::vector<t_LayerPolygons> layers =
      wanderingStack(c.seed, c.layers, int(c.walls.size()), c.slanted);
  const t_PackedLayers packedLayers = packed(layers);
  ZoneBuilder z(packedLayers, c.threads);
  int zones = 0;
  for (int L = 0; L < c.layers; ++L) {
    ZoneBuilder::t_Zones got = z.zones(
        L, [&c](int b) { return c.walls[size_t(b)]; }, [&c](int b) { return c.covers[size_t(b)]; });
    ZoneBuilder::t_Zones want = referenceZones(layers, L, c.walls, c.covers);
    if (!c.slanted) {
      ASSERT_EQ(got.size(), want.size()) << "layer " << L;
    }
    for (int b = 0; b < int(c.walls.size()); ++b) {
      const ClipperLib::Paths apart = clipped(got[b], want[b], ClipperLib::ctXor);
      if (c.slanted) {
        // Where slanted outlines cross, each way rounds the crossing to
        // its own nearest point: slivers along the outline, half a unit
        // thick at most (a layer's wandering moves it by several).
        EXPECT_LE(areaOf(apart), 0.5 * perimeterOf(want[b]) + 1.0) << "layer " << L << " brush " << b;
      } else {
        EXPECT_TRUE(apart.empty()) << "layer " << L << " brush " << b;
      }
      zones += want[b].empty() ? 0 : 1;
    }
  }
  // Zones there are, but for the cases made to leave none: the comparison
  // is not a vacuous one.
  EXPECT_EQ(zones > 0, c.layers > 2 * c.covers[0] && c.walls[0] < 100.0) << zones;
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, StackZones,
    ::testing::Values(
        t_StackCase{"ThinCovers", 1, 40, {3.0}, {2}, 1},
        t_StackCase{"ThinCoversSideBySide", 1, 40, {3.0}, {2}, 4},
        t_StackCase{"ThickCovers", 2, 60, {2.0}, {9}, 1},
        t_StackCase{"ThickCoversSideBySide", 2, 60, {2.0}, {9}, 3},
        t_StackCase{"NoCoverNoWall", 3, 20, {0.0}, {0}, 1},
        t_StackCase{"CoverOfOneLayer", 4, 30, {1.0}, {1}, 2},
        // Covers of 2n + 1 > the layers: no layer is far enough
        // from both ends.
        t_StackCase{"CoverWiderThanTheStack", 5, 20, {2.0}, {10}, 1},
        t_StackCase{"CoverJustFitting", 10, 21, {0.0}, {10}, 1},
        t_StackCase{"WallsLeaveNoInnerRegion", 6, 30, {400.0}, {3}, 2},
        t_StackCase{"BrushesWithDifferentCovers", 7, 50, {0.0, 2.0, 5.0}, {0, 3, 7}, 1},
        t_StackCase{"BrushesWithDifferentCoversSideBySide", 7, 50, {0.0, 2.0, 5.0}, {0, 3, 7}, 4},
        t_StackCase{"BrushesWithOneCover", 8, 50, {4.0, 1.0}, {5, 5}, 2},
        t_StackCase{"SlantedThinCovers", 11, 40, {3.0}, {2}, 1, true},
        t_StackCase{"SlantedThickCovers", 12, 60, {2.0}, {9}, 3, true},
        t_StackCase{"SlantedBrushesWithDifferentCovers", 13, 50, {0.0, 2.0, 5.0}, {0, 3, 7}, 1, true}),
    [](const ::testing::TestParamInfo<t_StackCase> &i) { return std::string(i.param.name); });

// Walls about half as wide as the parts: a zone is left out unseen only
// where the offset surely leaves nothing.  Brushes apart: bars 21 and 24
// wide, two bars 16 wide crossing (an L wider than each) and a disc of
// radius 12.
TEST(ResinZones, WallsOfAboutHalfThePartAreThoseOfTheOffset)
{
  std::vector<Slicer::s_contour> parts{square(0, 0, 21, 60, false, 0), square(40, 0, 64, 50, false, 1),
                                       square(100, 0, 116, 70, false, 2), square(100, 54, 170, 70, false, 2)};
  Slicer::s_contour disc;
  disc.brush = 3;
  for (int k = 0; k < 64; ++k) {
    const double a = 2.0 * 3.14159265358979 * k / 64.0;
    disc.points.push_back(
        {int(std::lround(220.0 + 12.0 * std::cos(a))), int(std::lround(30.0 + 12.0 * std::sin(a)))});
  }
  parts.push_back(disc);
  std::vector<t_LayerPolygons> layers(3);
  for (t_LayerPolygons &l : layers) {
    simplifyContours(parts, l);
  }
  const t_PackedLayers packedLayers = packed(layers);
  int zoned = 0;
  for (double wall = 6.0; wall <= 13.0; wall += 0.25) {
    ZoneBuilder z(packedLayers);
    const ZoneBuilder::t_Zones got = z.zones(
        1, [wall](int) { return wall; }, [](int) { return 1; });
    const ZoneBuilder::t_Zones want =
        referenceZones(layers, 1, std::vector<double>(4, wall), std::vector<int>(4, 1));
    ASSERT_EQ(got.size(), want.size()) << wall;
    for (const auto &w : want) {
      ASSERT_EQ(got.count(w.first), 1u) << wall << " brush " << w.first;
      EXPECT_TRUE(clipped(got.at(w.first), w.second, ClipperLib::ctXor).empty()) << wall;
      ++zoned;
    }
  }
  EXPECT_GT(zoned, 40);
}

// Layers all different: squares (or square rings, 20 units thick) whose
// sides move by a unit or two.
std::vector<t_LayerPolygons> changingStack(int layers, bool ring)
{
  std::vector<t_LayerPolygons> out(static_cast<size_t>(layers));
  for (int L = 0; L < layers; ++L) {
    std::vector<Slicer::s_contour> contours{square(L % 5, L % 3, 300 - L % 4, 300 - L % 7, false)};
    if (ring) {
      contours.push_back(square(20, 20, 280 - L % 4, 280 - L % 7, true));
    }
    simplifyContours(contours, out[size_t(L)]);
  }
  return out;
}

struct t_WorkCase
{
  const char *name;
  bool ring;
  int cover;
  double wall;
  bool zoned;    // every layer far enough from both ends has a zone
  uint64_t most; // passes over the 120 layers
};

void PrintTo(const t_WorkCase &c, std::ostream *os)
{
  *os << c.name;
}

class ZoneWork : public ::testing::TestWithParam<t_WorkCase>
{
};

// The Clipper passes of a walk do not grow with the cover (meeting each
// neighbour in turn takes 2n a layer), and a wall that leaves no inner
// region needs no core.
TEST_P(ZoneWork, IsBoundedPerLayer)
{
  const t_WorkCase &c = GetParam();
  const int N = 120;
  const t_PackedLayers layers = packed(changingStack(N, c.ring));
  ZoneBuilder z(layers);
  int zoned = 0;
  for (int L = 0; L < N; ++L) {
    zoned += int(z.zones(
                      L, [&c](int) { return c.wall; }, [&c](int) { return c.cover; })
                     .size());
  }
  EXPECT_EQ(zoned, c.zoned ? N - 2 * c.cover : 0);
  EXPECT_LE(z.passes(), c.most);
}

INSTANTIATE_TEST_SUITE_P(Covers, ZoneWork,
                         ::testing::Values(
                             // Per layer: its material, a suffix, a prefix, their meeting, the
                             // offset and the zone.
                             t_WorkCase{"OneLayer", false, 1, 10.0, true, 6 * 120},
                             t_WorkCase{"TenLayers", false, 10, 10.0, true, 6 * 120},
                             t_WorkCase{"FortyLayers", false, 40, 10.0, true, 6 * 120},
                             t_WorkCase{"FortyLayersOfRing", true, 40, 5.0, true, 6 * 120},
                             // A wall wider than half the part: not even an offset.
                             t_WorkCase{"WallWiderThanThePart", false, 10, 200.0, false, 0},
                             // A wall wider than half the ring, though not than the part: the
                             // offsets of the 120 - 2 x 10 layers far enough from both ends.
                             t_WorkCase{"WallWiderThanTheRing", true, 10, 30.0, false, 100}),
                         [](const ::testing::TestParamInfo<t_WorkCase> &i) {
                           return std::string(i.param.name);
                         });

// ---- Outlines along the pixels' edges, as the GPU slicer gives them ------------

// The walk around the pixels of rows y0, y0 + 1, ..., row i spanning x0[i]
// .. x1[i], a unit step at a time, counter-clockwise (clockwise for a hole),
// its first point repeated at its end.
Slicer::s_contour pixelWalk(int y0, const std::vector<int> &x0, const std::vector<int> &x1, bool hole = false,
                            int brush = 0)
{
  Slicer::s_contour c;
  c.brush = brush;
  auto to = [&c](int x, int y) {
    LibOrn::Math::Tuple<int, 2> p = c.points.back();
    while (p[0] != x || p[1] != y) {
      p[0] += x > p[0] ? 1 : (x < p[0] ? -1 : 0);
      if (p[0] == x) {
        p[1] += y > p[1] ? 1 : (y < p[1] ? -1 : 0);
      }
      c.points.push_back(p);
    }
  };
  const int n = int(x0.size());
  c.points.push_back({x0[0], y0});
  to(x1[0], y0);
  for (int i = 0; i < n; ++i) {
    to(x1[size_t(i)], y0 + i + 1);
    if (i + 1 < n) {
      to(x1[size_t(i) + 1], y0 + i + 1);
    }
  }
  to(x0[size_t(n) - 1], y0 + n);
  for (int i = n - 1; i >= 0; --i) {
    to(x0[size_t(i)], y0 + i);
    if (i > 0) {
      to(x0[size_t(i) - 1], y0 + i);
    }
  }
  if (hole) {
    std::reverse(c.points.begin(), c.points.end());
  }
  return c;
}

// The pixels whose centres lie within r of (cx, cy).
Slicer::s_contour pixelDisc(int cx, int cy, double r, bool hole = false, int brush = 0)
{
  std::vector<int> x0, x1;
  const int rows = int(std::floor(r));
  for (int y = -rows; y < rows; ++y) {
    const double h = std::sqrt(std::max(0.0, r * r - (y + 0.5) * (y + 0.5)));
    x0.push_back(cx + int(std::lround(-h)));
    x1.push_back(cx + int(std::max(std::lround(h), std::lround(-h) + 1)));
  }
  return pixelWalk(cy - rows, x0, x1, hole, brush);
}

struct t_WalkCase
{
  const char *name;
  std::vector<Slicer::s_contour> contours;
  size_t polygons;      // simple polygons given (0: as many as the union gives)
  size_t parted;        // contours at least that the union parts into several polygons
  size_t severalLowest; // contours at least lowest along several edges
  bool pixelWalks;      // whether every contour is taken as a walk along the pixels' edges, or none
};

void PrintTo(const t_WalkCase &c, std::ostream *os)
{
  *os << c.name;
}

class PixelWalks : public ::testing::TestWithParam<t_WalkCase>
{
};

// The runs of steps along x at the lowest y of a contour.
size_t lowestEdges(const Slicer::s_contour &c)
{
  int low = INT32_MAX;
  for (const auto &p : c.points) {
    low = std::min(low, p[1]);
  }
  size_t runs = 0;
  const size_t n = c.points.size();
  auto flat = [&c, low, n](size_t i) {
    const auto &a = c.points[i % n], &b = c.points[(i + 1) % n];
    return a[1] == low && b[1] == low && a[0] != b[0];
  };
  for (size_t i = 0; i < n; ++i) {
    runs += flat(i) && !flat(i + n - 1) ? 1 : 0;
  }
  return runs;
}

// A walk along the pixels' edges gets the polygons of the strictly-simple
// union without it: the same polygons, point for point, in the same order
// and from the same first points, holes clockwise, whether the walk meets
// no point twice (its corners, from where the union closes it: also when
// it is lowest along several edges) or touches itself at corners (the
// union parts it there).  What is not such a walk goes to the union.
TEST_P(PixelWalks, GiveThePolygonsOfTheUnion)
{
  const t_WalkCase &c = GetParam();
  t_LayerPolygons got;
  simplifyContours(c.contours, got);
  if (c.polygons > 0) {
    ASSERT_EQ(got.size(), c.polygons);
  }
  auto same = [](const ClipperLib::Path &a, const ClipperLib::Path &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q) {
                        return p.X == q.X && p.Y == q.Y;
                      });
  };
  t_LayerPolygons want;
  PixelRings rings;
  size_t parted = 0, severalLowest = 0;
  for (const Slicer::s_contour &contour : c.contours) {
    severalLowest += lowestEdges(contour) > 1 ? 1 : 0;
    ClipperLib::Path path;
    for (const auto &p : contour.points) {
      path.push_back(ClipperLib::IntPoint(p[0], p[1], 0));
    }
    ClipperLib::Paths simple, taken;
    ClipperLib::SimplifyPolygon(path, simple, ClipperLib::pftEvenOdd);
    parted += simple.size() > 1 ? 1 : 0;
    const PixelRings::e_Walk walk = rings.simplify(path, taken);
    ASSERT_EQ(walk != PixelRings::e_Walk::e_NotAPixelWalk, c.pixelWalks) << want.size();
    if (c.pixelWalks) {
      ASSERT_EQ(walk == PixelRings::e_Walk::e_Hole, !ClipperLib::Orientation(path));
      ASSERT_EQ(taken.size(), simple.size());
      for (size_t i = 0; i < simple.size(); ++i) {
        ASSERT_TRUE(same(taken[i], simple[i])) << "polygon " << want.size() + i;
      }
    }
    // A hole's polygons turned, an outline's as the union gives them.
    const bool hole = !ClipperLib::Orientation(path);
    for (ClipperLib::Path &s : simple) {
      if (hole) {
        ClipperLib::ReversePath(s);
      }
      want.push_back(t_BrushPolygon(s, contour.brush));
    }
  }
  EXPECT_GE(parted, c.parted);
  EXPECT_GE(severalLowest, c.severalLowest);
  // Point for point, from the same first point: where a ring starts
  // changes the rounding of its offsets now and then.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].second, want[i].second) << i;
    ASSERT_TRUE(same(got[i].first, want[i].first)) << "polygon " << i;
  }
}

// The unit walks around seeded unions of rectangles, each from a point of
// its own: some lowest along several edges, some with holes.
std::vector<Slicer::s_contour> walksOfRectangles(unsigned seed, int count)
{
  std::mt19937 random(seed);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Slicer::s_contour> out;
  for (int t = 0; t < count; ++t) {
    ClipperLib::Clipper c;
    for (int k = pick(1, 8); k > 0; --k) {
      const int x = pick(0, 60), y = pick(0, 60), w = pick(2, 40), h = pick(2, 40);
      c.AddPath({ClipperLib::IntPoint(x, y), ClipperLib::IntPoint(x + w, y),
                 ClipperLib::IntPoint(x + w, y + h), ClipperLib::IntPoint(x, y + h)},
                ClipperLib::ptSubject, true);
    }
    ClipperLib::Paths rings;
    c.Execute(ClipperLib::ctUnion, rings, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (const ClipperLib::Path &ring : rings) {
      Slicer::s_contour walk;
      walk.brush = t % 3;
      for (size_t i = 0; i < ring.size(); ++i) {
        const ClipperLib::IntPoint &a = ring[i], &b = ring[(i + 1) % ring.size()];
        for (ClipperLib::cInt s = 0, n = std::abs(b.X - a.X) + std::abs(b.Y - a.Y); s < n; ++s) {
          walk.points.push_back({int(a.X + (b.X - a.X) * s / n), int(a.Y + (b.Y - a.Y) * s / n)});
        }
      }
      std::rotate(walk.points.begin(), walk.points.begin() + pick(0, int(walk.points.size()) - 1),
                  walk.points.end());
      walk.points.push_back(walk.points.front());
      out.push_back(walk);
    }
  }
  return out;
}

// Two squares of pixels meeting at a corner, walked as one contour.
Slicer::s_contour figureEight()
{
  Slicer::s_contour c = pixelWalk(0, {0, 0}, {2, 2});
  Slicer::s_contour other = pixelWalk(2, {2, 2}, {4, 4});
  // Into the second square at (2, 2), round it, and back.
  std::vector<LibOrn::Math::Tuple<int, 2>> points;
  for (const auto &p : c.points) {
    points.push_back(p);
    if (p[0] == 2 && p[1] == 2 && points.size() > 1 && points[points.size() - 2][1] == 1) {
      points.insert(points.end(), other.points.begin() + 1, other.points.end());
    }
  }
  c.points = points;
  return c;
}

// A seeded grid of pixels: blobs, hexagonal cells cut by the grid's border
// (cells centred on its lines) or thin sheets where waves nearly cancel.
enum class e_Grid
{
  e_Blobs,
  e_CellsCutByTheBorder,
  e_Sheets
};

std::vector<std::vector<bool>> seededGrid(e_Grid kind, std::mt19937 &random)
{
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto unit = [&random]() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
  const int w = pick(2, 64), h = pick(2, 64);
  std::vector<std::vector<bool>> lit(static_cast<size_t>(w),
                                     std::vector<bool>(static_cast<size_t>(h), false));
  auto at = [&lit, w, h](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && lit[size_t(x)][size_t(y)];
  };
  if (kind == e_Grid::e_Blobs) {
    const double density = 0.2 + 0.6 * unit();
    for (auto &column : lit) {
      for (size_t y = 0; y < column.size(); ++y) {
        column[y] = unit() < density;
      }
    }
    // Each pass keeps the pixels with most of their neighbours lit.
    for (int pass = pick(0, 3); pass > 0; --pass) {
      std::vector<std::vector<bool>> next = lit;
      for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
          int n = 0;
          for (int k = 0; k < 9; ++k) {
            n += at(x + k % 3 - 1, y + k / 3 - 1) ? 1 : 0;
          }
          next[size_t(x)][size_t(y)] = n >= 5;
        }
      }
      lit = next;
    }
  } else if (kind == e_Grid::e_CellsCutByTheBorder) {
    const double pitch = pick(6, 24), wall = 0.6 + 2.4 * unit();
    lit = honeycombWalls(w, h, pitch, wall);
  } else {
    const double fx = 0.05 + 0.4 * unit(), fy = 0.05 + 0.4 * unit(), phase = 6.0 * unit(),
                 sheet = 0.05 + 0.4 * unit();
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) {
        const double g = std::sin(fx * x + phase) * std::cos(fy * y) +
                         std::sin(fy * y) * std::cos(0.8 * fx * x) + 0.5 * std::sin(0.3 * (x + y));
        lit[size_t(x)][size_t(y)] = std::fabs(g) < sheet;
      }
    }
  }
  return lit;
}

std::vector<Slicer::s_contour> walksOfGrids(e_Grid kind, bool rightFirst, unsigned seed, int grids)
{
  std::mt19937 random(seed);
  std::vector<Slicer::s_contour> out;
  for (int g = 0; g < grids; ++g) {
    for (const Slicer::s_contour &walk : walksAround(seededGrid(kind, random), rightFirst, g % 3, &random)) {
      out.push_back(walk);
    }
  }
  return out;
}

// Closed walks of unit steps that are not along the edges of pixels, or
// cross themselves.
Slicer::s_contour walkThrough(const std::vector<std::pair<int, int>> &points)
{
  Slicer::s_contour c;
  for (const auto &p : points) {
    c.points.push_back({p.first, p.second});
  }
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelWalks,
    ::testing::Values(
        t_WalkCase{"ADiscOfPixels", {pixelDisc(0, 0, 40.0)}, 1, 0, 0, true},
        t_WalkCase{"ARingOfPixels", {pixelDisc(10, -5, 60.0), pixelDisc(10, -5, 52.5, true)}, 2, 0, 0, true},
        t_WalkCase{"OneRowOfPixels", {pixelWalk(3, {-5}, {9}, false, 4)}, 1, 0, 0, true},
        t_WalkCase{"TouchingItselfAtACorner", {figureEight()}, 2, 1, 0, true},
        t_WalkCase{"UnionsOfRectangles", walksOfRectangles(5, 400), 0, 0, 100, true},
        t_WalkCase{"BlobsWalkedAsTheSlicerWalksThem", walksOfGrids(e_Grid::e_Blobs, false, 11, 300), 0, 300,
                   200, true},
        t_WalkCase{"BlobsWalkedTurningRightFirst", walksOfGrids(e_Grid::e_Blobs, true, 12, 300), 0, 300, 200,
                   true},
        t_WalkCase{"CellsCutByTheBorder", walksOfGrids(e_Grid::e_CellsCutByTheBorder, false, 13, 100), 0, 0,
                   50, true},
        t_WalkCase{"Sheets", walksOfGrids(e_Grid::e_Sheets, false, 14, 200), 0, 3, 50, true},
        t_WalkCase{"NotAlongThePixelsEdges",
                   {walkThrough({{0, 0}, {1, 0}, {2, 1}, {1, 1}, {0, 1}}), square(0, 0, 3, 3, false),
                    // Through (1, 1) straight on, twice.
                    walkThrough({{0, 1}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {1, 0}, {0, 0}}),
                    // Back along its steps.
                    walkThrough({{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}})},
                   0,
                   0,
                   0,
                   false}),
    [](const ::testing::TestParamInfo<t_WalkCase> &i) { return std::string(i.param.name); });

// Beyond 32 bits two points may share a key: a walk there that meets no
// point twice is still its corners, one that touches itself (or seems to)
// goes to the union.
TEST(PixelRings, WalksBeyond32BitsGiveTheUnionsPolygons)
{
  for (const Slicer::s_contour &c : {pixelDisc(0, 0, 6.0), figureEight()}) {
    for (const ClipperLib::cInt far : {ClipperLib::cInt(1) << 33, -(ClipperLib::cInt(1) << 32) - 3}) {
      ClipperLib::Path path;
      for (const auto &p : c.points) {
        path.push_back(ClipperLib::IntPoint(p[0] + far, p[1] - far, 0));
      }
      ClipperLib::Paths want, got;
      ClipperLib::SimplifyPolygon(path, want, ClipperLib::pftEvenOdd);
      PixelRings rings;
      const bool taken = rings.simplify(path, got) != PixelRings::e_Walk::e_NotAPixelWalk;
      EXPECT_EQ(taken, want.size() == 1);
      if (taken) {
        EXPECT_TRUE(got == want);
      }
    }
  }
}

// A part closed round a pocket only where two of its pixels meet at a
// corner: the slicer's outline touches itself there, and the union parts
// it into the outline and the pocket.  The pocket stays a hole under the
// non-zero rule: it holds no material, and no zone.
TEST(ResinContours, APocketClosedAtACornerStaysEmpty)
{
  // Squares of k pixels, 3 by 3, without the lower left one and the
  // middle one, which meet at (k, k).
  const int k = 30;
  std::vector<std::vector<bool>> lit(size_t(3 * k), std::vector<bool>(size_t(3 * k), true));
  for (int x = 0; x < 2 * k; ++x) {
    for (int y = 0; y < 2 * k; ++y) {
      lit[size_t(x)][size_t(y)] = (x < k) != (y < k);
    }
  }
  const std::vector<Slicer::s_contour> walks = walksAround(lit, false, 0);
  ASSERT_EQ(walks.size(), 1u);
  t_LayerPolygons layer;
  simplifyContours(walks, layer);
  ASSERT_EQ(layer.size(), 2u);
  const t_PackedLayers layers = packed({layer, layer, layer});
  ZoneBuilder z(layers);
  EXPECT_DOUBLE_EQ(areaOf(z.material(1)), 7.0 * k * k);
  const ZoneBuilder::t_Zones zones = z.zones(
      1, [](int) { return 3.0; }, [](int) { return 1; });
  ASSERT_EQ(zones.count(0), 1u);
  const ClipperLib::Paths pocket{{ClipperLib::IntPoint(k, k), ClipperLib::IntPoint(2 * k, k),
                                  ClipperLib::IntPoint(2 * k, 2 * k), ClipperLib::IntPoint(k, 2 * k)}};
  EXPECT_TRUE(clipped(zones.at(0), pocket, ClipperLib::ctIntersection).empty());
}

struct t_PixelStackCase
{
  const char *name;
  int layers;
  double radius, growth; // of the outline, per layer
  double shell;          // thickness of the part's shell; 0: solid
  double wall;
  int cover;
  uint64_t most;    // passes over the stack
  uint64_t offsets; // of them, offsets of the wall at most
};

void PrintTo(const t_PixelStackCase &c, std::ostream *os)
{
  *os << c.name;
}

class PixelStackZones : public ::testing::TestWithParam<t_PixelStackCase>
{
};

// The zones of pixel-edge outlines are those of the plain way, exactly, with
// fewer passes: layers alike offset their outlines and meet their cores
// once, and a wall thicker than the shell of a part under thick covers is
// offset only where a core is left.
TEST_P(PixelStackZones, AreThoseOfThePlainWayInFewerPasses)
{
  const t_PixelStackCase &c = GetParam();
  std::vector<t_LayerPolygons> layers(static_cast<size_t>(c.layers));
  for (int L = 0; L < c.layers; ++L) {
    const double r = c.radius + c.growth * L;
    std::vector<Slicer::s_contour> contours{pixelDisc(0, 0, r)};
    if (c.shell > 0.0) {
      contours.push_back(pixelDisc(0, 0, r - c.shell, true));
    }
    simplifyContours(contours, layers[size_t(L)]);
  }
  const t_PackedLayers packedLayers = packed(layers);
  ZoneBuilder z(packedLayers, 3);
  int zoned = 0;
  for (int L = 0; L < c.layers; ++L) {
    ZoneBuilder::t_Zones got = z.zones(
        L, [&c](int) { return c.wall; }, [&c](int) { return c.cover; });
    const ZoneBuilder::t_Zones want = referenceZones(layers, L, {c.wall}, {c.cover});
    ASSERT_EQ(got.size(), want.size()) << "layer " << L;
    for (const auto &w : want) {
      EXPECT_TRUE(clipped(got[w.first], w.second, ClipperLib::ctXor).empty()) << "layer " << L;
      ++zoned;
    }
  }
  // Not a vacuous comparison but for the shell, whose walls leave nothing.
  EXPECT_EQ(zoned > 0, c.shell == 0.0);
  EXPECT_LE(z.passes(), c.most);
  EXPECT_LE(z.offsets(), c.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelStackZones,
    ::testing::Values(
        // A straight cylinder: its material, its offset and its zone once.
        t_PixelStackCase{"LayersAlikeThinWalls", 60, 80.0, 0.0, 0.0, 6.0, 5, 3, 1},
        t_PixelStackCase{"LayersAlikeThickWalls", 60, 80.0, 0.0, 0.0, 30.0, 20, 3, 1},
        // A cone: per layer its material, a suffix, a prefix, their meeting,
        // the offset and the zone.
        t_PixelStackCase{"ACone", 60, 60.0, 0.4, 0.0, 30.0, 8, 6 * 60, 60},
        // A sloping shell of 12 pixels under walls of 30 and covers of 8
        // layers: no core is left, and no offset is made.
        t_PixelStackCase{"AShellUnderThickCovers", 60, 60.0, 0.8, 12.0, 30.0, 8, 4 * 60, 0},
        // Under thin walls the offset comes first, as ever, and leaves nothing.
        t_PixelStackCase{"AShellUnderThinWalls", 60, 60.0, 0.8, 12.0, 8.0, 8, 60, 60}),
    [](const ::testing::TestParamInfo<t_PixelStackCase> &i) { return std::string(i.param.name); });

} // namespace
