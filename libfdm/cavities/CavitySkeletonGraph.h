#pragma once
// A planar graph with integer vertex positions (micrometres): the medial
// axis of one slice region.  compute_grassfire_transform burns it from its
// leaves inward, drops the branches whose erosion thickness and tubularity
// stay below two lower bounds (cutting a branch where it crosses them),
// smooths the kept vertices with a Gaussian kernel (sigma 1.5 mm, reach
// 4.5 mm) and writes each connected part as the walk around it: the seeds of
// the skeletal cavity tears.
//
// Each undirected edge is listed under both ends, in the builder's radial
// order; an edge listed under one end only is a broken graph: the lookups
// that need the other record throw LibOrn::Errors::Fatal.  No shared state.

#include <clipper/clipper.hpp>

#include <vector>

// The length of (dx, dy) with magnitudes truncated to integers (exact for
// the axis-aligned unit steps of the grid).
double cautiousLength(double dx, double dy);

// A fire moving along the edge from -> to.
struct FireFront
{
  double fromTime = 0.0;
  double toTime = 0.0;
  unsigned from = 0;
  unsigned to = 0;
  bool significant = false;
};

// The point of segment a-b (a: f.from, b: f.to) where the branch's erosion
// thickness and tubularity cross the lower bounds, by bisection down to 10
// units; `boundary` is the edge's boundary point.
ClipperLib::IntPoint findZero(const FireFront &f, const ClipperLib::IntPoint &boundary,
                              const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b,
                              double minErosionThickness, double minTubularity);

class SimpleClipperGraph
{
public:
  struct Neighbor
  {
    unsigned index;
    ClipperLib::IntPoint point; // the boundary point recorded for this edge
  };

  unsigned addVertex(const ClipperLib::IntPoint &p);
  // One direction only: the builder calls it for both ends.
  void addNeighbor(unsigned v, unsigned w, const ClipperLib::IntPoint &point);
  // Deletes v from its neighbours' lists and empties its own (keeps its index).
  void removeVertex(unsigned v);
  // The slot of w in v's list; throws LibOrn::Errors::Fatal when absent.
  unsigned index(unsigned v, unsigned w) const;

  // Writes "\nERROR in adjacency graph !" to standard error per one-sided edge.
  void checkNeighborhood() const;
  bool isRadiallySorted(unsigned v) const;
  bool isRadiallySorted() const;
  void degreeHistogram() const;

  void smooth(const std::vector<bool> &removed);
  // One polyline per connected part of the kept skeleton into `out` (cleared);
  // the graph's positions mean nothing afterwards.
  void compute_grassfire_transform(ClipperLib::Paths &out, double minErosionThickness, double minTubularity);

  const std::vector<ClipperLib::IntPoint> &vertices() const { return m_Vertices; }
  const std::vector<std::vector<Neighbor>> &neighbors() const { return m_Neighbors; }

private:
  std::vector<ClipperLib::IntPoint> m_Vertices;
  std::vector<std::vector<Neighbor>> m_Neighbors;
};
