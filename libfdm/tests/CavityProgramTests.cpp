// Internal cavities end to end: the Brivo program in service mode slices a
// 40 mm cube with "gen_cavity" on (two nested levels, each tearing method)
// and the G-code is read back.  The cavity saves filament against the same
// job without it at the default infill, nothing is extruded outside the
// part, and the interior holds walls around hollow space: a layer near the
// top has extrusions inside the core and 3 mm cells that none crosses (the
// sparse infill of the plain job, lines 2 mm apart, crosses nearly all).
// A cavity brush the scene lacks fails the run.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const double c_CubeCentre = 111.5; // the part is centred on the 223 mm bed
const double c_CubeHalf = 20.0;    // half the cube's side, mm
const double c_CubeBead = 0.4;     // the default printer's nozzle, mm

struct t_Layer
{
  double coreLength = 0.0; // extruded length inside the core, mm
  int emptyCells = 0;      // 3 mm cells of the core crossed by nothing
};

// The extrusions of the layer at height z within the core |x|, |y| < 15 mm.
t_Layer cavityCoreOf(const GCodeRead::t_Program &prog, double z)
{
  const double c_Core = 15.0, c_Cell = 3.0;
  const int cells = int(2.0 * c_Core / c_Cell);
  std::vector<bool> crossed(size_t(cells * cells), false);
  t_Layer l;
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de <= 0.0 || !m.xyMoves() || std::fabs(m.z1 - z) > 1e-3) {
      continue;
    }
    const int steps = int(m.length() / 0.05) + 1;
    for (int k = 0; k <= steps; ++k) {
      const double t = double(k) / steps;
      const double x = m.x0 + (m.x1 - m.x0) * t - c_CubeCentre, y = m.y0 + (m.y1 - m.y0) * t - c_CubeCentre;
      if (std::fabs(x) < c_Core && std::fabs(y) < c_Core) {
        const int cx = std::min(cells - 1, int((x + c_Core) / c_Cell)),
                  cy = std::min(cells - 1, int((y + c_Core) / c_Cell));
        crossed[size_t(cy * cells + cx)] = true;
        l.coreLength += k < steps ? m.length() / steps : 0.0;
      }
    }
  }
  for (bool c : crossed) {
    l.emptyCells += c ? 0 : 1;
  }
  return l;
}

class CavityProgram : public ::testing::TestWithParam<const char *>
{
protected:
  TestHome m_Home;

  // The program's G-code for the cube, with the cavity settings given.
  GCodeRead::t_Program slice(const std::string &name, const std::string &cavity, std::string *out = nullptr)
  {
    const std::string script =
        m_Home.write(name + ".lua", "emit(cube(40, 40, 40), 0)\n"
                                    "set_service('FilamentSlicer')\n"
                                    "set_setting_value('add_brim', false)\n" +
                                        cavity + "run_service('" + name + ".gcode')\n");
    const t_BrivoRun r = runBrivo({"-s", script}, m_Home);
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
    EXPECT_FALSE(contains(r.err, "cavities are not available"));
    if (out != nullptr) {
      *out = r.out;
    }
    return GCodeRead::read(TestHome::read(m_Home.path() + name + ".gcode"));
  }
};

TEST_P(CavityProgram, ACubeWithACavityUsesLessFilamentAndHoldsWallsInside)
{
  const std::string method = GetParam();
  std::string out;
  const GCodeRead::t_Program hollow = slice("hollow",
                                            "set_setting_value('gen_cavity', true)\n"
                                            "set_setting_value('cavity_num_iterations', 2)\n"
                                            "set_setting_value('cavity_tearing_method', '" +
                                                method + "')\n",
                                            &out);
  const GCodeRead::t_Program plain = slice("plain", "");
  EXPECT_TRUE(contains(out, "Lower bound on Erosion Thickness: 1000um (used for medial-axis filtering)."))
      << out;
  ASSERT_GT(hollow.moves.size(), 1000u);
  const double vHollow = GCodeRead::extrudedVolume(hollow, 2.85),
               vPlain = GCodeRead::extrudedVolume(plain, 2.85);
  EXPECT_LT(vHollow, 0.9 * vPlain) << method << ": " << vHollow << " against " << vPlain << " mm^3";
  const std::vector<GCodeRead::t_Move> outside =
      GCodeRead::extrusionsOutside(hollow, c_CubeCentre, c_CubeHalf + c_CubeBead + 1e-3);
  for (size_t k = 0; k < outside.size() && k < 4; ++k) {
    ADD_FAILURE() << method << ": line " << outside[k].line << " extrudes outside the part";
  }
  // 2.5 mm below the top covers: the cavity walls around their voids.
  const t_Layer h = cavityCoreOf(hollow, 37.3), p = cavityCoreOf(plain, 37.3);
  EXPECT_GT(h.coreLength, 40.0) << method;
  // Of 100 cells: about 20 lie in the voids; the plain job's infill may
  // miss a cell at the core's edge.
  EXPECT_GE(h.emptyCells, 10) << method;
  EXPECT_LE(p.emptyCells, 3);
}

INSTANTIATE_TEST_SUITE_P(TearingMethods, CavityProgram, ::testing::Values("Cross", "Skeletal"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

// The cavity of a brush the script never emitted: the run fails naming the
// brush, before any slicing, and writes nothing (it used to print the part
// solid and end well).
TEST(CavityProgramFailure, BrushNotInTheSceneFailsTheRunNamingIt)
{
  TestHome home;
  const std::string script = home.write("missing.lua", "emit(cube(10), 0)\n"
                                                       "emit(translate(20, 0, 0) * cube(10), 1)\n"
                                                       "set_service('FilamentSlicer')\n"
                                                       "set_setting_value('gen_cavity', true)\n"
                                                       "set_setting_value('cavity_brush', 3)\n"
                                                       "run_service('missing.gcode')\n");
  const t_BrivoRun r = runBrivo({"-s", script}, home);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "[run_service] service 'FilamentSlicer' failed: Setting 'cavity_brush' is 3 but "
                       "the scene has no brush 3 (its brushes: 0, 1)"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "slicing for printer"));
  EXPECT_TRUE(TestHome::read(home.path() + "missing.gcode").empty());
}

} // namespace
