// Colour mixing end to end: the Brivo program in service mode runs the
// bundled example, which prints a 20 mm cube on the three-input mixing
// printer with the left half painted filament 0 and the right half
// filament 1, and a field graded through a sphere and a cylinder; the
// G-code is read back with the mix in force at each move.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"
#include "libcore/EnumerableSettingsPersistence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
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

// Where the nozzle went without feeding filament, against what its layer
// had printed by then.
struct t_TravelFigures
{
  size_t below = 0;        // moves in the plane that feed nothing (travels, wipes, dampened ends)
                           // and pass below a bead of their layer
  double belowMM = 0;      // and their length
  double deepest = 0;      // the most one goes below a bead's top
  size_t travels = 0;      // moves without filament at all (no E)
  double lowest = DBL_MAX; // the lowest height a travel goes to
  std::vector<int> lines;  // the first lines that pass below
};

// Reads a file back as a printer lays it down, layer by layer: every move
// that feeds filament is a bead whose top is the nozzle's height along it;
// every move that feeds none is followed in steps of 0.1 mm, and a step
// within half a nozzle (0.2 mm) of a bead laid before it in its layer
// passes below that bead when the bead's top there is more than 0.05 mm
// higher than the nozzle.
t_TravelFigures travelsOverThePrint(const std::string &gcode, const GCodeRead::t_Program &prog,
                                    const std::vector<t_LineState> &states)
{
  const double radius = 0.2, tolerance = 0.05, cell = 1.0;
  std::vector<std::string> text(1);
  std::istringstream in(gcode);
  for (std::string line; std::getline(in, line);) {
    text.push_back(line.substr(0, line.find(';')));
  }
  t_TravelFigures f;
  std::vector<const GCodeRead::t_Move *> beads;
  std::map<std::pair<int, int>, std::vector<size_t>> grid;
  auto cellOf = [cell](double v) { return int(std::floor(v / cell)); };
  int layer = -1;
  for (const GCodeRead::t_Move &m : prog.moves) {
    const int l = states[size_t(m.line)].layer;
    if (l < 0) {
      continue;
    }
    if (l != layer) {
      layer = l;
      beads.clear();
      grid.clear();
    }
    if (!m.xyMoves()) {
      continue;
    }
    if (m.de > 0.0) {
      for (int gx = cellOf(std::min(m.x0, m.x1) - radius); gx <= cellOf(std::max(m.x0, m.x1) + radius);
           ++gx) {
        for (int gy = cellOf(std::min(m.y0, m.y1) - radius); gy <= cellOf(std::max(m.y0, m.y1) + radius);
             ++gy) {
          grid[{gx, gy}].push_back(beads.size());
        }
      }
      beads.push_back(&m);
      continue;
    }
    if (text[size_t(m.line)].find('E') == std::string::npos) {
      ++f.travels;
      f.lowest = std::min(f.lowest, m.z1);
    }
    const int steps = std::max(1, int(std::ceil(m.length() / 0.1)));
    double depth = 0.0;
    for (int k = 0; k <= steps; ++k) {
      const double u = double(k) / steps;
      const double px = m.x0 + u * (m.x1 - m.x0), py = m.y0 + u * (m.y1 - m.y0),
                   pz = m.z0 + u * (m.z1 - m.z0);
      const auto found = grid.find({cellOf(px), cellOf(py)});
      if (found == grid.end()) {
        continue;
      }
      for (size_t b : found->second) {
        const GCodeRead::t_Move &bead = *beads[b];
        const double dx = bead.x1 - bead.x0, dy = bead.y1 - bead.y0;
        const double t =
            std::max(0.0, std::min(1.0, ((px - bead.x0) * dx + (py - bead.y0) * dy) / (dx * dx + dy * dy)));
        if (std::hypot(px - bead.x0 - t * dx, py - bead.y0 - t * dy) <= radius) {
          depth = std::max(depth, bead.z0 + t * (bead.z1 - bead.z0) - pz);
        }
      }
    }
    if (depth > tolerance) {
      ++f.below;
      f.belowMM += m.length();
      f.deepest = std::max(f.deepest, depth);
      if (f.lines.size() < 5) {
        f.lines.push_back(m.line);
      }
    }
  }
  return f;
}

std::string linesOf(const t_TravelFigures &f)
{
  std::string s;
  for (int l : f.lines) {
    s += " " + std::to_string(l);
  }
  return s;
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
    s_GCode = TestHome::read(home.path() + "examples/colour_mixing.gcode");
    s_Program = GCodeRead::read(s_GCode);
    s_States = lineStates(s_GCode);
  }

  void SetUp() override
  {
    ASSERT_EQ(s_Status, 0) << s_Err;
    ASSERT_FALSE(s_Program.moves.empty()) << s_Err;
  }

  static int s_Status;
  static std::string s_Err;
  static std::string s_GCode;
  static GCodeRead::t_Program s_Program;
  static std::vector<t_LineState> s_States;
};

int ColourMixingExample::s_Status = -1;
std::string ColourMixingExample::s_Err;
std::string ColourMixingExample::s_GCode;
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

// The micro-layers of a layer lie at heights of their own below its top,
// where the shield and the micro-layers before already stand: the travels
// used to keep the height of the last point printed, so that the nozzle
// went along the shield 0.128 mm inside the bead it had just laid, on the
// first layer through it at z 0.072.
TEST_F(ColourMixingExample, MixingNozzleNeverTravelsThroughWhatItPrinted)
{
  const t_TravelFigures f = travelsOverThePrint(s_GCode, s_Program, s_States);
  EXPECT_GT(f.travels, 5000u);
  EXPECT_EQ(f.below, 0u) << f.belowMM << " mm, " << f.deepest << " mm deep, at lines" << linesOf(f);
  EXPECT_GE(f.lowest, 0.2 - 1e-6);
}

// A field graded in x, y and z over a sphere beside a cylinder, on layers
// of 0.25 mm with a 2 mm wipe: micro-layers of small shares lie down to
// 0.02 mm above the bed.  No move that feeds nothing passes below what its
// layer printed before it, no travel goes below 0.05 mm, with the writer's
// lift on or off, and the travels' heights leave the filament as it is.
TEST(FilamentMixingProgram, GradedFieldTravelsStayAbovePrintedMaterial)
{
  TestHome home;
  // Filament 0 grows along x, filament 1 along y and z; filament 2 takes the rest.
  const int n = 4;
  std::vector<unsigned char> cells;
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        cells.insert(cells.end(), {(unsigned char)(60 * x), (unsigned char)(13 * y + 26 * z), 0, 0});
      }
    }
  }
  const std::string field =
      EnumerableSettingsPersistence::packAndEncode(cells.data(), unsigned(cells.size()));
  double filament[2] = {0.0, 0.0};
  for (const bool lift : {false, true}) {
    const std::string name = lift ? "lifted" : "graded";
    home.write("examples/settings/" + name + ".lua",
               "printer = 'ZMixingNozzle3'\n"
               "z_layer_height_mm = 0.25\n"
               "gen_shield = true\n"
               "infill_percentage = 20\n"
               "mixing_wipe_length_mm = 2\n"
               "micro_mixing_field = { value = 0, field_sx = 4, field_sy = 4, field_sz = 4,\n"
               "  field_box_mm_min_x = -5, field_box_mm_min_y = -5, field_box_mm_min_z = 0,\n"
               "  field_box_mm_max_x = 13, field_box_mm_max_y = 5, field_box_mm_max_z = 8,\n"
               "  field = '" +
                   field + "' }\n" + (lift ? "enable_z_lift = true\n" : ""));
    home.write("examples/" + name + ".lua",
               "emit(union{translate(0, 0, 4) * sphere(4), translate(9, 0, 0) * cylinder(3, 6)}, 0)\n"
               "load_settings(Path .. 'settings/" +
                   name +
                   ".lua')\n"
                   "set_service('FilamentSlicer')\n"
                   "run_service('" +
                   name + ".gcode')\n");
    const t_BrivoRun r = runBrivo({"-s", "examples/" + name + ".lua"}, home, home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gcode = TestHome::read(home.path() + "examples/" + name + ".gcode");
    const GCodeRead::t_Program prog = GCodeRead::read(gcode);
    const std::vector<t_LineState> states = lineStates(gcode);
    const t_TravelFigures f = travelsOverThePrint(gcode, prog, states);
    EXPECT_GT(f.travels, 1000u) << name;
    EXPECT_EQ(f.below, 0u) << name << ": " << f.belowMM << " mm, " << f.deepest << " mm deep, at lines"
                           << linesOf(f);
    EXPECT_GE(f.lowest, 0.05) << name;
    filament[lift] = GCodeRead::extrudedVolume(prog, 1.75);
    // The case mixes deep inside its layers: some micro-layer lies within
    // 0.05 mm of the bed.
    double lowestBead = DBL_MAX;
    for (const GCodeRead::t_Move &m : prog.moves) {
      if (m.de > 0.0 && m.xyMoves() && states[size_t(m.line)].layer >= 0) {
        lowestBead = std::min(lowestBead, m.z1);
      }
    }
    EXPECT_LT(lowestBead, 0.05) << name;
  }
  EXPECT_GT(filament[0], 0.0);
  EXPECT_NEAR(filament[1], filament[0], 1e-6 * filament[0]);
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
