// Single walls: the wall lines of a level laid onto the loops that run
// 1.4 half-widths inside the region's edge, prolonged along them and merged
// where they come close, so that the single bead of one wall sticks to the
// next one at its ends.

#include "libfdm/cavities/CavityMaker.h"

#include <algorithm>
#include <iostream>
#include <map>

using namespace CavityPolygons;

// Sorts the lines into closed loops and open chains. A line whose first and last points coincide
// is copied to out.closed unchanged. Any other line is joined to the first open chain that shares
// an end with it, or starts a new chain, so the result depends on the input order.
void CavityMaker::fixSingleWallCavity(const Paths &lines, OpenAndClosedPaths &out) const
{
  for (const Path &P : lines) {
    if (P.empty()) {
      continue;
    }
    if (samePoint(P.front(), P.back())) {
      out.closed.push_back(P);
      continue;
    }
    bool joined = false;
    for (Path &Q : out.open) {
      if (samePoint(Q.front(), P.front())) {
        // The shared point must end up between the two parts, so the chain is turned round and its
        // copy of the point dropped. Chain A B with line A C becomes B A, then B, then B A C.
        std::reverse(Q.begin(), Q.end());
        Q.pop_back();
        Q.insert(Q.end(), P.begin(), P.end());
      } else if (samePoint(Q.front(), P.back())) {
        Path joinedPath(P.begin(), P.end() - 1);
        joinedPath.insert(joinedPath.end(), Q.begin(), Q.end());
        Q.swap(joinedPath);
      } else if (samePoint(Q.back(), P.front())) {
        Q.pop_back();
        Q.insert(Q.end(), P.begin(), P.end());
      } else if (samePoint(Q.back(), P.back())) {
        Q.pop_back();
        Q.insert(Q.end(), P.rbegin(), P.rend());
      } else {
        continue;
      }
      joined = true;
      break;
    }
    if (!joined) {
      out.open.push_back(P);
    }
  }
  for (Path &Q : out.open) {
    Path kept;
    for (const IntPoint &p : Q) {
      if (kept.empty() || !samePoint(kept.back(), p)) {
        kept.push_back(p);
      }
    }
    Q.swap(kept);
  }
}

// Lays wall line W on loop C, given that W[i] coincides with C[j], and appends the stretch it
// covers to out. Both W[i - 1] and W[i + 1] are read, so i must be an inner vertex. W may come
// back reversed, because segments run in the loop's direction.
void fillSegmentOnPath(Path &W, unsigned i, const Path &C, unsigned j, const std::vector<double> &lengths,
                       std::vector<SegOnPath> &out)
{
  const size_t n = W.size(), m = C.size();
  const IntPoint &next = C[(j + 1) % m], &prev = C[(j + m - 1) % m];
  bool keep = samePoint(W[i + 1], next) || samePoint(W[i - 1], prev);
  if (!keep && !samePoint(W[i + 1], prev) && !samePoint(W[i - 1], next)) {
    // No neighbour of W[i] matches a neighbour of C[j], so distance decides: W keeps its direction
    // when the loop's next vertex is at least as near to W[i + 1] as to W[i - 1].
    keep = cautiousDistance(W[i + 1], next) <= cautiousDistance(next, W[i - 1]);
  }
  if (!keep) {
    std::reverse(W.begin(), W.end());
    i = unsigned(n - i - 1);
  }
  SegOnPath seg;
  seg.path = {W.front(), W.back()};
  size_t k = i, c = j;
  while (k + 1 < n - 1 && samePoint(W[k + 1], C[(c + 1) % m])) {
    ++k;
    c = (c + 1) % m;
  }
  if (k + 1 == n - 1 && samePoint(W[n - 1], C[(c + 1) % m])) {
    seg.end = PointOnPath{unsigned((c + 1) % m), 0.0};
    seg.excessAfter = 0.0;
  } else {
    // The unmatched rest of W is measured along W and laid on edge c, at most to its end. A tail
    // of 700 on an edge of 500 gives offset 500 and excessAfter 200.
    const double tail = lengthOfOpenPath(W, k, n - 1);
    seg.end = PointOnPath{unsigned(c), std::min(tail, lengths[c])};
    seg.excessAfter = std::max(0.0, tail - lengths[c]);
  }
  k = i;
  c = j;
  while (k > 0 && samePoint(W[k - 1], C[(c + m - 1) % m])) {
    --k;
    c = (c + m - 1) % m;
  }
  if (k == 0) {
    seg.start = PointOnPath{unsigned(c), 0.0};
    seg.excessBefore = 0.0;
  } else {
    // Offsets count from the start of an edge, so the head is taken off the end of the edge before
    // c. On an edge of 500, a head of 300 starts at offset 200; a head of 700 starts at 0 with
    // excessBefore 200.
    const double head = lengthOfOpenPath(W, 0, k);
    const size_t p = (c + m - 1) % m;
    if (head <= lengths[p]) {
      seg.start = PointOnPath{unsigned(p), lengths[p] - head};
      seg.excessBefore = 0.0;
    } else {
      seg.start = PointOnPath{unsigned(p), 0.0};
      seg.excessBefore = head - lengths[p];
    }
  }
  out.push_back(seg);
}

namespace {

double fraction(double offset, double length)
{
  return length > 0.0 ? offset / length : 0.0;
}

} // namespace

// Turns the lines matched to loop C into walls that follow C. Each wall added here gets one entry
// in m_WallsQueryPoints in the same pass, because later code pairs the two lists by index.
void CavityMaker::extendOpenPathsAlongClosedPath(Paths &lines, const Path &C,
                                                 const std::vector<PartialMatch> &matches, Paths &walls)
{
  const size_t m = C.size();
  std::vector<double> lengths(m);
  for (size_t q = 0; q < m; ++q) {
    lengths[q] = cautiousDistance(C[q], C[(q + 1) % m]);
  }
  std::vector<SegOnPath> segs;
  for (const PartialMatch &pm : matches) {
    fillSegmentOnPath(lines[size_t(pm.line)], unsigned(pm.lineVertex), C, unsigned(pm.loopVertex), lengths,
                      segs);
  }
  if (segs.empty()) {
    std::cerr << "\nERROR: no segment to merge...";
    return;
  }
  std::stable_sort(segs.begin(), segs.end(), [](const SegOnPath &a, const SegOnPath &b) {
    return a.start.segment != b.start.segment ? a.start.segment < b.start.segment
                                              : a.start.offset < b.start.offset;
  });
  extendSegs(C, segs, lengths, 2.5 * double(m_Width), double(m_HalfWidth));
  if (segs.empty()) {
    std::cerr << "\nERROR: no segment after merge...";
    return;
  }
  for (const SegOnPath &s : segs) {
    walls.emplace_back();
    m_WallsQueryPoints.push_back(s.path);
    Path &wall = walls.back();
    if (s.excessBefore != -1.0) {
      PointAppender append(wall, 2);
      const size_t a = s.start.segment, e = s.end.segment;
      append(lerp(C[a], C[(a + 1) % m], fraction(s.start.offset, lengths[a])));
      size_t count = (e + m - a) % m;
      // With m = 4, a = 3 and e = 1, count is 2 and the wall passes C[0] and C[1]. On one edge
      // count is 0, unless the end lies at or before the start: then the wall runs round the whole
      // loop.
      if (a == e && s.start.offset >= s.end.offset) {
        count = m;
      }
      for (size_t k = 1; k <= count; ++k) {
        append(C[(a + k) % m]);
      }
      append(lerp(C[e], C[(e + 1) % m], fraction(s.end.offset, lengths[e])));
    } else {
      if (segs.size() > 1) {
        std::cerr << "ERROR : all-around wall is not alone !" << std::endl;
      }
      wall = C;
      wall.push_back(C.front());
    }
    m_WallsQueryPoints.back().push_back(wall.front());
    m_WallsQueryPoints.back().push_back(wall.back());
  }
}

void CavityMaker::computeStickySingleWallCavities()
{
  Paths lines;
  ClipperLib::OpenPathsFromPolyTree(m_WallTree, lines);
  OpenAndClosedPaths oc;
  fixSingleWallCavity(lines, oc);
  for (Path &p : oc.open) {
    // fillSegmentOnPath walks line and loop vertex by vertex, so a collinear vertex present in
    // only one of them would stop it early. Hence the same reduction for the loops below.
    removeColinearPointsOnOpenPath(p);
  }
  for (Path &p : m_StickyLoops) {
    removeColinearPointsOnClosedPath(p);
  }
  m_WallsQueryPoints.clear();
  std::vector<CLRect> bounds(m_StickyLoops.size());
  for (size_t i = 0; i < m_StickyLoops.size(); ++i) {
    computePathBounds(m_StickyLoops[i], bounds[i]);
  }
  Paths walls;
  std::map<int, std::vector<PartialMatch>> matches;
  for (size_t k = 0; k < oc.open.size(); ++k) {
    Path line = oc.open[k];
    const size_t n = line.size();
    if (n < 2) {
      std::cerr << "\nERROR: Found a wall with only one vertex, incomputeStickySingleWallCavities()!";
      continue;
    }
    if (n >= 3) {
      // From three vertices on, n / 2 is an inner vertex (3 gives 1, 4 gives 2), as
      // fillSegmentOnPath requires. A line of two points has none and is only lengthened at its
      // ends.
      const size_t mid = n / 2;
      const std::pair<int, int> found = findSuperPath(line[mid], m_StickyLoops, bounds);
      if (found.first >= 0) {
        matches[found.first].push_back(PartialMatch{found.first, found.second, int(k), int(mid)});
        continue;
      }
      std::cerr << "\nOOPS! in wall with " << n << " vertices and length " << lengthOfOpenPath(line);
    }
    m_WallsQueryPoints.push_back(Path{line.front(), line.back()});
    extendOpenPath(line, double(m_HalfWidth));
    walls.push_back(line);
  }
  for (auto &entry : matches) {
    extendOpenPathsAlongClosedPath(oc.open, m_StickyLoops[size_t(entry.first)], entry.second, walls);
  }
  m_Cavity = walls;
  // Closed walls have no query points, so they go last; placed earlier they would shift the open
  // walls against m_WallsQueryPoints.
  m_Cavity.insert(m_Cavity.end(), oc.closed.begin(), oc.closed.end());
}
