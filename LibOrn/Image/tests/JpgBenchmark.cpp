// Loading a 4096 x 4096 RGB JPEG (a smooth picture with some texture, at the
// writer's quality 90).
#include "LibOrn/Image/ImageFormat.h"

#include "ImageTestHelpers.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_LoadJpeg4096(benchmark::State &state)
{
  // The folder is deleted together with dir, so dir has to outlive the timed loop.
  ImageTest::TempDir dir;
  const std::string path = dir.file("big.jpg");
  {
    // The inner block frees this 48 MB source image before the timing starts.
    LibOrn::Image::ImageRGB img(4096, 4096);
    for (unsigned y = 0; y < 4096; ++y) {
      for (unsigned x = 0; x < 4096; ++x) {
        // 4095 / 16 = 255 keeps both ramps within a byte, and 4095 * 4095 still fits in 32 bits.
        img.pixel(x, y) = LibOrn::Image::ImageRGB::t_Pixel((unsigned char)(x / 16), (unsigned char)(y / 16),
                                                           (unsigned char)((x * y) % 251));
      }
    }
    LibOrn::Image::saveImage(path.c_str(), &img);
  }
  for (auto _ : state) {
    std::unique_ptr<LibOrn::Image::Image> img(LibOrn::Image::loadImage(path.c_str()));
    benchmark::DoNotOptimize(img->raw());
  }
}
BENCHMARK(BM_LoadJpeg4096)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
