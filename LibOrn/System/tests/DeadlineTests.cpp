// The deadline of a bounded run: a process the watchdog ends (the probe
// program), with the temporaries under way that it removes.

#include "LibOrn/System/StlHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct t_ProbeCase
{
  const char *scenario;
  int status;
  const char *message;    // what the probe writes on standard error, all of it
  double earliest;        // seconds after its start before which it may not end
  bool leftovers;         // its temporaries stay (it ended by itself)
  const char *older = ""; // a file that must hold "older\n" afterwards ("": none)
};

// One probe started and not waited for yet.
struct t_Probe
{
  t_ProbeCase c;
  LibOrnTest::TempFolder folder, logs;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
};

// A deadline ends the process whatever it does, writes the message of the
// bound that passed unless the run's end is known, removes the temporaries
// under way (a file, a folder with its content) and the folders made for an
// output that has not landed, keeps the output renamed
// into place before it and the user's files, and ends with status 1 (0 for
// a run that completed).  The probes run side by side.
TEST(Deadline, EndsTheProcessWhateverItDoes)
{
  // The probe's bounds are 0.2 s, its grace 1 s, of which the end takes
  // the last quarter.
  const double ending = 0.2 + 1.0 * 0.75;
  const t_ProbeCase cases[] = {
      {"stuck", 1, "the run stopped at its bound\n", ending, false},
      {"completed", 0, "", ending, false},
      // The script returned past its bound, inside the grace: the run was
      // taken as complete and ended well.
      {"late", 1, "the run ended past its bound\n", ending, false},
      {"failed", 1, "", ending, false},
      {"job", 1, "the job stopped after 4 tenths\n", ending, false},
      // A bound suspended while its run waits ends later by the wait.
      {"waiting", 1, "the run stopped after its wait\n", ending + 1.0, false},
      {"disarmed", 7, "", 1.0, true},
      // The outputs of a call that is not over are taken away again, with
      // the folders made for them, and the older output comes back.
      {"held", 1, "the run stopped at its bound\n", ending, false, "kept.txt"},
  };
  std::vector<std::unique_ptr<t_Probe>> probes;
  for (const t_ProbeCase &c : cases) {
    probes.emplace_back(new t_Probe{c, {}, {}, -1, {}});
    t_Probe &p = *probes.back();
    p.folder.write("notes.txt", "the user's\n");
    std::string exe = DEADLINE_PROBE_PATH, folder = p.folder.path(), scenario = c.scenario;
    char *argv[] = {&exe[0], &folder[0], &scenario[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (p.logs / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    p.started = std::chrono::steady_clock::now();
    EXPECT_EQ(posix_spawn(&p.pid, exe.c_str(), &actions, nullptr, argv, environ), 0) << c.scenario;
    posix_spawn_file_actions_destroy(&actions);
  }
  for (const std::unique_ptr<t_Probe> &p : probes) {
    SCOPED_TRACE(p->c.scenario);
    int status = 0;
    ASSERT_EQ(waitpid(p->pid, &status, 0), p->pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - p->started).count();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), p->c.status);
    const std::string err = LibOrn::StlHelpers::loadFileIntoString((p->logs / "stderr.txt").c_str());
    if (std::string(p->c.scenario) == "job") {
      // The seconds the job ran, at least its bound and most of the grace.
      EXPECT_EQ(err.rfind("the job stopped after ", 0), 0u) << err;
      EXPECT_GE(std::atoi(err.c_str() + std::strlen("the job stopped after ")), 4) << err;
    } else {
      EXPECT_EQ(err, p->c.message);
    }
    EXPECT_GE(seconds, p->c.earliest - 0.05);
    // Not a speed figure: the probe's loop would run a minute.
    EXPECT_LT(seconds, p->c.earliest + 5.0);
    std::vector<std::string> expected = {"done.txt", "notes.txt"};
    if (*p->c.older != '\0') {
      expected.insert(expected.begin() + 1, p->c.older);
      EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((p->folder / p->c.older).c_str()), "older\n");
    }
    const std::vector<std::string> found = LibOrnTest::namesIn(p->folder.path());
    if (p->c.leftovers) {
      EXPECT_EQ(found.size(), 5u);
      continue;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((p->folder / "done.txt").c_str()), "complete\n");
    EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((p->folder / "notes.txt").c_str()), "the user's\n");
  }
}

// An entry of an output under way that resists removal (an immutable
// file) kept the deadline's removal reading its folder for ever, so that
// the run never ended.  The run ends in the grace all the same, naming the
// entry, and the rest goes.
TEST(Deadline, AnEntryThatResistsRemovalStillEndsTheRun)
{
  LibOrnTest::TempFolder folder, logs;
  std::string exe = DEADLINE_PROBE_PATH, path = folder.path(), scenario = "pinned";
  char *argv[] = {&exe[0], &path[0], &scenario[0], nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, (logs / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = -1;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::string> names = LibOrnTest::namesIn(folder.path());
  std::string pinned;
  for (const std::string &n : names) {
    if (n.rfind("layers.tmp-", 0) == 0) {
      pinned = folder / (n + "/pinned");
    }
  }
  if (!pinned.empty()) {
    LibOrnTest::setImmutable(pinned, false); // what stays is the test's to clear
  }
  ASSERT_TRUE(WIFEXITED(status)) << "still running after " << seconds << " s";
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no file can be made immutable here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(seconds, 0.2 + 1.0 + 5.0); // not a speed figure: it ran for ever
  const std::string err = LibOrn::StlHelpers::loadFileIntoString((logs / "stderr.txt").c_str());
  ASSERT_FALSE(pinned.empty()) << err;
  const std::string folderUnderWay = pinned.substr(0, pinned.size() - std::strlen("/pinned"));
  EXPECT_EQ(err, "the run stopped at its bound\n\033[33m[outputs] '" + folderUnderWay + "' stays: '" +
                     pinned + "' cannot be removed (Operation not permitted)\033[37m\n");
  EXPECT_EQ(LibOrnTest::namesIn(folderUnderWay), std::vector<std::string>{"pinned"});
  EXPECT_EQ(names.size(), 2u); // done.txt and the folder
}

} // namespace
