// Per-user settings file and current-file names.

#include "libservices/Environment.h"

#include "brivo/tests/TestHome.h"

#include "LibOrn/System/File.h"

#include <gtest/gtest.h>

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

TEST(Environment, RewriteReplacesTheFileOnlyWhenCommitted)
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
  Environment again(nullptr, false);
  EXPECT_EQ(TestHome::read(again.settingsFilePath()), "new 2\n");
  EXPECT_EQ(again.getSettingValue("old"), "");
  EXPECT_FALSE(LibOrn::System::File::exists((again.settingsFilePath() + ".tmp").c_str()));
}

struct t_NameCase
{
  const char *file, *absolute, *name, *extension;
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
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentNames,
                         ::testing::Values(t_NameCase{"/x/y/model.stl", "/x/y/model", "model", "stl"},
                                           t_NameCase{"box", "box", "box", ""},
                                           t_NameCase{"C:\\dir\\m.lua", "C:\\dir\\m", "m", "lua"},
                                           t_NameCase{"/a.b/c", "/a", "a", "b/c"}));

} // namespace
