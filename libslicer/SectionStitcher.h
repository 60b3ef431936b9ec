#pragma once
// Chaining the segments that one plane cuts from a triangle mesh into closed
// contours, for meshes as users' files bring them: open (facets missing),
// with facets facing the wrong way, with shells repeated or overlapping.
//
// Each crossing triangle gives one segment, from where the plane crosses its
// descending edge to where it crosses its ascending one, both edges named by
// their end positions.  A segment cut twice (a shell present twice) counts
// once.  Segments meet through the edges they share: at an edge that one
// segment leaves and another enters, the contour runs on; two segments that
// both leave (or both enter) one edge meet as well, one of them facing the
// wrong way; an edge shared by more segments (two solids sharing a face)
// pairs them in list order, which changes the chains but not the area they
// enclose under the non-zero rule.  A chain is turned to the direction of
// most of its length, so that a few reversed facets do not turn a contour.
//
// Chains left open (facets missing) are joined in two passes: ends within
// c_JoinToleranceMM of each other, whatever their direction (corners of
// neighbouring facets that differ by rounding); then the end of a chain to
// the nearest free start of a chain, its own included, by a straight bridge,
// shortest bridges first.  A missing facet is then replaced exactly: its cut
// is the straight segment between the cuts of its neighbours.  A contour
// whose bridges make up more than c_MaxBridgedShare of its length is a guess
// rather than a repair: it is left out and the section is not closed.

#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "LibOrn/Math/Tuple.h"

#include <vector>

struct t_Section
{
  // Closed implicitly (the first point is not repeated), mm; material on the
  // left of each as the mesh's facets mostly say.
  std::vector<std::vector<LibOrn::Math::Tuple<float, 2>>> contours;
  int joined = 0;     // open ends joined within the tolerance
  int bridged = 0;    // bridges laid across missing facets
  bool closed = true; // false: some contour could not be closed and is missing
};

namespace SectionStitcher {

// Open ends closer than this are one point, mm.
constexpr double c_JoinToleranceMM = 0.05;
// Largest share of a contour's length that bridges may make up.
constexpr double c_MaxBridgedShare = 1.0 / 3.0;

t_Section stitch(const std::vector<t_SectionSegment> &segments);

} // namespace SectionStitcher
