#pragma once
// The Brivo program started as a child process (argument vector, no shell)
// with the current environment, its standard output and error captured in
// files of the test's home folder.

#include "TestHome.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

struct t_ProgramRun
{
  int status = -1;
  std::string out, err;
};

// Runs `exe` with `args`; in `folder` when it is not empty.
inline t_ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args, const TestHome &home,
                               const std::string &folder = std::string())
{
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  const std::string outFile = home.path() + "stdout.txt", errFile = home.path() + "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  pid_t pid = 0;
  t_ProgramRun r;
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
