// The moves the writer formats itself for a profile that declares them:
// the file must be the one the profile's own functions write, byte for
// byte, on layers the toolpath processor made.

#include "GCodeTestHelpers.h"
#include "ProcessedLayers.h"

#include "libfdm/GCode/GCodeBuiltinMoves.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace GCodeTest;

struct t_Written
{
  std::string text;
  std::string console;
  bool builtin = false; // the writer wrote the moves itself
};

class GCodeBuiltinMoves_ : public FdmFixture
{
protected:
  // Writes `layers` with `settings`, the built-in moves allowed or not.
  t_Written write(MetricsFDM &settings, const std::vector<GCode::t_LayerPtr> &layers, bool allowBuiltin)
  {
    const std::string out = m_Home.path() + (allowBuiltin ? "/builtin.gcode" : "/calls.gcode");
    t_Written w;
    GCode g = fdmWriter(layers, settings, GCode::t_Vec2(40.0f, 40.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                        false, nullptr, nullptr);
    g.allowBuiltinMoves(allowBuiltin);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool more = g.startWriting(out.c_str());
    w.builtin = g.writesBuiltinMoves();
    while (more) {
      more = g.stepWriting();
    }
    testing::internal::GetCapturedStdout();
    w.console = testing::internal::GetCapturedStderr();
    w.text = readFile(out);
    return w;
  }
  // A printer "Marlin": the Ultimaker 2 folder with `extra` appended to its
  // printer.lua; the settings select it.
  std::unique_ptr<TestFDM> marlinPrinter(const std::string &extra)
  {
    const std::string ultimaker = std::string(BRIVO_RESOURCES_DIR) + "/brivo-printers/fff/Ultimaker2";
    std::filesystem::copy(ultimaker, printerFolder("Marlin"), std::filesystem::copy_options::recursive);
    writeFile(printerFolder("Marlin") + "/printer.lua", readFile(ultimaker + "/printer.lua") + "\n" + extra);
    std::unique_ptr<TestFDM> s = make();
    s->selectPrinter("Marlin");
    EXPECT_EQ(s->currentPrinterName(), "Marlin");
    return s;
  }
};

namespace {

ClipperLib::Paths perforatedPlate(int)
{
  return PolygonFixtures::perforatedPlate(48);
}

// A 20 mm square tube with 1.2 mm walls.
ClipperLib::Paths squareTube(int)
{
  return {PolygonFixtures::square(10000, 10000, 20000), PolygonFixtures::square(11200, 11200, 17600, false)};
}

// A cylinder of r = 4 mm whose layers print in seconds.
ClipperLib::Paths smallCylinder(int)
{
  return {PolygonFixtures::circle(20000.0, 20000.0, 4000.0, 64)};
}

struct t_GoldenCase
{
  const char *name;
  std::function<ClipperLib::Paths(int)> shape;
  int layers;
  std::function<void(MetricsFDM &)> settings;
};

} // namespace

TEST_F(GCodeBuiltinMoves_, DefaultPrinterFileIsTheOneItsMoveFunctionsWrite)
{
  const t_GoldenCase cases[] = {
      // Brim, walls around 100 holes, covers and infill: retractions and
      // feed-rate changes between most moves.
      {"plate", perforatedPlate, 6, [](MetricsFDM &) {}},
      // A spiral: the height changes along every loop.
      {"spiral tube", squareTube, 8,
       [](MetricsFDM &m) {
         value<bool>(m, "auto_spiralize") = true;
         value<bool>(m, "force_auto_spiralize") = true;
         value<bool>(m, "add_brim") = false;
       }},
      // Ironing, lifted travels, and the profile's dwell with its retraction
      // and prime on every short layer.
      {"waiting cylinder", smallCylinder, 6,
       [](MetricsFDM &m) {
         value<bool>(m, "enable_ironing_0") = true;
         value<bool>(m, "enable_z_lift") = true;
         value<bool>(m, "enable_min_layer_time") = true;
         value<int>(m, "min_layer_time_method") = 2;
         value<float>(m, "min_layer_time_sec") = 30.0f;
       }},
  };
  for (const t_GoldenCase &c : cases) {
    TestFDM s(BRIVO_RESOURCES_DIR);
    s.selectPrinter("Ultimaker2");
    c.settings(s);
    const auto layers = ProcessedLayers::process(s, c.layers, c.shape, 40.0f);
    const t_Written calls = write(s, layers, false);
    const t_Written fast = write(s, layers, true);
    EXPECT_FALSE(calls.builtin) << c.name;
    EXPECT_TRUE(fast.builtin) << c.name;
    EXPECT_GT(std::count(calls.text.begin(), calls.text.end(), '\n'), 200) << c.name;
    EXPECT_TRUE(calls.text == fast.text) << c.name;
    // The first line that differs, when one does.
    std::istringstream a(calls.text), b(fast.text);
    std::string la, lb;
    for (int line = 1; std::getline(a, la) && std::getline(b, lb); ++line) {
      if (la != lb) {
        ADD_FAILURE() << c.name << ", line " << line << ": '" << la << "' written as '" << lb << "'";
        break;
      }
    }
  }
}

TEST_F(GCodeBuiltinMoves_, ProfileSeesTheGlobalsItsOwnMovesWouldSee)
{
  const struct
  {
    const char *name;
    const char *extra;
    const char *mustWrite; // in the file: the case did what it tests
    const char *mustWarn;  // on the console ("" for nothing)
  } cases[] = {
      // The path and vertex globals before the path's first call, and those
      // the last vertex of the previous path left.
      {"path globals",
       "function extruder_start()\n"
       "  output('; ' .. tostring(path_is_infill) .. ' ' .. tostring(path_is_gapfill) .. ' ' .. "
       "f(path_length) ..\n"
       "         ' ' .. tostring(path_attributes.flow_multiplier) .. ' ' .. "
       "tostring(vertex_attributes.flow_multiplier))\n"
       "end\n"
       "function extruder_stop() output('; stop ' .. tostring(vertex_attributes.flow_multiplier)) end\n",
       "; stop 0.5", ""},
      // From the third layer on current_z is no longer a number: the moves
      // go back to the profile's functions, which see the state the built-in
      // moves left.
      {"state broken",
       "local start = layer_start\n"
       "function layer_start(z)\n"
       "  start(z)\n"
       "  if layer_id == 2 then current_z = 'unknown' end\n"
       "end\n",
       "\nG0 Z0.600\n", "its own functions write the moves from here on"},
  };
  for (const auto &c : cases) {
    std::filesystem::remove_all(printerFolder("Marlin"));
    std::unique_ptr<TestFDM> s = marlinPrinter(c.extra);
    auto layers = ProcessedLayers::process(*s, 4, perforatedPlate, 80.0f);
    // A line of varying width closes each layer.
    for (const auto &l : layers) {
      t_PathPtr line = makePath({V(1000, 1000), V(5000, 1000), V(9000, 1000)}, e_Infill, 0);
      line->m_Flow = {1.0f, 0.75f, 0.5f};
      l->addPath(line);
    }
    const t_Written calls = write(*s, layers, false);
    const t_Written fast = write(*s, layers, true);
    EXPECT_TRUE(fast.builtin) << c.name;
    EXPECT_NE(calls.text.find(c.mustWrite), std::string::npos) << c.name;
    EXPECT_TRUE(calls.text == fast.text) << c.name;
    if (*c.mustWarn != 0) {
      EXPECT_NE(fast.console.find(c.mustWarn), std::string::npos) << c.name << "\n" << fast.console;
    }
  }
}

TEST_F(GCodeBuiltinMoves_, OnlyTheMarlinDeclarationWithItsStateIsHonoured)
{
  const struct
  {
    const char *extra;
    const char *warning;
  } cases[] = {
      {"builtin_moves = 'klipper'", "builtin_moves 'klipper' is not \"marlin\""},
      {"builtin_moves = 3", "builtin_moves '3' is not \"marlin\""},
      {"changed_frate = nil", "declares built-in moves without the numbers current_z"},
  };
  for (const auto &c : cases) {
    std::filesystem::remove_all(printerFolder("Marlin"));
    std::unique_ptr<TestFDM> s = marlinPrinter(c.extra);
    const auto layers = ProcessedLayers::process(*s, 2, smallCylinder, 40.0f);
    const t_Written w = write(*s, layers, true);
    EXPECT_FALSE(w.builtin) << c.extra;
    EXPECT_NE(w.console.find(c.warning), std::string::npos) << c.extra << "\n" << w.console;
    EXPECT_NE(w.text.find("\nG1 X"), std::string::npos) << c.extra;
  }
}

TEST(GCodeBuiltinMovesFormat, DigitsOfTheCLibrary)
{
  const double values[] = {0.0,
                           -0.0,
                           0.0005,
                           0.0015,
                           -0.0004,
                           1.0005,
                           2.675,
                           123.4565,
                           1e-7,
                           -1e-7,
                           99.9995,
                           1e15 + 0.3,
                           1e300,
                           -1e300,
                           1.0 / 3.0,
                           0.125,
                           0.0625,
                           2.5e-4,
                           5e-7,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    for (int digits : {3, 6, 9}) {
      char expected[GCodeBuiltinMoves::c_MaxNumber];
      std::snprintf(expected, sizeof(expected), "%0.*f", digits, v);
      char got[GCodeBuiltinMoves::c_MaxNumber];
      const size_t n = GCodeBuiltinMoves::formatFixed(v, digits, got);
      EXPECT_EQ(std::string(got, n), std::string(expected)) << v << " with " << digits << " digits";
    }
  }
}

TEST(GCodeBuiltinMovesFormat, DigitsOfTheCLibraryForManyNumbers)
{
  // Printer-sized numbers, numbers that are exact halves of the last digit
  // (binary fractions), and any double at all.
  std::mt19937_64 rng(36);
  std::uniform_real_distribution<double> printer(-2000.0, 2000.0);
  std::uniform_int_distribution<int> power(1, 30);
  std::uniform_int_distribution<long long> numerator(-(1LL << 40), 1LL << 40);
  int mismatches = 0;
  for (int i = 0; i < 60000 && mismatches < 5; ++i) {
    double v = 0.0;
    uint64_t bits = rng();
    switch (i % 3) {
    case 0:
      v = printer(rng);
      break;
    case 1:
      v = std::ldexp(double(numerator(rng)), -power(rng));
      break;
    default:
      std::memcpy(&v, &bits, sizeof(v));
      break;
    }
    for (int digits : {3, 6, 9}) {
      char expected[GCodeBuiltinMoves::c_MaxNumber];
      std::snprintf(expected, sizeof(expected), "%0.*f", digits, v);
      char got[GCodeBuiltinMoves::c_MaxNumber];
      const size_t n = GCodeBuiltinMoves::formatFixed(v, digits, got);
      if (std::string(got, n) != expected) {
        ++mismatches;
        ADD_FAILURE() << std::hexfloat << v << " with " << digits << " digits: " << std::string(got, n)
                      << " for " << expected;
      }
    }
  }
}

// Each path gives the profile its kind through one global per flag, with its
// multipliers, its length and its attribute tables: every global and key
// must carry its own value, for the profile's moves and the built-in ones
// alike.
TEST_F(GCodeBuiltinMoves_, EveryPathGlobalCarriesItsOwnValue)
{
  const struct
  {
    uint32_t type;
    const char *flags; // the path_is_ globals that are true
  } cases[] = {
      {e_Perimeter | e_OuterPerimeter, "perimeter,outer_perimeter"},
      {e_Shell, "shell"},
      {e_Infill, "infill"},
      {e_Brim, "brim"},
      {e_Raft, "raft"},
      {e_Shield, "shield"},
      {e_Tower, "tower"},
      {e_Support, "support"},
      {e_Bridge, "bridge"},
      {e_Cover | e_Infill, "infill,cover"},
      {e_Ironing, "ironing"},
      {e_GapFill | e_Infill, "infill,gapfill"},
  };
  std::filesystem::remove_all(printerFolder("Marlin"));
  std::unique_ptr<TestFDM> s = marlinPrinter(
      "local kinds = {'perimeter', 'outer_perimeter', 'shell', 'infill', 'brim', 'raft', 'shield', 'tower',\n"
      "               'support', 'bridge', 'travel', 'cover', 'ironing', 'gapfill'}\n"
      "function extruder_start()\n"
      "  local on = {}\n"
      "  for _, k in ipairs(kinds) do if _G['path_is_' .. k] then on[#on + 1] = k end end\n"
      "  output('; kind ' .. table.concat(on, ',') .. ' ' .. f(path_flow_multiplier) .. ' ' ..\n"
      "         f(path_speed_multiplier) .. ' ' .. f(path_length) .. ' ' .. "
      "f(path_attributes.flow_multiplier) ..\n"
      "         ' ' .. f(path_attributes.speed_multiplier) .. ' ' .. "
      "tostring(vertex_attributes.flow_multiplier) ..\n"
      "         ' ' .. tostring(vertex_attributes.zoffset) .. ' ' .. tostring(vertex_attributes.slope))\n"
      "end\n");
  GCode::t_LayerPtr layer(new Layer(0, 0.0, 0.0, 0.2));
  const int unitsPerMm = int(std::lround(1.0 / s->xy_mm_per_int));
  std::string expected;
  int k = 0;
  for (const auto &c : cases) {
    // Path k is k + 1 mm long, its flow (k + 1) / 20 and its speed 1 + k / 10.
    const int y = (2 + k) * unitsPerMm;
    // Every other path has a flow per vertex, ending at 0.75; at a path's
    // start the vertex table still holds the last vertex of the path before.
    const float flow = float(k + 1) / 20.0f, speed = 1.0f + float(k) / 10.0f;
    t_PathPtr path = makePath({V(unitsPerMm, y), V((2 + k) * unitsPerMm, y)}, c.type, 0, false, flow, speed);
    if (k % 2 == 1) {
      path->m_Flow = {0.5f, 0.75f};
      path->m_ZOffset = {0.0, 0.25};
      path->m_Slope = {0.0, 0.125};
    }
    layer->addPath(path);
    char line[160];
    const bool previousHasColumns = k % 2 == 0 && k > 0;
    std::snprintf(line, sizeof(line), "; kind %s %.3f %.3f %.3f %.3f %.3f %s\n", c.flags, double(flow),
                  double(speed), double(k + 1), double(flow), double(speed),
                  previousHasColumns ? "0.75 0.25 0.125" : "nil nil nil");
    expected += line;
    ++k;
  }
  for (bool builtin : {false, true}) {
    const t_Written w = write(*s, {layer}, builtin);
    std::string found;
    for (size_t at = w.text.find("; kind "); at != std::string::npos; at = w.text.find("; kind ", at + 1)) {
      found += w.text.substr(at, w.text.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(found, expected) << (builtin ? "built-in moves" : "the profile's moves");
  }
}
