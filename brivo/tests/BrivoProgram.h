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

// Runs Brivo with `args`; standard output and error go through files in the
// home folder.  `folder`, when not empty, is the program's working folder;
// `exe`, the program file (a link elsewhere reads the files beside itself).
inline t_BrivoRun runBrivo(const std::vector<std::string> &args, const TestHome &home,
                           const std::string &folder = std::string(), const std::string &exe = BRIVO_EXE)
{
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  std::string outFile = home.path() + "stdout.txt", errFile = home.path() + "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  pid_t pid = 0;
  t_BrivoRun r;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = TestHome::read(outFile);
  r.err = TestHome::read(errFile);
  return r;
}
