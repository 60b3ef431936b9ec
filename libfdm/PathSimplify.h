#pragma once
// Printed paths at the printer's resolution.  Slicing grids, dexel
// contours and round offsets leave outlines of many tiny segments: each one
// is a move the printer's planner must take, and runs of them starve its
// look-ahead buffer without making the print any truer.  The simplifier
// removes vertices while every removed one stays within the deviation of
// the segment that replaces it, so the printed line never leaves a band of
// that half-width around the computed one.
//
// Kept whatever the geometry says: the ends of an open path, the first
// vertex of a closed one (its seam, repeated as the closing vertex, so the
// loop stays closed), vertices where the bead width changes by more than
// the deviation on either side (per-vertex flows of thin walls), vertices
// where any other per-vertex value changes, and vertices between two
// segments both at least the resolution long (nothing to gain: long
// segments never starve the planner, and the vertex is the model's).

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"
#include "libfdm/ToolPathTree.h"

#include <vector>

class MetricsFDM;

struct t_SimplifyLimits
{
  // Largest distance of a removed vertex from the segment replacing it,
  // grid units; <= 0 leaves paths alone.
  double deviation = 0.0;
  // Segments at least this long (grid units) keep their shared vertex.
  double resolution = 0.0;
  // Largest spread of per-vertex flows merged into one segment (the flow
  // is the bead width over the nozzle width, so 2 x deviation / nozzle
  // keeps the bead's edges within the deviation too).
  double flowSpread = 0.0;
};

// The limits the settings ask for: "path_max_deviation_mm" and
// "path_resolution_mm" in grid units, the flow spread from the deviation
// and the widest nozzle (grid units, > 0).
t_SimplifyLimits simplifyLimits(const MetricsFDM &settings, float maxNozzleDiameter);

// Simplifies one path in place; returns the number of vertices removed.
// Travels, paths of fewer than three vertices, and closed paths that would
// keep fewer than three distinct vertices are left as they are.  Every
// per-vertex array keeps one value per remaining vertex.
int simplifyPath(Path &path, const t_SimplifyLimits &limits);

// simplifyPath on every path of the tree; returns the vertices removed.
long long simplifyTreePaths(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree,
                            const t_SimplifyLimits &limits);

// Drops the stretches at either end of an open infill path that deposit
// nothing (per-vertex flow 0 on the segments arriving there), and the
// zero-length segments left next to them: the nozzle gets there by a
// travel instead, which the ordering may lead to either end of the path
// and the travel planner routes and retracts as its rule says.  (The infill
// walk planner starts each walk with a pass out without material; on an
// isolated line piece that pass is the line's whole length travelled
// twice.)  The first vertex then takes the flow of the second, so that the
// path deposits alike whichever way it runs.  Paths that deposit nowhere,
// closed paths, and paths without per-vertex flows or of other kinds stay
// as they are.  Returns the number of vertices removed.
int trimIdleEnds(Path &path);

// trimIdleEnds on every path of the tree; returns the vertices removed.
long long trimTreeIdleEnds(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree);

// The polyline simplified alike (a travel: no per-vertex values, ends
// kept).
void simplifyPolyline(std::vector<Path::t_Vertex> &pts, const t_SimplifyLimits &limits);
