// ".ctb" and ".phz" files: grey runs decoded by the test readers, the
// header of each, and the run-length edge cases.

#include "DlpTestHelpers.h"

#include "libdlp/CTBFormat.h"
#include "libdlp/PHZFormat.h"

using namespace DlpTest;

namespace {

// The expected 7-bit value of each slice pixel. With anti-aliasing the lowest bit drops out, so
// 255 becomes 127, 100 becomes 50 and 1 becomes 0; without it any non-zero pixel, even a grey of
// 1, becomes 0x7F.
t_Image greyOf(const t_Image &img, bool antialiasing)
{
  return mapped(img,
                [antialiasing](uint8_t v) { return uint8_t(antialiasing ? v >> 1 : (v != 0 ? 0x7F : 0)); });
}

} // namespace

// ---- CTB ----------------------------------------------------------------------

TEST(Ctb, LayersDecodeToTheirGreyValues)
{
  for (bool aa : {false, true}) {
    TempFolder dir;
    SmallPrinter m;
    m.use_antialiasing = aa;
    m.antialising_level = 2;
    const std::vector<t_Fixture> fx = fixtures();
    runJob("ctb", m, dir.file("j.ctb"), slicesOf(fx), 0.125f, 77);
    const Bytes b(readFile(dir.file("j.ctb")));
    EXPECT_EQ(b.text(0, 4), std::string("\x86\x00\xfd\x12", 4));
    const t_PhotonFile f = readPhotonFile(b, e_PhotonV2);
    // The level is set to 2 above so that a writer storing one level set per anti-aliasing level
    // would fail here.
    EXPECT_EQ(f.levelSets, 1u); // whatever the anti-aliasing level
    EXPECT_EQ(b.le32(0xD0), 0xFu);
    EXPECT_EQ(b.le32(0xD8), 1u);
    EXPECT_EQ(b.text(0xF8, 11), "Elegoo Mars");
    // 0xF8 + 11: the large preview starts right after the machine name, with no terminator or
    // padding between.
    EXPECT_EQ(f.largePreview, 0x103u);
    for (size_t i = 0; i < fx.size(); ++i) {
      const t_LayerRecord &r = f.records[0][i];
      // Slice and printer pixels are both 0.125 mm, so the 15 x 11 slice is only moved, to (20 -
      // 7, 12 - 5) = (13, 7). The grey mapping comes after the centring, and the decoder throws
      // unless the runs cover all 40 x 24 pixels.
      EXPECT_EQ(compareImages(greyOf(centred(*fx[i].slice, 40, 24), aa),
                              decodeRLE7(b.text(r.offset, r.length), 40, 24)),
                "")
          << fx[i].name << (aa ? " with" : " without") << " anti-aliasing";
    }
  }
}

// The CTB header is the version-2 header but for the magic word; its
// blocks too, but for the machine flag word.
TEST(Ctb, HeaderDiffersFromVersionTwoOnlyInMagicAndFlags)
{
  TempFolder dir;
  SmallPrinter m;
  const std::vector<t_ImagePtr> layers = slicesOf(fixtures());
  // Both jobs get the same metrics, layers and lit-pixel count, so a differing byte can come only
  // from the format.
  runJob("ctb", m, dir.file("c.ctb"), layers, 0.125f, 10);
  runJob("cbddlp v2", m, dir.file("v.cbddlp"), layers, 0.125f, 10);
  // 0x103 is where the large preview starts, so the cut keeps everything before the image data.
  std::string ctb = readFile(dir.file("c.ctb")).substr(0, 0x103);
  std::string v2 = readFile(dir.file("v.cbddlp")).substr(0, 0x103);
  ASSERT_EQ(ctb.size(), 0x103u);
  EXPECT_EQ(ctb[0], '\x86');
  EXPECT_EQ(ctb[0xD0], '\x0F');
  // With the two known differences levelled, the comparison below fails on any other byte.
  ctb[0] = v2[0];
  ctb[0xD0] = v2[0xD0];
  EXPECT_EQ(ctb, v2);
}

// One run may span all rows: 1440 * 2560 = 3686400 = 0x384000 pixels. That is above 0x1FFFFF, so
// the length takes four bytes, 0xE0 0x38 0x40 0x00, after 0x80 for a run of value 0.
TEST(Ctb, BlackPrinterLayerIsFiveBytes)
{
  LargePrinter m;
  TempFolder dir;
  runJob("ctb", m, dir.file("b.ctb"), {std::make_shared<t_Image>(1440, 2560)});
  const Bytes b(readFile(dir.file("b.ctb")));
  const t_PhotonFile f = readPhotonFile(b, e_PhotonV2);
  EXPECT_EQ(b.text(f.records[0][0].offset, f.records[0][0].length), std::string("\x80\xe0\x38\x40\x00", 5));
}

TEST(Ctb, GreyValuesAndRuns)
{
  // A lit pixel between dark ones, without anti-aliasing: one byte 0x7F.
  const t_Image lone = *makeImage(5, 1, [](uint32_t x, uint32_t) { return uint8_t(x == 2 ? 9 : 0); });
  EXPECT_EQ(CTBFormat::encodeLayerRLE7(lone, false), (Dlp::t_Bytes{0x80, 2, 0x7F, 0x80, 2}));
  // With anti-aliasing 254 and 255 are both 127 and join one run.
  const t_Image pair = *makeImage(2, 1, [](uint32_t x, uint32_t) { return uint8_t(254 + x); });
  EXPECT_EQ(CTBFormat::encodeLayerRLE7(pair, true), (Dlp::t_Bytes{0xFF, 2}));
  // An image without pixels gives no bytes at all, not a run of length 0.
  EXPECT_EQ(CTBFormat::encodeLayerRLE7(t_Image(0, 0), true), Dlp::t_Bytes{});
}

// A run length and the bytes expected for a run of that length with value 0x15. Runs longer than
// one pixel start with 0x95, which is 0x15 with bit 7 set.
struct t_Run7Case
{
  uint32_t length;
  Dlp::t_Bytes bytes;
};

class PixelRun7 : public testing::TestWithParam<t_Run7Case>
{
};

TEST_P(PixelRun7, LengthTakesOneToFourBytes)
{
  Dlp::t_Bytes out;
  Dlp::encodePixelRLE7(out, 0x15, GetParam().length);
  EXPECT_EQ(out, GetParam().bytes);
  // The same run read back from a layer of that many pixels.
  if (GetParam().length <= 1u << 22) {
    // Only the size of this image matters, as mapped() replaces every pixel by 0x15. The limit of
    // 1 << 22 pixels still lets the 0x200000 case be decoded but spares the 0xFFFFFFF case an
    // image of 268 million pixels.
    const t_Image img(GetParam().length, 1, 0x2A);
    const t_Image got = decodeRLE7(std::string(out.begin(), out.end()), GetParam().length, 1);
    EXPECT_EQ(compareImages(mapped(img, [](uint8_t) { return uint8_t(0x15); }), got), "");
  }
}

// The lengths sit on both sides of each step in size: one length byte holds 7 bits (up to 127),
// two hold 14 (0x3FFF), three 21 (0x1FFFFF) and four 28 (0xFFFFFFF).
INSTANTIATE_TEST_SUITE_P(Lengths, PixelRun7,
                         testing::Values(t_Run7Case{1, {0x15}}, t_Run7Case{2, {0x95, 0x02}},
                                         t_Run7Case{127, {0x95, 0x7F}}, t_Run7Case{128, {0x95, 0x80, 0x80}},
                                         t_Run7Case{0x3FFF, {0x95, 0xBF, 0xFF}},
                                         t_Run7Case{0x4000, {0x95, 0xC0, 0x40, 0x00}},
                                         t_Run7Case{0x1FFFFF, {0x95, 0xDF, 0xFF, 0xFF}},
                                         t_Run7Case{0x200000, {0x95, 0xE0, 0x20, 0x00, 0x00}},
                                         t_Run7Case{0xFFFFFFF, {0x95, 0xEF, 0xFF, 0xFF, 0xFF}}));

// ---- PHZ ----------------------------------------------------------------------

TEST(Phz, HeaderAndLayersReadBack)
{
  TempFolder dir;
  SmallPrinter m;
  m.pwm_duty_cycle_uv = 50.0f;
  m.retract_speed_mm_per_m = 123.0f;
  m.num_bottom_layers = 2;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("phz", m, dir.file("j.phz"), slicesOf(fx), 0.125f, 300);
  const Bytes b(readFile(dir.file("j.phz")));
  EXPECT_EQ(b.text(0, 4), std::string("\x86\x00\xfd\x12", 4));
  EXPECT_EQ(b.le32(0x04), 2u);
  EXPECT_EQ(b.lef32(0x08), 0.05f);
  EXPECT_EQ(b.lei32(0x14), 2);
  // 50 percent of 255 is 127.5, stored cut down to 127.
  EXPECT_EQ(b.le16(0x3C), 127u);
  EXPECT_EQ(b.lef32(0x48), 0.25f);
  EXPECT_EQ(b.lef32(0x4C), 5.0f);
  EXPECT_EQ(b.lef32(0x7C), 123.0f);
  // Resin volume: 300 lit pixels of 0.125 x 0.125 mm, 0.05 mm thick, are 0.234375 cubic mm, and
  // 0.001 turns that into ml. The product is formed in double and narrowed once, since the
  // comparison is exact.
  EXPECT_EQ(b.lef32(0x80), float(300 * 0.125 * 0.125 * double(0.05f) * 0.001));
  // Offset and length of the machine name, read back at 0xD8 below; the large preview then follows
  // at 0xD8 + 11 = 0xE3.
  EXPECT_EQ(b.le32(0x90), 0xD8u);
  EXPECT_EQ(b.le32(0x94), 11u);
  EXPECT_TRUE(b.zeros(0x98, 24));
  EXPECT_EQ(b.le32(0xB0), 0x1Cu);
  EXPECT_EQ(b.le32(0xB8), 1u);
  EXPECT_EQ(b.text(0xBC, 4), std::string("\x00\x03\x06\x01", 4));
  EXPECT_TRUE(b.zeros(0xC0, 24));
  EXPECT_EQ(b.text(0xD8, 11), "Elegoo Mars");
  const t_PhotonFile f = readPhotonFile(b, e_Phz);
  EXPECT_EQ(f.largePreview, 0xE3u);
  EXPECT_EQ(f.numLayers, 5);
  EXPECT_EQ(f.levelSets, 1u);
  for (size_t i = 0; i < fx.size(); ++i) {
    const t_LayerRecord &r = f.records[0][i];
    // decodeRLE7a also throws when a run crosses a row end or middle, so this checks the splitting
    // as well as the pixels.
    EXPECT_EQ(compareImages(greyOf(centred(*fx[i].slice, 40, 24), false),
                            decodeRLE7a(b.text(r.offset, r.length), 40, 24)),
              "")
        << fx[i].name;
  }
}

// Each half row of 720 pixels is 5 runs of 125 and one of 95 (0x5F). Twelve runs of two bytes make
// 24 bytes a row, and 2560 rows make 61440.
TEST(Phz, BlackPrinterLayerIsTwelveRunsARow)
{
  LargePrinter m;
  TempFolder dir;
  runJob("phz", m, dir.file("b.phz"), {std::make_shared<t_Image>(1440, 2560)});
  const Bytes b(readFile(dir.file("b.phz")));
  const t_PhotonFile f = readPhotonFile(b, e_Phz);
  const std::string data = b.text(f.records[0][0].offset, f.records[0][0].length);
  ASSERT_EQ(data.size(), 61440u);
  const std::string half = std::string("\x80\x7D", 2) + std::string("\x80\x7D", 2) +
                           std::string("\x80\x7D", 2) + std::string("\x80\x7D", 2) +
                           std::string("\x80\x7D", 2) + std::string("\x80\x5F", 2);
  for (size_t row = 0; row < 2560; ++row) {
    // ASSERT stops at the first bad row instead of reporting up to 2560 of them.
    ASSERT_EQ(data.substr(row * 24, 24), half + half) << row;
  }
}

TEST(Phz, RowsSplitInTheirMiddle)
{
  // W = 5: x = 4, 3 then x = 2, 1, 0.
  const t_Image uniform(5, 2, 0);
  // Both rows are black, yet neither the row end nor the middle lets runs join.
  EXPECT_EQ(PHZFormat::encodeLayerRLE7a(uniform, false), (Dlp::t_Bytes{0x80, 2, 0x80, 3, 0x80, 2, 0x80, 3}));
  // One lit pixel: the run 0xFF, 1 between dark runs.
  const t_Image lone = *makeImage(6, 1, [](uint32_t x, uint32_t) { return uint8_t(x == 1 ? 3 : 0); });
  // The right half, x = 5 to 3, is one dark run; the left half gives x = 2, 1 and 0 as single
  // pixels. Unlike in CTB, a run of one still carries its length byte.
  EXPECT_EQ(PHZFormat::encodeLayerRLE7a(lone, false), (Dlp::t_Bytes{0x80, 3, 0x80, 1, 0xFF, 1, 0x80, 1}));
  // Runs stop at 125 pixels.
  const t_Image wide(600, 1, 0);
  const Dlp::t_Bytes runs = PHZFormat::encodeLayerRLE7a(wide, false);
  // Each half of 300 pixels is 125 + 125 + 50, and the count starts afresh at the middle.
  EXPECT_EQ(runs, (Dlp::t_Bytes{0x80, 125, 0x80, 125, 0x80, 50, 0x80, 125, 0x80, 125, 0x80, 50}));
}
