// Infiller plug-ins end to end: the Brivo program in service mode, with a
// plug-in library in the per-user plug-in folder and "use_plugins" on,
// slices a 20 x 20 x 4 mm block with the plug-in's infill type (chosen from
// the script), and the G-code is read back.  The test plug-ins lay lines
// along x every 2 mm, or refuse every surface (the program then fills it
// densely), or misbehave (the job fails naming the plug-in).

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <vector>

namespace {

const double c_Nozzle = 0.4;      // the default printer's nozzle, mm
const double c_BedCentre = 111.5; // the part is centred on the 223 mm bed
const double c_BlockHalf = 10.0;  // half the block's side, mm
// Moves whose middle lies this far inside the block are infill: the two
// shells take 0.8 mm.
const double c_InfillInset = 2.5;

struct t_PluginCase
{
  const char *name;
  const char *library; // file in the test plug-ins' folder
  const char *choice;  // the plug-in's name, its infill type's choice
  double spacing;      // mm between the infill lines of a middle layer; 0: the job fails
  bool alongX;         // the lines run along x, printed as the plug-in gave them: by ascending y, towards +x
  const char *error;   // a part of the job's error
};

// The infill lines of a middle layer: their direction, the sorted
// positions across it of the distinct lines, and the lines in printing
// order.
struct t_Lines
{
  double dx = 0.0, dy = 0.0;
  std::vector<double> positions;
  size_t notParallel = 0;
  std::vector<const GCodeRead::t_Move *> printed;
};

bool isInfill(const GCodeRead::t_Move &m)
{
  const double mx = 0.5 * (m.x0 + m.x1) - c_BedCentre, my = 0.5 * (m.y0 + m.y1) - c_BedCentre;
  return m.de > 0.0 && m.length() > 1.0 && std::fabs(mx) < c_BlockHalf - c_InfillInset &&
         std::fabs(my) < c_BlockHalf - c_InfillInset;
}

t_Lines infillLines(const std::vector<const GCodeRead::t_Move *> &layer)
{
  t_Lines lines;
  const GCodeRead::t_Move *longest = nullptr;
  for (const GCodeRead::t_Move *m : layer) {
    if (isInfill(*m) && (longest == nullptr || m->length() > longest->length())) {
      longest = m;
    }
  }
  if (longest == nullptr) {
    return lines;
  }
  lines.dx = (longest->x1 - longest->x0) / longest->length();
  lines.dy = (longest->y1 - longest->y0) / longest->length();
  std::vector<double> across;
  for (const GCodeRead::t_Move *m : layer) {
    if (!isInfill(*m)) {
      continue;
    }
    const double cross = ((m->x1 - m->x0) * lines.dy - (m->y1 - m->y0) * lines.dx) / m->length();
    if (std::fabs(cross) > 1e-3) {
      ++lines.notParallel;
      continue;
    }
    across.push_back(m->x0 * -lines.dy + m->y0 * lines.dx);
    lines.printed.push_back(m);
  }
  std::sort(across.begin(), across.end());
  for (double a : across) {
    if (lines.positions.empty() || a - lines.positions.back() > 0.05) {
      lines.positions.push_back(a);
    }
  }
  return lines;
}

class InfillerPlugins : public ::testing::TestWithParam<t_PluginCase>
{
protected:
  TestHome m_Home;

  // Runs the block with the case's plug-in installed.
  t_BrivoRun slice()
  {
    const t_PluginCase &c = GetParam();
    m_Home.write(".brivo/brivo_settings.txt", "use_plugins 1\n");
    m_Home.write(".brivo/brivo-plugins/.keep", "");
    {
      std::ifstream in(std::string(BRIVO_TEST_PLUGINS_DIR) + "/" + c.library, std::ios::binary);
      std::ofstream out(m_Home.brivoFolder() + "brivo-plugins/" + c.library, std::ios::binary);
      out << in.rdbuf();
    }
    const std::string script =
        m_Home.write("job/model.lua", "emit(cube(20, 20, 4), 0)\nset_service('FilamentSlicer')\n"
                                      "set_setting_value('add_brim', false)\n"
                                      "set_setting_value('infill_type_0', '" +
                                          std::string(c.choice) +
                                          "')\n"
                                          "run_service('part.gcode')\n");
    const std::string folder = m_Home.path() + "job/";
    return waitBrivo(startBrivo({"-s", script}, folder, folder));
  }
};

TEST_P(InfillerPlugins, FillTheBlockOrFailTheJob)
{
  const t_PluginCase &c = GetParam();
  const t_BrivoRun r = slice();
  const std::string gcode = TestHome::read(m_Home.path() + "job/part.gcode");
  if (c.spacing == 0.0) {
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "[infiller plug-in '" + std::string(c.choice) + "']")) << r.err;
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    EXPECT_EQ(gcode, "");
    return;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
  const GCodeRead::t_Program prog = GCodeRead::read(gcode);
  std::map<double, std::vector<const GCodeRead::t_Move *>> middle; // by height
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de <= 0.0 || !m.xyMoves()) {
      continue;
    }
    for (double v : {m.x0, m.x1, m.y0, m.y1}) {
      EXPECT_LE(std::fabs(v - c_BedCentre), c_BlockHalf + c_Nozzle) << "line " << m.line;
    }
    if (m.z1 > 1.5 && m.z1 < 2.7) {
      middle[m.z1].push_back(&m);
    }
  }
  ASSERT_GE(middle.size(), 3u);
  for (const auto &layer : middle) {
    const t_Lines lines = infillLines(layer.second);
    ASSERT_GE(lines.positions.size(), 3u) << "z " << layer.first;
    EXPECT_EQ(lines.notParallel, 0u) << "z " << layer.first;
    if (c.alongX) {
      EXPECT_NEAR(std::fabs(lines.dx), 1.0, 1e-6) << "z " << layer.first;
      size_t backwards = 0, outOfOrder = 0;
      for (size_t i = 0; i < lines.printed.size(); ++i) {
        backwards += lines.printed[i]->x1 < lines.printed[i]->x0;
        outOfOrder += i > 0 && lines.printed[i]->y0 < lines.printed[i - 1]->y0;
      }
      EXPECT_EQ(backwards, 0u) << "z " << layer.first;
      EXPECT_EQ(outOfOrder, 0u) << "z " << layer.first;
    }
    for (size_t i = 1; i < lines.positions.size(); ++i) {
      EXPECT_NEAR(lines.positions[i] - lines.positions[i - 1], c.spacing, 0.15 * c.spacing)
          << "z " << layer.first << " line " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfillerPlugins,
    ::testing::Values(t_PluginCase{"Stripes", "Stripes.so", "Stripes", 2.0, true, ""},
                      // False for every surface: the program's dense fill, a bead apart.
                      t_PluginCase{"Refusing", "StripesRefuse.so", "Refusing", c_Nozzle, false, ""},
                      t_PluginCase{"ToolPastTheExtruders", "StripesBadTool.so", "Tool64", 0.0, false,
                                   "tool 64, outside 0..63"},
                      t_PluginCase{"Throwing", "StripesThrow.so", "Throwing", 0.0, false,
                                   "generateInfill failed: no stripes here"}),
    [](const ::testing::TestParamInfo<t_PluginCase> &i) { return std::string(i.param.name); });

} // namespace
