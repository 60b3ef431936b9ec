#include "libdlp/SliceRescale.h"

#include "libdlp/MetricsDLP.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

using LibOrn::Errors::Fatal;

namespace Dlp {

namespace {

// Printed once per program run, by whichever writer meets it first.
std::atomic<bool> s_OffsetWarningShown{false};

void checkSize(double v, const char *what)
{
  if (!(v > 0.0) || !std::isfinite(v)) {
    throw Fatal("[resin] %s must be a positive number of millimetres (got %g)", what, v);
  }
}

// trunc(rx) x trunc(ry), each at least 1, at most c_MaxLayerPixels in all.
void checkedGrid(float rx, float ry, uint32_t &w, uint32_t &h)
{
  const float c_MaxSide = float(c_MaxLayerPixels);
  if (!(rx >= 1.0f && rx <= c_MaxSide && ry >= 1.0f && ry <= c_MaxSide) ||
      uint64_t(rx) * uint64_t(ry) > c_MaxLayerPixels) {
    throw Fatal(
        "[resin] printer resolution %g x %g pixels: each must be at least 1 and the grid at most %llu pixels",
        double(rx), double(ry), (unsigned long long)c_MaxLayerPixels);
  }
  w = uint32_t(rx);
  h = uint32_t(ry);
}

// Source index of each of n2 target indices when a target pixel spans k
// source pixels: floor((i - n2/2) k) + n/2 (integer halves), clamped to the
// source.  Anchored at the centres, so that a source grown by the same
// number of pixels on both sides maps each of its old pixels as before; a
// product within a millionth of a whole number is that number, so that
// pixel sizes that differ only by float rounding (k = 1.00000004) copy
// pixel for pixel.
std::vector<uint32_t> centredIndices(uint32_t n, uint32_t n2, double k)
{
  std::vector<uint32_t> map(n2);
  const int64_t c2 = int64_t(n2 / 2), c = int64_t(n / 2);
  for (uint32_t i = 0; i < n2; ++i) {
    double t = double(int64_t(i) - c2) * k;
    const double whole = std::nearbyint(t);
    if (std::fabs(t - whole) <= 1e-6 * std::max(1.0, std::fabs(t))) {
      t = whole;
    }
    const int64_t s = int64_t(std::floor(t)) + c;
    map[i] = uint32_t(std::min<int64_t>(std::max<int64_t>(s, 0), int64_t(n) - 1));
  }
  return map;
}

// trunc(v) as a pixel shift; a shift no grid can take (or not a number)
// comes back as a value far outside every grid.
int64_t pixelShift(double v)
{
  const double c_Far = double(int64_t(1) << 40);
  if (!std::isfinite(v) || v > c_Far || v < -c_Far) {
    return int64_t(1) << 40;
  }
  return int64_t(v);
}

} // namespace

void checkSlicePixel(float slicePixel_mm, const std::string &writer)
{
  if (!(slicePixel_mm > 0.0f) || !std::isfinite(slicePixel_mm)) {
    throw Fatal("[%s] the slice pixel size must be a positive number of millimetres (got %g)", writer.c_str(),
                double(slicePixel_mm));
  }
}

uint32_t scaledPixelCount(uint32_t count, double slicePixel_mm, double targetPixel_mm, const char *what)
{
  checkSize(slicePixel_mm, "the slice pixel size");
  checkSize(targetPixel_mm, "the printer pixel size");
  if (count == 0) {
    return 0;
  }
  const double v = std::ceil(double(count) * slicePixel_mm / targetPixel_mm);
  if (!(v <= double(c_MaxLayerPixels))) {
    throw Fatal("[resin] %s: %u pixels of %g mm make %g pixels of %g mm, more than a layer image may hold",
                what, count, slicePixel_mm, v, targetPixel_mm);
  }
  return uint32_t(v);
}

std::unique_ptr<t_Slice> resampleNearest(const t_Slice &slice, double slicePixel_mm, double targetX_mm,
                                         double targetY_mm)
{
  const uint32_t w = slice.w();
  const uint32_t h = slice.h();
  const uint32_t w2 = scaledPixelCount(w, slicePixel_mm, targetX_mm, "slice width");
  const uint32_t h2 = scaledPixelCount(h, slicePixel_mm, targetY_mm, "slice height");
  if (uint64_t(w2) * h2 > c_MaxLayerPixels) {
    throw Fatal("[resin] a resampled slice of %u x %u pixels is larger than a layer image may be", w2, h2);
  }
  std::unique_ptr<t_Slice> out(new t_Slice(w2, h2));
  if (w == 0 || h == 0) {
    return out;
  }
  const uint8_t *src = static_cast<const uint8_t *>(slice.raw());
  uint8_t *dst = static_cast<uint8_t *>(out->raw());
  const std::vector<uint32_t> cols = centredIndices(w, w2, targetX_mm / slicePixel_mm);
  const std::vector<uint32_t> rows = centredIndices(h, h2, targetY_mm / slicePixel_mm);
  const auto identity = [](const std::vector<uint32_t> &map, uint32_t n) {
    for (size_t i = 0; i < map.size(); ++i) {
      if (map[i] != i) {
        return false;
      }
    }
    return map.size() == n;
  };
  if (identity(cols, w) && identity(rows, h)) {
    memcpy(dst, src, size_t(w) * h);
    return out;
  }
  for (uint32_t j = 0; j < h2; ++j) {
    const uint8_t *s = src + size_t(rows[j]) * w;
    uint8_t *d = dst + size_t(j) * w2;
    for (uint32_t i = 0; i < w2; ++i) {
      d[i] = s[cols[i]];
    }
  }
  return out;
}

std::unique_ptr<t_Slice> rescaleSlice(const t_Slice &slice, float slicePixel_mm, float bedX_mm, float bedY_mm,
                                      float offsetX_mm, float offsetY_mm, float rx, float ry)
{
  checkSize(bedX_mm, "the bed width");
  checkSize(bedY_mm, "the bed depth");
  uint32_t W = 0;
  uint32_t H = 0;
  checkedGrid(rx, ry, W, H);
  const std::unique_ptr<t_Slice> scaled = resampleNearest(
      slice, double(slicePixel_mm), double(bedX_mm) / double(rx), double(bedY_mm) / double(ry));
  const t_Slice *src = scaled.get();
  const uint32_t w2 = src->w();
  const uint32_t h2 = src->h();

  std::unique_ptr<t_Slice> out(new t_Slice(W, H));
  const int64_t X = int64_t(W / 2) - int64_t(w2 / 2);
  const int64_t Y = int64_t(H / 2) - int64_t(h2 / 2);
  const int64_t X1 = X + pixelShift(double(rx) / double(bedX_mm) * double(offsetX_mm));
  const int64_t Y1 = Y + pixelShift(double(ry) / double(bedY_mm) * double(offsetY_mm));
  int64_t left = X1;
  int64_t top = Y1;
  if (X1 < 0 || Y1 < 0 || X1 + w2 > int64_t(W) || Y1 + h2 > int64_t(H)) {
    if (!s_OffsetWarningShown.exchange(true)) {
      std::cerr << LibOrn::CppHelpers::Console::red << "Bed position offset not applied! (exceeds limits)"
                << LibOrn::CppHelpers::Console::gray << std::endl;
    }
    left = X;
    top = Y;
  }

  // Copy the part of the slice that lands inside the grid.
  const int64_t i0 = std::max<int64_t>(0, -left);
  const int64_t i1 = std::min<int64_t>(int64_t(w2), int64_t(W) - left);
  const int64_t j0 = std::max<int64_t>(0, -top);
  const int64_t j1 = std::min<int64_t>(int64_t(h2), int64_t(H) - top);
  if (i0 < i1) {
    const uint8_t *s = static_cast<const uint8_t *>(src->raw());
    uint8_t *d = static_cast<uint8_t *>(out->raw());
    for (int64_t j = j0; j < j1; ++j) {
      memcpy(d + size_t(top + j) * W + size_t(left + i0), s + size_t(j) * w2 + size_t(i0), size_t(i1 - i0));
    }
  }
  return out;
}

std::unique_ptr<t_Slice> rescaleSliceForPrinter(const t_Slice &slice, float slicePixel_mm,
                                                const MetricsDLP &m)
{
  return rescaleSlice(slice, slicePixel_mm, m.bed_size_x_mm, m.bed_size_y_mm, m.bed_part_offset_x_mm,
                      m.bed_part_offset_y_mm, m.resolution_x, m.resolution_y);
}

void printerGrid(const MetricsDLP &m, uint32_t &w, uint32_t &h)
{
  checkedGrid(m.resolution_x, m.resolution_y, w, h);
}

} // namespace Dlp
