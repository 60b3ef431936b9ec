// Slicer contours of one layer to the millimetre polygons of an SVG file.

#include "libmesher/SVGSlicerLayer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(convertLayer(layer, 0.5f, 20, out, box));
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
  EXPECT_FALSE(convertLayer(layer, 0.5f, 20, out, box));
  EXPECT_FALSE(convertLayer({}, 0.5f, 20, out, box));
  EXPECT_TRUE(out.empty());
}

TEST(SVGSlicerLayer, BrushOutOfRangeIsRefused)
{
  std::vector<Slicer::s_contour> layer = {Slicer::s_contour{256, {v2i(0, 0), v2i(9, 0), v2i(9, 9)}}};
  t_Layer out;
  LibOrn::Geometry::AAB<2, float> box;
  EXPECT_THROW(convertLayer(layer, 0.5f, 20, out, box), LibOrn::Errors::Fatal);
}
