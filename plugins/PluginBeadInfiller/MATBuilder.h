#pragma once
// The medial axis of a slice's contours from the Voronoi diagram of their
// segments (Boost.Polygon): the diagram vertices inside the material become
// graph vertices with their inscribed-disk radius, the primary edges between
// them twin half-edge pairs with their generating sites; curved edges are
// finally split at their apex.

#include "plugins/PluginBeadInfiller/MATGraph.h"

#include <clipper/clipper.hpp>

#include <vector>

enum class MATBuildResult
{
  Built,               // the axis was appended (possibly empty)
  NoContour,           // no contour of three points or more: nothing changed
  CoordinatesTooLarge, // a coordinate does not fit 32 bits: refused, nothing changed
  NoInfiniteEdge       // no diagram vertex reaches infinity: no start for the inside marks, refused
};

// Appends the axis of `contours` (integer units) to `graph`, in `scale` times
// those units.  An internal inconsistency of the diagram writes its message
// and throws VWCInconsistency.
MATBuildResult buildMATGraphWithBOOST(MATGraph &graph,
                                      const std::vector<std::vector<ClipperLib::IntPoint>> &contours,
                                      double scale);
// The same for contours in real coordinates: converted to integers at
// `scale` units per input unit, simplified (even-odd), graph in input units.
MATBuildResult buildMATGraphWithBOOST(MATGraph &graph, const std::vector<std::vector<V2>> &contours,
                                      double scale);
