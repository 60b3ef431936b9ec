#pragma once
// The Brivo program started as a child process (an argument vector, no
// shell) with the current environment, so with the test's HOME.  The
// including target defines BRIVO_EXE, the program's path.

#include "TestHome.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct t_BrivoRun
{
  int status = -1; // exit status, 128 + signal when killed
  std::string out, err;
};

// A Brivo started and not waited for yet.
struct t_BrivoChild
{
  pid_t pid = -1; // -1: it could not be started
  std::string outFile, errFile;
};

// Starts Brivo with `args`; standard output and error go to "stdout.txt"
// and "stderr.txt" in `logFolder` (which ends with "/").  `folder`, when not
// empty, is the program's working folder; `exe`, the program file (a link
// elsewhere reads the files beside itself); `home`, when not empty, the
// program's HOME instead of the test's.
inline t_BrivoChild startBrivo(const std::vector<std::string> &args, const std::string &logFolder,
                               const std::string &folder = std::string(), const std::string &exe = BRIVO_EXE,
                               const std::string &home = std::string())
{
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char **e = environ; *e != nullptr; ++e) {
    if (home.empty() || std::string(*e).rfind("HOME=", 0) != 0) {
      variables.push_back(*e);
    }
  }
  if (!home.empty()) {
    variables.push_back("HOME=" + home);
  }
  std::vector<char *> envp;
  for (std::string &v : variables) {
    envp.push_back(&v[0]);
  }
  envp.push_back(nullptr);
  t_BrivoChild child;
  child.outFile = logFolder + "stdout.txt";
  child.errFile = logFolder + "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, child.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    child.pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for a started Brivo to end.
inline t_BrivoRun waitBrivo(const t_BrivoChild &child)
{
  t_BrivoRun r;
  if (child.pid > 0) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = TestHome::read(child.outFile);
  r.err = TestHome::read(child.errFile);
  return r;
}

// Runs Brivo with `args` to its end (as startBrivo, with the test's HOME;
// the output files go to the home folder).
inline t_BrivoRun runBrivo(const std::vector<std::string> &args, const TestHome &home,
                           const std::string &folder = std::string(), const std::string &exe = BRIVO_EXE)
{
  return waitBrivo(startBrivo(args, home.path(), folder, exe));
}
