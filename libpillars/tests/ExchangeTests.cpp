// The exchange files of the support synthesis: each call's own folder,
// what lies in the work folder before it (files and links at the names
// earlier versions used, folders other runs left), the exclusive writing of
// the state, and the deadline's removal.

#include "PillarsTestHelpers.h"

#include "LibOrn/System/TemporaryOutputs.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PillarsTest;
namespace File = LibOrn::System::File;

namespace {

bool registered(const std::string &path)
{
  const std::vector<std::string> r = File::temporariesUnderWay();
  return std::find(r.begin(), r.end(), path) != r.end();
}

bool isOwnerOnlyFolder(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

// The kind and content of a name, links not followed: "file:<bytes>",
// "link:<target>", "folder", or "" when nothing bears it.
std::string whatIs(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    return "";
  }
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof(target));
    return "link:" + std::string(target, size_t(std::max<ssize_t>(n, 0)));
  }
  return S_ISDIR(st.st_mode) ? "folder" : "file:" + bytesOf(path);
}

// The part of the first driver test: one anchor high over empty space, whose
// supports do not depend on the order within the fronts.
Grid anchoredCap()
{
  Grid g(9, 9, 14);
  g.box(4, 4, 10, 5, 5, 12);
  g.at(4, 4, 10).second = true;
  return g;
}
const std::vector<t_SupportSegment> c_AnchoredCapSegments = {
    t_SupportSegment{{{4, 4, 10}}, {{4, 4, 11}}, 'A'},
    t_SupportSegment{{{4, 4, 0}}, {{4, 4, 10}}, 'P'},
};

// The state file of another job, on another grid.
std::string stateOfAnotherJob()
{
  return encodeSlabVox({{3, 3, 3}}, std::vector<uint8_t>(27, 253), shippedExemplar(1).palette);
}

} // namespace

// Two calls at once in one process each hold a folder of their own, made
// for them alone (owner only), registered until it goes with its content.
TEST(ExchangeFolder, EachCallHoldsItsOwnUntilItEnds)
{
  WorkFolder work;
  std::string first, second;
  {
    const ExchangeFolder a(work.folder()), b(work.folder());
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    const std::string prefix = work.folder() + "/support-synthesis.tmp-" + std::to_string(getpid()) + "-";
    for (const std::string &p : {first, second}) {
      EXPECT_EQ(p.rfind(prefix, 0), 0u) << p;
      EXPECT_TRUE(isOwnerOnlyFolder(p)) << p;
      EXPECT_TRUE(registered(p)) << p;
    }
    writeFileExclusively(pillarsFiles(first, "").phase1Result, stateOfAnotherJob(), "state");
  }
  EXPECT_TRUE(work.entries().empty());
  EXPECT_FALSE(registered(first) || registered(second));
}

// A call in another process at the same time holds another folder.
TEST(ExchangeFolder, TwoProcessesHoldTwoFolders)
{
  WorkFolder work;
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      const ExchangeFolder mine(work.folder());
      const std::string line = mine.path() + "\n";
      char go = 0;
      if (write(toParent[1], line.data(), line.size()) != ssize_t(line.size()) ||
          read(toChild[0], &go, 1) != 1) {
        _exit(2);
      }
    }
    _exit(0);
  }
  std::string theirs;
  for (char c = 0; read(toParent[0], &c, 1) == 1 && c != '\n';) {
    theirs.push_back(c);
  }
  {
    const ExchangeFolder mine(work.folder());
    EXPECT_NE(mine.path(), theirs);
    EXPECT_TRUE(isOwnerOnlyFolder(theirs)) << theirs;
    EXPECT_TRUE(isOwnerOnlyFolder(mine.path()));
    EXPECT_EQ(theirs.rfind(work.folder() + "/support-synthesis.tmp-" + std::to_string(child) + "-", 0), 0u)
        << theirs;
    EXPECT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(whatIs(theirs), "") << "the other process's folder went with it";
    EXPECT_TRUE(isOwnerOnlyFolder(mine.path()));
  }
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
    close(fd);
  }
  EXPECT_TRUE(work.entries().empty());
}

struct t_PlantedCase
{
  const char *name;
  // What lies at "2p-init-out.slab.vox" and "2p-synth-out.slab.vox" in the
  // work folder: "state" (another job's state file), "victim" (a link to a
  // file elsewhere), "dangling" (a link to a name elsewhere that nothing
  // bears).
  const char *planted;
};

class PlantedAtTheOldNames : public ::testing::TestWithParam<t_PlantedCase>
{
};

// Whatever another job or anyone else put at the fixed names of the work
// folder is neither read, nor followed, nor replaced, nor removed: the call
// gives its own part's supports and leaves those names as they were.
TEST_P(PlantedAtTheOldNames, AreNeitherReadNorFollowedNorRemoved)
{
  WorkFolder work, elsewhere;
  const std::string planted = GetParam().planted;
  const std::string victim = elsewhere.write("victim.txt", "the user's file");
  for (const char *n : {"2p-init-out.slab.vox", "2p-synth-out.slab.vox"}) {
    const std::string at = work.folder() + "/" + n;
    if (planted == "state") {
      work.write(n, stateOfAnotherJob());
    } else {
      const std::string target = planted == "victim" ? victim : elsewhere / n;
      ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
    }
  }
  std::vector<std::string> before;
  for (const std::string &n : work.entries()) {
    before.push_back(n + " " + whatIs(work / n));
  }
  Grid g = anchoredCap();
  t_SupportSegments segments;
  {
    Quiet q;
    SupportStructurteCalculation(g.pairs, g.size, segments, work.folder(), assetsFolder());
  }
  EXPECT_EQ(segments, c_AnchoredCapSegments);
  std::vector<std::string> after;
  for (const std::string &n : work.entries()) {
    after.push_back(n + " " + whatIs(work / n));
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(bytesOf(victim), "the user's file");
  EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"victim.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtTheOldNames,
                         ::testing::Values(t_PlantedCase{"AnotherJobsState", "state"},
                                           t_PlantedCase{"LinksToAFile", "victim"},
                                           t_PlantedCase{"DanglingLinks", "dangling"}),
                         [](const ::testing::TestParamInfo<t_PlantedCase> &i) {
                           return std::string(i.param.name);
                         });

struct t_LeftCase
{
  const char *name;
  const char *form;  // the kind in the name: "tmp" (the exchange's own form), "part", "old"
  bool endedProcess; // named with the id of a process that has ended (else a running one)
  // What bears the name: a folder holding "state" (an exchange file) or
  // "notes" (a file of the user's), or "file" (a regular file of the user's).
  const char *holds;
  bool link;      // the name is a link to a folder elsewhere holding that
  bool otherUser; // it belongs to another user
  bool removed;   // the next call removes it
};

class LeftInTheWorkFolder : public ::testing::TestWithParam<t_LeftCase>
{
};

// A folder of the exchange's form that a killed run left goes with the next
// call; one of a running process, of another user, holding anything else,
// a link at such a name, a file, and anything of another form stay as they
// were: the call removed the user's own files named like temporaries and
// renamed a folder named like an older output set aside to
// "support-synthesis".
TEST_P(LeftInTheWorkFolder, OnlyAKilledRunsFolderGoes)
{
  const t_LeftCase &c = GetParam();
  WorkFolder work, elsewhere;
  const std::string pid = c.endedProcess ? LibOrnTest::endedProcessId() : std::to_string(getppid());
  const std::string name = std::string("support-synthesis.") + c.form + "-" + pid + "-aB3dE9";
  const std::string holds = c.holds;
  const std::string entry = holds == "state" ? "2p-init-out.slab.vox" : "notes.txt";
  const std::string content = holds == "state" ? stateOfAnotherJob() : "the user's notes";
  const std::string folder = c.link ? elsewhere.folder() : work.folder() + "/" + name;
  const std::string file = holds == "file" ? folder : folder + "/" + entry;
  if (c.link) {
    ASSERT_EQ(symlink(folder.c_str(), (work / name).c_str()), 0);
  } else if (holds != "file") {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  {
    std::ofstream(file, std::ios::binary) << content;
  }
  if (c.otherUser) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "only root can give a folder to another user";
    }
    ASSERT_EQ(lchown(folder.c_str(), 4242, 4242), 0);
    ASSERT_EQ(lchown(file.c_str(), 4242, 4242), 0);
  }
  Grid g = anchoredCap();
  t_SupportSegments segments;
  {
    Quiet q;
    SupportStructurteCalculation(g.pairs, g.size, segments, work.folder(), assetsFolder());
  }
  EXPECT_EQ(segments, c_AnchoredCapSegments);
  EXPECT_EQ(work.entries(), c.removed ? std::vector<std::string>() : std::vector<std::string>{name});
  if (!c.removed) {
    EXPECT_EQ(bytesOf(file), content);
  }
  if (c.link) {
    EXPECT_EQ(whatIs(work / name), "link:" + folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftInTheWorkFolder,
    ::testing::Values(t_LeftCase{"ByAKilledRun", "tmp", true, "state", false, false, true},
                      t_LeftCase{"ByARunningProcess", "tmp", false, "state", false, false, false},
                      t_LeftCase{"HoldingTheUsersFile", "tmp", true, "notes", false, false, false},
                      t_LeftCase{"ALinkAtSuchAName", "tmp", true, "state", true, false, false},
                      t_LeftCase{"OfAnotherUser", "tmp", true, "state", false, true, false},
                      t_LeftCase{"AFileOfTheFolderForm", "tmp", true, "file", false, false, false},
                      t_LeftCase{"AFileOfAPartialForm", "part", true, "file", false, false, false},
                      t_LeftCase{"AFolderOfTheSetAsideForm", "old", true, "state", false, false, false}),
    [](const ::testing::TestParamInfo<t_LeftCase> &i) { return std::string(i.param.name); });

// The state is written only under a name nothing bears: a file or a link
// there is refused, naming the file, and left as it was, and nothing is
// written through the link.
TEST(ExchangeFile, IsWrittenOnlyUnderAFreshName)
{
  WorkFolder work, elsewhere;
  const std::string victim = elsewhere.write("victim.txt", "the user's file");
  const std::string fresh = work / "fresh.slab.vox";
  writeFileExclusively(fresh, stateOfAnotherJob(), "synthesis state");
  EXPECT_EQ(bytesOf(fresh), stateOfAnotherJob());
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(symlink(victim.c_str(), (work / "to-victim.slab.vox").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "made.txt").c_str(), (work / "dangling.slab.vox").c_str()), 0);
  for (const char *n : {"fresh.slab.vox", "to-victim.slab.vox", "dangling.slab.vox"}) {
    const std::string before = whatIs(work / n);
    const std::string m = fatalOf([&] { writeFileExclusively(work / n, "other bytes", "synthesis state"); });
    EXPECT_NE(m.find("synthesis state '" + (work / n) + "'"), std::string::npos) << m;
    EXPECT_EQ(whatIs(work / n), before) << n;
  }
  EXPECT_EQ(bytesOf(victim), "the user's file");
  EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"victim.txt"});
}

// The deadline of a service-mode run removes what is registered as it ends
// the process: a call's folder goes with its files.  In a child process, as
// that removal locks the registry for good.
TEST(ExchangeFolder, TheDeadlineRemovesIt)
{
  WorkFolder work;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const ExchangeFolder exchange(work.folder());
    writeFileExclusively(pillarsFiles(exchange.path(), "").phase1Result, stateOfAnotherJob(), "state");
    File::removeTemporariesForGood(std::chrono::steady_clock::time_point::max());
    struct stat st;
    _exit(lstat(exchange.path().c_str(), &st) == 0 ? 10 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 11);
  EXPECT_TRUE(work.entries().empty());
}

// A work folder in which no folder can be made fails the call naming it,
// before any synthesis.
TEST(ExchangeFolder, AWorkFolderThatCannotHoldOneIsNamed)
{
  WorkFolder work;
  const std::string missing = work.folder() + "/no-such-folder";
  Grid g = anchoredCap();
  t_SupportSegments segments;
  Quiet q;
  const std::string m =
      fatalOf([&] { SupportStructurteCalculation(g.pairs, g.size, segments, missing, assetsFolder()); });
  EXPECT_NE(m.find("in '" + missing + "'"), std::string::npos) << m;
  EXPECT_TRUE(segments.empty());
  EXPECT_EQ(q.out.text().find("PHASE 1"), std::string::npos);
}
