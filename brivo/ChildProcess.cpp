/*
 * Spawns a program, optionally captures its standard output through a pipe, and reads that pipe to
 * its end before waiting, since a child blocked on a full pipe would never exit.
 */
#include "brivo/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int runChildProcess(const std::vector<std::string> &arguments, std::string *output, size_t maxOutput)
{
  if (arguments.empty() || arguments[0].empty()) {
    return -1;
  }
  std::vector<char *> argv;
  for (const std::string &a : arguments) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    // The parent's copy of the write end must be closed, or read would never report end of file.
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n <= 0) {
          break;
        }
        // Bytes already in *output count towards the limit: with maxOutput 10 and 8 bytes held, a
        // read of 5 keeps 2.
        const size_t room = maxOutput > output->size() ? maxOutput - output->size() : 0;
        output->append(buffer, std::min(room, size_t(n)));
      }
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // A child killed by signal 9 gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
