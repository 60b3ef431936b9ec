/*
 * Pins down how the parser splits a file into numbers and strings, and exactly where each read
 * leaves the stream. Most tests write a small text through the fixture, read from it in sequence
 * and look at the next character in between. That look is a real get(): it takes the character
 * away, and the reads after it depend on this. The last tests cover the stream's open error, its
 * closing by the parser, and trim.
 */
#include "LibOrn/System/BasicParser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

using LibOrn::BasicParser::FileStream;
using LibOrn::Errors::Fatal;
typedef LibOrn::BasicParser::Parser<FileStream> Parser;

namespace {

// Writes `content` to a temporary file and opens a parser over it.
class ParserTest : public ::testing::Test
{
protected:
  // Ends the previous parser before the stream it refers to, then builds the new pair in the
  // opposite order. A reference returned by an earlier call is dangling after this, so a test must
  // finish with one parser before it opens the next.
  Parser &open(const std::string &content, bool newlineIsBlank)
  {
    m_Parser.reset();
    m_Stream.reset();
    m_Path = m_Dir.write("input.txt", content);
    m_Stream = std::make_unique<FileStream>(m_Path.c_str());
    m_Parser = std::make_unique<Parser>(*m_Stream, newlineIsBlank);
    return *m_Parser;
  }
  // The next character left in the stream (EOF at the end).
  int peek() { return m_Stream->get(); }

  // Members are destroyed in reverse order, so the parser goes before its stream, and the stream
  // before the folder that holds the file.
  LibOrnTest::TempFolder m_Dir;
  std::string m_Path;
  std::unique_ptr<FileStream> m_Stream;
  std::unique_ptr<Parser> m_Parser;
};

TEST_F(ParserTest, ReadIntTakesASignOnlyFirst)
{
  Parser &p = open("  12 -7 +5x - 3 4-5 -", false);
  EXPECT_EQ(p.readInt(), 12);
  EXPECT_EQ(p.readInt(), -7);
  EXPECT_EQ(p.readInt(), 5);
  EXPECT_EQ(peek(), 'x');
  EXPECT_EQ(p.readInt(), 0) << "a minus sign followed by a blank";
  EXPECT_EQ(p.readInt(), 3);
  // From "4-5" this read takes 4 and leaves the sign. The peek then removes it, which is why the
  // next read gives 5 and not -5.
  EXPECT_EQ(p.readInt(), 4);
  EXPECT_EQ(peek(), '-') << "a sign after the first position ends the integer";
  EXPECT_EQ(p.readInt(), 5);
  EXPECT_EQ(p.readInt(), 0) << "a lone sign at the end of the file";
  EXPECT_TRUE(m_Stream->eof());
  EXPECT_EQ(p.readInt(), 0) << "at the end of the file";
}

TEST_F(ParserTest, ReadIntClampsValuesBeyondTheIntRange)
{
  Parser &p = open("2147483647 2147483648 -2147483648 -99999999999999999999999 7", true);
  EXPECT_EQ(p.readInt(), INT_MAX);
  EXPECT_EQ(p.readInt(), INT_MAX);
  // -2147483648 is INT_MIN itself and needs no clamping; the longer value after it does. Its
  // digits must all be consumed, or the last read would not find 7.
  EXPECT_EQ(p.readInt(), INT_MIN);
  EXPECT_EQ(p.readInt(), INT_MIN);
  EXPECT_EQ(p.readInt(), 7);
}

TEST_F(ParserTest, ReadFloatUsesOnlyNumberCharacters)
{
  Parser &p = open("3.5e2 1E5 1-2 , 1e300 -1e300", false);
  EXPECT_FLOAT_EQ(p.readFloat(), 350.0f);
  // A capital E does not belong to a number here, so "1E5" reads as 1, a left-over 'E' and 5,
  // while "3.5e2" is a single number.
  EXPECT_FLOAT_EQ(p.readFloat(), 1.0f);
  EXPECT_EQ(peek(), 'E');
  EXPECT_FLOAT_EQ(p.readFloat(), 5.0f);
  // All of "1-2" is taken as one token although its value is 1. The "-2" is gone afterwards, so
  // the next read stops at the comma.
  EXPECT_FLOAT_EQ(p.readFloat(), 1.0f) << "strtod stops at the second sign";
  EXPECT_FLOAT_EQ(p.readFloat(), 0.0f) << "a comma ends an empty number";
  EXPECT_EQ(peek(), ',');
  EXPECT_EQ(p.readFloat(), HUGE_VALF) << "beyond the float range";
  EXPECT_EQ(p.readFloat(), -HUGE_VALF);
  EXPECT_FLOAT_EQ(p.readFloat(), 0.0f) << "end of file";
  EXPECT_TRUE(m_Stream->eof());
}

TEST_F(ParserTest, NewlinesStopNumbersOnlyWhenSignificant)
{
  Parser &significant = open("1.5  \n2.5", false);
  EXPECT_FLOAT_EQ(significant.readFloat(), 1.5f);
  // The read skips the two blanks, stops at the newline and gives 0 without consuming it.
  // Repeating the read would not move on; the caller has to take the newline.
  EXPECT_FLOAT_EQ(significant.readFloat(), 0.0f);
  EXPECT_EQ(peek(), '\n');

  Parser &blank = open("1.5  \r\n\t2.5", true);
  EXPECT_FLOAT_EQ(blank.readFloat(), 1.5f);
  EXPECT_FLOAT_EQ(blank.readFloat(), 2.5f);
}

TEST_F(ParserTest, ReadStringToLineEndKeepsInnerAndTrailingBlanks)
{
  Parser &p = open("  hello world  \nnext", false);
  EXPECT_STREQ(p.readString("\n"), "hello world  ");
  EXPECT_EQ(peek(), '\n');
  Parser &q = open("  \nx", false);
  EXPECT_STREQ(q.readString("\n"), "") << "a line end right after the blanks";
  EXPECT_EQ(peek(), '\n');
}

TEST_F(ParserTest, ReadStringOfAQuotedName)
{
  Parser &p = open("newmtl \"wood oak\" rest", true);
  // reachChar consumes the opening quote, so the string starts right after it; readString leaves
  // the closing quote in the stream.
  EXPECT_TRUE(p.reachChar('"'));
  EXPECT_STREQ(p.readString("\""), "wood oak");
  EXPECT_EQ(peek(), '"');
}

TEST_F(ParserTest, EndOfFileStaysAndEveryReadGivesItsEmptyResult)
{
  Parser &p = open("no brace here 12", true);
  EXPECT_FALSE(p.reachChar('{'));
  EXPECT_TRUE(m_Stream->eof());
  EXPECT_STREQ(p.readString("\n"), "");
  EXPECT_FLOAT_EQ(p.readFloat(), 0.0f);
  EXPECT_FALSE(p.skipSpaces());
  // The text does hold a '1', but the failed search for '{' has already consumed everything.
  EXPECT_FALSE(p.reachChar('1'));
}

TEST_F(ParserTest, SkipSpacesAndReachChar)
{
  Parser &p = open(" \t\r  ( a ) b", false);
  EXPECT_TRUE(p.skipSpaces());
  EXPECT_EQ(peek(), '(');
  // Skips "a " and consumes the ')' as well, so that the next string is "b" once its leading blank
  // is dropped.
  EXPECT_TRUE(p.reachChar(')'));
  EXPECT_STREQ(p.readString("\n"), "b");
  EXPECT_FALSE(p.skipSpaces());
  Parser &q = open("   \t ", false);
  EXPECT_FALSE(q.skipSpaces());
  EXPECT_TRUE(m_Stream->eof());
}

TEST_F(ParserTest, LongestTokenThatFitsIsRead)
{
  std::string token(1023, 'w');
  Parser &p = open(token + "\n", false);
  EXPECT_EQ(std::string(p.readString("\n")), token);
  std::string digits(1023, '1');
  Parser &q = open(digits, false);
  // The value, about 1.1e1022, is beyond the range of double as well as float.
  EXPECT_TRUE(std::isinf(q.readFloat())) << "1023 digits round to float infinity";
}

// Bad input: the token buffer holds 1023 characters.  A longer token is a
// clear error naming the file, never a write past the buffer.
TEST_F(ParserTest, TokenOf1024CharactersThrowsNamingTheFile)
{
  struct t_Case
  {
    const char *name;
    std::string content;
    bool number;
  };
  const t_Case cases[] = {
      {"word of 1024", std::string(1024, 'w'), false},
      {"word of 5000 on a line", "  " + std::string(5000, 'w') + "\n", false},
      {"number of 1024", std::string(1024, '7'), true},
  };
  for (const t_Case &c : cases) {
    Parser &p = open(c.content, false);
    try {
      if (c.number) {
        p.readFloat();
      } else {
        p.readString("\n");
      }
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no Fatal";
    } catch (const Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("'" + m_Path + "'"), std::string::npos)
          << c.name << ": " << e.message();
      EXPECT_NE(std::string(e.message()).find("1024"), std::string::npos) << c.name;
    }
  }
}

TEST_F(ParserTest, NulByteDoesNotStallStringReads)
{
  // The length of 7 is needed because a string built from the bare literal would end at the NUL.
  Parser &p = open(std::string("ab\0cd\nz", 7), false);
  // The comparison sees the text up to the NUL; the peek shows that the read went on past "cd" to
  // the newline.
  EXPECT_STREQ(p.readString("\n"), "ab");
  EXPECT_EQ(peek(), '\n');
}

TEST(FileStreamTest, MissingFileThrowsTheStreamMessage)
{
  LibOrnTest::TempFolder dir;
  std::string missing = dir / "missing.obj";
  try {
    FileStream stream(missing.c_str());
    FAIL() << "no Fatal";
  } catch (const Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "LibOrn::CppHelpers::FileStream - cannot open '" + missing + "'");
  }
}

TEST(FileStreamTest, ParserClosesTheFileWhenDestroyed)
{
  LibOrnTest::TempFolder dir;
  std::string path = dir.write("f", "abc");
  FileStream stream(path.c_str());
  {
    Parser p(stream, false);
    EXPECT_STREQ(p.readString(" "), "abc");
  }
  EXPECT_EQ(stream.get(), EOF) << "the file is closed";
  EXPECT_TRUE(stream.eof());
}

TEST(ParserTrim, KeepsTheFirstRunOutsideTheSet)
{
  struct t_Case
  {
    const char *input;
    const char *expected;
  };
  const t_Case cases[] = {
      {"  usemtl  wood ", "usemtl"}, {"word", "word"}, {" \t\r\n ", ""}, {"", ""}, {"\tname\r\n", "name"},
  };
  for (const t_Case &c : cases) {
    std::string buffer = c.input;
    // Adds an explicit terminator inside the string's own characters, so even the empty input has
    // one that can be written to.
    buffer.push_back('\0');
    EXPECT_STREQ(Parser::trim(&buffer[0], " \t\r\n"), c.expected) << "'" << c.input << "'";
  }
}

} // namespace
