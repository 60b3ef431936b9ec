#include "libfdm/SupportsCommon.h"

#include "LibOrn/Errors/Fatal.h"
#include "libcore/PathTools.h"

#include <algorithm>
#include <cmath>

namespace SupportsCommon {

float settingValue(const EnumerableSettings *settings, const char *key, float fallback)
{
  if (settings == nullptr) {
    return fallback;
  }
  const EnumerableSettings::t_setting_nfo *rec = settings->findSetting(key);
  if (rec == nullptr || (rec->rawptr == nullptr && rec->key_values.empty())) {
    return fallback;
  }
  const EnumerableSettings::e_Type t = rec->type;
  if (rec->key_values.empty() && t == EnumerableSettings::e_Select) {
    return float(*static_cast<const int *>(rec->rawptr));
  }
  if (rec->key_values.empty() && t != EnumerableSettings::e_Float && t != EnumerableSettings::e_Int &&
      t != EnumerableSettings::e_Bool) {
    return fallback;
  }
  return float(EnumerableSettings::valueAtHeight(0.0, *rec));
}

int supportExtruder(const MetricsFDM *metrics)
{
  const float v = settingValue(metrics, "support_extruder", 0.0f);
  const int e = int(v);
  if (!(v >= 0.0f) || e >= metrics->extruder_count) {
    throw LibOrn::Errors::Fatal(
        "[FilamentSlicer] setting 'support_extruder' is %d but the printer has %d extruder(s)", e,
        metrics->extruder_count);
  }
  return e;
}

float supportNozzleGrid(const MetricsFDM *metrics)
{
  return metrics->getNozzleDiameterFP_f(supportExtruder(metrics));
}

float supportNozzleMm(const MetricsFDM *metrics)
{
  return supportNozzleGrid(metrics) * metrics->xy_mm_per_int;
}

double norm(const v2d &v)
{
  return std::sqrt(v.x * v.x + v.y * v.y);
}

v2d normalized(const v2d &v)
{
  const double l = norm(v);
  return l > 1e-9 ? v * (1.0 / l) : v2d(0.0, 0.0);
}

bool insideRegion(const ClipperLib::IntPoint &p, const ClipperLib::Paths &region)
{
  return PathTools::pointInPolygon(ClipperLib::IntPoint(p.X, p.Y, 0), region, false);
}

t_Region::t_Region(const ClipperLib::Paths &polys)
{
  for (const ClipperLib::Path &poly : polys) {
    if (poly.empty()) {
      continue;
    }
    t_Poly q{&poly, poly[0].X, poly[0].Y, poly[0].X, poly[0].Y, ClipperLib::Orientation(poly) ? 1 : -1};
    for (const ClipperLib::IntPoint &v : poly) {
      q.x0 = std::min(q.x0, v.X);
      q.y0 = std::min(q.y0, v.Y);
      q.x1 = std::max(q.x1, v.X);
      q.y1 = std::max(q.y1, v.Y);
    }
    m_Polys.push_back(q);
  }
}

bool t_Region::contains(const ClipperLib::IntPoint &p) const
{
  int counter = 0;
  for (const t_Poly &q : m_Polys) {
    if (p.X < q.x0 || p.X > q.x1 || p.Y < q.y0 || p.Y > q.y1) {
      continue;
    }
    if (ClipperLib::PointInPolygon(ClipperLib::IntPoint(p.X, p.Y, 0), *q.path) != 0) {
      counter += q.weight;
    }
  }
  return counter > 0;
}

bool t_Region::contains(const ClipperLib::IntPoint &p, float tolerance) const
{
  if (contains(p)) {
    return true;
  }
  if (tolerance == 0.0f) {
    return false;
  }
  for (int k = 0; k < 7; ++k) {
    const double a = 2.0 * M_PI * k / 7.0;
    if (contains(ClipperLib::IntPoint(p.X + ClipperLib::cInt(tolerance * std::cos(a)),
                                      p.Y + ClipperLib::cInt(tolerance * std::sin(a)), 0))) {
      return true;
    }
  }
  return false;
}

bool insideRegion(const v2i &p, const ClipperLib::Paths &region)
{
  return insideRegion(toIntPoint(p), region);
}

} // namespace SupportsCommon
