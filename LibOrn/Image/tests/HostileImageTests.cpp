// Image files whose header declares more than the file holds.  A header is
// the word of whoever made the file; the readers check it against the
// file's size (raw formats) or against what deflate can decode and a pixel
// count (PNG) before allocating, and refuse the file naming it.  These run
// under AddressSanitizer too.

#include "LibOrn/Image/ImageFormat.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace LibOrn::Image;

namespace {

std::string le32(uint32_t v)
{
  return std::string(reinterpret_cast<const char *>(&v), 4);
}

std::string be32(uint32_t v)
{
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return std::string(b, 4);
}

std::string floats(size_t n, float v = 0.5f)
{
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.append(reinterpret_cast<const char *>(&v), 4);
  }
  return s;
}

std::string floatFile(uint32_t w, uint32_t h, uint8_t c, size_t values)
{
  return le32(w) + le32(h) + std::string(1, char(c)) + floats(values);
}

// PNG built chunk by chunk, so the header can say what the data does not.
std::string pngChunk(const char *type, const std::string &data)
{
  std::string body = std::string(type, 4) + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
  return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}

std::string zlibOf(const std::string &raw)
{
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<Bytef> out(n);
  compress2(out.data(), &n, reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 9);
  return std::string(reinterpret_cast<const char *>(out.data()), n);
}

// colorType: 0 grey, 2 RGB, 4 grey-alpha, 6 RGBA; 8-bit, not interlaced.
// `scanlines` is the filtered image data (a filter byte before each row).
std::string pngFile(uint32_t w, uint32_t h, int colorType, const std::string &scanlines)
{
  const std::string ihdr = be32(w) + be32(h) + std::string{8, char(colorType), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlibOf(scanlines)) +
         pngChunk("IEND", "");
}

// A 4 x 4 RGB file with a text chunk whose length field says `declared`
// while it holds a few bytes.
std::string pngWithLyingChunk(uint32_t declared)
{
  const std::string good = pngFile(4, 4, 2, std::string(13 * 4, '\0'));
  const size_t afterIhdr = 8 + 25;
  return good.substr(0, afterIhdr) + be32(declared) + "zTXtTitle" + std::string(3, '\0') + "abcd" +
         good.substr(afterIhdr);
}

// Filtered scanlines of h rows of `rowBytes` zero bytes.
std::string zeroRows(uint32_t rowBytes, uint32_t h)
{
  return std::string(size_t(rowBytes + 1) * h, '\0');
}

class HostileImage : public testing::TestWithParam<TestFiles::t_HostileBytes>
{
};

// Two colour map entries of 3 bytes (blue, green, red).
const std::string c_TgaMapOf2 = ImageTest::tgaBytes({0, 0, 255, 255, 0, 0});

const TestFiles::t_HostileBytes c_HostileImages[] = {
    {"PFM of 17 bytes declaring 40000 x 30000 (4.8 GB)", "big.pfm", "Pf\n40000 30000\n-1",
     "declares 40000 x 30000 pixels of 1 floats (4800000000 bytes), but only 0 bytes follow"},
    {"PFM one row short", "row.pfm", "PF\n2 2\n-1.0\n" + floats(6), "(48 bytes), but only 24 bytes follow"},
    {"PFM one byte short", "byte.pfm", ("Pf\n2 2\n-1.0\n" + floats(4)).substr(0, 27), "only 15 bytes follow"},
    {"float of 9 bytes declaring 32768 x 32768 (4.3 GB)", "big.float", floatFile(32768, 32768, 1, 0),
     "declares 32768 x 32768 pixels of 1 floats (4294967296 bytes), but only 0 bytes follow"},
    {"float stopping halfway through its pixels", "half.float", floatFile(2, 1, 5, 5),
     "(40 bytes), but only 20 bytes follow"},
    {"float shorter than its header", "head.float", "abcde", "5 bytes long, shorter than the 9-byte"},
    {"empty float", "empty.float", "", "0 bytes long, shorter than the 9-byte"},
    {"PNG of 68 bytes declaring 20000 x 20000 RGBA (1.6 GB)", "big.png", pngFile(20000, 20000, 6, ""),
     "declares 20000 x 20000 pixels, more than the 268435456 read"},
    {"PNG declaring 16000 x 16000 grey in a few bytes", "grey.png", pngFile(16000, 16000, 0, zeroRows(16, 4)),
     "declares 16000 x 16000 pixels of 1 bytes, more than its"},
    {"PNG grey-alpha declaring 20000 x 20000", "ga.png", pngFile(20000, 20000, 4, ""),
     "unsupported number of components (2 components in"},
    {"PNG whose image data stops after half the rows", "rows.png", pngFile(4, 4, 2, zeroRows(12, 2)),
     "damaged PNG file"},
    {"PNG text chunk declaring 2 GB (found by fuzzing)", "text.png", pngWithLyingChunk(0x7f7fffffu),
     "chunk 'zTXt' at byte 33 declares 2139095039 bytes of data, but the file ends 56 bytes later"},
    {"PNG cut inside its image data", "cut.png", pngFile(64, 64, 2, zeroRows(192, 64)).substr(0, 50),
     "damaged PNG file"},
    {"RunPastLastPixel", "m.tga", ImageTest::tgaHeader(10, 24, 2, 1) + ImageTest::tgaBytes({0x83, 1, 2, 3}),
     "runs past the last pixel"},
    {"MapMissing", "m.tga", ImageTest::tgaHeader(1, 8, 1, 1) + ImageTest::tgaBytes({0}),
     "without a colour map"},
    {"IndexBeyondMap", "m.tga",
     ImageTest::tgaHeader(1, 8, 1, 1, 2, 24) + c_TgaMapOf2 + ImageTest::tgaBytes({2}),
     "colour index 2 lies beyond"},
    {"MapOfShortEntries", "m.tga",
     ImageTest::tgaHeader(1, 8, 1, 1, 2, 16) + ImageTest::tgaBytes({0, 0, 0, 0}) + ImageTest::tgaBytes({1}),
     "colour index 1 lies beyond"},
    {"Depth8TrueColour", "m.tga", ImageTest::tgaHeader(2, 8, 1, 1) + ImageTest::tgaBytes({1}),
     "pixel depth 8"},
    {"TypeZero", "m.tga", ImageTest::tgaHeader(0, 24, 1, 1), "unknown tga format"},
    {"EndsEarly", "m.tga", ImageTest::tgaHeader(2, 24, 2, 1) + ImageTest::tgaBytes({1, 2, 3, 4}),
     "cannot come from its 4 bytes"},
    {"RunLengthEndsEarly", "m.tga",
     ImageTest::tgaHeader(10, 24, 100, 1) + ImageTest::tgaBytes({0x81, 1, 2, 3}),
     "ends before its last pixel"},
    {"HugeDeclaredSize", "m.tga",
     ImageTest::tgaHeader(2, 32, 65535, 65535) + ImageTest::tgaBytes({1, 2, 3, 4}),
     "65535 x 65535 pixels cannot come"},
    {"HeaderCut", "m.tga", ImageTest::tgaBytes({0, 0, 2, 0}), "ends inside its header"},
};

TEST_P(HostileImage, IsRefusedWithAMessageNamingIt)
{
  ImageTest::TempDir dir;
  const std::string path = dir.file(GetParam().fileName);
  ImageTest::writeBytes(path, GetParam().bytes);
  const std::string msg = ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
  EXPECT_NE(msg.find(GetParam().cause), std::string::npos) << msg;
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
}

INSTANTIATE_TEST_SUITE_P(Generated, HostileImage, testing::ValuesIn(c_HostileImages));

// A FIFO or device put under an image's name after the name was tested held
// the reader until a writer came: every reader opens without waiting and
// refuses what the open file is not.
TEST(HostileImage, AFifoInTheFilesPlaceIsRefusedWithoutWaiting)
{
  ImageTest::TempDir dir;
  for (const char *ext : {"png", "jpg", "tga", "float", "pfm"}) {
    const std::string path = dir.file(std::string("pipe.") + ext);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    const std::string msg = ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
    EXPECT_NE(msg.find(path), std::string::npos) << ext << ": " << msg;
  }
}

// The builders above make valid files when the header tells the truth; and
// deflate's bound leaves room for the most compressible image there is.
TEST(HostileImage, TheirValidTwinsLoad)
{
  ImageTest::TempDir dir;
  const std::string small = pngFile(4, 4, 2, zeroRows(12, 4));
  const std::pair<const char *, std::string> twins[] = {
      {"a.pfm", "PF\n2 2\n-1.0\n" + floats(12)},
      {"b.pfm", "Pf\n2 2\n-1.0\n" + floats(4) + "trailing bytes are ignored"},
      {"c.float", floatFile(2, 1, 5, 10)},
      {"d.png", small},
      {"e.png", pngFile(2048, 2048, 6, zeroRows(2048 * 4, 2048))},
      // Nothing after the image data is read: a cut end chunk is harmless.
      {"f.png", small.substr(0, small.size() - 3)},
  };
  for (const auto &t : twins) {
    ImageTest::writeBytes(dir.file(t.first), t.second);
    std::unique_ptr<Image> img(loadImage(dir.file(t.first).c_str()));
    EXPECT_GT(img->w(), 0u) << t.first;
  }
  // An all-zero image as the writer packs it: about 1000 pixel bytes a byte.
  ImageRGBA zeros(2048, 2048);
  saveImage(dir.file("zeros.png").c_str(), &zeros);
  std::unique_ptr<Image> back(loadImage(dir.file("zeros.png").c_str()));
  EXPECT_TRUE(ImageTest::samePixels(*back, zeros));
}

} // namespace
