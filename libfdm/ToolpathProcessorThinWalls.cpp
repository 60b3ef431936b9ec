// Thin walls: a wall narrower than two lines cannot hold a perimeter loop
// (its two sides would overlap, printing most of the wall twice), so it
// is printed as one line along its middle, as wide as the wall.

#include "libfdm/ToolpathProcessor.h"

#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using LibOrn::Memory::Pointer::AutoPtr;

void ToolpathProcessor::processThinWalls(const t_SliceContext &sc, int brush, ClipperLib::Paths &contours,
                                         t_TreePtr node)
{
  const t_ThinParameters::t_Brush &rec = m_Stages.thin.brushes.at(size_t(brush));
  const double w = double(rec.width);
  // What an opening by one line width loses is narrower than two lines; the
  // slightly larger dilation keeps the opened parts' own edges out of it.
  ClipperLib::Paths opened = contours, thin;
  PathTools::pathopening(opened, float(w), float(1.1 * w), ClipperLib::jtMiter, 0.25);
  PathTools::pathdifference(contours, opened, thin, ClipperLib::pftPositive);
  ClipperLib::CleanPolygons(thin, 1.415);
  if (std::llabs(PathTools::area(thin)) < int64_t(0.25 * w * w)) {
    return;
  }
  std::vector<t_MiddleLine> lines;
  traceMiddleLines(thin, w, lines);
  const float F = float(sc.brush(brush).flow);
  ClipperLib::Paths covered;
  for (const t_MiddleLine &ml : lines) {
    // Slivers (the ends of tapering walls) stay with the contours, which
    // the perimeters leave out as before.
    if (ml.mean <= 0.2f) {
      continue;
    }
    // A closed wall is a perimeter (seams and inward retraction need a
    // loop); an open one is filled like any narrow gap, from either end.
    const PathType type = ml.loop ? (e_Perimeter | e_OuterPerimeter) : e_GapFill;
    node->paths.push_back(
        AutoPtr<Path>(new Path(ml.points, type, rec.extruder, 0, ml.loop, std::max(0.0f, F * ml.mean),
                               std::max(0.0f, rec.speedMultiplier))));
    ClipperLib::Paths polyline, band;
    PathTools::to_clipper(ml.points, polyline);
    PathTools::paththicken(polyline, float(double(ml.mean) * w / 2.0), band);
    covered.insert(covered.end(), band.begin(), band.end());
  }
  if (covered.empty()) {
    return;
  }
  PathTools::pathunion(covered, ClipperLib::Paths(), node->surface);
  for (const ClipperLib::Path &p : node->surface) {
    node->visible.push_back(ClipperLib::Orientation(p));
  }
  ClipperLib::Paths rest;
  PathTools::pathdifference(contours, covered, rest, ClipperLib::pftPositive);
  contours.swap(rest);
}
