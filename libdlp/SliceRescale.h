#pragma once
// From the resin job's slices to the printer's pixel grid.
//
// The job slices at its own pixel size (the slice pixel, mm), which is
// fitted to the part and seldom equals the printer's pixel (bed size /
// resolution).  Every layer writer first brings a slice to the printer's
// scale by nearest-neighbour resampling; the writers of printer-grid formats
// then centre it on a zero printer image, moved by the bed part offset.

#include "LibOrn/Image/Image.h"

#include <cstdint>
#include <memory>
#include <string>

class MetricsDLP;

namespace Dlp {

typedef LibOrn::Image::ImageL8 t_Slice;

// Largest image a writer builds, in pixels (a printer grid or a rescaled
// slice): 1 G pixels, 32768 x 32768.
const uint64_t c_MaxLayerPixels = uint64_t(1) << 30;

// Pixels that `count` slice pixels of `slicePixel_mm` cover at
// `targetPixel_mm`: ceil(count x slicePixel / targetPixel), in double.
// Both sizes must be finite and positive; a result beyond c_MaxLayerPixels
// (or a non-finite one) raises LibOrn::Errors::Fatal naming `what`.
uint32_t scaledPixelCount(uint32_t count, double slicePixel_mm, double targetPixel_mm, const char *what);

// Raises LibOrn::Errors::Fatal naming `writer` unless slicePixel_mm is a
// finite positive size.
void checkSlicePixel(float slicePixel_mm, const std::string &writer);

// The slice brought from pixels of slicePixel_mm to pixels of targetX_mm x
// targetY_mm by nearest neighbour: w2 x h2 = scaledPixelCount of each side.
// Both images share their centre (integer halves): target pixel i takes
// source column floor((i - w2/2) x targetX / slicePixel) + w/2, clamped to
// the slice (rows likewise), a product within a millionth of a whole number
// counting as that number.  So a slice grown by the same number of pixels
// on each side (the layers with their support margin) keeps every old pixel
// where it was relative to the centre, and sizes that differ only by float
// rounding copy pixel for pixel.  An empty slice gives a zero image; sizes
// scaledPixelCount refuses, or a result above c_MaxLayerPixels, raise
// LibOrn::Errors::Fatal.
std::unique_ptr<t_Slice> resampleNearest(const t_Slice &slice, double slicePixel_mm, double targetX_mm,
                                         double targetY_mm);

// The slice on a zero printer image of trunc(rx) x trunc(ry) pixels.
// slicePixel_mm: size of a slice pixel; bedX_mm, bedY_mm: bed size;
// offsetX_mm, offsetY_mm: part offset from the bed centre; rx, ry: printer
// resolution in pixels.  The slice is resampled (resampleNearest) to
// ceil(w x slicePixel / (bedX / rx)) x ceil(h x slicePixel / (bedY / ry))
// pixels and centred at
// (W/2 - w'/2, H/2 - h'/2) (integer halves) moved by trunc(rx / bedX x
// offsetX) and trunc(ry / bedY x offsetY) pixels.  When the moved slice does
// not fit in the grid the offset is dropped (the first time in the run that
// this moves the slice, "Bed position offset not applied! (exceeds limits)"
// is printed in red on standard error) and whatever falls outside the grid
// is clipped.
// Non-positive or non-finite sizes, a grid below 1 x 1 or above
// c_MaxLayerPixels raise LibOrn::Errors::Fatal.
std::unique_ptr<t_Slice> rescaleSlice(const t_Slice &slice, float slicePixel_mm, float bedX_mm, float bedY_mm,
                                      float offsetX_mm, float offsetY_mm, float rx, float ry);

// rescaleSlice with the bed size, part offset and resolution of `metrics`.
std::unique_ptr<t_Slice> rescaleSliceForPrinter(const t_Slice &slice, float slicePixel_mm,
                                                const MetricsDLP &metrics);

// What rescaleSliceForPrinter would cut off a slice: its lit printer
// pixels that land past the grid's edges.
struct t_OffGrid
{
  uint64_t litPixels = 0; // lit (non-zero) printer pixels past the edges; 0: the grid holds them all
  // When litPixels > 0: the lit pixels' extent on the printer's pixels,
  // first to last lit column and row.
  uint32_t litColumns = 0, litRows = 0;
  uint32_t gridW = 0, gridH = 0; // the printer grid
};

// The lit pixels of `slice` that rescaleSliceForPrinter(slice,
// slicePixel_mm, metrics) drops, placed as it places them (warning
// aside: this prints nothing).  Only the strips that fall off the grid are
// read, unless something lit lies there.  Fatal as rescaleSlice.
t_OffGrid litOffGrid(const t_Slice &slice, float slicePixel_mm, const MetricsDLP &metrics);
// The same with the sizes rescaleSlice takes.
t_OffGrid litOffGrid(const t_Slice &slice, float slicePixel_mm, float bedX_mm, float bedY_mm,
                     float offsetX_mm, float offsetY_mm, float rx, float ry);

// The printer grid of `metrics`, trunc(resolution_x) x trunc(resolution_y),
// checked as rescaleSlice checks it.
void printerGrid(const MetricsDLP &metrics, uint32_t &w, uint32_t &h);

} // namespace Dlp
