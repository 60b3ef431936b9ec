// From slices to the printer grid: scale, centre, bed offset, the
// dropped-offset fallback and the refused sizes.

#include "DlpTestHelpers.h"

#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>

using namespace DlpTest;
using LibOrn::Errors::Fatal;

namespace {

// A slice whose pixel (x, y) holds 1 + (x + 7 y) % 255: every pixel tells
// where it came from.
t_ImagePtr numbered(uint32_t w, uint32_t h)
{
  return makeImage(w, h, [](uint32_t x, uint32_t y) { return uint8_t(1 + (x + 7 * y) % 255); });
}

} // namespace

TEST(Rescale, SliceOfThePrinterSizeFitsExactlyAtTheOrigin)
{
  const t_ImagePtr s = numbered(40, 24);
  testing::internal::CaptureStderr();
  auto r = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(compareImages(*s, *r), "");
}

TEST(Rescale, SmallerSliceIsCentredByIntegerHalves)
{
  const t_ImagePtr s = numbered(15, 11);
  auto r = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  EXPECT_EQ(compareImages(centred(*s, 40, 24), *r), "");
  EXPECT_EQ(px(*r, 13, 7), px(*s, 0, 0)); // 40/2 - 15/2, 24/2 - 11/2
}

TEST(Rescale, BedOffsetMovesTheSliceByWholePrinterPixels)
{
  const t_ImagePtr s = numbered(10, 8);
  // At 8 pixels per mm: 0.3 mm is trunc(2.4) = 2 pixels, -0.25 mm is -2.
  auto r = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.3f, -0.25f, 40.0f, 24.0f);
  const int X = 20 - 5 + 2, Y = 12 - 4 - 2;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 10; ++x) {
      ASSERT_EQ(px(*r, uint32_t(X) + x, uint32_t(Y) + y), px(*s, x, y));
    }
  }
}

TEST(Rescale, SliceTouchingTheEdgeKeepsItsOffset)
{
  const t_ImagePtr s = numbered(10, 8);
  // X = 15; the largest shift that still fits is 15 pixels (1.875 mm).
  auto r = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 1.875f, 0.0f, 40.0f, 24.0f);
  EXPECT_EQ(px(*r, 39, 8), px(*s, 9, 0));
}

TEST(Rescale, HalfSizedPixelsTakeEverySecondPixel)
{
  const t_ImagePtr s = numbered(80, 48);
  auto r = Dlp::rescaleSlice(*s, 0.0625f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      ASSERT_EQ(px(*r, x, y), px(*s, 2 * x, 2 * y)) << x << "," << y;
    }
  }
}

TEST(Rescale, DoubleSizedPixelsRepeatEachPixel)
{
  const t_ImagePtr s = numbered(20, 12);
  auto r = Dlp::rescaleSlice(*s, 0.25f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      ASSERT_EQ(px(*r, x, y), px(*s, x / 2, y / 2)) << x << "," << y;
    }
  }
}

TEST(Rescale, LargerSliceIsCentredAndClippedOnAllSides)
{
  const t_ImagePtr s = numbered(50, 30);
  testing::internal::CaptureStderr();
  auto r = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  testing::internal::GetCapturedStderr();
  // X = 20 - 25 = -5, Y = 12 - 15 = -3.
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      ASSERT_EQ(px(*r, x, y), px(*s, x + 5, y + 3));
    }
  }
}

// The offset that pushes a layer out is dropped, with one warning in the
// whole run (a fresh process, so that no earlier test printed it).
TEST(RescaleDeathTest, OffsetBeyondTheGridIsDroppedWithOneWarning)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const t_ImagePtr s = numbered(40, 24);
        auto a = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.5f, 0.0f, 40.0f, 24.0f);
        auto b = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.0f, 9.0f, 40.0f, 24.0f);
        exit(compareImages(*s, *a).empty() && compareImages(*s, *b).empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^\x1b\\[31mBed position offset not applied! \\(exceeds limits\\)\x1b\\[37m\n$");
}

// A slice larger than the grid at no offset, or at one of less than a
// pixel, is centred as asked: the warning said an offset was dropped (a part
// as wide as the bed, with its layers' empty margin, at offset 0).
TEST(RescaleDeathTest, NoWarningWhenNoOffsetIsDropped)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const t_ImagePtr s = numbered(50, 30);
        auto a = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
        auto b = Dlp::rescaleSlice(*s, 0.125f, 5.0f, 3.0f, 0.1f, -0.1f, 40.0f, 24.0f);
        exit(compareImages(*a, *b).empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

// The lit pixels of an image and their box (min x, max x, min y, max y).
std::pair<uint64_t, std::array<uint32_t, 4>> litOf(const t_Image &img)
{
  uint64_t n = 0;
  std::array<uint32_t, 4> box = {{img.w(), 0, img.h(), 0}};
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      if (px(img, x, y) != 0) {
        ++n;
        box = {{std::min(box[0], x), std::max(box[1], x), std::min(box[2], y), std::max(box[3], y)}};
      }
    }
  }
  return {n, box};
}

// What litOffGrid counts is what rescaleSliceForPrinter cuts: the lit
// pixels of the slice at the printer's pixel less those left on the grid.
// Seeded random slices smaller and larger than the grid, at the printer's
// pixel, coarser and finer, with offsets that fit the grid and offsets that
// do not; the lit box is the one at the printer's pixel.
TEST(Rescale, LitOffGridCountsWhatTheWriterCuts)
{
  SmallPrinter m;
  std::mt19937 rng(90);
  const float pixels[] = {0.125f, 0.3f, 0.05f};
  int cut = 0;
  for (int k = 0; k < 300; ++k) {
    const float pixel = pixels[k % 3];
    const uint32_t w = 1 + uint32_t(rng() % uint32_t(8.0f / pixel)),
                   h = 1 + uint32_t(rng() % uint32_t(5.0f / pixel));
    m.bed_part_offset_x_mm = float(int(rng() % 9) - 4) * 0.25f;
    m.bed_part_offset_y_mm = float(int(rng() % 9) - 4) * 0.25f;
    const t_ImagePtr s =
        makeImage(w, h, [&rng](uint32_t, uint32_t) { return uint8_t(rng() % 6 == 0 ? 1 + rng() % 255 : 0); });
    const Dlp::t_OffGrid off = Dlp::litOffGrid(*s, pixel, m);
    testing::internal::CaptureStderr();
    const std::unique_ptr<t_Image> placed = Dlp::rescaleSliceForPrinter(*s, pixel, m);
    testing::internal::GetCapturedStderr();
    const auto all = litOf(*Dlp::resampleNearest(*s, pixel, SmallPrinter::c_Pixel, SmallPrinter::c_Pixel));
    ASSERT_EQ(off.litPixels, all.first - litOf(*placed).first) << "case " << k;
    EXPECT_EQ(off.gridW, 40u);
    EXPECT_EQ(off.gridH, 24u);
    if (off.litPixels > 0) {
      ++cut;
      EXPECT_EQ(off.litColumns, all.second[1] - all.second[0] + 1) << "case " << k;
      EXPECT_EQ(off.litRows, all.second[3] - all.second[2] + 1) << "case " << k;
    }
  }
  EXPECT_GT(cut, 30);
  EXPECT_LT(cut, 270);
}

struct t_BadGrid
{
  const char *name;
  float pixel, bedX, bedY, rx, ry;
};

class RescaleRefuses : public testing::TestWithParam<t_BadGrid>
{
};

TEST_P(RescaleRefuses, SizesThatMakeNoGrid)
{
  const t_ImagePtr s = numbered(4, 4);
  const t_BadGrid &c = GetParam();
  EXPECT_THROW(Dlp::rescaleSlice(*s, c.pixel, c.bedX, c.bedY, 0.0f, 0.0f, c.rx, c.ry), Fatal);
}

INSTANTIATE_TEST_SUITE_P(Cases, RescaleRefuses,
                         testing::Values(t_BadGrid{"ZeroSlicePixel", 0.0f, 5, 3, 40, 24},
                                         t_BadGrid{"NegativeSlicePixel", -1.0f, 5, 3, 40, 24},
                                         t_BadGrid{"NanSlicePixel", NAN, 5, 3, 40, 24},
                                         t_BadGrid{"ZeroBed", 0.125f, 0, 3, 40, 24},
                                         t_BadGrid{"InfiniteBed", 0.125f, 5, INFINITY, 40, 24},
                                         t_BadGrid{"ResolutionBelowOne", 0.125f, 5, 3, 0.5f, 24},
                                         t_BadGrid{"HugeResolution", 0.125f, 5, 3, 1e9f, 1e9f},
                                         t_BadGrid{"NanResolution", 0.125f, 5, 3, NAN, 24},
                                         t_BadGrid{"ScaledSliceTooLarge", 1e6f, 5, 3, 40, 24}),
                         [](const testing::TestParamInfo<t_BadGrid> &info) {
                           return std::string(info.param.name);
                         });

// The layers with supports are the same layers grown by the support margin
// on every side: the printer must see the print's pixels where it saw them
// without the margin, whatever the ratio of the pixel sizes.
struct t_GrowCase
{
  const char *name;
  float slicePixel;         // mm
  float bedX, bedY, rx, ry; // the printer
  uint32_t w, h, grow;      // the slice and its margin on each side
};

class RescaleGrown : public testing::TestWithParam<t_GrowCase>
{
};

TEST_P(RescaleGrown, AMarginOfEmptyPixelsMovesNoPixelOfThePrint)
{
  const t_GrowCase &c = GetParam();
  // Numbered pixels inside a one-pixel empty rim, as the job's layers have.
  const t_ImagePtr slice = makeImage(c.w, c.h, [&c](uint32_t x, uint32_t y) {
    return x == 0 || y == 0 || x + 1 == c.w || y + 1 == c.h ? uint8_t(0) : uint8_t(1 + (x + 7 * y) % 255);
  });
  const uint32_t g = c.grow;
  const t_ImagePtr grown = makeImage(c.w + 2 * g, c.h + 2 * g, [&](uint32_t x, uint32_t y) {
    return x < g || y < g || x >= c.w + g || y >= c.h + g ? uint8_t(0) : px(*slice, x - g, y - g);
  });
  const auto onPrinter = [&c](const t_Image &s) {
    return Dlp::rescaleSlice(s, c.slicePixel, c.bedX, c.bedY, 0.0f, 0.0f, c.rx, c.ry);
  };
  EXPECT_EQ(compareImages(*onPrinter(*slice), *onPrinter(*grown)), "");

  // Without placement (B9J): the same pixels, shifted by the grown margin.
  const double tx = double(c.bedX) / double(c.rx), ty = double(c.bedY) / double(c.ry);
  const auto a = Dlp::resampleNearest(*slice, c.slicePixel, tx, ty);
  const auto b = Dlp::resampleNearest(*grown, c.slicePixel, tx, ty);
  const uint32_t dx = b->w() / 2 - a->w() / 2, dy = b->h() / 2 - a->h() / 2;
  for (uint32_t y = 0; y < a->h(); ++y) {
    for (uint32_t x = 0; x < a->w(); ++x) {
      ASSERT_EQ(px(*a, x, y), px(*b, x + dx, y + dy)) << x << "," << y;
    }
  }
}

// 68.04 x 120.96 mm at 1440 x 2560: pixels of 0.04725 mm.  The polygon
// slicer fits a pixel of its own (0.0277824 mm for a 12 mm part).
INSTANTIATE_TEST_SUITE_P(
    Cases, RescaleGrown,
    testing::Values(
        t_GrowCase{"PolygonSlicerPixel", 0.0277824f, 68.04f, 120.96f, 1440, 2560, 145, 143, 16},
        t_GrowCase{"PolygonSlicerPixelOddSizes", 0.0277824f, 68.04f, 120.96f, 1440, 2560, 433, 145, 8},
        t_GrowCase{"CoarserSlicePixel", 0.1f, 68.04f, 120.96f, 1440, 2560, 61, 40, 5},
        t_GrowCase{"PrinterPixelWithinFloatRounding", 0.04725001f, 68.04f, 120.96f, 1440, 2560, 256, 86, 10}),
    [](const testing::TestParamInfo<t_GrowCase> &info) { return std::string(info.param.name); });

// A slice pixel that misses the printer's only by float rounding (as 1 / (1
// / 0.04725f) does) is the printer's pixel: the slice is placed pixel for
// pixel, on either side of the exact size.
TEST(Rescale, PixelsEqualUpToFloatRoundingCopyPixelForPixel)
{
  const t_ImagePtr slice = makeImage(86, 84, [](uint32_t x, uint32_t y) {
    return x == 0 || y == 0 || x == 85 || y == 83 ? uint8_t(0) : uint8_t(1 + (x + 7 * y) % 255);
  });
  for (float pixel : {0.04724999f, 0.04725f, 0.04725001f}) {
    const auto r = Dlp::rescaleSlice(*slice, pixel, 68.04f, 120.96f, 0.0f, 0.0f, 1440.0f, 2560.0f);
    EXPECT_EQ(compareImages(centred(*slice, 1440, 2560), *r), "") << pixel;
  }
}

TEST(Rescale, EmptySliceGivesAnEmptyPrinterImage)
{
  t_Image empty(0, 0);
  auto r = Dlp::rescaleSlice(empty, 0.125f, 5.0f, 3.0f, 0.0f, 0.0f, 40.0f, 24.0f);
  EXPECT_EQ(r->w(), 40u);
  EXPECT_EQ(r->h(), 24u);
  EXPECT_EQ(compareImages(t_Image(40, 24), *r), "");
}
