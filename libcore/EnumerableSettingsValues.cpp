// Values per height (key values, key ratios) and per position (painted
// fields).  These run for every layer and path: no allocation, logarithmic
// in the number of keys.

#include "libcore/EnumerableSettings.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Index pair (l, r) with kv[l].first <= h < kv[r].first, for a height strictly
// inside the first and last keys.  Only these inequalities are used, so the
// result is determined whatever the order of the keys.
template <class KV> void bracket(const KV &kv, double h, size_t &l, size_t &r)
{
  l = 0;
  r = kv.size() - 1;
  while (r > l + 1) {
    size_t m = (l + r) / 2;
    if (double(kv[m].first) <= h) {
      l = m;
    } else {
      r = m;
    }
  }
}

} // namespace

double EnumerableSettings::valueAtHeight(double h, const AutoPtr<t_setting_nfo> &setting)
{
  return valueAtHeight(h, *setting); // a null record throws here
}

double EnumerableSettings::valueAtHeight(double h, const t_setting_nfo &s)
{
  const std::vector<std::pair<double, double>> &kv = s.key_values;
  if (kv.empty()) {
    switch (s.type) {
    case e_Float:
      return double(*static_cast<const float *>(s.rawptr));
    case e_Int:
      return double(*static_cast<const int *>(s.rawptr));
    case e_Bool:
      return *static_cast<const bool *>(s.rawptr) ? 1.0 : 0.0;
    default:
      orn_assert(false);
      return 0.0;
    }
  }
  // Loading refuses a record with both; reaching this is a programming error.
  if (s.hasField()) {
    orn_assert(false);
  }
  if (h >= kv.back().first) {
    return kv.back().second;
  }
  if (h <= kv.front().first) {
    return kv.front().second;
  }
  size_t l, r;
  bracket(kv, h, l, r);
  orn_assert(h >= kv[l].first && h <= kv[r].first);
  orn_assert(r - l <= 1);
  if (kv[l].first == kv[r].first) {
    return kv[l].second;
  }
  double t = (h - kv[l].first) / (kv[r].first - kv[l].first);
  return kv[r].second * t + kv[l].second * (1.0 - t);
}

double EnumerableSettings::valueAtHeight(double height, const std::string &key) const
{
  const AutoPtr<t_setting_nfo> *record = lookup(key);
  orn_assert(record != nullptr);
  return valueAtHeight(height, *record);
}

EnumerableSettings::t_Ratios EnumerableSettings::ratioAtHeight(double h,
                                                               const AutoPtr<t_setting_nfo> &setting)
{
  const t_setting_nfo &s = *setting; // a null record throws here
  const std::vector<std::pair<float, t_Ratios>> &kr = s.rare().key_ratios;
  if (kr.empty()) {
    if (s.type != e_Ratios) {
      orn_assert(false);
    }
    return *static_cast<const t_Ratios *>(s.rawptr);
  }
  if (s.hasField()) {
    orn_assert(false);
  }
  if (h >= kr.back().first) {
    return kr.back().second;
  }
  if (h <= kr.front().first) {
    return kr.front().second;
  }
  size_t l, r;
  bracket(kr, h, l, r);
  orn_assert(h >= kr[l].first && h <= kr[r].first);
  orn_assert(r - l <= 1);
  if (kr[l].first == kr[r].first) {
    return kr[l].second;
  }
  const float hf = float(h);
  const float t = (hf - kr[l].first) / (kr[r].first - kr[l].first);
  t_Ratios result;
  for (int i = 0; i < 5; ++i) {
    result.data()[i] = kr[l].second.data()[i] * (1.0f - t) + kr[r].second.data()[i] * t;
  }
  return result;
}

double EnumerableSettings::valueAtPosition(LibOrn::Math::Tuple<float, 3> position,
                                           const AutoPtr<t_setting_nfo> &setting)
{
  return valueAtPosition(position, *setting); // a null record throws here
}

double EnumerableSettings::valueAtPosition(LibOrn::Math::Tuple<float, 3> position, const t_setting_nfo &s)
{
  if (!s.hasField()) {
    orn_assert(false);
  }
  const LibOrn::Geometry::AAB<3, float> &box = s.rare().field_box_mm;
  const float u = (position.x - box.mins.x) / (box.maxs.x - box.mins.x);
  const float v = (position.y - box.mins.y) / (box.maxs.y - box.mins.y);
  const float w = (position.z - box.mins.z) / (box.maxs.z - box.mins.z);
  return 1.0 - trilinear(s.rare().field, u, v, w) / 255.0;
}

namespace {

// Grid index pair around the normalised coordinate c on an axis of n texels,
// both clamped into the grid, and the fraction between them.
void axisSample(float c, uint32_t n, int &i0, int &i1, double &d)
{
  const double f = double(n) * double(c);
  const double hi = double(n) - 1.0;
  if (!std::isfinite(f)) {
    // A flat field box gives infinite or undefined coordinates: take the
    // border texel on that side (the first one for NaN).
    i0 = i1 = f > 0.0 ? int(hi) : 0;
    d = 0.0;
    return;
  }
  const double fl = std::floor(f);
  d = f - fl;
  // Clamped in double first, so a huge coordinate cannot overflow the
  // integer conversion.
  i0 = int(std::max(0.0, std::min(fl, hi)));
  i1 = int(std::max(0.0, std::min(fl + 1.0, hi)));
}

} // namespace

double trilinear(const EnumerableSettings::t_Field &grid, float u, float v, float w)
{
  orn_assert(grid.size() > 0);
  int i0, i1, j0, j1, k0, k1;
  double dx, dy, dz;
  axisSample(u, grid.xsize(), i0, i1, dx);
  axisSample(v, grid.ysize(), j0, j1, dy);
  axisSample(w, grid.zsize(), k0, k1, dz);
  auto T = [&grid](int i, int j, int k) { return double(grid.at(i, j, k).x); };
  return T(i0, j0, k0) * (1 - dx) * (1 - dy) * (1 - dz) + T(i0, j0, k1) * (1 - dx) * (1 - dy) * dz +
         T(i0, j1, k0) * (1 - dx) * dy * (1 - dz) + T(i0, j1, k1) * (1 - dx) * dy * dz +
         T(i1, j0, k0) * dx * (1 - dy) * (1 - dz) + T(i1, j0, k1) * dx * (1 - dy) * dz +
         T(i1, j1, k0) * dx * dy * (1 - dz) + T(i1, j1, k1) * dx * dy * dz;
}
