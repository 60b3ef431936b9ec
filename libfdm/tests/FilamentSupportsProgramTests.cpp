// Supports end to end: the Brivo program in service mode slices scripts
// with supports on or off, and the G-code reader checks where material
// goes: under the overhang of a T shape outside its pillar and never closer
// to it than the clearance (wings or bridges, the bridges anchored on the
// first layer), inside a closed box under its cover.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using GCodeRead::t_Move;

class SupportsProgram : public ::testing::Test
{
protected:
  t_BrivoRun run(const std::string &text)
  {
    return runBrivo({"-s", m_Home.write("model.lua", text)}, m_Home);
  }
  std::vector<t_Move> extrusions()
  {
    std::vector<t_Move> out;
    for (const t_Move &m : GCodeRead::read(TestHome::read(m_Home.path() + "part.gcode")).moves) {
      if (m.de > 1e-6 && m.xyMoves()) {
        out.push_back(m);
      }
    }
    return out;
  }
  TestHome m_Home;
};

// The centre of the extrusions above z.
void centreAbove(const std::vector<t_Move> &moves, double z, double &cx, double &cy)
{
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const t_Move &m : moves) {
    if (m.z1 > z) {
      x0 = std::min({x0, m.x0, m.x1});
      x1 = std::max({x1, m.x0, m.x1});
      y0 = std::min({y0, m.y0, m.y1});
      y1 = std::max({y1, m.y0, m.y1});
    }
  }
  cx = 0.5 * (x0 + x1);
  cy = 0.5 * (y0 + y1);
}

// Distance from (x, y) to the square of half side h at (cx, cy); 0 inside.
double toSquare(double x, double y, double cx, double cy, double h)
{
  return std::hypot(std::max(std::fabs(x - cx) - h, 0.0), std::max(std::fabs(y - cy) - h, 0.0));
}

// A 10 mm pillar under a 30 x 10 mm plate at 10 mm: 10 mm of overhang on
// both sides.
std::string tShape(const std::string &settings)
{
  return "emit(union{cube(10, 10, 10), translate(0, 0, 10) * cube(30, 10, 3)}, 0)\n"
         "set_service('FilamentSlicer')\n" +
         settings + "run_service('part.gcode')\n";
}

TEST_F(SupportsProgram, TShapeGetsSupportsUnderItsOverhangClearOfThePillar)
{
  struct t_case
  {
    const char *name;
    std::string settings;
    bool supports;
    double clearance; // mm, from the pillar's side to a support line's centre
  };
  const t_case cases[] = {
      {"off", "", false, 0.0},
      {"wings, default eraser", "set_setting_value('gen_supports', true)\n", true, 1.5 * 0.4},
      {"wings, eraser 0.5 mm",
       "set_setting_value('gen_supports', true)\nset_setting_value('support_eraser_distance', 0.5)\n", true,
       0.2 + 0.5},
      {"bridges", "set_setting_value('gen_supports', true)\nset_setting_value('support_algorithm', 0)\n",
       true, 1.5 * 0.4},
  };
  int firstLayerWithout = 0;
  for (const t_case &c : cases) {
    const t_BrivoRun r = run(tShape(c.settings));
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(contains(r.err, "regenerating overhang points"), c.supports) << c.name;
    const std::vector<t_Move> moves = extrusions();
    double cx, cy;
    centreAbove(moves, 10.5, cx, cy);
    int under = 0;
    double nearest = 1e9;
    for (const t_Move &m : moves) {
      if (!(m.z1 > 1.0 && m.z1 < 9.5)) {
        continue;
      }
      for (int k = 0; k <= 10; ++k) {
        const double x = m.x0 + (m.x1 - m.x0) * k / 10.0, y = m.y0 + (m.y1 - m.y0) * k / 10.0;
        const double d = toSquare(x, y, cx, cy, 5.0);
        if (d > 0.05) {
          nearest = std::min(nearest, d);
          under += std::fabs(y - cy) < 5.0 && std::fabs(x - cx) < 15.0 ? 1 : 0;
        }
      }
    }
    // The first layer beside the pillar: the skirt, and with bridges the
    // anchor rings of the pillars standing on the bed.
    int anchored = 0;
    for (const t_Move &m : moves) {
      if (m.z1 < 0.35 && toSquare(0.5 * (m.x0 + m.x1), 0.5 * (m.y0 + m.y1), cx, cy, 5.0) > 1.0) {
        ++anchored;
      }
    }
    const bool bridges = std::string(c.name) == "bridges";
    if (bridges) {
      EXPECT_TRUE(contains(r.err, " bridge structure length: ")) << r.err;
      EXPECT_TRUE(contains(r.err, "#newbridges : ")) << r.err;
      EXPECT_TRUE(contains(r.err, "#iterations : ")) << r.err;
      EXPECT_GT(anchored, firstLayerWithout + 20) << c.name << ": anchor rings on the first layer";
    }
    if (!c.supports) {
      firstLayerWithout = anchored;
    }
    if (c.supports) {
      EXPECT_GT(under, 100) << c.name << ": support lines below the plate, beside the pillar";
      // Round offsets follow their arcs to within the printer's resolution
      // (0.0125 mm), printed to the micrometre.
      EXPECT_GE(nearest, c.clearance - 0.0125 - 0.001) << c.name;
    } else {
      EXPECT_EQ(under, 0) << c.name;
    }
  }
}

TEST_F(SupportsProgram, BundledExamplesPrintTheTShapeOnSupports)
{
  for (const std::string name : {"filament_supports", "filament_bridges"}) {
    m_Home.write(name + ".lua", TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/" + name + ".lua"));
    const t_BrivoRun r = runBrivo({"-s", m_Home.path() + name + ".lua"}, m_Home);
    ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "regenerating overhang points")) << r.err;
    EXPECT_EQ(contains(r.err, " bridge structure length: "), name == "filament_bridges") << name;
    const GCodeRead::t_Program g = GCodeRead::read(TestHome::read(m_Home.path() + name + ".gcode"));
    // Material at mid-height beyond the pillar's 10 mm.
    double x0 = 1e9, x1 = -1e9;
    for (const t_Move &m : g.moves) {
      if (m.de > 1e-6 && m.z1 > 4.0 && m.z1 < 6.0) {
        x0 = std::min({x0, m.x0, m.x1});
        x1 = std::max({x1, m.x0, m.x1});
      }
    }
    EXPECT_GT(x1 - x0, 15.0) << name;
  }
}

TEST_F(SupportsProgram, ClosedBoxGetsRibsUnderItsCoverOnlyWithInnerSupports)
{
  for (bool ribs : {false, true}) {
    const std::string settings = std::string("set_setting_value('infill_percentage_0', 0)\n") +
                                 (ribs ? "set_setting_value('gen_inner_supports', true)\n" : "");
    const t_BrivoRun r = run("emit(cube(20, 20, 10), 0)\nset_service('FilamentSlicer')\n" + settings +
                             "run_service('part.gcode')\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contains(r.err, "regenerating overhang points (internal support)"), ribs);
    const std::vector<t_Move> moves = extrusions();
    double cx, cy;
    centreAbove(moves, 0.0, cx, cy);
    // Between the bottom and the top covers, away from the walls: only ribs.
    int inside = 0;
    for (const t_Move &m : moves) {
      const double x = 0.5 * (m.x0 + m.x1), y = 0.5 * (m.y0 + m.y1);
      if (m.z1 > 2.0 && m.z1 < 8.5 && std::fabs(x - cx) < 7.0 && std::fabs(y - cy) < 7.0) {
        ++inside;
      }
    }
    if (ribs) {
      EXPECT_GT(inside, 0) << "ribs inside the box";
    } else {
      EXPECT_EQ(inside, 0);
    }
  }
}

} // namespace
