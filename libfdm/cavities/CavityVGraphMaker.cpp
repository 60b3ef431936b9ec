/*
 * Builds a medial axis by triangulating boundary samples and labelling the triangles as inside or
 * outside. extractVoronoi samples the contours, repeats the triangulation until the boundary edges
 * are found in it or are too short to split, and then makes one graph vertex per finite triangle,
 * with the same index. Triangles on the hull receive the first labels there. fixOutsidePoints
 * spreads these labels over the edges and then compacts the graph, so it has to run after the
 * edges and their crossing flags are complete.
 */
#include "libfdm/cavities/CavityVGraphMaker.h"

#include "libfdm/cavities/CavityDelaunay.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

typedef CavityVGraphMaker::Graph Graph;
typedef CavityVGraphMaker::vec2 vec2;

bool hasEdge(const std::set<std::pair<int, int>> &edges, std::pair<int, int> e)
{
  return edges.count(std::make_pair(std::min(e.first, e.second), std::max(e.first, e.second))) != 0;
}

// The three lists are parallel and indexed by vertex, so they grow together. A new vertex stays
// unknown until it is seeded at the hull or reached by the flood.
void Graph::addPoint(const vec2 &p)
{
  m_Points.push_back(p);
  m_Neighbors.emplace_back();
  m_Treatment.push_back(unknown);
}

void Graph::addEdge(std::array<int, 2> e, bool)
{
  Neighbor a, b;
  a.index = e[1];
  b.index = e[0];
  m_Neighbors[size_t(e[0])].push_back(a);
  m_Neighbors[size_t(e[1])].push_back(b);
}

// Sets the record in i's list only; the caller repeats it with i and j exchanged for the other
// end. Without such an edge nothing happens.
void Graph::fixClosest(int i, int j, const vec2 &p)
{
  for (Neighbor &n : m_Neighbors[size_t(i)]) {
    if (n.index == j) {
      n.closest = p;
      return;
    }
  }
}

// Marks both records of the edge, since the flood may cross it from either end.
void Graph::setIntersect(int i, int j)
{
  for (const std::pair<int, int> &e : {std::make_pair(i, j), std::make_pair(j, i)}) {
    for (Neighbor &n : m_Neighbors[size_t(e.first)]) {
      if (n.index == e.second) {
        n.crossesBoundary = true;
        break;
      }
    }
  }
}

bool Graph::intersect(int i, int j) const
{
  for (const Neighbor &n : m_Neighbors[size_t(i)]) {
    if (n.index == j && n.crossesBoundary) {
      return true;
    }
  }
  return false;
}

bool Graph::existsEdge(int i, int j) const
{
  for (const Neighbor &n : m_Neighbors[size_t(i)]) {
    if (n.index == j) {
      return true;
    }
  }
  return false;
}

// Partitions the vertices in place: an inside vertex stays at i, any other is exchanged with the
// one at j and cut off, unknown ones included. For inside, outside, inside the third vertex moves
// to slot 1 and two remain. The order of the vertices can therefore change.
void Graph::removeOutsidePoints()
{
  const int n = int(m_Points.size());
  std::vector<int> newIndex(size_t(n), -1);
  std::vector<int> origin(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    origin[size_t(k)] = k;
  }
  int i = 0, j = n - 1;
  while (i <= j) {
    if (m_Treatment[size_t(i)] == inside) {
      // Neighbour lists still hold the old numbers, so the new slot is filed under the vertex's
      // original index, which origin follows through the swaps.
      newIndex[size_t(origin[size_t(i)])] = i;
      ++i;
    } else {
      if (i < j) {
        std::swap(m_Points[size_t(i)], m_Points[size_t(j)]);
        std::swap(m_Neighbors[size_t(i)], m_Neighbors[size_t(j)]);
        std::swap(m_Treatment[size_t(i)], m_Treatment[size_t(j)]);
        std::swap(origin[size_t(i)], origin[size_t(j)]);
      }
      --j;
    }
  }
  m_Points.resize(size_t(i));
  m_Neighbors.resize(size_t(i));
  m_Treatment.resize(size_t(i));
  for (std::vector<Neighbor> &list : m_Neighbors) {
    std::vector<Neighbor> kept;
    for (Neighbor nb : list) {
      if (newIndex[size_t(nb.index)] >= 0) {
        nb.index = newIndex[size_t(nb.index)];
        kept.push_back(nb);
      }
    }
    list.swap(kept);
  }
}

namespace {

typedef std::set<std::pair<int, int>> t_EdgeSet;

// Sample points with the index of the first sample at the same place, so
// that coinciding samples name one triangulation vertex.
struct t_Samples
{
  std::vector<vec2> points;
  std::vector<int> canonical;
  std::map<std::pair<double, double>, int> first;

  // Stores every sample but returns the index of the first one at that place, since emplace leaves
  // an existing entry alone. Adding (0,0), (5,0), (0,0) returns 0, 1, 0 while points holds three.
  int add(const vec2 &p)
  {
    const int i = int(points.size());
    points.push_back(p);
    const auto it = first.emplace(std::make_pair(p[0], p[1]), i).first;
    canonical.push_back(it->second);
    return it->second;
  }
};

void insertEdge(t_EdgeSet &edges, int a, int b)
{
  // Repeated contour points yield the same index twice; such an edge of no length is dropped.
  if (a != b) {
    edges.insert(std::make_pair(std::min(a, b), std::max(a, b)));
  }
}

void sampleBoundary(const ClipperLib::Paths &contours, float step, t_Samples &samples, t_EdgeSet &boundary)
{
  for (const ClipperLib::Path &contour : contours) {
    if (contour.empty()) {
      continue;
    }
    std::vector<int> ids;
    // Starting from the last point makes the closing segment the first one sampled. Each segment
    // adds only the samples after its start, which the previous segment has already supplied.
    ClipperLib::IntPoint prev = contour.back();
    for (const ClipperLib::IntPoint &p : contour) {
      const double L = std::hypot(double(p.X - prev.X), double(p.Y - prev.Y));
      // A step of 0 turns subdivision off and keeps just the contour points. Otherwise a segment
      // of 1000 with step 300 gives n = 3 and samples at 250, 500, 750 and 1000.
      const long n = step == 0.0f ? 0 : long(float(L) / step);
      if (n == 0) {
        ids.push_back(samples.add(vec2(double(p.X), double(p.Y))));
      } else {
        const float px = float(prev.X), py = float(prev.Y), dx = float(p.X - prev.X),
                    dy = float(p.Y - prev.Y);
        for (long i = 1; i <= n + 1; ++i) {
          const float t = float(i) / float(n + 1);
          // The end point is taken from the contour itself, not interpolated in float, so that it
          // keeps its exact position and equal contour points share one sample.
          const vec2 q =
              i == n + 1 ? vec2(double(p.X), double(p.Y)) : vec2(double(px + dx * t), double(py + dy * t));
          ids.push_back(samples.add(q));
        }
      }
      prev = p;
    }
    for (size_t k = 1; k < ids.size(); ++k) {
      insertEdge(boundary, ids[k - 1], ids[k]);
    }
    if (ids.size() > 1) {
      insertEdge(boundary, ids.front(), ids.back());
    }
  }
}

// Factoring out the larger difference keeps the squares from overflowing: for 3 and 4 it computes
// 4 * sqrt(1 + 0.5625) = 5. Differences up to 1 go the direct way, which also avoids dividing by
// zero.
double sampleDistance(const vec2 &a, const vec2 &b)
{
  const double dx = std::fabs(a[0] - b[0]), dy = std::fabs(a[1] - b[1]);
  const double M = std::max(dx, dy), m = std::min(dx, dy);
  if (M <= 1.0) {
    return std::sqrt(dx * dx + dy * dy);
  }
  return M * std::sqrt(1.0 + (m / M) * (m / M));
}

} // namespace

std::unique_ptr<Graph> CavityVGraphMaker::extractVoronoi(const ClipperLib::Paths &contours, float step,
                                                         int slice)
{
  t_Samples samples;
  t_EdgeSet boundary;
  sampleBoundary(contours, step, samples, boundary);
  CavityDelaunay tri;
  std::set<int> smallEnds;
  size_t small = 0;
  // Every round at least halves the split edges, and none is split below
  // one micrometre: a boundary of 2^31 micrometres needs fewer rounds.
  const int c_MaxRounds = 64;
  for (int round = 0;; ++round) {
    if (round == c_MaxRounds) {
      throw LibOrn::Errors::Fatal(
          "cavity: slice %d: the boundary of the medial axis could not be recovered after %d "
          "rounds of edge splitting",
          slice, c_MaxRounds);
    }
    try {
      tri.setVertices(samples.points);
    } catch (const LibOrn::Errors::Fatal &e) {
      throw LibOrn::Errors::Fatal("cavity: slice %d: the medial axis could not be triangulated: %s", slice,
                                  e.message());
    } catch (const std::exception &e) {
      throw LibOrn::Errors::Fatal("cavity: slice %d: the medial axis could not be triangulated: %s", slice,
                                  e.what());
    }
    t_EdgeSet found;
    for (int c = 0; c < tri.numFiniteCells(); ++c) {
      for (int l = 0; l < 3; ++l) {
        const int a = tri.cellVertex(c, (l + 1) % 3), b = tri.cellVertex(c, (l + 2) % 3);
        if (hasEdge(boundary, std::make_pair(a, b))) {
          insertEdge(found, a, b);
        }
      }
    }
    std::vector<std::pair<int, int>> missing;
    std::set_difference(boundary.begin(), boundary.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    // The boundary is rebuilt each round from the edges found, the halves of the split ones and
    // the short ones left whole. Short edges are tested again next time, so their count and ends
    // start afresh.
    boundary = found;
    smallEnds.clear();
    small = 0;
    bool split = false;
    for (const std::pair<int, int> &e : missing) {
      const vec2 a = samples.points[size_t(e.first)], b = samples.points[size_t(e.second)];
      if (sampleDistance(a, b) >= 1.0) {
        const int k = samples.add(vec2((a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5));
        insertEdge(boundary, e.first, k);
        insertEdge(boundary, e.second, k);
        split = true;
      } else {
        boundary.insert(e);
        ++small;
        smallEnds.insert(e.first);
        smallEnds.insert(e.second);
      }
    }
    // Leaving only when nothing was split means that tri was made from the final samples, and the
    // indices used below agree with both.
    if (!split) {
      break;
    }
  }
  if (small != 0) {
    std::cerr << "\n" << small << " small boundary edges remain that are non-Delaunay.";
  }
  std::unique_ptr<Graph> graph(new Graph());
  const int cells = tri.numFiniteCells();
  for (int v = 0; v < cells; ++v) {
    graph->addPoint(tri.circumcentre(v));
  }
  for (int v = 0; v < cells; ++v) {
    for (int l = 0; l < 3; ++l) {
      const int n = tri.cellAdjacent(v, l);
      // The edge shared with neighbour l is the one opposite corner l, hence the other two
      // corners.
      const int a = tri.cellVertex(v, (l + 1) % 3), b = tri.cellVertex(v, (l + 2) % 3);
      const bool onBoundary = hasEdge(boundary, std::make_pair(a, b));
      if (tri.isInfinite(n)) {
        graph->addInfinite(v);
        // Beyond a hull edge lies the outside, so a triangle there is inside if that edge is a
        // boundary edge and outside if not. These are the seeds of the flood.
        graph->m_Treatment[size_t(v)] = onBoundary ? inside : outside;
      } else if (v < n && smallEnds.count(a) == 0 && smallEnds.count(b) == 0) {
        graph->addEdge({v, n}, false);
        // Both circumcentres are equally far from a and b, the ends of the shared edge, so either
        // sample gives the same radius.
        graph->fixClosest(v, n, samples.points[size_t(a)]);
        graph->fixClosest(n, v, samples.points[size_t(a)]);
        if (onBoundary) {
          graph->setIntersect(v, n);
        }
      }
    }
  }
  return graph;
}

// Labels `to` from `from`, whose treatment must be known, and goes on through unknown vertices. An
// explicit stack keeps a long chain of triangles from exhausting the call stack. From an outside
// seed, a crossing gives inside, a plain edge keeps inside, and the next crossing gives outside
// again.
void CavityVGraphMaker::depthSearch_outside(Graph &graph, int from, int to, std::vector<bool> &visited)
{
  std::vector<std::pair<int, int>> stack{{from, to}};
  while (!stack.empty()) {
    const std::pair<int, int> e = stack.back();
    stack.pop_back();
    // A vertex can be stacked by several neighbours before it is taken off; the first visit
    // decides its label.
    if (visited[size_t(e.second)]) {
      continue;
    }
    visited[size_t(e.second)] = true;
    const treatment s = graph.m_Treatment[size_t(e.first)];
    if (!graph.intersect(e.first, e.second)) {
      graph.m_Treatment[size_t(e.second)] = s;
    } else {
      graph.m_Treatment[size_t(e.second)] = s != outside ? outside : inside;
    }
    for (const Neighbor &k : graph.m_Neighbors[size_t(e.second)]) {
      if (!visited[size_t(k.index)] && graph.m_Treatment[size_t(k.index)] == unknown) {
        stack.emplace_back(e.second, k.index);
      }
    }
  }
}

void CavityVGraphMaker::fixOutsidePoints(Graph &graph)
{
  const size_t n = graph.m_Points.size();
  std::vector<bool> visited(n, false);
  for (size_t i = 0; i < n; ++i) {
    // Only labelled, unvisited vertices start a search. A vertex that no seed reaches stays
    // unknown and is removed at the end.
    if (visited[i] || graph.m_Treatment[i] == unknown) {
      continue;
    }
    // Copied: the search does not change adjacency, but keeps the loop clear.
    const std::vector<Neighbor> list = graph.m_Neighbors[i];
    for (const Neighbor &e : list) {
      depthSearch_outside(graph, int(i), e.index, visited);
    }
  }
  graph.removeOutsidePoints();
}

// Gives the samples as they are before any edge splitting. points is replaced, while boundary is
// added to without being cleared.
void CavityVGraphMaker::sampleContours(const ClipperLib::Paths &contours, float step,
                                       std::vector<vec2> &points, std::set<std::pair<int, int>> &boundary)
{
  t_Samples samples;
  sampleBoundary(contours, step, samples, boundary);
  points = samples.points;
}

std::unique_ptr<Graph> CavityVGraphMaker::extractMedialAxis(const ClipperLib::Paths &contours, float step,
                                                            int slice)
{
  std::unique_ptr<Graph> graph = extractVoronoi(contours, step, slice);
  fixOutsidePoints(*graph);
  return graph;
}
