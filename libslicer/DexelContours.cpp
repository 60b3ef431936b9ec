/*
 * Joins the directed grid edges of one slice into closed contours and bridges gaps where they do
 * not meet. contourSliceEdges erases an edge from the set as it walks it, so no edge is traced
 * twice, and a walk keeps the brush of its first edge. When a walk stops away from its first
 * point, attemptToReconnect looks for the shortest run of unit steps to an edge still in the set,
 * and the walk resumes there. A chain that cannot be bridged is left out of the output and only
 * counted.
 */
#include "libslicer/DexelContours.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

namespace {

// One entry of the repair search's queue: unit steps from the open end.
struct s_chain_nfo
{
  int cost;
  int x;
  int y;
};

// The standard heap functions keep the largest element in front, so comparing by greater brings
// the cheapest entry there.
bool chainCostGreater(const s_chain_nfo &a, const s_chain_nfo &b)
{
  return a.cost > b.cost;
}

const t_GridEdge c_StopMark(short(-1), short(-1), short(-1), short(-1));

// The slice number is padded to four digits: slice 7 prints as [0007].
void reportRecovery(int slice, std::string *repairs)
{
  char number[32];
  std::snprintf(number, sizeof(number), "%04d", slice);
  std::ostringstream line;
  line << LibOrn::CppHelpers::Console::magenta << "[" << number << "] WARNING: recovered from topology error."
       << LibOrn::CppHelpers::Console::gray << "\n";
  if (repairs != nullptr) {
    *repairs += line.str();
  } else {
    std::cerr << line.str() << std::flush;
  }
}

} // namespace

// Dijkstra search from the end of `last`. On success `chain` holds `last` followed by the bridging
// steps; the edge that was reached is not in it and stays in the set for the caller to walk.
bool attemptToReconnect(int brush, const t_GridEdge &last, const DexelEdgeSet &edges,
                        std::vector<t_GridEdge> &chain)
{
  std::vector<s_chain_nfo> heap;
  std::map<t_GridVertex, int> costs;
  std::map<t_GridVertex, t_GridEdge> preds;
  const t_GridVertex start = edgeEnd(last);
  heap.push_back(s_chain_nfo{0, start.x, start.y});
  costs[start] = 0;
  preds[start] = last;
  // Cost 0 can't be undercut, so the search never enters this vertex or overwrites its stop mark,
  // which ends the walk back through preds.
  costs[edgeStart(last)] = 0;
  preds[edgeStart(last)] = c_StopMark;
  chain.clear();
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), chainCostGreater);
    const s_chain_nfo top = heap.back();
    heap.pop_back();
    const t_GridVertex v(top.x, top.y);
    std::map<t_GridVertex, int>::const_iterator known = costs.find(v);
    orn_assert(known != costs.end());
    if (top.cost > known->second) {
      continue;
    }
    const t_GridEdge P = preds[v];
    for (int k = 0; k < 4; ++k) {
      const int d = turnOrder(P.z, k);
      if (edges.contains(makeEdge(v, d, brush))) {
        t_GridVertex cur = v;
        for (;;) {
          std::map<t_GridVertex, t_GridEdge>::const_iterator p = preds.find(cur);
          orn_assert(p != preds.end());
          if (p->second == c_StopMark) {
            break;
          }
          chain.push_back(p->second);
          cur = edgeStart(p->second);
        }
        std::reverse(chain.begin(), chain.end());
        return true;
      }
      const t_GridVertex w = edgeToNext(d, v);
      std::map<t_GridVertex, int>::iterator wc = costs.find(w);
      if (wc == costs.end() || top.cost + 1 < wc->second) {
        costs[w] = top.cost + 1;
        preds[w] = makeEdge(v, d, brush);
        heap.push_back(s_chain_nfo{top.cost + 1, w.x, w.y});
        std::push_heap(heap.begin(), heap.end(), chainCostGreater);
      }
    }
    // Tested after the expansion, so vertices one step beyond the limit are still examined.
    if (top.cost > c_ReconnectMaxSteps) {
      return false;
    }
  }
  return false;
}

int contourSliceEdges(DexelEdgeSet &edges, int slice, std::vector<Slicer::s_contour> &out,
                      std::string &warnings, std::string *repairs)
{
  int dropped = 0;
  size_t longestDropped = 0;
  int recovered = 0;
  std::vector<t_GridEdge> chain;
  while (!edges.empty()) {
    t_GridEdge E = edges.smallest();
    edges.erase(E);
    const t_GridEdge first = E;
    Slicer::s_contour contour;
    contour.brush = E.w;
    contour.points.push_back(edgeStart(E));
    for (;;) {
      const t_GridVertex v = edgeEnd(E);
      contour.points.push_back(v);
      bool found = false;
      for (int k = 0; k < 4 && !found; ++k) {
        const t_GridEdge next = makeEdge(v, turnOrder(E.z, k), E.w);
        if (edges.erase(next)) {
          E = next;
          found = true;
        }
      }
      if (found) {
        continue;
      }
      // Closure is tested only once no edge continues, so a walk may pass through its first point.
      // A closed contour repeats that point at its end: a unit square has five points.
      if (contour.points.front() == contour.points.back()) {
        out.push_back(std::move(contour));
        break;
      }
      // The chain is open: bridge its end to the nearest usable edge of its
      // brush, its own first edge included.
      edges.insert(first);
      const bool bridged = attemptToReconnect(E.w, E, edges, chain);
      // The first edge's points are already in the contour; left in the set, it would be walked
      // again.
      edges.erase(first);
      if (bridged && chain.size() >= 2) {
        // chain[0] is E and chain[1] starts at v: both are in the contour.
        for (size_t i = 2; i < chain.size(); ++i) {
          contour.points.push_back(edgeStart(chain[i]));
        }
        // With E from (0,0) to (1,0) and an edge leaving (3,0), the loop adds (2,0) and the next
        // pass adds (3,0).
        E = chain.back();
        ++recovered;
        reportRecovery(slice, repairs);
        continue;
      }
      ++dropped;
      longestDropped = std::max(longestDropped, contour.points.size());
      break;
    }
  }
  edges.clear();
  if (dropped > 0) {
    warnings += "[slice " + std::to_string(slice) + "] " + std::to_string(dropped) +
                " dropped contour(s) (length:" + std::to_string(longestDropped) + ")\n";
  }
  if (recovered > 0) {
    warnings += "[slice " + std::to_string(slice) + "] recovered from " + std::to_string(recovered) +
                " topology error(s)\n";
  }
  return dropped;
}
