// The G-code writer's profile interface, job set-up, layer loop and final
// file, through the marker test printer and hand-made layers.

#include "GCodeTestHelpers.h"

#include "libcore/LuaSandbox.h"
#include "libcore/LuaStateOwner.h"

#include "LibOrn/System/WorkBound.h"

#include "LibOrn/Image/ImageFormat_PNG.h"
#include "LibOrn/Memory/ArrayHelpers.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace GCodeTest;

class GCodeWriter : public GCodeFixture
{
protected:
  // `count` layers each holding one closed 10 mm square of extruder `tool`.
  void squareLayers(int count, int tool = 0)
  {
    for (int i = 0; i < count; ++i) {
      addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, tool, true));
    }
  }
  // Runs the job expecting a Fatal from a step; its message.  `started`
  // (when given) sees the writer once it has started.
  std::string writeFailing(const std::function<void(GCode &)> &started = nullptr)
  {
    GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0,
                        -1, false, nullptr, nullptr);
    if (!g.startWriting(m_Output.c_str())) {
      return "start failed";
    }
    if (started) {
      started(g);
    }
    testing::internal::CaptureStdout();
    std::string message;
    try {
      while (g.stepWriting()) {
      }
    } catch (const LibOrn::Errors::Fatal &e) {
      message = e.message();
    }
    testing::internal::GetCapturedStdout();
    return message;
  }
  // A writer of m_Output whose start fails: its reason, what it logged and
  // whether its profile state is gone.
  struct t_FailedStart
  {
    std::string error;
    std::string log;
    bool luaClosed;
  };
  t_FailedStart failStart()
  {
    GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0,
                        -1, false, nullptr, nullptr);
    testing::internal::CaptureStderr();
    const bool started = g.startWriting(m_Output.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started) << m_Output;
    return t_FailedStart{g.startError(), log, g.luaState() == nullptr};
  }
  // Body and temporary files of the output left in the folder.
  std::vector<std::string> leftovers() const
  {
    std::vector<std::string> names;
    const std::string out = std::filesystem::path(m_Output).filename().string();
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(m_Output).parent_path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind(out + "_body", 0) == 0 || n.find(".tmp-") != std::string::npos) {
        names.push_back(n);
      }
    }
    return names;
  }
};

// ---- Profile interface ----------------------------------------------------------------

TEST_F(GCodeWriter, FormatsAndStringGlobalsReachTheProfile)
{
  usePrinter(printerPlus(
      "function header()\n"
      "  output('<fmt ' .. f(1.23456) .. ' ' .. ff(2) .. ' ' .. fff(0.5) .. '>')\n"
      "  output('<names ' .. slicer_name .. ' ' .. printer_name .. ' ' .. filename .. '>')\n"
      "  output('<extruders ' .. number_of_extruders .. ' ' .. extruders[0] .. ' ' .. extruders[1] .. '>')\n"
      "  output('<layers ' .. number_of_layers .. ' ' .. f(extent_z) .. '>')\n"
      "end\n"));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 1, true));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 3, true));
  const auto calls = parseCalls(write());
  ASSERT_EQ(callsNamed(calls, "fmt").size(), 1u);
  EXPECT_EQ(callsNamed(calls, "fmt")[0].args, (std::vector<std::string>{"1.235", "2.000000", "0.500000000"}));
  EXPECT_EQ(callsNamed(calls, "names")[0].args, (std::vector<std::string>{"Brivo", "Custom", "out"}));
  // Tables the writer builds are indexed from 0: the lowest extruder first.
  EXPECT_EQ(callsNamed(calls, "extruders")[0].args, (std::vector<std::string>{"2", "1", "3"}));
  EXPECT_EQ(callsNamed(calls, "layers")[0].args, (std::vector<std::string>{"2", "0.400"}));
}

TEST_F(GCodeWriter, ProfileStateHasNoPackageAndNoOsIoUnlessAllowed)
{
  usePrinter(printerPlus("function header()\n"
                         "  output('<libs ' .. tostring(package) .. ' ' .. tostring(os ~= nil) .. ' ' .. "
                         "tostring(io ~= nil) .. '>')\n"
                         "end\n"));
  squareLayers(1);
  auto libs = callsNamed(parseCalls(write()), "libs");
  ASSERT_EQ(libs.size(), 1u);
  EXPECT_EQ(libs[0].args, (std::vector<std::string>{"nil", "false", "false"}));
  libs = callsNamed(parseCalls(write(0, -1, nullptr, nullptr, true)), "libs");
  ASSERT_EQ(libs.size(), 1u);
  EXPECT_EQ(libs[0].args[0], "nil"); // package stays closed: it would load native code
  EXPECT_EQ(libs[0].args[1], "true");
  EXPECT_EQ(libs[0].args[2], "true");
}

TEST_F(GCodeWriter, FileReadsThePrinterFolderOnly)
{
  usePrinter(
      printerPlus("function header() output('<file ' .. file('features.lua'):sub(1, 6) .. '>') end\n"));
  squareLayers(1);
  const auto file = callsNamed(parseCalls(write()), "file");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].args[0], "--");

  usePrinter(printerPlus("function header() output(file('../TestPrinter/features.lua')) end\n"));
  squareLayers(0);
  const std::string msg = writeFailing();
  EXPECT_NE(msg.find("[GCode::file] Refused '../TestPrinter/features.lua'"), std::string::npos) << msg;
  // The job ended: no body, no temporary file; the earlier output stays.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GCodeWriter, FileMissingEndsTheWritingEvenWhenTheProfileCatchesIt)
{
  usePrinter(printerPlus("function footer() local ok = pcall(file, 'nothing.txt') output('<footer>') end\n"));
  squareLayers(1);
  const std::string msg = writeFailing();
  EXPECT_NE(msg.find("[GCode::file] Cannot find file '"), std::string::npos) << msg;
  EXPECT_NE(msg.find("nothing.txt'"), std::string::npos) << msg;
}

// A callback of printer.lua that fails, or runs past a bound, fails the
// job naming the callback, the file and the line; nothing is written.
struct t_CallbackFault
{
  const char *name;
  const char *profile; // appended to the test printer's printer.lua
  int line;            // of the appended text (from 1) that the message names; 0: none
  const char *message; // the start of the job's error
  const char *detail;  // further in it
};

void PrintTo(const t_CallbackFault &f, std::ostream *os)
{
  *os << f.name;
}

class GCodeCallbackFaults : public GCodeWriter, public testing::WithParamInterface<t_CallbackFault>
{
};

TEST_P(GCodeCallbackFaults, FailTheJobNamingTheCallback)
{
  const t_CallbackFault &c = GetParam();
  const std::string base = readFile(fixturePrinters() + "/brivo-printers/fff/TestPrinter/printer.lua");
  usePrinter(printerPlus(c.profile));
  squareLayers(2);
  // A job bound of its own (as a job step puts one in force), a short one
  // for the call, and a small memory budget for the profile state.
  const double callSeconds = GCode::s_ProfileCallSeconds;
  const uint64_t instructions = LuaSandbox::defaultInstructionLimit();
  const size_t memory = LuaSandbox::defaultMemoryLimit();
  const bool jobBound = std::string(c.name).rfind("Job", 0) == 0;
  GCode::s_ProfileCallSeconds = jobBound ? 10.0 : 0.3;
  LuaSandbox::setDefaultLimits(instructions, size_t(64) << 20);
  testing::internal::CaptureStderr();
  std::string message;
  {
    const LibOrn::System::WorkBound job(LibOrn::System::WorkBound::t_Clock::now(), jobBound ? 1.0 : 0.0,
                                        [](double) { return std::string("past the job's time limit"); });
    message = writeFailing();
  }
  testing::internal::GetCapturedStderr();
  GCode::s_ProfileCallSeconds = callSeconds;
  LuaSandbox::setDefaultLimits(instructions, memory);
  EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  EXPECT_NE(message.find(c.detail), std::string::npos) << message;
  if (c.line > 0) {
    const int line = int(std::count(base.begin(), base.end(), '\n')) + 1 + c.line;
    // Lua shortens a long path from its start.
    EXPECT_NE(message.find("/Custom/printer.lua:" + std::to_string(line) + ":"), std::string::npos)
        << message;
  }
  EXPECT_FALSE(std::filesystem::exists(m_Output));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, GCodeCallbackFaults,
    testing::Values(
        t_CallbackFault{"RuntimeErrorInAMove",
                        "function move_xyz(x, y, z)\n  local t = nil; return t.x\nend\n", 2,
                        "[GCode] error in function 'move_xyz' on file 'printer.lua': ",
                        "attempt to index local 't' (a nil value)"},
        t_CallbackFault{"ErrorOfNil", "function header()\n  error(nil)\nend\n", 2,
                        "[GCode] error in function 'header' on file 'printer.lua': ",
                        "bad argument #1 to 'error' (string expected, got nil)"},
        t_CallbackFault{"ErrorOfATable", "function layer_stop()\n  error({text = 'x'})\nend\n", 2,
                        "[GCode] error in function 'layer_stop' on file 'printer.lua': ",
                        "bad argument #1 to 'error' (string expected, got table)"},
        t_CallbackFault{"NulInTheOutput", "function layer_start(z)\n  output('M104 S\\0 210')\nend\n", 2,
                        "[GCode] error in function 'layer_start' on file 'printer.lua': ",
                        "output: the text holds a NUL byte (byte 7 of 11)"},
        t_CallbackFault{
            "MessageThatReadsLikeAStop",
            "function header()\n  assert(false, 'printer.lua:1: at a bound')\nend\n", 2,
            "[GCode] error in function 'header' on file 'printer.lua': ", ": printer.lua:1: at a bound"},
        t_CallbackFault{"OsWithheld", "function header()\n  os.execute('true')\nend\n", 2,
                        "[GCode] error in function 'header' on file 'printer.lua': ",
                        "attempt to index global 'os' (a nil value)"},
        t_CallbackFault{"IoWithheld", "function layer_start(z)\n  io.open('/tmp/x', 'w')\nend\n", 2,
                        "[GCode] error in function 'layer_start' on file 'printer.lua': ",
                        "attempt to index global 'io' (a nil value)"},
        t_CallbackFault{"JobBoundStopsALoop", "function layer_start(z)\n  while true do end\nend\n", 2,
                        "[GCode] function 'layer_start' of 'printer.lua' was stopped at ",
                        ": past the job's time limit"},
        t_CallbackFault{
            "JobBoundStopsALoopThatCatchesIt",
            "function header()\n  while true do pcall(function() while true do end end) end\nend\n", 2,
            "[GCode] function 'header' of 'printer.lua' was stopped at ", ": past the job's time limit"},
        t_CallbackFault{
            "JobBoundStopsABacktrackingPattern",
            "function layer_start(z)\n  string.find(string.rep('a', 20000), '.-.-.-.-.-.-.-.-x')\nend\n", 2,
            "[GCode] function 'layer_start' of 'printer.lua' was stopped at ", ": past the job's time limit"},
        t_CallbackFault{"JobBoundStopsACoroutineMadeWhileLoading",
                        "LOOP = coroutine.create(function() while true do end end)\n"
                        "function header()\n  coroutine.resume(LOOP)\nend\n",
                        3, "[GCode] function 'header' of 'printer.lua' was stopped at ",
                        ": past the job's time limit"},
        t_CallbackFault{"CallBoundStopsABacktrackingPatternAsAMethod",
                        "function header()\n  (string.rep('a', 20000)):match('.-.-.-.-.-.-.-.-x')\nend\n", 2,
                        "[GCode] function 'header' of 'printer.lua' was stopped at ",
                        ": one call ran for more than 0.3 s"},
        t_CallbackFault{"CallBoundStopsAWrappedCoroutineMadeWhileLoading",
                        "LOOP = coroutine.wrap(function() while true do end end)\n"
                        "function footer()\n  pcall(LOOP)\n  output('<went on>')\nend\n",
                        4, "[GCode] function 'footer' of 'printer.lua' was stopped at ",
                        ": one call ran for more than 0.3 s"},
        t_CallbackFault{"CallBoundStopsALoop",
                        "function header()\n  local n = 0\n  while true do n = n + 1 end\nend\n", 3,
                        "[GCode] function 'header' of 'printer.lua' was stopped at ",
                        ": one call ran for more than 0.3 s"},
        t_CallbackFault{"MemoryBoundStopsARepetition",
                        "function header()\n  output(string.rep(string.rep('x', 2^20), 2048))\nend\n", 0,
                        "[GCode] function 'header' of 'printer.lua' was stopped: not enough memory",
                        "(a printer profile may use 64 MB)"},
        t_CallbackFault{"MetatableOfTheGlobalsIsTheWriters",
                        "function header()\n  setmetatable(_G, {__index = function() error('x') end})\nend\n",
                        2, "[GCode] error in function 'header' on file 'printer.lua': ",
                        "cannot change a protected metatable"}),
    [](const testing::TestParamInfo<t_CallbackFault> &i) { return std::string(i.param.name); });

// The profile's `error` is a warning: it prints, at load and in a
// callback, and the profile goes on.
TEST_F(GCodeWriter, ProfileErrorPrintsAndTheProfileGoesOn)
{
  usePrinter(printerPlus("if number_of_layers ~= nil then error('loading') end\n"
                         "function header()\n"
                         "  error('profile message')\n"
                         "  error(42)\n"
                         "  output('<after>')\n"
                         "end\n"));
  squareLayers(1);
  testing::internal::CaptureStderr();
  const std::string text = write();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(callsNamed(parseCalls(text), "after").size(), 1u) << text;
  // In red, then back to plain text.
  for (const char *line : {"[lua] loading", "[lua] profile message", "[lua] 42"}) {
    EXPECT_NE(log.find(std::string("\x1b[31m") + line + "\n\x1b[37m"), std::string::npos) << log;
  }
}

// Time that passes where no hook runs (a C function of the profile, here a
// pause the test gives it) is still the job's: the output that follows
// stops the call at its line, and a call that ends in time is the last one.
struct t_LateCase
{
  const char *name;
  const char *profile; // appended to the test printer's printer.lua
  int line;            // of the appended text (from 1) that the message names; 0: none
  const char *message; // the start of the job's error
};

void PrintTo(const t_LateCase &c, std::ostream *os)
{
  *os << c.name;
}

class GCodeLateJob : public GCodeWriter, public testing::WithParamInterface<t_LateCase>
{
};

int pauseFor(lua_State *L)
{
  const double seconds = luaL_checknumber(L, 1);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}

TEST_P(GCodeLateJob, StopsAtTheBoundWithoutOutput)
{
  const t_LateCase &c = GetParam();
  const std::string base = readFile(fixturePrinters() + "/brivo-printers/fff/TestPrinter/printer.lua");
  usePrinter(printerPlus(c.profile));
  squareLayers(3);
  testing::internal::CaptureStderr();
  std::string message;
  {
    const LibOrn::System::WorkBound job(LibOrn::System::WorkBound::t_Clock::now(), 0.5,
                                        [](double) { return std::string("past the job's time limit"); });
    message = writeFailing([](GCode &g) { lua_register(g.luaState(), "pause_for", pauseFor); });
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  if (c.line > 0) {
    const int line = int(std::count(base.begin(), base.end(), '\n')) + 1 + c.line;
    EXPECT_NE(message.find("/Custom/printer.lua:" + std::to_string(line) + ": past the job's time limit"),
              std::string::npos)
        << message;
  }
  EXPECT_FALSE(std::filesystem::exists(m_Output));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, GCodeLateJob,
    testing::Values(t_LateCase{"InsideOutput",
                               "function layer_start(z)\n"
                               "  local big = string.rep('x', 400000)\n"
                               "  pause_for(0.6)\n"
                               "  for i = 1, 100 do output(big) end\n"
                               "end\n",
                               4, "[GCode] function 'layer_start' of 'printer.lua' was stopped at "},
                    t_LateCase{"BetweenCalls", "function layer_stop()\n  pause_for(0.6)\nend\n", 0,
                               "past the job's time limit"}),
    [](const testing::TestParamInfo<t_LateCase> &i) { return std::string(i.param.name); });

TEST_F(GCodeWriter, MissingCallbackEndsTheWritingWithItsName)
{
  usePrinter(printerLosing("extruder_stop"));
  squareLayers(2);
  EXPECT_EQ(writeFailing(), "[GCcode] printer profile lua function 'extruder_stop' does not exist!");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GCodeWriter, RetractMustReturnANumber)
{
  usePrinter(printerPlus("function retract(e, pos) return 'far' end\n"));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  addLayer()->addPath(makePath(square(50000, 0, 10000), e_Perimeter, 0, true));
  EXPECT_EQ(writeFailing(), "[GCcode] printer profile lua function 'retract' did not return a number!");
  usePrinter(printerPlus("function retract(e, pos) assert(false, 'no retraction') end\n"));
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  addLayer()->addPath(makePath(square(50000, 0, 10000), e_Perimeter, 0, true));
  const std::string message = writeFailing();
  EXPECT_EQ(message.rfind("[GCode] error in function 'retract' on file 'printer.lua': ", 0), 0u) << message;
  EXPECT_NE(message.find(": no retraction"), std::string::npos) << message;
}

// printer.lua that does not run when the job loads it (here: it writes
// before there is a file) fails the start: the callbacks defined before
// the failing line would write a file without the rest.
TEST_F(GCodeWriter, APrinterScriptThatDoesNotRunFailsTheStart)
{
  usePrinter(printerPlus("if number_of_layers ~= nil then output('loading') end\n"));
  squareLayers(1);
  const t_FailedStart failed = failStart();
  EXPECT_EQ(failed.error.rfind("[GCode] 'printer.lua' of printer 'Custom' does not run: ", 0), 0u)
      << failed.error;
  EXPECT_NE(failed.error.find("output: no output file is open"), std::string::npos) << failed.error;
  EXPECT_TRUE(failed.luaClosed);
  EXPECT_FALSE(std::filesystem::exists(m_Output));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GCodeWriter, ProgressIsOptional)
{
  squareLayers(3);
  const std::string with = withoutSettingsComments(write());
  usePrinter(printerLosing("progress"));
  squareLayers(0);
  std::string without = withoutSettingsComments(write());
  // The same file without its progress lines.
  std::string expected;
  std::istringstream in(with);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("<progress", 0) != 0) {
      expected += line + "\n";
    }
  }
  EXPECT_EQ(without, expected);
}

// ---- Job ---------------------------------------------------------------------------------

TEST_F(GCodeWriter, TwoLayersGolden)
{
  // A perimeter, a travel and an infill line on layer 0, a jump to another
  // square on layer 1 (retraction); golden file: the order of the calls and
  // every number the writer computes.
  t_LayerPtr l0 = addLayer();
  l0->addPath(makePath(square(0, 0, 10000), e_Perimeter | e_OuterPerimeter, 0, true));
  l0->addPath(makePath({V(0, 0), V(1000, 1000)}, e_Travel | e_NoRetract, 0));
  l0->addPath(makePath({V(1000, 1000), V(9000, 9000)}, e_Infill, 0));
  t_LayerPtr l1 = addLayer();
  l1->addPath(makePath(square(20000, 0, 5000), e_Perimeter, 0, true, 1.0f, 0.5f));
  const std::string text = withoutSettingsComments(write());
  EXPECT_EQ(text, fdmGolden("gcode_two_layers.txt"));
}

TEST_F(GCodeWriter, LayerSubsetReportsProgressOfTheWrittenLayers)
{
  squareLayers(100);
  const auto calls = parseCalls(write(10, 10));
  const auto progress = callsNamed(calls, "progress");
  ASSERT_EQ(progress.size(), 10u);
  // Each report is the share written so far: the last one says 100.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(progress[size_t(i)].args[0], std::to_string((i + 1) * 10));
  }
  const auto starts = callsNamed(calls, "layer_start");
  ASSERT_EQ(starts.size(), 10u);
  // z counts from the bottom of the first written layer.
  EXPECT_EQ(starts[0].args[0], "0.200");
}

struct t_RangeCase
{
  const char *name;
  unsigned first;
  int count;
  int expectedLayers;
};

class GCodeRange : public GCodeWriter, public testing::WithParamInterface<t_RangeCase>
{
};

TEST_P(GCodeRange, WritesTheChosenLayers)
{
  squareLayers(5);
  const auto starts = callsNamed(parseCalls(write(GetParam().first, GetParam().count)), "layer_start");
  EXPECT_EQ(int(starts.size()), GetParam().expectedLayers);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, GCodeRange,
    testing::Values(t_RangeCase{"All", 0, -1, 5}, t_RangeCase{"NegativeCountToTheEnd", 2, -1, 3},
                    t_RangeCase{"FirstBeyondTheEndWritesTheLast", 9, 3, 1},
                    t_RangeCase{"CountPastTheEnd", 3, 10, 2}, t_RangeCase{"One", 1, 1, 1}),
    [](const testing::TestParamInfo<t_RangeCase> &i) { return std::string(i.param.name); });

TEST_F(GCodeWriter, SpiralLayersEndWithAFlatPass)
{
  squareLayers(1);
  for (int i = 0; i < 3; ++i) {
    addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
    m_Layers.back()->isSpiral() = true;
  }
  const auto calls = parseCalls(write());
  std::vector<std::string> markers;
  std::vector<std::string> z;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "comment" && !calls[i].args.empty() && calls[i].args[0] == "spiral") {
      markers.push_back(calls[i].args.size() > 1 ? "spiral " + calls[i].args[1] : "spiral");
    }
    if (calls[i].name == "layer_start") {
      z.push_back(calls[i].args[0]);
    }
  }
  EXPECT_EQ(markers, (std::vector<std::string>{"spiral start", "spiral", "spiral", "spiral end"}));
  // Ramps start a tenth of a layer above their layer's bottom, so no
  // layer repeats the height of the one below; the flat pass is at the top.
  EXPECT_EQ(z, (std::vector<std::string>{"0.200", "0.220", "0.420", "0.620", "0.800"}));
}

TEST_F(GCodeWriter, SpiralRampsRiseInTenthsOfALayer)
{
  // A 300-vertex circle: followed smoothly, its ramp would rise by 0.0007 mm
  // a vertex, below the Z resolution of printers.
  std::vector<V> circle;
  for (int i = 0; i <= 300; ++i) {
    const double a = 2.0 * M_PI * double(i % 300) / 300.0;
    circle.push_back(V(int(std::lround(8000.0 * std::cos(a))), int(std::lround(8000.0 * std::sin(a)))));
  }
  squareLayers(1);
  for (int i = 0; i < 3; ++i) {
    addLayer()->addPath(makePath(circle, e_Perimeter, 0, true));
    m_Layers.back()->isSpiral() = true;
  }
  const auto moves = callsNamed(parseCalls(write()), "move_xyze");
  ASSERT_GT(moves.size(), 900u);
  double z = moves.front().num(2);
  int rises = 0;
  for (const auto &m : moves) {
    const double step = m.num(2) - z;
    EXPECT_GE(step, -1e-6) << "the nozzle goes down";
    if (step > 1e-6) {
      EXPECT_GE(step, 0.02 - 1e-6);
      ++rises;
    }
    z = m.num(2);
  }
  // Three ramps of 0.2 mm from the first layer's top at 0.2 mm.
  EXPECT_NEAR(z, 0.8, 1e-6);
  EXPECT_GE(rises, 25);
}

struct t_SlowDownCase
{
  const char *name;
  float slowest;  // mm/s
  double minFeed; // lowest printing feed expected, mm/min
  bool waits;
};

class GCodeSlowDown : public GCodeWriter, public testing::WithParamInterface<t_SlowDownCase>
{
};

TEST_P(GCodeSlowDown, ShortLayersPrintSlowerToLastTheMinimumTime)
{
  // Two layers of a 40 mm square at 40 mm/s (first layer) and 20 mm/s: 1 s
  // and 2 s, against a minimum of 8 s.
  const t_SlowDownCase &c = GetParam();
  TestFDM &s = settings();
  s.enable_min_layer_time = true;
  s.min_layer_time_method = 2;
  s.min_layer_time_sec = 8.0f;
  s.min_layer_time_slow_down = true;
  s.min_layer_time_min_speed_mm_per_sec = c.slowest;
  s.first_layer_print_speed_mm_per_sec = 40.0f;
  s.perimeter_print_speed_mm_per_sec = 20.0f;
  squareLayers(2);
  const auto calls = parseCalls(write());
  double lowest = 1e9;
  for (const auto &f : callsNamed(calls, "set_feedrate")) {
    lowest = std::min(lowest, f.num(0));
  }
  EXPECT_NEAR(lowest, c.minFeed, c.minFeed * 0.05);
  EXPECT_EQ(!callsNamed(calls, "wait").empty(), c.waits);
  if (!c.waits) {
    // Slowed past the minimum: the writer's own estimate says so.
    EXPECT_GE(m_PrintTime, 2.0f * 8.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GCodeSlowDown,
                         testing::Values(
                             // 40 mm in about 8 s: 5 mm/s, 300 mm/min.
                             t_SlowDownCase{"SlowedToTheMinimum", 0.0f, 300.0, false},
                             // No slower than 10 mm/s: 4 s of printing, the wait does the rest.
                             t_SlowDownCase{"NoSlowerThanTheSlowestSpeed", 10.0f, 600.0, true}),
                         [](const testing::TestParamInfo<t_SlowDownCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(GCodeWriter, MinimumLayerTimeWaitsAtLeastOneSecond)
{
  TestFDM &s = settings();
  s.enable_min_layer_time = true;
  s.min_layer_time_method = 2;
  s.first_layer_print_speed_mm_per_sec = 40.0f / 3.0f; // 40 mm of square in 3 s
  // The first layer takes about 4.2 s (travel from the origin, retraction,
  // priming, 3 s of printing): 0.4 s short of the minimum.  The last one
  // does not wait.
  s.min_layer_time_sec = 4.6f;
  squareLayers(2);
  const auto calls = parseCalls(write());
  const auto waits = callsNamed(calls, "wait");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].args[0], "1.000");
}

struct t_LastWaitCase
{
  const char *name;
  int spiral;                     // how many of the three printed layers are spiral, from the top
  bool topOnlyTravels;            // a fourth layer holds a travel and nothing printed
  int count;                      // layers written (-1: all)
  std::vector<int> waitingPasses; // the written passes (in layer_start order) that wait
  bool endsRetracted;
};

class GCodeLastLayerWait : public GCodeWriter, public testing::WithParamInterface<t_LastWaitCase>
{
protected:
  // The calls after the last printing move.
  static std::vector<t_Call> afterLastExtrusion(const std::vector<t_Call> &calls)
  {
    size_t i = calls.size();
    while (i > 0 && calls[i - 1].name != "move_xyze") {
      --i;
    }
    return std::vector<t_Call>(calls.begin() + std::ptrdiff_t(i), calls.end());
  }
};

// After the last layer the minimum layer time retracted, waited and primed
// again on the finished top, and the end code parked with the filament
// primed; nothing goes on that layer, so it now ends as a print without the
// minimum layer time does.  Every layer something is printed on still waits.
TEST_P(GCodeLastLayerWait, NoWaitNorPrimeOnTheFinishedTop)
{
  const t_LastWaitCase &c = GetParam();
  for (int i = 0; i < 3; ++i) {
    const t_LayerPtr l = addLayer();
    l->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
    // Each layer leaves for a start 8 mm away, retracted, as slices do.
    l->addPath(makePath({V(0, 0), V(-8000, 0)}, e_Travel, 0));
    l->isSpiral() = i >= 3 - c.spiral;
  }
  if (c.topOnlyTravels) {
    addLayer()->addPath(makePath({V(-8000, 0), V(-8000, 5000)}, e_Travel, 0));
  }
  TestFDM &s = settings();
  s.min_layer_time_slow_down = false;
  s.min_layer_time_method = 2;
  s.min_layer_time_sec = 30.0f;
  s.enable_min_layer_time = false;
  const auto plain = parseCalls(write(0, c.count));
  s.enable_min_layer_time = true;
  const auto calls = parseCalls(write(0, c.count));
  std::vector<int> waiting;
  int pass = -1;
  for (const t_Call &call : calls) {
    pass += call.name == "layer_start" ? 1 : 0;
    if (call.name == "wait") {
      waiting.push_back(pass);
    }
  }
  EXPECT_EQ(waiting, c.waitingPasses);
  const std::vector<t_Call> end = afterLastExtrusion(calls);
  const std::vector<t_Call> plainEnd = afterLastExtrusion(plain);
  ASSERT_EQ(end.size(), plainEnd.size());
  for (size_t i = 0; i < end.size(); ++i) {
    EXPECT_EQ(end[i].name, plainEnd[i].name) << i;
    EXPECT_EQ(end[i].args, plainEnd[i].args) << end[i].name;
  }
  EXPECT_TRUE(callsNamed(end, "prime").empty());
  EXPECT_EQ(callsNamed(end, "retract").size(), c.endsRetracted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GCodeLastLayerWait,
    testing::Values(t_LastWaitCase{"LastLayer", 0, false, -1, {0, 1}, true},
                    t_LastWaitCase{"LastWrittenLayer", 0, false, 2, {0}, true},
                    t_LastWaitCase{"UnderLayersOfTravelsOnly", 0, true, -1, {0, 1}, true},
                    // The last spiral layer waits before its flat pass goes on.
                    t_LastWaitCase{"SpiralTop", 2, false, -1, {0, 1, 2}, false}),
    [](const testing::TestParamInfo<t_LastWaitCase> &i) { return std::string(i.param.name); });

TEST_F(GCodeWriter, MissingWaitFailsOnlyWhenALayerIsTooFast)
{
  usePrinter(printerLosing("wait"));
  TestFDM &s = settings();
  s.enable_min_layer_time = true;
  s.min_layer_time_method = 2;
  s.min_layer_time_sec = 0.0f;
  squareLayers(2);
  EXPECT_FALSE(write().empty());
  s.min_layer_time_sec = 100.0f;
  EXPECT_EQ(writeFailing(),
            "[GCcode] min layer time set to use 'wait' function, but function not provided in profile");
}

TEST_F(GCodeWriter, NothingToSave)
{
  addLayer()->addPath(makePath({V(0, 0), V(1000, 0)}, e_Travel, 0));
  GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                      false, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.startWriting(m_Output.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Nothing to save: no print paths found."),
            std::string::npos);
  EXPECT_EQ(g.startError(), "Nothing to save: no print paths found.");
  EXPECT_FALSE(std::filesystem::exists(m_Output));
  EXPECT_EQ(g.luaState(), nullptr);
}

TEST_F(GCodeWriter, PrintPathWithoutExtruderIsAJobErrorNotACrash)
{
  squareLayers(1);
  m_Layers[0]->addPath(makePath(square(0, 0, 500), e_Infill, -1));
  GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                      false, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.startWriting(m_Output.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("has no valid extruder (-1)"), std::string::npos);
}

TEST_F(GCodeWriter, TravelWithoutExtruderIsAJobErrorWhenTemperaturesAreManaged)
{
  // The next use of an extruder is estimated over every path, travels too.
  settings().enable_active_temperature_control = true;
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  m_Layers[0]->addPath(makePath({V(0, 0), V(20000, 0)}, e_Travel, -1));
  m_Layers[0]->addPath(makePath(square(20000, 0, 10000), e_Perimeter, 1, true));
  GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1,
                      false, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.startWriting(m_Output.c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Layer 0, path 1 (travel) has no valid extruder (-1)"), std::string::npos) << err;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// ---- Final file ---------------------------------------------------------------------------

TEST_F(GCodeWriter, FinalFileLayout)
{
  squareLayers(2);
  auto small = std::make_shared<LibOrn::Image::ImageRGB>(32, 32);
  auto large = std::make_shared<LibOrn::Image::ImageRGB>(400, 300);
  const auto calls = parseCalls(write(0, -1, small, large));
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0].name, "header");
  EXPECT_EQ(calls[1].name, "set_feedrate");
  EXPECT_EQ(calls[2].name, "comment");
  EXPECT_EQ(calls[2].args[0], "<Brivo");
  EXPECT_EQ(calls[3].name, "comment");
  EXPECT_EQ(calls[3].args[0], "thumbnail");
  EXPECT_EQ(calls[3].args[2], "32x32");
  EXPECT_EQ(calls.back().name, "footer");

  // Each block: begin line with the size and the text length, lines of 76
  // characters, end line; the text decodes to the PNG of the image.
  std::vector<std::string> sizes;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "comment" || calls[i].args.size() != 4 || calls[i].args[1] != "begin") {
      continue;
    }
    sizes.push_back(calls[i].args[2]);
    const size_t length = std::stoul(calls[i].args[3]);
    std::string text;
    size_t j = i + 1;
    for (; calls[j].args[0] != "thumbnail"; ++j) {
      EXPECT_LE(calls[j].args[0].size(), 76u);
      if (calls[j + 1].args[0] != "thumbnail") {
        EXPECT_EQ(calls[j].args[0].size(), 76u);
      }
      text += calls[j].args[0];
    }
    EXPECT_EQ(calls[j].args[1], "end");
    EXPECT_EQ(text.size(), length);
    LibOrn::Memory::Array::Array<unsigned char> bytes;
    bytes.allocate(uint32_t(text.size()));
    LibOrn::ArrayHelpers::base64_decode(text, bytes);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.raw()) + 1, 3), "PNG");
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"32x32", "400x300"}));

  // One comment per setting of the used brush and extruders, before the body.
  size_t firstLayer = 0;
  while (calls[firstLayer].name != "layer_start") {
    ++firstLayer;
  }
  bool sawSetting = false;
  for (size_t i = 0; i < firstLayer; ++i) {
    sawSetting = sawSetting || (calls[i].name == "comment" && calls[i].args[0] == "num_shells_0");
    EXPECT_FALSE(calls[i].name == "comment" && calls[i].args[0] == "num_shells_1");
  }
  EXPECT_TRUE(sawSetting);
}

TEST_F(GCodeWriter, HeaderSeesTheTotalsOfThePrint)
{
  usePrinter(printerPlus(
      "function header() output('<totals ' .. time_sec .. ' ' .. ff(filament_tot_length_mm[0]) .. ' ' ..\n"
      "  ff(filament_tot_length_mm[1]) .. '>') end\n"));
  squareLayers(2);
  const auto totals = callsNamed(parseCalls(write()), "totals");
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].num(0), std::round(m_PrintTime));
  EXPECT_NEAR(totals[0].num(1), m_Filament, 1e-6);
  EXPECT_GT(m_Filament, 0.0);
  EXPECT_EQ(totals[0].args[2], "0.000000"); // an unused extruder keeps 0
}

TEST_F(GCodeWriter, SummaryLinesOnStandardOutput)
{
  squareLayers(1);
  write();
  EXPECT_EQ(std::count(m_Stdout.begin(), m_Stdout.end(), '\n') -
                std::count(m_Stdout.begin(), m_Stdout.end(), '\r'),
            4);
  EXPECT_NE(m_Stdout.find("Total filament length: "), std::string::npos);
  EXPECT_NE(m_Stdout.find("Total material volume: "), std::string::npos);
  EXPECT_NE(m_Stdout.find("Estimated print time : "), std::string::npos);
  EXPECT_EQ(m_Stdout.find("    extruder "), std::string::npos);

  m_Layers.clear();
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  m_Layers[0]->addPath(makePath(square(20000, 0, 10000), e_Perimeter, 2, true));
  write();
  const size_t e0 = m_Stdout.find("    extruder 0: ");
  const size_t e2 = m_Stdout.find("    extruder 2: ");
  EXPECT_NE(e0, std::string::npos);
  EXPECT_NE(e2, std::string::npos);
  EXPECT_LT(e0, e2);
}

TEST_F(GCodeWriter, AFailedFinalAssemblyKeepsThePreviousFile)
{
  writeFile(m_Output, "previous G-code\n");
  usePrinter(printerLosing("footer"));
  squareLayers(2);
  EXPECT_EQ(writeFailing(), "[GCcode] printer profile lua function 'footer' does not exist!");
  EXPECT_EQ(readFile(m_Output), "previous G-code\n");
  for (const auto &e : std::filesystem::directory_iterator(m_Home.path())) {
    EXPECT_EQ(e.path().filename().string().find("out.gcode"),
              e.path().filename() == "out.gcode" ? 0u : std::string::npos)
        << e.path();
  }
}

// Two jobs writing one output at once (in one program, or in two, as when
// scripts run side by side): each keeps its own body, and the output is the
// whole file of the last one to finish.
TEST_F(GCodeWriter, WritersOfOneOutputAtOnceEachWriteTheirWholeFile)
{
  squareLayers(3);
  const std::string alone = write();
  std::filesystem::remove(m_Output);
  auto writer = [&] {
    return std::unique_ptr<GCode>(
        new GCode(fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0},
                            0, -1, false, nullptr, nullptr)));
  };
  auto a = writer(), b = writer();
  testing::internal::CaptureStdout();
  bool moreA = a->startWriting(m_Output.c_str()), moreB = b->startWriting(m_Output.c_str());
  ASSERT_TRUE(moreA && moreB);
  std::string failure;
  try {
    while (moreA || moreB) {
      moreA = moreA && a->stepWriting();
      moreB = moreB && b->stepWriting();
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    failure = e.message();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(readFile(m_Output), alone);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A rename replaces whatever bears the output's name: only a regular file
// may be replaced, and nothing is written beside any other.
TEST_F(GCodeWriter, OutputNamedByAFolderDeviceFifoOrLinkIsRefused)
{
  squareLayers(1);
  const std::string dir = m_Home.path() + "/";
  ASSERT_EQ(mkdir((dir + "folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "elsewhere.gcode").c_str(), (dir + "link").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {{dir + "folder", "a folder of that name exists"},
                                                       {dir + "fifo", "it is a FIFO"},
                                                       {dir + "link", "it is a symbolic link"},
                                                       {"/dev/full", "it is a device"}};
  for (const auto &c : cases) {
    m_Output = c.first;
    EXPECT_EQ(failStart().error, "[GCode] Cannot write '" + c.first + "': " + c.second);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.first;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "elsewhere.gcode"));
}

TEST_F(GCodeWriter, MissingFoldersOfTheOutputAreMade)
{
  squareLayers(1);
  m_Output = m_Home.path() + "/no/such/folder/out.gcode";
  EXPECT_FALSE(write().empty());
}

// The folder of the output cannot be made, or the body file beside it
// cannot (a name that fits while the temporary one, longer, does not).
TEST_F(GCodeWriter, UnwritableOutputFailsTheStart)
{
  squareLayers(1);
  writeFile(m_Home.path() + "/blocker", "a file where a folder must go");
  const std::string longName = m_Home.path() + "/" + std::string(240, 'x') + ".gcode";
  const std::pair<std::string, std::string> cases[] = {
      {m_Home.path() + "/blocker/out.gcode",
       "cannot create the folder '" + m_Home.path() + "/blocker': " + std::strerror(ENOTDIR)},
      {longName, "[GCode] cannot create a file beside '" + longName + "': " + std::strerror(ENAMETOOLONG)}};
  settings();
  const auto entries = std::distance(std::filesystem::directory_iterator(m_Home.path()), {});
  for (const auto &c : cases) {
    m_Output = c.first;
    const t_FailedStart f = failStart();
    EXPECT_NE(f.log.find("GCode production failed:  " + f.error), std::string::npos) << f.log;
    EXPECT_TRUE(f.luaClosed);
    // The reason stays with the writer for the job to report.
    EXPECT_NE(f.error.find(c.second), std::string::npos) << f.error;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Home.path()), {}), entries); // nothing left
}

TEST_F(GCodeWriter, DestroyingAnIdleWriterDeletesNothing)
{
  squareLayers(1);
  writeFile(m_Output + "_body", "someone's file");
  {
    GCode g = fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0,
                        -1, false, nullptr, nullptr);
  }
  EXPECT_TRUE(std::filesystem::exists(m_Output + "_body"));
}

TEST_F(GCodeWriter, EnslavedWriterHandsOutTheProfileState)
{
  settings();
  lua_State *L = nullptr;
  {
    GCode g(gcodeParameters(settings(), {}), std::make_shared<GCodeProfileSettingsFDM>(settings()),
            m_Output.c_str(), &L);
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "comment");
    lua_pushstring(L, "from outside");
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    // No job globals in an enslaved state.
    lua_getglobal(L, "number_of_layers");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(g.luaState(), L);
  }
  // Destroying the writer closed the state it handed out.
  EXPECT_EQ(LuaStateOwner<MetricsFDM>::find(L), nullptr);
  EXPECT_EQ(readFile(m_Output), "<comment from outside>\n");
}
