// The temporaries of the outputs under way: registered from their making to
// their rename into place or their removal, which takes a folder whole.

#include "LibOrn/System/TemporaryOutputs.h"

#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryNames.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/StlHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace File = LibOrn::System::File;

// Every writer's temporary is under way from its making to its rename into
// place or its removal, and no longer: the deadline removes exactly what is
// not complete.
TEST(TemporaryOutputs, AreRegisteredFromTheirMakingToTheirPublication)
{
  LibOrnTest::TempFolder dir;
  const auto registered = [](const std::string &name) {
    const std::vector<std::string> all = File::temporariesUnderWay();
    return std::find(all.begin(), all.end(), name) != all.end();
  };
  const size_t before = File::temporariesUnderWay().size();

  const std::string file = File::createTemporaryFile(dir / "out.gcode.tmp-", "", dir / "out.gcode", "test");
  EXPECT_TRUE(registered(file));
  ASSERT_EQ(File::renameTemporary(file, dir / "out.gcode"), 0);
  EXPECT_FALSE(registered(file));

  std::string beside;
  const int fd = File::createTemporaryBeside(dir / "image.png", beside);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(registered(beside));
  File::removeTemporary(beside);
  EXPECT_FALSE(registered(beside));

  const auto own = [](const std::string &name) { return name.rfind("slice_", 0) == 0; };
  for (int round = 0; round < 2; ++round) { // new, then over the older output
    const std::string staging = File::createTemporaryFolder(dir / "layers", own, "test");
    EXPECT_TRUE(registered(staging));
    dir.write("layers.tmp-x", ""); // a file of the user's that looks like one
    std::ofstream(staging + "/slice_" + std::to_string(round) + ".png") << round;
    File::publishFolder(staging, dir / "layers", own, "test");
    EXPECT_FALSE(registered(staging));
  }
  EXPECT_EQ(LibOrnTest::namesIn(dir / "layers"), std::vector<std::string>{"slice_1.png"});

  ASSERT_TRUE(File::replaceFileContent(dir / "settings.txt", "a 1\n"));
  EXPECT_EQ(File::temporariesUnderWay().size(), before);
  EXPECT_EQ(LibOrnTest::namesIn(dir.path()),
            (std::vector<std::string>{"layers", "layers.tmp-x", "out.gcode", "settings.txt"}));
}

// A publication that hangs holds the registry: the deadline's removal then
// removes nothing, where it removed the older output set aside under a
// temporary name (on a file system that cannot exchange two folders).  In
// a child process, as the removal locks the registry for good.
TEST(TemporaryOutputs, TheDeadlineRemovesNothingWhileAPublicationHangs)
{
  LibOrnTest::TempFolder dir;
  for (const bool hangs : {false, true}) {
    std::string aside = File::temporaryPrefix(dir / "layers", "old") + "XXXXXX";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!File::makeTemporaryFolder(aside)) {
        _exit(2);
      }
      std::ofstream(aside + "/slice_0.png") << "older";
      std::thread publisher;
      if (hangs) {
        publisher = std::thread([] { File::publishExclusively([] { usleep(2000000); }); });
        usleep(100000);
      }
      File::removeTemporariesForGood(std::chrono::steady_clock::time_point::max());
      struct stat st;
      _exit(lstat(aside.c_str(), &st) == 0 ? 10 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), hangs ? 10 : 11) << (hangs ? "hanging" : "free");
  }
}

// A folder under way goes whole, with what its writer put in it, and a
// link in it is removed, not followed.
TEST(TemporaryOutputs, AFolderIsRemovedWithItsContentAndNotThroughItsLinks)
{
  LibOrnTest::TempFolder dir, elsewhere;
  elsewhere.write("keep.txt", "kept");
  std::string folder = File::temporaryPrefix(dir / "stack", "tmp") + "XXXXXX";
  ASSERT_TRUE(File::makeTemporaryFolder(folder));
  ASSERT_EQ(mkdir((folder + "/inner").c_str(), 0700), 0);
  std::ofstream(folder + "/inner/slice_1.svg") << "<svg/>";
  for (int i = 0; i < 300; ++i) {
    std::ofstream(folder + "/slice_" + std::to_string(i) + ".svg") << i;
  }
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (folder + "/link").c_str()), 0);
  File::removeTemporary(folder);
  EXPECT_TRUE(LibOrnTest::namesIn(dir.path()).empty());
  EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((elsewhere / "keep.txt").c_str()), "kept");
}

// What the process writes to its standard error descriptor meanwhile (the
// removal writes there directly, not through a stream).
class ErrorDescriptorCapture
{
public:
  ErrorDescriptorCapture() : m_File(std::tmpfile()), m_Saved(dup(STDERR_FILENO))
  {
    dup2(fileno(m_File), STDERR_FILENO);
  }
  ~ErrorDescriptorCapture()
  {
    dup2(m_Saved, STDERR_FILENO);
    close(m_Saved);
    std::fclose(m_File);
  }
  std::string text()
  {
    std::string t;
    std::rewind(m_File);
    for (int c; (c = std::fgetc(m_File)) != EOF;) {
      t.push_back(char(c));
    }
    return t;
  }

private:
  std::FILE *m_File;
  int m_Saved;
};

enum e_Resisting
{
  e_ImmutableFile,   // a file made immutable
  e_ImmutableFolder, // a subfolder made immutable, holding a file
  e_MountPoint,      // a subfolder another file system is mounted on, holding a file of its own
  e_BindMount,       // a subfolder a folder of the user's, on the same file system, is bind-mounted on
};

struct t_ResistingCase
{
  const char *name;
  e_Resisting kind;
  const char *named;  // the entry named as staying, in the folder under way
  const char *reason; // why it stays, as named
  const char *more;   // what the naming adds about other entries that stay
};

void PrintTo(const t_ResistingCase &c, std::ostream *os)
{
  *os << c.name;
}

class ResistingEntries : public ::testing::TestWithParam<t_ResistingCase>
{
};

// The removal counted every entry it saw as removed, and read the folder
// again until a pass removed nothing: one entry that resisted removal kept
// it reading for ever, the deadline's removal too.  It ends, names what
// stays, removes the rest, and enters no other file system (the files of a
// mount point are not the output's).
TEST_P(ResistingEntries, EndTheRemovalAndAreNamed)
{
  const t_ResistingCase &c = GetParam();
  LibOrnTest::TempFolder dir;
  std::string folder = File::temporaryPrefix(dir / "stack", "tmp") + "XXXXXX";
  ASSERT_TRUE(File::makeTemporaryFolder(folder));
  for (int i = 0; i < 300; ++i) {
    std::ofstream(folder + "/slice_" + std::to_string(i) + ".svg") << i;
  }
  const std::string entry = folder + "/resisting";
  bool made = false;
  if (c.kind == e_ImmutableFile) {
    std::ofstream(entry) << "pinned";
    made = LibOrnTest::setImmutable(entry, true);
  } else {
    ASSERT_EQ(mkdir(entry.c_str(), 0700), 0);
    // The user's folder shares the temporary's device: only its mount
    // tells it apart.
    const std::string users = dir / "users";
    ASSERT_EQ(mkdir(users.c_str(), 0700), 0);
    made = c.kind == e_MountPoint  ? mount("none", entry.c_str(), "tmpfs", 0, "size=1m") == 0
           : c.kind == e_BindMount ? mount(users.c_str(), entry.c_str(), nullptr, MS_BIND, nullptr) == 0
                                   : true;
    std::ofstream(entry + "/inner.txt") << "kept";
    made = made && (c.kind != e_ImmutableFolder || LibOrnTest::setImmutable(entry, true));
  }
  bool removed = true;
  std::string err;
  if (made) {
    ErrorDescriptorCapture capture;
    removed = File::removeTemporary(folder);
    err = capture.text();
  }
  const std::vector<std::string> left = LibOrnTest::namesIn(folder);
  const std::vector<std::string> inner =
      c.kind == e_ImmutableFile ? std::vector<std::string>() : LibOrnTest::namesIn(entry);
  if (c.kind == e_MountPoint || c.kind == e_BindMount) {
    umount(entry.c_str());
  } else {
    LibOrnTest::setImmutable(entry, false);
  }
  File::removeTemporary(folder);
  if (!made) {
    GTEST_SKIP() << "no such entry can be made here (mounting needs the right to mount, "
                    "making a file immutable the right to do so)";
  }
  EXPECT_FALSE(removed);
  EXPECT_EQ(err, "\033[33m[outputs] '" + folder + "' stays: '" + folder + "/" + c.named +
                     "' cannot be removed (" + c.reason + ")" + c.more + "\033[37m\n");
  EXPECT_EQ(left, std::vector<std::string>{"resisting"});
  if (c.kind != e_ImmutableFile) {
    EXPECT_EQ(inner, std::vector<std::string>{"inner.txt"});
  }
  if (c.kind == e_BindMount) {
    EXPECT_EQ(LibOrn::StlHelpers::loadFileIntoString((dir / "users/inner.txt").c_str()), "kept");
  }
  const std::vector<std::string> underWay = File::temporariesUnderWay();
  EXPECT_EQ(std::find(underWay.begin(), underWay.end(), folder), underWay.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResistingEntries,
    ::testing::Values(t_ResistingCase{"AnImmutableFile", e_ImmutableFile, "resisting",
                                      "Operation not permitted", ""},
                      // The folder itself resists too.
                      t_ResistingCase{"AFileInAnImmutableFolder", e_ImmutableFolder, "resisting/inner.txt",
                                      "Operation not permitted", ", nor can 1 other entry in it"},
                      t_ResistingCase{"AMountPoint", e_MountPoint, "resisting", "it is a mount point", ""},
                      // Its device is the folder's own: it was emptied.
                      t_ResistingCase{"ABindMountFromTheSameFileSystem", e_BindMount, "resisting",
                                      "it is a mount point", ""}),
    [](const ::testing::TestParamInfo<t_ResistingCase> &i) { return std::string(i.param.name); });

// The folders made for an output go with it when it does not land, those
// that held nothing else; one that was there before, and one that holds
// something else, stay.  A file in the way is named with the folder asked.
TEST(OutputFolders, GoWithAnOutputThatDoesNotLand)
{
  LibOrnTest::TempFolder dir;
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0700), 0);
  {
    File::OutputFolders landed;
    landed.makeAbove(dir / "a/b/out.gcode");
    EXPECT_EQ(File::outputFoldersUnderWay(), (std::vector<std::string>{dir / "a", dir / "a/b"}));
    landed.landed();
    EXPECT_TRUE(File::outputFoldersUnderWay().empty());
  }
  EXPECT_EQ(LibOrnTest::namesIn(dir / "a"), std::vector<std::string>{"b"});
  {
    File::OutputFolders failed, other;
    failed.makeAbove(dir / "kept/new/deeper/out.wow");
    failed.makeAbove(dir / "a/b/c/out.wow"); // a and b were there: only c is made
    other.makeAbove(dir / "a/b/other/out.wow");
    std::ofstream(dir / "a/b/other/theirs.txt") << "another output's";
    failed.makeAbove(dir / "a/b/other/out.wow");
    failed.makeAbove("bare-name.stl"); // the working folder: nothing to make
    other.landed();
  }
  EXPECT_TRUE(LibOrnTest::namesIn(dir / "kept").empty());
  EXPECT_EQ(LibOrnTest::namesIn(dir / "a/b"), std::vector<std::string>{"other"});
  EXPECT_TRUE(File::outputFoldersUnderWay().empty());

  std::ofstream(dir / "taken") << "a file";
  File::OutputFolders blocked;
  try {
    blocked.makeAbove(dir / "taken/inner/out.svg");
    FAIL() << "a file in the way was taken for a folder";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "cannot create the folder '" + (dir / "taken/inner") + "': Not a directory");
  }
}

struct t_HeldCase
{
  const char *name;
  bool folder; // the output is a folder (published whole), else a file
  bool older;  // an older output bears its name before
  bool keep;   // the call counts (kept), else it does not (revoked)
};

void PrintTo(const t_HeldCase &c, std::ostream *os)
{
  *os << c.name;
}

class HeldOutputs : public ::testing::TestWithParam<t_HeldCase>
{
};

// The outputs a call puts in place while its outcome is open stay when it
// counts, and go when it does not, with the folders made for them, the
// older output they replaced coming back; files put into a folder under
// way are that folder's, not outputs of their own.
TEST_P(HeldOutputs, StayWhenKeptAndGiveBackTheOlderOneWhenNot)
{
  const t_HeldCase &c = GetParam();
  LibOrnTest::TempFolder dir;
  const auto own = [](const std::string &name) { return name.rfind("slice_", 0) == 0; };
  const std::string target = dir / (c.folder ? "made/stack" : "made/out.gcode");
  ASSERT_EQ(mkdir((dir / "made").c_str(), 0700), 0);
  const std::vector<std::string> before = File::temporariesUnderWay();
  const auto put = [&](const char *text) {
    if (c.folder) {
      const std::string staging = File::createTemporaryFolder(target, own, "test");
      File::replaceFileContent(staging + "/slice_0.svg", text);
      File::publishFolder(staging, target, own, "test");
    } else {
      ASSERT_TRUE(File::replaceFileContent(target, text));
    }
  };
  const auto content = [&]() {
    return LibOrn::StlHelpers::loadFileIntoString((c.folder ? target + "/slice_0.svg" : target).c_str());
  };
  if (c.older) {
    put("older");
  } else {
    rmdir((dir / "made").c_str());
  }
  {
    File::HeldPublications held;
    File::OutputFolders folders;
    folders.makeAbove(target);
    put("newer");
    folders.landed();
    EXPECT_EQ(content(), "newer");
    if (c.keep) {
      held.keep();
    }
  }
  if (c.keep) {
    EXPECT_EQ(content(), "newer");
  } else if (c.older) {
    EXPECT_EQ(content(), "older");
  } else {
    EXPECT_TRUE(LibOrnTest::namesIn(dir.path()).empty()) << "the output and the folder made for it go";
  }
  if (c.keep || c.older) {
    EXPECT_EQ(LibOrnTest::namesIn(dir.path()), std::vector<std::string>{"made"});
    EXPECT_EQ(LibOrnTest::namesIn(dir / "made"), std::vector<std::string>{c.folder ? "stack" : "out.gcode"});
  }
  EXPECT_EQ(File::temporariesUnderWay(), before);
  EXPECT_TRUE(File::outputFoldersUnderWay().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldOutputs,
                         ::testing::Values(t_HeldCase{"NewFileKept", false, false, true},
                                           t_HeldCase{"NewFileRevoked", false, false, false},
                                           t_HeldCase{"FileOverAnOlderOneKept", false, true, true},
                                           t_HeldCase{"FileOverAnOlderOneRevoked", false, true, false},
                                           t_HeldCase{"NewFolderKept", true, false, true},
                                           t_HeldCase{"NewFolderRevoked", true, false, false},
                                           t_HeldCase{"FolderOverAnOlderOneKept", true, true, true},
                                           t_HeldCase{"FolderOverAnOlderOneRevoked", true, true, false}),
                         [](const ::testing::TestParamInfo<t_HeldCase> &i) {
                           return std::string(i.param.name);
                         });

} // namespace
