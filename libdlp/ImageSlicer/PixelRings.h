#pragma once
// The simple polygons of a closed walk along the pixels' edges (the GPU
// slicer's contours), exactly those of ClipperLib::SimplifyPolygon under
// the even-odd rule: the same polygons, point for point, in the same order
// and from the same first points.  The union's strictly-simple pass
// compares every point of each of its rings with every later point of that
// ring, which on the long outlines of a plate cut through its cells, or of
// a gyroid sheet, costs more than all the rest of a layer.  Here a walk
// that meets no point twice costs a sort of its points, and one that
// touches itself at corners the plain union's sweep (which grows with the
// walk's points times the edges a line across it meets) and a sort.

#include "clipper/clipper.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace ResinLayers {

// Reused from walk to walk: one per thread.
class PixelRings
{
public:
  enum class e_Walk
  {
    e_NotAPixelWalk, // `out` is left empty
    e_Outline,       // the walk runs counter-clockwise (its area is not negative)
    e_Hole           // clockwise
  };

  // When `walk` is a closed walk of unit steps along x or y (its first
  // point repeated at its end or not, every coordinate within 32 bits)
  // that walks no segment twice and turns wherever it comes back to a
  // point, on both visits (as the GPU slicer's contours do where regions
  // touch at a corner), `out` receives the polygons that
  // SimplifyPolygon(walk, out, pftEvenOdd) gives.  Otherwise (fewer than
  // four steps, a diagonal or longer step, a segment walked twice, a
  // crossing, or a point passed straight through on coming back to it) it
  // is not such a walk.
  e_Walk simplify(const ClipperLib::Path &walk, ClipperLib::Paths &out);

private:
  // The union without its strictly-simple pass, then the partings that
  // pass makes at the points its rings meet twice; false where a point is
  // met more often (never in such a walk).
  bool unionOfWalk(const ClipperLib::Path &corners, ClipperLib::Paths &out);

  std::vector<uint64_t> m_Keys, m_Twice;
  ClipperLib::Path m_Corners;
  std::vector<uint8_t> m_Visits; // of each point met twice: the directions of both visits
  ClipperLib::Paths m_Rings;
  std::vector<ClipperLib::IntPoint> m_Points;
  std::vector<int> m_Next, m_Prev, m_Twin, m_Position, m_RingOf;
  std::vector<std::pair<uint64_t, int>> m_ByPoint;
};

} // namespace ResinLayers
