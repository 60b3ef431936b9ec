// Packing and Base64: round trips, alphabet rules, room limits and the
// stored text form of binary values.

#include "LibOrn/Memory/ArrayHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Memory::Array::Array;
namespace AH = LibOrn::ArrayHelpers;

namespace {

// The iterator range keeps the exact length of the string: a zero byte inside it would survive,
// and no terminator is added.
std::vector<unsigned char> bytes(const std::string &s)
{
  return std::vector<unsigned char>(s.begin(), s.end());
}

// The standard fixes the output sequence of std::mt19937, so the same n and seed give the same
// bytes on each platform and a failing case can be repeated. Each byte is the low 8 bits of one
// draw.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (unsigned char &b : v) {
    b = static_cast<unsigned char>(rng() & 255u);
  }
  return v;
}

// Copies size() bytes, not the allocated room. The tests allocate more than they need and rely on
// this to see the length that pack or decode left in the array.
std::vector<unsigned char> contents(const Array<unsigned char> &a)
{
  return std::vector<unsigned char>(a.raw(), a.raw() + a.size());
}

// Runs f and returns the Fatal message it threw ("" if none).
template <class F> std::string fatalOf(F f)
{
  // Other exception types are not caught here, so they escape and fail the test. A Fatal with an
  // empty message would look the same as no exception.
  try {
    f();
  } catch (const Fatal &e) {
    return e.message();
  }
  return "";
}

} // namespace

TEST(Base64, EncodesLikeRfc4648AndDecodesBack)
{
  struct t_Case
  {
    const char *plain;
    const char *encoded;
  };
  // The lengths 0 to 6 cover each remainder modulo 3. For "f" (0x66) the first six bits are 25,
  // 'Z'; the remaining bits 10, padded with four zeros, are 32, 'g'; two '=' complete the group of
  // four.
  const std::vector<t_Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.plain);
    const std::vector<unsigned char> in = bytes(c.plain);
    EXPECT_EQ(AH::base64_encode(in.data(), unsigned(in.size())), c.encoded);
    Array<unsigned char> out;
    // Room for 8 bytes exceeds the longest text, 6 bytes, so the comparison of contents below
    // holds only if decoding also shrinks size() to the decoded length.
    out.allocate(8);
    EXPECT_EQ(AH::base64_decode(c.encoded, out), in.size());
    EXPECT_EQ(contents(out), in);
  }
  // These 24 bits split into the six-bit values 62, 63, 62, 63, the two digits that differ between
  // Base64 alphabets.
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(AH::base64_encode(high, 3), "+/+/");
}

TEST(Base64, CustomAlphabetGivesOnlyLettersDigitsAndUnderscores)
{
  // 64 digits plus the padding character, which is stored as the 65th.
  EXPECT_EQ(AH::custom_base64_chars.size(), 65u);
  EXPECT_EQ(AH::default_base64_chars.size(), 65u);
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};
  // Digits 62 and 63 both become '_' here, and the next check shows that padding does too. Text in
  // this alphabet therefore cannot be decoded back unambiguously; it suits names, not stored data.
  EXPECT_EQ(AH::base64_encode(high, 3, AH::custom_base64_chars), "____");
  EXPECT_EQ(AH::base64_encode(bytes("f").data(), 1, AH::custom_base64_chars), "Zg__");
  const std::vector<unsigned char> all = randomBytes(300, 7);
  for (char c : AH::base64_encode(all.data(), unsigned(all.size()), AH::custom_base64_chars)) {
    // isalnum is undefined for negative values, and plain char may be signed, hence the cast.
    EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '_') << c;
  }
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharactersAndRespectsRoom)
{
  struct t_Case
  {
    const char *name;
    std::string text;
    unsigned int room;
    std::string want; // bytes expected, unless throws
    bool throws;
  };
  // A digit carries 6 bits. One left over after the full groups is less than a byte and is dropped
  // without error; two hold 12 bits, one byte; three hold 18 bits, two bytes, which is why "Zm8"
  // does not fit in room for one. What follows a foreign character or padding is ignored, so a cut
  // text is no error at this level.
  const std::vector<t_Case> cases = {
      {"exact room", "Zm9v", 3, "foo", false},
      {"one byte short", "Zm9v", 2, "", true},
      {"line break ends the text", "Zm9v\nYmFy", 8, "foo", false},
      {"space ends the text", "Zm9v YmFy", 8, "foo", false},
      {"padding ends the text", "Zm9vYmE=Zm9v", 8, "fooba", false},
      {"empty text", "", 4, "", false},
      {"empty text, no room", "", 0, "", false},
      {"single trailing digit gives nothing", "Zm9vY", 8, "foo", false},
      {"two trailing digits give one byte", "Zm", 1, "f", false},
      {"three trailing digits, room for one", "Zm8", 1, "", true},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    Array<unsigned char> out;
    // A room of 0 leaves the array without storage; decoding an empty text into it must still
    // succeed.
    out.allocate(c.room);
    const std::string err = fatalOf([&] { AH::base64_decode(c.text, out); });
    if (c.throws) {
      EXPECT_EQ(err, "[ArrayHelpers::base64_decode] output buffer is not large enough");
    } else {
      EXPECT_EQ(err, "");
      // Also checks the size: with room 8 and "foo" decoded, size() has to be 3.
      EXPECT_EQ(contents(out), bytes(c.want));
    }
  }
}

TEST(Pack, CompressibleDataRoundTripsInItsOwnSize)
{
  const std::vector<unsigned char> zeros(4096, 0);
  Array<unsigned char> packed;
  packed.allocate(4096);
  const unsigned int n = AH::pack(zeros.data(), 4096, packed);
  // pack both returns the stream length and shrinks the array to it, so either can be used as the
  // length afterwards.
  EXPECT_EQ(packed.size(), n);
  // A loose bound: it proves real compression without depending on the exact length that a zlib
  // build produces.
  EXPECT_LT(n, 100u);
  EXPECT_EQ(packed[0], 0x78); // zlib header, deflate with 32K window

  Array<unsigned char> unpacked;
  unpacked.allocate(4096);
  EXPECT_EQ(AH::unpack(packed.raw(), n, unpacked), 4096u);
  EXPECT_EQ(contents(unpacked), zeros);

  // Less room than the data: exactly the room, no error.
  Array<unsigned char> prefix;
  prefix.allocate(1000);
  // A return value equal to the room thus does not prove that the data ended there. A caller who
  // needs the whole value must know its size or offer more room.
  EXPECT_EQ(AH::unpack(packed.raw(), n, prefix), 1000u);
  EXPECT_EQ(contents(prefix), std::vector<unsigned char>(1000, 0));
}

TEST(Pack, RoomIsNeverGrown)
{
  // Noise does not compress, and the zlib header and checksum add 6 bytes, so the stream cannot
  // fit in the 16 bytes of its input.
  const std::vector<unsigned char> noise = randomBytes(16, 1);
  Array<unsigned char> tooSmall;
  tooSmall.allocate(16);
  EXPECT_EQ(fatalOf([&] { AH::pack(noise.data(), 16, tooSmall); }), "[ArrayHelpers::pack] error");
  // An array that was never allocated counts as zero room; pack does not allocate it.
  Array<unsigned char> none;
  EXPECT_EQ(fatalOf([&] { AH::pack(noise.data(), 16, none); }), "[ArrayHelpers::pack] error");
}

// Regression: stored values used to be packed into a buffer of the input's
// size, so incompressible content (a 28-byte record list) could not be
// saved.  packBound() gives room for any content.
TEST(Pack, IncompressibleDataFitsInPackBound)
{
  // Size 0 matters because an empty input still yields a stream with header and trailer, so
  // packBound(0) has to be above zero.
  for (size_t size : {size_t(0), size_t(1), size_t(28), size_t(5000)}) {
    SCOPED_TRACE(size);
    const std::vector<unsigned char> noise = randomBytes(size, unsigned(size));
    Array<unsigned char> packed;
    packed.allocate(AH::packBound(unsigned(size)));
    const unsigned int n = AH::pack(noise.data(), unsigned(size), packed);
    EXPECT_GE(n, size);
    Array<unsigned char> unpacked;
    // Exactly the room needed: a stream that fills it completely is a success, including zero
    // bytes into an array without storage.
    unpacked.allocate(unsigned(size));
    EXPECT_EQ(AH::unpack(packed.raw(), n, unpacked), size);
    EXPECT_EQ(contents(unpacked), noise);
  }
}

TEST(Unpack, CorruptOrTruncatedStreamsThrow)
{
  const std::vector<unsigned char> data = randomBytes(200, 3);
  Array<unsigned char> packed;
  packed.allocate(AH::packBound(200));
  const unsigned int n = AH::pack(data.data(), 200, packed);

  struct t_Case
  {
    const char *name;
    std::vector<unsigned char> stream;
  };
  std::vector<unsigned char> good(packed.raw(), packed.raw() + n);
  std::vector<unsigned char> badChecksum = good;
  // The last byte belongs to the Adler-32 checksum that closes a zlib stream. XOR with a nonzero
  // value is certain to change it.
  badChecksum[n - 1] ^= 0x55;
  std::vector<unsigned char> badHeader = good;
  // The low four bits of the first byte name the method: 8 is deflate, 0x12 has 2.
  badHeader[0] = 0x12;
  // Without the 4 trailer bytes the data itself is still complete, but its checksum is missing, so
  // the stream has to be refused like one cut in the middle.
  const std::vector<t_Case> cases = {
      {"no trailer", std::vector<unsigned char>(good.begin(), good.end() - 4)},
      {"half the stream", std::vector<unsigned char>(good.begin(), good.begin() + n / 2)},
      {"empty", {}},
      {"bad checksum", badChecksum},
      {"bad header", badHeader},
      {"not zlib at all", randomBytes(64, 9)},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Room beyond the data: a stream that stops early cannot pass for one
    // that merely filled the room.
    Array<unsigned char> out;
    out.allocate(201);
    EXPECT_EQ(fatalOf([&] { AH::unpack(c.stream.data(), unsigned(c.stream.size()), out); }),
              "[ArrayHelpers::unpack] error");
  }
}

TEST(PackedText, RoundTripsAnyContent)
{
  struct t_Case
  {
    const char *name;
    std::vector<unsigned char> data;
  };
  const std::vector<t_Case> cases = {
      {"empty", {}},
      {"28-byte record list", randomBytes(28, 28)},
      {"painted field of zeros", std::vector<unsigned char>(4096, 0)},
      {"large noise", randomBytes(70000, 70)},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = AH::packToBase64(c.data.data(), unsigned(c.data.size()));
    // Line breaks would be foreign characters and end the decoding early, so the text has to be
    // one unbroken run.
    EXPECT_EQ(text.find_first_not_of(AH::default_base64_chars), std::string::npos);
    // Left unallocated on purpose: unpackFromBase64 sizes the output itself from the byte count it
    // is given.
    Array<unsigned char> out;
    AH::unpackFromBase64(text, unsigned(c.data.size()), out);
    EXPECT_EQ(contents(out), c.data);
  }
}

// Regression: a damaged stored value used to load "successfully" with the
// missing bytes left uninitialised.
TEST(PackedText, DamagedTextNeverLoads)
{
  const std::vector<unsigned char> data = randomBytes(300, 11);
  const std::string text = AH::packToBase64(data.data(), 300);
  std::string flipped = text;
  // Picks a replacement that differs from the present digit, so exactly one digit changes whatever
  // the text holds.
  flipped[text.size() / 2] = flipped[text.size() / 2] == 'A' ? 'B' : 'A';
  struct t_Case
  {
    const char *name;
    std::string text;
    unsigned int size;
  };
  // The line break leaves 40 digits, 30 bytes of stream. The last two cases pass intact text with
  // a size one off in each direction: the expected size must match exactly, not merely be large
  // enough.
  const std::vector<t_Case> cases = {
      {"last group cut", text.substr(0, text.size() - 4), 300},
      {"cut in half", text.substr(0, text.size() / 2), 300},
      {"cut by a stray line break", text.substr(0, 40) + "\n" + text.substr(40), 300},
      {"digit changed", flipped, 300},
      {"empty text", "", 300},
      {"expects more bytes than stored", text, 301},
      {"expects fewer bytes than stored", text, 299},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    Array<unsigned char> out;
    const std::string err = fatalOf([&] { AH::unpackFromBase64(c.text, c.size, out); });
    // The message is left open, because damage can be noticed at different steps: decoding,
    // unpacking or the size comparison.
    EXPECT_NE(err, "");
  }
}
