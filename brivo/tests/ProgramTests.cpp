// The Brivo program itself, started as a child process with its own HOME:
// exit statuses and messages of the command line, and the bundled example.

#include "TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct t_Result
{
  int status = -1;
  std::string out, err;
};

// Runs Brivo with `args` and the current environment (HOME is the test's).
t_Result runBrivo(const std::vector<std::string> &args, const TestHome &home)
{
  std::vector<std::string> all = {BRIVO_EXE};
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
  pid_t pid = 0;
  t_Result r;
  if (posix_spawn(&pid, BRIVO_EXE, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = TestHome::read(outFile);
  r.err = TestHome::read(errFile);
  return r;
}

TEST(Program, CommandLineStops)
{
  TestHome home;
  t_Result none = runBrivo({"-s"}, home);
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "[FATAL] service mode requires a lua script"));
  t_Result missing = runBrivo({"-s", "missing.lua"}, home);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "[FATAL] script file 'missing.lua' does not exists"));
  t_Result version = runBrivo({"--version"}, home);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(contains(version.out, "2.5.3"));
  t_Result help = runBrivo({"--help"}, home);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "Use service mode (no UI, service lua functions enabled)."));
}

TEST(Program, BundledExampleRunsInServiceMode)
{
  TestHome home;
  t_Result r = runBrivo({"-s", std::string(BRIVO_EXAMPLES_DIR) + "/first_model.lua"}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[Application] scipt execution finished"));
  EXPECT_TRUE(contains(r.err, "[lua] box: "));
  EXPECT_TRUE(contains(TestHome::read(home.brivoFolder() + "brivo_settings.txt"), "selected_language "));
}

} // namespace
