/*
 * Tests the PNG plug-in through its own load and save calls and through the general loadImage and
 * saveImage. Round trips save a patterned image, load it again and compare type, size and bytes.
 * Files of kinds the plug-in does not write are made directly with libpng by writeRawPng, and
 * pngLoadError turns a refused load into its message. The last tests make the output fail, first
 * with a stream that takes no bytes and then with a full device put in place of the temporary
 * file.
 */
#include "LibOrn/Image/ImageFormat_PNG.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include <unistd.h>

using namespace LibOrn::Image;
using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace {

const char c_PngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

// Writes PNG files that the plug-in itself never writes (16-bit, palette,
// grey with alpha, interlaced, repeated text keys) straight through libpng.
// Pixel byte i is (i * 7) & 255.
void writeRawPng(const std::string &path, int w, int h, int bitDepth, int colorType, bool interlaced,
                 const std::vector<std::pair<std::string, std::string>> &texts = {})
{
  FILE *f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Sixteen equal entries are enough, since the pixel values are masked below 16 further down. The
  // loader is expected to refuse these files, so the colours do not matter.
  std::vector<png_color> palette(16, png_color{1, 2, 3});
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), 16);
  }
  std::vector<png_text> t(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    t[i] = png_text{};
    t[i].compression = PNG_TEXT_COMPRESSION_NONE;
    // png_text wants non-const pointers. The strings belong to texts, which outlives the writing.
    t[i].key = const_cast<char *>(texts[i].first.c_str());
    t[i].text = const_cast<char *>(texts[i].second.c_str());
  }
  if (!t.empty()) {
    png_set_text(png, info, t.data(), int(t.size()));
  }
  // Palette and text must be set before this call, as it writes the chunks that come ahead of the
  // image data.
  png_write_info(png, info);
  // libpng works out the packed row size: 3 pixels take 18 bytes as 16-bit RGB, but 12 bits,
  // rounded up to 2 bytes, as a 4-bit palette.
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<unsigned char> pixels(rowBytes * size_t(h));
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = (unsigned char)((i * 7) & 255);
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    for (unsigned char &p : pixels) {
      // Keeps the indices inside the 16-entry palette. An 8-bit file has one index per byte, so &
      // 15 gives 0 to 15; a 4-bit file has two per byte, and 0x33 limits both halves to 0 to 3.
      p &= bitDepth == 8 ? 15 : 0x33;
    }
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows[size_t(y)] = pixels.data() + rowBytes * size_t(y);
  }
  // png_write_image takes the whole picture and makes the interlacing passes itself, so one call
  // serves both plain and Adam7 files.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

std::string pngLoadError(const std::string &path, ImageFormat_PNG::t_TextEntries *entries = nullptr)
{
  ImageFormat_PNG png;
  ImageFormat_PNG::t_TextEntries local;
  // Gives "<no error>" when the file loads. The image is deleted at once, so a caller who wants
  // the text entries passes a map of its own; otherwise they go into local.
  return ImageTest::fatalMessage(
      [&] { delete png.load(path.c_str(), entries != nullptr ? *entries : local); });
}

template <class T> T *filled(uint32_t w, uint32_t h)
{
  // The caller owns the result. The loop counts components as bytes, so T has to be an image type
  // with 8-bit components.
  T *img = new T(w, h);
  unsigned char *b = static_cast<unsigned char *>(img->raw());
  for (size_t i = 0; i < size_t(w) * h * img->numComp(); ++i) {
    // The values run 5, 18, 31 and so on. As 13 is odd, 256 bytes in a row are all different, so a
    // shifted or swapped byte shows up in the comparison.
    b[i] = (unsigned char)(i * 13 + 5);
  }
  return img;
}

} // namespace

TEST(Png, RoundTripWithTextEntries)
{
  ImageTest::TempDir dir;
  std::unique_ptr<ImageRGBA> img(filled<ImageRGBA>(5, 3));
  ImageFormat_PNG png;
  png.save(dir.file("a.png").c_str(), img.get(), {{"Author", "Brivo"}, {"Title", "Test part"}});
  ImageFormat_PNG::t_TextEntries entries;
  std::unique_ptr<Image> back(png.load(dir.file("a.png").c_str(), entries));
  ASSERT_NE(dynamic_cast<ImageRGBA *>(back.get()), nullptr);
  EXPECT_TRUE(ImageTest::samePixels(*back, *img));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["Author"], "Brivo");
  EXPECT_EQ(entries["Title"], "Test part");
  // Written as compressed text chunks, before the image data.
  const std::string bytes = ImageTest::readBytes(dir.file("a.png"));
  // A chunk's type is followed directly by its data, which begins with the key, so the two can be
  // searched as one string. If the chunk were absent, find would return npos, which is less than
  // nothing, and the check would fail.
  EXPECT_LT(bytes.find("zTXtAuthor"), bytes.find("IDAT"));
}

TEST(Png, GreyAndRgbRoundTripsThroughTheRegistry)
{
  ImageTest::TempDir dir;
  std::unique_ptr<ImageL8> grey(filled<ImageL8>(4, 7));
  std::unique_ptr<ImageRGB> rgb(filled<ImageRGB>(9, 2));
  saveImage(dir.file("g.png").c_str(), grey.get());
  // The upper-case extension has to select the PNG plug-in just as ".png" does.
  saveImage(dir.file("Photo.PNG").c_str(), rgb.get());
  std::unique_ptr<Image> g(loadImage(dir.file("g.png").c_str()));
  std::unique_ptr<Image> c(loadImage(dir.file("Photo.PNG").c_str()));
  ASSERT_NE(dynamic_cast<ImageL8 *>(g.get()), nullptr);
  ASSERT_NE(dynamic_cast<ImageRGB *>(c.get()), nullptr);
  EXPECT_TRUE(ImageTest::samePixels(*g, *grey));
  EXPECT_TRUE(ImageTest::samePixels(*c, *rgb));
  std::unique_ptr<ImageRGB> typed(loadImage<ImageRGB>(dir.file("Photo.PNG").c_str()));
  EXPECT_TRUE(ImageTest::samePixels(*typed, *rgb));
}

TEST(Png, TypedLoadingRefusesOtherTypes)
{
  ImageTest::TempDir dir;
  std::unique_ptr<ImageRGBA> img(filled<ImageRGBA>(2, 2));
  saveImage(dir.file("rgba.png").c_str(), img.get());
  const std::string path = dir.file("rgba.png");
  try {
    delete loadImage<ImageRGB>(path.c_str());
    // Reached only if the load did not throw. FAIL records the failure and returns from the test.
    FAIL();
  } catch (Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "loadImage<> - Image format mismatch! (" + path + ")");
  }
}

TEST(Png, RefusedFiles)
{
  ImageTest::TempDir dir;
  struct t_Case
  {
    const char *name;
    int bitDepth, colorType;
    const char *error;
  };
  // The 4-bit palette file is refused for its depth and the 8-bit one for its palette, so the
  // depth is checked first. Swapping those two checks in the loader would change the message for
  // palette4.
  const t_Case cases[] = {
      {"rgb16", 16, PNG_COLOR_TYPE_RGB, "ImageFormat_PNG::load - unsupported bit depth (16 bit in "},
      {"grey-alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA,
       "ImageFormat_PNG::load - unsupported number of components (2 components in "},
      {"palette8", 8, PNG_COLOR_TYPE_PALETTE, "ImageFormat_PNG::load - palette not supported ("},
      {"palette4", 4, PNG_COLOR_TYPE_PALETTE, "ImageFormat_PNG::load - unsupported bit depth (4 bit in "},
  };
  for (const t_Case &c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".png");
    writeRawPng(path, 3, 3, c.bitDepth, c.colorType, false);
    // The expected texts stop where the file path begins, so only the start of the message is
    // compared.
    EXPECT_EQ(pngLoadError(path).rfind(c.error, 0), 0u) << c.name << ": " << pngLoadError(path);
  }
  EXPECT_EQ(pngLoadError(dir.file("missing.png")),
            "ImageFormat_PNG::load - cannot open " + dir.file("missing.png"));
}

TEST(Png, DamagedFileIsAnError)
{
  const std::string path = ImageTest::fixture("truncated.png");
  const std::string msg = pngLoadError(path);
  EXPECT_NE(msg.find("damaged PNG file '" + path + "'"), std::string::npos) << msg;
  ImageTest::TempDir dir;
  // The name ends in .png but the content has no PNG signature, and it must be reported as damaged
  // just like the truncated file.
  ImageTest::writeBytes(dir.file("junk.png"), "not a png at all, just text");
  EXPECT_NE(pngLoadError(dir.file("junk.png")).find("damaged PNG file"), std::string::npos);
}

TEST(Png, InterlacedLoadsLikeItsTwin)
{
  ImageTest::TempDir dir;
  writeRawPng(dir.file("plain.png"), 11, 9, 8, PNG_COLOR_TYPE_RGB, false);
  // Same size, type and pixel bytes as the plain file; only the order in which they are stored
  // differs, so the loaded images must be equal.
  writeRawPng(dir.file("adam7.png"), 11, 9, 8, PNG_COLOR_TYPE_RGB, true);
  std::unique_ptr<Image> a(loadImage(dir.file("plain.png").c_str()));
  std::unique_ptr<Image> b(loadImage(dir.file("adam7.png").c_str()));
  ASSERT_NE(dynamic_cast<ImageRGB *>(b.get()), nullptr);
  EXPECT_TRUE(ImageTest::samePixels(*a, *b));
  // Row 0 is the first stored row: pixel byte i was (i * 7) & 255.
  EXPECT_EQ(static_cast<const unsigned char *>(a->raw())[40], (40 * 7) & 255);
}

TEST(Png, FirstTextValueWins)
{
  ImageTest::TempDir dir;
  writeRawPng(dir.file("t.png"), 2, 2, 8, PNG_COLOR_TYPE_GRAY, false,
              {{"Title", "first"}, {"Title", "second"}});
  ImageFormat_PNG::t_TextEntries entries;
  // The result "<no error>" shows that a repeated key does not make the load fail.
  EXPECT_EQ(pngLoadError(dir.file("t.png"), &entries), "<no error>");
  EXPECT_EQ(entries["Title"], "first");
  // An entry already in the caller's map counts as the first value, so loading adds missing keys
  // but does not overwrite existing ones.
  ImageFormat_PNG::t_TextEntries mine = {{"Title", "caller's"}};
  pngLoadError(dir.file("t.png"), &mine);
  EXPECT_EQ(mine["Title"], "caller's");
}

TEST(Png, SaveRefusesOtherImages)
{
  ImageTest::TempDir dir;
  ImageFloat3 f(2, 2);
  const std::string path = dir.file("f.png");
  try {
    saveImage(path.c_str(), &f);
    FAIL();
  } catch (Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "ImageFormat_PNG::save - PNG plugin only supports RGB, RGBA, L8 images (while saving '" + path +
                  "')");
  }
  // A refused image must not leave an empty or partial file behind.
  EXPECT_FALSE(ImageTest::exists(path));
  ImageL8 grey(1, 1);
  EXPECT_THROW(saveImage("/nonexistent/folder/x.png", &grey), Fatal);
}

TEST(Png, StreamFormIsACompletePngFile)
{
  ImageTest::TempDir dir;
  ImageL8 one(1, 1, 200);
  ImageFormat_PNG png;
  // save accepts streams of unsigned char as well as of char, and both must receive the same
  // bytes.
  std::basic_ostringstream<unsigned char> ubytes;
  png.save(ubytes, &one, {});
  const std::basic_string<unsigned char> u = ubytes.str();
  // An assertion rather than an expectation, because the memcmp below reads eight bytes.
  ASSERT_GT(u.size(), 8u);
  EXPECT_EQ(memcmp(u.data(), c_PngSignature, 8), 0);
  ImageTest::writeBytes(dir.file("s.png"), std::string(u.begin(), u.end()));
  std::unique_ptr<Image> back(loadImage(dir.file("s.png").c_str()));
  EXPECT_TRUE(ImageTest::samePixels(*back, one));

  std::ostringstream cbytes;
  png.save(cbytes, &one, {});
  EXPECT_EQ(cbytes.str(), std::string(u.begin(), u.end()));

  ImageFloat1 f(1, 1);
  // The stream form has to refuse float images just as the file form does.
  EXPECT_THROW(png.save(cbytes, &f, {}), Fatal);
}

// Packed as runs (no row filter, deflate's run-length strategy), any image
// reads back exactly, whether it is made of runs or of noise, in each type.
TEST(Png, RunPackingRoundTripsEveryImage)
{
  ImageTest::TempDir dir;
  ImageFormat_PNG png;
  ImageL8 runs(300, 200, 0), noise(300, 200, 0);
  ImageRGBA colours(64, 48);
  unsigned char *r = static_cast<unsigned char *>(runs.raw());
  unsigned char *n = static_cast<unsigned char *>(noise.raw());
  unsigned char *c = static_cast<unsigned char *>(colours.raw());
  uint32_t seed = 12345;
  for (size_t i = 0; i < size_t(300) * 200; ++i) {
    const size_t x = i % 300, y = i / 300;
    // Draws a band that narrows downwards: x from 41 to 249 in row 0, but from 107 to 210 in row
    // 199. Inside it every third 17-pixel stripe is 64 and the others 255, for example 64 at x =
    // 51 to 67. This gives long runs whose ends shift from row to row.
    r[i] = (x > 40 + y / 3 && x < 250 - y / 5) ? ((x / 17) % 3 == 0 ? 64 : 255) : 0;
    // The generator wraps at 32 bits on purpose. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    n[i] = (unsigned char)(seed >> 24);
  }
  for (size_t i = 0; i < size_t(64) * 48 * 4; ++i) {
    seed = seed * 1664525u + 1013904223u;
    c[i] = (unsigned char)(seed >> 24);
  }
  int k = 0;
  for (const Image *image : {static_cast<const Image *>(&runs), static_cast<const Image *>(&noise),
                             static_cast<const Image *>(&colours)}) {
    std::ostringstream bytes;
    // The last argument selects run packing. It may change the size of the file but not the pixels
    // that come back.
    png.save(bytes, image, {}, ImageFormat_PNG::e_Runs);
    const std::string file = dir.file("p" + std::to_string(k++) + ".png");
    ImageTest::writeBytes(file, bytes.str());
    std::unique_ptr<Image> back(loadImage(file.c_str()));
    ASSERT_NE(back, nullptr) << file;
    EXPECT_TRUE(ImageTest::samePixels(*back, *image)) << file;
  }
}

TEST(Png, FailingStreamRaisesFatal)
{
  // A stream whose buffer refuses every byte, with exceptions turned on.
  struct t_RefusingBuffer : std::streambuf
  {
    // The buffer has no storage of its own, so a written character ends up here, and eof reports
    // it as refused.
    int overflow(int) override { return traits_type::eof(); }
  } buffer;
  std::ostream out(&buffer);
  // The stream now throws its own exception when a write fails. What leaves save must still be a
  // Fatal.
  out.exceptions(std::ios::badbit | std::ios::failbit);
  ImageL8 one(4, 4, 1);
  ImageFormat_PNG png;
  EXPECT_THROW(png.save(out, &one, {}), Fatal);
  std::ostream quiet(&buffer); // no exceptions: the failed state is noticed
  EXPECT_THROW(png.save(quiet, &one, {}), Fatal);
}

namespace {

// Every write to /dev/full fails with "No space left on device": the stand-in
// for a full disk under the temporary file.
FILE *fullDevice(int fd, const char *)
{
  // The descriptor of the real temporary file is not needed, so it is closed here to avoid leaking
  // it. The saver then writes to the device instead.
  close(fd);
  return fopen("/dev/full", "wb");
}

std::vector<std::string> entriesOf(const std::string &folder)
{
  std::vector<std::string> names;
  // Lists the folder itself without descending. The order is unspecified, so callers can compare
  // the result directly only when they expect a single name.
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

} // namespace

// A disk that fills up while a PNG file is written: the save fails naming
// the file and the cause, whether the failure shows at a write (a large
// image) or only when the buffered bytes are flushed (a small one), and
// the file that was there stays as it was.
TEST(Png, FullDiskFailsTheSaveAndKeepsTheOldFile)
{
  FILE *probe = fopen("/dev/full", "wb");
  // Systems without this device skip the test, as there is no other way here to produce the error.
  if (probe == nullptr) {
    GTEST_SKIP() << "no /dev/full to write to";
  }
  fclose(probe);
  struct t_Case
  {
    const char *name;
    uint32_t size;
    const char *cause;
  };
  // The 2 x 2 image has 12 bytes of pixels, so the whole file fits in the stdio buffer and the
  // error comes with the flush. The 256 x 256 one has 196608 bytes of noise, which overflows the
  // buffer and fails during a write.
  const t_Case cases[] = {
      {"small", 2, "flush failed: No space left on device"},
      {"large", 256, "write failed: No space left on device"},
  };
  ImageFormat_PNG png;
  for (const t_Case &c : cases) {
    ImageTest::TempDir dir;
    const std::string path = dir.file("layer.png");
    // Not a PNG at all: any recognisable text will do to show that the old bytes are untouched.
    ImageTest::writeBytes(path, "the previous image");
    ImageRGB img(c.size, c.size);
    unsigned char *b = static_cast<unsigned char *>(img.raw());
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t(c.size) * c.size * 3; ++i) {
      state = state * 1103515245u + 12345u;
      b[i] = (unsigned char)(state >> 24); // noise: no compression keeps it under the buffer size
    }
    ImageFormat_PNG::setTemporaryOpener(fullDevice);
    const std::string msg = ImageTest::fatalMessage([&] { png.save(path.c_str(), &img); });
    // The opener is shared by the whole class, so it is reset before the checks. Otherwise the
    // second save below and later tests would write to the full device too.
    ImageFormat_PNG::setTemporaryOpener(nullptr);
    EXPECT_EQ(msg, "ImageFormat_PNG::save - cannot write PNG file '" + path + "' (" + c.cause + ")")
        << c.name;
    EXPECT_EQ(ImageTest::readBytes(path), "the previous image") << c.name;
    // The empty name gives the folder's own path. An exact match with one entry also proves that
    // the failed save removed its temporary file.
    EXPECT_EQ(entriesOf(dir.file("")), std::vector<std::string>{"layer.png"}) << c.name; // no temporary left
    // With room on the disk the same save replaces the file.
    png.save(path.c_str(), &img);
    // Loading the file again shows that the new image has taken the place of the old text under
    // the same name.
    std::unique_ptr<Image> back(png.load(path.c_str()));
    EXPECT_TRUE(ImageTest::samePixels(*back, img)) << c.name;
    EXPECT_EQ(entriesOf(dir.file("")), std::vector<std::string>{"layer.png"}) << c.name;
  }
}
