// Mutated image files: every reader either loads a mutant or refuses it with
// a Fatal; none crashes, hangs, reads or writes out of bounds (the suite runs
// under AddressSanitizer too).  The seeds are small valid files of each
// format and decoding path.

#include "LibOrn/Image/ImageFormat.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LibOrn::Image;

namespace {

// The extension selects the reader under test. make returns the bytes of a valid file and gets the
// directory because some seeds are first saved there by the real writer.
struct t_Seed
{
  const char *name;
  const char *extension;
  std::string (*make)(const ImageTest::TempDir &);
};

void PrintTo(const t_Seed &s, std::ostream *os)
{
  *os << s.name;
}

std::string savedSeed(const ImageTest::TempDir &dir, const char *name, const Image &img)
{
  saveImage(dir.file(name).c_str(), &img);
  return ImageTest::readBytes(dir.file(name));
}

ImageRGBA fuzzPattern()
{
  ImageRGBA img(6, 5);
  for (unsigned y = 0; y < 5; ++y) {
    // The largest values are 5 * 40 and 4 * 50, both 200, so the casts to unsigned char lose
    // nothing.
    for (unsigned x = 0; x < 6; ++x) {
      img.pixel(x, y) = ImageRGBA::t_Pixel((unsigned char)(x * 40), (unsigned char)(y * 50), 9, 255);
    }
  }
  return img;
}

std::string tgaRunLength(const ImageTest::TempDir &)
{
  // An 18-byte header for type 10 with 5 x 2 pixels of 24 bits; the fields not set stay zero.
  std::string s(18, '\0');
  s[2] = 10;
  s[12] = 5;
  s[14] = 2;
  s[16] = 24;
  // The length is spelled out because the literal contains a zero byte, which would otherwise end
  // it early.
  return s + std::string("\x83\x01\x02\x03\x00\x04\x05\x06\x84\x07\x08\x09", 12);
}

std::string tgaMapped(const ImageTest::TempDir &)
{
  // Type 9 with a map of three 24-bit entries, which are the 9 bytes after the header, and 3 x 2
  // pixels of 8-bit indices.
  std::string s(18, '\0');
  s[1] = 1;
  s[2] = 9;
  s[5] = 3;
  s[7] = 24;
  s[12] = 3;
  s[14] = 2;
  s[16] = 8;
  return s + std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9) +
         std::string("\x82\x01\x02\x00\x01\x02", 6);
}

// Covers the uncompressed path, since the writer stores ImageRGBA as type 2.
std::string tgaRgba(const ImageTest::TempDir &dir)
{
  return savedSeed(dir, "seed.tga", fuzzPattern());
}

std::string jpgRgb(const ImageTest::TempDir &dir)
{
  // Neither side is a multiple of 8, so the JPEG blocks at the right and bottom edges are only
  // partly covered by the image.
  ImageRGB img(17, 9);
  for (unsigned y = 0; y < 9; ++y) {
    for (unsigned x = 0; x < 17; ++x) {
      img.pixel(x, y) = ImageRGB::t_Pixel((unsigned char)(x * 15), (unsigned char)(y * 25), 60);
    }
  }
  return savedSeed(dir, "seed.jpg", img);
}

std::string pngRgba(const ImageTest::TempDir &dir)
{
  return savedSeed(dir, "seed.png", fuzzPattern());
}

class MutatedImage : public testing::TestWithParam<t_Seed>
{
};

TEST_P(MutatedImage, LoadsOrIsRefusedWithAFatal)
{
  ImageTest::TempDir dir;
  const std::string seed = GetParam().make(dir);
  const std::string path = dir.file(std::string("m.") + GetParam().extension);
  ImageTest::writeBytes(path, seed);
  // Outside the try block, so a seed that does not load fails the test instead of counting as a
  // refusal.
  std::unique_ptr<Image> valid(loadImage(path.c_str())); // the seed itself loads
  unsigned refused = 0;
  // Readers may print a line for a refused file, as ReadTGAFile does for an unknown type;
  // capturing keeps that out of the test log.
  testing::internal::CaptureStderr();
  for (const std::string &m : TestFiles::mutants(seed, 400)) {
    ImageTest::writeBytes(path, m);
    // Only Fatal is caught: another exception, such as bad_alloc from an oversized request,
    // escapes and fails the test.
    try {
      std::unique_ptr<Image> img(loadImage(path.c_str()));
      ASSERT_GT(size_t(img->w()) * img->h(), 0u);
    } catch (LibOrn::Errors::Fatal &e) {
      ++refused;
      ASSERT_NE(std::string(e.message()).find(path), std::string::npos) << e.message();
    }
  }
  testing::internal::GetCapturedStderr();
  // Were no mutant refused, the loop would have shown nothing about the readers' checks.
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MutatedImage,
                         testing::Values(t_Seed{"TgaRunLength", "tga", tgaRunLength},
                                         t_Seed{"TgaColourMapped", "tga", tgaMapped},
                                         t_Seed{"TgaRgba", "tga", tgaRgba}, t_Seed{"Jpeg", "jpg", jpgRgb},
                                         t_Seed{"Png", "png", pngRgba}));

} // namespace
