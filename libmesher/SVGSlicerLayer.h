#pragma once
// From the slicer's integer contours of one layer to the polygons of one
// SVG slice file, in millimetres with y pointing down the page.

#include "libmesher/SVGSlicerFiles.h"
#include "libslicer/Slicer.h"

namespace SVGSlicerFiles {

// The largest y of every point of every contour of every layer, never
// below 0 (slicer units).
int maxContourY(const Slicer::t_SliceContours &contours);

// Where a layer's contours come from, which sets how far their
// simplification may move them.
enum e_ContourSource
{
  // Traced along pixel edges (the dexel slicer): the staircase of the grid
  // goes with its steps (Douglas-Peucker at 1.41 units, one diagonal step),
  // leaving the contour about as near the section as the steps were.
  e_PixelEdges,
  // Cut from the exact geometry (the polygon slicer): only points within
  // half a unit of the result go (Douglas-Peucker at 0.5 units).
  e_ExactSection
};

// Converts one layer: every contour, in the slicer's order, is simplified
// as its source allows, dropped when that leaves no area, and otherwise
// appended to its brush's list with each point (x, y) at (s x, s maxY -
// s y) mm, s = pixel_size_mm: the y flip puts the layer's top edge at the
// top of the page and mirrors the polygons' orientation.  A brush whose
// contours were all dropped keeps an empty list.  `layer` is replaced and
// `box` receives the box of the kept points.  True when that box has an
// extent in x and in y (the layer gets a file).  A brush outside 0 .. 255
// raises LibOrn::Errors::Fatal.
bool convertLayer(const std::vector<Slicer::s_contour> &contours, e_ContourSource source, float pixel_size_mm,
                  int maxY, t_Layer &layer, LibOrn::Geometry::AAB<2, float> &box);

} // namespace SVGSlicerFiles
