#pragma once
// Chaining one slice's grid edges into closed contours (the dexel slicer's
// contouring stage), with the repair of chains that stop short.

#include "libslicer/DexelEdgeSet.h"
#include "libslicer/Slicer.h"

#include <string>
#include <vector>

// Bridges of at most this many unit steps are always found when they exist.
const int c_ReconnectMaxSteps = 16;

// Searches the shortest walk on the vertex grid from the end of `last` to a
// vertex where an edge of `brush` in `edges` starts, never stepping back
// onto last's start vertex.  On success `chain` holds last followed by the
// bridge's unit edges (which need not exist in `edges`), the final one
// ending at that vertex; it gives up once it has examined a vertex more than
// c_ReconnectMaxSteps steps away.  `chain` is cleared first.
bool attemptToReconnect(int brush, const t_GridEdge &last, const DexelEdgeSet &edges,
                        std::vector<t_GridEdge> &chain);

// Chains every edge of `edges` (emptied and released) into closed contours
// of slice `slice`, appended to `out`: the smallest remaining edge starts a
// contour, which follows edges of its brush in the turn order of
// DexelGridEdges.h and repeats its first point at its end.  A chain that
// cannot close is bridged by attemptToReconnect (a magenta warning on
// standard error per repair, or, when `repairs` is given, appended to it
// as it would be written, for slices contoured side by side to report in
// their order) or dropped; `warnings` gains a line for the dropped contours
// and one for the repairs of the slice, if any.  Returns the number of
// contours dropped: a dropped hole would leave its area filled, so callers
// that print may not take the slice as it is.
int contourSliceEdges(DexelEdgeSet &edges, int slice, std::vector<Slicer::s_contour> &out,
                      std::string &warnings, std::string *repairs = nullptr);
