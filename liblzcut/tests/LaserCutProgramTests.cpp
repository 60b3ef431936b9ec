// The laser-cutting service end to end: Brivo in service mode (its own
// HOME) runs scripts that emit a scene and call run_service; the G-code is
// read back by the test's reader.

#include "liblzcut/tests/LaserGCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include "LibOrn/System/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

struct t_LaserRun
{
  t_BrivoRun run;
  LaserGCodeReader::t_Program gcode;
};

class LaserCutProgram : public ::testing::Test
{
protected:
  // Runs `body` (the scene) followed by the service calls, with `settings`
  // (Lua lines) after set_service.
  t_LaserRun cut(const std::string &body, const std::string &settings = "")
  {
    const std::string script = m_Home.write("box.lua", body + "\nset_service('LaserCutSlicer')\n" + settings +
                                                           "\nrun_service('box.gcode')\n");
    t_LaserRun r;
    r.run = runBrivo({"-s", script}, m_Home);
    r.gcode = LaserGCodeReader::read(TestHome::read(file()));
    return r;
  }
  std::string file() const { return m_Home.path() + "box.gcode"; }

  TestHome m_Home;
};

TEST_F(LaserCutProgram, BoxGivesTheWholeProgram)
{
  const t_LaserRun r = cut("emit(cube(20, 10, 5))");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  const std::vector<std::string> &lines = r.gcode.lines;
  ASSERT_GE(lines.size(), 9u);
  // "; <Brivo Mmm dd yyyy hh:mm:ss>" in service mode.
  EXPECT_EQ(lines[0].rfind("; <Brivo ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), 30u) << lines[0];
  EXPECT_EQ(lines[0].back(), '>');
  EXPECT_EQ(lines[1], "G21");
  EXPECT_EQ(lines[2], "G90");
  EXPECT_EQ(lines[3], "G92 X0 Y0");
  EXPECT_EQ(lines.back(), "G0 X0 Y0");
  int travels = 0, feeds = 0, cuts = 0;
  for (const std::string &l : lines) {
    if (l.rfind("G0 X", 0) == 0 && l != "G0 X0 Y0") {
      ++travels;
      EXPECT_EQ(l.substr(l.size() - 6), " F7200") << l;
    } else if (l.rfind("G1 F", 0) == 0) {
      ++feeds;
      EXPECT_EQ(l, "G1 F300");
    } else if (l.rfind("G1 X", 0) == 0) {
      ++cuts;
      EXPECT_EQ(l.substr(l.size() - 3), " S1") << l;
    }
  }
  EXPECT_EQ(travels, 1);
  EXPECT_EQ(feeds, 1);
  EXPECT_GE(cuts, 4);
  ASSERT_TRUE(r.gcode.error.empty()) << r.gcode.error;
  ASSERT_EQ(r.gcode.paths.size(), 1u);
  const LaserGCodeReader::t_Path &p = r.gcode.paths[0];
  EXPECT_TRUE(LaserGCodeReader::closed(p));
  const LaserGCodeReader::t_Extent e = LaserGCodeReader::extent(p);
  EXPECT_NEAR(e.width(), 20.1, 0.06);
  EXPECT_NEAR(e.height(), 10.1, 0.06);
}

TEST_F(LaserCutProgram, HoleAndSecondBrushGiveTheirOwnPaths)
{
  const t_LaserRun r = cut("emit(difference{cube(20, 20, 4), translate(0, 0, -1) * cube(8, 8, 6)}, 0)\n"
                           "emit(translate(30, 0, 0) * cube(6, 6, 4), 1)",
                           "set_setting_value('speed_multiplier_1', 2)");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  ASSERT_EQ(r.gcode.paths.size(), 3u);
  EXPECT_EQ(r.gcode.paths[0].cutFeed, 300);
  EXPECT_EQ(r.gcode.paths[1].cutFeed, 300);
  EXPECT_EQ(r.gcode.paths[2].cutFeed, 600);
  std::vector<double> widths = {LaserGCodeReader::extent(r.gcode.paths[0]).width(),
                                LaserGCodeReader::extent(r.gcode.paths[1]).width()};
  std::sort(widths.begin(), widths.end());
  EXPECT_NEAR(widths[0], 7.9, 0.06);  // the hole, half a beam smaller
  EXPECT_NEAR(widths[1], 20.1, 0.06); // the outline, half a beam larger
  EXPECT_NEAR(LaserGCodeReader::extent(r.gcode.paths[2]).width(), 6.1, 0.06);
  for (const auto &p : r.gcode.paths) {
    EXPECT_TRUE(LaserGCodeReader::closed(p));
  }
}

// A script's settings end with its run: the next run cuts with the
// default beam again (the first one's was once kept for it).
TEST_F(LaserCutProgram, SettingsOfOneRunEndWithIt)
{
  const t_LaserRun first = cut("emit(cube(20, 10, 5))", "set_setting_value('beam_diameter_mm', 0.3)");
  ASSERT_EQ(first.run.status, 0) << first.run.err;
  ASSERT_EQ(first.gcode.paths.size(), 1u);
  EXPECT_NEAR(LaserGCodeReader::extent(first.gcode.paths[0]).width(), 20.3, 0.06);
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.brivoFolder() + "lasercutter.lua").c_str()));
  const t_LaserRun second = cut("emit(cube(20, 10, 5))");
  ASSERT_EQ(second.run.status, 0) << second.run.err;
  ASSERT_EQ(second.gcode.paths.size(), 1u);
  EXPECT_NEAR(LaserGCodeReader::extent(second.gcode.paths[0]).width(), 20.1, 0.06);
}

TEST_F(LaserCutProgram, EmptySceneFailsTheRunWithoutAFile)
{
  const t_LaserRun r = cut("print('nothing emitted')");
  EXPECT_NE(r.run.status, 0);
  EXPECT_NE(r.run.err.find("Nothing to slice!"), std::string::npos) << r.run.err;
  EXPECT_FALSE(LibOrn::System::File::exists(file().c_str()));
}

// A cut above the part once wrote an empty program and exited 0.
TEST_F(LaserCutProgram, ACutWithNothingToCutFailsNamingTheHeight)
{
  struct t_Case
  {
    const char *height;
    const char *message;
  };
  const t_Case cases[] = {
      {"8", "z_slicing_height_mm 8 mm is above the part, whose top is 5 mm above its bottom"},
      {"5.5", "z_slicing_height_mm 5.5 mm is above the part, whose top is 5 mm above its bottom"},
  };
  for (const t_Case &c : cases) {
    const t_LaserRun r = cut("emit(cube(20, 10, 5))",
                             std::string("set_setting_value('z_slicing_height_mm', ") + c.height + ")");
    EXPECT_NE(r.run.status, 0) << c.height;
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    EXPECT_FALSE(LibOrn::System::File::exists(file().c_str())) << c.height;
  }
}

TEST_F(LaserCutProgram, BundledExampleWritesItsGCode)
{
  // The example writes into the working folder: run it from the home folder.
  const std::string script = std::string(BRIVO_EXAMPLES_DIR) + "/laser_cutting.lua";
  const std::string copy = m_Home.write("laser_cutting.lua", TestHome::read(script));
  const t_BrivoRun r = runBrivo({"-s", copy}, m_Home, m_Home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const LaserGCodeReader::t_Program g =
      LaserGCodeReader::read(TestHome::read(m_Home.path() + "laser_cutting.gcode"));
  EXPECT_TRUE(g.error.empty()) << g.error;
  EXPECT_EQ(g.paths.size(), 1u + 5u + 2u); // plate, its 4 holes and slot; the washer and its hole
}

} // namespace
