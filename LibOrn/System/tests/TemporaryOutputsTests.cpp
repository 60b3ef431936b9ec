// The temporaries of the outputs under way: registered from their making to
// their rename into place or their removal, which takes a folder whole.

#include "LibOrn/System/TemporaryOutputs.h"

#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryNames.h"

#include "LibOrn/System/StlHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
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
      File::removeTemporariesForGood();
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

} // namespace
