// The SVG slice-stack service end to end: Brivo in service mode (its own
// HOME) runs a script named gear.lua; the slice files are read with TinyXML.

#include "brivo/tests/BrivoProgram.h"

#include "LibOrn/System/File.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <sstream>

namespace {

class SVGSlicerProgram : public ::testing::Test
{
protected:
  // Puts the test's Lua body ahead of the service calls, because run_service needs the scene
  // emitted and the slice thickness set by then. The caller judges the returned status and error
  // text.
  t_BrivoRun slice(const std::string &body)
  {
    const std::string script =
        m_Home.write("gear.lua", body + "\nset_service('SVGSlicer')\n"
                                        "set_setting_value('slice_thickness_mm', 0.2)\n"
                                        "run_service('.')\n");
    return runBrivo({"-s", script}, m_Home);
  }
  std::string folder() const { return m_Home.path() + "gear_slices_SVG/"; }

  TestHome m_Home;
};

TEST_F(SVGSlicerProgram, GearGivesFiveFilesNamedAfterTheScript)
{
  // A part 1 mm high cut every 0.2 mm gives 1 / 0.2 = 5 slices, numbered 0 to 4. The green value
  // 0.5 becomes 7f (127 of 255) in the fill colour checked below.
  const t_BrivoRun r = slice("emit(cube(10, 10, 1))\nset_brush_color(0, 1, 0.5, 0)");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 0; k < 5; ++k) {
    const std::string file = folder() + "gear_slice_" + std::to_string(k) + ".svg";
    const std::string text = TestHome::read(file);
    // With start position 0, rfind can match at the very beginning alone, so a result of 0 means
    // the text starts with this header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                         "<!-- Created with LibOrn -->\n<svg\n   xmlns=\"http://www.w3.org/2000/svg\"\n"
                         "   baseProfile=\"full\"\n   version=\"1.1\"\n   viewBox=\"",
                         0),
              0u)
        << k;
    EXPECT_NE(text.find("\n>\n  <g id=\"layer1\">\n    <path \n"), std::string::npos) << k;
    EXPECT_EQ(text.substr(text.size() - 15), "/>\n</g>\n</svg>\n");
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(file.c_str())) << file << ": " << doc.ErrorDesc();
    const TiXmlElement *g = doc.RootElement()->FirstChildElement("g");
    ASSERT_NE(g, nullptr);
    const TiXmlElement *path = g->FirstChildElement("path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->NextSiblingElement("path"), nullptr); // one brush, one element
    EXPECT_EQ(std::string(path->Attribute("style")),
              "fill:#ff7f00;fill-rule:nonzero;stroke:#ff7f00;stroke-width:0px;stroke-linecap:butt;"
              "stroke-linejoin:miter;stroke-opacity:1");
    // One polygon of 100 mm^2 within a rim of one pixel (0.05 mm).
    std::istringstream d(path->Attribute("d"));
    std::vector<std::pair<double, double>> points;
    std::string w;
    int moves = 0;
    // Tokens are split at white space. Apart from M and Z each has to be an "x,y" pair: a separate
    // L would reach std::stod and throw.
    while (d >> w) {
      if (w == "M") {
        ++moves;
      } else if (w != "Z") {
        const size_t c = w.find(',');
        points.emplace_back(std::stod(w.substr(0, c)), std::stod(w.substr(c + 1)));
      }
    }
    EXPECT_EQ(moves, 1);
    double a = 0;
    // Shoelace sum for the signed area. The modulo joins the last point to the first, since Z adds
    // no point.
    for (size_t i = 0; i < points.size(); ++i) {
      const auto &p = points[i], &q = points[(i + 1) % points.size()];
      a += 0.5 * (p.first * q.second - q.first * p.second);
    }
    // The allowance is the 40 mm perimeter times one 0.05 mm pixel, that is 2 mm^2.
    EXPECT_NEAR(std::fabs(a), 100.0, 40 * 0.05) << k;
    // The slicer's counter-clockwise outline runs clockwise once y is mirrored.
    EXPECT_LT(a, 0.0) << k;
  }
  EXPECT_FALSE(LibOrn::System::File::exists((folder() + "gear_slice_5.svg").c_str()));
}

// A scene that leaves no slice fails the run with its reason and writes no
// folder: nothing emitted, or a part thinner than the first slice height.
struct t_EmptyStack
{
  const char *body;
  const char *message;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from SVGSlicerProgram.
class SVGSlicerEmptyStack : public SVGSlicerProgram, public ::testing::WithParamInterface<t_EmptyStack>
{
};

TEST_P(SVGSlicerEmptyStack, FailsTheRunWithoutAFolder)
{
  const t_BrivoRun r = slice(GetParam().body);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(LibOrn::System::File::exists(folder().c_str()));
}

// The first scene has no shape at all. The second has a cube 0.001 mm high, which gets as far as
// slicing but leaves each slice empty, hence the other message.
INSTANTIATE_TEST_SUITE_P(Scenes, SVGSlicerEmptyStack,
                         ::testing::Values(t_EmptyStack{"print('nothing emitted')", "Nothing to slice!"},
                                           t_EmptyStack{"emit(cube(0.001))",
                                                        "Nothing to save: every slice is empty."}));

TEST_F(SVGSlicerProgram, BundledExampleWritesItsSlices)
{
  // Running a copy inside the test home makes the output folder, named after the script, appear
  // there.
  const std::string copy =
      m_Home.write("svg_slicing.lua", TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/svg_slicing.lua"));
  const t_BrivoRun r = runBrivo({"-s", copy}, m_Home, m_Home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Slices count from 0, so 29 present and 30 absent mean a stack of 30.
  const std::string last = m_Home.path() + "svg_slicing_slices_SVG/svg_slicing_slice_29.svg";
  TiXmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(last.c_str())) << last;
  EXPECT_FALSE(LibOrn::System::File::exists(
      (m_Home.path() + "svg_slicing_slices_SVG/svg_slicing_slice_30.svg").c_str()));
}

} // namespace
