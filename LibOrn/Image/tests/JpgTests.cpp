// JPEG files: our files are read back by libjpeg directly (not through the
// plug-in), the header bytes the writer promises, the quality setting, the
// component counts the reader accepts, and damaged files refused with a
// Fatal instead of libjpeg ending the process.

#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Image/ImageFormat_JPG.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace LibOrn::Image;

namespace {

// Decodes a file with plain libjpeg: width, height, components, pixels.
struct t_Plain
{
  unsigned w = 0, h = 0, c = 0;
  std::vector<unsigned char> px;
};

t_Plain plainDecode(const std::string &bytes)
{
  // Meant for valid files only: the standard error manager ends the process on a fatal decoding
  // error, so damaged input must go through the plug-in instead.
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  // libjpeg reads straight from this memory without copying it, so bytes has to stay alive until
  // decoding is finished.
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  t_Plain p;
  // The output size and component count are final only after jpeg_start_decompress, which is why
  // they are read here and not after the header.
  p.w = d.output_width;
  p.h = d.output_height;
  p.c = unsigned(d.output_components);
  p.px.resize(size_t(p.w) * p.h * p.c);
  while (d.output_scanline < d.output_height) {
    // output_scanline is the index of the next row and moves on as rows are read. In a 32-wide RGB
    // image row 2 starts at byte 2 * 32 * 3 = 192, so the rows end up tightly packed.
    JSAMPROW row = &p.px[size_t(d.output_scanline) * p.w * p.c];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

// A 4-component (CMYK) file made with plain libjpeg.
std::string cmykJpeg()
{
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the memory itself and enlarges it as needed.
  // The caller owns it afterwards and has to release it with free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // One row is 8 pixels * 4 components = 32 bytes, and the same row is written eight times.
  std::vector<unsigned char> line(32, 100);
  while (c.next_scanline < 8) {
    JSAMPROW r = line.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The size is final only after jpeg_finish_compress, and the bytes are copied before the buffer
  // is freed.
  std::string s(reinterpret_cast<char *>(buf), size);
  free(buf);
  return s;
}

ImageRGB gradient(unsigned w, unsigned h)
{
  ImageRGB img(w, h);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // Red follows x and green follows y in steps of 8, so sizes up to 32 stay within a byte (31
      // * 8 = 248). Larger sizes would wrap round and put hard edges into the picture.
      img.pixel(x, y) = ImageRGB::t_Pixel((unsigned char)(x * 8), (unsigned char)(y * 8), 128);
    }
  }
  return img;
}

// The bytes of the first DQT segment.
std::string quantTables(const std::string &file)
{
  const size_t at = file.find("\xFF\xDB");
  // The length is stored high byte first and counts its own two bytes but not the two marker
  // bytes, hence the + 2 below. A length of 00 43 is 67, so 69 bytes are returned.
  const size_t len = (size_t((unsigned char)file[at + 2]) << 8) | (unsigned char)file[at + 3];
  return file.substr(at, len + 2);
}

} // namespace

TEST(JpgFormat, OurFileStartsWithTheTablesAndPlainLibjpegDecodesIt)
{
  ImageTest::TempDir dir;
  const ImageRGB img = gradient(32, 16);
  const std::string path = dir.file("g.jpg");
  saveImage(path.c_str(), &img);
  const std::string file = ImageTest::readBytes(path);
  ASSERT_GE(file.size(), 4u);
  // The start marker FF D8 is followed at once by a table segment FF DB, with no application
  // header in between.
  EXPECT_EQ(file.substr(0, 4), "\xFF\xD8\xFF\xDB");
  const t_Plain p = plainDecode(file);
  EXPECT_EQ(p.w, 32u);
  EXPECT_EQ(p.h, 16u);
  EXPECT_EQ(p.c, 3u);
  // Quality 90 keeps every sample near the original (first row, top left).
  std::unique_ptr<Image> back(loadImage(path.c_str()));
  ASSERT_TRUE(dynamic_cast<ImageRGB *>(back.get()));
  const auto &rgb = *dynamic_cast<ImageRGB *>(back.get());
  // Both sides decode the same file, so the plug-in has to give exactly libjpeg's bytes. The
  // tolerance below is only for the loss against the source image: 31 * 8 = 248 and 15 * 8 = 120.
  EXPECT_EQ(std::vector<unsigned char>(p.px.begin(), p.px.end()),
            std::vector<unsigned char>((unsigned char *)rgb.raw(), (unsigned char *)rgb.raw() + p.px.size()));
  EXPECT_NEAR(rgb.pixel(31, 15).x, 248, 6);
  EXPECT_NEAR(rgb.pixel(31, 15).y, 120, 6);
}

TEST(JpgFormat, QualityFiftyChangesTheTables)
{
  ImageTest::TempDir dir;
  const ImageRGB img = gradient(16, 16);
  saveImage(dir.file("q90.jpg").c_str(), &img);
  ImageFormat_JPG::s_JPEGQuality = 50;
  saveImage(dir.file("q50.jpg").c_str(), &img);
  // The quality is a static setting that later saves in this process also use, so it goes back to
  // 90 before anything is compared.
  ImageFormat_JPG::s_JPEGQuality = 90;
  EXPECT_NE(quantTables(ImageTest::readBytes(dir.file("q90.jpg"))),
            quantTables(ImageTest::readBytes(dir.file("q50.jpg"))));
}

TEST(JpgFormat, GreyLoadsAsL8AndRgbaIsSavedWithoutAlpha)
{
  ImageTest::TempDir dir;
  ImageL8 grey(8, 8, 77);
  saveImage(dir.file("l.jpg").c_str(), &grey);
  std::unique_ptr<Image> g(loadImage(dir.file("l.jpg").c_str()));
  ASSERT_TRUE(dynamic_cast<ImageL8 *>(g.get()));
  EXPECT_NEAR(dynamic_cast<ImageL8 *>(g.get())->pixel(3, 3).x, 77, 1);

  // Alpha is 200 as well, but the file must hold three components only.
  ImageRGBA rgba(8, 8, 200);
  saveImage(dir.file("a.jpg").c_str(), &rgba);
  const t_Plain p = plainDecode(ImageTest::readBytes(dir.file("a.jpg")));
  EXPECT_EQ(p.c, 3u);
  EXPECT_NEAR(p.px[0], 200, 1);
}

TEST(JpgFormat, CmykIsRefusedWithTheComponentCount)
{
  ImageTest::TempDir dir;
  const std::string path = dir.file("c.jpg");
  ImageTest::writeBytes(path, cmykJpeg());
  // Had the load succeeded, the lambda would delete the image and fatalMessage would return "<no
  // error>", which fails the comparison.
  EXPECT_EQ(ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); }),
            "ImageFormat_JPG::load - unsupported number of components (4, " + path + ")");
}

TEST(JpgFormat, DamagedFilesAreRefusedNamingThem)
{
  ImageTest::TempDir dir;
  const ImageRGB img = gradient(32, 32);
  saveImage(dir.file("ok.jpg").c_str(), &img);
  const std::string good = ImageTest::readBytes(dir.file("ok.jpg"));
  // In turn: a file cut in the middle of its data, plain text, a file that ends inside its second
  // marker, and an empty file.
  const std::string cases[] = {good.substr(0, good.size() / 2), "not a jpeg at all", good.substr(0, 3), ""};
  for (const std::string &bytes : cases) {
    const std::string path = dir.file("bad.jpg");
    ImageTest::writeBytes(path, bytes);
    const std::string msg = ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
    // rfind with position 0 matches only at the very start, so this is a prefix test. The cause
    // after the prefix is left open, but the path has to appear somewhere.
    EXPECT_EQ(msg.rfind("ImageFormat_JPG::load - ", 0), 0u) << msg;
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
  }
  EXPECT_EQ(ImageTest::fatalMessage([&] { delete loadImage(dir.file("missing.jpg").c_str()); }),
            "ImageFormat_JPG::load - cannot open " + dir.file("missing.jpg"));
}

TEST(JpgFormat, SaveRefusesFloatImagesAndMissingFolders)
{
  ImageTest::TempDir dir;
  ImageFloat1 f(2, 2);
  EXPECT_NE(
      ImageTest::fatalMessage([&] { saveImage(dir.file("f.jpg").c_str(), &f); }).find(dir.file("f.jpg")),
      std::string::npos);
  ImageRGB img(2, 2);
  // The temporary folder is new, so it has no subfolder "no" and the file cannot be created.
  const std::string path = dir.file("no/such.jpg");
  EXPECT_EQ(ImageTest::fatalMessage([&] {
              saveImage(path.c_str(), &img);
            }).rfind("ImageFormat_JPG::save - cannot open " + path, 0),
            0u);
}
