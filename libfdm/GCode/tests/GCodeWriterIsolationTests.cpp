// Several G-code writers alive in one process: each owns its profile state,
// its output and its temporary files, so jobs saving at the same time write
// exactly what each would write alone, and a failing job ends only itself.

#include "GCodeTestHelpers.h"

#include <filesystem>
#include <memory>

using namespace GCodeTest;

namespace {

// `count` layers of 0.2 mm; on each, one closed 10 mm square per extruder
// 0 .. tools-1, side by side from x0 (grid units).
std::vector<t_LayerPtr> squareLayers(int count, int tools, int x0)
{
  std::vector<t_LayerPtr> layers;
  for (int i = 0; i < count; ++i) {
    t_LayerPtr l(new Layer(i, 0.0, 0.2 * i, 0.2 * (i + 1)));
    for (int t = 0; t < tools; ++t) {
      l->addPath(makePath(square(x0 + 20000 * t, 0, 10000), e_Perimeter, t, true));
    }
    layers.push_back(l);
  }
  return layers;
}

// One saving job: its layers, settings, output and writer, advanced one
// call (the start, then one layer) at a time as the filament job does.
struct t_Job
{
  std::vector<t_LayerPtr> layers;
  MetricsFDM *settings = nullptr;
  std::string output;
  std::unique_ptr<GCode> writer;
  bool started = false;
  bool done = false;
  std::string error; // the Fatal that ended the job, or "start failed"

  t_Job(std::vector<t_LayerPtr> l, MetricsFDM *s, std::string out)
      : layers(std::move(l)), settings(s), output(std::move(out))
  {
    writer.reset(new GCode(fdmWriter(layers, *settings, GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f),
                                     {0}, 0, -1, false, nullptr, nullptr)));
  }
  // False once the job is over (finished or failed).
  bool advance()
  {
    if (done) {
      return false;
    }
    try {
      const bool more = started ? writer->stepWriting() : writer->startWriting(output.c_str());
      if (!started && !more) {
        error = "start failed";
      }
      started = true;
      done = !more;
    } catch (const LibOrn::Errors::Fatal &e) {
      error = e.message();
      done = true;
    }
    return !done;
  }
  std::string runAlone()
  {
    while (advance()) {
    }
    return readFile(output);
  }
};

class GCodeWriters : public GCodeFixture
{
protected:
  // "<home>/<name>/out.gcode": every job writes a file of the same name (the
  // profile sees it as `filename`) in a folder of its own.
  std::string outputIn(const std::string &name)
  {
    std::filesystem::create_directories(m_Home.path() + "/" + name);
    return m_Home.path() + "/" + name + "/out.gcode";
  }
  // The names left in the folder of `output`.
  static std::vector<std::string> filesBeside(const std::string &output)
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(output).parent_path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Both jobs in turn, as `order` says ('A' or 'B' per call), then
  // alternately until both are over.
  static void interleave(t_Job &a, t_Job &b, const std::string &order)
  {
    for (char w : order) {
      (w == 'A' ? a : b).advance();
    }
    while (!a.done || !b.done) {
      a.advance();
      b.advance();
    }
  }
};

// ---- Writers side by side -----------------------------------------------------------

struct t_Schedule
{
  const char *name;
  const char *order; // calls before both are advanced alternately
};

void PrintTo(const t_Schedule &s, std::ostream *os)
{
  *os << s.name;
}

class GCodeWritersSideBySide : public GCodeWriters, public testing::WithParamInterface<t_Schedule>
{
};

// Formerly a second writer was refused while one was writing; now the two
// files match, byte for byte, those of each job written alone.
TEST_P(GCodeWritersSideBySide, EachWritesWhatItWouldWriteAlone)
{
  // Different jobs (layer count, extruders, place), so that a call or a
  // global reaching the wrong writer changes a file.
  const auto layersA = squareLayers(4, 1, 0);
  const auto layersB = squareLayers(3, 2, 30000);
  testing::internal::CaptureStdout();
  const std::string aloneA = t_Job(layersA, &settings(), outputIn("aloneA")).runAlone();
  const std::string aloneB = t_Job(layersB, &settings(), outputIn("aloneB")).runAlone();
  ASSERT_NE(aloneA.find("<footer>"), std::string::npos);
  ASSERT_NE(aloneB.find("<swap_extruder"), std::string::npos);

  t_Job a(layersA, &settings(), outputIn("a"));
  t_Job b(layersB, &settings(), outputIn("b"));
  interleave(a, b, GetParam().order);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(readFile(a.output), aloneA);
  EXPECT_EQ(readFile(b.output), aloneB);
  // No body or temporary file of either is left behind.
  EXPECT_EQ(filesBeside(a.output), std::vector<std::string>{"out.gcode"});
  EXPECT_EQ(filesBeside(b.output), std::vector<std::string>{"out.gcode"});
}

INSTANTIATE_TEST_SUITE_P(Schedules, GCodeWritersSideBySide,
                         testing::Values(t_Schedule{"Alternating", "ABABAB"},
                                         t_Schedule{"SecondStartsMidway", "AABAB"},
                                         t_Schedule{"SecondFinishesFirst", "ABBBBBA"},
                                         t_Schedule{"FirstFinishesBeforeSecondStarts", "AAAAAAAB"}),
                         [](const testing::TestParamInfo<t_Schedule> &i) {
                           return std::string(i.param.name);
                         });

// ---- A failing writer beside a working one -------------------------------------------

struct t_ProfileFault
{
  const char *name;
  const char *profile; // replaces functions of the test printer's printer.lua
  const char *error;   // start of the Fatal that ends the failing job
};

void PrintTo(const t_ProfileFault &f, std::ostream *os)
{
  *os << f.name;
}

class GCodeWriterFault : public GCodeWriters, public testing::WithParamInterface<t_ProfileFault>
{
};

TEST_P(GCodeWriterFault, EndsOnlyItsOwnJob)
{
  const t_ProfileFault &c = GetParam();
  addPrinter("Broken", printerPlus(c.profile));
  std::unique_ptr<TestFDM> broken = make();
  broken->selectPrinter("Broken");
  const auto layersB = squareLayers(4, 1, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string aloneB = t_Job(layersB, &settings(), outputIn("aloneB")).runAlone();

  // The failing job (two extruders, two layers) starts first and fails
  // while the other is part-way.
  t_Job a(squareLayers(2, 2, 0), broken.get(), outputIn("a"));
  t_Job b(layersB, &settings(), outputIn("b"));
  interleave(a, b, "ABAB");
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.error.rfind(c.error, 0), 0u) << a.error;
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(readFile(b.output), aloneB);
  // The failed job leaves nothing: no output, body or temporary file.
  EXPECT_EQ(filesBeside(a.output), std::vector<std::string>{});
  EXPECT_EQ(a.writer->luaState(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GCodeWriterFault,
    testing::Values(
        // Raised inside the interpreter and caught there: the writer that owns
        // the state must still end, and only it.
        t_ProfileFault{"FileErrorCaughtByTheProfile",
                       "function layer_stop() if layer_id == 1 then pcall(file, 'nothing.txt') end "
                       "output('<layer_stop>') end\n",
                       "[GCode::file] Cannot find file '"},
        t_ProfileFault{"MissingCallbackAtTheFinalFile", "if number_of_layers ~= nil then footer = nil end\n",
                       "[GCcode] printer profile lua function 'footer' does not exist!"},
        // The second extruder is retracted while the job starts.
        t_ProfileFault{"RetractWithoutNumberAtTheStart", "function retract(e, pos) return 'far' end\n",
                       "start failed"}),
    [](const testing::TestParamInfo<t_ProfileFault> &i) { return std::string(i.param.name); });

} // namespace
