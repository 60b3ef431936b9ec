#pragma once
// The medial axis of a slice region as a graph: the contours (integer
// micrometres) are sampled at a step, their Delaunay triangulation is made
// to hold every boundary edge by splitting edges, the circumcentres of the
// triangles become vertices joined across neighbouring triangles (the
// Voronoi diagram of the samples), and the vertices outside the region are
// removed by a flood fill that flips between inside and outside at every
// boundary crossing.  Each edge keeps a boundary sample next to it, whose
// distance is the radius of the medial ball there.
//
// No shared state: slices may build their graphs on any thread.

#include "LibOrn/Math/Tuple.h"

#include <clipper/clipper.hpp>

#include <array>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class CavityVGraphMaker
{
public:
  typedef LibOrn::Math::Tuple<double, 2> vec2;

  enum treatment : int32_t
  {
    inside = 0,
    outside = 1,
    unknown = 2
  };

  struct Neighbor
  {
    int index = 0;
    vec2 closest = vec2(0.0, 0.0); // the boundary sample next to the edge
    bool crossesBoundary = false;
  };

  struct Graph
  {
    std::vector<std::vector<Neighbor>> m_Neighbors;
    std::vector<vec2> m_Points;
    std::vector<int> m_InfiniteCells;
    std::vector<treatment> m_Treatment;

    void addPoint(const vec2 &p);
    void addInfinite(int v) { m_InfiniteCells.push_back(v); }
    // Enters the edge in both lists (the flag is unused).
    void addEdge(std::array<int, 2> e, bool unique);
    void fixClosest(int i, int j, const vec2 &p);
    void setIntersect(int i, int j);
    bool intersect(int i, int j) const;
    bool existsEdge(int i, int j) const;
    const vec2 &getPointCoordinate(int i) const { return m_Points[size_t(i)]; }
    // Drops every vertex not inside, renumbering the rest.
    void removeOutsidePoints();
  };

  // The library needs no set-up; kept for callers that prepare it per job.
  static void initialize() {}

  // The medial axis of `contours` sampled every `step` micrometres.  A
  // triangulation that fails, or whose boundary cannot be recovered, throws
  // LibOrn::Errors::Fatal naming `slice`.
  static std::unique_ptr<Graph> extractMedialAxis(const ClipperLib::Paths &contours, float step, int slice);
  static std::unique_ptr<Graph> extractVoronoi(const ClipperLib::Paths &contours, float step, int slice);
  static void fixOutsidePoints(Graph &graph);
  // The boundary samples of `contours` every `step` (a segment L long gives
  // trunc(L / step) + 1 samples ending on its end point), and the boundary
  // edges between consecutive samples (indices of the first sample at a
  // place, smaller first).
  static void sampleContours(const ClipperLib::Paths &contours, float step, std::vector<vec2> &samples,
                             std::set<std::pair<int, int>> &boundary);
  static void depthSearch_outside(Graph &graph, int from, int to, std::vector<bool> &visited);
};

// True when the pair, smaller index first, is in the set.
bool hasEdge(const std::set<std::pair<int, int>> &edges, std::pair<int, int> e);
