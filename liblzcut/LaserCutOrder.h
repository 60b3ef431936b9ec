#pragma once
// The order of the cuts.  A part stays in the sheet only through the
// material round its outline: once the outline is cut the part may shift
// or drop, and a hole cut after that lands in the wrong place.  So a
// contour is cut only after every contour inside it, at any depth (an
// island inside a hole inside a part: the island, then the hole, then the
// part's outline).  Among the contours free to be cut, the one whose start
// lies nearest to the head goes first, which keeps the travel short.

#include "liblzcut/LaserGCode.h"

#include <vector>

// Reorders `paths` (closed, mm, the first point repeated at the end; any
// brushes mixed).  A path lies inside another when it is smaller in area
// and more than half of its points lie inside it, so two contours that
// touch or cross after the beam offset still nest as their parts do.  The
// head starts at the smallest x and y of all paths (the G-code's origin)
// and is at a path's start after cutting it.  Ties keep the input order;
// paths of no point go first.  O(n^2) in the number of paths.
void orderLaserCuts(std::vector<s_laser_path> &paths);
