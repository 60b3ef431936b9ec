#include "LibOrn/CppHelpers/Strings.h"

#include <gtest/gtest.h>

using LibOrn::CppHelpers::replaceAll;
using LibOrn::CppHelpers::sprint;

TEST(Sprint, FormatsIntoOneSharedBuffer)
{
  char *first = sprint("%s: %2d hours %4d ms", "load", 1, 4);
  EXPECT_STREQ(first, "load:  1 hours    4 ms");
  char *second = sprint("%d", 42);
  EXPECT_EQ(first, second) << "one buffer, overwritten by the next call";
  EXPECT_STREQ(first, "42");
}

TEST(Sprint, LongResultIsCutAtTheBufferSize)
{
  std::string big(10000, 'x');
  std::string result = sprint("%s%s", big.c_str(), "tail");
  EXPECT_EQ(result, std::string(LibOrn::CppHelpers::c_SprintBufferSize - 1, 'x'));
}

TEST(ReplaceAll, ContinuesAfterEachInsertedReplacement)
{
  struct t_Case
  {
    std::string text, from, to, expected;
  };
  const t_Case cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is not searched
                                    // again
      {"////", "//", "/", "//"},    // unlike replaceBy, runs are not collapsed
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"", "a", "b", ""},
  };
  for (const t_Case &c : cases) {
    std::string text = c.text;
    EXPECT_EQ(&replaceAll(text, c.from, c.to), &text);
    EXPECT_EQ(text, c.expected) << c.text << " " << c.from << " -> " << c.to;
  }
}

// A value read from a file once reached the terminal with its carriage
// return, so that the line wrote itself over and looked valid.
TEST(VisibleText, ShowsEveryControlByteAsAnEscape)
{
  using LibOrn::CppHelpers::visibleText;
  EXPECT_EQ(visibleText("3\r"), "3\\r");
  EXPECT_EQ(visibleText(std::string("a\0b\tc\nd", 7)), "a\\0b\\tc\\nd");
  EXPECT_EQ(visibleText("\x1b[2K\x7f\x01"), "\\x1b[2K\\x7f\\x01");
  EXPECT_EQ(visibleText("caf\xc3\xa9 ~"), "caf\xc3\xa9 ~"); // printable text, UTF-8 included, as it is
}

// A translated message takes its values in order; a value holding "%s"
// (a file name) is never filled in again.
TEST(FillIn, PutsTheValuesInOrderAndLeavesTheirOwnPlaceholders)
{
  using LibOrn::CppHelpers::fillIn;
  EXPECT_EQ(fillIn("'%s' line %s", {"a%sb", "2"}), "'a%sb' line 2");
  EXPECT_EQ(fillIn("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(fillIn("no value", {"dropped"}), "no value");
}
