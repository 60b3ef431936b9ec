/*
 * Checks the in-memory side of the image library: pixel storage, float images chosen by component
 * count, casts, the distance field and the index colours. Pixels written through pixel() are read
 * back through raw(), which pins the byte layout. The distance field tests mark one cell as the
 * seed, run the transform in place and compare the offsets left in the field. No file is read or
 * written here.
 */
#include "LibOrn/Image/DistanceField.h"
#include "LibOrn/Image/Image.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Image;
using LibOrn::Math::Tuple;
typedef Tuple<int, 2> v2i;

TEST(Image, FillAndRawLayout)
{
  ImageRGBA filled(3, 2, 7);
  const unsigned char *b = static_cast<const unsigned char *>(filled.raw());
  for (int i = 0; i < 4 * 3 * 2; ++i) {
    EXPECT_EQ(b[i], 7) << i;
  }
  ImageRGBA zero(3, 2);
  const unsigned char *z = static_cast<const unsigned char *>(zero.raw());
  for (int i = 0; i < 4 * 3 * 2; ++i) {
    EXPECT_EQ(z[i], 0) << i;
  }
  // Blue of pixel (1, 2) in a 3-wide RGB image: ((1 + 2*3) * 3 + 2) = 23.
  ImageRGB rgb(3, 4);
  rgb.pixel(1, 2) = Tuple<unsigned char, 3>(10, 20, 30);
  EXPECT_EQ(static_cast<const unsigned char *>(rgb.raw())[23], 30);
  EXPECT_EQ(rgb.w(), 3u);
  EXPECT_EQ(rgb.h(), 4u);

  Image_generic<float, 63> wide(1, 1);
  EXPECT_EQ(wide.numComp(), 63u);
  EXPECT_EQ(wide.sizeOfComp(), 4u);

  // Copies are deep.
  ImageRGB copy(rgb);
  copy.pixel(1, 2).x = 99;
  EXPECT_EQ(rgb.pixel(1, 2).x, 10);
}

TEST(Image, FloatImageByComponentCount)
{
  // The lower bound 2 is included and the upper bound 64 is not: 63 still gives an image, while 64
  // gives null, as do 0, 1 and -3.
  for (int numc : {0, 1, 64, -3}) {
    EXPECT_EQ((NewImageGeneric_aux<2, 64>(numc, 2, 2).result), nullptr) << numc;
  }
  for (int numc : {2, 17, 63}) {
    std::unique_ptr<Image> img(NewImageGeneric_aux<2, 64>(numc, 3, 2).result);
    ASSERT_NE(img, nullptr) << numc;
    EXPECT_EQ(img->numComp(), unsigned(numc));
    EXPECT_EQ(img->sizeOfComp(), 4u);
    const float *f = static_cast<const float *>(img->raw());
    for (int i = 0; i < 3 * 2 * numc; ++i) {
      EXPECT_EQ(f[i], 0.0f);
    }
  }
  // One component lies below the range tried above, yet newFloatImage handles it and gives the
  // ImageFloat1 type.
  std::unique_ptr<Image> one(newFloatImage(1, 1, 1));
  EXPECT_NE(dynamic_cast<ImageFloat1 *>(one.get()), nullptr);
}

TEST(Image, CastTakesTheFirstComponent)
{
  ImageRGB rgb(2, 1);
  rgb.pixel(1, 0) = Tuple<unsigned char, 3>(10, 200, 30);
  std::unique_ptr<ImageL8> grey(rgb.cast<ImageL8>());
  EXPECT_EQ(grey->w(), 2u);
  EXPECT_EQ(grey->pixel(1, 0).x, 10);
  EXPECT_EQ(grey->pixel(0, 0).x, 0);
}

TEST(DistanceField, SeedInTheMiddle)
{
  t_OffsetField f;
  f.allocate(3, 3);
  // Cells start at (128, 128), far outside this 3 x 3 grid, and the seed is (0, 0). Afterwards a
  // cell holds the offset that leads to the seed: cell (0, 0) plus (1, 1) is (1, 1). The table is
  // indexed row first.
  f.fill(v2i(128, 128));
  f.at(1, 1) = v2i(0, 0);
  computeEuclidianDistanceField(f);
  const int expected[3][3][2] = {
      {{1, 1}, {0, 1}, {-1, 1}}, {{1, 0}, {0, 0}, {-1, 0}}, {{1, -1}, {0, -1}, {-1, -1}}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(f.at(x, y), v2i(expected[y][x][0], expected[y][x][1])) << x << "," << y;
    }
  }
}

TEST(DistanceField, OneRowOrOneColumn)
{
  t_OffsetField row;
  row.allocate(4, 1);
  row.fill(v2i(128, 128));
  row.at(0, 0) = v2i(0, 0);
  computeEuclidianDistanceField(row);
  EXPECT_EQ(row.at(3, 0), v2i(128, 128)); // unchanged

  t_OffsetField col;
  col.allocate(1, 4);
  col.fill(v2i(128, 128));
  col.at(0, 1) = v2i(0, 0);
  computeEuclidianDistanceField(col);
  // Cell plus offset gives the seed's row again: 0 + 1 = 1 and 3 - 2 = 1.
  EXPECT_EQ(col.at(0, 0), v2i(0, 1));
  EXPECT_EQ(col.at(0, 3), v2i(0, -2));
}

TEST(IndexColors, StableBrightColours)
{
  const Tuple<float, 3> c0 = randomColorFromIndex(0);
  // Index 256 has to give the same colour as index 0.
  EXPECT_EQ(randomColorFromIndex(256), c0);
  for (unsigned i = 0; i < 256; ++i) {
    const Tuple<float, 3> c = randomColorFromIndex(i);
    EXPECT_EQ(std::max(c.x, std::max(c.y, c.z)), 1.0f) << i;
    EXPECT_GE(std::min(c.x, std::min(c.y, c.z)), 0.0f) << i;
  }
  EXPECT_EQ(randomColorFromIndex(0), c0); // drawn once
}
