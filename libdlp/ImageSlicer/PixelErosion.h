#pragma once
// Walls eroded on the pixels of a layer: the inner region of a region made
// of whole pixels (its rings run along the pixels' edges, one unit = one
// pixel), made of the pixels whose centres lie at least the wall's width
// from every pixel outside the region, that is where a disc as wide as the
// wall about the centre lies wholly in the region.  An exact Euclidean
// distance transform decides it, in time linear in the pixels of the
// region's box whatever the wall; a round offset of a staircase instead
// sets an arc at every corner, and the arcs of a thick wall cross those of
// hundreds of neighbours.

#include "clipper/clipper.hpp"

#include <cstdint>

namespace ResinLayers {

// True when every edge of every ring runs along x or along y.
bool alongPixelEdges(const ClipperLib::Paths &rings);

// The pixels of the box of `rings` (their corners' extent), in 64 bits: the
// work and the memory of an erosion grow with it.
uint64_t boxPixels(const ClipperLib::Paths &rings);

// The pixels of the region of `rings` (non-zero winding; every edge along x
// or y, Fatal otherwise) whose centres lie at least w pixels (w >= 0) from
// the nearest pixel square outside the region, as rings along the pixels'
// edges: outer boundaries counter-clockwise, holes clockwise, rings that
// meet only at corners (pixels that touch at a corner belong to separate
// rings); none when no pixel is left.  Read under the non-zero or the
// even-odd rule, the rings light exactly those pixels.
ClipperLib::Paths erodedPixels(const ClipperLib::Paths &rings, double w);

} // namespace ResinLayers
