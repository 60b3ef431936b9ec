// Slicer contours of one layer to the millimetre polygons of an SVG file.

#include "libmesher/SVGSlicerLayer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

typedef LibOrn::Math::Tuple<int, 2> v2i;
using namespace SVGSlicerFiles;

} // namespace

TEST(SVGSlicerLayer, MaxYCoversEveryLayerAndNeverGoesBelowZero)
{
  Slicer::t_SliceContours contours;
  contours.allocate(3);
  EXPECT_EQ(maxContourY(contours), 0);
  contours[0].push_back(Slicer::s_contour{0, {v2i(0, -5), v2i(1, -7)}});
  EXPECT_EQ(maxContourY(contours), 0);
  contours[2].push_back(Slicer::s_contour{0, {v2i(0, 40), v2i(1, 12)}});
  EXPECT_EQ(maxContourY(contours), 40);
}

TEST(SVGSlicerLayer, PointsGoToMillimetresWithYMirrored)
{
  // Counter-clockwise square from (10, 10) to (30, 20) and a clockwise hole.
  std::vector<Slicer::s_contour> layer = {
      Slicer::s_contour{3, {v2i(10, 10), v2i(30, 10), v2i(30, 20), v2i(10, 20), v2i(10, 10)}},
      Slicer::s_contour{1, {v2i(12, 12), v2i(12, 18), v2i(18, 18), v2i(18, 12)}},
      Slicer::s_contour{1, {v2i(40, 0), v2i(41, 0), v2i(41, 1), v2i(40, 1)}}, // a speck: dropped
      Slicer::s_contour{5, {v2i(0, 0), v2i(9, 0), v2i(9, 1), v2i(0, 1)}},     // flat after simplification
  };
  t_Layer out;
  LibOrn::Geometry::AAB<2, float> box;
  ASSERT_TRUE(convertLayer(layer, e_PixelEdges, 0.5f, 20, out, box));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[5].empty()); // kept as an empty element
  ASSERT_EQ(out[1].size(), 1u);
  ASSERT_EQ(out[3].size(), 1u);
  // The largest y maps to 0, y = 0 to 0.5 * 20 = 10; the leftmost point first.
  const t_Polygon expected = {t_Point(5, 5), t_Point(15, 5), t_Point(15, 0), t_Point(5, 0)};
  EXPECT_EQ(out[3][0], expected);
  EXPECT_EQ(out[1][0].front(), t_Point(6, 4));
  EXPECT_EQ(box.mins, t_Point(5, 0));
  EXPECT_EQ(box.maxs, t_Point(15, 5));
  // Mirroring turns the counter-clockwise outline clockwise on the page's axes.
  double a = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const t_Point &p = out[3][0][i], &q = out[3][0][(i + 1) % expected.size()];
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  EXPECT_LT(a, 0);
}

TEST(SVGSlicerLayer, LayerOfOnlyFlatContoursGetsNoFile)
{
  std::vector<Slicer::s_contour> layer = {Slicer::s_contour{0, {v2i(0, 0), v2i(9, 0), v2i(9, 1), v2i(0, 1)}}};
  t_Layer out;
  LibOrn::Geometry::AAB<2, float> box;
  EXPECT_FALSE(convertLayer(layer, e_PixelEdges, 0.5f, 20, out, box));
  EXPECT_FALSE(convertLayer({}, e_PixelEdges, 0.5f, 20, out, box));
  EXPECT_TRUE(out.empty());
}

TEST(SVGSlicerLayer, BrushOutOfRangeIsRefused)
{
  std::vector<Slicer::s_contour> layer = {Slicer::s_contour{256, {v2i(0, 0), v2i(9, 0), v2i(9, 9)}}};
  t_Layer out;
  LibOrn::Geometry::AAB<2, float> box;
  EXPECT_THROW(convertLayer(layer, e_PixelEdges, 0.5f, 20, out, box), LibOrn::Errors::Fatal);
}

struct t_ToleranceCase
{
  const char *name;
  e_ContourSource source;
  double units; // how far a dropped point may lie from the result
};

class SVGSlicerLayerTolerance : public ::testing::TestWithParam<t_ToleranceCase>
{
};

// A finely cut circle of radius 200 units, rounded to the grid: every
// point of the contour stays within the source's tolerance of the drawn
// polygon (exact sections were once thinned by the grid's 1.41 units).
TEST_P(SVGSlicerLayerTolerance, EveryPointStaysNearTheDrawnPolygon)
{
  const t_ToleranceCase &c = GetParam();
  Slicer::s_contour circle{0, {}};
  for (int i = 0; i < 720; ++i) {
    const double a = 2 * M_PI * i / 720;
    circle.points.push_back(
        v2i(int(std::lround(300 + 200 * std::cos(a))), int(std::lround(300 + 200 * std::sin(a)))));
  }
  t_Layer out;
  LibOrn::Geometry::AAB<2, float> box;
  const float s = 0.05f;
  ASSERT_TRUE(convertLayer({circle}, c.source, s, 600, out, box));
  ASSERT_EQ(out[0].size(), 1u);
  const t_Polygon &poly = out[0][0];
  double worst = 0;
  for (const v2i &q : circle.points) {
    const double qx = s * q.x, qy = s * 600 - s * q.y;
    double nearest = 1e18;
    for (size_t i = 0; i < poly.size(); ++i) {
      const t_Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      const double t = std::clamp(((qx - a.x) * dx + (qy - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(qx - (a.x + t * dx), qy - (a.y + t * dy)));
    }
    worst = std::max(worst, nearest);
  }
  EXPECT_LE(worst, c.units * s + 1e-5);
  EXPECT_GT(worst, 0.25 * c.units * s); // the tolerance is used, not a finer one
}

INSTANTIATE_TEST_SUITE_P(Sources, SVGSlicerLayerTolerance,
                         ::testing::Values(t_ToleranceCase{"ExactSection", e_ExactSection, 0.5},
                                           t_ToleranceCase{"PixelEdges", e_PixelEdges, 1.41}),
                         [](const ::testing::TestParamInfo<t_ToleranceCase> &i) {
                           return std::string(i.param.name);
                         });
