// From slices to the printer grid: scale, centre, bed offset, the
// dropped-offset fallback and the refused sizes.

#include "DlpTestHelpers.h"

#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>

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
