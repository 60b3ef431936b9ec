// Printed paths at the printer's resolution: a greedy reach along each
// path, as far as the removed vertices stay within the deviation.

#include "libfdm/PathSimplify.h"

#include "libfdm/MetricsFDM.h"

#include <algorithm>
#include <cmath>

namespace {

typedef Path::t_Vertex v2i;

// One segment may swallow at most this many vertices: each reach tests all
// the vertices it swallows, so this bounds the work per vertex.
const size_t c_MaxSwallowed = 256;

double squaredLength(const v2i &a, const v2i &b)
{
  const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  return dx * dx + dy * dy;
}

// Squared distance of p from the segment [a, b] (from a when a == b).
double squaredSegmentDistance(const v2i &p, const v2i &a, const v2i &b)
{
  const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  const double px = double(p.x) - double(a.x), py = double(p.y) - double(a.y);
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? (px * dx + py * dy) / l2 : 0.0;
  t = std::max(0.0, std::min(1.0, t));
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

// What may not be merged across, per vertex of the path.
struct t_Constraints
{
  // The vertex sits between two segments at least the resolution long.
  std::vector<bool> pinned;
  // Some per-vertex value other than the flow differs from the previous
  // vertex's: the segment ending here keeps its own.
  std::vector<bool> changes;
  const std::vector<float> *flow = nullptr;
};

template <class T> bool differsFromPrevious(const std::vector<T> &a, size_t k)
{
  return !a.empty() && !(a[k] == a[k - 1]);
}

t_Constraints constraintsOf(const Path &path, const t_SimplifyLimits &lim)
{
  const std::vector<v2i> &o = path.m_Outline;
  const size_t n = o.size();
  t_Constraints c;
  c.pinned.assign(n, false);
  c.changes.assign(n, false);
  const double r2 = lim.resolution * lim.resolution;
  for (size_t k = 1; k + 1 < n; ++k) {
    c.pinned[k] =
        lim.resolution > 0.0 && squaredLength(o[k - 1], o[k]) >= r2 && squaredLength(o[k], o[k + 1]) >= r2;
  }
  for (size_t k = 1; k < n; ++k) {
    bool d = differsFromPrevious(path.m_ZOffset, k) || differsFromPrevious(path.m_Slope, k);
    for (const std::vector<double> &a : path.m_PerVertexAttribValues) {
      d = d || differsFromPrevious(a, k);
    }
    c.changes[k] = d;
  }
  if (!path.m_Flow.empty()) {
    c.flow = &path.m_Flow;
  }
  return c;
}

// The unit normal of the path's bend at vertex k (0 < k < n - 1): across
// the sum of the directions of the two segments meeting there; (0, 0) where
// that sum vanishes.
void bendNormal(const std::vector<v2i> &o, size_t k, double &nx, double &ny)
{
  nx = ny = 0.0;
  double ux = double(o[k].x) - double(o[k - 1].x), uy = double(o[k].y) - double(o[k - 1].y);
  double vx = double(o[k + 1].x) - double(o[k].x), vy = double(o[k + 1].y) - double(o[k].y);
  const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  if (!(lu > 0.0) || !(lv > 0.0)) {
    return;
  }
  const double tx = ux / lu + vx / lv, ty = uy / lu + vy / lv;
  const double lt = std::sqrt(tx * tx + ty * ty);
  if (lt > 1e-9) {
    nx = -ty / lt;
    ny = tx / lt;
  }
}

// The simplified path: which vertices stay (their per-vertex values go
// along) and where each one now lies.
struct t_Kept
{
  std::vector<size_t> index;
  std::vector<v2i> pos;
};

// The greedy reach: from each kept vertex, the farthest vertex the next
// segment can end at.  A vertex may move up to the deviation across the
// path's bend (a chord lifted off an arc by half its sagitta swallows
// twice the arc a chord through the vertices would): each reach tries the
// end vertex where it is and lifted to either side, and keeps the one that
// reaches farthest (where it is, on a tie).
t_Kept keptVertices(const std::vector<v2i> &o, const t_Constraints &c, const t_SimplifyLimits &lim)
{
  const size_t n = o.size();
  const double d2 = lim.deviation * lim.deviation;
  // One grid unit for the rounding of a lifted vertex.
  const double lift = std::max(0.0, lim.deviation - 1.0);
  const double lifts[3] = {0.0, lift, -lift};
  t_Kept kept;
  kept.index.reserve(n);
  kept.pos.reserve(n);
  kept.index.push_back(0);
  kept.pos.push_back(o[0]);
  size_t a = 0;
  v2i A = o[0];
  while (a + 1 < n) {
    size_t best = a + 1;
    v2i bestPos = o[a + 1];
    for (double delta : lifts) {
      if (delta != 0.0 && !(lift > 0.0)) {
        continue;
      }
      float lo = 0.0f, hi = 0.0f;
      if (c.flow != nullptr) {
        lo = std::min((*c.flow)[a], (*c.flow)[a + 1]);
        hi = std::max((*c.flow)[a], (*c.flow)[a + 1]);
      }
      for (size_t e = a + 2; e < n && e - a - 1 <= c_MaxSwallowed; ++e) {
        const size_t k = e - 1; // the vertex this reach would swallow next
        if (c.pinned[k] || c.changes[k] || c.changes[e]) {
          break;
        }
        if (c.flow != nullptr) {
          lo = std::min(lo, (*c.flow)[e]);
          hi = std::max(hi, (*c.flow)[e]);
          if (!(double(hi) - double(lo) <= lim.flowSpread)) {
            break;
          }
        }
        // The last vertex (an end, or a closed path's seam), pinned ones and
        // those where values change stay where they are.
        v2i B = o[e];
        if (delta != 0.0 && e + 1 < n && !c.pinned[e] && !c.changes[e + 1]) {
          double nx = 0.0, ny = 0.0;
          bendNormal(o, e, nx, ny);
          B = v2i(int(std::lround(double(o[e].x) + delta * nx)),
                  int(std::lround(double(o[e].y) + delta * ny)));
          if (squaredLength(B, o[e]) > d2) {
            B = o[e];
          }
        }
        // The vertices swallowed, and the one the reach starts from (it
        // may have been lifted), must lie within the deviation.
        bool within = squaredSegmentDistance(o[a], A, B) <= d2;
        for (size_t m = a + 1; m < e && within; ++m) {
          within = squaredSegmentDistance(o[m], A, B) <= d2;
        }
        if (!within) {
          break;
        }
        if (e > best) {
          best = e;
          bestPos = B;
        }
      }
    }
    kept.index.push_back(best);
    kept.pos.push_back(bestPos);
    a = best;
    A = bestPos;
  }
  return kept;
}

template <class T> void keepOnly(std::vector<T> &a, const std::vector<size_t> &kept)
{
  if (a.empty()) {
    return;
  }
  std::vector<T> b;
  b.reserve(kept.size());
  for (size_t k : kept) {
    b.push_back(a[k]);
  }
  a.swap(b);
}

} // namespace

t_SimplifyLimits simplifyLimits(const MetricsFDM &settings, float maxNozzleDiameter)
{
  t_SimplifyLimits lim;
  const double xy = double(settings.xy_mm_per_int);
  lim.deviation = double(settings.path_max_deviation_mm) / xy;
  lim.resolution = double(settings.path_resolution_mm) / xy;
  lim.flowSpread = maxNozzleDiameter > 0.0f ? 2.0 * lim.deviation / double(maxNozzleDiameter) : 0.0;
  return lim;
}

int simplifyPath(Path &path, const t_SimplifyLimits &lim)
{
  const size_t n = path.m_Outline.size();
  if (!(lim.deviation > 0.0) || path.isTravel() || n < 3) {
    return 0;
  }
  const t_Kept k = keptVertices(path.m_Outline, constraintsOf(path, lim), lim);
  const std::vector<size_t> &kept = k.index;
  if (kept.size() == n || (path.isCyclic() && kept.size() < 4)) {
    return 0;
  }
  path.m_Outline = k.pos;
  keepOnly(path.m_Flow, kept);
  keepOnly(path.m_ZOffset, kept);
  keepOnly(path.m_Slope, kept);
  for (std::vector<double> &a : path.m_PerVertexAttribValues) {
    keepOnly(a, kept);
  }
  return int(n - kept.size());
}

long long simplifyTreePaths(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree,
                            const t_SimplifyLimits &lim)
{
  if (tree.isNull()) {
    return 0;
  }
  long long removed = 0;
  for (const LibOrn::Memory::Pointer::AutoPtr<Path> &p : tree->paths) {
    removed += simplifyPath(*p, lim);
  }
  for (const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &c : tree->children) {
    removed += simplifyTreePaths(c, lim);
  }
  return removed;
}

void simplifyPolyline(std::vector<v2i> &pts, const t_SimplifyLimits &lim)
{
  if (!(lim.deviation > 0.0) || pts.size() < 3) {
    return;
  }
  Path line(pts, e_Infill, 0, 0, false);
  simplifyPath(line, lim);
  pts.swap(line.m_Outline);
}

namespace {

// Keeps vertices [first, last] of every per-vertex array of the path.
template <class T> void keepRange(std::vector<T> &a, size_t first, size_t last)
{
  if (a.empty()) {
    return;
  }
  a.erase(a.begin() + std::ptrdiff_t(last + 1), a.end());
  a.erase(a.begin(), a.begin() + std::ptrdiff_t(first));
}

} // namespace

int trimIdleEnds(Path &path)
{
  std::vector<v2i> &o = path.m_Outline;
  const std::vector<float> &f = path.m_Flow;
  const size_t n = o.size();
  if (path.m_Cyclic || n < 2 || f.size() != n || (path.m_PathType & e_Infill) == 0 ||
      (path.m_PathType & (e_Travel | e_Perimeter | e_Shell)) != 0) {
    return 0;
  }
  // The first and the last segment that deposit (segment k - 1 -> k
  // carries the flow of vertex k).
  size_t firstDeposit = 0, lastDeposit = 0;
  for (size_t k = 1; k < n; ++k) {
    if (f[k] > 0.0f) {
      if (firstDeposit == 0) {
        firstDeposit = k;
      }
      lastDeposit = k;
    }
  }
  if (firstDeposit == 0) {
    return 0;
  }
  size_t first = firstDeposit - 1, last = lastDeposit;
  // Zero-length depositing segments at the new ends print nothing.
  while (first + 1 < last && o[first] == o[first + 1]) {
    ++first;
  }
  while (last > first + 1 && o[last - 1] == o[last]) {
    --last;
  }
  if (first == 0 && last == n - 1) {
    return 0;
  }
  keepRange(o, first, last);
  keepRange(path.m_Flow, first, last);
  keepRange(path.m_ZOffset, first, last);
  keepRange(path.m_Slope, first, last);
  for (std::vector<double> &a : path.m_PerVertexAttribValues) {
    keepRange(a, first, last);
  }
  path.m_Flow[0] = path.m_Flow[1];
  return int(n - o.size());
}

long long trimTreeIdleEnds(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree)
{
  if (tree.isNull()) {
    return 0;
  }
  long long removed = 0;
  for (const LibOrn::Memory::Pointer::AutoPtr<Path> &p : tree->paths) {
    removed += trimIdleEnds(*p);
  }
  for (const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &c : tree->children) {
    removed += trimTreeIdleEnds(c);
  }
  return removed;
}
