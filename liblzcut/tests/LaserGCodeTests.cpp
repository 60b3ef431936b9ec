// The laser G-code text: exact lines, number format, origin, and saving
// through a temporary file.

#include "liblzcut/LaserGCode.h"
#include "liblzcut/tests/LaserGCodeReader.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
  float power;         // S
  const char *cut;     // the line of the far corner
  const char *travelF; // F of the travel line
};

class LaserGCodeNumbers : public ::testing::TestWithParam<t_GCodeNumberCase>
{
};

TEST_P(LaserGCodeNumbers, CoordinatesToTheMicrometreFeedsAndPowersInFourDigits)
{
  const t_GCodeNumberCase &c = GetParam();
  s_laser_path p;
  p.points = {v2f(0, 0), v2f(c.x, 0.5f), v2f(0, 0)};
  p.speed = 5;
  p.power = c.power;
  const LaserGCodeReader::t_Program g = LaserGCodeReader::read(gcodeOf({p}, c.travel));
  ASSERT_GE(g.lines.size(), 8u);
  EXPECT_EQ(g.lines[3], std::string("G0 X0 Y0 F") + c.travelF);
  EXPECT_EQ(g.lines[5], c.cut);
}

// Coordinates once kept 4 significant digits too (123.456 written 123.5,
// 1234.56 written 1235): a tenth of a millimetre off past 100 mm.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaserGCodeNumbers,
    ::testing::Values(
        t_GCodeNumberCase{"Whole", 10.0f, 120, 0.25f, "G1 X10 Y0.5 S0.25", "7200"},
        t_GCodeNumberCase{"PastAHundred", 123.456f, 120, 0.25f, "G1 X123.456 Y0.5 S0.25", "7200"},
        t_GCodeNumberCase{"PastAThousand", 1234.56f, 120, 0.25f, "G1 X1234.56 Y0.5 S0.25", "7200"},
        t_GCodeNumberCase{"Micrometre", 0.0014f, 120, 0.25f, "G1 X0.001 Y0.5 S0.25", "7200"},
        t_GCodeNumberCase{"PowerInFourDigits", 2.0f, 120, 0.123456f, "G1 X2 Y0.5 S0.1235", "7200"},
        // Readers refuse an exponent ("F1.2e+04"): the digits are written out.
        t_GCodeNumberCase{"LargeFeedWithoutExponent", 1.0f, 200, 0.25f, "G1 X1 Y0.5 S0.25", "12000"},
        t_GCodeNumberCase{"LargeFeedInFourDigits", 1.0f, 205.7f, 0.25f, "G1 X1 Y0.5 S0.25", "12340"},
        t_GCodeNumberCase{"TinyPowerWithoutExponent", 1.0f, 120, 0.00001234f, "G1 X1 Y0.5 S0.00001234",
                          "7200"}),
    [](const ::testing::TestParamInfo<t_GCodeNumberCase> &i) { return std::string(i.param.name); });

// A hole of radius 3 a metre from the origin (once read back with radii
// from 2.894 to 2.960 mm, and with moves repeating their position): every
// point comes back within half a micrometre, no cut repeats its start.
TEST(LaserGCode, PartFarFromTheOriginKeepsItsShape)
{
  const v2f origin(-3.3f, 2.7f);
  const v2f centre(1234.567f, 876.543f);
  std::vector<s_laser_path> paths = {laserSquare(origin.x, origin.y, 1, 5, 1)};
  s_laser_path hole;
  for (int i = 0; i <= 400; ++i) {
    const double a = 2 * M_PI * (i % 400) / 400;
    hole.points.push_back(v2f(centre.x + float(3 * std::cos(a)), centre.y + float(3 * std::sin(a))));
  }
  hole.speed = 5;
  hole.power = 1;
  paths.push_back(hole);
  const LaserGCodeReader::t_Program g = LaserGCodeReader::read(gcodeOf(paths, 120));
  ASSERT_TRUE(g.error.empty()) << g.error;
  ASSERT_EQ(g.paths.size(), 2u);
  const LaserGCodeReader::t_Path &read = g.paths[1];
  ASSERT_LE(read.points.size(), hole.points.size());
  double worst = 0, rMin = 1e9, rMax = 0;
  int repeats = 0;
  for (size_t k = 0; k < read.points.size(); ++k) {
    const double x = double(hole.points[k].x) - double(origin.x);
    const double y = double(hole.points[k].y) - double(origin.y);
    worst = std::max(worst, std::max(std::fabs(read.points[k].x - x), std::fabs(read.points[k].y - y)));
    const double r = std::hypot(read.points[k].x - (double(centre.x) - double(origin.x)),
                                read.points[k].y - (double(centre.y) - double(origin.y)));
    rMin = std::min(rMin, r);
    rMax = std::max(rMax, r);
    repeats += k > 0 && read.points[k].x == read.points[k - 1].x && read.points[k].y == read.points[k - 1].y;
  }
  EXPECT_EQ(repeats, 0);
  EXPECT_LE(worst, 0.0005);
  // The float input itself holds the radius to about 0.1 um here.
  EXPECT_NEAR(rMin, 3, 0.0008);
  EXPECT_NEAR(rMax, 3, 0.0008);
}

TEST(LaserGCode, MoveOfNoLengthOnceWrittenIsLeftOut)
{
  s_laser_path p;
  p.points = {v2f(0, 0), v2f(0.0004f, 0), v2f(5, 0), v2f(5, 5), v2f(5.0003f, 5.0002f), v2f(0, 0)};
  p.speed = 5;
  p.power = 1;
  EXPECT_EQ(gcodeOf({p}, 120), "G21\nG90\nG92 X0 Y0\n"
                               "G0 X0 Y0 F7200\n"
                               "G1 F300\n"
                               "G1 X5 Y0 S1\nG1 X5 Y5 S1\nG1 X0 Y0 S1\n"
                               "G0 X0 Y0\n");
}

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

// The reason is that of the call that failed (tests may run as root: the
// reasons come from paths, not permissions).
TEST(LaserGCode, UnwritableFileIsAnErrorNamingItAndTheReason)
{
  LibOrnTest::TempFolder dir;
  dir.write("file", "x");
  ASSERT_EQ(mkdir((dir / "folder.gcode").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.gcode").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link.gcode").c_str()), 0);
  // The rename replaces whatever bears the name: only a regular file may.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "file/cut.gcode", std::strerror(ENOTDIR)},
      {dir / "folder.gcode", "a folder of that name exists"},
      {dir / "fifo.gcode", "it is a FIFO"},
      {dir / "link.gcode", "it is a symbolic link"},
      {"/dev/full", "it is a device"},
  };
  for (const auto &c : cases) {
    errno = ENOENT; // what an earlier, unrelated call may have left
    try {
      saveLaserGCode(c.first, {laserSquare(2, 3, 10, 5, 1)}, 120, false);
      ADD_FAILURE() << c.first << ": no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find(c.first), std::string::npos) << e.message();
      EXPECT_NE(std::string(e.message()).find(c.second), std::string::npos) << e.message();
    }
  }
  EXPECT_EQ(countEntries(dir.path()), 4); // no temporary file left
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((dir / "file").c_str()), "x");
}
