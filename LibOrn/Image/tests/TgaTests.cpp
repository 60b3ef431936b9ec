// TGA files: what the writer puts in the header and pixels, the decoding of
// every image type built byte by byte, and the refusal of malformed data
// (these run under AddressSanitizer too, so a write past the pixels or a
// read past the colour map fails the suite).

#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Image/ImageFormat_TGA.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LibOrn::Image;

namespace {

// Goes through a real file because loadImage takes a path. The returned pointer owns the image, so
// callers need no delete. The name t.tga is fixed: a second call with the same folder writes to
// the same path.
std::unique_ptr<Image> loadTgaBytes(const ImageTest::TempDir &dir, const std::string &content)
{
  const std::string path = dir.file("t.tga");
  ImageTest::writeBytes(path, content);
  return std::unique_ptr<Image>(loadImage(path.c_str()));
}

// Lists the components in memory order as decimal numbers with one space between them and none at
// the ends, so one pixel of red 3, green 2, blue 1 gives "3 2 1". It reads one byte per component,
// and the loop bound is widened to size_t before the multiplication.
std::string tgaPixelString(const Image &img)
{
  const unsigned char *p = static_cast<const unsigned char *>(img.raw());
  std::string s;
  for (size_t i = 0; i < size_t(img.w()) * img.h() * img.numComp(); ++i) {
    s += (i ? " " : "") + std::to_string(p[i]);
  }
  return s;
}

} // namespace

TEST(TgaFormat, RgbaRoundTripIsByteIdenticalWithTheDocumentedHeader)
{
  ImageTest::TempDir dir;
  ImageRGBA img(3, 2);
  for (unsigned i = 0; i < 6; ++i) {
    // i % 3 is the column and i / 3 the row: pixel 4 lands at (1, 1) with 40, 41, 42, 204. The 24
    // component values all differ, so a swapped channel or a misplaced pixel shows.
    img.pixel(i % 3, i / 3) = ImageRGBA::t_Pixel((unsigned char)(10 * i), (unsigned char)(10 * i + 1),
                                                 (unsigned char)(10 * i + 2), (unsigned char)(200 + i));
  }
  const std::string path = dir.file("a.tga");
  saveImage(path.c_str(), &img);
  const std::string file = ImageTest::readBytes(path);
  // An assertion that stops the test, because substr below throws when its start lies past the end
  // of a short file.
  ASSERT_EQ(file.size(), 18u + 6 * 4);
  // Byte 17 is the descriptor; 0x20 marks the top row as first in the file.
  EXPECT_EQ(file.substr(0, 18), ImageTest::tgaHeader(2, 32, 3, 2).replace(17, 1, 1, char(0x20)));
  EXPECT_EQ(file.substr(18, 4), ImageTest::tgaBytes({2, 1, 0, 200})); // blue, green, red, alpha
  std::unique_ptr<Image> back(loadImage(path.c_str()));
  ASSERT_TRUE(dynamic_cast<ImageRGBA *>(back.get()));
  EXPECT_TRUE(ImageTest::samePixels(img, *back));
}

TEST(TgaFormat, GreyIsWrittenRawAndRefusedOnReading)
{
  ImageTest::TempDir dir;
  ImageL8 img(5, 3, 7);
  const std::string path = dir.file("g.tga");
  saveImage(path.c_str(), &img);
  const std::string file = ImageTest::readBytes(path);
  EXPECT_EQ(file.size(), 18u + 15);
  EXPECT_EQ(file[2], 3);
  EXPECT_EQ(file[16], 8);
  // The delete matters if the load unexpectedly succeeds: the image is then freed and the
  // comparison fails without a leak.
  EXPECT_EQ(ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); }),
            "ImageFormat_TGA::load - Sorry, unknown tga format (file '" + path + "')");
}

// One row of the decoding table: the complete file as bytes, then the expected size, component
// count and pixels in the text form of tgaPixelString.
struct t_TgaCase
{
  const char *name;
  std::string file;
  unsigned w, h, comp;
  const char *pixels;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// t_TgaCase. Failures then show the case name rather than a dump of the struct's bytes.
void PrintTo(const t_TgaCase &c, std::ostream *os)
{
  *os << c.name;
}

class TgaDecoding : public testing::TestWithParam<t_TgaCase>
{
};

TEST_P(TgaDecoding, GivesThePixels)
{
  ImageTest::TempDir dir;
  std::unique_ptr<Image> img = loadTgaBytes(dir, GetParam().file);
  EXPECT_EQ(img->w(), GetParam().w);
  EXPECT_EQ(img->h(), GetParam().h);
  EXPECT_EQ(img->numComp(), GetParam().comp);
  EXPECT_EQ(tgaPixelString(*img), GetParam().pixels);
}

// A two-entry map (blue, green, red): entry 0 is red, entry 1 is blue.
const std::string c_TgaMap = ImageTest::tgaBytes({0, 0, 255, 255, 0, 0});

// In a run-length packet the high bit marks a run and the low seven bits hold the count minus one:
// 0x83 repeats one pixel four times, while 0 introduces one literal pixel. In the second case 0x82
// covers three pixels, so the run crosses from row 0 into row 1. The sixteen-bit bytes 0x1F, 0x7C
// form 0x7C1F, five bits per channel: red 31, green 0, blue 31, and 31 * 8 = 248.
INSTANTIATE_TEST_SUITE_P(
    Types, TgaDecoding,
    testing::Values(
        t_TgaCase{"RunPacket", ImageTest::tgaHeader(10, 24, 4, 1) + ImageTest::tgaBytes({0x83, 1, 2, 3}), 4,
                  1, 3, "3 2 1 3 2 1 3 2 1 3 2 1"},
        t_TgaCase{"Packets across rows",
                  ImageTest::tgaHeader(10, 24, 2, 2) + ImageTest::tgaBytes({0x82, 1, 2, 3, 0, 4, 5, 6}), 2, 2,
                  3, "3 2 1 3 2 1 3 2 1 6 5 4"},
        t_TgaCase{"Sixteen bits", ImageTest::tgaHeader(2, 16, 1, 1) + ImageTest::tgaBytes({0x1F, 0x7C}), 1, 1,
                  3, "248 0 248"},
        t_TgaCase{"ImageIdSkipped",
                  ImageTest::tgaHeader(2, 24, 1, 1, 0, 0, 2) + ImageTest::tgaBytes({9, 9, 1, 2, 3}), 1, 1, 3,
                  "3 2 1"},
        t_TgaCase{"ColourMapped",
                  ImageTest::tgaHeader(1, 8, 2, 1, 2, 24) + c_TgaMap + ImageTest::tgaBytes({1, 0}), 2, 1, 3,
                  "0 0 255 255 0 0"},
        t_TgaCase{"ColourMappedRunLength",
                  ImageTest::tgaHeader(9, 8, 3, 1, 2, 24) + c_TgaMap + ImageTest::tgaBytes({0x81, 0, 0, 1}),
                  3, 1, 3, "255 0 0 255 0 0 0 0 255"},
        // Descriptor 0 says bottom-up; rows stay in file order.
        t_TgaCase{"BottomUpLoadsFlipped",
                  ImageTest::tgaHeader(2, 24, 1, 2) + ImageTest::tgaBytes({1, 1, 1, 2, 2, 2}), 1, 2, 3,
                  "1 1 1 2 2 2"},
        t_TgaCase{"ThirtyTwoBitRunLength",
                  ImageTest::tgaHeader(10, 32, 2, 1) + ImageTest::tgaBytes({0x81, 1, 2, 3, 4}), 2, 1, 4,
                  "3 2 1 4 3 2 1 4"}));

TEST(TgaFormat, UnknownTypeIsReportedAndRefused)
{
  ImageTest::TempDir dir;
  const std::string path = dir.file("t.tga");
  ImageTest::writeBytes(path, ImageTest::tgaHeader(5, 24, 1, 1) + ImageTest::tgaBytes({1, 2, 3}));
  // The capture has to start before the load, which writes the type message to stderr;
  // GetCapturedStderr ends it.
  testing::internal::CaptureStderr();
  const std::string msg = ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unknown TGA image type 5!\n");
  EXPECT_EQ(msg, "ImageFormat_TGA::load - Sorry, cannot open file '" + path + "'");
}

TEST(TgaFormat, SaveIntoAMissingFolderNamesTheFile)
{
  ImageTest::TempDir dir;
  ImageRGB img(1, 1);
  const std::string path = dir.file("no/such/folder.tga");
  // Searches for the text instead of comparing the whole message, so anything around it is
  // accepted.
  EXPECT_NE(ImageTest::fatalMessage([&] {
              saveImage(path.c_str(), &img);
            }).find("ImageFormat_TGA::save - Sorry, cannot open file '" + path + "'"),
            std::string::npos);
}
