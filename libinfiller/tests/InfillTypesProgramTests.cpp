// Every infill type end to end: the Brivo program in service mode slices a
// 30 x 30 x 10 mm block with each type (chosen from the script; density
// fields from a settings file), and the G-code is read back.  The infill
// volume, the job's filament less the same job at 0 %, grows with the
// density, stays inside the part and, for line patterns, lies within 15 %
// of the interior volume (the 100 % job less the 0 % one) times the fill
// fraction of the pattern's spacings.  A label image's cells ignore the
// density: the same volume at every density.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

const double c_Bead = 0.4;     // the default printer's nozzle, mm
const double c_Centre = 111.5; // the part is centred on the 223 mm bed
const double c_Half = 15.0;    // half the block's side, mm

// Stripes across x whose spacing follows the density: a fill fraction of
// density / 100.
const char *c_StripesShader =
    "vec4 cellular(vec3 world)\n"
    "{\n"
    "  float spacing = nozzle_diameter() * 100.0 / max(density(world), 1.0);\n"
    "  int id = int(floor(world.x / spacing)) + 4096;\n"
    "  return vec4(float(id & 255) / 255.0, float((id >> 8) & 255) / 255.0, 0.0, 1.0);\n"
    "}\n";

struct t_TypeCase
{
  const char *name;
  const char *type;   // the choice's name
  bool field;         // the density as a painted field
  double fraction20;  // fill fraction of the line pattern at 20 %, 0 when not a line pattern
  double fraction40;  // and at 40 %
  bool densityFree;   // the pattern ignores the density
  const char *script; // settings the script sets before slicing
};

class InfillTypes : public ::testing::TestWithParam<t_TypeCase>
{
protected:
  TestHome m_Home;

  InfillTypes()
  {
    m_Home.write(".brivo/brivo-infillers/stripes/shader.glsl", c_StripesShader);
    // Four labels in the quarters of the tile.
    LibOrn::Image::ImageRGB cells{100u, 100u};
    for (uint32_t y = 0; y < 100u; ++y) {
      for (uint32_t x = 0; x < 100u; ++x) {
        cells.pixel(x, y) = LibOrn::Image::ImageRGB::t_Pixel(x < 50u ? 255 : 0, y < 50u ? 255 : 0, 0);
      }
    }
    m_Home.write(".brivo/brivo-infillers/quarters/.keep", "");
    LibOrn::Image::saveImage((m_Home.brivoFolder() + "brivo-infillers/quarters/cells.png").c_str(), &cells);
  }

  // A settings file whose density is a 64^3 field of `percent` everywhere.
  std::string fieldSettings(const std::string &name, int percent) const
  {
    std::vector<unsigned char> texels(64u * 64u * 64u * 4u, (unsigned char)(std::lround(percent * 2.55)));
    const std::string field =
        EnumerableSettingsPersistence::packAndEncode(texels.data(), unsigned(texels.size()));
    return m_Home.write(name,
                        "infill_percentage_0 = { value = " + std::to_string(percent) +
                            ", field_sx = 64, field_sy = 64, field_sz = 64, "
                            "field_box_mm_min_x = -40, field_box_mm_min_y = -40, field_box_mm_min_z = -10, "
                            "field_box_mm_max_x = 40, field_box_mm_max_y = 40, field_box_mm_max_z = 20, "
                            "field = '" +
                            field + "' }\n");
  }

  // The filament volume (mm^3) of the block sliced with `type` at
  // `percent`; extruding moves outside the part fail the test.
  double volume(const std::string &type, int percent, bool field)
  {
    const std::string run = std::string(GetParam().name) + "_" + std::to_string(percent) + "/";
    // Every run loads a settings file first (which starts from the
    // defaults), so that the runs differ in their density only.
    if (field) {
      fieldSettings(run + "density.lua", percent);
    } else {
      m_Home.write(run + "density.lua", "infill_percentage_0 = " + std::to_string(percent) + "\n");
    }
    const char *settings = GetParam().script;
    const std::string extra =
        "load_settings('density.lua')\n" + std::string(settings != nullptr ? settings : "");
    const std::string script =
        m_Home.write(run + "model.lua", "emit(cube(30, 30, 10), 0)\nset_service('FilamentSlicer')\n" + extra +
                                            "set_setting_value('add_brim', false)\n"
                                            "set_setting_value('infill_type_0', '" +
                                            type + "')\nrun_service('part.gcode')\n");
    // From the run's folder: the settings file is named relative to it.
    const t_BrivoRun r = waitBrivo(startBrivo({"-s", script}, m_Home.path() + run, m_Home.path() + run));
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
    const GCodeRead::t_Program prog = GCodeRead::read(TestHome::read(m_Home.path() + run + "part.gcode"));
    EXPECT_GT(prog.moves.size(), 100u) << run;
    const std::vector<GCodeRead::t_Move> outside =
        GCodeRead::extrusionsOutside(prog, c_Centre, c_Half + c_Bead + 1e-3);
    for (size_t k = 0; k < outside.size() && k < 4; ++k) {
      ADD_FAILURE() << run << " line " << outside[k].line << " extrudes outside the part";
    }
    return GCodeRead::extrudedVolume(prog, 2.85);
  }
};

TEST_P(InfillTypes, InfillVolumeFollowsTheDensity)
{
  const t_TypeCase &c = GetParam();
  const double none = volume("Progressive", 0, false);
  const double full = volume("Progressive", 100, false);
  const double interior = full - none;
  ASSERT_GT(interior, 1000.0);
  const double at20 = volume(c.type, 20, c.field) - none;
  const double at40 = volume(c.type, 40, c.field) - none;
  EXPECT_GT(at20, 0.02 * interior);
  if (c.densityFree) {
    EXPECT_NEAR(at40, at20, 0.02 * at20);
  } else {
    EXPECT_GT(at40, at20 * 1.2);
  }
  EXPECT_LT(at40, interior);
  if (c.fraction20 > 0.0) {
    EXPECT_NEAR(at20 / (interior * c.fraction20), 1.0, 0.15) << at20 << " of " << interior;
    EXPECT_NEAR(at40 / (interior * c.fraction40), 1.0, 0.15) << at40 << " of " << interior;
  }
}

// Cubic at 20 %: level-0 cells of 19.2 mm, lines every 9.6 mm (x + z) and
// every 13.536 mm (x -/+ y - z, 9.571 mm apart in the plane); at 40 % one
// level finer.  Varying: bands of 1 / (0.1 + 0.9 d^2) mm in three families.
INSTANTIATE_TEST_SUITE_P(
    Types, InfillTypes,
    ::testing::Values(t_TypeCase{"Cubic", "Cubic", false, c_Bead *(1.0 / 9.6 + 2.0 / 9.5714),
                                 c_Bead *(1.0 / 4.8 + 2.0 / 4.7857)},
                      t_TypeCase{"AutomaticField", "Automatic", true, c_Bead *(1.0 / 9.6 + 2.0 / 9.5714),
                                 c_Bead *(1.0 / 4.8 + 2.0 / 4.7857)},
                      t_TypeCase{"ProgressiveField", "Progressive", true, 3.0 * c_Bead *(0.1 + 0.9 * 0.04),
                                 3.0 * c_Bead *(0.1 + 0.9 * 0.16)},
                      t_TypeCase{"Polyfoam", "Polyfoam", false, 0.0, 0.0},
                      t_TypeCase{"Phasor", "Phasor", false, 0.0, 0.0},
                      t_TypeCase{"CustomShader", "stripes", false, 0.2, 0.4},
                      // 10 mm tiles of four 5 mm cells.
                      t_TypeCase{"ImageLabels", "quarters", false, 0.0, 0.0, true,
                                 "set_setting_value('labeling_mm_per_pixel_0', 0.1)\n"}),
    [](const ::testing::TestParamInfo<t_TypeCase> &i) { return std::string(i.param.name); });

// A plate with a constant "Quivaro" direction: on a middle layer the long
// infill segments (away from the walls) run parallel, and turn by 30
// degrees with the direction setting.
class QuivaroPlate : public ::testing::Test
{
protected:
  TestHome m_Home;

  // Directions (degrees modulo 180) of the extruding segments longer than
  // 4 mm at z = 3.1 mm that are not walls, weighted by their length.
  std::vector<std::pair<double, double>> infillDirections(int theta)
  {
    const std::string run = "theta" + std::to_string(theta) + "/";
    const std::string script =
        m_Home.write(run + "plate.lua", "emit(cube(40, 40, 6), 0)\nset_service('FilamentSlicer')\n"
                                        "set_setting_value('add_brim', false)\n"
                                        "set_setting_value('infill_type_0', 'Quivaro')\n"
                                        "set_setting_value('infill_percentage_0', 20)\n"
                                        "set_setting_value('phasor_infill_theta_0', " +
                                            std::to_string(theta) +
                                            ")\n"
                                            "run_service('plate.gcode')\n");
    const t_BrivoRun r = waitBrivo(startBrivo({"-s", script}, m_Home.path() + run, m_Home.path() + run));
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
    const GCodeRead::t_Program prog = GCodeRead::read(TestHome::read(m_Home.path() + run + "plate.gcode"));
    std::vector<std::pair<double, double>> d;
    for (const GCodeRead::t_Move &m : prog.moves) {
      if (m.de <= 0.0 || !m.xyMoves() || std::fabs(m.z1 - 3.1) > 0.05 || m.length() < 4.0) {
        continue;
      }
      // The walls: lines along an axis near the plate's edge.
      const bool wall = (std::fabs(m.x1 - m.x0) < 0.01 && std::fabs(m.x0 - c_Centre) > 18.0) ||
                        (std::fabs(m.y1 - m.y0) < 0.01 && std::fabs(m.y0 - c_Centre) > 18.0);
      if (!wall) {
        const double a = std::atan2(m.y1 - m.y0, m.x1 - m.x0) * 180.0 / M_PI;
        d.push_back({std::fmod(a + 360.0, 180.0), m.length()});
      }
    }
    return d;
  }

  // The length-weighted share of `d` within 3 degrees of `dir`.
  static double share(const std::vector<std::pair<double, double>> &d, double dir)
  {
    double near = 0.0, all = 0.0;
    for (const auto &e : d) {
      all += e.second;
      near += std::fabs(std::remainder(e.first - dir, 180.0)) < 3.0 ? e.second : 0.0;
    }
    return all > 0.0 ? near / all : 0.0;
  }
};

TEST_F(QuivaroPlate, ParallelLinesTurnWithTheDirection)
{
  const std::vector<std::pair<double, double>> at0 = infillDirections(0), at30 = infillDirections(30);
  ASSERT_GT(at0.size(), 5u);
  ASSERT_GT(at30.size(), 5u);
  // The first segment's direction stands for the pattern's.
  const double d0 = at0[0].first, d30 = at30[0].first;
  EXPECT_GT(share(at0, d0), 0.9);
  EXPECT_GT(share(at30, d30), 0.9);
  EXPECT_NEAR(std::fabs(std::remainder(d30 - d0, 180.0)), 30.0, 3.0);
}

// The bundled example sliced twice at once, with llvmpipe on one thread and
// on eight: the optimiser's passes give the same field whatever order the
// driver runs their work groups in, so the two G-code files are the same
// byte for byte.
TEST(QuivaroExample, SameGCodeWhateverTheThreadCount)
{
  TestHome home;
  const std::string script = TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/direction_field_infill.lua");
  const std::vector<std::string> threads = {"1", "8"};
  std::vector<t_BrivoChild> children;
  for (const std::string &t : threads) {
    const std::string run = "threads" + t + "/";
    home.write(run + "direction_field_infill.lua", script);
    LibOrnTest::ScopedEnv env("LP_NUM_THREADS", t.c_str());
    children.push_back(
        startBrivo({"-s", home.path() + run + "direction_field_infill.lua"}, home.path() + run));
  }
  std::vector<std::vector<std::string>> lines;
  for (size_t i = 0; i < threads.size(); ++i) {
    const t_BrivoRun r = waitBrivo(children[i]);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(
        TestHome::read(home.path() + "threads" + threads[i] + "/direction_field_infill.gcode"));
    lines.emplace_back();
    for (std::string l; std::getline(in, l);) {
      lines.back().push_back(l);
    }
    ASSERT_GT(lines.back().size(), 1000u) << "LP_NUM_THREADS=" << threads[i];
  }
  EXPECT_EQ(lines[0].size(), lines[1].size());
  for (size_t l = 0; l < std::min(lines[0].size(), lines[1].size()); ++l) {
    ASSERT_EQ(lines[0][l], lines[1][l]) << "first difference at line " << l + 1;
  }
}

} // namespace
