// ".b9j" job files: the big-endian header, the run-length bit streams read
// back by the test reader, and the bit strings of single runs.

#include "DlpTestHelpers.h"

#include "libdlp/B9jFormat.h"

using namespace DlpTest;

namespace {

// The bits of a stream as '0' and '1', in stream order.
std::string bitString(const Dlp::t_Bytes &record, size_t from, size_t count)
{
  std::string s;
  for (size_t i = from; i < from + count; ++i) {
    s += ((record[24 + i / 8] >> (i % 8)) & 1) ? '1' : '0';
  }
  return s;
}

} // namespace

TEST(B9j, HeaderFieldsAndLayersReadBack)
{
  TempFolder dir;
  SmallPrinter m;
  m.z_layer_height_mm = 0.025f;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("b9j", m, dir.file("j.b9j"), slicesOf(fx));
  const Bytes b(readFile(dir.file("j.b9j")));
  EXPECT_EQ(b.text(0, 6), std::string("\x00\x00\x00\x02\x00\x31", 6));
  size_t at = 0;
  EXPECT_EQ(b9jString(b, at), "1");
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(b9jString(b, at), "Brivo");
  EXPECT_EQ(at, 20u);
  EXPECT_EQ(b9jString(b, at), "");
  EXPECT_EQ(b.bef64(24), double(0.125f));
  EXPECT_EQ(b.bef64(32), double(0.025f));
  EXPECT_EQ(b.be32(40), 0u);
  EXPECT_EQ(b.be32(44), 0u);
  at = 48;
  EXPECT_EQ(b9jString(b, at), "Reserved3");
  EXPECT_EQ(b9jString(b, at), "Reserved2");
  EXPECT_EQ(b9jString(b, at), "Reserved1");
  EXPECT_EQ(at, 114u);
  EXPECT_EQ(b.be32(114), 5u);
  at = 118;
  for (const t_Fixture &f : fx) {
    const t_B9jLayer l = readB9jLayer(b, at);
    EXPECT_EQ(l.w, 15u);
    EXPECT_EQ(l.h, 11u);
    EXPECT_EQ(compareImages(litAbove(*f.slice, 0), *l.image), "") << f.name;
    uint32_t lit = 0;
    for (uint32_t i = 0; i < 15 * 11; ++i) {
      lit += static_cast<const uint8_t *>(f.slice->raw())[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(l.lit, lit) << f.name;
  }
  EXPECT_EQ(at, b.size()); // no footer
}

TEST(B9j, BlackFourByFourIsFortyThreeBits)
{
  const Dlp::t_Bytes r = B9jFormat::encodeLayer(t_Image(4, 4));
  ASSERT_EQ(r.size(), 24u + 6u);
  EXPECT_EQ(Dlp::t_Bytes(r.begin(), r.begin() + 24),
            (Dlp::t_Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 43}));
  // 4, 4 in 16 bits each, state 0, k = 4, then 16 in 5 bits.
  EXPECT_EQ(bitString(r, 0, 43), "0000000000000100"
                                 "0000000000000100"
                                 "0"
                                 "00100"
                                 "10000");
  EXPECT_EQ(r[29] >> 3, 0); // unused high bits of the last byte
}

TEST(B9j, RunsOfOneTwoFourAndFive)
{
  // Lit 1, dark 2, lit 4, dark 5 in one row.
  const t_ImagePtr img =
      makeImage(12, 1, [](uint32_t x, uint32_t) { return uint8_t(x == 0 || (x >= 3 && x < 7) ? 9 : 0); });
  const Dlp::t_Bytes r = B9jFormat::encodeLayer(*img);
  const std::string runs = "000001"
                           "0000110"
                           "00010100"
                           "000110101";
  const size_t bits = 33 + runs.size();
  EXPECT_EQ(r[23], bits);
  EXPECT_EQ(r[3], 5); // lit count
  EXPECT_EQ(bitString(r, 32, 1), "1");
  EXPECT_EQ(bitString(r, 33, runs.size()), runs);
}

TEST(B9j, RunsContinueAcrossRowEnds)
{
  const Dlp::t_Bytes r = B9jFormat::encodeLayer(t_Image(7, 5, 255));
  // One run of 35: k = 6, then 35 in 7 bits.
  EXPECT_EQ(r[23], 33 + 5 + 7);
  EXPECT_EQ(bitString(r, 32, 13), "1"
                                  "00110"
                                  "0100011");
  EXPECT_EQ(r[3], 35);
}

TEST(B9j, EmptyImageHasItsSizeAndStateBitOnly)
{
  const Dlp::t_Bytes r = B9jFormat::encodeLayer(t_Image(0, 3));
  EXPECT_EQ(r[23], 33);
  EXPECT_EQ(r.size(), 24u + 5u);
}

// Slices come at the job's pixel size and are stored at the pixel size the
// header states.
TEST(B9j, SlicesAreScaledToTheStatedPixelSize)
{
  TempFolder dir;
  SmallPrinter m;
  m.xy_mm_per_pixel = 0.25f;
  const t_ImagePtr s =
      makeImage(8, 6, [](uint32_t x, uint32_t y) { return uint8_t(x < 4 && y < 2 ? 255 : 0); });
  runJob("b9j", m, dir.file("s.b9j"), {s});
  const Bytes b(readFile(dir.file("s.b9j")));
  EXPECT_EQ(b.bef64(24), 0.25);
  size_t at = 118;
  const t_B9jLayer l = readB9jLayer(b, at);
  const t_ImagePtr want =
      makeImage(4, 3, [](uint32_t x, uint32_t y) { return uint8_t(x < 2 && y < 1 ? 255 : 0); });
  EXPECT_EQ(compareImages(*want, *l.image), "");
  EXPECT_EQ(l.lit, 2u);
}
