// SVG slice files: exact text of a file, colours, stroke widths and view
// box, numbering, and the folder and file errors.  Files are read back with
// TinyXML as an outside reader would.

#include "libmesher/SVGSlicerFiles.h"

#include "LibOrn/System/WorkBound.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace SVGSlicerFiles;
typedef LibOrn::Math::Tuple<float, 3> v3f;

struct SvgStyleFixture
{
  float widths[c_NumBrushes];
  v3f colors[c_NumBrushes];
  SvgStyleFixture()
  {
    for (int b = 0; b < c_NumBrushes; ++b) {
      widths[b] = 0.0f;
      colors[b] = v3f(0.6f, 0.6f, 0.8f);
    }
  }
  t_Style style() const
  {
    t_Style s;
    s.strokeWidths = widths;
    s.colors = colors;
    return s;
  }
};

t_Polygon svgSquare(float x, float y, float side)
{
  return {t_Point(x, y), t_Point(x + side, y), t_Point(x + side, y + side), t_Point(x, y + side)};
}

LibOrn::Geometry::AAB<2, float> svgBox(float x0, float y0, float x1, float y1)
{
  LibOrn::Geometry::AAB<2, float> b;
  b.addPoint(t_Point(x0, y0));
  b.addPoint(t_Point(x1, y1));
  return b;
}

std::string svgRead(const std::string &file)
{
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> svgEntries(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] != '.') {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

struct t_SvgColorCase
{
  const char *name;
  v3f color;
  const char *text;
};

class SVGSlicerColors : public ::testing::TestWithParam<t_SvgColorCase>
{
};

TEST_P(SVGSlicerColors, HexTextTruncatesEachComponent)
{
  EXPECT_EQ(toHexString(GetParam().color), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SVGSlicerColors,
    ::testing::Values(t_SvgColorCase{"Orange", v3f(1, 0.5f, 0), "#ff7f00"},
                      t_SvgColorCase{"Lavender", v3f(0.6f, 0.6f, 0.8f), "#9999cc"},
                      t_SvgColorCase{"Black", v3f(0, 0, 0), "#000000"},
                      t_SvgColorCase{"Blue", v3f(0, 0, 1), "#0000ff"},
                      t_SvgColorCase{"OutOfRange", v3f(2, -1, std::nanf("")), "#ff0000"}),
    [](const ::testing::TestParamInfo<t_SvgColorCase> &i) { return std::string(i.param.name); });

TEST(SVGSlicerFiles, NamesJoinTheOutputFolderAndTheScriptName)
{
  EXPECT_EQ(sliceFolder("/tmp/out", "gear"), "/tmp/out/gear_slices_SVG");
  EXPECT_EQ(sliceFolder("/tmp/out/", "gear"), "/tmp/out/gear_slices_SVG");
  EXPECT_EQ(sliceFolder("", "gear"), "gear_slices_SVG");
  EXPECT_EQ(sliceFile("/tmp/out/gear_slices_SVG", "gear", 12), "/tmp/out/gear_slices_SVG/gear_slice_12.svg");
}

// The whole text of one file: header, size lines, one element per brush in
// increasing brush number (brush 3 was added first), filled polygons with a
// zero-width stroke, an empty element for a brush whose contours were flat.
TEST(SVGSlicerFiles, OneLayerIsWrittenExactly)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  f.colors[1] = v3f(1, 0.5f, 0);
  t_Layer layer;
  layer[3] = {svgSquare(2, 1, 0.5f)};
  layer[1] = {svgSquare(0, 0, 10), {t_Point(1, 1), t_Point(1, 2), t_Point(2, 2)}};
  layer[7] = {};
  const int next = saveSlices(dir.path(), "gear", {layer}, svgBox(0, 0, 10, 12.5f), f.style(), 0);
  EXPECT_EQ(next, 1);
  const std::string style = ";fill-rule:nonzero;stroke:%;stroke-width:0px;stroke-linecap:butt;"
                            "stroke-linejoin:miter;stroke-opacity:1\"\n";
  auto element = [&](const std::string &color, const std::string &d) {
    std::string s = style;
    s.replace(s.find('%'), 1, color);
    return "<path \nstyle=\"fill:" + color + s + "d=\"" + d + "\"\n/>\n";
  };
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                               "<!-- Created with LibOrn -->\n"
                               "<svg\n"
                               "   xmlns=\"http://www.w3.org/2000/svg\"\n"
                               "   baseProfile=\"full\"\n"
                               "   version=\"1.1\"\n"
                               "   viewBox=\"0 0 10 12.5\"\n"
                               "   width=\"10mm\"\n"
                               "   height=\"12.5mm\"\n"
                               ">\n"
                               "  <g id=\"layer1\">\n"
                               "    " +
                               element("#ff7f00", "M 0,0 10,0 10,10 0,10 Z M 1,1 1,2 2,2 Z ") +
                               element("#9999cc", "M 2,1 2.5,1 2.5,1.5 2,1.5 Z ") + element("#9999cc", "") +
                               "</g>\n</svg>\n";
  EXPECT_EQ(svgRead(dir / "gear_slice_0.svg"), expected);
  EXPECT_EQ(svgEntries(dir.path()), std::vector<std::string>{"gear_slice_0.svg"}); // no temporary file left
}

TEST(SVGSlicerFiles, StrokedBrushIsOutlinedAndEveryFileGetsTheMargin)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  f.widths[0] = 0.5f;
  f.widths[9] = std::nanf(""); // outlines too, no margin
  t_Layer a, b;
  a[0] = {svgSquare(0, 0, 10)};
  a[9] = {svgSquare(1, 1, 1)};
  b[2] = {svgSquare(0, 0, 10)};
  saveSlices(dir.path(), "part", {a, b}, svgBox(0, 0, 10, 10), f.style(), 0);
  for (int k = 0; k < 2; ++k) {
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((dir / ("part_slice_" + std::to_string(k) + ".svg")).c_str()))
        << doc.ErrorDesc();
    const TiXmlElement *svg = doc.RootElement();
    ASSERT_NE(svg, nullptr);
    EXPECT_STREQ(svg->Attribute("viewBox"), "-0.5 -0.5 11 11");
    EXPECT_STREQ(svg->Attribute("width"), "11mm");
    const TiXmlElement *path = svg->FirstChildElement("g")->FirstChildElement("path");
    ASSERT_NE(path, nullptr);
    const std::string style = path->Attribute("style");
    if (k == 0) {
      EXPECT_EQ(style.find("fill:none;"), 0u) << style;
      EXPECT_NE(style.find("stroke-width:0.5px;"), std::string::npos) << style;
      const std::string second = path->NextSiblingElement("path")->Attribute("style");
      EXPECT_EQ(second.find("fill:none;"), 0u) << second;
    } else {
      EXPECT_EQ(style.find("fill:#9999cc;"), 0u) << style;
      EXPECT_NE(style.find("stroke-width:0px;"), std::string::npos) << style;
    }
  }
}

TEST(SVGSlicerFiles, NumbersRunInPlainDecimalFromTheFirst)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  t_Layers layers(150);
  for (size_t i = 0; i < layers.size(); ++i) {
    layers[i][0] = {svgSquare(0, 0, 1.0f + float(i) * 0.01f)};
  }
  EXPECT_EQ(saveSlices(dir.path(), "s", layers, svgBox(0, 0, 3, 3), f.style(), 0), 150);
  const std::vector<std::string> names = svgEntries(dir.path());
  EXPECT_EQ(names.size(), 150u);
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "s_slice_99.svg"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "s_slice_100.svg"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "s_slice_149.svg"));
  EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "s_slice_150.svg"));
  EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "s_slice_099.svg"));
  EXPECT_NE(svgRead(dir / "s_slice_100.svg").find("M 0,0 2,0 2,2 0,2 Z "), std::string::npos);
}

// A stack takes its folder's place whole: a new folder, or one replacing an
// older stack of the same name (older layers beyond its own included).
TEST(SVGSlicerFiles, StackIsCreatedOrReplacesAnOlderStack)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  const std::string folder = sliceFolder(dir.path(), "gear");
  t_Layers layers(3);
  for (size_t i = 0; i < layers.size(); ++i) {
    layers[i][0] = {svgSquare(0, 0, 1.0f + float(i))};
  }
  EXPECT_EQ(saveSliceStack(folder, "gear", layers, svgBox(0, 0, 4, 4), f.style(), 0), 3);
  EXPECT_EQ(svgEntries(folder).size(), 3u);
  layers.resize(2);
  layers[0][0] = {svgSquare(0, 0, 3)};
  EXPECT_EQ(saveSliceStack(folder, "gear", layers, svgBox(0, 0, 4, 4), f.style(), 0), 2);
  EXPECT_EQ(svgEntries(folder), (std::vector<std::string>{"gear_slice_0.svg", "gear_slice_1.svg"}));
  EXPECT_NE(svgRead(folder + "/gear_slice_0.svg").find("M 0,0 3,0 3,3 0,3 Z "), std::string::npos);
  EXPECT_EQ(svgEntries(dir.path()), std::vector<std::string>{"gear_slices_SVG"});
  // An output folder that does not exist yet is made with the stack.
  EXPECT_EQ(saveSliceStack(dir / "missing/deeper/gear_slices_SVG", "gear", layers, svgBox(0, 0, 4, 4),
                           f.style(), 0),
            2);
  EXPECT_EQ(svgEntries(dir / "missing/deeper"), std::vector<std::string>{"gear_slices_SVG"});
  EXPECT_EQ(svgEntries(dir / "missing/deeper/gear_slices_SVG").size(), 2u);
}

TEST(SVGSlicerFiles, SliceFileNamesOfAStack)
{
  EXPECT_TRUE(isSliceFileName("gear", "gear_slice_0.svg"));
  EXPECT_TRUE(isSliceFileName("gear", "gear_slice_149.svg"));
  EXPECT_FALSE(isSliceFileName("gear", "gear_slice_.svg"));
  EXPECT_FALSE(isSliceFileName("gear", "gear_slice_1a.svg"));
  EXPECT_FALSE(isSliceFileName("gear", "part_slice_1.svg"));
  EXPECT_FALSE(isSliceFileName("gear", "gear_slice_1.svg.txt"));
}

// A disk that fills while the stack is written (the fourth file meets it):
// the older stack stays as it was, no part of the new one appears, and the
// error names the file and the reason.
TEST(SVGSlicerFiles, FullDiskLeavesTheOlderStackAndNoPartialOne)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  const std::string folder = sliceFolder(dir.path(), "gear");
  t_Layers older(2);
  older[0][0] = {svgSquare(0, 0, 1)};
  older[1][0] = {svgSquare(0, 0, 2)};
  saveSliceStack(folder, "gear", older, svgBox(0, 0, 4, 4), f.style(), 0);
  const std::string before0 = svgRead(folder + "/gear_slice_0.svg"),
                    before1 = svgRead(folder + "/gear_slice_1.svg");

  t_Layers layers(6);
  for (size_t i = 0; i < layers.size(); ++i) {
    layers[i][0] = {svgSquare(0, 0, 1)};
  }
  t_Polygon circle; // a layer whose file is far larger than the others
  for (int k = 0; k < 2000; ++k) {
    circle.push_back(t_Point(2 + std::cos(k * 0.00314f), 2 + std::sin(k * 0.00314f)));
  }
  layers[3][0] = {circle};
  std::string message;
  {
    LibOrnTest::FileSizeLimit full(8192);
    try {
      saveSliceStack(folder, "gear", layers, svgBox(0, 0, 4, 4), f.style(), 0);
    } catch (const LibOrn::Errors::Fatal &e) {
      message = e.message();
    }
  }
  EXPECT_NE(message.find("gear_slice_3.svg"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_EQ(svgEntries(folder), (std::vector<std::string>{"gear_slice_0.svg", "gear_slice_1.svg"}));
  EXPECT_EQ(svgRead(folder + "/gear_slice_0.svg"), before0);
  EXPECT_EQ(svgRead(folder + "/gear_slice_1.svg"), before1);
  EXPECT_EQ(svgEntries(dir.path()), std::vector<std::string>{"gear_slices_SVG"}); // no temporary folder
}

// A stack is written in one step: a job past its time bound stops between
// two files, with the bound's message, leaving the older stack as it was
// and no part of the new one.
TEST(SVGSlicerFiles, AStackStopsAtTheTimeBoundBetweenItsFiles)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  const std::string folder = sliceFolder(dir.path(), "gear");
  t_Layers older(1), layers(50);
  older[0][0] = {svgSquare(0, 0, 1)};
  saveSliceStack(folder, "gear", older, svgBox(0, 0, 4, 4), f.style(), 0);
  for (t_Layer &layer : layers) {
    layer[0] = {svgSquare(0, 0, 2)};
  }
  std::string message;
  {
    using LibOrn::System::WorkBound;
    const WorkBound bound(WorkBound::t_Clock::now() - std::chrono::seconds(5), 1.0,
                          [](double) { return std::string("stopped at the bound"); });
    try {
      saveSliceStack(folder, "gear", layers, svgBox(0, 0, 4, 4), f.style(), 0);
    } catch (const LibOrn::Errors::Fatal &e) {
      message = e.message();
    }
  }
  EXPECT_EQ(message, "stopped at the bound");
  EXPECT_EQ(svgEntries(folder), std::vector<std::string>{"gear_slice_0.svg"});
  EXPECT_EQ(svgEntries(dir.path()), std::vector<std::string>{"gear_slices_SVG"}); // no temporary folder

  // Into folders that did not exist: those made for the stack go with it,
  // one that was there already stays.
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0700), 0);
  for (const char *stack : {"new/deeper/gear_slices_SVG", "kept/new/gear_slices_SVG"}) {
    using LibOrn::System::WorkBound;
    const WorkBound bound(WorkBound::t_Clock::now() - std::chrono::seconds(5), 1.0,
                          [](double) { return std::string("stopped at the bound"); });
    EXPECT_THROW(saveSliceStack(dir / stack, "gear", layers, svgBox(0, 0, 4, 4), f.style(), 0),
                 LibOrn::Errors::BoundStop)
        << stack;
  }
  EXPECT_EQ(svgEntries(dir.path()), (std::vector<std::string>{"gear_slices_SVG", "kept"}));
  EXPECT_TRUE(svgEntries(dir / "kept").empty());
}

// Anything but an older stack bearing the folder's name is refused before a
// file is written, and left as it was.
TEST(SVGSlicerFiles, StackReplacesNoFolderOfOtherFilesNoFileAndNoLink)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  ASSERT_EQ(mkdir((dir / "mine").c_str(), 0700), 0);
  dir.write("mine/gear_slice_0.svg", "old");
  dir.write("mine/model.lua", "emit(cube(1))");
  dir.write("file", "x");
  ASSERT_EQ(symlink((dir / "mine").c_str(), (dir / "link").c_str()), 0);
  t_Layer layer;
  layer[0] = {svgSquare(0, 0, 1)};
  const std::pair<const char *, const char *> cases[] = {
      {"mine", "it holds 'model.lua', which this writer does not make"},
      {"file", "a file of that name exists"},
      {"link", "it is a symbolic link"}};
  for (const auto &c : cases) {
    try {
      saveSliceStack(dir / c.first, "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0);
      ADD_FAILURE() << c.first << ": no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_EQ(std::string(e.message()),
                "[SVGSlicer] cannot write the folder '" + dir / c.first + "': " + c.second);
    }
  }
  EXPECT_EQ(svgEntries(dir / "mine"), (std::vector<std::string>{"gear_slice_0.svg", "model.lua"}));
  EXPECT_EQ(svgRead(dir / "mine/gear_slice_0.svg"), "old");
  EXPECT_EQ(svgEntries(dir.path()), (std::vector<std::string>{"file", "link", "mine"}));
}

TEST(SVGSlicerFiles, FileThatCannotBeWrittenIsAnErrorNamingIt)
{
  LibOrnTest::TempFolder dir;
  SvgStyleFixture f;
  t_Layer layer;
  layer[0] = {svgSquare(0, 0, 1)};
  try {
    saveSlices(dir / "absent", "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0);
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("gear_slice_0.svg"), std::string::npos) << e.message();
  }
  layer[300] = {svgSquare(0, 0, 1)};
  EXPECT_THROW(saveSlices(dir.path(), "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0),
               LibOrn::Errors::Fatal);
  EXPECT_TRUE(svgEntries(dir.path()).empty());
}

// Every failure to make the folder or write a file names the reason of the
// call that failed, not a stale one ("No such file or directory" for a
// folder that exists but cannot hold files).  Tests may run as root, so the
// reasons come from paths, not permissions.
TEST(SVGSlicerFiles, FailuresNameTheReasonOfTheCallThatFailed)
{
  LibOrnTest::TempFolder dir;
  dir.write("file", "x");
  ASSERT_EQ(mkdir((dir / "taken").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "taken/gear_slice_0.svg").c_str(), 0700), 0); // a folder where the file goes
  SvgStyleFixture f;
  t_Layer layer;
  layer[0] = {svgSquare(0, 0, 1)};
  struct t_Case
  {
    const char *name;
    std::function<void()> run;
    std::string reason;
  };
  const std::vector<t_Case> cases = {
      {"folder under a file",
       [&] {
         saveSliceStack(dir / "file/gear_slices_SVG", "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0);
       },
       std::strerror(ENOTDIR)},
      {"folder named as a file",
       [&] { saveSliceStack(dir / "file", "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0); },
       "a file of that name exists"},
      {"slices into a file",
       [&] { saveSlices(dir / "file", "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0); },
       std::strerror(ENOTDIR)},
      {"slice onto a folder",
       [&] { saveSlices(dir / "taken", "gear", {layer}, svgBox(0, 0, 1, 1), f.style(), 0); },
       std::strerror(EISDIR)},
  };
  for (const t_Case &c : cases) {
    errno = ENOENT; // what an earlier, unrelated call may have left
    try {
      c.run();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find(c.reason), std::string::npos) << c.name << ": " << e.message();
    }
  }
}
