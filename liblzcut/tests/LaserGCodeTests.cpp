// The laser G-code text: exact lines, number format, origin, and saving
// through a temporary file.

#include "liblzcut/LaserGCode.h"
#include "liblzcut/tests/LaserGCodeReader.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace {

typedef LibOrn::Math::Tuple<float, 2> v2f;

s_laser_path laserSquare(float x0, float y0, float side, float speed, float power)
{
  s_laser_path p;
  p.points = {v2f(x0, y0), v2f(x0 + side, y0), v2f(x0 + side, y0 + side), v2f(x0, y0 + side), v2f(x0, y0)};
  p.speed = speed;
  p.power = power;
  return p;
}

std::string gcodeOf(const std::vector<s_laser_path> &paths, float travel, bool header = false)
{
  std::ostringstream out;
  writeLaserGCode(out, paths, travel, header);
  return out.str();
}

int countEntries(const std::string &folder)
{
  int n = 0;
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) {
    return -1;
  }
  while (dirent *e = readdir(d)) {
    n += (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ? 1 : 0;
  }
  closedir(d);
  return n;
}

} // namespace

TEST(LaserGCode, OneSquareGivesTheTenLineProgram)
{
  const std::string expected = "G21\nG90\nG92 X0 Y0\n"
                               "G0 X0 Y0 F7200\n"
                               "G1 F300\n"
                               "G1 X10 Y0 S1\nG1 X10 Y10 S1\nG1 X0 Y10 S1\nG1 X0 Y0 S1\n"
                               "G0 X0 Y0\n";
  EXPECT_EQ(gcodeOf({laserSquare(2, 3, 10, 5, 1)}, 120), expected);
}

TEST(LaserGCode, NoPathsGiveTheFixedLinesOnly)
{
  EXPECT_EQ(gcodeOf({}, 120), "G21\nG90\nG92 X0 Y0\nG0 X0 Y0\n");
}

TEST(LaserGCode, HeaderNamesTheBuildDateAndTime)
{
  const std::string text = gcodeOf({}, 120, true);
  const std::string first = text.substr(0, text.find('\n'));
  // "; <Brivo Mmm dd yyyy hh:mm:ss>", as the compiler's __DATE__ and __TIME__.
  const std::string form = "; <Brivo Aaa d9 9999 99:99:99>";
  ASSERT_EQ(first.size(), form.size()) << first;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = first[i];
    switch (form[i]) {
    case 'A':
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c))) << first;
      break;
    case 'a':
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << first;
      break;
    case '9':
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << first;
      break;
    case 'd':
      EXPECT_TRUE(c == ' ' || std::isdigit(static_cast<unsigned char>(c))) << first;
      break;
    default:
      EXPECT_EQ(c, form[i]) << first;
    }
  }
  EXPECT_EQ(text.substr(first.size() + 1), "G21\nG90\nG92 X0 Y0\nG0 X0 Y0\n");
}

struct t_GCodeNumberCase
{
  const char *name;
  float x;             // distance of the far corner from the origin, mm
  float travel;        // mm/s
  const char *cut;     // the line of the far corner
  const char *travelF; // F of the travel line
};

class LaserGCodeNumbers : public ::testing::TestWithParam<t_GCodeNumberCase>
{
};

TEST_P(LaserGCodeNumbers, KeepFourSignificantDigits)
{
  const t_GCodeNumberCase &c = GetParam();
  s_laser_path p;
  p.points = {v2f(0, 0), v2f(c.x, 0.5f), v2f(0, 0)};
  p.speed = 5;
  p.power = 0.25f;
  const LaserGCodeReader::t_Program g = LaserGCodeReader::read(gcodeOf({p}, c.travel));
  ASSERT_GE(g.lines.size(), 8u);
  EXPECT_EQ(g.lines[3], std::string("G0 X0 Y0 F") + c.travelF);
  EXPECT_EQ(g.lines[5], c.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaserGCodeNumbers,
    ::testing::Values(t_GCodeNumberCase{"Whole", 10.0f, 120, "G1 X10 Y0.5 S0.25", "7200"},
                      t_GCodeNumberCase{"Rounded", 123.456f, 120, "G1 X123.5 Y0.5 S0.25", "7200"},
                      t_GCodeNumberCase{"FourDigits", 1234.56f, 120, "G1 X1235 Y0.5 S0.25", "7200"},
                      t_GCodeNumberCase{"ExponentFeed", 1.0f, 200, "G1 X1 Y0.5 S0.25", "1.2e+04"}),
    [](const ::testing::TestParamInfo<t_GCodeNumberCase> &i) { return std::string(i.param.name); });

namespace {
// A decimal comma and thousands grouping, as some user locales have.
struct GCodeCommaPunct : std::numpunct<char>
{
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(LaserGCode, NumbersIgnoreTheStreamLocale)
{
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new GCodeCommaPunct));
  out.precision(9);
  writeLaserGCode(out, {laserSquare(0, 0, 1.5f, 5, 1), laserSquare(0, 0, 1234, 5, 1)}, 120, false);
  EXPECT_NE(out.str().find("G1 X1.5 Y0 S1\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("G1 X1234 Y0 S1\n"), std::string::npos) << out.str();
  // The caller's stream keeps its own settings.
  EXPECT_EQ(out.precision(), 9);
  EXPECT_EQ(std::use_facet<std::numpunct<char>>(out.getloc()).decimal_point(), ',');
}

TEST(LaserGCode, TwoBrushesKeepTheirOwnFeedAndPower)
{
  const LaserGCodeReader::t_Program g =
      LaserGCodeReader::read(gcodeOf({laserSquare(0, 0, 10, 5, 1), laserSquare(20, 0, 5, 10, 0.5f)}, 120));
  ASSERT_TRUE(g.error.empty()) << g.error;
  ASSERT_EQ(g.paths.size(), 2u);
  EXPECT_EQ(g.paths[0].cutFeed, 300);
  EXPECT_EQ(g.paths[1].cutFeed, 600);
  EXPECT_EQ(g.paths[1].travelFeed, 7200);
  EXPECT_EQ(g.paths[1].points[0].x, 20);
  for (double s : g.paths[1].powers) {
    EXPECT_EQ(s, 0.5);
  }
  for (const auto &p : g.paths) {
    EXPECT_TRUE(LaserGCodeReader::closed(p));
    EXPECT_EQ(p.powers.size(), 4u); // four cuts for four corners
  }
  EXPECT_EQ(g.lines.back(), "G0 X0 Y0");
}

TEST(LaserGCode, OriginMovesToTheSmallestCoordinatesOfAllPaths)
{
  const LaserGCodeReader::t_Program g =
      LaserGCodeReader::read(gcodeOf({laserSquare(-5, 7, 2, 5, 1), laserSquare(3, -4, 2, 5, 1)}, 120));
  double minX = 1e9, minY = 1e9;
  for (const auto &p : g.paths) {
    for (const auto &q : p.points) {
      minX = std::min(minX, q.x);
      minY = std::min(minY, q.y);
    }
  }
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(g.paths[1].points[0].x, 8);
}

// Into the folder given, and into folders that do not exist yet.
TEST(LaserGCode, SaveWritesTheWholeFileAndNothingElse)
{
  for (const char *name : {"cut.gcode", "missing-folder/deeper/cut.gcode"}) {
    LibOrnTest::TempFolder dir;
    const std::string file = dir / name;
    saveLaserGCode(file, {laserSquare(2, 3, 10, 5, 1)}, 120, false);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), gcodeOf({laserSquare(2, 3, 10, 5, 1)}, 120)) << name;
    EXPECT_EQ(countEntries(dir.path()), 1) << name;
  }
}

TEST(LaserGCode, UnwritableFileIsAnErrorNamingIt)
{
  LibOrnTest::TempFolder dir;
  dir.write("blocker", "a file where a folder must go");
  const std::string file = dir / "blocker/cut.gcode";
  try {
    saveLaserGCode(file, {laserSquare(2, 3, 10, 5, 1)}, 120, false);
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find(file), std::string::npos) << e.message();
  }
  EXPECT_EQ(countEntries(dir.path()), 1); // the blocker alone
}
