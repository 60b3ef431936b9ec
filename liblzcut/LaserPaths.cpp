/*
 * Turns a slice's contours, in whole grid units, into closed beam paths in millimetres.
 * simplifyLaserSlice groups the simplified contours by brush; buildLaserPaths takes such a map,
 * offsets each brush's contours by half the beam and attaches speed and power. The paths come out
 * by ascending brush, which is not yet a cutting order.
 */
#include "liblzcut/LaserPaths.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"
#include "libcore/Geom2D.h"
#include "libcore/PathTools.h"

void simplifyLaserSlice(const std::vector<Slicer::s_contour> &contours, std::map<int, ClipperLib::Paths> &out)
{
  out.clear();
  std::vector<LibOrn::Math::Tuple<int, 2>> simple;
  // std::map keeps brushes in ascending order; contours keep their order.
  for (const Slicer::s_contour &c : contours) {
    // The entry is made before the flatness test, so a brush whose contours are all flat still
    // appears, with no paths.
    ClipperLib::Paths &paths = out[c.brush];
    LibOrn::Geometry::Contour::simplifyDP(c.points, simple, 1.41f);
    if (Geom2D::isContourFlat(simple)) {
      continue;
    }
    ClipperLib::Path p;
    p.reserve(simple.size());
    for (const auto &q : simple) {
      p.push_back(ClipperLib::IntPoint(q.x, q.y, 0));
    }
    paths.push_back(std::move(p));
  }
}

std::vector<s_laser_path> buildLaserPaths(const std::map<int, ClipperLib::Paths> &slice,
                                          const MetricsLzcut &m)
{
  const float unit = m.xy_mm_per_pixel;
  // Written as a negation so that NaN is refused too, before unit serves as a divisor.
  if (!(unit > 0.0f)) {
    throw LibOrn::Errors::Fatal(
        "[LaserCutSlicer] the discretization step xy_mm_per_pixel must be above 0 (%g)", double(unit));
  }
  // The beam's centre runs half its width outside the part.
  const float delta = 0.5f * m.beam_diameter_mm / unit;
  // Clipper's offsetter in its usual set-up (miter limit 2): sharp corners
  // stay sharp instead of being rounded off by the beam's path.
  const float miterLimit = 2.0f;
  std::vector<s_laser_path> paths;
  for (const auto &entry : slice) {
    const int b = entry.first;
    if (b < 0 || b >= MetricsLzcut::c_NumBrushes) {
      throw LibOrn::Errors::Fatal("[LaserCutSlicer] brush %d out of range 0 .. %d", b,
                                  MetricsLzcut::c_NumBrushes - 1);
    }
    ClipperLib::Paths grown;
    // delta is in grid units: a 0.2 mm beam at 0.05 mm per unit gives 2.
    PathTools::pathoffset_mitter(entry.second, delta, grown, miterLimit);
    const MetricsLzcut::t_Brush &brush = m.brush(b);
    for (const ClipperLib::Path &poly : grown) {
      if (poly.empty()) {
        continue;
      }
      s_laser_path p;
      p.power = brush.power_multiplier;
      p.speed = m.cut_speed_mm_per_sec * brush.speed_multiplier;
      p.points.reserve(poly.size() + 1);
      for (const ClipperLib::IntPoint &q : poly) {
        p.points.push_back(LibOrn::Math::Tuple<float, 2>(float(q.X) * unit, float(q.Y) * unit));
      }
      // writeLaserGCode only joins successive points, so without this copy the last edge would
      // stay uncut.
      p.points.push_back(p.points.front());
      paths.push_back(std::move(p));
    }
  }
  return paths;
}
