// Safe replacement of a file through a temporary file renamed over it.

#include "LibOrn/System/FileReplace.h"

#include "LibOrn/System/StlHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using LibOrn::System::File::replaceFileContent;
using LibOrn::System::File::usualMode;

namespace {

int entriesIn(const std::string &folder)
{
  int n = 0;
  DIR *d = opendir(folder.c_str());
  for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  }
  if (d != nullptr) {
    closedir(d);
  }
  return n;
}

} // namespace

TEST(FileReplace, WritesNewAndReplacesOldFilesKeepingTheirPermissions)
{
  LibOrnTest::TempFolder dir;
  const std::string file = dir / "data.bin";
  const std::string bytes("a\0b\nc", 5);
  ASSERT_TRUE(replaceFileContent(file, bytes));
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString(file.c_str()), bytes);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(replaceFileContent(file, "second"));
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString(file.c_str()), "second");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(replaceFileContent(file, ""));
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString(file.c_str()), "");
  EXPECT_EQ(entriesIn(dir.path()), 1); // no temporary file left
  // A link in the file's place is replaced by a file of the usual mode,
  // not of the mode of what it points to (a 0777 file made it 0777).
  const std::string target = dir / "open.bin";
  ASSERT_TRUE(replaceFileContent(target, "theirs"));
  ASSERT_EQ(chmod(target.c_str(), 0777), 0);
  ASSERT_EQ(symlink(target.c_str(), (dir / "link.bin").c_str()), 0);
  ASSERT_TRUE(replaceFileContent(dir / "link.bin", "ours"));
  ASSERT_EQ(lstat((dir / "link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, usualMode(0666));
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString(target.c_str()), "theirs");
}

TEST(FileReplace, FailureKeepsTheOldFileAndLeavesNoTemporaryFile)
{
  LibOrnTest::TempFolder dir;
  EXPECT_FALSE(replaceFileContent(dir / "missing/data.bin", "x"));
  EXPECT_EQ(errno, ENOENT);
  // A folder in the way of the rename: the write succeeds, the rename fails,
  // and errno names the rename's failure, not the clean-up's.
  ASSERT_EQ(mkdir((dir / "taken").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "taken/inside").c_str(), 0700), 0);
  EXPECT_FALSE(replaceFileContent(dir / "taken", "x"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(entriesIn(dir.path()), 1);
  EXPECT_EQ(entriesIn(dir / "taken"), 1);
}
