// 2-opt over the order of open paths, with neighbour lists of path ends.

#include "libfdm/OpenPathOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

typedef LibOrn::Math::Tuple<int, 2> v2i;

// Path ends tried as the new end of a hop (the nearest ones only: a hop
// that gets shorter goes to a near end).
const size_t c_Neighbours = 24;
// The same for the quick pass that settles the last path of a group.
const size_t c_QuickNeighbours = 8;
// Up to this many path ends, neighbours are found by ranking all of them.
const size_t c_ScanEnds = 64;
// Distance evaluations one call may spend.
const long long c_Budget = 20000000;

// Coordinates are integers well below 2^26, so the squares add up exactly
// and sqrt rounds once (std::hypot costs several times more).
double hop(const v2i &a, const v2i &b)
{
  const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  return std::sqrt(dx * dx + dy * dy);
}

// Puts the `want` smallest of `found` first, in ascending order (the pairs
// are all different: they hold different end numbers).
void nearestFirst(std::vector<std::pair<double, uint32_t>> &found, size_t want)
{
  if (want < found.size()) {
    std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(want), found.end());
  }
  std::sort(found.begin(), found.begin() + std::ptrdiff_t(want));
}

// For each point, the same number of path ends (the nearest), in one array.
struct t_NearEnds
{
  size_t stride = 0;
  std::vector<uint32_t> ids; // point q's ends at [q * stride, (q + 1) * stride)
  std::vector<double> dist;  // hop(point q, end), beside each end of ids

  uint32_t id(size_t q, size_t k) const { return ids[q * stride + k]; }
  double distance(size_t q, size_t k) const { return dist[q * stride + k]; }
};

// The `neighbours` ends nearest to each point of `pts` (nearest first, ties
// by index), found through a grid of about one end per cell.
t_NearEnds nearestEnds(const std::vector<v2i> &ends, const std::vector<v2i> &pts, size_t neighbours)
{
  const size_t want = std::min(neighbours, ends.size());
  t_NearEnds out;
  out.stride = want;
  out.ids.resize(pts.size() * want);
  out.dist.resize(pts.size() * want);
  std::vector<std::pair<double, uint32_t>> found;
  if (ends.size() <= c_ScanEnds) {
    // A few ends (a layer's sparse infill, a small cover): every end is
    // ranked, which costs less than any grid.
    found.resize(ends.size());
    for (size_t q = 0; q < pts.size(); ++q) {
      for (size_t k = 0; k < ends.size(); ++k) {
        found[k] = std::make_pair(hop(pts[q], ends[k]), uint32_t(k));
      }
      nearestFirst(found, want);
      for (size_t k = 0; k < want; ++k) {
        out.ids[q * want + k] = found[k].second;
        out.dist[q * want + k] = found[k].first;
      }
    }
    return out;
  }
  int64_t x0 = ends[0].x, x1 = x0, y0 = ends[0].y, y1 = y0;
  for (const v2i &p : ends) {
    x0 = std::min<int64_t>(x0, p.x);
    x1 = std::max<int64_t>(x1, p.x);
    y0 = std::min<int64_t>(y0, p.y);
    y1 = std::max<int64_t>(y1, p.y);
  }
  const double area = double(x1 - x0 + 1) * double(y1 - y0 + 1);
  const int64_t cell = std::max<int64_t>(1, int64_t(std::sqrt(area / double(ends.size()))));
  const int64_t nx = (x1 - x0) / cell + 1, ny = (y1 - y0) / cell + 1;
  std::vector<std::vector<uint32_t>> grid(size_t(nx * ny));
  auto cx = [&](int64_t x) { return std::max<int64_t>(0, std::min<int64_t>(nx - 1, (x - x0) / cell)); };
  auto cy = [&](int64_t y) { return std::max<int64_t>(0, std::min<int64_t>(ny - 1, (y - y0) / cell)); };
  for (size_t k = 0; k < ends.size(); ++k) {
    grid[size_t(cy(ends[k].y) * nx + cx(ends[k].x))].push_back(uint32_t(k));
  }
  for (size_t q = 0; q < pts.size(); ++q) {
    const int64_t px = cx(pts[q].x), py = cy(pts[q].y);
    found.clear();
    auto visit = [&](int64_t gx, int64_t gy) {
      if (gx < 0 || gy < 0 || gx >= nx || gy >= ny) {
        return;
      }
      for (uint32_t k : grid[size_t(gy * nx + gx)]) {
        found.push_back(std::make_pair(hop(pts[q], ends[k]), k));
      }
    };
    for (int64_t r = 0;; ++r) {
      // The cells of ring r only: its top and bottom rows, then the columns
      // between them (the order does not matter, ends are ranked below).
      for (int64_t gx = std::max<int64_t>(0, px - r); gx <= std::min<int64_t>(nx - 1, px + r); ++gx) {
        visit(gx, py - r);
        if (r > 0) {
          visit(gx, py + r);
        }
      }
      for (int64_t gy = std::max<int64_t>(0, py - r + 1); gy <= std::min<int64_t>(ny - 1, py + r - 1); ++gy) {
        visit(px - r, gy);
        visit(px + r, gy);
      }
      // Every end beyond ring r lies at least r cells away: the nearest
      // `want` are known once the want-th nearest found so far is that near.
      bool enough = false;
      if (found.size() >= want) {
        const double reach = double(r * cell);
        size_t within = 0;
        for (const auto &f : found) {
          within += f.first <= reach ? 1 : 0;
        }
        enough = within >= want;
      }
      if (enough || (r > nx && r > ny)) {
        break;
      }
    }
    // Every end has been visited when fewer were found near enough.
    orn_assert(found.size() >= want);
    nearestFirst(found, want);
    for (size_t k = 0; k < want; ++k) {
      out.ids[q * want + k] = found[k].second;
      out.dist[q * want + k] = found[k].first;
    }
  }
  return out;
}

} // namespace

bool freelyReversible(const std::vector<AutoPtr<Path>> &g)
{
  for (const AutoPtr<Path> &p : g) {
    if (p->isCyclic() || p->outline().size() < 2 || (p->m_PathType & (e_Perimeter | e_Shell | e_Brim)) != 0) {
      return false;
    }
  }
  return true;
}

double travelLength(const std::vector<AutoPtr<Path>> &g, const v2i &start)
{
  double sum = 0.0;
  v2i at = start;
  for (const AutoPtr<Path> &p : g) {
    sum += hop(at, p->outline().front());
    at = p->outline().back();
  }
  return sum;
}

namespace {

// The 2-opt and or-opt moves over the paths, from `start`; with keepLast
// the last path stays last as it runs, and the others are ordered between
// `start` and its first vertex.
void improveOrder(std::vector<AutoPtr<Path>> &g, const v2i &start, bool keepLast, size_t neighbours)
{
  const size_t total = g.size();
  const size_t n = keepLast ? total - 1 : total;
  const v2i anchor = keepLast ? g[n]->outline().front() : v2i(0, 0);
  // End 2k is path k's first vertex as it stands, 2k + 1 its last.
  std::vector<v2i> ends(2 * n);
  for (size_t k = 0; k < n; ++k) {
    ends[2 * k] = g[k]->outline().front();
    ends[2 * k + 1] = g[k]->outline().back();
  }
  std::vector<v2i> points(ends);
  points.push_back(start);
  const t_NearEnds near = nearestEnds(ends, points, neighbours);
  // order[i]: the path at place i; flipped[path]; place[path].
  std::vector<size_t> order(n), place(n);
  std::vector<char> flipped(n, 0);
  for (size_t k = 0; k < n; ++k) {
    order[k] = place[k] = k;
  }
  auto firstEnd = [&](size_t i) { return 2 * order[i] + (flipped[order[i]] ? 1 : 0); };
  auto lastEnd = [&](size_t i) { return 2 * order[i] + (flipped[order[i]] ? 0 : 1); };
  long long budget = c_Budget;
  // Paths whose hops changed since they were last looked at: only around
  // them can a move pay now.
  std::vector<char> awake(n, 1);
  auto wake = [&](size_t i, size_t j) {
    for (size_t k = i == 0 ? 0 : i - 1; k <= j + 1 && k < n; ++k) {
      awake[order[k]] = 1;
    }
  };
  auto pointBefore = [&](size_t i) -> const v2i & { return points[i == 0 ? 2 * n : lastEnd(i - 1)]; };
  // Where the nozzle goes after place i: the next place's first end, the
  // anchor after the last place, or nowhere.
  auto pointAfter = [&](size_t i) -> const v2i * {
    return i + 1 < n ? &ends[firstEnd(i + 1)] : (keepLast ? &anchor : nullptr);
  };
  // The hop from a to b, nothing when there is no b.
  auto hopTo = [](const v2i &a, const v2i *b) { return b != nullptr ? hop(a, *b) : 0.0; };
  // Reverses places i..j when that shortens the hops into place i and out
  // of place j.
  auto tryReverse = [&](size_t i, size_t j) {
    const v2i &a = pointBefore(i), &b = ends[firstEnd(i)], &c = ends[lastEnd(j)];
    const v2i *e = pointAfter(j);
    const double before = hop(a, b) + hopTo(c, e);
    const double after = hop(a, c) + hopTo(b, e);
    if (!(after + 1e-6 < before)) {
      return false;
    }
    std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j + 1));
    for (size_t k = i; k <= j; ++k) {
      flipped[order[k]] = !flipped[order[k]];
      place[order[k]] = k;
    }
    wake(i, i);
    wake(j, j);
    budget -= (long long)(j - i + 1);
    return true;
  };
  // What taking the chain of places i..j out of the order saves.
  auto chainSaving = [&](size_t i, size_t j) {
    const v2i &A = pointBefore(i);
    const v2i *B = pointAfter(j);
    return hop(A, ends[firstEnd(i)]) + hopTo(ends[lastEnd(j)], B) - hopTo(A, B);
  };
  // Moves the chain of places i..i+len-1 behind the path at place p
  // (outside the chain), reversed when `rev`, when that shortens the
  // travels; `removed` is the chain's chainSaving, `hopIn` the hop from the
  // last end of place p into the chain.
  auto tryMove = [&](size_t i, size_t len, size_t p, bool rev, double removed, double hopIn) {
    const size_t j = i + len - 1;
    if ((p >= i && p <= j) || p + 1 == i) {
      return false;
    }
    const v2i &f = ends[firstEnd(i)], &l = ends[lastEnd(j)];
    const v2i &c = ends[lastEnd(p)];
    const v2i *D = pointAfter(p);
    const v2i &outOf = rev ? f : l;
    const double added = hopIn + hopTo(outOf, D) - hopTo(c, D);
    if (!(added + 1e-6 < removed)) {
      return false;
    }
    wake(i, j);
    wake(p, p);
    std::vector<size_t> chain(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j + 1));
    if (rev) {
      std::reverse(chain.begin(), chain.end());
      for (size_t q : chain) {
        flipped[q] = !flipped[q];
      }
    }
    order.erase(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j + 1));
    const size_t at = p > j ? p - len + 1 : p + 1;
    order.insert(order.begin() + std::ptrdiff_t(at), chain.begin(), chain.end());
    for (size_t k = std::min(i, at), e = std::max(j, at + len - 1); k <= e; ++k) {
      place[order[k]] = k;
    }
    budget -= (long long)(std::max(j, at + len - 1) - std::min(i, at) + 1);
    return true;
  };
  // Chains of up to three paths moved next to a near path end.
  auto orOpt = [&](size_t i) {
    for (size_t len = 1; len <= 3 && i + len <= n; ++len) {
      const size_t fEnd = firstEnd(i), lEnd = lastEnd(i + len - 1);
      const double removed = chainSaving(i, i + len - 1);
      for (int rev = 0; rev < 2; ++rev) {
        const size_t from = rev != 0 ? lEnd : fEnd;
        for (size_t k = 0; k < near.stride; ++k) {
          const uint32_t c = near.id(from, k);
          --budget;
          const size_t p = place[c / 2];
          if (lastEnd(p) == c && tryMove(i, len, p, rev != 0, removed, near.distance(from, k))) {
            return true;
          }
        }
      }
    }
    return false;
  };
  auto improveAt = [&](size_t i) {
    // A shorter hop into place i: from the point before it to the last end
    // of a path at a place j >= i.
    const size_t aEnd = i == 0 ? 2 * n : lastEnd(i - 1);
    const double into = hop(points[aEnd], ends[firstEnd(i)]);
    for (size_t k = 0; k < near.stride; ++k) {
      const uint32_t c = near.id(aEnd, k);
      --budget;
      const size_t j = place[c / 2];
      if (near.distance(aEnd, k) >= into) {
        break;
      }
      if (j >= i && lastEnd(j) == c && tryReverse(i, j)) {
        return true;
      }
    }
    if (orOpt(i)) {
      return true;
    }
    // A shorter hop out of place i - 1: from the first end of a path at a
    // place k < i to the first end of place i.
    if (i == 0) {
      return false;
    }
    const size_t eEnd = firstEnd(i);
    const double out = hop(ends[lastEnd(i - 1)], ends[eEnd]);
    for (size_t m = 0; m < near.stride; ++m) {
      const uint32_t c = near.id(eEnd, m);
      --budget;
      const size_t k = place[c / 2];
      if (near.distance(eEnd, m) >= out) {
        break;
      }
      if (k < i && firstEnd(k) == c && tryReverse(k, i - 1)) {
        return true;
      }
    }
    return false;
  };
  for (bool any = true; any && budget > 0;) {
    any = false;
    for (size_t i = 0; i < n && budget > 0; ++i) {
      if (!awake[order[i]]) {
        continue;
      }
      if (improveAt(i)) {
        any = true;
      } else {
        awake[order[i]] = 0;
      }
    }
  }
  std::vector<AutoPtr<Path>> out(total);
  for (size_t k = 0; k < n; ++k) {
    out[k] = g[order[k]];
    if (flipped[order[k]]) {
      out[k]->reverse();
    }
  }
  if (keepLast) {
    out[n] = g[n];
  }
  g.swap(out);
}

} // namespace

void improveOpenOrderFirstPass(std::vector<AutoPtr<Path>> &g, const v2i &start)
{
  if (g.size() >= 3 && freelyReversible(g)) {
    improveOrder(g, start, false, c_QuickNeighbours);
  }
}

void improveOpenOrderSecondPass(std::vector<AutoPtr<Path>> &g, const v2i &start)
{
  if (g.size() >= 3 && freelyReversible(g)) {
    improveOrder(g, start, true, c_Neighbours);
  }
}

void improveOpenOrder(std::vector<AutoPtr<Path>> &g, const v2i &start)
{
  improveOpenOrderFirstPass(g, start);
  improveOpenOrderSecondPass(g, start);
}
