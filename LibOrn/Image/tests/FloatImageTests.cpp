/*
 * Tests the float and pfm formats with files built byte by byte in a temporary directory and with
 * stored fixtures. The small builders return exact file bytes, so the expected contents do not
 * depend on the code under test. Loading and saving go through loadImage and saveImage, which
 * choose the plug-in by the file extension; only the token test calls readLine directly. Refusals
 * are recognised by the Fatal thrown or by a piece of its message.
 */
#include "LibOrn/Image/ImageFormat_float.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Image;
using LibOrn::Errors::Fatal;

namespace {

std::string floatHeader(uint32_t w, uint32_t h, uint8_t c)
{
  // The explicit length keeps the zero bytes of the integer, at which a conversion from a plain C
  // string would stop.
  std::string s(reinterpret_cast<const char *>(&w), 4);
  s.append(reinterpret_cast<const char *>(&h), 4);
  s.push_back(char(c));
  return s;
}

std::string floats(std::initializer_list<float> v)
{
  std::string s;
  for (float f : v) {
    s.append(reinterpret_cast<const char *>(&f), 4);
  }
  return s;
}

std::string floatLoadError(const std::string &path)
{
  // The callable deletes the image in case the load unexpectedly succeeds, so a failing test does
  // not leak as well.
  return ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
}

// For float images only: the cast from the raw pointer checks nothing. The result is valid no
// longer than img.
const float *values(const Image &img)
{
  return static_cast<const float *>(img.raw());
}

TEST(FloatImage, FiveComponentFile)
{
  ImageTest::TempDir dir;
  ImageTest::writeBytes(dir.file("a.float"), floatHeader(2, 1, 5) + floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // 9 header bytes and 2 x 1 x 5 floats of 4 bytes make 49.
  EXPECT_EQ(ImageTest::readBytes(dir.file("a.float")).size(), 49u);
  std::unique_ptr<Image> img(loadImage(dir.file("a.float").c_str()));
  ASSERT_NE((dynamic_cast<Image_generic<float, 5> *>(img.get())), nullptr);
  EXPECT_EQ(img->numComp(), 5u);
  // Index 9 is the last component of the second pixel: 1 * 5 + 4.
  EXPECT_EQ(values(*img)[9], 10.0f);

  // Pixel data that stops halfway is refused, not padded with zeros.
  ImageTest::writeBytes(dir.file("b.float"), floatHeader(2, 1, 5) + floats({1, 2, 3, 4, 5}));
  // The header asks for 40 bytes of pixels and 20 are there.
  EXPECT_NE(floatLoadError(dir.file("b.float")).find("too short"), std::string::npos);
}

TEST(FloatImage, RoundTrips)
{
  ImageTest::TempDir dir;
  ImageFloat3 img(3, 2);
  // 3 x 2 x 3 gives 18 floats, or 72 bytes. The values run from -3.0 to 5.5 in steps of a half,
  // which floats hold exactly.
  for (int i = 0; i < 18; ++i) {
    static_cast<float *>(img.raw())[i] = float(i) * 0.5f - 3.0f;
  }
  saveImage(dir.file("rt.float").c_str(), &img);
  EXPECT_EQ(ImageTest::readBytes(dir.file("rt.float")),
            floatHeader(3, 2, 3) + std::string(static_cast<const char *>(img.raw()), 72));
  std::unique_ptr<Image> back(loadImage(dir.file("rt.float").c_str()));
  ASSERT_NE(dynamic_cast<ImageFloat3 *>(back.get()), nullptr);
  EXPECT_TRUE(ImageTest::samePixels(*back, img));

  // A valid image of the wrong component type, so the refusal comes from the type and not from the
  // size.
  ImageL8 bytes(1, 1);
  EXPECT_THROW(saveImage(dir.file("l8.float").c_str(), &bytes), Fatal);
}

TEST(Pfm, RowOrderFollowsTheScale)
{
  ImageTest::TempDir dir;
  // Two rows: A = (1,2,3)(4,5,6), B = (7,8,9)(10,11,12), stored A then B.
  const std::string rows = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  struct t_Case
  {
    const char *scale;
    float firstValueOfRow0;
  };
  // The first value is 7 when the two rows were exchanged on loading and 1 when they kept their
  // file order. "-2.0" shows that a negative sign alone does not turn them.
  const t_Case cases[] = {{"-1.0", 7}, {"-1.0000000", 7}, {"-2.0", 1}, {"1.0", 1}};
  for (const t_Case &c : cases) {
    ImageTest::writeBytes(dir.file("r.pfm"), std::string("PF\n2 2\n") + c.scale + "\n" + rows);
    std::unique_ptr<Image> img(loadImage(dir.file("r.pfm").c_str()));
    ASSERT_NE(dynamic_cast<ImageFloat3 *>(img.get()), nullptr);
    EXPECT_EQ(values(*img)[0], c.firstValueOfRow0) << c.scale;
  }
}

// Golden header: "Pf\n", width, a space, height, "\n-1.0000000\n", then the
// rows bottom first.
TEST(Pfm, WriterHeaderAndRoundTrip)
{
  ImageTest::TempDir dir;
  ImageFloat1 img(2, 3);
  // The rows are (0,1), (2,3) and (4,5), so a file with the bottom row first holds 4, 5, 2, 3, 0,
  // 1.
  for (int i = 0; i < 6; ++i) {
    static_cast<float *>(img.raw())[i] = float(i);
  }
  saveImage(dir.file("g.pfm").c_str(), &img);
  EXPECT_EQ(ImageTest::readBytes(dir.file("g.pfm")), "Pf\n2 3\n-1.0000000\n" + floats({4, 5, 2, 3, 0, 1}));
  EXPECT_EQ(static_cast<float *>(img.raw())[0], 0.0f); // caller's image untouched
  std::unique_ptr<Image> back(loadImage(dir.file("g.pfm").c_str()));
  EXPECT_TRUE(ImageTest::samePixels(*back, img));

  // Two components are a legal float image, but pfm has signatures only for one and three.
  Image_generic<float, 2> two(1, 1);
  EXPECT_THROW(saveImage(dir.file("two.pfm").c_str(), &two), Fatal);
}

TEST(Pfm, HeaderTokens)
{
  ImageTest::TempDir dir;
  ImageFormat_pfm pfm;
  ImageTest::writeBytes(dir.file("t.txt"), "-12ab.3 x-4 abcd");
  FILE *f = fopen(dir.file("t.txt").c_str(), "rb");
  char buf[16];
  // The calls share one file position, so each expectation depends on the reads before it.
  EXPECT_EQ(pfm.readLine(f, buf, 16), ' ');
  EXPECT_STREQ(buf, "-12ab.3");
  EXPECT_EQ(pfm.readLine(f, buf, 16), '-'); // a '-' only starts a token
  EXPECT_STREQ(buf, "x");
  // The '-' was used up as the end of the previous token, so the 4 comes back without its sign.
  EXPECT_EQ(pfm.readLine(f, buf, 16), ' ');
  EXPECT_STREQ(buf, "4");
  EXPECT_THROW(pfm.readLine(f, buf, 3), Fatal); // three bytes stored, no end yet
  fclose(f);
}

TEST(Pfm, RefusedHeaders)
{
  ImageTest::TempDir dir;
  struct t_Case
  {
    const char *name;
    std::string bytes;
    const char *error;
  };
  // In the CR case the tokens shift by one: the line feed ends an empty token that reads as width
  // 0, and the first 2 becomes the height.
  const t_Case cases[] = {
      {"P6 signature", "P6\n2 2\n255\n", "does not appear to be in PFM format"},
      {"CR before the line feed", "PF\r\n2 2\n-1.0\n" + floats({1, 2, 3}), "invalid size 0 x 2"},
      {"negative width", "Pf\n-2 2\n-1.0\n", "invalid size -2 x 2"},
      {"overflowing size", "PF\n4000000000 4000000000\n-1.0\n", "overflows"},
  };
  for (const t_Case &c : cases) {
    ImageTest::writeBytes(dir.file("h.pfm"), c.bytes);
    const std::string msg = floatLoadError(dir.file("h.pfm"));
    EXPECT_NE(msg.find(c.error), std::string::npos) << c.name << ": " << msg;
    EXPECT_NE(msg.find(dir.file("h.pfm")), std::string::npos) << c.name << ": " << msg;
  }
}

struct t_BrokenImage
{
  const char *fixture;
  const char *cause;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const t_BrokenImage &c, std::ostream *os)
{
  *os << c.fixture;
}

class BrokenImageFile : public testing::TestWithParam<t_BrokenImage>
{
};

// The cause is searched for as a substring, so the rest of the message may change freely.
TEST_P(BrokenImageFile, IsRefusedWithAMessageNamingIt)
{
  const std::string path = ImageTest::fixture(GetParam().fixture);
  const std::string msg = floatLoadError(path);
  EXPECT_NE(msg.find(GetParam().cause), std::string::npos) << msg;
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
}

// A PNG fits in this list because floatLoadError merely calls loadImage, whatever the extension.
INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenImageFile,
                         testing::Values(t_BrokenImage{"zero_channels.float", "0 components"},
                                         t_BrokenImage{"too_many_channels.float", "64 components"},
                                         t_BrokenImage{"size_overflow.float", "overflows"},
                                         t_BrokenImage{"zero_width.pfm", "invalid size 0 x 4"},
                                         t_BrokenImage{"long_token.pfm", "error reading file header"},
                                         t_BrokenImage{"truncated.png", "damaged PNG file"}));

} // namespace
