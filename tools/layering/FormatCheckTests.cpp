// The format check (scripts/check_format.sh) on small trees of its own: it
// finds the sources of a git checkout (untracked ones too) or of an
// unpacked archive, leaves build trees out, and never passes on nothing.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char *const c_Unformatted = "int  f( ){return 1;}\n";
const char *const c_Formatted = "int g();\n";

class FormatCheck : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // GTEST_SKIP returns from here, before m_Root is set; TearDown still runs and finds it empty.
    if (std::system("command -v clang-format >/dev/null && command -v git >/dev/null") != 0) {
      GTEST_SKIP() << "clang-format or git is not installed";
    }
    // The process id keeps runs at the same time apart, and the test's name keeps the tests of one
    // process apart.
    m_Root = fs::temp_directory_path() / ("brivo_format_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_Root);
    fs::create_directories(m_Root / "scripts");
    const fs::path sources(BRIVO_SOURCE_ROOT);
    // The copy keeps its place under scripts/, because check() starts it by that path from m_Root.
    fs::copy_file(sources / "scripts/check_format.sh", m_Root / "scripts/check_format.sh");
    fs::copy_file(sources / ".clang-format", m_Root / ".clang-format");
  }
  void TearDown() override
  {
    if (!m_Root.empty()) {
      fs::remove_all(m_Root);
    }
  }

  void write(const std::string &file, const std::string &text)
  {
    const fs::path p = m_Root / file;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Runs `command` in the tree; its exit status, with what it printed.
  int run(const std::string &command, std::string &output)
  {
    // The redirection belongs to `command` alone and puts its error output into the same pipe, so
    // the tests can look for messages on either stream.
    const std::string line = "cd '" + m_Root.string() + "' && " + command + " 2>&1";
    FILE *pipe = ::popen(line.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    output.clear();
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
      output += buffer;
    }
    // Without a pipe the status is -1, which WIFEXITED does not take for a normal exit, so run()
    // gives -1; a shell ended by a signal gives -1 too. Neither can be mistaken for the 0 or 1 the
    // tests expect.
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int check(std::string &output) { return run("bash scripts/check_format.sh", output); }
  // The check names `file` alone; formatted, it passes on `count` files.
  void expectOnlyThisOneRefused(const std::string &file, int count)
  {
    std::string output;
    EXPECT_EQ(check(output), 1) << output;
    // Drops the first line and compares all the rest, so a second refused file fails the test as
    // surely as a missing one.
    EXPECT_EQ(output.substr(output.find('\n') + 1), "  " + file + "\n") << output;
    write(file, c_Formatted);
    EXPECT_EQ(check(output), 0) << output;
    // `count` includes `file` itself, which is still there, now formatted.
    EXPECT_EQ(output, "[format] " + std::to_string(count) + " files as .clang-format has them\n");
  }
  void git(const std::string &args)
  {
    std::string output;
    ASSERT_EQ(run("git " + args, output), 0) << output;
  }

  fs::path m_Root;
};

TEST_F(FormatCheck, FindingNoSourceFailsInAndOutsideAGitCheckout)
{
  std::string output;
  EXPECT_EQ(check(output), 1) << output;
  EXPECT_NE(output.find("no C++ source found"), std::string::npos) << output;
  git("init -q");
  EXPECT_EQ(check(output), 1) << output;
  EXPECT_NE(output.find("no C++ source found"), std::string::npos) << output;
}

// Each file in a folder to be left out is unformatted, so checking one of them would add a name to
// the refused list. The 2 files counted are src/bad.cpp and src/good.h.
TEST_F(FormatCheck, OutsideAGitCheckoutEverySourceButBuildTreesIsChecked)
{
  write("src/bad.cpp", c_Unformatted);
  write("src/good.h", c_Formatted);
  write("build/gen.cpp", c_Unformatted);
  write("build-debug/gen.cpp", c_Unformatted);
  // Nothing in the name "out" tells of a build tree; in this test the CMakeCache.txt is the only
  // sign of it.
  write("out/CMakeCache.txt", "");
  write("out/gen.cpp", c_Unformatted);
  write("third_party/lib.c", c_Unformatted);
  write(".cache/x.cpp", c_Unformatted);
  expectOnlyThisOneRefused("src/bad.cpp", 2);
}

TEST_F(FormatCheck, InAGitCheckoutUntrackedSourcesAreCheckedButNotIgnoredOnes)
{
  git("init -q");
  write(".gitignore", "/build/\n");
  write("src/good.h", c_Formatted);
  write("src/gone.cpp", c_Formatted);
  git("add .gitignore src");
  // The file stays in git's index but is gone from the disk: it must neither fail the check nor be
  // counted. That leaves src/good.h and the untracked src/new.cpp, 2 files.
  fs::remove(m_Root / "src/gone.cpp");
  write("src/new.cpp", c_Unformatted);
  write("build/gen.cpp", c_Unformatted);
  // .gitignore covers only build/, so out/ has to be left out for its CMakeCache.txt in a checkout
  // as well.
  write("out/CMakeCache.txt", "");
  write("out/gen.cpp", c_Unformatted);
  expectOnlyThisOneRefused("src/new.cpp", 2);
}

} // namespace
