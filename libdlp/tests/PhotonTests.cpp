// ".cbddlp" files, versions 1 and 2, read back by the test readers: header
// fields, previews, layer tables, every layer decoded and compared with the
// slice placed on the printer grid.

#include "DlpTestHelpers.h"

#include "libdlp/PhotonFormatv2.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>

using namespace DlpTest;
using LibOrn::Errors::Fatal;

namespace {

// Fills the picture row by row: f gets a pixel's column, row and a pointer to its colour bytes,
// and writes the bytes itself.
PhotonFormat::t_Preview picture(uint32_t w, uint32_t h,
                                const std::function<void(uint32_t, uint32_t, uint8_t *)> &f)
{
  PhotonFormat::t_Preview p(new LibOrn::Image::ImageRGB(w, h));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      f(x, y, p->pixel(x, y).data());
    }
  }
  return p;
}

// Records of level set 0 hold heights 0, h, 2h, ... summed in single
// precision, the exposure settings, and data blocks back to back after the
// table; the file ends with the last block.
void checkTable(const Bytes &b, const t_PhotonFile &f, const MetricsDLP &m)
{
  // A record takes 36 bytes, so one level set of 5 layers with its table at 140 puts the first
  // data block at 140 + 180 = 320.
  uint32_t next = f.tableOffset + uint32_t(f.levelSets * f.numLayers * 36);
  // Summed layer by layer because the heights are compared exactly: i * height in floats can
  // differ from the running sum in the last bit.
  float z = 0.0f;
  for (int32_t i = 0; i < f.numLayers; ++i) {
    // Level sets are the inner loop because the blocks are interleaved: all sets of layer 0, then
    // all of layer 1, although the records are indexed by set first.
    for (uint32_t k = 0; k < f.levelSets; ++k) {
      const t_LayerRecord &r = f.records[k][size_t(i)];
      EXPECT_EQ(r.z, z);
      EXPECT_EQ(r.exposure, m.exposure_time_sec);
      EXPECT_EQ(r.off, m.exposure_time_off_sec);
      EXPECT_EQ(r.offset, next) << "layer " << i << " level set " << k;
      next += r.length;
    }
    z += m.z_layer_height_mm;
  }
  EXPECT_EQ(b.size(), next);
}

} // namespace

TEST(PhotonV1, HeaderTableAndLayersReadBack)
{
  TempFolder dir;
  SmallPrinter m;
  m.exposure_time_sec = 7.5f;
  m.exposure_time_off_sec = 1.25f;
  m.num_bottom_layers = 4;
  m.projection_type = 0;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("cbddlp", m, dir.file("job.cbddlp"), slicesOf(fx));
  const Bytes b(readFile(dir.file("job.cbddlp")));

  // The explicit length is needed: the second byte is zero, and a string made from the bare
  // literal would end after one byte.
  EXPECT_EQ(b.text(0, 4), std::string("\x19\x00\xfd\x12", 4));
  EXPECT_EQ(b.le32(0x04), 1u);
  EXPECT_EQ(b.lef32(0x08), 5.0f);
  EXPECT_EQ(b.lef32(0x0C), 3.0f);
  EXPECT_EQ(b.lef32(0x10), 10.0f);
  EXPECT_TRUE(b.zeros(0x14, 12));
  EXPECT_EQ(b.lef32(0x20), 0.05f);
  EXPECT_EQ(b.lef32(0x24), 7.5f);
  EXPECT_EQ(b.lef32(0x28), 60.0f);
  EXPECT_EQ(b.lef32(0x2C), 1.25f);
  EXPECT_EQ(b.lei32(0x30), 4);
  EXPECT_TRUE(b.zeros(0x4C, 4));
  EXPECT_EQ(b.lei32(0x50), 0);
  EXPECT_TRUE(b.zeros(0x54, 24));

  const t_PhotonFile f = readPhotonFile(b, e_PhotonV1);
  EXPECT_EQ(f.width, 40u);
  EXPECT_EQ(f.height, 24u);
  EXPECT_EQ(f.numLayers, 5);
  // Without pictures both previews are bare headers with their nominal size,
  // each data offset pointing at what follows.
  EXPECT_EQ(f.largePreview, 108u);
  EXPECT_EQ(f.large.w, 400u);
  EXPECT_EQ(f.large.h, 300u);
  EXPECT_EQ(f.large.length, 0u);
  // A preview header takes 16 bytes: 108 + 16 = 124 starts the small one, and 124 + 16 = 140 the
  // layer table.
  EXPECT_EQ(f.large.dataOffset, 124u);
  EXPECT_EQ(f.smallPreview, 124u);
  EXPECT_EQ(f.small.w, 200u);
  EXPECT_EQ(f.small.h, 125u);
  EXPECT_EQ(f.small.dataOffset, 140u);
  EXPECT_EQ(f.tableOffset, 140u);
  checkTable(b, f, m);
  // Layer i of the job is fixture i. Threshold 0 makes every non-zero slice pixel lit, and an
  // empty string from compareImages means the images agree.
  for (size_t i = 0; i < fx.size(); ++i) {
    const t_LayerRecord &r = f.records[0][i];
    const t_Image got = decodeRLE1(b.text(r.offset, r.length), 40, 24);
    EXPECT_EQ(compareImages(litAbove(centred(*fx[i].slice, 40, 24), 0), got), "") << fx[i].name;
  }
}

// One uniform image for LayerRuns: its pixel count, at least 1 because the test subtracts 1 from
// it unsigned, and whether its pixels are lit.
struct t_RunCase
{
  uint32_t pixels;
  bool lit;
};

class LayerRuns : public testing::TestWithParam<t_RunCase>
{
};

// A uniform layer is floor((n - 1) / 125) full runs and one run of the
// remaining 1 to 125 pixels.
TEST_P(LayerRuns, UniformLayerIsFullRunsAndTheRest)
{
  const t_RunCase &c = GetParam();
  const t_Image img(c.pixels, 1, c.lit ? 200 : 0);
  const Dlp::t_Bytes got = PhotonFormat::encodeLayerRLE(img, 0);
  // Subtracting 1 first keeps the last run from being empty: 125 pixels give no full run and a
  // rest of 125, where 125 / 125 would leave a rest of 0.
  const uint32_t full = (c.pixels - 1) / 125;
  ASSERT_EQ(got.size(), full + 1);
  for (uint32_t i = 0; i < full; ++i) {
    // The top bit says lit and the low seven bits hold the length, so 0x7D is 125 dark pixels and
    // 0xFD is 125 lit ones.
    EXPECT_EQ(got[i], c.lit ? 0xFD : 0x7D);
  }
  EXPECT_EQ(got.back(), (c.lit ? 0x80 : 0x00) | (c.pixels - full * 125));
}

// The sizes sit on both sides of a run boundary: 126 is one full run and 1 pixel, 1000 is 7 full
// runs and 125, 1001 is 8 and 1. The largest is 29491 full runs and 25.
INSTANTIATE_TEST_SUITE_P(Sizes, LayerRuns,
                         testing::Values(t_RunCase{1, false}, t_RunCase{125, false}, t_RunCase{126, true},
                                         t_RunCase{1000, false}, t_RunCase{1001, true},
                                         t_RunCase{3686400, false}));

TEST(PhotonV1, ThresholdDecidesWhatIsLit)
{
  const t_Image img = *makeImage(4, 1, [](uint32_t x, uint32_t) { return uint8_t(x * 60); }); // 0 60 120 180
  // Runs go from the last pixel back to the first: three lit pixels (180, 120, 60), then one dark.
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 0), (Dlp::t_Bytes{0x83, 0x01}));
  // The comparison is strict: the pixel of value 120 is dark at threshold 120, which leaves one
  // lit pixel and a dark run of three.
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 120), (Dlp::t_Bytes{0x81, 0x03}));
}

TEST(PhotonV1, OneColourPreviewIsRunsOf4095)
{
  const auto p = picture(400, 300, [](uint32_t, uint32_t, uint8_t *c) { c[0] = 255, c[1] = 128, c[2] = 0; });
  const std::vector<uint16_t> words = PhotonFormat::encodePreviewRLE(p);
  // Five bits a channel, truncated: 128 * 31 / 255 gives 15. Bit 5, between green and blue, stays
  // free and is set (0x20) when a run length word follows.
  const uint16_t colour = uint16_t((31 << 11) | (15 << 6) | 0);
  // 120000 pixels are 29 runs of 4095 and one of 1245, at two words each. The length word is
  // 0x3000 plus the length less 1, hence 0x3FFE for 4095 and 0x34DC for 1245.
  ASSERT_EQ(words.size(), 60u);
  for (size_t i = 0; i < 58; i += 2) {
    EXPECT_EQ(words[i], colour | 0x20);
    EXPECT_EQ(words[i + 1], 0x3FFE);
  }
  EXPECT_EQ(words[58], colour | 0x20);
  EXPECT_EQ(words[59], 0x34DC);
}

// Every pixel of a picture decodes to its 5-bit colour, the runs covering
// exactly the picture, whether the last pixel ends a run or stands alone.
TEST(PhotonV1, PreviewsDecodeToTheirPictures)
{
  // In the first pass the last two pixels share red 24 (7 * 40 = 280, wrapped to a byte), so the
  // last one ends a run. In the second its red is 255 and it stands alone.
  for (int lastDiffers = 0; lastDiffers < 2; ++lastDiffers) {
    const uint32_t w = 37, h = 9;
    auto colourAt = [&](uint32_t x, uint32_t y, uint8_t *c) {
      const bool last = x == w - 1 && y == h - 1;
      c[0] = uint8_t(last && lastDiffers ? 255 : (x / 5) * 40);
      c[1] = uint8_t(y * 25);
      c[2] = uint8_t(x < 3 ? 255 : 17);
    };
    const auto p = picture(w, h, colourAt);
    TempFolder dir;
    SmallPrinter m;
    runJob("cbddlp", m, dir.file("p.cbddlp"), {}, 0.125f, 0, p, picture(1, 1, colourAt));
    const Bytes b(readFile(dir.file("p.cbddlp")));
    const t_PhotonFile f = readPhotonFile(b, e_PhotonV1);
    std::vector<uint16_t> pixels;
    // A decoded run is a colour and a count, while insert takes the count first.
    for (const auto &run : decodePreview(b, f.large)) {
      pixels.insert(pixels.end(), run.second, run.first);
    }
    // Must stop the test on a mismatch, since the loop below indexes pixels by the picture's size.
    ASSERT_EQ(pixels.size(), size_t(w) * h);
    for (uint32_t i = 0; i < w * h; ++i) {
      uint8_t c[3];
      colourAt(i % w, i / w, c);
      // Bit 5 is clear in the expected word, so the decoder has to drop the repeat mark from the
      // colours it returns.
      ASSERT_EQ(pixels[i], uint16_t(((c[0] * 31 / 255) << 11) | ((c[1] * 31 / 255) << 6) | (c[2] * 31 / 255)))
          << i;
    }
    // A one-pixel picture is its colour word alone.
    EXPECT_EQ(f.small.length, 2u);
    EXPECT_EQ(f.small.dataOffset, f.smallPreview + 16);
    EXPECT_EQ(f.largePreview, 108u);
    // The large picture's data lies between the two headers, so the small header moves with its
    // length.
    EXPECT_EQ(f.smallPreview, f.large.dataOffset + f.large.length);
  }
}

TEST(PhotonV1, LayerCountMustMatchTheHeader)
{
  TempFolder dir;
  SmallPrinter m;
  t_DlpFormatArgs a;
  a.metrics = &m;
  a.outputPath = dir.file("n.cbddlp");
  a.slicePixel_mm = SmallPrinter::c_Pixel;
  auto w = createDlpFormat("cbddlp", a);
  const t_Image s(15, 11);
  w->writeHeader(1);
  w->writeSlice(s);
  EXPECT_THROW(w->writeSlice(s), Fatal); // would overwrite the first data block
  auto v = createDlpFormat("cbddlp", a);
  v->writeHeader(2);
  v->writeSlice(s);
  EXPECT_THROW(v->writeFooter(), Fatal); // a zero record would point at the header
  EXPECT_THROW(v->writeHeader(-1), Fatal);
}

// ---- Version 2 ----------------------------------------------------------------

TEST(PhotonV2, HeaderAndBlocksSitWhereReadersLookForThem)
{
  // Bottom-layer settings differ from the normal ones, so that a field written from the wrong one
  // of the two shows up.
  TempFolder dir;
  SmallPrinter m;
  m.pwm_duty_cycle_uv = 50.0f;
  m.bottom_layers_pwm_duty_cycle_uv = 100.0f;
  m.exposure_time_sec = 8.4f;
  m.exposure_time_off_sec = 1.0f;
  m.bottom_layers_exposure_time_sec = 60.0f;
  m.bottom_layers_exposure_time_off_sec = 2.5f;
  m.num_bottom_layers = 2;
  m.vat_lift_distance_mm = 6.0f;
  m.bottom_layers_vat_lift_distance_mm = 7.0f;
  m.lift_speed_mm_per_m = 70.0f;
  m.bottom_layers_lift_speed_mm_per_m = 60.0f;
  m.retract_speed_mm_per_m = 140.0f;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("cbddlp v2", m, dir.file("v2.cbddlp"), slicesOf(fx), 0.125f, 200);
  const Bytes b(readFile(dir.file("v2.cbddlp")));

  EXPECT_EQ(b.text(0, 4), std::string("\x19\x00\xfd\x12", 4));
  EXPECT_EQ(b.le32(0x04), 2u);
  EXPECT_TRUE(b.zeros(0x14, 8));
  EXPECT_EQ(b.lef32(0x1C), 0.25f);          // 5 layers of 0.05 mm, in single precision
  // The bottom layers count with the normal off time of 1 s: their own 2.5 s would give 62 instead
  // of 61. The total is 27 + 122 = 149.
  EXPECT_EQ(b.lei32(0x4C), 3 * 9 + 2 * 61); // trunc(8.4 + 1) and trunc(60 + 1)
  // The offset of the print parameters checked below; the word at 0x68 is likewise the offset of
  // the machine block.
  EXPECT_EQ(b.le32(0x54), 0x70u);
  EXPECT_EQ(b.le32(0x58), 64u);
  EXPECT_EQ(b.le32(0x5C), 1u);
  EXPECT_EQ(b.le16(0x60), 127u);
  EXPECT_EQ(b.le16(0x62), 255u);
  EXPECT_EQ(b.le32(0x64), 0u);
  EXPECT_EQ(b.le32(0x68), 0xACu);
  EXPECT_EQ(b.le32(0x6C), 80u);
  // Print parameters.
  EXPECT_EQ(b.lef32(0x70), 7.0f);
  EXPECT_EQ(b.lef32(0x74), 60.0f);
  EXPECT_EQ(b.lef32(0x78), 6.0f);
  EXPECT_EQ(b.lef32(0x7C), 70.0f);
  EXPECT_EQ(b.lef32(0x80), 140.0f);
  // Lit pixels times pixel area times layer height, in thousandths. The height is widened from the
  // float 0.05f, not written as 0.05, because the result is compared exactly.
  const float volume = float(200 * 0.125 * 0.125 * double(0.05f) * 0.001);
  EXPECT_EQ(b.lef32(0x84), volume);
  // Scaled in double and narrowed once; starting from the already rounded volume could change the
  // last bit.
  EXPECT_EQ(b.lef32(0x88), float(double(200 * 0.125 * 0.125 * double(0.05f) * 0.001) * 1.11));
  EXPECT_NEAR(b.lef32(0x8C), volume * 1.11f * 0.05f, 1e-9);
  EXPECT_EQ(b.lef32(0x90), 2.5f);
  EXPECT_EQ(b.lef32(0x94), 1.0f);
  EXPECT_EQ(b.lei32(0x98), 2);
  EXPECT_TRUE(b.zeros(0x9C, 16));
  // Machine block.
  EXPECT_TRUE(b.zeros(0xAC, 28));
  // Offset and length of the machine name, which ends the block: 0xF8 + 11 = 0x103 is where the
  // large preview starts.
  EXPECT_EQ(b.le32(0xC8), 0xF8u);
  EXPECT_EQ(b.le32(0xCC), 11u);
  EXPECT_EQ(b.le32(0xD0), 0u);
  EXPECT_EQ(b.le32(0xD8), 1u);
  EXPECT_EQ(b.text(0xDC, 4), std::string("\x00\x03\x06\x01", 4));
  EXPECT_EQ(b.le32(0xE0), 0x200u);
  EXPECT_TRUE(b.zeros(0xE4, 20));
  EXPECT_EQ(b.text(0xF8, 11), "Elegoo Mars");

  const t_PhotonFile f = readPhotonFile(b, e_PhotonV2);
  EXPECT_EQ(f.largePreview, 0x103u);
  checkTable(b, f, m);

  // Without anti-aliasing the layers are those of version 1.
  runJob("cbddlp", m, dir.file("v1.cbddlp"), slicesOf(fx));
  const Bytes v1(readFile(dir.file("v1.cbddlp")));
  const t_PhotonFile g = readPhotonFile(v1, e_PhotonV1);
  for (size_t i = 0; i < fx.size(); ++i) {
    // Encoded bytes are compared, each found through its own file's table, because the blocks lie
    // at different offsets in the two versions.
    EXPECT_EQ(b.text(f.records[0][i].offset, f.records[0][i].length),
              v1.text(g.records[0][i].offset, g.records[0][i].length));
  }
}

// An anti-aliasing level and the thresholds it must give, in the order of the level sets.
struct t_LevelCase
{
  int level;
  std::vector<uint8_t> thresholds;
};

class LevelSets : public testing::TestWithParam<t_LevelCase>
{
};

TEST_P(LevelSets, EachLevelSetHoldsThePixelsAboveItsThreshold)
{
  TempFolder dir;
  SmallPrinter m;
  m.use_antialiasing = true;
  m.antialising_level = GetParam().level;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("cbddlp v2", m, dir.file("aa.cbddlp"), slicesOf(fx));
  const Bytes b(readFile(dir.file("aa.cbddlp")));
  const t_PhotonFile f = readPhotonFile(b, e_PhotonV2);
  const std::vector<uint8_t> &t = GetParam().thresholds;
  // Checked before the loops, which use the threshold count to index the file's level sets.
  ASSERT_EQ(f.levelSets, t.size());
  EXPECT_EQ(b.le32(0xD8), uint32_t(t.size())); // the machine block's count too
  checkTable(b, f, m);
  for (size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(PhotonFormatv2::levelSetThreshold(uint32_t(k), uint32_t(t.size())), t[k]);
    for (size_t i = 0; i < fx.size(); ++i) {
      const t_LayerRecord &r = f.records[k][i];
      EXPECT_EQ(compareImages(litAbove(centred(*fx[i].slice, 40, 24), t[k]),
                              decodeRLE1(b.text(r.offset, r.length), 40, 24)),
                "")
          << fx[i].name << " level set " << k;
    }
  }
}

// Level n gives n + 2 sets, thresholds falling. The last is 1, not 0, so a pixel of value 1 is
// dark in every set, while one of value 100 is lit in the last two of four.
INSTANTIATE_TEST_SUITE_P(Levels, LevelSets,
                         testing::Values(t_LevelCase{0, {128, 1}}, t_LevelCase{1, {171, 86, 1}},
                                         t_LevelCase{2, {192, 128, 64, 1}}));

TEST(PhotonV2, PixelValuesAcrossTheFourLevelSets)
{
  const t_Image img = *makeImage(3, 1, [](uint32_t x, uint32_t) {
    return uint8_t(x == 0 ? 200 : x == 1 ? 100 : 1);
  });
  // Runs from the last pixel: value 1, 100, 200.
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 192), (Dlp::t_Bytes{0x02, 0x81}));
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 128), (Dlp::t_Bytes{0x02, 0x81}));
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 64), (Dlp::t_Bytes{0x01, 0x82}));
  EXPECT_EQ(PhotonFormat::encodeLayerRLE(img, 1), (Dlp::t_Bytes{0x01, 0x82}));
}

TEST(PhotonV2, AnUnknownAntialiasingLevelIsRefusedWithoutLeavingAFile)
{
  TempFolder dir;
  SmallPrinter m;
  m.use_antialiasing = true;
  // Just below and just above the accepted levels 0 to 2, and one far off.
  for (int level : {-1, 3, 100}) {
    m.antialising_level = level;
    t_DlpFormatArgs a;
    a.metrics = &m;
    a.outputPath = dir.file("bad.cbddlp");
    a.slicePixel_mm = SmallPrinter::c_Pixel;
    EXPECT_THROW(createDlpFormat("cbddlp v2", a), Fatal) << level;
    // The folder outlives the loop, so from the second level on this also requires that the CTB
    // writer, created and dropped without a header, left no file.
    EXPECT_TRUE(dir.entries().empty());
    // CTB keeps one grey level set: the level is not its concern.
    EXPECT_NO_THROW(createDlpFormat("ctb", a));
  }
}

TEST(PhotonV2, NoLitPixelMeansNoResin)
{
  TempFolder dir;
  SmallPrinter m;
  // The lit count is the last argument, given apart from the slice; here both say nothing is lit.
  runJob("cbddlp v2", m, dir.file("e.cbddlp"), {std::make_shared<t_Image>(15, 11)}, 0.125f, 0);
  const Bytes b(readFile(dir.file("e.cbddlp")));
  // Three floats, the volume and the two values derived from it, must be exactly zero.
  EXPECT_TRUE(b.zeros(0x84, 12));
}

struct t_PowerCase
{
  float percent;
  uint16_t power;
};

TEST(PhotonV2, LightPowerIsTheTruncatedDutyCycle)
{
  // 50 % of 255 is 127.5 and gives 127; 99.9 % is 254.7 and gives 254. A negative percentage must
  // become 0 before the conversion, as C++ leaves a negative float to unsigned undefined.
  const t_PowerCase cases[] = {{0, 0}, {50, 127}, {20, 51}, {99.9f, 254}, {100, 255}, {-5, 0}};
  for (const t_PowerCase &c : cases) {
    EXPECT_EQ(PhotonFormatv2::lightPower(c.percent), c.power) << c.percent;
  }
}

// Lit-pixel counts of large prints pass 2^32; the volume must not wrap.
TEST(PhotonV2, VolumeOfMoreThanFourBillionLitPixels)
{
  TempFolder dir;
  SmallPrinter m;
  // In 32 bits this count would wrap to 1705032704. It is passed in directly, so a 15 by 11 slice
  // is enough.
  const uint64_t lit = 6000000000ull;
  runJob("ctb", m, dir.file("big.ctb"), {std::make_shared<t_Image>(15, 11)}, 0.125f, lit);
  const Bytes b(readFile(dir.file("big.ctb")));
  EXPECT_EQ(b.lef32(0x84), float(double(lit) * 0.125 * 0.125 * double(0.05f) * 0.001));
}
