// The deadline of a bounded run: a process the watchdog ends (the probe
// program), with the temporaries under way that it removes.

#include "LibOrn/System/StlHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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
  const char *message; // what the probe writes on standard error, all of it
  double earliest;     // seconds after its start before which it may not end
  bool leftovers;      // its temporaries stay (it ended by itself)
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
// under way (a file, a folder with its content), keeps the output renamed
// into place before it and the user's files, and ends with status 1 (0 for
// a run that completed).  The probes run side by side.
TEST(Deadline, EndsTheProcessWhateverItDoes)
{
  const t_ProbeCase cases[] = {
      {"stuck", 1, "the run stopped at its bound\n", 0.5, false},
      {"completed", 0, "", 0.5, false},
      // The script returned past its bound, inside the grace: the run was
      // taken as complete and ended well.
      {"late", 1, "the run ended past its bound\n", 0.5, false},
      {"failed", 1, "", 0.5, false},
      {"job", 1, "the job stopped after 5 tenths\n", 0.5, false},
      // A bound suspended while its run waits ends later by the wait.
      {"waiting", 1, "the run stopped after its wait\n", 1.5, false},
      {"disarmed", 7, "", 1.0, true},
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
      // The seconds the job ran, at least its bound and the grace.
      EXPECT_EQ(err.rfind("the job stopped after ", 0), 0u) << err;
      EXPECT_GE(std::atoi(err.c_str() + std::strlen("the job stopped after ")), 5) << err;
    } else {
      EXPECT_EQ(err, p->c.message);
    }
    EXPECT_GE(seconds, p->c.earliest - 0.05);
    // Not a speed figure: the probe's loop would run a minute.
    EXPECT_LT(seconds, p->c.earliest + 5.0);
    const std::vector<std::string> expected = {"done.txt", "notes.txt"};
    const std::vector<std::string> found = LibOrnTest::namesIn(p->folder.path());
    if (p->c.leftovers) {
      EXPECT_EQ(found.size(), 4u);
      continue;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((p->folder / "done.txt").c_str()), "complete\n");
    EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((p->folder / "notes.txt").c_str()), "the user's\n");
  }
}

} // namespace
