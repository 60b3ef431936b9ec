/*
 * Runs the file functions against real files, folders, links and FIFOs made in temporary folders,
 * and compares what they return with what the test planted. Listings start from a list that
 * already holds an entry and input reads from stale results, so a function that leaves its output
 * parameter untouched is caught. Related inputs sit in tables of cases walked by one loop, with
 * the path or case name added to the failure text. Contract violations end the process, so they
 * run in child processes as death tests. The last test compares the program's own folder with what
 * the system reports.
 */
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"

#include "LibOrn/Errors/Fatal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace File = LibOrn::System::File;
using LibOrn::Errors::Fatal;
using LibOrnTest::TempFolder;

namespace {

// Takes its argument by value, so the caller's list keeps the order in which the listing filled
// it.
std::vector<std::string> sorted(std::vector<std::string> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

// A fixture folder holding regular files, sub-folders (one hidden), a link to
// a folder, a link to a file and a dangling link.
class FolderListing : public ::testing::Test
{
protected:
  // Runs before each test of the fixture; a failed ASSERT here keeps the test body from running on
  // a half-built folder.
  void SetUp() override
  {
    m_Dir.write("a.txt", "a");
    m_Dir.write(".hidden.txt", "h");
    File::createDirectory((m_Dir / "x").c_str());
    File::createDirectory((m_Dir / ".hidden").c_str());
    m_Dir.write("x/inner.txt", "i");
    ASSERT_EQ(symlink((m_Dir / "x").c_str(), (m_Dir / "link_to_dir").c_str()), 0);
    ASSERT_EQ(symlink((m_Dir / "a.txt").c_str(), (m_Dir / "link_to_file").c_str()), 0);
    // symlink does not check its target, so this succeeds although "missing" is never created.
    ASSERT_EQ(symlink((m_Dir / "missing").c_str(), (m_Dir / "dangling").c_str()), 0);
  }
  TempFolder m_Dir;
};

TEST_F(FolderListing, DirectoriesAreBareNamesWithDotEntriesAndFollowedLinks)
{
  // The entry already in the list must be gone afterwards: a listing replaces the content and does
  // not append to it.
  std::vector<std::string> names = {"stale"};
  File::listDirectories(m_Dir.path().c_str(), names);
  // The system's order is kept, so compare as sets.
  EXPECT_EQ(sorted(names), (std::vector<std::string>{".", "..", ".hidden", "link_to_dir", "x"}));
}

TEST_F(FolderListing, FilesAreBareRegularFilesAndSkipDanglingLinks)
{
  std::vector<std::string> names = {"stale"};
  File::listFiles(m_Dir.path().c_str(), names);
  // A link counts as what it points to: link_to_file is listed, link_to_dir is not, and the
  // dangling link has no kind to go by.
  EXPECT_EQ(sorted(names), (std::vector<std::string>{".hidden.txt", "a.txt", "link_to_file"}));
}

TEST_F(FolderListing, ListingOrderIsTheSystemOrderUnsorted)
{
  // Whatever order readdir gives, two listings agree, and nothing sorts it
  // (the set equality above holds for any order).
  std::vector<std::string> first, second;
  File::listDirectories(m_Dir.path().c_str(), first);
  File::listDirectories(m_Dir.path().c_str(), second);
  // The lists are compared unsorted on purpose; this holds because the folder does not change
  // between the two calls.
  EXPECT_EQ(first, second);
}

TEST(FileListing, MissingFolderThrowsNamingItAndLeavesTheListEmpty)
{
  // Both listing functions are overloaded with a std::nothrow form; this exact signature selects
  // the throwing form when the table below is filled.
  typedef void (*t_List)(const char *, std::vector<std::string> &);
  struct t_Case
  {
    const char *prefix;
    t_List list;
  };
  const t_Case cases[] = {
      {"File::listDirectories", File::listDirectories},
      {"File::listFiles", File::listFiles},
  };
  TempFolder dir;
  // The trailing slash belongs to the check: the message must repeat the path exactly as it was
  // passed.
  std::string missing = dir / "nope/";
  for (const t_Case &c : cases) {
    std::vector<std::string> names = {"stale"};
    try {
      c.list(missing.c_str(), names);
      // ADD_FAILURE does not leave the function, unlike FAIL, so the emptiness check below and the
      // remaining cases still run.
      ADD_FAILURE() << c.prefix << ": no Fatal";
    } catch (const Fatal &e) {
      EXPECT_EQ(std::string(e.message()),
                std::string(c.prefix) + " - cannot list directory '" + missing + "'");
    }
    EXPECT_TRUE(names.empty()) << c.prefix;
  }
}

TEST(FileListing, NothrowFormsReportMissingFolderAsEmpty)
{
  TempFolder dir;
  std::vector<std::string> names = {"stale"};
  // The std::nothrow argument selects the overload that returns false where the other one throws.
  EXPECT_FALSE(File::listDirectories((dir / "nope/").c_str(), names, std::nothrow));
  EXPECT_TRUE(names.empty());
  names = {"stale"};
  EXPECT_FALSE(File::listFiles((dir / "nope/").c_str(), names, std::nothrow));
  EXPECT_TRUE(names.empty());

  dir.write("f", "");
  EXPECT_TRUE(File::listFiles(dir.path().c_str(), names, std::nothrow));
  EXPECT_EQ(names, std::vector<std::string>{"f"});
}

// A FIFO answers at once: nothing opens it, so nothing waits for a writer.
TEST(FileTests, KindsAreToldWithoutOpening)
{
  TempFolder dir;
  const std::string file = dir.write("f.txt", "x");
  const std::string fifo = dir / "pipe";
  // No writer ever opens this FIFO, so a blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct t_Case
  {
    std::string path;
    File::e_Kind kind;
    const char *reason; // empty: a readable regular file
  };
  const t_Case cases[] = {
      {file, File::e_RegularFile, ""},
      {dir.path(), File::e_Folder, "it is a folder, not a file"},
      {fifo, File::e_Special, "it is not a regular file (a FIFO, device or socket)"},
      {"/dev/null", File::e_Special, "it is not a regular file (a FIFO, device or socket)"},
      {dir / "missing", File::e_Missing, "it does not exist"},
  };
  for (const t_Case &c : cases) {
    EXPECT_EQ(File::kindOf(c.path.c_str()), c.kind) << c.path;
    EXPECT_EQ(File::notAFileReason(c.path.c_str()), c.reason) << c.path;
  }
  EXPECT_TRUE(File::exists(fifo.c_str()));
}

// A test of the name before the open does not guard the read: a FIFO put
// under the name in between held the reader until a writer came.  Inputs
// are checked on the open file, which was opened without waiting.
TEST(FileTests, InputsAreCheckedOnTheOpenFileWithoutWaiting)
{
  TempFolder dir;
  const std::string file = dir.write("f.txt", "abc");
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct t_Case
  {
    std::string path;
    const char *reason; // empty: read
  };
  const t_Case cases[] = {
      {file, ""},
      {fifo, "it is not a regular file (a FIFO, device or socket)"},
      {"/dev/zero", "it is not a regular file (a FIFO, device or socket)"},
      {dir.path(), "it is a folder, not a file"},
      {dir / "missing", "it does not exist"},
  };
  for (const t_Case &c : cases) {
    std::string why = "stale", content;
    const int fd = File::openInputFile(c.path.c_str(), &why);
    EXPECT_EQ(fd >= 0, c.reason[0] == '\0') << c.path;
    if (fd >= 0) {
      // The open must not wait, but the descriptor handed out must: with O_NONBLOCK left set, a
      // read could return early with EAGAIN.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads wait for data again";
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "not handed to programs started later";
      close(fd);
    } else {
      EXPECT_EQ(why, c.reason) << c.path;
    }
    // A non-null value that is no real stream: a refused open has to reset it to null, or the
    // fclose below would be called on it.
    FILE *f = reinterpret_cast<FILE *>(1);
    EXPECT_EQ(File::__fopen_s(&f, c.path.c_str(), "rb") != nullptr, c.reason[0] == '\0') << c.path;
    if (f != nullptr) {
      fclose(f);
    }
    // Starts at a value that no case expects, so success and refusal both have to store their own
    // result.
    File::e_ReadFault fault = File::e_ReadError;
    // size_t(-1) is the largest size_t, which leaves the read without a practical limit.
    EXPECT_EQ(File::readInputFile(c.path.c_str(), content, &why, size_t(-1), &fault), c.reason[0] == '\0')
        << c.path;
    EXPECT_EQ(content, c.reason[0] == '\0' ? "abc" : "") << c.path;
    EXPECT_EQ(fault, c.reason[0] == '\0' ? File::e_ReadDone : File::e_OpenRefused) << c.path;
  }
  std::string content, why;
  File::e_ReadFault fault = File::e_ReadDone;
  // The file holds 3 bytes: a limit of 2 refuses it and hands out no partial content, while the
  // limit of 3 below accepts it, so the limit is inclusive.
  EXPECT_FALSE(File::readInputFile(file.c_str(), content, &why, 2, &fault));
  EXPECT_EQ(why, "it is larger than 2 bytes");
  EXPECT_EQ(content, "");
  EXPECT_EQ(fault, File::e_ReadTooLarge);
  EXPECT_TRUE(File::readInputFile(file.c_str(), content, &why, 3, &fault));
  EXPECT_EQ(fault, File::e_ReadDone);
  // A mode that writes opens as fopen does.
  FILE *w = nullptr;
  EXPECT_NE(File::__fopen_s(&w, (dir / "new.txt").c_str(), "wb"), nullptr);
  fclose(w);
}

TEST(FileTests, ExistsAndSize)
{
  TempFolder dir;
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "ab" and the size would be 2 instead of 5.
  std::string path = dir.write("data.bin", std::string("ab\0cd", 5));
  EXPECT_TRUE(File::exists(path.c_str()));
  EXPECT_TRUE(File::exists(dir.path().c_str())) << "folders count as present";
  EXPECT_FALSE(File::exists((dir / "missing").c_str()));
  EXPECT_EQ(File::size(path.c_str()), 5);
  EXPECT_EQ(File::size(dir.write("empty", "").c_str()), 0);

  FILE *f = reinterpret_cast<FILE *>(1);
  EXPECT_EQ(File::__fopen_s(&f, (dir / "missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(File::__fopen_s(&f, path.c_str(), "rb"), nullptr);
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(FileTests, CreateDirectoryIsOwnerOnlyAndSilentWhenPresent)
{
  TempFolder dir;
  std::string sub = dir / "made";
  File::createDirectory(sub.c_str());
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // umask can only be read by setting it, so it is set to 0 and put back at once; the mask belongs
  // to the whole process.
  mode_t mask = umask(0);
  umask(mask);
  // The mask can only take bits away from 0700: with a mask of 022 the folder still gets 0700,
  // with 0277 it gets 0500.
  EXPECT_EQ(st.st_mode & 0777, 0700u & ~mask);
  File::createDirectory(sub.c_str()); // exists already: no error
  // Only the last component is ever made: with its parents missing the call returns without an
  // error and creates none of them.
  File::createDirectory((dir / "no/such/parent").c_str());
  EXPECT_FALSE(File::exists((dir / "no").c_str()));
}

struct t_TemporaryFolderCase
{
  const char *name;
  const char *tmpdir; // null: TMPDIR unset
  const char *expected;
};

class SystemTemporaryFolder : public ::testing::TestWithParam<t_TemporaryFolderCase>
{
};

TEST_P(SystemTemporaryFolder, IsTmpdirWithoutItsTrailingSlashesElseTmp)
{
  const LibOrnTest::ScopedEnv tmpdir("TMPDIR", GetParam().tmpdir);
  EXPECT_EQ(File::systemTemporaryFolder(), GetParam().expected);
}

// "/scratch//" loses both slashes, but "/" keeps its only one, since stripping it would leave an
// empty path. An empty TMPDIR counts as unset.
INSTANTIATE_TEST_SUITE_P(Cases, SystemTemporaryFolder,
                         ::testing::Values(t_TemporaryFolderCase{"Unset", nullptr, "/tmp"},
                                           t_TemporaryFolderCase{"Empty", "", "/tmp"},
                                           t_TemporaryFolderCase{"Plain", "/var/tmp/job", "/var/tmp/job"},
                                           t_TemporaryFolderCase{"TrailingSlashes", "/scratch//", "/scratch"},
                                           t_TemporaryFolderCase{"Root", "/", "/"}),
                         [](const ::testing::TestParamInfo<t_TemporaryFolderCase> &i) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores and needs each one to be unique.
                           return std::string(i.param.name);
                         });

TEST(FileTests, TimestampIsModificationSecondsInTheLowWord)
{
  TempFolder dir;
  std::string path = dir.write("t", "x");
  struct utimbuf times;
  times.actime = 1000;
  // Fits in 32 bits (the largest value is 4294967295), so the high word is expected to stay 0.
  times.modtime = 1700000000;
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  File::t_FileTime t = File::timestamp(path.c_str());
  EXPECT_EQ(t.low, 1700000000u);
  EXPECT_EQ(t.high, 0u);
  // A missing file yields time zero and no error, which orders it before every file with a later
  // time.
  File::t_FileTime none = File::timestamp((dir / "missing").c_str());
  EXPECT_EQ(none.low, 0u);
  EXPECT_EQ(none.high, 0u);
}

TEST(FileTests, FileTimeOrdersHighWordFirstUnsigned)
{
  struct t_Case
  {
    const char *name;
    File::t_FileTime a, b;
    bool less;
  };
  // The braces hold the low word first: {0xffffffff, 0} is less than {0, 1} because the high words
  // 0 and 1 decide. In the last case a signed comparison would turn 0x80000000 negative and
  // reverse the result.
  const t_Case cases[] = {
      {"low words", {1, 0}, {2, 0}, true},
      {"equal", {2, 0}, {2, 0}, false},
      {"high word wins over low", {0xffffffffu, 0}, {0, 1}, true},
      {"high word greater", {0, 2}, {0xffffffffu, 1}, false},
      {"unsigned low words", {0x7fffffffu, 0}, {0x80000000u, 0}, true},
  };
  for (const t_Case &c : cases) {
    EXPECT_EQ(c.a < c.b, c.less) << c.name;
  }
}

TEST(FileTests, AdaptPathTurnsBackslashesIntoSlashes)
{
  EXPECT_STREQ(File::adaptPath("C:\\models\\part.stl"), "C:/models/part.stl");
  EXPECT_STREQ(File::adaptPath("already/fine"), "already/fine");
  EXPECT_STREQ(File::adaptPath(""), "");
  // 2047 characters and the terminator make 2048; one character more ends the process, as the
  // death test below checks.
  std::string longest(2047, '\\');
  EXPECT_EQ(std::string(File::adaptPath(longest.c_str())), std::string(2047, '/'));
}

TEST(FileDeathTests, ContractViolationsEndTheProcessWithTheirCondition)
{
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // In the threadsafe style the child runs this test again from its start, so it makes its own
  // folder, in which "missing" does not exist either.
  TempFolder dir;
  std::string missing = dir / "missing";
  // The pattern is a regular expression matched against standard error, hence the escaped
  // asterisks; 255 is the exit status the parent must see.
  EXPECT_EXIT(File::size(missing.c_str()), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* f != NULL");
  std::string tooLong(2048, 'a');
  EXPECT_EXIT(File::adaptPath(tooLong.c_str()), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* c < N");
  EXPECT_EXIT(File::adaptPath(nullptr), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* path != NULL");
  EXPECT_EXIT(File::createDirectory(nullptr), ::testing::ExitedWithCode(255),
              "ASSERT FAILED\\*\\* path != NULL");
}

TEST(Application, ExecutablePathIsTheFolderOfThisTestWithASlash)
{
  char target[PATH_MAX + 1];
  // readlink writes no terminator, so it is given one byte less than the buffer holds and the zero
  // is added by hand at the returned length.
  ssize_t n = readlink("/proc/self/exe", target, PATH_MAX);
  ASSERT_GT(n, 0);
  target[n] = '\0';
  std::string full = target;
  // The + 1 keeps the slash: "/a/b/prog" gives "/a/b/".
  std::string folder = full.substr(0, full.rfind('/') + 1);

  std::string path = LibOrn::System::Application::executablePath();
  EXPECT_EQ(path, folder);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  // Ties the test to the program's file name: if the test program is renamed, this line has to
  // follow.
  EXPECT_TRUE(File::exists((path + "LibOrn_System_tests").c_str()));
}

} // namespace
