// The loader's start-up report, its exit statuses and its lazy stubs, seen
// from outside through the vorl_probe program (each case needs a fresh
// process: vorlInit acts once per process and ends it on failure).

#include "vorl/tests/ProgramNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Runs vorl_probe in a child process for each case and compares its exit status, standard output
// and standard error with expected text. runProbe() gathers the three into a t_Run; lines() and
// find() then turn the error text into line positions, while other cases compare the raw text, a
// block of it or its tail. The wording, order and blank lines of the loader's messages are
// therefore fixed by these tests. Runs share no loader state: a case steers the probe by its
// arguments and, for profiles, by a file. The child receives this process's environment through
// environ.
extern char **environ;

namespace {

struct t_Run
{
  // Stays -1 when the probe could not be started or was ended by a signal. A probe that calls
  // exit(-1) shows up as 255, since the parent sees only the low eight bits.
  int status = -1; // exit status as the parent sees it
  std::string out;
  std::string err;
};

std::string readAll(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

t_Run runProbe(const std::vector<std::string> &args)
{
  // A writable array, because mkstemp() replaces the six X characters in place; the resulting name
  // is used again for reading and unlinking.
  char outPath[] = "/tmp/vorl_probe_outXXXXXX";
  char errPath[] = "/tmp/vorl_probe_errXXXXXX";
  int outFd = mkstemp(outPath);
  int errFd = mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<std::string> all = {VORL_PROBE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) {
    // These pointers lead into the strings of 'all', which must neither change nor go away before
    // the spawn.
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  t_Run run;
  pid_t pid;
  if (posix_spawn(&pid, VORL_PROBE_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Waiting comes before reading, so the files hold all that the probe wrote. As the output goes
    // to files and not pipes, the child cannot block on a reader that is still waiting for it.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  run.out = readAll(outPath);
  run.err = readAll(errPath);
  unlink(outPath);
  unlink(errPath);
  return run;
}

// Three lines, so in the split report they take indexes 0 to 2 and the vendor line is at 3.
const char *c_Header = "-=-=-=-=-=-=-=-=-=-=-=-=-\n      vorl v1.96\n-=-=-=-=-=-=-=-=-=-=-=-=-\n";

// The names the probe registers, in report (byte-wise) order, with the ones
// it requires: the program's, and GL_ARB_texture_float, which its second
// unit requires.
const std::vector<std::pair<std::string, bool>> c_Registered = []() {
  // A copy, so the flags changed below do not reach the shared list. programNames() builds that
  // list on its first call, which lets this initializer run before main() whatever the order of
  // the units.
  std::vector<std::pair<std::string, bool>> names = VorlTest::programNames();
  for (auto &n : names) {
    n.second = n.second || n.first == "GL_ARB_texture_float";
  }
  return names;
}();

std::vector<std::string> lines(const std::string &text)
{
  std::vector<std::string> result;
  std::stringstream ss(text);
  // getline() drops the newline and yields nothing after a final one, but keeps empty lines:
  // "a\n\n" gives "a" and "".
  for (std::string l; std::getline(ss, l);) {
    result.push_back(l);
  }
  return result;
}

// Index of the first line equal to 'line', or -1.
int find(const std::vector<std::string> &ls, const std::string &line)
{
  for (size_t i = 0; i < ls.size(); ++i) {
    if (ls[i] == line) {
      return int(i);
    }
  }
  return -1;
}

} // namespace

TEST(VorlReport, ListsEveryRegisteredNameOnceInOrderWithRequiredFlags)
{
  t_Run run = runProbe({});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.err.compare(0, strlen(c_Header), c_Header), 0) << run.err;
  std::vector<std::string> ls = lines(run.err);
  // Guards the indexing in the loop: with 32 names this asks for at least 39 lines, and the last
  // name is read at index 7 + 31 = 38.
  ASSERT_GE(ls.size(), 6u + c_Registered.size() + 1);
  EXPECT_EQ(ls[3].compare(0, 17, "Vendor   string: "), 0);
  EXPECT_EQ(ls[4].compare(0, 17, "Renderer string: "), 0);
  EXPECT_EQ(ls[5].compare(0, 17, "Version  string: "), 0);
  ASSERT_EQ(ls[6], "-> initializing extensions");
  std::regex tag("^\\[( OK |FAIL)\\] (.*)$");
  for (size_t i = 0; i < c_Registered.size(); ++i) {
    const std::string &line = ls[7 + i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, tag)) << line;
    std::string expected = c_Registered[i].first + (c_Registered[i].second ? " (required)" : "");
    EXPECT_EQ(m[2].str(), expected);
    // An optional name may be OK or FAIL, depending on the driver; a required one must be OK, or
    // the probe would not have ended with status 0.
    if (c_Registered[i].second) {
      EXPECT_EQ(m[1].str(), " OK ") << line;
    }
  }
  // A name its units request twice is still listed once; the report ends
  // with a dash line and an empty line.
  EXPECT_EQ(ls.size(), 7 + c_Registered.size() + 2);
  // 27 is the dash line's 25 characters and two newlines.
  EXPECT_EQ(run.err.substr(run.err.size() - 27), "-=-=-=-=-=-=-=-=-=-=-=-=-\n\n");
  // llvmpipe has no mesh shaders: the optional name fails without stopping.
  EXPECT_NE(find(ls, "[FAIL] GL_NV_mesh_shader"), -1);
  EXPECT_NE(find(ls, "[ OK ] GL_ARB_sync (required)"), -1);
}

TEST(VorlReport, MissingRequiredEntryPointStopsWithStatusMinusOne)
{
  // The probe's resolver returns null for this one name and passes the others on, so the context
  // is real and GL_VERSION_3_0 fails for want of a single entry point.
  t_Run run = runProbe({"--hide", "glBindVertexArray"});
  EXPECT_EQ(run.status, 255);
  std::vector<std::string> ls = lines(run.err);
  EXPECT_NE(find(ls, "[FAIL] GL_VERSION_3_0 (required)"), -1) << run.err;
  const std::string tail = "Failed to load at least one required extension !\n\n";
  ASSERT_GE(run.err.size(), tail.size());
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
}

TEST(VorlReport, WithoutContextStopsWithItsMessage)
{
  t_Run run = runProbe({"--no-context"});
  EXPECT_EQ(run.status, 255);
  // Compares the whole stream: the header comes first, and no vendor line or name report may come
  // between it and the message.
  EXPECT_EQ(run.err, std::string(c_Header) + "OpenGL should be initialized before calling vorlInit() !\n\n");
}

TEST(VorlReport, SecondInitAndInitAfterShutdownPrintNothing)
{
  t_Run run = runProbe({"--init-twice"});
  EXPECT_EQ(run.status, 0);
  // Between the two markers the probe calls vorlInit(), vorlShutdown() and vorlInit() again;
  // adjacent markers mean that none of them printed.
  EXPECT_NE(run.err.find("<second>\n</second>\n"), std::string::npos) << run.err;
}

TEST(VorlReport, DriverWithoutGetStringiFallsBackOnTheExtensionString)
{
  // A core context refuses glGetString(GL_EXTENSIONS): names without entry
  // points are then not advertised, so the required GL_ARB_sync fails.
  t_Run run = runProbe({"--hide", "glGetStringi"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(find(lines(run.err), "[FAIL] GL_ARB_sync (required)"), -1) << run.err;
}

TEST(VorlQueries, AnswerPerNameAfterStartUp)
{
  t_Run run = runProbe({"--query", "GL_ARB_sync", "--query", "GL_NV_mesh_shader", "--query",
                        "GL_KHR_not_registered", "--query", "GL_ARB_clear_buffer_object"});
  ASSERT_EQ(run.status, 0) << run.err;
  // One line per query, in argument order. "available" is 1 for a loaded name, 0 for a registered
  // one that did not load and -1 for an unregistered one; the probe itself reduces the driver's
  // answer to 0 or 1.
  EXPECT_EQ(run.out, "GL_ARB_sync available 1 devl 0 driver 1\n"
                     "GL_NV_mesh_shader available 0 devl 2 driver 0\n"
                     "GL_KHR_not_registered available -1 devl -1 driver 0\n"
                     "GL_ARB_clear_buffer_object available 1 devl 0 driver 1\n");
}

TEST(VorlQueries, QueryBeforeStartUpIsABugReport)
{
  t_Run run = runProbe({"--query-before-init", "GL_ARB_sync"});
  EXPECT_EQ(run.status, 255);
  // The whole stream again: the probe ends inside the query, before it opens a window or prints
  // the loader's header.
  EXPECT_EQ(run.err, "vorL - FATAL ERROR (1) - please send a bug report\n");
}

TEST(VorlDevl, UnadvertisedExtensionWithEntryPointsIsADevelopmentVersion)
{
  // Without --devl this name answers "available 0"; with it the name counts as available although
  // one entry point is hidden, and the gap is only warned about.
  t_Run run = runProbe({"--devl", "--hide", "glDrawMeshTasksIndirectNV", "--query", "GL_NV_mesh_shader"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> ls = lines(run.err);
  int warning =
      find(ls, "       WARNING - GL_NV_mesh_shader - glDrawMeshTasksIndirectNV not in this driver !");
  int report = find(ls, "[DEVL] GL_NV_mesh_shader");
  // find() gives -1 for an absent line, which is less than a real index, so without this check a
  // missing warning would pass the order test below.
  EXPECT_NE(warning, -1) << run.err;
  EXPECT_NE(report, -1) << run.err;
  EXPECT_LT(warning, report); // warnings are written at once, the report at the end
  EXPECT_EQ(run.out, "GL_NV_mesh_shader available 1 devl 2 driver 0\n");
}

class VorlProfile : public ::testing::Test
{
protected:
  void write(const std::string &text)
  {
    std::ofstream f(m_Path, std::ios::binary);
    // The stream is flushed and closed when write() returns, so the probe started afterwards reads
    // the complete file.
    f << text;
  }
  void TearDown() override { unlink(m_Path.c_str()); }
  // Relative to the working directory, with the process id in it so that test processes running
  // side by side do not overwrite each other's profile.
  std::string m_Path = "vorl_test_profile_" + std::to_string(getpid()) + ".txt";
};

TEST_F(VorlProfile, UnlistedLoadedNameIsDisabled)
{
  // The profile lists every name that loads on this driver but one.
  std::string names;
  // The names come from a run without a profile, so the list fits whatever driver is present.
  // lines() returns copies, which outlive the temporary t_Run.
  for (const std::string &l : lines(runProbe({}).err)) {
    if (l.compare(0, 7, "[ OK ] ") == 0 && l != "[ OK ] GL_ARB_shader_objects") {
      std::string name = l.substr(7);
      // Cuts off the flag: "GL_ARB_sync (required)" becomes "GL_ARB_sync". Without a space find()
      // gives npos and the whole name is kept.
      names += name.substr(0, name.find(' ')) + "\n";
    }
  }
  write("# test profile\n\n" + names);
  t_Run run = runProbe({"--profile", m_Path, "--query", "GL_ARB_shader_objects"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The loader echoes the profile's comment line between the dash lines, but neither its blank
  // line nor its names.
  std::string block = "\n-=-=-=-=-=-=-=-=-=-=-=-=-\n  Using profile " + m_Path +
                      "\n-=-=-=-=-=-=-=-=-=-=-=-=-\n# test profile\n-=-=-=-=-=-=-=-=-=-=-=-=-\n\n\n";
  EXPECT_NE(run.err.find(block), std::string::npos) << run.err;
  EXPECT_NE(find(lines(run.err), "[XXXX] GL_ARB_shader_objects"), -1) << run.err;
  // The driver still offers the extension; it is the profile that makes it unavailable.
  EXPECT_EQ(run.out, "GL_ARB_shader_objects available 0 devl 0 driver 1\n");
}

TEST_F(VorlProfile, OnlyCommentsPutNoProfileInForce)
{
  write("# nothing but comments\n#\n\n");
  t_Run run = runProbe({"--profile", m_Path});
  ASSERT_EQ(run.status, 0) << run.err;
  // Had the file counted as a profile, this unlisted name would be reported as [XXXX].
  EXPECT_NE(find(lines(run.err), "[ OK ] GL_ARB_shader_objects"), -1) << run.err;
}

TEST_F(VorlProfile, ListedNameThatDoesNotLoadStopsTheProgram)
{
  // The program itself treats GL_NV_mesh_shader as optional; being listed in a profile is what
  // makes its failure fatal.
  write("GL_NV_mesh_shader\nGL_ARB_sync\n");
  t_Run run = runProbe({"--profile", m_Path});
  EXPECT_EQ(run.status, 255);
  std::string tail = "[FAIL] GL_NV_mesh_shader\nCannot fully support profile " + m_Path +
                     " : Extension GL_NV_mesh_shader not supported.\n\n";
  ASSERT_GE(run.err.size(), tail.size());
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
}

TEST(VorlProfileFile, UnreadableProfileGivesTheBlockWithoutNames)
{
  t_Run run = runProbe({"--profile", "/nonexistent/profile.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing stands between the two dash lines, and the start-up goes on as without a profile.
  EXPECT_NE(
      run.err.find("  Using profile "
                   "/nonexistent/profile.txt\n-=-=-=-=-=-=-=-=-=-=-=-=-\n-=-=-=-=-=-=-=-=-=-=-=-=-\n\n\n"),
      std::string::npos);
  EXPECT_NE(find(lines(run.err), "[ OK ] GL_ARB_sync (required)"), -1);
}

TEST(VorlStub, FirstCallLoadsTheVersionOnceAndForwards)
{
  t_Run run = runProbe({"--call-gl20"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The probe makes four GL 2.0 calls, yet its closing marker follows the first call's two lines
  // directly, so the later ones load nothing. GL_VERSION_2_0 is not among the registered names,
  // which leaves the loading to the stub.
  std::string stub = "vorL - loading extension GL_VERSION_2_0 (triggered by glCreateProgram)\n"
                     "[ OK ] GL_VERSION_2_0 (required)\n<gl20 done>\n";
  EXPECT_NE(run.err.find(stub), std::string::npos) << run.err;
}

TEST(VorlStub, EntryPointThatCannotLoadStopsTheProgram)
{
  // The hidden entry point is not the one called first: glCreateProgram loads the whole version,
  // so the missing glUseProgram already stops the program there and "<gl20 done>" is never
  // printed.
  t_Run run = runProbe({"--call-gl20", "--hide", "glUseProgram"});
  EXPECT_EQ(run.status, 255);
  std::string tail = "vorL - loading extension GL_VERSION_2_0 (triggered by glCreateProgram)\n"
                     "[FAIL] GL_VERSION_2_0 (required)\n";
  ASSERT_GE(run.err.size(), tail.size());
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
}

// A program may start without a context: the first requireContext(), or
// the first call through an unresolved pointer, creates it, once; the call
// then goes on with the real entry point.  A creation given up never runs;
// one that fails is tried again by the next use.
struct t_DeferredCase
{
  const char *name;
  std::vector<std::string> args;
  // Counts successes only. In AfterAFailure the first request throws before "<created>" is printed
  // and the second succeeds, giving 1; in Required the second request finds the context already
  // made.
  int creations;
  const char *before; // "<created>" comes before this line (null: no check)
};

class VorlDeferred : public ::testing::TestWithParam<t_DeferredCase>
{
};

TEST_P(VorlDeferred, CreatesTheContextOnFirstUseOnly)
{
  const t_DeferredCase &c = GetParam();
  std::vector<std::string> args = {"--deferred"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  t_Run run = runProbe(args);
  ASSERT_EQ(run.status, 0) << run.err;
  size_t n = 0;
  for (size_t at = run.err.find("<created>"); at != std::string::npos;
       at = run.err.find("<created>", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, size_t(c.creations)) << run.err;
  if (c.before != nullptr) {
    EXPECT_LT(run.err.find("<created>"), run.err.find(c.before)) << run.err;
  }
  // Holds for each case, because the creation has either succeeded or been cancelled by the time
  // the probe ends.
  EXPECT_NE(run.err.find("<pending 0>"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorlDeferred,
    ::testing::Values(t_DeferredCase{"Required", {"--require", "--require"}, 1, "<required>"},
                      t_DeferredCase{"ByTheFirstStub", {"--call-gl20"}, 1, "<gl20 done with a program>"},
                      t_DeferredCase{"RequiredThenStub", {"--require", "--call-gl20"}, 1, "<required>"},
                      t_DeferredCase{"GivenUp", {"--cancel", "--require"}, 0, nullptr},
                      // A creation that fails stays pending: the next use tries again.
                      t_DeferredCase{
                          "AfterAFailure", {"--fail-first", "--require", "--require"}, 1, "<required>"}),
    [](const ::testing::TestParamInfo<t_DeferredCase> &i) { return std::string(i.param.name); });
