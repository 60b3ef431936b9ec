// What the printer is asked to do, read back from the G-code of the Brivo
// program (service mode, default printer): how fast every move goes, how
// much filament every extrusion melts per second, how wide its bead is, and
// how much material a thin wall receives.

#include "libfdm/tests/GCodeReader.h"

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The default printer: 0.4 mm nozzle, 2.85 mm filament, the part centred on
// the 223 mm bed; the script's layers are 0.2 mm.
const double c_Nozzle = 0.4, c_Filament = 2.85, c_Layer = 0.2, c_Centre = 111.5;
// What the writer prints: coordinates with 3 decimals, E with 6.
const double c_XYStep = 0.001, c_EStep = 0.000001;

double filamentArea()
{
  return M_PI * c_Filament * c_Filament / 4.0;
}

class FilamentBeads : public ::testing::Test
{
protected:
  // Slices `shape` with two perimeters, 20 % infill and no brim, `extra`
  // adding settings; the G-code as a printer reads it.
  GCodeRead::t_Program slice(const std::string &shape, const std::string &extra = "")
  {
    const std::string out = m_Home.path() + "part.gcode";
    const std::string script =
        "emit(" + shape + ", 0)\nset_service('FilamentSlicer')\n" +
        "set_setting_value('z_layer_height_mm', 0.2)\n" + "set_setting_value('infill_percentage_0', 20)\n" +
        "set_setting_value('num_shells_0', 2)\n" + "set_setting_value('add_brim', false)\n" + extra +
        "run_service('" + std::filesystem::path(out).filename().string() + "')\n";
    const t_BrivoRun r = runBrivo({"-s", m_Home.write("model.lua", script)}, m_Home);
    EXPECT_EQ(r.status, 0) << r.err;
    return GCodeRead::read(TestHome::read(out));
  }
  TestHome m_Home;
};

// ---- Speed and flow ------------------------------------------------------------------------

struct t_Model
{
  const char *name;
  const char *shape;
};

class FilamentLimits : public FilamentBeads, public testing::WithParamInterface<t_Model>
{
};

TEST_P(FilamentLimits, EveryMoveWithinTheMachinesFeedRateAndFlow)
{
  // Models whose slices leave narrow gaps between perimeters: no move is
  // faster than the printer's maximum feed rate, no extrusion melts more
  // filament per second than its maximum volumetric flow (the move is
  // slowed instead), and no bead is narrower than a fifth of the nozzle.
  // The limits are set below the default printer's so that travels are
  // limited too.
  const double maxFeed = 100.0, maxFlow = 8.0;
  const GCodeRead::t_Program prog =
      slice(GetParam().shape, "set_setting_value('max_feed_rate_mm_per_sec', 100)\n"
                              "set_setting_value('max_volumetric_flow_mm3s', 8)\n");
  ASSERT_GT(prog.moves.size(), 1000u);
  size_t extrusions = 0, faults = 0;
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (faults > 10) {
      break;
    }
    if (!m.xyMoves()) {
      continue;
    }
    if (m.feed > maxFeed * 60.0 + 1e-3) {
      ++faults;
      ADD_FAILURE() << "line " << m.line << ": " << m.feed / 60.0 << " mm/s";
    }
    if (m.de <= 0.0) {
      continue;
    }
    ++extrusions;
    // The least flow and width the printed digits allow.
    const double volume = std::max(0.0, m.de - 2.0 * c_EStep) * filamentArea();
    const double longest = m.length() + 2.0 * c_XYStep;
    const double flow = volume * m.feed / 60.0 / longest;
    if (flow > maxFlow * 1.001) {
      ++faults;
      ADD_FAILURE() << "line " << m.line << ": " << flow << " mm3/s at " << m.feed / 60.0 << " mm/s";
    }
    if (m.length() >= 0.1) {
      const double width = (m.de + 2.0 * c_EStep) * filamentArea() / (m.length() - 2.0 * c_XYStep) / c_Layer;
      if (width < 0.2 * c_Nozzle) {
        ++faults;
        ADD_FAILURE() << "line " << m.line << ": a bead " << width << " mm wide";
      }
    }
  }
  EXPECT_GT(extrusions, 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, FilamentLimits,
    testing::Values(
        // A torus: its slices are rings whose width changes layer by layer.
        t_Model{"Torus", "(function()\n"
                         "  local profile = {}\n"
                         "  for i = 0, 95 do\n"
                         "    profile[#profile + 1] = Vector(12 + 4 * cos(3.75 * i), 4 * sin(3.75 * i), 0)\n"
                         "  end\n"
                         "  return translate(0, 0, 4) * rotate_extrude(profile, 192)\n"
                         "end)()"},
        // Walls 0.9 to 1.8 mm wide: between their two perimeters the gaps go
        // from nothing to a line.
        t_Model{"GappedWalls",
                "(function()\n"
                "  local walls = {translate(0, 12, 0) * cube(50, 4, 3)}\n"
                "  for i = 0, 9 do\n"
                "    walls[#walls + 1] = translate(-22 + 5 * i, 0, 0) * cube(0.9 + 0.1 * i, 20, 3)\n"
                "  end\n"
                "  return union(walls)\n"
                "end)()"},
        // Rounded blobs: a body, a head, ears and feet of scaled spheres.
        t_Model{"Blobs", "intersection{union{translate(0, 0, 8) * scale(1.3, 1.0, 0.9) * sphere(9),\n"
                         "  translate(10, 0, 17) * sphere(5.5),\n"
                         "  translate(9, 2.5, 24) * rotate(-15, 0, 0) * scale(0.3, 0.15, 1.0) * sphere(7),\n"
                         "  translate(9, -2.5, 24) * rotate(15, 0, 0) * scale(0.3, 0.15, 1.0) * sphere(7),\n"
                         "  translate(6, 5, 2) * scale(1.6, 0.7, 0.5) * sphere(4)},\n"
                         "  translate(0, 0, 20) * cube(60, 60, 40)}"}),
    [](const testing::TestParamInfo<t_Model> &i) { return std::string(i.param.name); });

// ---- Thin walls ------------------------------------------------------------------------------

TEST_F(FilamentBeads, ThinWallsGetTheirOwnVolumeAsOneLine)
{
  // Walls narrower than two lines, 10 mm long and 3 mm tall, 6 mm apart: on
  // every layer each receives its own volume within 10 % (not a loop whose
  // two sides overlap), and no two parallel lines lie closer than a line
  // width.
  const double widths[] = {0.45, 0.5, 0.6, 0.7};
  const double length = 10.0;
  std::string shape = "union{";
  for (int i = 0; i < 4; ++i) {
    shape += "translate(" + std::to_string(6 * i - 9) + ", 0, 0) * cube(" + std::to_string(widths[i]) +
             ", 10, 3), ";
  }
  shape += "}";
  const GCodeRead::t_Program prog = slice(shape);
  // Per layer (z in hundredths of mm) and wall: volume and the lines along it.
  struct t_Line
  {
    double x0, y0, x1, y1;
  };
  std::map<std::pair<long, int>, double> volume;
  std::map<std::pair<long, int>, std::vector<t_Line>> lines;
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de <= 0.0 || !m.xyMoves()) {
      continue;
    }
    const double x = 0.5 * (m.x0 + m.x1) - c_Centre;
    const int wall = int(std::lround((x + 9.0) / 6.0));
    ASSERT_TRUE(wall >= 0 && wall < 4 && std::fabs(x - (6 * wall - 9)) < 1.0)
        << "line " << m.line << " extrudes at x = " << x;
    const std::pair<long, int> key(std::lround(m.z1 * 100.0), wall);
    volume[key] += m.de * filamentArea();
    if (m.length() > 1.0) {
      lines[key].push_back(t_Line{m.x0, m.y0, m.x1, m.y1});
    }
  }
  ASSERT_EQ(volume.size(), size_t(15 * 4));
  const long firstZ = volume.begin()->first.first;
  for (const auto &v : volume) {
    // The first layer is as thick as its own height (the printer's first
    // layer may differ from the others).
    const double thickness = v.first.first == firstZ ? double(firstZ) / 100.0 : c_Layer;
    const double wall = widths[v.first.second] * length * thickness;
    EXPECT_NEAR(v.second / wall, 1.0, 0.1)
        << "wall " << widths[v.first.second] << " mm at z = " << double(v.first.first) / 100.0;
  }
  for (const auto &l : lines) {
    for (size_t i = 0; i < l.second.size(); ++i) {
      for (size_t j = i + 1; j < l.second.size(); ++j) {
        const t_Line &a = l.second[i], &b = l.second[j];
        const double ax = a.x1 - a.x0, ay = a.y1 - a.y0, bx = b.x1 - b.x0, by = b.y1 - b.y0;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (std::fabs(ax * by - ay * bx) > 0.05 * la * lb) {
          continue; // not parallel
        }
        // Side by side: b's middle projects onto a, at a distance across it.
        const double mx = 0.5 * (b.x0 + b.x1) - a.x0, my = 0.5 * (b.y0 + b.y1) - a.y0;
        const double along = (mx * ax + my * ay) / la, across = std::fabs(mx * ay - my * ax) / la;
        if (along > 0.0 && along < la) {
          EXPECT_GE(across, c_Nozzle - 0.01)
              << "wall " << widths[l.first.second] << " mm at z = " << double(l.first.first) / 100.0;
        }
      }
    }
  }
}

// ---- Resolution ---------------------------------------------------------------------------

double distanceToSegment(double px, double py, const GCodeRead::t_Move &m)
{
  const double dx = m.x1 - m.x0, dy = m.y1 - m.y0, l2 = dx * dx + dy * dy;
  const double t = l2 > 0.0 ? std::max(0.0, std::min(1.0, ((px - m.x0) * dx + (py - m.y0) * dy) / l2)) : 0.0;
  return std::hypot(px - m.x0 - t * dx, py - m.y0 - t * dy);
}

TEST_F(FilamentBeads, PrintedPathsStayWithinTheDeviationOfTheComputedOnes)
{
  // A cylinder's slices, kept as outlines of many short segments (finer
  // than the printer's own resolution): printed at the printer's
  // resolution they take far fewer moves, and every printed point lies
  // within the deviation (0.0125 mm, plus the printed digits) of what was
  // computed, read back from the same model printed with the
  // simplification off.
  const std::string shape = "cylinder(8, 1.2)";
  const std::string fine = "set_setting_value('xy_max_deviation_mm', 0.002)\n";
  const GCodeRead::t_Program computed =
      slice(shape, fine + "set_setting_value('path_max_deviation_mm', 0)\n");
  const GCodeRead::t_Program printed = slice(shape, fine);
  std::map<long, std::vector<GCodeRead::t_Move>> byLayer;
  size_t before = 0, after = 0;
  for (const GCodeRead::t_Move &m : computed.moves) {
    if (m.xyMoves() && m.de > 0.0) {
      ++before;
      byLayer[std::lround(m.z1 * 100.0)].push_back(m);
    }
  }
  double worst = 0.0;
  for (const GCodeRead::t_Move &m : printed.moves) {
    if (!m.xyMoves() || !(m.de > 0.0)) {
      continue;
    }
    ++after;
    const std::vector<GCodeRead::t_Move> &layer = byLayer[std::lround(m.z1 * 100.0)];
    ASSERT_FALSE(layer.empty()) << "line " << m.line;
    for (const std::pair<double, double> &p : {std::make_pair(m.x0, m.y0), std::make_pair(m.x1, m.y1)}) {
      double d = 1e9;
      for (const GCodeRead::t_Move &c : layer) {
        d = std::min(d, distanceToSegment(p.first, p.second, c));
      }
      worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, 0.0125 + 2.0 * c_XYStep);
  EXPECT_GT(before, 500u);
  EXPECT_LT(double(after), 0.75 * double(before)) << after << " moves printed of " << before << " computed";
}

} // namespace
