// The CPU geometry of the resin layers: simplified contours keep their holes,
// the fit to the printer, and the infill zones (walls around outlines and
// holes, covers near top and bottom surfaces of every brush).

#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
