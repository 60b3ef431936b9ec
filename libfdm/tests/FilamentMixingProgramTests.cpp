// Colour mixing end to end: the Brivo program in service mode runs the
// bundled example, which prints a 20 mm cube on the three-input mixing
// printer with the left half painted filament 0 and the right half
// filament 1; the G-code is read back with the mix in force at each move.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::array<double, 3> t_Mix;

// What each line of the file leaves in force: the stored mix (M163 then
// M164) and the layer height (from the profile's "; layer z = " comment).
struct t_LineState
{
  t_Mix mix;
  double layerZ;
  int layer;
};

std::vector<t_LineState> lineStates(const std::string &text)
{
  std::vector<t_LineState> states(1, t_LineState{{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, 0.0, -1});
  t_Mix pending = states[0].mix;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    t_LineState s = states.back();
    int input = 0;
    double share = 0.0;
    if (std::sscanf(line.c_str(), "M163 S%d P%lf", &input, &share) == 2 && input >= 0 && input < 3) {
      pending[size_t(input)] = share;
    } else if (line.rfind("M164", 0) == 0) {
      s.mix = pending;
    } else if (line.rfind("; layer z = ", 0) == 0) {
      s.layerZ = std::strtod(line.c_str() + 12, nullptr);
      ++s.layer;
    }
    states.push_back(s);
  }
  return states;
}

bool sameMix(const t_Mix &a, const t_Mix &b)
{
  return std::fabs(a[0] - b[0]) < 1e-6 && std::fabs(a[1] - b[1]) < 1e-6 && std::fabs(a[2] - b[2]) < 1e-6;
}

} // namespace

// The bundled example, run once in service mode for the tests below; its
// G-code is read back with the mix and layer in force at each line.
class ColourMixingExample : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    TestHome home;
    const std::string examples(BRIVO_EXAMPLES_DIR);
    home.write("examples/colour_mixing.lua", TestHome::read(examples + "/colour_mixing.lua"));
    home.write("examples/settings/mixing_halves.lua",
               TestHome::read(examples + "/settings/mixing_halves.lua"));
    const t_BrivoRun r = runBrivo({"-s", "examples/colour_mixing.lua"}, home, home.path());
    s_Status = r.status;
    s_Err = r.err;
    const std::string gcode = TestHome::read(home.path() + "examples/colour_mixing.gcode");
    s_Program = GCodeRead::read(gcode);
    s_States = lineStates(gcode);
  }

  void SetUp() override
  {
    ASSERT_EQ(s_Status, 0) << s_Err;
    ASSERT_FALSE(s_Program.moves.empty()) << s_Err;
  }

  static int s_Status;
  static std::string s_Err;
  static GCodeRead::t_Program s_Program;
  static std::vector<t_LineState> s_States;
};

int ColourMixingExample::s_Status = -1;
std::string ColourMixingExample::s_Err;
GCodeRead::t_Program ColourMixingExample::s_Program;
std::vector<t_LineState> ColourMixingExample::s_States;

TEST_F(ColourMixingExample, PaintedHalvesOfACubeGetTheirFilamentsInMicroLayers)
{
  const GCodeRead::t_Program &prog = s_Program;
  const std::vector<t_LineState> &states = s_States;

  // The 20 mm cube stands at the middle of the 200 mm bed.
  const double lo = 90.0 - 0.5, hi = 110.0 + 0.5;
  const double thickness = 0.2;
  double total[3] = {0.0, 0.0, 0.0};
  std::map<int, std::vector<t_Mix>> mixesOfLayer;
  size_t extruding = 0;
  for (const GCodeRead::t_Move &m : prog.moves) {
    const t_LineState &s = states[size_t(m.line)];
    if (!(m.de > 0.0 && m.xyMoves()) || s.layer < 0) {
      continue;
    }
    ++extruding;
    // Every micro-layer lies within its layer.
    EXPECT_LE(m.z1, s.layerZ + 1e-6) << "line " << m.line;
    EXPECT_GE(m.z1, s.layerZ - thickness - 1e-6) << "line " << m.line;
    for (int i = 0; i < 3; ++i) {
      total[i] += m.de * s.mix[size_t(i)];
    }
    // Filament 2 is painted nowhere: only the shield primes with it.
    if (s.mix[2] > 0.0) {
      const bool inCube = m.x1 > lo && m.x1 < hi && m.y1 > lo && m.y1 < hi;
      EXPECT_FALSE(inCube) << "line " << m.line << " mixes filament 2 inside the part";
    }
    std::vector<t_Mix> &seq = mixesOfLayer[s.layer];
    if (seq.empty() || !sameMix(seq.back(), s.mix)) {
      seq.push_back(s.mix);
    }
  }
  ASSERT_GT(extruding, 1000u);
  EXPECT_NEAR(total[0], total[1], 0.1 * std::max(total[0], total[1]));
  EXPECT_LT(total[2], 0.5 * total[0]);
  EXPECT_GT(total[2], 0.0);

  // Each layer opens with the shield part of the even mix, then prints its
  // micro-layers one after the other: no mixture comes back once left.
  ASSERT_GE(mixesOfLayer.size(), 100u);
  for (const auto &l : mixesOfLayer) {
    const std::vector<t_Mix> &seq = l.second;
    ASSERT_GE(seq.size(), 3u) << "layer " << l.first;
    EXPECT_TRUE(sameMix(seq[0], t_Mix{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0})) << "layer " << l.first;
    for (size_t a = 1; a < seq.size(); ++a) {
      for (size_t b = a + 1; b < seq.size(); ++b) {
        EXPECT_FALSE(sameMix(seq[a], seq[b])) << "layer " << l.first << " returns to mixture " << a;
      }
    }
  }
}

// Where a micro-layer has no share (the wipes and ends of its pieces) the
// nozzle used to go down to the layer below, and the travels after such a
// point stayed there: on the first layer that was the bed itself, crossed
// at travel speed.
TEST_F(ColourMixingExample, MixingNozzleNeverRestsOnTheLayerBelow)
{
  const GCodeRead::t_Program &prog = s_Program;
  const std::vector<t_LineState> &states = s_States;
  const double thickness = 0.2;
  size_t moves = 0;
  for (const GCodeRead::t_Move &m : prog.moves) {
    const t_LineState &s = states[size_t(m.line)];
    if (!m.xyMoves() || m.de > 0.0 || s.layer < 0) {
      continue;
    }
    ++moves;
    EXPECT_GT(m.z1, s.layerZ - thickness + 1e-3) << "line " << m.line << " rests on the layer below";
    EXPECT_GE(m.z1, 0.05) << "line " << m.line;
  }
  EXPECT_GT(moves, 1000u);
}

// A raft under a mixed part used to stop the job ("no shield contours at
// layer 0"): the raft now prints first, from filament 0 alone, and the
// part above it is mixed as before.
TEST(FilamentMixingProgram, RaftPrintsFromTheFirstFilamentUnderTheMixedPart)
{
  TestHome home;
  const std::string examples(BRIVO_EXAMPLES_DIR);
  home.write("examples/settings/mixing_halves.lua", TestHome::read(examples + "/settings/mixing_halves.lua"));
  home.write("examples/raft.lua", "emit(cube(20, 20, 20), 0)\n"
                                  "load_settings(Path .. 'settings/mixing_halves.lua')\n"
                                  "set_setting_value('add_raft', true)\n"
                                  "set_setting_value('raft_layers', 3)\n"
                                  "set_service('FilamentSlicer')\n"
                                  "run_service('raft.gcode')\n");
  const t_BrivoRun r = runBrivo({"-s", "examples/raft.lua"}, home, home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string gcode = TestHome::read(home.path() + "examples/raft.gcode");
  const GCodeRead::t_Program prog = GCodeRead::read(gcode);
  const std::vector<t_LineState> states = lineStates(gcode);
  const int raftLayers = 3;
  size_t raft = 0, part = 0;
  std::map<int, t_Mix> firstMixOfLayer;
  for (const GCodeRead::t_Move &m : prog.moves) {
    const t_LineState &s = states[size_t(m.line)];
    if (!(m.de > 0.0 && m.xyMoves()) || s.layer < 0) {
      continue;
    }
    firstMixOfLayer.emplace(s.layer, s.mix);
    if (s.layer < raftLayers) {
      ++raft;
      EXPECT_TRUE(sameMix(s.mix, t_Mix{1.0, 0.0, 0.0})) << "line " << m.line;
    } else {
      ++part;
    }
  }
  EXPECT_GT(raft, 100u);
  EXPECT_GT(part, 1000u);
  // Every part layer still opens on the shield with the even mix.
  ASSERT_GT(firstMixOfLayer.size(), size_t(raftLayers + 90));
  for (const auto &l : firstMixOfLayer) {
    if (l.first >= raftLayers) {
      EXPECT_TRUE(sameMix(l.second, t_Mix{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0})) << "layer " << l.first;
    }
  }
}
