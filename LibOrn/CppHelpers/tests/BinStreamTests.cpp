/*
 * Pins the string record of the binary streams: its exact bytes through an in-memory buffer, and
 * its round trip through a file in a temporary folder. The damaged records check both the text
 * left in the string and the state of the stream.
 */
#include "LibOrn/CppHelpers/BinStream.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using LibOrn::CppHelpers::ibinstream;
using LibOrn::CppHelpers::obinstream;

TEST(BinStream, StringRecordIsLengthThenBytes)
{
  std::stringbuf buffer;
  obinstream out(&buffer);
  // The explicit length keeps the embedded NUL; from the bare literal the string would end at
  // "ab".
  out << std::string("ab\0c", 4);
  // Golden bytes: 32-bit little-endian length 4, then the bytes as they are.
  EXPECT_EQ(buffer.str(), std::string("\x04\x00\x00\x00"
                                      "ab\0c",
                                      8));
}

TEST(BinStream, RoundTripKeepsEmbeddedZerosThroughAFile)
{
  LibOrnTest::TempFolder dir;
  std::string path = dir / "strings.bin";
  const std::string texts[] = {std::string("x\0y\0", 4), "", std::string(300, 'q')};
  {
    // The inner block destroys the writer before the reader opens the same path.
    obinstream out(path.c_str());
    ASSERT_TRUE(out.good());
    for (const std::string &t : texts) {
      out << t;
    }
  }
  ibinstream in(path.c_str());
  ASSERT_TRUE(in.good());
  for (const std::string &t : texts) {
    // The old content shows that reading the empty record really clears the string.
    std::string back = "stale";
    in >> back;
    EXPECT_EQ(back, t);
  }
  EXPECT_TRUE(in.good());
}

TEST(BinStream, ShortRecordLeavesSpacesAndFailsTheStream)
{
  // The length says 5 but two bytes follow, so three positions stay spaces.
  std::stringbuf buffer(std::string("\x05\x00\x00\x00"
                                    "ab",
                                    6));
  ibinstream in(&buffer);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "ab   ");
  EXPECT_TRUE(in.fail());
}

TEST(BinStream, NegativeLengthIsRejected)
{
  // Four 0xff bytes are -1 as a signed 32-bit length.
  std::stringbuf buffer(std::string("\xff\xff\xff\xff"
                                    "ab",
                                    6));
  ibinstream in(&buffer);
  std::string text = "stale";
  in >> text;
  EXPECT_EQ(text, "");
  EXPECT_TRUE(in.fail());
}

TEST(BinStream, MissingFileGivesAFailedStream)
{
  LibOrnTest::TempFolder dir;
  ibinstream in((dir / "missing").c_str());
  EXPECT_TRUE(in.fail());
}
