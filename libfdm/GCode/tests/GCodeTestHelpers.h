#pragma once
// Fixtures of the G-code writer tests: layers built by hand, a writer run to
// a file, and the marker lines of the test printer read back as calls.

#include "libfdm/tests/FdmTestHelpers.h"

#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/GCodeParametersFDM.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace GCodeTest {

using namespace FdmTest;
typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
typedef Path::t_Vertex V;

// One marker line of the test printer: "<name arg arg ...>".
struct t_Call
{
  std::string name;
  std::vector<std::string> args;
  double num(size_t i) const { return i < args.size() ? std::stod(args[i]) : -12345.0; }
};

// A writer made as the filament job makes it: its record read from
// `settings`, its profile state made by them.
inline GCode fdmWriter(const std::vector<t_LayerPtr> &layers, MetricsFDM &settings, GCode::t_Vec2 center,
                       GCode::t_Vec2 gridOrigin, const std::set<int> &usedBrushes, unsigned first, int count,
                       bool allowOsIo, GCode::t_Thumbnail small, GCode::t_Thumbnail large)
{
  return GCode(layers, gcodeParameters(settings, layers), std::make_shared<GCodeProfileSettingsFDM>(settings),
               center, gridOrigin, usedBrushes, first, count, allowOsIo, small, large);
}

inline std::vector<t_Call> parseCalls(const std::string &text)
{
  std::vector<t_Call> calls;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line.front() != '<' || line.back() != '>') {
      continue;
    }
    std::istringstream words(line.substr(1, line.size() - 2));
    t_Call c;
    words >> c.name;
    std::string w;
    while (words >> w) {
      c.args.push_back(w);
    }
    calls.push_back(c);
  }
  return calls;
}

// A golden file of the filament tests (libfdm/tests/golden).
inline std::string fdmGolden(const std::string &name)
{
  return readFile(std::string(BRIVO_FDM_TEST_DATA_DIR) + "/golden/" + name);
}

// Calls named `name`, in order.
inline std::vector<t_Call> callsNamed(const std::vector<t_Call> &calls, const std::string &name)
{
  std::vector<t_Call> out;
  for (const t_Call &c : calls) {
    if (c.name == name) {
      out.push_back(c);
    }
  }
  return out;
}

// The file without the settings summary (one comment per setting, which
// changes whenever a setting is added) and without the build stamp.
inline std::string withoutSettingsComments(const std::string &text)
{
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("<comment ", 0) == 0 &&
        (line.find(" : \t") != std::string::npos || line.rfind("<comment <Brivo ", 0) == 0)) {
      continue;
    }
    out << line << "\n";
  }
  return out.str();
}

inline t_PathPtr makePath(const std::vector<V> &pts, uint32_t type, int tool, bool cyclic = false,
                          float flow = 1.0f, float speed = 1.0f)
{
  return t_PathPtr(new Path(pts, PathType(type), tool, 0, cyclic, flow, speed));
}

// A closed square of side `side` units from (x, y), counter-clockwise.
inline std::vector<V> square(int x, int y, int side)
{
  return {V(x, y), V(x + side, y), V(x + side, y + side), V(x, y + side), V(x, y)};
}

// The test printer's printer.lua with `extra` appended (redefinitions win).
inline std::string printerPlus(const std::string &extra)
{
  return readFile(fixturePrinters() + "/brivo-printers/fff/TestPrinter/printer.lua") + "\n" + extra;
}

// The test printer's printer.lua whose function `name` disappears once the
// writer loads it (the job globals exist then, not in the printer check,
// which refuses printers without their required callbacks).
inline std::string printerLosing(const std::string &name)
{
  return printerPlus("if number_of_layers ~= nil then " + name + " = nil end\n");
}

// Writer runs against the test printer (200 x 180 mm bed, two extruders,
// 0.4 mm nozzles, 1.75 mm filament, 1.5 mm retraction).  With center (0, 0)
// grid point p lands at p * xy_mm_per_int + (100, 90) mm.
class GCodeFixture : public FdmFixture
{
protected:
  std::unique_ptr<TestFDM> m_Settings;
  std::vector<t_LayerPtr> m_Layers;
  std::string m_Output;
  std::string m_Stdout;

  void SetUp() override
  {
    FdmFixture::SetUp();
    m_Output = m_Home.path() + "/out.gcode";
  }

  TestFDM &settings()
  {
    if (!m_Settings) {
      m_Settings = make();
      m_Settings->selectPrinter("TestPrinter");
    }
    return *m_Settings;
  }
  // Uses a copy of TestPrinter whose printer.lua is `printer`.
  void usePrinter(const std::string &printer)
  {
    std::filesystem::remove_all(printerFolder("Custom"));
    addPrinter("Custom", printer);
    m_Settings.reset();
    settings().selectPrinter("Custom");
  }
  // Layer n of thickness t from height n * t (slice numbers in order).
  t_LayerPtr addLayer(double thickness = 0.2)
  {
    const double bottom = m_Layers.empty() ? 0.0 : m_Layers.back()->zTopWorldSpace();
    t_LayerPtr l(new Layer(int(m_Layers.size()), 0.0, bottom, bottom + thickness));
    m_Layers.push_back(l);
    return l;
  }
  // Runs the whole job; the file's text ("" when it was not written).
  std::string write(unsigned first = 0, int count = -1, GCode::t_Thumbnail small = nullptr,
                    GCode::t_Thumbnail large = nullptr, bool allowOsIo = false)
  {
    GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0},
                        first, count, allowOsIo, small, large);
    testing::internal::CaptureStdout();
    bool more = g.startWriting(m_Output.c_str());
    while (more) {
      more = g.stepWriting();
    }
    m_Stdout = testing::internal::GetCapturedStdout();
    m_PrintTime = g.printTime_sec();
    m_Filament = g.filamentLength_mm(0);
    return readFile(m_Output);
  }
  float m_PrintTime = 0.0f;
  double m_Filament = 0.0;
};

} // namespace GCodeTest
