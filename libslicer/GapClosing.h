#pragma once
// The closing of one brush's slice polygons by a disc of radius d: gaps and
// slits narrower than about 2d fill, the tip of every reflex corner fills
// with an arc of radius d tangent to both of its edges, and the outlines
// otherwise stay where they are.
//
// Input: closed rings of integer points as a Clipper union leaves them
// (outer rings counter-clockwise, holes clockwise: the material lies on the
// left of every edge), without repeated end points.  Output: closed rings,
// same orientation rule; rings of fewer than three points are not kept.
//
// Clipper's route (offsetByD then back, round joins at an arc tolerance of
// half a unit) costs two unions over every vertex of the slice.  Most slices
// have no gap that narrow at all: when no two rings and no two
// non-consecutive edges of one ring come within 2d plus a two-unit margin
// (edges a short, gently turning stretch of the ring apart, as on a finely
// cut arc, excepted), and every edge is long enough for the arcs at its two
// ends, closing can
// change nothing but those corner tips, and the arcs are written directly
// (as many points as Clipper's arc tolerance gives them; tips shallower than
// half a unit are left sharp, as Clipper's rounding leaves them).  Both
// routes agree to within about a unit.

#include "clipper/clipper.hpp"

namespace GapClosing {

// Closes `paths` by a disc of radius d units (d > 0) into `out` (cleared
// first; may not alias `paths`).
void close(const ClipperLib::Paths &paths, double d, ClipperLib::Paths &out);

// Clipper's route, always: `paths` offset by +d into a temporary and that
// by -d into `out`, round joins, mitre limit 2, arc tolerance 0.5.
void closeByOffsets(const ClipperLib::Paths &paths, double d, ClipperLib::Paths &out);

// True when closing `paths` by d changes nothing but the tips of reflex
// corners (the conditions above), so that `close` writes the arcs directly.
bool onlyCornersClose(const ClipperLib::Paths &paths, double d);

} // namespace GapClosing
