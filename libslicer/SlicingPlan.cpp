/*
 * Builds lists of touching slices from a scene's box and maps height intervals back to slice
 * indices. A planner's constructor fills its plan; the range queries then only read it. The
 * uniform plan computes a range from its first height and thickness without looking at the list,
 * while the adaptive plan searches the list. Both judge a slice by its mid-height, so two
 * intervals that meet at a height do not both claim a slice.
 */
#include "libslicer/SlicingPlan.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

// round() (halves away from zero) saturated into the int range.
int roundToInt(double v)
{
  const double r = std::round(v);
  // Negated so that NaN, which fails the comparison, also ends here instead of reaching the cast.
  if (!(r > double(INT_MIN))) {
    return INT_MIN;
  }
  if (!(r < double(INT_MAX))) {
    return INT_MAX;
  }
  return int(r);
}

} // namespace

std::pair<int, int> UniformSlicingPlan::getSliceRange(double zmin, double zmax) const
{
  const int first = roundToInt((zmin - m_Z0) / m_Thickness);
  // With m_Z0 = 0 and thickness 1, the interval 0.5 to 2.5 rounds to 1 and 3 and gives (1, 2):
  // mid-height 0.5 is left out, 2.5 is kept.
  const int last = roundToInt((zmax - m_Z0) / m_Thickness);
  // INT_MIN stays as it is, because subtracting one would overflow.
  return std::make_pair(first, last == INT_MIN ? INT_MIN : last - 1);
}

int AdaptiveSlicingPlan::locateSliceEnclosing(float z) const
{
  const int n = int(m_Slices.size());
  if (n == 0 || !(m_Slices[0].bottom <= z)) { // NaN too
    return 0;
  }
  if (z >= m_Slices[size_t(n - 1)].top) {
    return n - 1;
  }
  // From here z lies between the first bottom and the last top; a height shared by two slices
  // belongs to the upper one.
  int lo = 0;
  int hi = n - 1;
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    const t_slice_position &s = m_Slices[size_t(mid)];
    if (s.bottom > z) {
      hi = std::max(mid - 1, 0);
    } else if (z < s.top) {
      return mid;
    } else {
      lo = std::min(mid + 1, n - 1);
    }
  }
  // Only slices that do not touch leave a height without a slice.
  orn_assert(false);
  return -1;
}

std::pair<int, int> AdaptiveSlicingPlan::getSliceRange(double zmin, double zmax) const
{
  if (m_Slices.empty()) {
    return std::make_pair(0, -1);
  }
  const int i = locateSliceEnclosing(float(zmin));
  const t_slice_position &a = m_Slices[size_t(i)];
  // For slices 0..1 and 1..3, zmin = 0.5 gives first = 1 and zmax = 2 gives last = 1, since only
  // mid-height 2 lies in the interval.
  const int first = (zmin >= (a.bottom + a.top) * 0.5) ? i + 1 : i;
  const int j = locateSliceEnclosing(float(zmax));
  const t_slice_position &b = m_Slices[size_t(j)];
  const int last = (zmax < (b.bottom + b.top) * 0.5) ? j - 1 : j;
  return std::make_pair(first, last);
}

UniformSlicingPlanner::UniformSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box, double thickness)
{
  m_Plan.m_Z0 = double(box.mins.z);
  m_Plan.m_Thickness = thickness;
  if (!(thickness > 0.0) || !std::isfinite(thickness)) {
    return;
  }
  const double count = std::ceil((double(box.maxs.z) - double(box.mins.z)) / thickness);
  if (!(count > 0.0)) {
    return;
  }
  // Must come before the cast to int, which a huge or infinite count would overflow.
  if (count > double(c_MaxSlices)) {
    throw LibOrn::Errors::Fatal(
        "[UniformSlicingPlanner] %g mm sliced at %g mm makes %.0f slices, more than %lld",
        double(box.maxs.z) - double(box.mins.z), thickness, count, c_MaxSlices);
  }
  const int n = int(count);
  m_Plan.m_Slices.reserve(size_t(n));
  double z = m_Plan.m_Z0;
  for (int i = 0; i < n; ++i) {
    t_slice_position s;
    s.bottom = z;
    s.top = z + thickness;
    m_Plan.m_Slices.push_back(s);
    // Carrying the top over makes neighbours touch exactly; computing each bottom as a product
    // could differ in the last bits.
    z = s.top;
  }
}

AdaptiveSlicingPlanner::AdaptiveSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box,
                                               const std::vector<t_slice_position> &slices)
{
  m_Plan.m_Z0 = double(box.mins.z);
  std::cerr << "[AdaptiveSlicingPlanner] num slices = " << slices.size() << std::endl;
  double prev_top = m_Plan.m_Z0;
  m_Plan.m_Slices.reserve(slices.size());
  for (size_t s = 0; s < slices.size(); ++s) {
    m_Plan.m_Slices.push_back(slices[s]);
    orn_assert(slices[s].bottom == prev_top);
    prev_top = slices[s].top;
  }
}

std::string describeLayers(const SlicingPlan &plan, const std::vector<int> &slices)
{
  const size_t named = 12;
  const double bottom = plan.m_Slices.empty() ? 0.0 : plan.m_Slices.front().bottom;
  std::ostringstream s;
  s << slices.size() << " layer(s), at z =";
  s.setf(std::ios::fixed);
  s.precision(2);
  for (size_t i = 0; i < slices.size() && i < named; ++i) {
    s << (i > 0 ? ", " : " ") << plan.m_Slices[size_t(slices[i])].top - bottom;
  }
  s << " mm";
  if (slices.size() > named) {
    s << " and " << slices.size() - named << " more";
  }
  return s.str();
}
