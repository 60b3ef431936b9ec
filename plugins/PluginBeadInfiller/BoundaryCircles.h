#pragma once
// Circles attached to the half-edges of the medial axis (corner circles
// passed on the left, vertex disks passed on the right), the common tangent
// of two circles by their passages, and the adaptive sampling of arcs and
// smooth paths into polylines of samples.

#include "plugins/PluginBeadInfiller/MATGraph.h"

#include <unordered_map>

struct BoundaryCircles
{
  std::unordered_map<const MATedge *, Disk> leftCircles;
  std::unordered_map<const MATedge *, Disk> rightCircles;

  bool has(const MATedge *e) const { return leftCircles.count(e) != 0 || rightCircles.count(e) != 0; }
  void clear()
  {
    leftCircles.clear();
    rightCircles.clear();
  }
  void swap(BoundaryCircles &other)
  {
    leftCircles.swap(other.leftCircles);
    rightCircles.swap(other.rightCircles);
  }
  // The circle of e with its nearest circles before and after it around its
  // face; right circles shrink by `value`, left ones grow by it.  A
  // half-edge with neither circle throws std::out_of_range.
  void findBoundaryCirclesAdjacentToTTR(const MATedge &e, BoundaryCircle &prev, BoundaryCircle &cur,
                                        BoundaryCircle &next, double value, bool all) const;
};

struct BitangentComputer
{
  double tolerance = 0.0;
  bool touching(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p) const;
  bool rightRight(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const;
  bool leftLeft(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const;
  bool rightLeft(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const;
  bool leftRight(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const;
  bool operator()(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const;
};

namespace Sampling {

typedef std::function<Sample(const Sample &)> Projector;

// Appends s to a print path unless its last sample is at the same place
// (less than len_threshold / 10 in both coordinates).
void emitPrintSample(std::vector<Sample> &path, const Sample &s);

// Samples the arc of `circle` turning from direction `from` to `to`.
// Print-path form: every sample of radius w, mapped by `projector`,
// emitted with emitPrintSample, at most 300 refinement passes.
void sampleCircularArc(const V2 &from, const V2 &to, const BoundaryCircle &circle, std::vector<Sample> &emit,
                       bool clockwise, Projector &projector, double w);
// Smooth-path form: radius 0, every sample appended, a circle of radius <= 0
// gives its centre alone.
void sampleCircularArc(const V2 &from, const V2 &to, const BoundaryCircle &circle, std::vector<Sample> &emit,
                       bool clockwise);
// Rewrites out with one closed polyline per non-empty smooth path.
void sampleSmoothPaths(const SmoothPaths &paths, std::vector<std::vector<Sample>> &out, double scale);

} // namespace Sampling
