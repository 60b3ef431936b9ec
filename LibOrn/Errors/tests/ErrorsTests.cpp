/*
 * Checks the message, copying and rethrowing of Fatal, then the two kinds of assertion.
 * throwInner, middle and outer form a call chain in which each handler adds its own caller line.
 */
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

using LibOrn::Errors::Fatal;

namespace {

// Formats its own arguments through the protected constructor and vformat, as a derived error in
// the program would.
struct DerivedError : public Fatal
{
  DerivedError(const char *fmt, ...)
  {
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
  }
};

void throwInner()
{
  throw Fatal("inner %d", 5);
}

void middle()
{
  try {
    throwInner();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

void outer()
{
  try {
    middle();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

} // namespace

TEST(Fatal, FormatsAndTruncates)
{
  EXPECT_STREQ(Fatal("value %d", 5).message(), "value 5");
  std::string big(5000, 'x');
  Fatal f("%s", big.c_str());
  EXPECT_EQ(std::string(f.message()), std::string(4095, 'x'));
}

TEST(Fatal, CopyOutlivesThrownObject)
{
  std::string kept;
  try {
    throw Fatal("file '%s' is missing", "part.stl");
  } catch (const Fatal &e) {
    // The message is an array inside the object, so the copy owns its text and does not point into
    // the caught exception.
    Fatal copy = e;
    kept = copy.message();
  }
  EXPECT_EQ(kept, "file 'part.stl' is missing");
}

TEST(Fatal, DerivedCaughtAsFatal)
{
  try {
    throw DerivedError("gl %s", "broken");
  } catch (const Fatal &e) {
    // Catching by reference loses nothing, since the text lives in the Fatal part of the object.
    EXPECT_STREQ(e.message(), "gl broken");
    return;
  }
  FAIL();
}

TEST(Fatal, CallerChainInnermostFirst)
{
  try {
    outer();
    FAIL();
  } catch (const Fatal &e) {
    std::string m = e.message();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(m.rfind("inner 5\n  [caller] file ", 0), 0u) << m;
    size_t first = m.find("[caller]");
    size_t second = m.find("[caller]", first + 1);
    ASSERT_NE(second, std::string::npos);
    // Two handlers rethrew, so there must be exactly two caller lines.
    EXPECT_EQ(m.find("[caller]", second + 1), std::string::npos);
    // the inner wrapping (in middle) has a smaller line than the outer one
    int l1 = std::stoi(m.substr(m.find("line ", first) + 5));
    // The 5 skips "line ", and stoi stops at the first character after the digits.
    int l2 = std::stoi(m.substr(m.find("line ", second) + 5));
    EXPECT_LT(l1, l2);
  }
}

// A stop at a bound that a handler rethrew with its caller line became a
// plain failure, which a fallback then retried by other means.
TEST(Fatal, ABoundStopPassesTheCallerChainAsItIs)
{
  try {
    try {
      throw LibOrn::Errors::BoundStop("stopped at %d s", 3);
    } catch (const Fatal &e) {
      // `e` is a plain Fatal by its static type here; the macro must find the BoundStop through
      // its dynamic type.
      LIBORN_RETHROW_WITH_CALLER(e);
    }
  } catch (const LibOrn::Errors::BoundStop &e) {
    // This handler stands before the one for Fatal because the first match wins, and Fatal would
    // match a BoundStop too.
    EXPECT_STREQ(e.message(), "stopped at 3 s");
    return;
  } catch (const Fatal &e) {
    FAIL() << "taken for a failure: " << e.message();
  }
  FAIL();
}

TEST(Assert, TrueAssertionIsSilent)
{
  testing::internal::CaptureStderr();
  orn_assert(1 + 1 == 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AssertDeathTest, FailedAssertionPrintsLineAndExits255)
{
  int x = 3;
  // The parent sees only the low 8 bits of the status, so -1 arrives as 255. The check runs in a
  // child process, which leaves the other tests running.
  EXPECT_EXIT(orn_assert(x == 4), testing::ExitedWithCode(255),
              "^\\*\\*ASSERT FAILED\\*\\* x == 4, file .*ErrorsTests\\.cpp, line [0-9]+\n$");
}

TEST(Assert, CheckedFormThrows)
{
  int i = 7;
  try {
    orn_check_throw((i >= 0) && (i < 3));
    FAIL();
  } catch (const Fatal &e) {
    // The condition appears as written in the source, not as the value of `i`.
    EXPECT_EQ(std::string(e.message()).rfind("**ASSERT FAILED** (i >= 0) && (i < 3), file ", 0), 0u);
  }
}
