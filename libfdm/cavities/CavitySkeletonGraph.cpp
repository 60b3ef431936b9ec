/*
 * Prunes a skeleton graph and writes what is left as closed walks. compute_grassfire_transform
 * sends fronts inwards from the vertices of degree one, removes or shifts vertices as they burn,
 * calls smooth on the remainder and then traces each connected piece depth first. Vertices and
 * neighbour lists share one numbering, and each link has to be recorded on both sides, because
 * index throws when the reverse record is absent. The transform overwrites the vertex positions,
 * so a second run would start from the moved points.
 */
#include "libfdm/cavities/CavitySkeletonGraph.h"

#include "libfdm/cavities/CavityPolygons.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <queue>

using CavityPolygons::cautiousDistance;
using ClipperLib::IntPoint;

double cautiousLength(double dx, double dy)
{
  const double ax = std::trunc(std::fabs(dx)), ay = std::trunc(std::fabs(dy));
  const double m = std::max(ax, ay), n = std::min(ax, ay);
  // Differences are cut to whole units first, so m is 0 or 1 here, and the formula gives 0, 1 or
  // the root of 2 without dividing by zero.
  if (m <= 1.0) {
    return std::sqrt(n * n + m);
  }
  return m * std::sqrt(1.0 + (n / m) * (n / m));
}

IntPoint findZero(const FireFront &f, const IntPoint &q, const IntPoint &bi, const IntPoint &ci,
                  double minErosionThickness, double minTubularity)
{
  const double L = cautiousDistance(ci, bi);
  double Rb = f.fromTime - cautiousDistance(bi, q);
  double Rc = f.toTime - cautiousDistance(ci, q);
  double bx = double(bi.X), by = double(bi.Y), cx = double(ci.X), cy = double(ci.Y);
  // a is the distance from bi to the midpoint and h the last step. For L = 100, a starts at 50 and
  // moves to 25 or 75, in step with mx and my.
  double a = L / 2.0, h = L / 2.0;
  double mx = (bx + cx) / 2.0, my = (by + cy) / 2.0;
  const auto radius = [&q](double x, double y) { return cautiousLength(x - double(q.X), y - double(q.Y)); };
  // R is the time at which the fire reaches the midpoint less the midpoint's distance to q; W is
  // the share of that time.
  double R = f.fromTime + a - radius(mx, my);
  double W = R / (f.fromTime + a);
  // Each round halves the segment: 64 rounds reach any double's resolution.
  for (int round = 0;
       round < 64 && std::max(std::fabs(bx - cx), std::fabs(by - cy)) >= 10.0 && Rb < R && R < Rc; ++round) {
    h /= 2.0;
    // Both thresholds hold at the midpoint, so the crossing lies nearer to bi and the far end
    // moves in; otherwise the near end does. The search also stops once R no longer lies between
    // the values at the two ends.
    if (R > minErosionThickness && W > minTubularity) {
      cx = mx;
      cy = my;
      Rc = R;
      a -= h;
    } else {
      bx = mx;
      by = my;
      Rb = R;
      a += h;
    }
    mx = (bx + cx) / 2.0;
    my = (by + cy) / 2.0;
    R = f.fromTime + a - radius(mx, my);
    W = R / (f.fromTime + a);
  }
  return IntPoint((long long)std::round(mx), (long long)std::round(my), 0);
}

unsigned SimpleClipperGraph::addVertex(const IntPoint &p)
{
  m_Vertices.push_back(p);
  m_Neighbors.emplace_back();
  return unsigned(m_Vertices.size() - 1);
}

void SimpleClipperGraph::addNeighbor(unsigned v, unsigned w, const IntPoint &point)
{
  m_Neighbors[v].push_back(Neighbor{w, point});
}

unsigned SimpleClipperGraph::index(unsigned v, unsigned w) const
{
  const std::vector<Neighbor> &list = m_Neighbors[v];
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].index == w) {
      return unsigned(k);
    }
  }
  throw LibOrn::Errors::Fatal("skeleton graph: vertex %u has no record of its neighbour %u", v, w);
}

void SimpleClipperGraph::removeVertex(unsigned v)
{
  for (const Neighbor &n : m_Neighbors[v]) {
    std::vector<Neighbor> &list = m_Neighbors[n.index];
    // Only the links go; the vertex keeps its slot, so the numbers stored in other lists stay
    // valid.
    list.erase(list.begin() + long(index(n.index, v)));
  }
  m_Neighbors[v].clear();
}

void SimpleClipperGraph::checkNeighborhood() const
{
  for (unsigned i = 0; i < m_Neighbors.size(); ++i) {
    for (const Neighbor &n : m_Neighbors[i]) {
      try {
        // A missing reverse link is only reported here, and the caller carries on.
        index(n.index, i);
      } catch (const LibOrn::Errors::Fatal &) {
        std::cerr << "\nERROR in adjacency graph !";
      }
    }
  }
}

bool SimpleClipperGraph::isRadiallySorted(unsigned v) const
{
  const std::vector<Neighbor> &list = m_Neighbors[v];
  if (list.size() <= 2) {
    return true;
  }
  const IntPoint &p = m_Vertices[v];
  // The first edge serves as the axis at angle 0, so the following ones must have strictly growing
  // angles. Two edges in the same direction compare as 0 and count as unsorted.
  const IntPoint axis = CavityPolygons::subPoints(m_Vertices[list[0].index], p);
  bool sorted = true;
  for (size_t k = 1; k < list.size(); ++k) {
    const IntPoint e0 = CavityPolygons::subPoints(m_Vertices[list[k - 1].index], p);
    const IntPoint e1 = CavityPolygons::subPoints(m_Vertices[list[k].index], p);
    std::cerr << "\nVertex " << v << ". Axis:" << axis << ", e0:" << e0 << ", e1:" << e1;
    if (ClipperLib::compareRotation(e0, e1, axis, true) < 1) {
      sorted = false;
    }
  }
  return sorted;
}

bool SimpleClipperGraph::isRadiallySorted() const
{
  for (unsigned v = 0; v < m_Vertices.size(); ++v) {
    if (!isRadiallySorted(v)) {
      return false;
    }
  }
  return true;
}

void SimpleClipperGraph::degreeHistogram() const
{
  std::map<size_t, size_t> counts;
  for (const std::vector<Neighbor> &list : m_Neighbors) {
    ++counts[list.size()];
  }
  for (const auto &c : counts) {
    std::cout << "\n"
              << "degree " << c.first << ": " << c.second << " vertices";
  }
}

void SimpleClipperGraph::smooth(const std::vector<bool> &removed)
{
  const double c_Sigma = 1500.0, c_Reach = 4500.0;
  const size_t n = m_Vertices.size();
  std::vector<IntPoint> smoothed(n, IntPoint(0, 0, 0));
  // Visit stamps instead of a cleared flag vector per vertex.
  std::vector<size_t> stamp(n, 0);
  std::vector<unsigned> stack;
  for (size_t v = 0; v < n; ++v) {
    if (removed[v]) {
      continue;
    }
    double SX = 0.0, SY = 0.0, SW = 0.0;
    stack.assign(1, unsigned(v));
    while (!stack.empty()) {
      const unsigned u = stack.back();
      stack.pop_back();
      // The stamp v + 1 marks vertices seen in the round of v, with 0 meaning not seen yet.
      if (stamp[u] == v + 1) {
        continue;
      }
      stamp[u] = v + 1;
      const double d = cautiousDistance(m_Vertices[v], m_Vertices[u]);
      // The reach is three sigma. Vertices beyond it add nothing but are still passed through,
      // since the path may come back into range. v itself has weight 1, so SW is never zero.
      if (d < c_Reach) {
        const double w = std::exp(-d * d / (2.0 * c_Sigma * c_Sigma));
        SX += w * double(m_Vertices[u].X);
        SY += w * double(m_Vertices[u].Y);
        SW += w;
      }
      for (const Neighbor &nb : m_Neighbors[u]) {
        if (stamp[nb.index] != v + 1 && !removed[nb.index]) {
          stack.push_back(nb.index);
        }
      }
    }
    // Results go to a separate array so that later averages still use the old positions. Removed
    // vertices become (0, 0) after the swap and must not be read as points any more.
    smoothed[v] =
        IntPoint((long long)int32_t(std::trunc(SX / SW)), (long long)int32_t(std::trunc(SY / SW)), 0);
  }
  m_Vertices.swap(smoothed);
}

namespace {

struct LaterFront
{
  // The priority queue puts the largest element on top, so comparing with "later" makes the
  // earliest arrival come out first.
  bool operator()(const FireFront &a, const FireFront &b) const { return a.toTime > b.toTime; }
};

struct StackData
{
  unsigned vertex;
  int slot;
};

} // namespace

void SimpleClipperGraph::compute_grassfire_transform(ClipperLib::Paths &out, double minErosionThickness,
                                                     double minTubularity)
{
  checkNeighborhood();
  out.clear();
  const size_t n = m_Vertices.size();
  std::priority_queue<FireFront, std::vector<FireFront>, LaterFront> fronts;
  for (unsigned v = 0; v < n; ++v) {
    if (m_Neighbors[v].size() == 1) {
      const Neighbor &nb = m_Neighbors[v][0];
      FireFront f;
      f.fromTime = cautiousDistance(m_Vertices[v], nb.point);
      f.toTime = f.fromTime + cautiousDistance(m_Vertices[v], m_Vertices[nb.index]);
      f.from = v;
      f.to = nb.index;
      fronts.push(f);
    }
  }
  std::vector<bool> removed(n, false);
  std::map<unsigned, double> burnt;
  while (!fronts.empty()) {
    const FireFront f = fronts.top();
    fronts.pop();
    const IntPoint q = m_Neighbors[f.to][index(f.to, f.from)].point;
    const IntPoint A = m_Vertices[f.from], B = m_Vertices[f.to];
    burnt[f.from] = f.fromTime;
    const auto met = burnt.find(f.to);
    if (met != burnt.end()) {
      const double L = f.toTime - f.fromTime, a = met->second;
      // Another fire has already burnt the far end at time a. If the two times differ by less than
      // L, they meet inside the edge: fromTime = 10, a = 14 and L = 10 give 14 / 20 = 0.7, and
      // both arrive at time 17.
      if (std::fabs(f.fromTime - a) < L && L > 0.0 && !f.significant) {
        m_Vertices[f.from] = CavityPolygons::lerp(A, B, (a + L - f.fromTime) / (2.0 * L));
      }
      continue;
    }
    bool significant = f.significant;
    if (!significant) {
      // R is the burning time at B less B's distance to q. Once both limits are exceeded, the
      // start vertex moves to the crossing and the front stays significant; until then the
      // vertices it leaves are removed.
      const double R = f.toTime - cautiousDistance(B, q);
      if (R > minErosionThickness && R / f.toTime > minTubularity) {
        significant = true;
        m_Vertices[f.from] = findZero(f, q, A, B, minErosionThickness, minTubularity);
      } else {
        removed[f.from] = true;
      }
    }
    unsigned unburnt = 0, last = 0;
    for (const Neighbor &nb : m_Neighbors[f.to]) {
      if (burnt.count(nb.index) == 0) {
        ++unburnt;
        last = nb.index;
      }
    }
    // At a junction only the front that finds a single unburnt neighbour goes on, so earlier ones
    // end there. Vertices on a cycle always keep two unburnt neighbours, so fire never passes
    // through them and they stay.
    if (unburnt == 1) {
      FireFront g;
      g.fromTime = f.toTime;
      g.toTime = f.toTime + cautiousDistance(B, m_Vertices[last]);
      g.from = f.to;
      g.to = last;
      g.significant = significant;
      fronts.push(g);
    }
  }
  smooth(removed);
  std::vector<bool> visited(n, false);
  std::deque<StackData> stack;
  for (unsigned i = 0; i < n; ++i) {
    if (removed[i] || visited[i]) {
      continue;
    }
    out.emplace_back();
    {
      // The appender refers to an element of out, so this block must end before the next
      // emplace_back can move the elements.
      CavityPolygons::PointAppender append(out.back(), 1);
      stack.push_back(StackData{i, -1});
      while (!stack.empty()) {
        const StackData s = stack.back();
        stack.pop_back();
        append(m_Vertices[s.vertex]);
        // Slot -2 marks a return to a vertex after one of its branches, which only adds its point
        // again.
        if (s.slot == -2) {
          continue;
        }
        visited[s.vertex] = true;
        const std::vector<Neighbor> &list = m_Neighbors[s.vertex];
        const int m = int(list.size());
        std::vector<int> order;
        if (s.slot == -1) {
          for (int k = 0; k < m; ++k) {
            order.push_back(k);
          }
        } else {
          for (int k = 1; k < m; ++k) {
            // Going on from the slot after the one the walk came from keeps the branches in the
            // cyclic order of the neighbour list.
            order.push_back((s.slot + k) % m);
          }
        }
        // The stack reverses order, so branches are pushed last to first, each above its return
        // marker. A chain a, b, c gives a, b, c, b, a, and the final a is dropped below because
        // the walk is closed.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
          const unsigned w = list[size_t(*it)].index;
          if (!visited[w] && !removed[w]) {
            stack.push_back(StackData{s.vertex, -2});
            stack.push_back(StackData{w, int(index(w, s.vertex))});
          }
        }
      }
      if (out.back().size() > 1) {
        append.removeLast();
      }
    }
  }
}
