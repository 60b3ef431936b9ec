// Per-user settings file and current-file names.

#include "libservices/Environment.h"

#include "brivo/tests/TestHome.h"

#include "LibOrn/System/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

TEST(Environment, MissingFileReadsEmptyAndFolderIsMade)
{
  TestHome home;
  Environment env(nullptr, false);
  EXPECT_EQ(env.getSettingValue("selected_language"), "");
  EXPECT_EQ(Environment::getAppDataPath() + "/", home.brivoFolder());
  struct stat st;
  ASSERT_EQ(stat(home.brivoFolder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Environment, FirstOccurrenceWinsAndValuesKeepTheirBlanks)
{
  TestHome home;
  Environment env(nullptr, false);
  env.saveSettingValue("a", "1");
  env.saveSettingValue("a", "2");
  env.saveSettingValue("name", "two words");
  env.saveSettingValue("empty", "");
  env.saveSettingValue("b", "1");
  EXPECT_EQ(env.getSettingValue("a"), "1");
  EXPECT_EQ(env.getSettingValue("name"), "two words");
  // An empty value no longer takes the next key as its value.
  EXPECT_EQ(env.getSettingValue("empty"), "");
  EXPECT_EQ(env.getSettingValue("b"), "1");
  EXPECT_EQ(env.getSettingValue("A"), "");
}

TEST(Environment, OneWriteIsOneLine)
{
  TestHome home;
  Environment env(nullptr, false);
  env.saveSettingValue("x", "a\nforged 1");
  env.saveSettingValue("bad key", "1");
  env.saveSettingValue("", "1");
  EXPECT_EQ(env.getSettingValue("forged"), "");
  EXPECT_EQ(TestHome::read(env.settingsFilePath()), "x a forged 1\n");
}

TEST(Environment, RewriteMergesIntoTheFileOnlyWhenCommitted)
{
  TestHome home;
  {
    Environment env(nullptr, false);
    env.saveSettingValue("old", "1");
    env.deleteSettingsFile();
    env.saveSettingValue("new", "2");
    // Until the rewrite ends, the previous file is intact (a failure half-way
    // through shutdown keeps it).
    EXPECT_EQ(TestHome::read(env.settingsFilePath()), "old 1\n");
  }
  // A key this run did not save again stays: it may be another run's.
  Environment again(nullptr, false);
  EXPECT_EQ(TestHome::read(again.settingsFilePath()), "old 1\nnew 2\n");
  EXPECT_EQ(again.getSettingValue("new"), "2");
  // Nothing is left beside the file but the lock file.
  std::vector<std::string> entries;
  for (const auto &e : std::filesystem::directory_iterator(home.brivoFolder())) {
    entries.push_back(e.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"brivo_settings.txt", "brivo_settings.txt.lock"}));
}

// Two runs read the file at their start and end one after the other: each
// stores what it changed, neither reverts the other's change, and the lines
// nobody changed keep their bytes (a blank in the value, a CR LF ending, a
// last line without its line feed).
TEST(Environment, RunsThatEndTogetherKeepEachOthersChanges)
{
  TestHome home;
  home.write(".brivo/brivo_settings.txt", "a 1\nname two words\r\nb 1");
  Environment first(nullptr, false), second(nullptr, false);
  ASSERT_EQ(first.getSettingValue("a"), "1");
  ASSERT_EQ(second.getSettingValue("b"), "1");
  // Both write every key at shutdown, as the program does.
  first.deleteSettingsFile();
  first.saveSettingValue("a", "2");
  first.saveSettingValue("b", "1");
  first.commitSettingsFile();
  second.deleteSettingsFile();
  second.saveSettingValue("a", "1");
  second.saveSettingValue("b", "2");
  second.saveSettingValue("c", "3");
  second.commitSettingsFile();
  EXPECT_EQ(TestHome::read(first.settingsFilePath()), "a 2\nname two words\r\nb 2\nc 3\n");
}

struct t_NameCase
{
  const char *file, *absolute, *name, *extension;
  const char *folder; // null: the working folder
};

class EnvironmentNames : public ::testing::TestWithParam<t_NameCase>
{
};

TEST_P(EnvironmentNames, SplitTheCurrentFile)
{
  Environment env(nullptr, false);
  env.m_CurrentFile = GetParam().file;
  EXPECT_EQ(env.getAbsolutePath(), GetParam().absolute);
  EXPECT_EQ(env.getFileName(), GetParam().name);
  EXPECT_EQ(env.getFileExtension(), GetParam().extension);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(env.getFolder(),
            GetParam().folder != nullptr ? std::string(GetParam().folder) : std::string(cwd));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentNames,
    ::testing::Values(t_NameCase{"/x/y/model.stl", "/x/y/model", "model", "stl", "/x/y"},
                      t_NameCase{"box", "box", "box", "", nullptr},
                      t_NameCase{"first_model.lua", "first_model", "first_model", "lua", nullptr},
                      t_NameCase{"models/cube.lua", "models/cube", "cube", "lua", "models"},
                      t_NameCase{"/top.lua", "/top", "top", "lua", ""},
                      t_NameCase{"C:\\dir\\m.lua", "C:\\dir\\m", "m", "lua", "C:\\dir"},
                      // A folder's "." is no extension of the file in it.
                      t_NameCase{"/a.b/c", "/a.b/c", "c", "", "/a.b"},
                      t_NameCase{"/a.b/c.lua", "/a.b/c", "c", "lua", "/a.b"},
                      t_NameCase{"d.e\\f", "d.e\\f", "f", "", "d.e"}));

} // namespace
