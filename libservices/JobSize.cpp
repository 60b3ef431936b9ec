/*
 * Estimates how large a job would be from its settings and the part's measures, and refuses it
 * before the work starts. The checks return the object so that they can be chained, and each one
 * passes over its test once refused() holds, so the message describes the first limit exceeded.
 * Nothing is thrown until throwIfRefused ends the chain. Counts are kept as doubles, so an absurd
 * setting gives a huge number or NaN instead of an integer overflow.
 */
#include "libservices/JobSize.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <locale>
#include <sstream>

namespace {

// A setting's value or a length as the user would type it.
std::string plain(double v)
{
  // The classic locale keeps the decimal point a "." whatever the user's language. The default
  // precision gives six significant digits: 0.05 stays "0.05" and 1234567 becomes "1.23457e+06".
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

// Cells of `cell` per side over `lengths` (a step that is not a positive
// number gives no number: such a job is refused too).
double cells(double cell, std::initializer_list<double> lengths)
{
  // Written as a negation so that NaN is caught along with zero and negative steps. The NaN
  // returned makes the comparison in check false, which refuses the job.
  if (!(cell > 0.0)) {
    return std::nan("");
  }
  double n = 1.0;
  for (double l : lengths) {
    // Each side is rounded up before multiplying: 100 mm by 50 mm at 0.3 mm gives 334 x 167 =
    // 55778 cells. A negative length counts as 0 and makes the whole product 0.
    n *= std::ceil(std::max(l, 0.0) / cell);
  }
  return n;
}

std::string extents(std::initializer_list<double> lengths)
{
  std::string s;
  for (double l : lengths) {
    // Lengths 100 and 80 give "100 x 80 mm".
    s += (s.empty() ? "" : " x ") + plain(l);
  }
  return s + " mm";
}

} // namespace

JobSize::JobSize(const std::string &service) : m_Service("[" + service + "]") {}

std::string JobSize::scientific(double v)
{
  if (!std::isfinite(v)) {
    return std::isnan(v) ? "nan" : (v < 0.0 ? "-inf" : "inf");
  }
  // Zero has no logarithm, so it is answered before the exponent is computed.
  if (v == 0.0) {
    return "0.0e0";
  }
  // For 1234 the exponent is 3 and the mantissa 1.234 rounds to 1.2, giving "1.2e3". The sign
  // stays in the mantissa, as only the logarithm takes the absolute value.
  int e = int(std::floor(std::log10(std::fabs(v))));
  double m = std::round(v / std::pow(10.0, e) * 10.0) / 10.0;
  if (std::fabs(m) >= 10.0) { // 9.96 rounds up to the next power
    m /= 10.0;
    ++e;
  }
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.1fe%d", m, e);
  return buf;
}

void JobSize::check(const std::string &key, double value, double estimate, const char *what,
                    const std::string &over, double limit)
{
  // An estimate equal to the limit passes. NaN compares false and so falls through to the refusal,
  // which then reads "would give nan".
  if (refused() || estimate <= limit) {
    return;
  }
  char bound[64];
  std::snprintf(bound, sizeof(bound), "%.0f", limit);
  m_Why = m_Service + " " + key + " " + plain(value) + " would give " + scientific(estimate) + " " + what +
          " over the part's " + over + " (at most " + bound + ")";
}

JobSize &JobSize::layers(const std::string &key, double thickness, double height)
{
  check(key, thickness, cells(thickness, {height}), "layers", extents({height}), c_MaxLayers);
  return *this;
}

JobSize &JobSize::pixelsPerLayer(const std::string &key, double pixel, double width, double depth)
{
  check(key, pixel, cells(pixel, {width, depth}), "pixels per layer", extents({width, depth}),
        c_MaxPixelsPerLayer);
  return *this;
}

JobSize &JobSize::voxels(const std::string &key, double voxel, double width, double depth, double height)
{
  check(key, voxel, cells(voxel, {width, depth, height}), "voxels", extents({width, depth, height}),
        c_MaxVoxels);
  return *this;
}

JobSize &JobSize::beadCellsPerLayer(const std::string &key, double bead, double width, double depth)
{
  check(key, bead, cells(bead, {width, depth}), "bead-wide cells per layer", extents({width, depth}),
        c_MaxBeadCellsPerLayer);
  return *this;
}

JobSize &JobSize::withinBed(const std::string &key, double bedSize, const char *axis, double extent)
{
  // A bed size that is zero, negative or NaN means there is nothing to compare with, and the check
  // is passed over. A part of exactly the allowed multiple is accepted.
  if (refused() || !(bedSize > 0.0) || extent <= c_MaxBedRatio * bedSize) {
    return *this;
  }
  char ratio[32];
  std::snprintf(ratio, sizeof(ratio), "%.0f", c_MaxBedRatio);
  m_Why = m_Service + " the part measures " + plain(extent) + " mm along " + axis + ", more than " + ratio +
          " times " + key + " " + plain(bedSize);
  return *this;
}

JobSize &JobSize::narrowerThanBed(const std::string &key, double width, const std::string &bedKey,
                                  double bedSize, double widest)
{
  if (refused()) {
    return *this;
  }
  const std::string named = m_Service + " " + key + " " + plain(width);
  // Tested first, because NaN would fail both comparisons below and slip through as an acceptable
  // width.
  if (!std::isfinite(width)) {
    m_Why = named + " is no width";
  } else if (bedSize > 0.0 && width > bedSize) {
    m_Why = named + " mm is wider than the bed (" + bedKey + " " + plain(bedSize) + ")";
  } else if (!(bedSize > 0.0) && width > widest) {
    // Reached when no usable bed size is set, so the caller's widest stands in for it. With a bed
    // of 200 a width of 250 is refused above; with a bed of 0 it is refused here if widest is
    // below 250.
    m_Why = named + " mm is wider than any bed (at most " + plain(widest) + " mm)";
  }
  return *this;
}

JobSize &JobSize::layerAgainstPixel(const std::string &layerKey, double layer, const std::string &pixelKey,
                                    double pixel)
{
  // A pixel of 0.05 over a layer of 0.01 gives 5. A layer of 0 under a positive pixel gives
  // infinity, which exceeds the bound and is refused.
  const double ratio = pixel / layer;
  if (refused() || ratio <= c_MaxPixelToLayerRatio) {
    return *this;
  }
  char text[96];
  std::snprintf(text, sizeof(text), " is %.0f times thinner than ", ratio);
  char bound[32];
  std::snprintf(bound, sizeof(bound), "%.0f", c_MaxPixelToLayerRatio);
  m_Why = m_Service + " " + layerKey + " " + plain(layer) + text + pixelKey + " " + plain(pixel) +
          " (at most " + bound + ")";
  return *this;
}

JobSize &JobSize::shapes(double count)
{
  // A scene with exactly c_MaxShapes shapes is still accepted.
  if (!refused() && count > c_MaxShapes) {
    char counts[96];
    std::snprintf(counts, sizeof(counts), "%.0f shapes, more than the %.0f", count, c_MaxShapes);
    m_Why = m_Service + " the scene holds " + counts +
            " one job evaluates: join them (into one mesh, say) or emit fewer";
  }
  return *this;
}

JobSize &JobSize::raftLayers(const std::string &key, double count)
{
  // The negated comparison also refuses NaN. The count appears twice in the message, as set and in
  // short form: 5000 reads "5000 would give a raft of 5.0e3 layers".
  if (!refused() && !(count <= c_MaxRaftLayers)) {
    char counts[96];
    std::snprintf(counts, sizeof(counts), " %.0f would give a raft of ", count);
    char bound[32];
    std::snprintf(bound, sizeof(bound), "%.0f", c_MaxRaftLayers);
    m_Why = m_Service + " " + key + counts + scientific(count) + " layers (at most " + bound + ")";
  }
  return *this;
}

JobSize &JobSize::contourOffset(const std::string &key, double offset)
{
  // The absolute value bounds both directions alike, since a negative offset can be as large as a
  // positive one. The message keeps the sign, so -500 is shown as "-5.0e2 mm".
  if (!refused() && !(std::fabs(offset) <= c_MaxContourOffset)) {
    char bound[32];
    std::snprintf(bound, sizeof(bound), "%.0f", c_MaxContourOffset);
    m_Why = m_Service + " " + key + " " + plain(offset) + " would move the brush's contours by " +
            scientific(offset) + " mm (at most " + bound + " mm, out or in)";
  }
  return *this;
}

void JobSize::throwIfRefused() const
{
  if (refused()) {
    // The message goes through "%s" because it contains setting names from the caller, where a
    // percent sign would otherwise be taken as a format.
    throw LibOrn::Errors::Fatal("%s", m_Why.c_str());
  }
}
