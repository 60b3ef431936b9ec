// The time bounds of a service-mode run: they hold inside the long calls a
// script makes, at the end of the run, and for any limit the user gives.

#include "TestHome.h"
#include "TestServices.h"

#include "libcsgtree/CSGTree_tessellated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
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
  const char *bound;  // service_time_limit_s, in seconds
  const char *script; // a scene, then the long call
  const char *error;  // in what the run writes
  const char *output; // what the call would write ("": nothing)
  bool mesh = false;  // the script loads big.off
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
        // The file was left on disk by a run that failed.
        t_LongCallCase{"Dump", "0.05",
                       "set_tesselation_factor(50)\nlocal s = sphere(10)\nemit(s, 0)\ndump(s, 'x.stl')\n",
                       BRIVO_STOPPED_AT("0.05"), "x.stl"}),
    [](const ::testing::TestParamInfo<t_LongCallCase> &info) { return std::string(info.param.name); });

#undef BRIVO_STOPPED_AT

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
                                         // A key written empty is absent; an empty option is given.
                                         t_LimitText{"Empty", "", 0.0, c_Refused},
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

} // namespace
