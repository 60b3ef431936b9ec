// Output names of scripts and the places outputs may take: names that lead
// out of the script's folder, names whose owner is not a regular file, and
// folders replaced only by a complete folder.

#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include "LibOrn/Errors/Fatal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace File = LibOrn::System::File;

namespace {

using LibOrnTest::namesIn;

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
      // Only the confinement's refusals are told to the caller as such.
      EXPECT_EQ(r.outside, std::string(c.refusal).find("leads outside") != std::string::npos) << c.name;
    } else {
      EXPECT_EQ(r.refusal, "") << c.name;
      EXPECT_FALSE(r.outside) << c.name;
      EXPECT_EQ(r.path, base() + "/" + c.resolved) << c.name;
    }
  }
  // Unconfined absolute names are taken as they are; the refusals name the
  // script's folder, where the rule comes from.
  EXPECT_EQ(File::resolveOutputName(script(), "/dev/full", false).path, "/dev/full");
  EXPECT_NE(File::resolveOutputName(script(), "../x", true).refusal.find("'" + base() + "'"),
            std::string::npos);
}

// A closed folder is refused by every road into it, confined or not, and
// the refusal names it; a name beside it is not in it.
TEST_F(ScriptFolder, NoNameLeadsIntoTheClosedFolder)
{
  const File::t_ClosedFolder closed{m_Dir / "outside", "the per-user folder"};
  const std::string refusal = "it lies in the per-user folder '" + closed.path + "'";
  const std::pair<const char *, bool> refused[] = {
      {"out/x.gcode", true},
      {"out/x.gcode", false},
      {"out", false},
      {"dangling.gcode", true},
      {"../outside/x.gcode", true},
      {"../outside/x.gcode", false},
      {"sub/../../outside/new/x.gcode", false},
      {"../script/../outside", false},
  };
  for (const auto &c : refused) {
    const File::t_OutputName r = File::resolveOutputName(script(), c.first, c.second, closed);
    EXPECT_EQ(r.refusal, refusal) << c.first << (c.second ? " confined" : "");
    EXPECT_FALSE(r.outside) << c.first;
  }
  EXPECT_EQ(File::resolveOutputName(script(), closed.path + "/a/b", false, closed).refusal, refusal);
  ASSERT_EQ(mkdir((m_Dir / "outsider").c_str(), 0700), 0);
  EXPECT_EQ(File::resolveOutputName(script(), "../outsider/x.gcode", false, closed).refusal, "");
  EXPECT_EQ(File::resolveOutputName(script(), "sub/x.gcode", true, closed).refusal, "");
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
    File::createTemporaryFolder(dir / "missing/out", isSliceFile, "test");
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "[test] cannot create a folder beside '" + dir / "missing/out" + "': " + std::strerror(ENOENT));
  }
}

// The temporaries of a killed run are removed by the next writer of the same
// output: only the exact names its writers make, only what they leave there
// (a regular file; a folder holding nothing but the files its writer puts in
// it), and only of a process that is gone.  A user's file or folder that
// merely looks like one ("notes-2024-january.txt", a folder of prints named
// "old-1999-prints") was removed with everything in it.
enum e_Planted
{
  e_File,
  e_Folder, // holding `inside`: "name/" a sub-folder, "@name" a link to a file
  e_LinkToFolder,
  e_LinkToFile,
  e_Fifo,
  e_BindMount, // a folder of the user's, holding a slice file, bind-mounted on the name (as root only)
};

struct t_StaleCase
{
  const char *label;
  const char *name; // beside "out.gcode"; DEAD: a process that is gone, ALIVE: this one
  e_Planted planted;
  std::vector<std::string> inside; // of a folder; "DEAD" replaced as well
  bool goneForFileWriter;          // after a file writer's createTemporaryFile
  bool goneForFolderWriter;        // after a folder writer's createTemporaryFolder (own: slice files)
  // Who owns what is planted (the running user otherwise): the entry and
  // what it holds, or only what it holds; as root only.
  enum e_Owner
  {
    e_Mine,
    e_AnotherUsers,
    e_ContentAnotherUsers
  } owner = e_Mine;
};

// Gives `path` (not followed) to a user other than the running one.
void giveAway(const std::string &path)
{
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  ASSERT_EQ(lchown(path.c_str(), other, other), 0) << path;
}

void PrintTo(const t_StaleCase &c, std::ostream *os)
{
  *os << c.label;
}

class StaleTemporaries : public ::testing::TestWithParam<t_StaleCase>
{
protected:
  static std::string deadProcess()
  {
    static const std::string dead = LibOrnTest::endedProcessId();
    return dead;
  }
  static std::string named(std::string text)
  {
    for (const auto &r : {std::make_pair(std::string("DEAD"), deadProcess()),
                          std::make_pair(std::string("ALIVE"), std::to_string(long(getpid())))}) {
      for (size_t at = text.find(r.first); at != std::string::npos; at = text.find(r.first)) {
        text.replace(at, r.first.size(), r.second);
      }
    }
    return text;
  }
  // Plants the case's entry in `dir`; returns its path.
  static std::string plant(const LibOrnTest::TempFolder &dir, const t_StaleCase &c)
  {
    const std::string path = dir / named(c.name);
    const std::string elsewhere = dir / "elsewhere";
    switch (c.planted) {
    case e_File:
      std::ofstream(path) << "the user's";
      break;
    case e_Folder:
      mkdir(path.c_str(), 0700);
      for (const std::string &e : c.inside) {
        const std::string entry = named(e);
        if (entry.back() == '/') {
          mkdir((path + "/" + entry).c_str(), 0700);
        } else if (entry[0] == '@') {
          std::ofstream(elsewhere) << "x";
          symlink(elsewhere.c_str(), (path + "/" + entry.substr(1)).c_str());
        } else {
          std::ofstream(path + "/" + entry) << "x";
        }
      }
      break;
    case e_LinkToFolder:
      mkdir(elsewhere.c_str(), 0700);
      std::ofstream(elsewhere + "/slice_0.png") << "x";
      symlink(elsewhere.c_str(), path.c_str());
      break;
    case e_LinkToFile:
      std::ofstream(elsewhere) << "x";
      symlink(elsewhere.c_str(), path.c_str());
      break;
    case e_Fifo:
      mkfifo(path.c_str(), 0600);
      break;
    case e_BindMount:
      mkdir(elsewhere.c_str(), 0700);
      std::ofstream(elsewhere + "/slice_0.png") << "x";
      mkdir(path.c_str(), 0700);
      if (mount(elsewhere.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string();
      }
      break;
    }
    return path;
  }
};

TEST_P(StaleTemporaries, OnlyTheWritersOwnLeftoversGo)
{
  const t_StaleCase &c = GetParam();
  if (c.owner != t_StaleCase::e_Mine && geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  for (const bool folderWriter : {false, true}) {
    LibOrnTest::TempFolder dir;
    const std::string target = dir / "out.gcode";
    const std::string path = plant(dir, c);
    if (path.empty()) {
      GTEST_SKIP() << "mounting is not permitted here";
    }
    if (c.owner == t_StaleCase::e_AnotherUsers) {
      giveAway(path);
    }
    if (c.owner != t_StaleCase::e_Mine) {
      for (const std::string &name : namesIn(path)) {
        giveAway(path + "/" + name);
      }
    }
    const std::vector<std::string> inside = namesIn(path);
    const std::vector<std::string> elsewhere = namesIn(dir / "elsewhere");
    const std::string fresh = folderWriter ? File::createTemporaryFolder(target, isSliceFile, "test")
                                           : File::createTemporaryFile(target + ".tmp-", "", target, "test");
    EXPECT_EQ(fresh.rfind(target + ".tmp-" + std::to_string(getpid()) + "-", 0), 0u) << fresh;
    const bool gone = folderWriter ? c.goneForFolderWriter : c.goneForFileWriter;
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st) != 0, gone) << (folderWriter ? "folder writer" : "file writer");
    if (!gone) {
      EXPECT_EQ(namesIn(path), inside) << "its content changed";
    }
    EXPECT_EQ(namesIn(dir / "elsewhere"), elsewhere) << "what a link leads to changed";
    if (c.planted == e_BindMount) {
      umount(path.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleTemporaries,
    ::testing::Values(
        // What the writers leave.
        t_StaleCase{"WritersFile", "out.gcode.tmp-DEAD-a1b2c3", e_File, {}, true, true},
        t_StaleCase{"GCodeBody", "out.gcode.body-DEAD-g7h8i9", e_File, {}, true, true},
        t_StaleCase{"PartOfAFile", "out.gcode.part-DEAD-Zz09Aa", e_File, {}, true, true},
        t_StaleCase{"MeshPartWithItsExtension", "out.gcode.part-DEAD-Zz09Aa.gcode", e_File, {}, true, true},
        t_StaleCase{"StagingFolderWithAPartFile",
                    "out.gcode.tmp-DEAD-d4e5f6",
                    e_Folder,
                    {"slice_0.png", "slice_1.png.part-DEAD-x1y2z3"},
                    false,
                    true},
        t_StaleCase{"OlderOutputSetAside",
                    "out.gcode.old-DEAD-d4e5f6",
                    e_Folder,
                    {"slice_0.png", "slice_7.png"},
                    false,
                    true},
        t_StaleCase{"EmptyStagingFolder", "out.gcode.tmp-DEAD-e4e5e6", e_Folder, {}, false, true},
        // A running process's, and another output's.
        t_StaleCase{"RunningProcesssFile", "out.gcode.tmp-ALIVE-a1b2c3", e_File, {}, false, false},
        t_StaleCase{
            "RunningProcesssFolder", "out.gcode.tmp-ALIVE-d4e5f6", e_Folder, {"slice_0.png"}, false, false},
        t_StaleCase{"AnotherOutputs", "other.gcode.tmp-DEAD-a1b2c3", e_File, {}, false, false},
        // The user's look-alikes.
        t_StaleCase{"NotesOf2024", "out.gcode.notes-2024-january.txt", e_File, {}, false, false},
        t_StaleCase{"NotesOfADeadPid", "out.gcode.notes-DEAD-january.txt", e_File, {}, false, false},
        t_StaleCase{
            "OldPrintsOf1999", "out.gcode.old-1999-prints", e_Folder, {"a.gcode", "b.gcode"}, false, false},
        t_StaleCase{"OldPrintsOfADeadPid",
                    "out.gcode.old-DEAD-prints",
                    e_Folder,
                    {"a.gcode", "notes.txt"},
                    false,
                    false},
        t_StaleCase{
            "ArchiveFolder", "out.gcode.archive-DEAD-prints", e_Folder, {"slice_0.png"}, false, false},
        t_StaleCase{"OldKindAsAFile", "out.gcode.old-DEAD-a1b2c3", e_File, {}, false, false},
        t_StaleCase{"SevenRandomCharacters", "out.gcode.tmp-DEAD-january", e_File, {}, false, false},
        t_StaleCase{"SuffixAfterTmp", "out.gcode.tmp-DEAD-a1b2c3.gcode", e_File, {}, false, false},
        t_StaleCase{"SuffixNotTheTargets", "out.gcode.part-DEAD-a1b2c3.txt", e_File, {}, false, false},
        t_StaleCase{"NotARandomCharacter", "out.gcode.tmp-DEAD-a1b2_3", e_File, {}, false, false},
        t_StaleCase{"LeadingZero", "out.gcode.tmp-0DEAD-a1b2c3", e_File, {}, false, false},
        t_StaleCase{"NoProcessId", "out.gcode.tmp-abcdef", e_File, {}, false, false},
        t_StaleCase{"NoRandomPart", "out.gcode.tmp-DEAD", e_File, {}, false, false},
        // Temporary names holding what no writer leaves.
        t_StaleCase{"StagingFolderWithAUserFile",
                    "out.gcode.tmp-DEAD-m1m2m3",
                    e_Folder,
                    {"slice_0.png", "notes.txt"},
                    false,
                    false},
        t_StaleCase{"StagingFolderWithASubFolder",
                    "out.gcode.tmp-DEAD-s1s2s3",
                    e_Folder,
                    {"slice_0.png", "slice_1.png/"},
                    false,
                    false},
        t_StaleCase{
            "StagingFolderWithALink", "out.gcode.tmp-DEAD-l1l2l3", e_Folder, {"@slice_0.png"}, false, false},
        t_StaleCase{"LinkToAFolder", "out.gcode.tmp-DEAD-q1q2q3", e_LinkToFolder, {}, false, false},
        t_StaleCase{"LinkToAFile", "out.gcode.tmp-DEAD-r1r2r3", e_LinkToFile, {}, false, false},
        t_StaleCase{"Fifo", "out.gcode.tmp-DEAD-f1f2f3", e_Fifo, {}, false, false},
        // Its slice file went, through the mount.
        t_StaleCase{"BindMountedFolder", "out.gcode.tmp-DEAD-b1b2b3", e_BindMount, {}, false, false},
        // Another user's, of the exact form: root removed them.
        t_StaleCase{"AnotherUsersFile",
                    "out.gcode.tmp-DEAD-nobody",
                    e_File,
                    {},
                    false,
                    false,
                    t_StaleCase::e_AnotherUsers},
        t_StaleCase{"AnotherUsersStagingFolder",
                    "out.gcode.tmp-DEAD-d4e5f6",
                    e_Folder,
                    {"slice_0.png"},
                    false,
                    false,
                    t_StaleCase::e_AnotherUsers},
        t_StaleCase{"AnotherUsersFilesInAStagingFolder",
                    "out.gcode.old-DEAD-d4e5f6",
                    e_Folder,
                    {"slice_0.png", "slice_1.png"},
                    false,
                    false,
                    t_StaleCase::e_ContentAnotherUsers}),
    [](const ::testing::TestParamInfo<t_StaleCase> &i) { return std::string(i.param.label); });

// A run that ended between setting the older output aside and putting the
// new one in its place left the user's output under a temporary name: it
// comes back when nothing has taken its place, and goes when the new
// output is there.
TEST(OutputPath, AnOlderOutputSetAsideComesBackToAnEmptyPlace)
{
  for (const bool replaced : {false, true}) {
    LibOrnTest::TempFolder dir;
    const std::string target = dir / "layers";
    const std::string aside = target + ".old-" + LibOrnTest::endedProcessId() + "-d4e5f6";
    ASSERT_EQ(mkdir(aside.c_str(), 0700), 0);
    std::ofstream(aside + "/slice_0.png") << "older";
    if (replaced) {
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
      std::ofstream(target + "/slice_9.png") << "newer";
    }
    const std::string fresh = File::createTemporaryFolder(target, isSliceFile, "test");
    File::removeTemporary(fresh);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"layers"}) << replaced;
    EXPECT_EQ(namesIn(target), std::vector<std::string>{replaced ? "slice_9.png" : "slice_0.png"})
        << replaced;
  }
}

struct t_FolderCase
{
  const char *name;
  std::function<void(const std::string &target)> before; // what bears the name before
  const char *refusal;                                   // null: published
};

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
    const std::string staging = File::createTemporaryFolder(target, isSliceFile, "test");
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

} // namespace
