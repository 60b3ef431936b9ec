/*
 * Turns the unordered segments of a section through a mesh into closed contours, even where facets
 * are missing or reversed. stitch() drops repeats, pairs segment ends on the same mesh edge and
 * walks the pairs into chains; closed ones are loops at once. Open chains go through
 * joinNearEnds() and assemble(), and what is still open through bridgeEnds(). Each t_Chain carries
 * the lengths that decide its direction and whether too much of it is bridging. Ends are numbered
 * in twos, so e ^ 1 is the other end of the same segment or chain.
 */
#include "libslicer/SectionStitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <queue>
#include <tuple>
#include <unordered_map>

using LibOrn::Math::Tuple;

namespace {

typedef Tuple<float, 2> t_P;

double dist(const t_P &a, const t_P &b)
{
  return std::hypot(double(a.x) - double(b.x), double(a.y) - double(b.y));
}

// A run of points; `agree` and `disagree` are the lengths of its segments
// that run the way their facets say and the other way; `bridged` the length
// of the joins and bridges inside it.
struct t_Chain
{
  std::vector<t_P> pts;
  double agree = 0.0;
  double disagree = 0.0;
  double bridged = 0.0;

  void reverse()
  {
    // Running the points backwards turns agreeing segments into disagreeing ones, so the two
    // lengths trade places; bridged has no direction and stays.
    std::reverse(pts.begin(), pts.end());
    std::swap(agree, disagree);
  }
  // Appends `c` (reversed when asked), with the join from the last point.
  void append(const t_Chain &c, bool reversed)
  {
    if (!pts.empty()) {
      // The gap that closes a cycle is not seen here. Whoever closes the chain adds it, or the
      // share tested in stitch() would come out too low.
      bridged += dist(pts.back(), reversed ? c.pts.back() : c.pts.front());
    }
    if (reversed) {
      pts.insert(pts.end(), c.pts.rbegin(), c.pts.rend());
    } else {
      pts.insert(pts.end(), c.pts.begin(), c.pts.end());
    }
    agree += reversed ? c.disagree : c.agree;
    disagree += reversed ? c.agree : c.disagree;
    bridged += c.bridged;
  }
  void orientByMajority()
  {
    // A tie keeps the direction. With agree 3 and disagree 7 the chain is reversed and then holds
    // agree 7 and disagree 3.
    if (disagree > agree) {
      reverse();
    }
  }
};

// Segment ends: 2 s enters segment s (at `from`), 2 s + 1 leaves it (at `to`).
const t_P &endPoint(const std::vector<t_SectionSegment> &segs, int e)
{
  return (e & 1) ? segs[size_t(e >> 1)].to : segs[size_t(e >> 1)].from;
}

const t_MeshEdgeId &endEdge(const std::vector<t_SectionSegment> &segs, int e)
{
  return (e & 1) ? segs[size_t(e >> 1)].toEdge : segs[size_t(e >> 1)].fromEdge;
}

// The end met at the same mesh edge, or -1 (a missing facet).
std::vector<int> pairEnds(const std::vector<t_SectionSegment> &segs)
{
  const int n = int(segs.size()) * 2;
  std::vector<int> order(size_t(n), 0);
  std::iota(order.begin(), order.end(), 0);
  // Brings ends on equal mesh edges together; the index as second key makes the pairing
  // repeatable.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const t_MeshEdgeId &ea = endEdge(segs, a);
    const t_MeshEdgeId &eb = endEdge(segs, b);
    return ea < eb || (!(eb < ea) && a < b);
  });
  // Kept symmetric: when partner[a] is b, partner[b] is a. walk() needs this to come back to e0
  // instead of circling without end.
  std::vector<int> partner(size_t(n), -1);
  std::vector<int> leaving, entering;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && !(endEdge(segs, order[size_t(i)]) < endEdge(segs, order[size_t(j)]))) {
      ++j;
    }
    leaving.clear();
    entering.clear();
    for (int k = i; k < j; ++k) {
      const int e = order[size_t(k)];
      ((e & 1) ? leaving : entering).push_back(e);
    }
    // Leaving ends go with entering ends first, which keeps a walk running in one direction along
    // its facets. With leaving {1, 5, 7} and entering {2}, 1 pairs with 2 and then 5 with 7.
    const size_t m = std::min(leaving.size(), entering.size());
    for (size_t k = 0; k < m; ++k) {
      partner[size_t(leaving[k])] = entering[k];
      partner[size_t(entering[k])] = leaving[k];
    }
    // Ends facing the same way: a reversed facet on one side of the edge.
    const std::vector<int> &rest = leaving.size() > m ? leaving : entering;
    // An odd end left over keeps -1 and becomes the free end of an open chain.
    for (size_t k = m; k + 1 < rest.size(); k += 2) {
      partner[size_t(rest[k])] = rest[k + 1];
      partner[size_t(rest[k + 1])] = rest[k];
    }
    i = j;
  }
  return partner;
}

// Follows segments from end e0 until an end without partner (open) or back
// to e0 (closed).
t_Chain walk(const std::vector<t_SectionSegment> &segs, const std::vector<int> &partner, int e0,
             std::vector<bool> &visited, bool &closed)
{
  t_Chain c;
  int e = e0;
  closed = false;
  for (;;) {
    visited[size_t(e >> 1)] = true;
    // The segment is entered at e and left at x. Entered at its odd end it is run backwards, so
    // its length counts as disagree.
    const int x = e ^ 1;
    const t_P &a = endPoint(segs, e);
    // Only the entry point is stored, since the exit lies on the same mesh edge as the next
    // segment's entry and would double the vertex. An open walk adds its last exit below; a closed
    // one leaves the edge back to its first point implied.
    c.pts.push_back(a);
    const double len = dist(a, endPoint(segs, x));
    ((e & 1) == 0 ? c.agree : c.disagree) += len;
    const int p = partner[size_t(x)];
    if (p < 0) {
      c.pts.push_back(endPoint(segs, x));
      return c;
    }
    if (p == e0) {
      closed = true;
      return c;
    }
    e = p;
  }
}

// Links between chain endpoints (2 c: start of chain c, 2 c + 1: its end)
// assembled into paths and cycles of chains.
void assemble(const std::vector<t_Chain> &chains, const std::vector<int> &link, std::vector<t_Chain> &open,
              std::vector<t_Chain> &loops)
{
  const size_t n = chains.size();
  std::vector<bool> used(n, false);
  // Enters at endpoint p and follows the links; false when it came back.
  auto follow = [&](int p, t_Chain &out) {
    const int first = p >> 1;
    for (;;) {
      const int c = p >> 1;
      used[size_t(c)] = true;
      out.append(chains[size_t(c)], (p & 1) != 0);
      // Chain c is entered at p and so left at p ^ 1. A chain whose own ends are linked, link[0] =
      // 1 and link[1] = 0, finds itself again here in the first step and closes alone.
      const int q = link[size_t(p ^ 1)];
      if (q < 0) {
        return true;
      }
      if ((q >> 1) == first) {
        out.bridged += dist(out.pts.back(), out.pts.front());
        return false;
      }
      p = q;
    }
  };
  // Paths go first, each from an endpoint without a link. What is unused afterwards lies on
  // cycles, where any chain can be the start.
  for (size_t c = 0; c < n; ++c) {
    for (int side = 0; side < 2 && !used[c]; ++side) {
      const int p = int(2 * c) + side;
      if (link[size_t(p)] < 0) {
        t_Chain out;
        follow(p, out);
        out.orientByMajority();
        open.push_back(std::move(out));
      }
    }
  }
  for (size_t c = 0; c < n; ++c) {
    if (!used[c]) {
      t_Chain out;
      follow(int(2 * c), out);
      out.orientByMajority();
      loops.push_back(std::move(out));
    }
  }
}

// Uniform grid over points, for nearest-point queries.
class t_PointGrid
{
public:
  // Holds a reference to the points, which must outlive the grid.
  t_PointGrid(const std::vector<t_P> &points, double cell) : m_Points(points), m_Cell(cell)
  {
    for (size_t i = 0; i < points.size(); ++i) {
      m_Cells[key(cellOf(points[i].x), cellOf(points[i].y))].push_back(int(i));
    }
  }
  // Indices of the points within r of p.
  void within(const t_P &p, double r, std::vector<int> &out) const
  {
    out.clear();
    const int64_t x0 = cellOf(float(p.x - r)), x1 = cellOf(float(p.x + r));
    const int64_t y0 = cellOf(float(p.y - r)), y1 = cellOf(float(p.y + r));
    for (int64_t x = x0; x <= x1; ++x) {
      for (int64_t y = y0; y <= y1; ++y) {
        visit(x, y, [&](int i) {
          if (dist(m_Points[size_t(i)], p) <= r) {
            out.push_back(i);
          }
        });
      }
    }
  }
  // The nearest point for which `usable` holds, or -1.
  template <class F> int nearest(const t_P &p, F usable, double &best) const
  {
    int found = -1;
    best = 0.0;
    const int64_t cx = cellOf(p.x), cy = cellOf(p.y);
    for (int64_t ring = 0; ring <= m_MaxRing; ++ring) {
      // A point in a cell `ring` steps away is further than (ring - 1) cells from p, wherever p
      // lies in its own cell. With the best at 1.5 cells, ring 2 is still searched (1 < 1.5) and
      // ring 3 is not (2 >= 1.5).
      if (found >= 0 && best <= double(ring - 1) * m_Cell) {
        break;
      }
      for (int64_t x = cx - ring; x <= cx + ring; ++x) {
        for (int64_t y = cy - ring; y <= cy + ring; ++y) {
          if (std::max(std::abs(x - cx), std::abs(y - cy)) != ring) {
            continue;
          }
          visit(x, y, [&](int i) {
            const double d = dist(m_Points[size_t(i)], p);
            if (usable(i) && (found < 0 || d < best || (d == best && i < found))) {
              found = i;
              best = d;
            }
          });
        }
      }
    }
    return found;
  }
  // nearest() looks no further than this many rings, and the default of 0 covers only the cell of
  // p, so this must be set before nearest() is used. within() does not need it.
  void setExtent(int64_t rings) { m_MaxRing = rings; }

private:
  int64_t cellOf(float v) const { return int64_t(std::floor(double(v) / m_Cell)); }
  // Each cell number keeps its low 32 bits, negative ones included. Cells that share a key do no
  // harm, as both queries measure the real distance to each point.
  static uint64_t key(int64_t x, int64_t y) { return (uint64_t(x) << 32) ^ (uint64_t(y) & 0xFFFFFFFFu); }
  template <class F> void visit(int64_t x, int64_t y, F f) const
  {
    const auto it = m_Cells.find(key(x, y));
    if (it != m_Cells.end()) {
      for (int i : it->second) {
        f(i);
      }
    }
  }

  const std::vector<t_P> &m_Points;
  double m_Cell;
  int64_t m_MaxRing = 0;
  std::unordered_map<uint64_t, std::vector<int>> m_Cells;
};

// Joins chain endpoints closer than the tolerance, nearest pairs first.
std::vector<int> joinNearEnds(const std::vector<t_Chain> &chains, int &joined)
{
  std::vector<t_P> ends;
  for (const t_Chain &c : chains) {
    // Start then end, so a position in `ends` is the endpoint number that assemble() reads: chain
    // 3 has its start at 6 and its end at 7.
    ends.push_back(c.pts.front());
    ends.push_back(c.pts.back());
  }
  const double tol = SectionStitcher::c_JoinToleranceMM;
  // With cells as wide as the tolerance, a query touches only the cells next to its own.
  const t_PointGrid grid(ends, tol);
  struct t_Pair
  {
    double d;
    int a, b;
  };
  std::vector<t_Pair> pairs;
  std::vector<int> near;
  for (size_t a = 0; a < ends.size(); ++a) {
    grid.within(ends[a], tol, near);
    for (int b : near) {
      // Takes each pair once and no endpoint with itself. The two ends of one chain may pair,
      // which closes it.
      if (b > int(a)) {
        pairs.push_back(t_Pair{dist(ends[a], ends[size_t(b)]), int(a), b});
      }
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const t_Pair &x, const t_Pair &y) {
    return x.d < y.d || (x.d == y.d && (x.a < y.a || (x.a == y.a && x.b < y.b)));
  });
  std::vector<int> link(ends.size(), -1);
  for (const t_Pair &p : pairs) {
    // An endpoint takes one link at most; if it has one already, a pair at least as close claimed
    // it.
    if (link[size_t(p.a)] < 0 && link[size_t(p.b)] < 0) {
      link[size_t(p.a)] = p.b;
      link[size_t(p.b)] = p.a;
      ++joined;
    }
  }
  return link;
}

// Bridges the end of every open chain to the nearest free start, shortest
// bridges first: returns, per chain, the chain whose start follows its end.
std::vector<int> bridgeEnds(const std::vector<t_Chain> &open)
{
  const size_t k = open.size();
  std::vector<t_P> starts;
  // Needs at least one chain, which stitch() checks before the call.
  float lo[2] = {open[0].pts.front().x, open[0].pts.front().y};
  float hi[2] = {lo[0], lo[1]};
  for (const t_Chain &c : open) {
    starts.push_back(c.pts.front());
    for (const t_P &p : {c.pts.front(), c.pts.back()}) {
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  }
  const double extent = std::max({double(hi[0]) - double(lo[0]), double(hi[1]) - double(lo[1]), 1e-3});
  // Sized for about one start a cell when they are spread evenly: 25 chains over an extent of 100
  // give cells of 20 and 5 + 2 = 7 rings, enough to cross the whole box from any end in it.
  const double cell = std::max(extent / std::sqrt(double(k)), 1e-3);
  t_PointGrid grid(starts, cell);
  grid.setExtent(int64_t(std::ceil(extent / cell)) + 2);

  std::vector<bool> taken(k, false);
  std::vector<int> next(k, -1);
  struct t_Candidate
  {
    double d;
    int end, start;
    bool operator>(const t_Candidate &o) const
    {
      return d > o.d || (d == o.d && (end > o.end || (end == o.end && start > o.start)));
    }
  };
  std::priority_queue<t_Candidate, std::vector<t_Candidate>, std::greater<t_Candidate>> heap;
  auto offer = [&](int end) {
    double d = 0.0;
    const int s = grid.nearest(
        open[size_t(end)].pts.back(), [&](int i) { return !taken[size_t(i)]; }, d);
    if (s >= 0) {
      heap.push(t_Candidate{d, end, s});
    }
  };
  for (size_t i = 0; i < k; ++i) {
    offer(int(i));
  }
  while (!heap.empty()) {
    const t_Candidate c = heap.top();
    heap.pop();
    if (next[size_t(c.end)] >= 0) {
      continue;
    }
    // The start went to another bridge after this one was offered. Taken starts are never freed,
    // so the end's new distance cannot be shorter than the old one, and the heap still yields the
    // shortest bridge first.
    if (taken[size_t(c.start)]) {
      offer(c.end);
      continue;
    }
    next[size_t(c.end)] = c.start;
    taken[size_t(c.start)] = true;
  }
  // There are as many starts as ends and each end takes a different one, so this is a permutation
  // of the chains. A chain may be followed by itself.
  return next;
}

} // namespace

namespace {

// The segments without repeats: a shell present twice cuts every segment
// twice, and where it is open both copies would meet at the open edge as if
// one of them were reversed.  The area under the non-zero rule is the same.
std::vector<t_SectionSegment> withoutRepeats(const std::vector<t_SectionSegment> &segments)
{
  std::vector<int> order(segments.size(), 0);
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int i) { return std::tie(segments[size_t(i)].fromEdge, segments[size_t(i)].toEdge); };
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
  std::vector<int> kept;
  for (size_t i = 0; i < order.size(); ++i) {
    // Of equal keys the lowest index stays, and the sort below puts the survivors back in input
    // order. The key has a direction: the same two mesh edges the other way round are a different
    // segment.
    if (i == 0 || key(order[i - 1]) != key(order[i])) {
      kept.push_back(order[i]);
    }
  }
  std::sort(kept.begin(), kept.end());
  std::vector<t_SectionSegment> out;
  out.reserve(kept.size());
  for (int i : kept) {
    out.push_back(segments[size_t(i)]);
  }
  return out;
}

} // namespace

t_Section SectionStitcher::stitch(const std::vector<t_SectionSegment> &all)
{
  t_Section out;
  const std::vector<t_SectionSegment> segments = withoutRepeats(all);
  const std::vector<int> partner = pairEnds(segments);
  std::vector<bool> visited(segments.size(), false);
  std::vector<t_Chain> open, loops;
  bool closed = false;
  // Open chains must be walked before the loops: begun in the middle, a walk would miss the part
  // behind its start. A segment free at both ends is walked once, as it is visited by the second
  // try.
  for (size_t s = 0; s < segments.size(); ++s) {
    for (int k = 0; k < 2 && !visited[s]; ++k) {
      const int e = int(2 * s) + k;
      if (partner[size_t(e)] < 0) {
        open.push_back(walk(segments, partner, e, visited, closed));
        open.back().orientByMajority();
      }
    }
  }
  for (size_t s = 0; s < segments.size(); ++s) {
    if (!visited[s]) {
      loops.push_back(walk(segments, partner, int(2 * s), visited, closed));
      loops.back().orientByMajority();
    }
  }
  std::vector<t_Chain> rest;
  std::vector<t_Chain> bridgedLoops;
  if (!open.empty()) {
    const std::vector<int> link = joinNearEnds(open, out.joined);
    assemble(open, link, rest, loops);
  }
  if (!rest.empty()) {
    const std::vector<int> next = bridgeEnds(rest);
    std::vector<bool> used(rest.size(), false);
    for (size_t first = 0; first < rest.size(); ++first) {
      if (used[first]) {
        continue;
      }
      t_Chain loop;
      // Following a permutation, the first chain met again is `first`, so the cycle is complete.
      // Chains are appended unreversed because a bridge runs from an end to a start, in the
      // direction assemble() gave them. Counting chains counts bridges: three chains have two
      // between them and one that closes the loop.
      for (size_t c = first; !used[c]; c = size_t(next[c])) {
        used[c] = true;
        loop.append(rest[c], false);
        ++out.bridged;
      }
      loop.bridged += dist(loop.pts.back(), loop.pts.front());
      bridgedLoops.push_back(std::move(loop));
    }
  }
  for (std::vector<t_Chain> *list : {&loops, &bridgedLoops}) {
    for (t_Chain &c : *list) {
      const double real = c.agree + c.disagree;
      // Tests the bridged share of the outline without a division, so a loop of zero length passes
      // (0 > 0 is false). With 30 of real segments and 10 bridged the share is 10 / 40 = 0.25. A
      // loop over the limit is left out, and `closed` tells the caller that the section is
      // incomplete.
      if (c.bridged > c_MaxBridgedShare * (real + c.bridged)) {
        out.closed = false;
        continue;
      }
      out.contours.push_back(std::move(c.pts));
    }
  }
  return out;
}
