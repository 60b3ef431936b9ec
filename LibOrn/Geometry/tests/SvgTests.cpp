#include "LibOrn/Geometry/Distances.h"
#include "LibOrn/Geometry/Svg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using LibOrn::Geometry::AAB;
using LibOrn::Math::m4x4f;
using LibOrn::Math::V2F;
using LibOrn::Math::V3F;
using LibOrn::SvgHelpers::Svg;

namespace {

std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string golden(const char *name)
{
  return readFile(std::string(BRIVO_TEST_DATA_DIR) + "/golden/" + name);
}

std::string tempPath(const char *name)
{
  return ::testing::TempDir() + "brivo_svg_" + name;
}

} // namespace

// Golden: header with view box and units, default style, closed and open
// paths, a polygon with a hole, a circle and unescaped text, the footer.
TEST(Svg, WritesElementsInCallOrder)
{
  const std::string path = tempPath("elements.svg");
  {
    Svg svg(path, AAB<2, float>(V2F(0, 0), V2F(100, 50)), m4x4f(), "mm");
    ASSERT_TRUE(svg.isOpen());
    svg.startPath();
    svg.addPoint(1.5f, 2.0f);
    svg.addPoint(10.0f, 20.0f);
    svg.endPath(false);
    svg.setProperties("red", "none", 0.25f);
    svg.startPath();
    svg.addPoint(1.5f, 2.0f);
    svg.endPath(true);
    svg.startPolygon();
    svg.startPolygonPath();
    svg.addPoint(0, 0);
    svg.addPoint(10, 0);
    svg.addPoint(10, 10);
    svg.endPolygonPath();
    svg.startPolygonPath();
    svg.addPoint(2, 2);
    svg.addPoint(2, 8);
    svg.addPoint(8, 8);
    svg.endPolygonPath();
    svg.endPolygon();
    svg.addCircle(5, 5, 3);
    svg.addText(1, 2, "Hi & <b>");
  }
  EXPECT_EQ(readFile(path), golden("elements.svg"));
  std::remove(path.c_str());
}

// Golden: an empty box writes no view box nor size even with units; points
// go through the transform (rows 0 and 1, no w), radii do not; numbers use
// 6 significant digits (2469144 -> 2.46914e+06).
TEST(Svg, TransformsPointsAndFormatsNumbers)
{
  const std::string path = tempPath("transformed.svg");
  {
    const m4x4f m = m4x4f::translation(V3F(10, -1, 0)) * m4x4f::scale(V3F(2, -0.5f, 1));
    Svg svg(path, AAB<2, float>(), m, "mm");
    svg.startPath();
    svg.addPoint(1234567.0f, 2.0f);
    svg.addPoint(0.0f, -1.0f);
    svg.addPoint(-5.0f, 4.0f);
    svg.endPath(true);
    svg.addCircle(1.0f, -12.0f, 3.0f);
  }
  EXPECT_EQ(readFile(path), golden("transformed.svg"));
  std::remove(path.c_str());
}

// Golden: a non-empty box without units: view box only, no elements.
TEST(Svg, ViewBoxWithoutUnits)
{
  const std::string path = tempPath("no_units.svg");
  {
    Svg svg(path, AAB<2, float>(V2F(-10, 2.5f), V2F(10, 2.625f)), m4x4f(), nullptr);
  }
  EXPECT_EQ(readFile(path), golden("no_units.svg"));
  std::remove(path.c_str());
}

TEST(Svg, FlatBoxWritesNoViewBox)
{
  const std::string path = tempPath("flat.svg");
  {
    Svg svg(path, AAB<2, float>(V2F(0, 0), V2F(10, 0)), m4x4f(), "mm");
  }
  const std::string text = readFile(path);
  EXPECT_EQ(text.find("viewBox"), std::string::npos);
  EXPECT_EQ(text.find("width"), std::string::npos);
  std::remove(path.c_str());
}

// A file that cannot be opened is not reported by the constructor, but
// writing to it raises Fatal naming the file instead of ending the program.
TEST(Svg, UnopenableFileThrowsOnFirstElement)
{
  const std::string path = tempPath("no_such_folder/out.svg");
  Svg svg(path, AAB<2, float>(), m4x4f(), nullptr);
  EXPECT_FALSE(svg.isOpen());
  try {
    svg.startPath();
    ADD_FAILURE() << "no throw";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find(path), std::string::npos) << e.message();
  }
  EXPECT_THROW(svg.addCircle(0, 0, 1), LibOrn::Errors::Fatal);
  EXPECT_THROW(svg.addText(0, 0, "x"), LibOrn::Errors::Fatal);
}

TEST(Distances, PointToSegment)
{
  using namespace LibOrn::Geometry::Distances;
  struct t_Case
  {
    const char *name;
    LibOrn::Math::v3f p, a, b;
    float expected;
  };
  const t_Case cases[] = {
      {"above the middle", V3F(5, 3, 0), V3F(0, 0, 0), V3F(10, 0, 0), 3.0f},
      {"before a", V3F(-3, 4, 0), V3F(0, 0, 0), V3F(10, 0, 0), 5.0f},
      {"beyond b", V3F(13, -4, 0), V3F(0, 0, 0), V3F(10, 0, 0), 5.0f},
      {"on the segment", V3F(2, 2, 2), V3F(0, 0, 0), V3F(4, 4, 4), 0.0f},
      {"degenerate segment", V3F(3, 4, 0), V3F(0, 0, 0), V3F(1e-4f, 0, 0), 5.0f},
      {"in 3D", V3F(0, 0, 2), V3F(-1, 0, 0), V3F(1, 0, 0), 2.0f},
  };
  for (const t_Case &c : cases) {
    EXPECT_NEAR(Point_Segment(c.p, c.a, c.b), c.expected, 1e-6f) << c.name;
    EXPECT_EQ(Segment_Point(c.a, c.b, c.p), Point_Segment(c.p, c.a, c.b)) << c.name;
  }
}
