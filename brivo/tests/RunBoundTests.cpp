// The time bounds of a service-mode run: they hold inside the long calls a
// script makes, at the end of the run, for any limit the user gives, and,
// past a short grace, whatever call the run is in.

#include "BrivoProgram.h"
#include "TestHome.h"
#include "TestServices.h"

#include "libcsgtree/CSGTree_tessellated.h"

#include "LibOrn/System/StlHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// An OFF of `vertices` points and `faces` triangles, written with the fewest
// characters a value can take: the reader's cost is per value.
void writeOff(const std::string &path, unsigned vertices, unsigned faces)
{
  std::string text = "OFF\n" + std::to_string(vertices) + " " + std::to_string(faces) + " 0\n";
  text.reserve(text.size() + 6 * size_t(vertices) + 8 * size_t(faces));
  for (unsigned v = 0; v < vertices; ++v) {
    text += v % 3 == 0 ? "0 0 0\n" : (v % 3 == 1 ? "1 0 0\n" : "0 1 0\n");
  }
  for (unsigned f = 0; f < faces; ++f) {
    text += "3 0 1 2\n";
  }
  std::ofstream(path, std::ios::binary) << text;
}

struct t_LongCallCase
{
  const char *name;
  const char *bound;      // service_time_limit_s, in seconds
  const char *script;     // a scene, then the long call
  const char *error;      // in what the run writes
  const char *output;     // what the call would write ("": nothing)
  bool mesh = false;      // the script loads big.off
  const char *never = ""; // what the run never writes ("": nothing said)
};

void PrintTo(const t_LongCallCase &c, std::ostream *os)
{
  *os << c.name;
}

class LongCalls : public ::testing::TestWithParam<t_LongCallCase>
{
protected:
  // Scripts refine spheres; the factor is the process's.
  void TearDown() override { CSGTree_tessellated::setTesselationFactor(1.0f); }
  TestHome m_Home;
};

// Lua runs no hook inside a C function: calls that ran for minutes past the
// run's bound (a voxel grid of billions of voxels ran 297 s under a bound of
// 3 s to fail on the voxel limit) check it between their chunks, and a call
// stopped there writes nothing.
TEST_P(LongCalls, StopAtTheRunsBoundAndLeaveNoOutput)
{
  const t_LongCallCase &c = GetParam();
  m_Home.write(".brivo/brivo_settings.txt", std::string("service_time_limit_s ") + c.bound + "\n");
  if (c.mesh) {
    writeOff(m_Home.path() + "big.off", 1500000, 3000000);
  }
  const std::string file = m_Home.write("model.lua", c.script);
  const auto started = std::chrono::steady_clock::now();
  InProcessRun run({"-s", file});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), c.error)) << run.err();
  // A correctness bound, not a benchmark: without the checks these ran for
  // many seconds past it.
  EXPECT_LT(seconds, std::stod(c.bound) + 3.0);
  if (*c.output != '\0') {
    EXPECT_FALSE(std::filesystem::exists(m_Home.path() + c.output));
  }
  if (*c.never != '\0') {
    EXPECT_FALSE(contains(run.err(), c.never)) << run.err();
  }
}

#define BRIVO_STOPPED_AT(seconds)                                                                            \
  "[script] run stopped at its time limit of " seconds " s (service_time_limit_s; "

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, LongCalls,
    ::testing::Values(
        // The grid is known before any work: past the voxel limit it fails
        // at once with the limit's message.
        t_LongCallCase{"VoxelGridPastTheLimit", "1",
                       "emit(cube(5, 5, 5), 0)\nto_voxel_solid(sphere(40), 0.03)\n",
                       "[voxelize] exceeded max. number of voxels", ""},
        t_LongCallCase{"Meshing", "1", "emit(cube(5, 5, 5), 0)\nto_mesh_dual(sphere(30), 0.05)\n",
                       BRIVO_STOPPED_AT("1"), ""},
        // One draw of a solid ray-marched over 1000 voxels a ray into the
        // framing buffer ran about 5 s past the bound.
        t_LongCallCase{"RayMarchedDraw", "1",
                       "emit(cube(5, 5, 5), 0)\n"
                       "local s = implicit(v(-10, -10, -10, 0), v(10, 10, 10, 0),\n"
                       "  'float solid(vec3 p) { return 9.0 - length(p); }', 0.02, true)\n"
                       "to_mesh_dual(s, 0.02)\n",
                       BRIVO_STOPPED_AT("1"), ""},
        t_LongCallCase{"ConvexHullOfAFineSphere", "1",
                       "set_tesselation_factor(50)\nemit(cube(5, 5, 5), 0)\nconvex_hull(sphere(10))\n",
                       BRIVO_STOPPED_AT("1"), ""},
        t_LongCallCase{"ConvexHullOfAPointTable", "0.3",
                       "local p = {}\nfor i = 1, 100000 do p[i] = v(math.sin(i), math.cos(i), i % 7, 0) end\n"
                       "emit(cube(5, 5, 5), 0)\nconvex_hull(p)\n",
                       BRIVO_STOPPED_AT("0.3"), ""},
        t_LongCallCase{"Polyhedron", "0.2",
                       "local p, t, q = {}, {}, v(0, 0, 0, 0)\nfor i = 1, 3000000 do p[i] = q end\n"
                       "for i = 1, 1000000 do t[i] = v(0, 1, 2, 0) end\npolyhedron(p, t)\n",
                       BRIVO_STOPPED_AT("0.2"), ""},
        t_LongCallCase{"LoadOfALargeOff", "1", "emit(cube(5, 5, 5), 0)\nload(Path .. 'big.off')\n",
                       BRIVO_STOPPED_AT("1"), "", true},
        // Stopped in the polygon slicer, the stack was taken for a
        // defective mesh and handed to the other slicer, after the bound.
        t_LongCallCase{"SVGStackOfAMesh", "1",
                       "set_tesselation_factor(20)\nemit(sphere(40), 0)\nset_service('SVGSlicer')\n"
                       "set_setting_value('slice_thickness_mm', 0.05)\nrun_service('stack')\n",
                       BRIVO_STOPPED_AT("1"), "stack", false, "Trying Discrete slicer instead"},
        // The file was left on disk by a run that failed.
        t_LongCallCase{"Dump", "0.05",
                       "set_tesselation_factor(50)\nlocal s = sphere(10)\nemit(s, 0)\ndump(s, 'x.stl')\n",
                       BRIVO_STOPPED_AT("0.05"), "x.stl"}),
    [](const ::testing::TestParamInfo<t_LongCallCase> &info) { return std::string(info.param.name); });

#undef BRIVO_STOPPED_AT

size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// A filament job stopped by the run's bound while it wrote its G-code
// printed the stop up to three times: "GCode production failed: " and the
// stop, the service's failure wrapping it, then the run's own line.  The
// printer's callback that never ends places the stop in the writer's start,
// its layer loop and its final assembly.
class StopInTheGCodeWriter : public ::testing::TestWithParam<const char *>
{
protected:
  TestHome m_Home;
};

TEST_P(StopInTheGCodeWriter, IsReportedOnceNamingTheService)
{
  const std::string none = installUserPrinters(m_Home.path(), {"Ultimaker2"});
  const std::string printer = ".brivo/brivo-printers/fff/Ultimaker2/printer.lua";
  m_Home.write(printer, TestHome::read(m_Home.path() + printer) + "\nfunction " + GetParam() +
                            "\n  while true do end\nend\n");
  m_Home.write(".brivo/brivo_settings.txt", "service_time_limit_s 1\n");
  InProcessRun run(
      {"-s", m_Home.write("model.lua",
                          "emit(cube(10), 0)\nset_service('FilamentSlicer')\nrun_service('cube.gcode')\n")},
      none);
  EXPECT_EQ(run.status(), 1);
  EXPECT_EQ(occurrences(run.err(), "run stopped at its time limit"), 1u) << run.err();
  EXPECT_TRUE(contains(run.err(),
                       "[run_service] service 'FilamentSlicer' failed: [script] run stopped at its "
                       "time limit of 1 s (service_time_limit_s; "))
      << run.err();
  EXPECT_FALSE(contains(run.err(), "GCode production failed")) << run.err();
  for (const auto &e : std::filesystem::directory_iterator(m_Home.path())) {
    EXPECT_NE(e.path().filename().string().rfind("cube.gcode", 0), 0u) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(ServiceMode, StopInTheGCodeWriter,
                         ::testing::Values("select_extruder(e)", "layer_start(z)", "header()"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           const std::string call = info.param;
                           return call.substr(0, call.find('('));
                         });

// A bound below a millisecond stopped the run while the library files
// loaded: the stop was printed twice, as an error of the library and as the
// run's, naming "line -1".
TEST(RunBound, StopWhileTheLibrariesLoadIsReportedOnce)
{
  TestHome home;
  home.write(".brivo/brivo_settings.txt", "service_time_limit_s 0.0000001\n");
  InProcessRun run({"-s", home.write("model.lua", "emit(cube(1), 0)\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_EQ(occurrences(run.err(), "run stopped at its time limit of 1e-07 s"), 1u) << run.err();
  EXPECT_FALSE(contains(run.err(), "error in library")) << run.err();
  EXPECT_FALSE(contains(run.err(), "line -1")) << run.err();
}

enum e_LimitSource
{
  e_RunKey,    // service_time_limit_s
  e_JobKey,    // service_job_time_limit_s
  e_JobOption, // --job_time_limit
  e_ScriptKey, // script_time_limit_s
};

const char *const c_LimitKeys[] = {"service_time_limit_s", "service_job_time_limit_s", "",
                                   "script_time_limit_s"};

typedef std::tuple<e_LimitSource, const char *> t_Limit;

class Limits : public ::testing::TestWithParam<t_Limit>
{
protected:
  TestHome m_Home;
};

// The per-user line or the command-line arguments of a limit.
std::vector<std::string> giveLimit(const TestHome &home, e_LimitSource source, const std::string &value)
{
  if (source == e_JobOption) {
    return {"--job_time_limit", value};
  }
  home.write(".brivo/brivo_settings.txt", std::string(c_LimitKeys[source]) + " " + value + "\n");
  return {};
}

// From about 9.3e9 s up a limit overflowed the clock's 64-bit nanoseconds
// and stopped the run or its job at once: a limit too large for the clock
// is no limit in practice.
TEST_P(Limits, AnyLimitIsALimit)
{
  const e_LimitSource source = std::get<0>(GetParam());
  const std::string value = std::get<1>(GetParam());
  std::vector<std::string> args = giveLimit(m_Home, source, value);
  args.push_back("-s");
  args.push_back(m_Home.write("model.lua", "emit(cube(10), 0)\nset_service('FilamentSlicer')\n"
                                           "run_service('part.gcode')\n"));
  InProcessRun run(args);
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_FALSE(contains(run.err(), "time limit")) << run.err();
  EXPECT_TRUE(std::filesystem::exists(m_Home.path() + "part.gcode"));
}

const char *const c_SourceNames[] = {"RunKey", "JobKey", "JobOption", "ScriptKey"};

std::string limitCaseName(const ::testing::TestParamInfo<t_Limit> &info)
{
  std::string value = std::get<1>(info.param);
  std::replace(value.begin(), value.end(), '-', 'm');
  return std::string(c_SourceNames[std::get<0>(info.param)]) + "_" + value;
}

INSTANTIATE_TEST_SUITE_P(ServiceMode, Limits,
                         ::testing::Combine(::testing::Values(e_RunKey, e_JobKey, e_JobOption),
                                            ::testing::Values("0", "9e9", "1e10", "1e308")),
                         limitCaseName);

const double c_Refused = -1.0;

struct t_LimitText
{
  const char *name;
  const char *value;
  double stored; // what the per-user keys read it as (seconds), or c_Refused
  double option; // the same for --job_time_limit
};

void PrintTo(const t_LimitText &c, std::ostream *os)
{
  *os << c.name;
}

typedef std::tuple<e_LimitSource, t_LimitText> t_LimitTextCase;

std::string limitTextName(const ::testing::TestParamInfo<t_LimitTextCase> &info)
{
  return std::string(c_SourceNames[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).name;
}

class LimitTexts : public ::testing::TestWithParam<t_LimitTextCase>
{
protected:
  TestHome m_Home;
};

// A stored limit of -1, nan, inf or abc was dropped without a word, so the
// run had no bound; 3abc was read as 3; --job_time_limit '' was no limit.
// Every limit is read by one rule now, and what it cannot read fails the
// run at start, naming the key or the option, the value and what it takes;
// the per-user file stays as it is.
TEST_P(LimitTexts, AreReadOrRefusedAtStart)
{
  const e_LimitSource source = std::get<0>(GetParam());
  const t_LimitText &c = std::get<1>(GetParam());
  std::vector<std::string> args = giveLimit(m_Home, source, c.value);
  const std::string settings = TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt");
  args.push_back("-s");
  args.push_back(m_Home.write("model.lua", "print('the script ran')\nemit(cube(1), 0)\n"));
  InProcessRun run(args);
  const double seconds = source == e_JobOption ? c.option : c.stored;
  if (seconds == c_Refused) {
    static const char *const s_Takes[] = {"the seconds a service-mode run may take are 0 (no limit) or more",
                                          "the seconds a service job may run are 0 (no limit) or more",
                                          "the seconds a service job may run are 0 (no limit) or more",
                                          "the seconds a script run may take are 0 (no limit) or more"};
    const std::string shown = *c.value == '\0' ? "''" : c.value;
    const std::string named = source == e_JobOption
                                  ? "--job_time_limit " + shown + ": "
                                  : std::string(c_LimitKeys[source]) + " " + shown + " in '" +
                                        m_Home.brivoFolder() + "brivo_settings.txt': ";
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(contains(run.err(), "[FATAL] " + named + s_Takes[source])) << run.err();
    EXPECT_FALSE(contains(run.out() + run.err(), "the script ran"));
  } else {
    EXPECT_EQ(run.status(), 0) << run.err();
    if (source == e_RunKey || source == e_ScriptKey) {
      // 0 in the script's key is no limit; absent, or 0 in the run's key,
      // leaves the default.
      const bool none = source == e_RunKey ? seconds == 0.0 : *c.value == '\0';
      EXPECT_EQ(run.app().m_ScriptHost->m_MaxRunSeconds, none ? ScriptHost::c_DefaultMaxRunSeconds : seconds);
    } else {
      EXPECT_EQ(run.app().m_JobTimeLimit, seconds);
    }
  }
  EXPECT_EQ(TestHome::read(m_Home.brivoFolder() + "brivo_settings.txt"), settings);
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, LimitTexts,
    ::testing::Combine(::testing::Values(e_RunKey, e_JobKey, e_JobOption, e_ScriptKey),
                       ::testing::Values(t_LimitText{"Whole", "3", 3.0, 3.0},
                                         t_LimitText{"Fraction", "3.5", 3.5, 3.5},
                                         t_LimitText{"Blanks", " 3 ", 3.0, 3.0},
                                         t_LimitText{"Exponent", "1e3", 1000.0, 1000.0},
                                         t_LimitText{"Zero", "0", 0.0, 0.0},
                                         // A key written with no value ran with no bound.
                                         t_LimitText{"Empty", "", c_Refused, c_Refused},
                                         t_LimitText{"Negative", "-1", c_Refused, c_Refused},
                                         t_LimitText{"NaN", "nan", c_Refused, c_Refused},
                                         t_LimitText{"Infinite", "inf", c_Refused, c_Refused},
                                         t_LimitText{"Word", "abc", c_Refused, c_Refused},
                                         t_LimitText{"NumberThenWord", "3abc", c_Refused, c_Refused},
                                         t_LimitText{"Hexadecimal", "0x3", c_Refused, c_Refused},
                                         t_LimitText{"PastADouble", "1e400", c_Refused, c_Refused})),
    limitTextName);

// The window does not use the service-mode limits and reads the script's
// with the same rule: what it cannot read is reported, not used, and stays
// in the file as the user wrote it ("3abc" was rewritten as 3).
TEST(WindowLimits, AValueTheWindowCannotReadIsReportedAndKept)
{
  for (const char *key : {"service_time_limit_s", "service_job_time_limit_s", "script_time_limit_s"}) {
    TestHome home;
    const std::string line = std::string(key) + " 3abc\n";
    home.write(".brivo/brivo_settings.txt", line);
    LibOrnTest::CaptureStream err(std::cerr);
    {
      TestApplication app;
      ASSERT_TRUE(app.createWith(nullptr)) << err.text();
      EXPECT_EQ(app.m_ScriptHost->m_MaxRunSeconds, ScriptHost::c_DefaultMaxRunSeconds);
      EXPECT_EQ(app.m_JobTimeLimit, 0.0);
    }
    EXPECT_TRUE(contains(err.text(), "[settings] " + std::string(key) + " 3abc in '" + home.brivoFolder() +
                                         "brivo_settings.txt': "))
        << err.text();
    EXPECT_TRUE(contains(err.text(), "; the value is not used, and kept as written")) << err.text();
    EXPECT_TRUE(contains(TestHome::read(home.brivoFolder() + "brivo_settings.txt"), line));
  }
}

// `text` as UTF-16 (little-endian, with its byte-order mark), as a Windows
// editor saves it: each ASCII byte followed by a NUL.
std::string utf16(const std::string &text)
{
  std::string bytes = "\xff\xfe";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// A damaged per-user file (a broken line, a control byte anywhere) made a
// service-mode run use the defaults: the bound the user wrote was gone and
// `while true do end` ran on.  A tab after the key was neither read nor
// refused, and a CR LF line end refused every limit, showing the value with
// its raw carriage return ("3" to the eye).  So did the forms an editor
// writes (a byte-order mark, CR line ends, blanks before the key, a
// no-break space for the blank, UTF-16 text) and a file too large or that
// cannot be opened.  A limit the user wrote now holds, or the run is
// refused at start naming the key and the line, its control bytes escaped,
// or the file when it cannot be read whole.
struct t_DamagedLimitCase
{
  const char *name;
  std::string settings;  // the per-user file
  const char *bound;     // the key whose bound stops the loop ("": refused)
  std::string refusal;   // after "[FATAL] ", FILE for the file's path ("": not refused)
  bool linkLoop = false; // the file is a link to itself, which no one can open
};

void PrintTo(const t_DamagedLimitCase &c, std::ostream *os)
{
  *os << c.name;
}

class DamagedFileLimits : public ::testing::TestWithParam<t_DamagedLimitCase>
{
protected:
  TestHome m_Home;
};

TEST_P(DamagedFileLimits, HoldOrRefuseTheRunAtStart)
{
  const t_DamagedLimitCase &c = GetParam();
  const std::string file = m_Home.write(".brivo/brivo_settings.txt", c.settings);
  if (c.linkLoop) {
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0);
  }
  InProcessRun run({"-s", m_Home.write("model.lua", "print('the script ran')\nwhile true do end\n")});
  EXPECT_EQ(run.status(), 1);
  const std::string err = run.err();
  if (*c.bound != '\0') {
    EXPECT_TRUE(
        contains(err, std::string("[script] run stopped at its time limit of 0.3 s (") + c.bound + "; "))
        << err;
  } else {
    std::string refusal = c.refusal;
    refusal.replace(refusal.find("FILE"), 4, file);
    EXPECT_TRUE(contains(err, "[FATAL] " + refusal)) << err;
    EXPECT_FALSE(contains(run.out() + err, "the script ran"));
  }
  for (const char *raw : {"\r", "\x01", "\x1b[2K"}) {
    EXPECT_FALSE(contains(err, raw)) << err;
  }
  EXPECT_EQ(TestHome::read(file), c.settings);
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMode, DamagedFileLimits,
    ::testing::Values(
        t_DamagedLimitCase{"ABrokenLineAfterIt", "service_time_limit_s 0.3\nbroken_line\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"AControlByteOnAnotherLine", "selected_theme a\x01\nservice_time_limit_s 0.3\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"ATabAfterTheKey", "service_time_limit_s\t0.3\n", "service_time_limit_s", ""},
        t_DamagedLimitCase{"ATabInADamagedFile", "script_time_limit_s\t0.3\nbroken_line\n",
                           "script_time_limit_s", ""},
        t_DamagedLimitCase{"CRLFLineEnds", "service_time_limit_s 0.3\r\nselected_language en\r\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"CRLFInADamagedFile", "service_time_limit_s 0.3\r\nbroken_line\r\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{
            "AControlByteInItsLine", "broken_line\nservice_time_limit_s 0.3\x1b[2K\n", "",
            "service_time_limit_s in 'FILE' cannot be read: line 2 holds the control byte 0x1b "
            "('service_time_limit_s 0.3\\x1b[2K')"},
        // A lone carriage return or a form feed before the limit made the
        // file damaged and the limit unseen (300 s).
        t_DamagedLimitCase{"CRLineEndsAndALineAddedByEcho",
                           "selected_language en\ruse_plugins 1\rservice_time_limit_s 0.3\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"ALoneCRAfterAnLFLine",
                           "selected_language en\nuse_plugins 1\rservice_time_limit_s 0.3\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"AFormFeedBeforeIt", "use_plugins 1\fservice_time_limit_s 0.3\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"AfterAValueOfTwoWords", "x y service_time_limit_s 0.3\n", "service_time_limit_s",
                           ""},
        // Which of the two the user meant, no one can tell.
        t_DamagedLimitCase{
            "TwoReadingsThatDiffer", "x y service_time_limit_s 0.3\nservice_time_limit_s 300\n", "",
            "service_time_limit_s in 'FILE' cannot be read: line 2 gives '300', and the file read "
            "word by word gives '0.3' (line 1) ('service_time_limit_s 300')"},
        t_DamagedLimitCase{"WithoutItsValue", "service_time_limit_s\n", "",
                           "service_time_limit_s '' in 'FILE': the seconds a service-mode run may take are 0 "
                           "(no limit) or more"},
        t_DamagedLimitCase{
            "AWordBeforeACRLFLineEnd", "service_time_limit_s 3abc\r\n", "",
            "service_time_limit_s 3abc in 'FILE': the seconds a service-mode run may take are 0 "
            "(no limit) or more"},
        t_DamagedLimitCase{"AByteOrderMark", "\xef\xbb\xbfservice_time_limit_s 0.3\n", "service_time_limit_s",
                           ""},
        t_DamagedLimitCase{"AByteOrderMarkAndCRLFLineEnds",
                           "\xef\xbb\xbfservice_time_limit_s 0.3\r\nselected_language en\r\n",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"CRLineEnds", "selected_language en\rservice_time_limit_s 0.3\r",
                           "service_time_limit_s", ""},
        t_DamagedLimitCase{"ABlankBeforeTheKey", " service_time_limit_s 0.3\n", "service_time_limit_s", ""},
        t_DamagedLimitCase{"ATabBeforeTheKey", "\tservice_time_limit_s 0.3\n", "service_time_limit_s", ""},
        t_DamagedLimitCase{
            "ANoBreakSpaceForTheBlank",
            "service_time_limit_s\xc2\xa0"
            "0.3\n",
            "",
            "service_time_limit_s in 'FILE' cannot be read: line 1 holds 0xc2 0xa0 after its key, "
            "where a blank or a tab belongs ('service_time_limit_s\xc2\xa0"
            "0.3')"},
        t_DamagedLimitCase{"ANulAtTheStartOfItsLine",
                           std::string("selected_language en\n\0service_time_limit_s 0.3\n", 47), "",
                           "service_time_limit_s in 'FILE' cannot be read: line 2 holds a NUL byte "
                           "('\\0service_time_limit_s 0.3')"},
        t_DamagedLimitCase{
            "LargerThan1MiB", "service_time_limit_s 0.3\n" + std::string(1 << 20, '#'), "",
            "the per-user settings file 'FILE' cannot be read whole (it is larger than 1 MiB): a "
            "time limit it holds (service_time_limit_s, service_job_time_limit_s or "
            "script_time_limit_s) would be lost, so the run is refused"},
        t_DamagedLimitCase{"UTF16Text", utf16("service_time_limit_s 0.3\n"), "",
                           "the per-user settings file 'FILE' cannot be read whole (it is UTF-16 text, not "
                           "UTF-8): a time limit it holds"},
        t_DamagedLimitCase{"AFileThatCannotBeOpened", "", "",
                           "the per-user settings file 'FILE' cannot be read whole (it cannot be opened: Too "
                           "many levels of symbolic links): a time limit it holds",
                           true}),
    [](const ::testing::TestParamInfo<t_DamagedLimitCase> &info) { return std::string(info.param.name); });

// The window set a damaged file aside and started from the defaults, its
// limits with the rest: the next service-mode run was unbounded.  The new
// file it leaves keeps them, and the window reads them as well.
TEST(WindowLimits, ADamagedFileIsSetAsideKeepingItsLimits)
{
  TestHome home;
  const std::string file = home.write(".brivo/brivo_settings.txt", "script_time_limit_s 0.3\nbroken_line\n");
  LibOrnTest::CaptureStream err(std::cerr);
  {
    TestApplication app;
    ASSERT_TRUE(app.createWith(nullptr)) << err.text();
    EXPECT_EQ(app.m_ScriptHost->m_MaxRunSeconds, 0.3);
    // At once: a service-mode run meanwhile finds the limit too.
    EXPECT_EQ(TestHome::read(file).rfind("script_time_limit_s 0.3\n", 0), 0u);
  }
  EXPECT_EQ(TestHome::read(file + ".damaged"), "script_time_limit_s 0.3\nbroken_line\n");
  EXPECT_TRUE(contains(TestHome::read(file), "script_time_limit_s 0.3\n"));
  EXPECT_TRUE(contains(err.text(), "the defaults are used but for script_time_limit_s (line 1), kept in the "
                                   "new file, and the damaged file is kept as '" +
                                       file + ".damaged'"))
      << err.text();
}

// A file the user cannot read (mode 000) hid every limit: the run went on
// unbounded.  As root every file can be read: the program then runs as the
// user nobody, on a home folder that user owns.
TEST(ServiceModeLimits, AFileTheUserCannotReadRefusesTheRun)
{
  TestHome home;
  const std::string file = home.write(".brivo/brivo_settings.txt", "service_time_limit_s 0.3\n");
  const std::string model = home.write("model.lua", "print('the script ran')\nwhile true do end\n");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  std::vector<std::string> args = {"-s", model};
  std::string exe = BRIVO_EXE;
  if (geteuid() == 0) {
    exe = "/usr/bin/setpriv";
    if (access(exe.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "no setpriv to run the program as another user";
    }
    for (const std::string &path : {home.path(), home.brivoFolder(), file, model}) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
    }
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", BRIVO_EXE});
  }
  const t_BrivoRun run = runBrivo(args, home, std::string(), exe);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "[FATAL] the per-user settings file '" + file +
                                    "' cannot be read whole (it cannot be opened: Permission denied)"))
      << run.err;
  EXPECT_FALSE(contains(run.out + run.err, "the script ran"));
}

// The grace the program gives a bound before it ends the run, at most.
const double c_DeadlineGraceSeconds = 1.5;
// The program's start before the run's clock starts, on a loaded machine:
// the test is of a behaviour, not of speed.
const double c_StartUpAllowance = 3.0;

const char *const c_StuckCall = "smooth_voxels(to_voxel_solid(sphere(5), 0.5), 2000000000, false)";

struct t_DeadlineCase
{
  const char *name;
  const char *settings; // the per-user settings file
  const char *option;   // --job_time_limit's value ("": not given)
  const char *plugin;   // an infiller plug-in installed for the run ("": none)
  std::string script;   // model.lua, in the run's folder
  double bound;         // the bound that ends the run, seconds (0: it ends by itself)
  int status;           // the exit status
  std::string message;  // in what the run writes, once ("": no stop is reported)
  const char *output;   // the output that must exist afterwards ("": none)
};

// The message of a run stopped at its bound of `seconds` (the text the
// run's own checks give), on `line` of the case's script.
std::string runStopped(const char *seconds, int line)
{
  return std::string("[script] run stopped at its time limit of ") + seconds +
         " s (service_time_limit_s; MODEL, line " + std::to_string(line) + ")";
}

std::vector<t_DeadlineCase> deadlineCases()
{
  const std::string stuck = c_StuckCall;
  return {
      // Calls that check nothing of their own: a C loop, a GPU draw of a
      // distance field, the synthesis optimiser on the GPU.
      {"CLoop", "service_time_limit_s 1\n", "", "", "emit(cube(5, 5, 5), 0)\nlocal v = " + stuck + "\n", 1.0,
       1, runStopped("1", 2), ""},
      {"GPUDraw", "service_time_limit_s 1\n", "", "",
       "emit(cube(5, 5, 5), 0)\n"
       "local d = to_voxel_distance_field(difference{sphere(20), cube(20, 20, 20)}, 0.09, 4)\n",
       1.0, 1, runStopped("1", 2), ""},
      {"Synthesis", "service_time_limit_s 1\n", "", "",
       "emit(cube(5, 5, 5), 0)\nlocal s = synthesize(sphere(10), 'ex.png', 2.5, '')\n", 1.0, 1,
       runStopped("1", 2), ""},
      // A finalizer that the run's collection calls.
      {"Finalizer", "service_time_limit_s 1\n", "", "",
       "emit(cube(5), 0)\nlocal p = newproxy(true)\n"
       "getmetatable(p).__gc = function() " +
           stuck + " end\np = nil\ncollectgarbage()\n",
       1.0, 1, runStopped("1", 3), ""},
      // A job in a call of a plug-in, under the job's own bound: the run
      // ends with the failure the job reports, and no G-code.
      {"JobInAPlugInCall", "use_plugins 1\n", "1", "StripesStall.so",
       "emit(cube(20, 20, 4), 0)\nset_service('FilamentSlicer')\nset_setting_value('infill_type_0', "
       "'Stalling')\nrun_service('part.gcode')\n",
       1.0, 1, "[run_service] service 'FilamentSlicer' failed: the job was stopped after ", ""},
      // A last call without checks of its own (a plug-in's) that returns
      // past the bound, inside the grace: the run fails as at its bound,
      // and what it finished before the bound stays.
      {"LastCallReturnsPastTheBound", "use_plugins 1\nservice_time_limit_s 1\n", "", "LuaHello.so",
       "local s = cube(10)\nemit(s, 0)\ndump(s, 'done.stl')\nplugin_sleep(1.4)\n", 1.0, 1, runStopped("1", 4),
       "done.stl"},
      // Complete before its bound: the output stays, and the run ends well
      // even when its end runs late (a finalizer at the close).
      {"OutputCompleteBeforeTheBound", "service_time_limit_s 1\n", "", "",
       "local s = cube(10)\nemit(s, 0)\ndump(s, 'done.stl')\nlocal p = newproxy(true)\n"
       "getmetatable(p).__gc = function() " +
           stuck + " end\n",
       1.0, 0, "", "done.stl"},
      // A job stopped by the run's bound: its stop was reported three times
      // (the job's line, the service's failure and the run's error); once,
      // naming the service, and the folders made for its output go.
      {"ResinJobStoppedByTheRunsBound", "service_time_limit_s 1\n", "", "",
       "emit(sphere(30), 0)\nset_service('DLPSlicer')\nset_setting_value('z_layer_height_mm', 0.01)\n"
       "run_service('o/p/q/r.wow')\n",
       1.0, 1, "[run_service] service 'DLPSlicer' failed: " + runStopped("1", 4), ""},
      // A script waiting for a job that is not its own work: its bound
      // waits too, however long the job takes.
      {"ScriptWaitingOnAJob", "use_plugins 1\nscript_time_limit_s 0.3\n", "", "StripesSlow.so",
       "emit(cube(20, 20, 4), 0)\nset_service('FilamentSlicer')\nset_setting_value('infill_type_0', "
       "'Slow')\nrun_service('part.gcode')\n",
       0.0, 0, "", "part.gcode"},
  };
}

// One case's run, started and not waited for yet.
struct t_DeadlineRun
{
  t_DeadlineCase c;
  std::string home, folder, script;
  t_BrivoChild child;
  std::chrono::steady_clock::time_point started, ended;
  int status = -1; // exit status, 128 + signal when killed
};

std::set<std::string> entriesOf(const std::string &folder)
{
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Waits for every run at most a minute from its start, then kills it
// (without the deadline most of these would go on for minutes), and
// records the time each one ended.
void waitForAll(std::vector<std::unique_ptr<t_DeadlineRun>> &runs)
{
  const auto limit = std::chrono::seconds(60);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (const std::unique_ptr<t_DeadlineRun> &r : runs) {
      if (r->child.pid <= 0 || r->ended != std::chrono::steady_clock::time_point()) {
        continue;
      }
      int status = 0;
      if (waitpid(r->child.pid, &status, WNOHANG) == r->child.pid) {
        r->ended = std::chrono::steady_clock::now();
        r->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() - r->started > limit) {
        kill(r->child.pid, SIGKILL);
        waiting = true;
      } else {
        waiting = true;
      }
    }
    if (waiting) {
      usleep(20000);
    }
  }
}

// Calls that check no bound ran for minutes past it (a C loop still ran at
// 150 s under a bound of 3 s, a synthesis its full 132 s, a finalizer for
// ever).  Past its bound by the grace, a run ends with status 1 and the
// bound's message, whatever call it is in, with no output and no temporary
// left; a run whose output was complete before keeps it and ends well.  The
// runs go side by side.
TEST(Deadline, NoCallOutlastsTheGrace)
{
  TestHome home;
  std::vector<std::unique_ptr<t_DeadlineRun>> runs;
  for (const t_DeadlineCase &c : deadlineCases()) {
    runs.emplace_back(new t_DeadlineRun{c, home.path() + c.name + "/", "", "", {}, {}, {}});
    t_DeadlineRun &r = *runs.back();
    r.folder = r.home + "job/";
    home.write(std::string(c.name) + "/.brivo/brivo_settings.txt", c.settings);
    r.script = home.write(std::string(c.name) + "/job/model.lua", c.script);
    std::filesystem::copy_file(std::string(BRIVO_EXAMPLES_DIR) + "/surface_synthesis_exemplar.png",
                               r.folder + "ex.png");
    if (*c.plugin != '\0') {
      home.write(std::string(c.name) + "/.brivo/brivo-plugins/.keep", "");
      std::filesystem::copy_file(std::string(BRIVO_TEST_PLUGINS_DIR) + "/" + c.plugin,
                                 r.home + ".brivo/brivo-plugins/" + c.plugin);
    }
    std::vector<std::string> args;
    if (*c.option != '\0') {
      args = {"--job_time_limit", c.option};
    }
    args.push_back("-s");
    args.push_back(r.script);
    r.started = std::chrono::steady_clock::now();
    r.child = startBrivo(args, r.home, r.folder, BRIVO_EXE, r.home.substr(0, r.home.size() - 1));
  }
  waitForAll(runs);
  for (const std::unique_ptr<t_DeadlineRun> &r : runs) {
    const t_DeadlineCase &c = r->c;
    SCOPED_TRACE(c.name);
    const std::string err = TestHome::read(r->child.errFile);
    const double seconds = std::chrono::duration<double>(r->ended - r->started).count();
    EXPECT_EQ(r->status, c.status) << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    if (c.bound > 0.0) {
      EXPECT_LT(seconds, c.bound + c_DeadlineGraceSeconds + c_StartUpAllowance);
    }
    std::string message = c.message;
    const size_t model = message.find("MODEL");
    if (model != std::string::npos) {
      message.replace(model, 5, r->script);
    }
    if (!message.empty()) {
      EXPECT_EQ(occurrences(err, message), 1u) << err;
    } else {
      EXPECT_FALSE(contains(err, "stopped")) << err;
    }
    std::set<std::string> expected = {"model.lua", "ex.png"};
    if (*c.output != '\0') {
      expected.insert(c.output);
    }
    EXPECT_EQ(entriesOf(r->folder), expected);
  }
}

// A file made immutable in the exchange folder of a resin job's support
// synthesis kept the removal of that folder reading it for ever, at the
// bound's clean-up too: with a bound of 12 s the run was still going at
// 60 s.  It ends in the grace of its bound, naming the file.  The user's
// entries beside it named like the synthesis's (a file of its folders'
// form, a partial file, a folder named like an older output set aside)
// were deleted or renamed to "support-synthesis"; they stay as they were.
TEST(Deadline, AnExchangeFileThatResistsRemovalStillEndsTheRun)
{
  TestHome home;
  home.write(".brivo/brivo_settings.txt", "service_time_limit_s 3\n");
  std::string script = LibOrn::StlHelpers::loadFileIntoString(
      (std::string(BRIVO_EXAMPLES_DIR) + "/resin_supports.lua").c_str());
  // A finer grid: the synthesis is still at work at the bound.
  const std::string grid = "'max_voxelization_res', 120";
  ASSERT_NE(script.find(grid), std::string::npos);
  script.replace(script.find(grid), grid.size(), "'max_voxelization_res', 200");
  const std::string file = home.write("job/model.lua", script);
  const std::string tmp = home.path() + "tmp/";
  std::filesystem::create_directories(tmp);
  const std::string ended = LibOrnTest::endedProcessId();
  const std::set<std::string> users = {"support-synthesis.tmp-" + ended + "-gggggg",
                                       "support-synthesis.part-" + ended + "-hhhhhh",
                                       "support-synthesis.old-" + ended + "-ffffff"};
  home.write("tmp/support-synthesis.tmp-" + ended + "-gggggg", "the user's");
  home.write("tmp/support-synthesis.part-" + ended + "-hhhhhh", "the user's");
  std::filesystem::create_directories(tmp + "support-synthesis.old-" + ended + "-ffffff");
  home.write("tmp/support-synthesis.old-" + ended + "-ffffff/2p-init-out.slab.vox", "the user's");
  const char *saved = getenv("TMPDIR");
  const std::string savedTmp = saved != nullptr ? saved : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  t_BrivoChild child = startBrivo({"-s", file}, home.path(), home.path() + "job");
  if (saved != nullptr) {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_GT(child.pid, 0);
  std::string pinned;
  int status = -1;
  for (;;) {
    int s = 0;
    if (waitpid(child.pid, &s, WNOHANG) == child.pid) {
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      break;
    }
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &s, 0);
      break;
    }
    for (const std::string &name : entriesOf(tmp)) {
      if (pinned.empty() && name.rfind("support-synthesis.tmp-", 0) == 0 && users.count(name) == 0) {
        pinned = tmp + name + "/pinned";
        std::ofstream(pinned) << "";
        if (!LibOrnTest::setImmutable(pinned, true)) {
          pinned = "unsupported";
        }
      }
    }
    usleep(20000);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (pinned != "unsupported" && !pinned.empty()) {
    LibOrnTest::setImmutable(pinned, false);
  }
  if (pinned == "unsupported") {
    GTEST_SKIP() << "no file can be made immutable here";
  }
  ASSERT_FALSE(pinned.empty()) << "the synthesis never started";
  const std::string err = TestHome::read(child.errFile);
  EXPECT_EQ(status, 1) << err;
  EXPECT_LT(seconds, 3.0 + c_DeadlineGraceSeconds + c_StartUpAllowance) << err;
  const std::string folder = pinned.substr(0, pinned.size() - std::string("/pinned").size());
  EXPECT_TRUE(contains(err, "[outputs] '" + folder + "' stays: '" + pinned +
                                "' cannot be removed (Operation not permitted)"))
      << err;
  EXPECT_EQ(occurrences(err, "run stopped at its time limit of 3 s"), 1u) << err;
  EXPECT_EQ(entriesOf(folder), std::set<std::string>{"pinned"});
  std::set<std::string> expected = users;
  expected.insert(folder.substr(tmp.size()));
  EXPECT_EQ(entriesOf(tmp), expected);
  EXPECT_EQ(TestHome::read(tmp + "support-synthesis.old-" + ended + "-ffffff/2p-init-out.slab.vox"),
            "the user's");
  EXPECT_EQ(entriesOf(home.path() + "job"), std::set<std::string>{"model.lua"});
}

} // namespace
