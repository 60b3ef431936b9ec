// A filament job in service mode with the infill type "Variable-width
// contouring": the program loads the plug-in from its installation folder
// as an official plug-in, the job writes G-code whose extrusion per
// millimetre varies along the rings (the plug-in's flow multipliers), and
// a job that replaces the perimeters leaves the brush's settings as they
// were for the next job; the example, run on one thread and on several,
// writes the same G-code.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const double c_BedCentre = 111.5; // the part is centred on the 223 mm bed

class BeadInfillerProgram : public ::testing::Test
{
protected:
  TestHome m_Home;

  t_BrivoRun run(const std::string &lua)
  {
    const std::string script = m_Home.write("job/model.lua", lua);
    const std::string folder = m_Home.path() + "job/";
    return waitBrivo(startBrivo({"-s", script}, folder, folder));
  }
  GCodeRead::t_Program gcode(const std::string &name)
  {
    return GCodeRead::read(TestHome::read(m_Home.path() + "job/" + name));
  }
};

const char *const c_Block = "emit(cube(20, 20, 4), 0)\nset_service('FilamentSlicer')\n"
                            "set_setting_value('add_brim', false)\n";

TEST_F(BeadInfillerProgram, RingsOfVaryingWidthFillTheBlock)
{
  const t_BrivoRun r =
      run(std::string(c_Block) + "set_setting_value('infill_type_0', 'Variable-width contouring')\n"
                                 "set_setting_value('vwc_num_beads_0', 0)\n"
                                 "run_service('part.gcode')\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_TRUE(contains(r.err, "VWC Infiller plugin initialized")) << r.err.substr(0, 3000);
  const GCodeRead::t_Program prog = gcode("part.gcode");
  std::map<double, std::vector<double>> perMm; // extrusion per mm of the middle layers' infill
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de <= 0.0 || !m.xyMoves() || m.length() < 0.05 || m.z1 < 1.5 || m.z1 > 2.7) {
      continue;
    }
    const double mx = 0.5 * (m.x0 + m.x1) - c_BedCentre, my = 0.5 * (m.y0 + m.y1) - c_BedCentre;
    EXPECT_LE(std::max(std::fabs(mx), std::fabs(my)), 10.0 + 1e-3) << "line " << m.line;
    if (std::max(std::fabs(mx), std::fabs(my)) < 8.5) { // inside the shells
      perMm[m.z1].push_back(m.de / m.length());
    }
  }
  ASSERT_GE(perMm.size(), 3u);
  for (const auto &layer : perMm) {
    ASSERT_GE(layer.second.size(), 20u) << "z " << layer.first;
    const auto mm = std::minmax_element(layer.second.begin(), layer.second.end());
    EXPECT_GT(*mm.second / *mm.first, 1.3) << "z " << layer.first; // the bead width changes along the rings
  }
}

TEST_F(BeadInfillerProgram, ReplacingThePerimetersLeavesTheSettingsForTheNextJob)
{
  const std::string next = "set_setting_value('infill_type_0', 'Progressive')\nrun_service('after.gcode')\n";
  t_BrivoRun r = run(std::string(c_Block) +
                     "set_setting_value('infill_type_0', 'Variable-width contouring')\n"
                     "set_setting_value('vwc_overtakes_brivo_0', true)\n"
                     "run_service('part.gcode')\n" +
                     next);
  ASSERT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  const GCodeRead::t_Program after = gcode("after.gcode");
  r = run(std::string(c_Block) + next);
  ASSERT_EQ(r.status, 0) << r.err;
  const GCodeRead::t_Program alone = gcode("after.gcode");
  // The same job as in a program that never ran the plug-in: perimeters,
  // shells and covers are back.
  auto extruded = [](const GCodeRead::t_Program &p) {
    double e = 0.0;
    for (const GCodeRead::t_Move &m : p.moves) {
      e += std::max(0.0, m.de);
    }
    return e;
  };
  ASSERT_GT(extruded(alone), 0.0);
  EXPECT_NEAR(extruded(after), extruded(alone), 1e-6 * extruded(alone));
  EXPECT_EQ(after.moves.size(), alone.moves.size());
}

} // namespace

namespace {

// Run twice, on one thread and on several, the example writes the same
// G-code byte for byte.
TEST_F(BeadInfillerProgram, TheExampleWritesItsGCodeTheSameEveryTime)
{
  std::vector<std::string> written;
  for (const char *job : {"job/", "again/"}) {
    setenv("BRIVO_THREADS", written.empty() ? "1" : "4", 1);
    const std::string script =
        m_Home.write(std::string(job) + "variable_width.lua",
                     TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/variable_width.lua"));
    const std::string folder = m_Home.path() + job;
    const t_BrivoRun r = waitBrivo(startBrivo({"-s", script}, folder, folder));
    unsetenv("BRIVO_THREADS");
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_FALSE(contains(r.err, "region left to the fallback infiller")) << r.err;
    written.push_back(TestHome::read(folder + "variable_width.gcode"));
  }
  const GCodeRead::t_Program prog = gcode("variable_width.gcode");
  EXPECT_GT(prog.moves.size(), 1000u);
  ASSERT_EQ(written[0].size(), written[1].size());
  EXPECT_TRUE(written[0] == written[1]);
}

} // namespace
