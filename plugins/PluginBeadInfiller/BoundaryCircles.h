#pragma once
// Circles attached to the half-edges of the medial axis (corner circles
// passed on the left, vertex disks passed on the right), the common tangent
// of two circles by their passages, and the adaptive sampling of arcs and
// smooth paths into polylines of samples.

#include "plugins/PluginBeadInfiller/MATGraph.h"

#include <unordered_map>

// Disks by half-edge, found by the half-edge's creation rank rather than its
// address: the graph frees half-edges and makes new ones while a table is
// still in use.
class EdgeDisks
{
public:
  typedef std::unordered_map<uint64_t, Disk>::const_iterator const_iterator;

  size_t count(const MATedge *e) const { return m_Disks.count(e->index); }
  const_iterator find(const MATedge *e) const { return m_Disks.find(e->index); }
  const_iterator end() const { return m_Disks.end(); }
  const Disk &at(const MATedge *e) const { return m_Disks.at(e->index); }
  Disk &operator[](const MATedge *e) { return m_Disks[e->index]; }
  void clear() { m_Disks.clear(); }
  void swap(EdgeDisks &other) { m_Disks.swap(other.m_Disks); }

private:
  std::unordered_map<uint64_t, Disk> m_Disks;
};

struct BoundaryCircles
{
  EdgeDisks leftCircles;
  EdgeDisks rightCircles;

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
