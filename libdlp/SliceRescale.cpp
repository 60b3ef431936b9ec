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

// Where rescaleSlice puts a slice of w x h pixels: resampled to w2 x h2
// printer pixels of pixelX_mm x pixelY_mm, its corner at (left, top) of the
// W x H grid (either may be negative); the bed offset is dropped when the
// moved slice would leave the grid.
struct t_Placement
{
  uint32_t W = 0, H = 0, w2 = 0, h2 = 0;
  double pixelX_mm = 0.0, pixelY_mm = 0.0;
  int64_t left = 0, top = 0;
  bool offsetApplied = true;
  bool offsetDropped = false; // an offset of a pixel or more was dropped
};

t_Placement placement(uint32_t w, uint32_t h, float slicePixel_mm, float bedX_mm, float bedY_mm,
                      float offsetX_mm, float offsetY_mm, float rx, float ry)
{
  checkSize(bedX_mm, "the bed width");
  checkSize(bedY_mm, "the bed depth");
  t_Placement p;
  checkedGrid(rx, ry, p.W, p.H);
  p.pixelX_mm = double(bedX_mm) / double(rx);
  p.pixelY_mm = double(bedY_mm) / double(ry);
  p.w2 = scaledPixelCount(w, double(slicePixel_mm), p.pixelX_mm, "slice width");
  p.h2 = scaledPixelCount(h, double(slicePixel_mm), p.pixelY_mm, "slice height");
  const int64_t X = int64_t(p.W / 2) - int64_t(p.w2 / 2);
  const int64_t Y = int64_t(p.H / 2) - int64_t(p.h2 / 2);
  const int64_t X1 = X + pixelShift(double(rx) / double(bedX_mm) * double(offsetX_mm));
  const int64_t Y1 = Y + pixelShift(double(ry) / double(bedY_mm) * double(offsetY_mm));
  p.offsetApplied = !(X1 < 0 || Y1 < 0 || X1 + p.w2 > int64_t(p.W) || Y1 + p.h2 > int64_t(p.H));
  p.left = p.offsetApplied ? X1 : X;
  p.top = p.offsetApplied ? Y1 : Y;
  // A slice larger than the grid, at no offset, is centred as asked.
  p.offsetDropped = !p.offsetApplied && (X1 != X || Y1 != Y);
  return p;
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
  const t_Placement p =
      placement(slice.w(), slice.h(), slicePixel_mm, bedX_mm, bedY_mm, offsetX_mm, offsetY_mm, rx, ry);
  const std::unique_ptr<t_Slice> scaled =
      resampleNearest(slice, double(slicePixel_mm), p.pixelX_mm, p.pixelY_mm);
  const t_Slice *src = scaled.get();
  const uint32_t w2 = src->w();
  const uint32_t h2 = src->h();
  const uint32_t W = p.W;
  const uint32_t H = p.H;

  std::unique_ptr<t_Slice> out(new t_Slice(W, H));
  if (p.offsetDropped && !s_OffsetWarningShown.exchange(true)) {
    std::cerr << LibOrn::CppHelpers::Console::red << "Bed position offset not applied! (exceeds limits)"
              << LibOrn::CppHelpers::Console::gray << std::endl;
  }
  const int64_t left = p.left;
  const int64_t top = p.top;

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

t_OffGrid litOffGrid(const t_Slice &slice, float slicePixel_mm, const MetricsDLP &m)
{
  return litOffGrid(slice, slicePixel_mm, m.bed_size_x_mm, m.bed_size_y_mm, m.bed_part_offset_x_mm,
                    m.bed_part_offset_y_mm, m.resolution_x, m.resolution_y);
}

t_OffGrid litOffGrid(const t_Slice &slice, float slicePixel_mm, float bedX_mm, float bedY_mm,
                     float offsetX_mm, float offsetY_mm, float rx, float ry)
{
  const uint32_t w = slice.w();
  const uint32_t h = slice.h();
  const t_Placement p = placement(w, h, slicePixel_mm, bedX_mm, bedY_mm, offsetX_mm, offsetY_mm, rx, ry);
  t_OffGrid off;
  off.gridW = p.W;
  off.gridH = p.H;
  // The printer pixels (i, j) of the resampled slice that land on the grid.
  const int64_t i0 = std::max<int64_t>(0, -p.left);
  const int64_t i1 = std::max(i0, std::min<int64_t>(int64_t(p.w2), int64_t(p.W) - p.left));
  const int64_t j0 = std::max<int64_t>(0, -p.top);
  const int64_t j1 = std::max(j0, std::min<int64_t>(int64_t(p.h2), int64_t(p.H) - p.top));
  if (w == 0 || h == 0 || (i0 == 0 && i1 == int64_t(p.w2) && j0 == 0 && j1 == int64_t(p.h2))) {
    return off;
  }
  // Printer pixel (i, j) shows slice pixel (cols[i], rows[j]), as resampleNearest maps them.
  const std::vector<uint32_t> cols = centredIndices(w, p.w2, p.pixelX_mm / double(slicePixel_mm));
  const std::vector<uint32_t> rows = centredIndices(h, p.h2, p.pixelY_mm / double(slicePixel_mm));
  const uint8_t *src = static_cast<const uint8_t *>(slice.raw());
  const auto lit = [&](int64_t i, int64_t j) {
    return src[size_t(rows[size_t(j)]) * w + cols[size_t(i)]] != 0;
  };
  for (int64_t j = 0; j < int64_t(p.h2); ++j) {
    if (j < j0 || j >= j1) {
      for (int64_t i = 0; i < int64_t(p.w2); ++i) {
        off.litPixels += lit(i, j) ? 1u : 0u;
      }
      continue;
    }
    for (int64_t i = 0; i < i0; ++i) {
      off.litPixels += lit(i, j) ? 1u : 0u;
    }
    for (int64_t i = i1; i < int64_t(p.w2); ++i) {
      off.litPixels += lit(i, j) ? 1u : 0u;
    }
  }
  if (off.litPixels == 0) {
    return off;
  }
  int64_t minI = int64_t(p.w2), maxI = -1, minJ = int64_t(p.h2), maxJ = -1;
  for (int64_t j = 0; j < int64_t(p.h2); ++j) {
    for (int64_t i = 0; i < int64_t(p.w2); ++i) {
      if (lit(i, j)) {
        minI = std::min(minI, i);
        maxI = std::max(maxI, i);
        minJ = std::min(minJ, j);
        maxJ = std::max(maxJ, j);
      }
    }
  }
  off.litColumns = uint32_t(maxI - minI + 1);
  off.litRows = uint32_t(maxJ - minJ + 1);
  return off;
}

void printerGrid(const MetricsDLP &m, uint32_t &w, uint32_t &h)
{
  checkedGrid(m.resolution_x, m.resolution_y, w, h);
}

} // namespace Dlp
