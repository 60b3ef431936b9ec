/*
 * Turns integer contours into page polygons. maxContourY is meant to run once over all layers and
 * its result to go into each convertLayer call: with a maximum per layer, the drawings would shift
 * against each other vertically.
 */
#include "libmesher/SVGSlicerLayer.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"
#include "libcore/Geom2D.h"

#include <algorithm>

namespace SVGSlicerFiles {

int maxContourY(const Slicer::t_SliceContours &contours)
{
  int m = 0;
  for (uint32_t i = 0; i < contours.size(); ++i) {
    for (const Slicer::s_contour &c : contours[int(i)]) {
      for (const auto &p : c.points) {
        m = std::max(m, p.y);
      }
    }
  }
  return m;
}

bool convertLayer(const std::vector<Slicer::s_contour> &contours, e_ContourSource source, float pixel_size_mm,
                  int maxY, t_Layer &layer, LibOrn::Geometry::AAB<2, float> &box)
{
  const float tolerance = source == e_ExactSection ? 0.5f : 1.41f;
  layer.clear();
  box = LibOrn::Geometry::AAB<2, float>();
  const float s = pixel_size_mm;
  const float top = s * float(maxY);
  std::vector<LibOrn::Math::Tuple<int, 2>> simple;
  for (const Slicer::s_contour &c : contours) {
    if (c.brush < 0 || c.brush >= c_NumBrushes) {
      throw LibOrn::Errors::Fatal("[SVGSlicer] contour of brush %d, out of range 0 .. %d", c.brush,
                                  c_NumBrushes - 1);
    }
    std::vector<t_Polygon> &polygons = layer[c.brush];
    // Simplified before scaling, because the tolerance is in slicer units and not in millimetres.
    LibOrn::Geometry::Contour::simplifyDP(c.points, simple, tolerance);
    if (Geom2D::isContourFlat(simple)) {
      continue;
    }
    t_Polygon poly;
    poly.reserve(simple.size());
    for (const auto &q : simple) {
      // With s = 0.05 and maxY = 200, top is 10 and the point (40, 60) lands at (2, 7).
      const t_Point p(s * float(q.x), top - s * float(q.y));
      box.addPoint(p);
      poly.push_back(p);
    }
    polygons.push_back(std::move(poly));
  }
  return box.mins.x < box.maxs.x && box.mins.y < box.maxs.y;
}

} // namespace SVGSlicerFiles
