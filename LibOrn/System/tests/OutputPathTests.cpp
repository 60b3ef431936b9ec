// Output names of scripts and the places outputs may take: names that lead
// out of the script's folder, names whose owner is not a regular file, and
// folders replaced only by a complete folder.

#include "LibOrn/System/OutputPath.h"

#include "LibOrn/Errors/Fatal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace File = LibOrn::System::File;

namespace {

std::vector<std::string> namesIn(const std::string &folder)
{
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") {
      names.push_back(n);
    }
  }
  if (d != nullptr) {
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool isSliceFile(const std::string &name)
{
  return name.rfind("slice_", 0) == 0;
}

// A script folder with a sub-folder, a link to it, and a link that leads out.
class ScriptFolder : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(mkdir((m_Dir / "outside").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(script().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((script() + "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink((m_Dir / "outside").c_str(), (script() + "out").c_str()), 0);
    ASSERT_EQ(symlink("sub", (script() + "inlink").c_str()), 0);
    ASSERT_EQ(symlink((m_Dir / "outside/x.gcode").c_str(), (script() + "dangling.gcode").c_str()), 0);
  }
  std::string script() const { return m_Dir / "script/"; }
  // The script folder's canonical name (TMPDIR may hold links).
  std::string base() const
  {
    char *real = realpath(script().c_str(), nullptr);
    const std::string s = real != nullptr ? real : "";
    free(real);
    return s;
  }

  LibOrnTest::TempFolder m_Dir;
};

struct t_NameCase
{
  const char *name;
  bool confined;
  const char *refusal;  // expected start of the refusal; null: accepted
  const char *resolved; // accepted: the path below the script folder ("" for the folder itself)
};

} // namespace

TEST_F(ScriptFolder, OutputNamesStayInsideTheScriptFolderUnlessUnconfined)
{
  const t_NameCase cases[] = {
      {"", true, "no output name given", nullptr},
      {"", false, "no output name given", nullptr},
      {"../x", true, "'..' leads outside the script's folder", nullptr},
      {"sub/../../x.gcode", true, "'..' leads outside", nullptr},
      {"/dev/full", true, "an absolute path leads outside", nullptr},
      {"out/x.gcode", true, "a symbolic link leads outside", nullptr},
      {"out", true, "a symbolic link leads outside", nullptr},
      {"dangling.gcode", true, nullptr, "dangling.gcode"}, // the writer refuses to replace a link
      {"x.gcode", true, nullptr, "x.gcode"},
      {"sub/./a/../x.gcode", true, nullptr, "sub/x.gcode"},
      {"inlink/x.gcode", true, nullptr, "inlink/x.gcode"},
      {".", true, nullptr, ""},
      {"~/.brivo/brivo_settings.txt", true, nullptr, "~/.brivo/brivo_settings.txt"}, // '~' is a plain name
      {"../x", false, nullptr, "../x"},
  };
  for (const t_NameCase &c : cases) {
    const File::t_OutputName r = File::resolveOutputName(script(), c.name, c.confined);
    if (c.refusal != nullptr) {
      EXPECT_EQ(r.refusal.rfind(c.refusal, 0), 0u) << "'" << c.name << "': " << r.refusal;
      EXPECT_TRUE(r.path.empty()) << c.name;
    } else {
      EXPECT_EQ(r.refusal, "") << c.name;
      EXPECT_EQ(r.path, base() + "/" + c.resolved) << c.name;
    }
  }
  // Unconfined absolute names are taken as they are; the refusals name the
  // script's folder, where the rule comes from.
  EXPECT_EQ(File::resolveOutputName(script(), "/dev/full", false).path, "/dev/full");
  EXPECT_NE(File::resolveOutputName(script(), "../x", true).refusal.find("'" + base() + "'"),
            std::string::npos);
}

TEST_F(ScriptFolder, RelativeNamesDoNotDependOnTheWorkingFolder)
{
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir((m_Dir / "outside").c_str()), 0);
  const File::t_OutputName r = File::resolveOutputName("../script", "x.gcode", true);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(r.path, base() + "/x.gcode") << r.refusal;
}

TEST(OutputPath, OnlyARegularFileOrNothingMayBeReplacedByAFile)
{
  LibOrnTest::TempFolder dir;
  dir.write("file", "x");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", ""},
      {dir / "file", ""},
      {dir / "folder", "a folder of that name exists"},
      {dir / "fifo", "it is a FIFO"},
      {dir / "link", "it is a symbolic link"},
      {"/dev/full", "it is a device"},
      {dir / "file/below", std::strerror(ENOTDIR)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(File::whyNotReplaceableByFile(c.first), c.second) << c.first;
  }
}

TEST(OutputPath, TemporaryNamesAreFreshAndKeepTheirSuffix)
{
  LibOrnTest::TempFolder dir;
  const std::string a = File::createTemporaryFile(dir / "out.stl.part-", ".stl", dir / "out.stl", "test");
  const std::string b = File::createTemporaryFile(dir / "out.stl.part-", ".stl", dir / "out.stl", "test");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 4), ".stl");
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
  try {
    File::createTemporaryFolder(dir / "missing/out", "test");
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "[test] cannot create a folder beside '" + dir / "missing/out" + "': " + std::strerror(ENOENT));
  }
}

// The temporaries of a killed run are removed by the next writer of the same
// output; those of a running process, and other names, stay.
TEST(OutputPath, TemporariesOfKilledRunsGoWithTheNextWrite)
{
  LibOrnTest::TempFolder dir;
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(long(child));
  const std::string alive = std::to_string(long(getppid()));
  const std::string staleFile = dir / ("out.gcode.tmp-" + dead + "-a1b2c3");
  const std::string staleFolder = dir / ("out.gcode.tmp-" + dead + "-d4e5f6");
  // Every kind goes: the G-code writer's layer bodies are "body" temporaries.
  const std::string staleBody = dir / ("out.gcode.body-" + dead + "-g7h8i9");
  const std::vector<std::string> kept = {dir / ("out.gcode.tmp-" + alive + "-a1b2c3"),
                                         dir / ("other.gcode.tmp-" + dead + "-a1b2c3"),
                                         dir / "out.gcode.tmp-abcdef", dir / ("out.gcode.tmp-" + dead)};
  for (const std::string &f : kept) {
    std::ofstream(f) << "x";
  }
  std::ofstream(staleFile) << "half a file";
  std::ofstream(staleBody) << "half a body";
  ASSERT_EQ(mkdir(staleFolder.c_str(), 0700), 0);
  std::ofstream(staleFolder + "/layer1.png") << "x";

  const std::string fresh = File::createTemporaryFile(dir / "out.gcode.tmp-", "", dir / "out.gcode", "test");
  EXPECT_EQ(fresh.compare(0, (dir / "out.gcode.tmp-").size() + std::to_string(getpid()).size() + 1,
                          dir / ("out.gcode.tmp-" + std::to_string(getpid()) + "-")),
            0)
      << fresh;
  EXPECT_NE(access(staleFile.c_str(), F_OK), 0);
  EXPECT_NE(access(staleFolder.c_str(), F_OK), 0);
  EXPECT_NE(access(staleBody.c_str(), F_OK), 0);
  for (const std::string &f : kept) {
    EXPECT_EQ(access(f.c_str(), F_OK), 0) << f;
  }
}

namespace {

struct t_FolderCase
{
  const char *name;
  std::function<void(const std::string &target)> before; // what bears the name before
  const char *refusal;                                   // null: published
};

} // namespace

// A finished folder takes the place of nothing or of an older output; any
// other owner of the name is left as it was, and the finished folder goes.
TEST(OutputPath, FolderReplacesOnlyAnOlderOutputOfTheWriter)
{
  const auto write = [](const std::string &path, const std::string &text) { std::ofstream(path) << text; };
  const t_FolderCase cases[] = {
      {"nothing", [](const std::string &) {}, nullptr},
      {"older output",
       [&](const std::string &t) {
         mkdir(t.c_str(), 0700);
         write(t + "/slice_0.png", "old 0");
         write(t + "/slice_7.png", "old 7");
       },
       nullptr},
      {"empty folder", [](const std::string &t) { mkdir(t.c_str(), 0700); }, nullptr},
      {"foreign file",
       [&](const std::string &t) {
         mkdir(t.c_str(), 0700);
         write(t + "/slice_0.png", "old");
         write(t + "/model.lua", "emit(cube(1))");
       },
       "it holds 'model.lua', which this writer does not make"},
      {"sub-folder",
       [](const std::string &t) {
         mkdir(t.c_str(), 0700);
         mkdir((t + "/slice_1.png").c_str(), 0700);
       },
       "it holds 'slice_1.png'"},
      {"file", [&](const std::string &t) { write(t, "x"); }, "a file of that name exists"},
      {"link to a folder",
       [](const std::string &t) {
         mkdir((t + "-real").c_str(), 0700);
         symlink((t + "-real").c_str(), t.c_str());
       },
       "it is a symbolic link"},
      {"FIFO", [](const std::string &t) { mkfifo(t.c_str(), 0600); }, "it is a FIFO"},
  };
  for (const t_FolderCase &c : cases) {
    LibOrnTest::TempFolder dir;
    const std::string target = dir / "layers";
    c.before(target);
    const std::vector<std::string> before = namesIn(dir.path());
    const std::string staging = File::createTemporaryFolder(target, "test");
    write(staging + "/slice_0.png", "new");
    try {
      File::publishFolder(staging, target, isSliceFile, "test");
      EXPECT_EQ(c.refusal, nullptr) << c.name << ": published";
      EXPECT_EQ(namesIn(target), std::vector<std::string>{"slice_0.png"}) << c.name;
    } catch (const LibOrn::Errors::Fatal &e) {
      ASSERT_NE(c.refusal, nullptr) << c.name << ": " << e.message();
      EXPECT_EQ(std::string(e.message())
                    .rfind("[test] cannot put the folder '" + target + "' in place: " + c.refusal, 0),
                0u)
          << c.name << ": " << e.message();
      EXPECT_EQ(namesIn(dir.path()), before) << c.name << ": the name's owner or the staging folder changed";
    }
    const std::vector<std::string> after = namesIn(dir.path());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string &n) { return n.find(".tmp-") != std::string::npos; }),
              0)
        << c.name;
  }
}
