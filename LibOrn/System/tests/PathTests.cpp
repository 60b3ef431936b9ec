/*
 * Pins down the string and file helpers in StlHelpers with literal inputs and expected results.
 * One table row feeds the same path to four splitting functions, so their answers for an odd path
 * can be compared side by side. The replacement and loading tests stand apart, with the loading
 * ones reading real files from a temporary folder that each test makes for itself.
 */
#include "LibOrn/System/StlHelpers.h"

#include "LibOrn/Errors/Fatal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace Stl = LibOrn::StlHelpers;
using LibOrn::Errors::Fatal;

namespace {

struct t_PathCase
{
  const char *name;
  const char *input;
  const char *fileName;
  const char *path;
  const char *extension;
  const char *withoutExtension;
};

// The extension starts after the last dot of the whole string, not of the file name, so
// "v1.2/README" gives "2/README". Without a dot it is the whole input. The path drops its last
// separator, so "/x" gives an empty path, while a bare name is returned as its own path.
const t_PathCase c_PathCases[] = {
    {"folders and extension", "/home/user/part.stl", "part.stl", "/home/user", "stl", "/home/user/part"},
    {"backslash after slash wins", "a/b\\c.obj", "c.obj", "a/b", "obj", "a/b\\c"},
    {"slash after backslash wins", "a\\b/c.obj", "c.obj", "a\\b", "obj", "a\\b/c"},
    {"bare file name", "part.stl", "part.stl", "part.stl", "stl", "part"},
    {"double extension keeps last", "dir/model.tar.gz", "model.tar.gz", "dir", "gz", "dir/model.tar"},
    {"no dot: whole name", "dir/README", "README", "dir", "dir/README", "dir/README"},
    {"dot in a folder name counts", "v1.2/README", "README", "v1.2", "2/README", "v1"},
    {"case kept", "MODEL.STL", "MODEL.STL", "MODEL.STL", "STL", "MODEL"},
    {"trailing dot", "name.", "name.", "name.", "", "name"},
    {"trailing slash", "folder/", "", "folder", "folder/", "folder/"},
    {"root file", "/x", "x", "", "/x", "/x"},
    {"empty", "", "", "", "", ""},
};

class PathSplitting : public ::testing::TestWithParam<t_PathCase>
{
};

TEST_P(PathSplitting, Splits)
{
  const t_PathCase &c = GetParam();
  EXPECT_EQ(Stl::extractFileName(c.input), c.fileName);
  EXPECT_EQ(Stl::extractPath(c.input), c.path);
  EXPECT_EQ(Stl::extractExtension(c.input), c.extension);
  EXPECT_EQ(Stl::removeExtensionFromFileName(c.input), c.withoutExtension);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathSplitting, ::testing::ValuesIn(c_PathCases),
                         [](const ::testing::TestParamInfo<t_PathCase> &info) {
                           std::string n;
                           // GoogleTest accepts only letters, digits and underscores here, so "no
                           // dot: whole name" becomes "no_dot__whole_name". Names must still
                           // differ after this.
                           for (const char *p = info.param.name; *p; ++p) {
                             n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

TEST(ReplaceBy, SearchesAgainFromTheStartAfterEachReplacement)
{
  EXPECT_EQ(Stl::replaceBy("//", "/", "a////b//c"), "a/b/c");
  EXPECT_EQ(Stl::replaceBy("\\", "/", "a\\b\\c"), "a/b/c");
  // Each replacement can form a new match with the text before it: "aaab", "aab", "ab", "b". A
  // single forward pass would stop at "aab".
  EXPECT_EQ(Stl::replaceBy("ab", "b", "aaab"), "b");
  EXPECT_EQ(Stl::replaceBy("x", "", "xxaxx"), "a");
  EXPECT_EQ(Stl::replaceBy("zz", "y", "abc"), "abc");
}

TEST(ReplaceBy, PatternsThatWouldLoopForeverThrow)
{
  EXPECT_THROW(Stl::replaceBy("", "a", "abc"), Fatal);
  // The replacement contains the pattern, so a search restarted from the beginning would find a
  // match every time.
  EXPECT_THROW(Stl::replaceBy("a", "aa", "abc"), Fatal);
}

TEST(LoadFileIntoString, ReadsEveryByte)
{
  LibOrnTest::TempFolder dir;
  // The explicit length keeps the bytes after the embedded zero; without it the string would end
  // after "line\r\n".
  const std::string content("line\r\n\0zero\xff\n", 13);
  std::string path = dir.write("blob.bin", content);
  EXPECT_EQ(Stl::loadFileIntoString(path.c_str()), content);
  EXPECT_EQ(Stl::loadFileIntoString(path.c_str(), std::nothrow), content);
  EXPECT_EQ(Stl::loadFileIntoString(dir.write("empty", "").c_str()), "");
}

TEST(LoadFileIntoString, MissingFileThrowsNamingItOrGivesEmptyWithNothrow)
{
  LibOrnTest::TempFolder dir;
  std::string missing = dir / "missing.lua";
  try {
    Stl::loadFileIntoString(missing.c_str());
    // FAIL returns from the test, so the nothrow check below is then skipped.
    FAIL() << "no Fatal";
  } catch (const Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "[loadFileIntoString] - error opening file '" + missing + "'");
  }
  EXPECT_EQ(Stl::loadFileIntoString(missing.c_str(), std::nothrow), "");
}

} // namespace
