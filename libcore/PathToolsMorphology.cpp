// Dilation and erosion by a disc that keep the contour identifiers in Z:
// the Minkowski sum of every contour with the disc is built here (exact
// 64-bit convolution) instead of by Clipper's offsetter, and Clipper only
// unites the outlines, its crossing points taking the smallest identifier.

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace PathTools {

namespace {

// The disc cache: discs are built once per radius under the lock and never
// move or change afterwards (map nodes are stable), so a returned reference
// may be read without the lock while other radii are being added.
std::mutex &discCacheMutex()
{
  static std::mutex s_Mutex;
  return s_Mutex;
}

std::map<unsigned int, ClipperLib::Path> &discCache()
{
  static std::map<unsigned int, ClipperLib::Path> s_Discs;
  return s_Discs;
}

void buildDisc(unsigned int r, ClipperLib::Path &disc)
{
  const double radius = double(r);
  orn_assert(radius >= 3.0);
  int n = int(2.0 * M_PI / std::acos(1.0 - 1.0 / (radius * radius)));
  orn_assert(n > 10);
  n -= n % 4;
  const int count = std::min(n, 36);
  disc.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const double a = 2.0 * M_PI * double(i) / double(count);
    disc[size_t(i)] = ClipperLib::IntPoint(ClipperLib::cInt(std::round(radius * std::cos(a))),
                                           ClipperLib::cInt(std::round(radius * std::sin(a))), 0);
  }
}

inline bool samePlanarPoint(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b)
{
  return a.X == b.X && a.Y == b.Y;
}

// The convolution walk of blowPath over one closed path with a convex shape.
class Convolver
{
public:
  Convolver(const ClipperLib::Path &shape, const ClipperLib::Path &path, PointAppender &out)
      : m_Shape(shape), m_Path(path), m_Out(out), m_M(shape.size()), m_N(path.size()),
        m_Id(ClipperLib::cInt(int32_t(uint32_t(path[0].Z))))
  {
  }

  void run()
  {
    size_t i0 = 1;
    while (i0 < m_N && samePlanarPoint(m_Path[i0], m_Path[0])) {
      ++i0;
    }
    if (i0 == m_N) {
      for (size_t k = 0; k < m_M; ++k) {
        addShapePoint(m_Path[0], k);
      }
      return;
    }
    const size_t K = nextDistinct(i0);
    int64_t dx = m_Path[K].X - m_Path[i0].X;
    int64_t dy = m_Path[K].Y - m_Path[i0].Y;
    size_t sup = 0;
    int64_t best = support(0, dx, dy);
    for (size_t k = 1; k < m_M; ++k) {
      const int64_t v = support(k, dx, dy);
      if (v > best) {
        best = v;
        sup = k;
      }
    }
    sup = lastOfRunForward(sup, dx, dy);

    size_t cur = K;
    while (true) {
      const size_t next = nextDistinct(cur);
      const int64_t ex = m_Path[next].X - m_Path[cur].X;
      const int64_t ey = m_Path[next].Y - m_Path[cur].Y;
      const int64_t cross = dx * ey - dy * ex;
      const int64_t dot = dx * ex + dy * ey;
      if (!(cross == 0 && dot >= 0)) {
        addShapePoint(m_Path[cur], sup);
        if (cross < 0) {
          sup = rightTurn(cur, sup, ex, ey);
        } else {
          sup = leftTurn(cur, sup, ex, ey);
        }
      }
      if (cur == i0) {
        break;
      }
      cur = next;
      dx = ex;
      dy = ey;
    }
  }

private:
  // Extent of shape vertex k along the right-hand normal of (dx, dy).
  int64_t support(size_t k, int64_t dx, int64_t dy) const { return dy * m_Shape[k].X - dx * m_Shape[k].Y; }
  size_t fwd(size_t k) const { return (k + 1) % m_M; }
  size_t back(size_t k) const { return (k + m_M - 1) % m_M; }

  size_t nextDistinct(size_t i) const
  {
    size_t j = (i + 1) % m_N;
    while (samePlanarPoint(m_Path[j], m_Path[i])) {
      j = (j + 1) % m_N;
    }
    return j;
  }

  void addShapePoint(const ClipperLib::IntPoint &p, size_t k)
  {
    m_Out(ClipperLib::IntPoint(p.X + m_Shape[k].X, p.Y + m_Shape[k].Y, m_Id));
  }

  // The last vertex of the run of equal support that starts at k.
  size_t lastOfRunForward(size_t k, int64_t dx, int64_t dy) const
  {
    const int64_t v = support(k, dx, dy);
    for (size_t steps = 1; steps < m_M && support(fwd(k), dx, dy) == v; ++steps) {
      k = fwd(k);
    }
    return k;
  }

  // Right turn: the outline passes through the path's own vertex.
  size_t rightTurn(size_t cur, size_t sup, int64_t ex, int64_t ey)
  {
    size_t m = sup;
    for (size_t steps = 1; steps < m_M && support(back(m), ex, ey) > support(m, ex, ey); ++steps) {
      m = back(m);
    }
    size_t a = m;
    const int64_t v = support(m, ex, ey);
    for (size_t steps = 1; steps < m_M && support(back(a), ex, ey) == v; ++steps) {
      a = back(a);
    }
    m_Out(m_Path[cur]);
    addShapePoint(m_Path[cur], a);
    return m;
  }

  // Left turn or reversal: the outline goes round the shape's vertices.
  size_t leftTurn(size_t cur, size_t sup, int64_t ex, int64_t ey)
  {
    size_t a = sup;
    for (size_t steps = 1; steps < m_M && support(fwd(a), ex, ey) > support(a, ex, ey); ++steps) {
      a = fwd(a);
      addShapePoint(m_Path[cur], a);
    }
    return lastOfRunForward(a, ex, ey);
  }

  const ClipperLib::Path &m_Shape;
  const ClipperLib::Path &m_Path;
  PointAppender &m_Out;
  const size_t m_M;
  const size_t m_N;
  const ClipperLib::cInt m_Id;
};

// True when the closed ring touches itself, or nearly: two of its vertices
// coincide, or one lies within a grid unit of an edge that does not end at
// it (Clipper's strictly simple pass rounds such a near touch onto a shared
// vertex and splits the ring there).  A vertex near an edge only through
// the end it shares with the vertex's own neighbour is joined to it, not
// touching it.  A grid of at most 64 x 64 cells keeps this near O(n) for
// the outlines of offsets; a ring whose edges would fill the grid too often
// counts as touching, which only costs the caller the slower exact pass.
bool ringTouchesItself(const ClipperLib::Path &p)
{
  const size_t n = p.size();
  if (n < 4) {
    return false;
  }
  ClipperLib::cInt x0 = p[0].X, y0 = p[0].Y, x1 = p[0].X, y1 = p[0].Y;
  for (const ClipperLib::IntPoint &q : p) {
    x0 = std::min(x0, q.X);
    y0 = std::min(y0, q.Y);
    x1 = std::max(x1, q.X);
    y1 = std::max(y1, q.Y);
  }
  const ClipperLib::cInt cell = std::max<ClipperLib::cInt>(1, std::max(x1 - x0, y1 - y0) / 64 + 1);
  const size_t side = size_t((std::max(x1 - x0, y1 - y0)) / cell) + 1;
  // Edges are filed under the cells of their box grown by one unit, so that
  // a vertex near an edge finds it.  The cells are one array in cell order
  // (counted, then filled): rings are tested by the thousand per slice, and
  // a vector per cell made the allocator the larger part of the test.
  auto cellsOf = [&](size_t i, size_t &cx0, size_t &cx1, size_t &cy0, size_t &cy1) {
    const ClipperLib::IntPoint &a = p[i], &b = p[(i + 1) % n];
    cx0 = size_t((std::max(x0, std::min(a.X, b.X) - 1) - x0) / cell);
    cx1 = size_t((std::min(x1, std::max(a.X, b.X) + 1) - x0) / cell);
    cy0 = size_t((std::max(y0, std::min(a.Y, b.Y) - 1) - y0) / cell);
    cy1 = size_t((std::min(y1, std::max(a.Y, b.Y) + 1) - y0) / cell);
  };
  std::vector<uint32_t> start(side * side + 1, 0);
  size_t budget = 16 * n + 65536;
  for (size_t i = 0; i < n; ++i) {
    size_t cx0, cx1, cy0, cy1;
    cellsOf(i, cx0, cx1, cy0, cy1);
    const size_t cost = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
    if (cost > budget) {
      return true;
    }
    budget -= cost;
    for (size_t cy = cy0; cy <= cy1; ++cy) {
      for (size_t cx = cx0; cx <= cx1; ++cx) {
        ++start[cx + side * cy + 1];
      }
    }
  }
  for (size_t c = 1; c < start.size(); ++c) {
    start[c] += start[c - 1];
  }
  std::vector<uint32_t> edges(start.back());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    size_t cx0, cx1, cy0, cy1;
    cellsOf(i, cx0, cx1, cy0, cy1);
    for (size_t cy = cy0; cy <= cy1; ++cy) {
      for (size_t cx = cx0; cx <= cx1; ++cx) {
        edges[fill[cx + side * cy]++] = uint32_t(i);
      }
    }
  }
  for (size_t v = 0; v < n; ++v) {
    const ClipperLib::IntPoint &q = p[v];
    const size_t c = size_t((q.X - x0) / cell) + side * size_t((q.Y - y0) / cell);
    for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
      const uint32_t e = edges[k];
      if (e == v || (e + 1) % n == v) {
        continue;
      }
      const ClipperLib::IntPoint &a = p[e], &b = p[(e + 1) % n];
      if ((q.X == a.X && q.Y == a.Y) || (q.X == b.X && q.Y == b.Y)) {
        return true;
      }
      if (q.X < std::min(a.X, b.X) - 1 || q.X > std::max(a.X, b.X) + 1 || q.Y < std::min(a.Y, b.Y) - 1 ||
          q.Y > std::max(a.Y, b.Y) + 1) {
        continue;
      }
      // Within one unit of the edge itself (in long double: coordinates may
      // use Clipper's full 62-bit range).  Past an end of the edge the
      // nearest point is that end; when the end is the vertex's own
      // neighbour, the two are joined by a short edge, not touching.
      const long double dx = (long double)(b.X - a.X), dy = (long double)(b.Y - a.Y);
      const long double qx = (long double)(q.X - a.X), qy = (long double)(q.Y - a.Y);
      const long double along = dx * qx + dy * qy, length2 = dx * dx + dy * dy;
      if (along <= 0 || along >= length2) {
        const bool atStart = along <= 0;
        const size_t end = atStart ? e : (e + 1) % n;
        if (end == (v + 1) % n || (end + 1) % n == v) {
          continue;
        }
        const long double ex = atStart ? qx : qx - dx, ey = atStart ? qy : qy - dy;
        if (ex * ex + ey * ey <= 1) {
          return true;
        }
        continue;
      }
      const long double cross = dx * qy - dy * qx;
      if (cross * cross <= length2) {
        return true;
      }
    }
  }
  return false;
}

// Positive union of convolution outlines, crossings keeping the smallest
// identifier, as strictly simple polygons.  Clipper's strictly simple pass
// is quadratic in the size of each ring (a plate whose holes merge with its
// border makes rings of thousands of points); it only changes rings that
// touch themselves, so the plain union is taken first and the strict one
// run only when a ring of it does, or nearly.
void uniteWithIds(const ClipperLib::Paths &outlines, ClipperLib::Paths &result)
{
  {
    ClipperLib::Clipper c;
    c.ZFillFunction(&zfill);
    c.AddPaths(outlines, ClipperLib::ptSubject, true);
    c.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
  }
  bool touching = false;
  for (const ClipperLib::Path &r : result) {
    if (ringTouchesItself(r)) {
      touching = true;
      break;
    }
  }
  if (touching) {
    ClipperLib::Clipper c;
    c.StrictlySimple(true);
    c.ZFillFunction(&zfill);
    c.AddPaths(outlines, ClipperLib::ptSubject, true);
    result.clear();
    c.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
  }
  ClipperLib::CleanPolygons(result, 1.415);
}

// Runs op with the disc of radius round(|distance|); a distance too small
// for a disc (below 3 grid units) copies the input instead.
template <class F>
void withDiscOfDistance(double distance, const ClipperLib::Paths &polys, ClipperLib::Paths &result, F op)
{
  const double r = std::round(std::fabs(distance));
  if (r < 3.0) {
    if (&polys != &result) {
      result = polys;
    }
    return;
  }
  op(getCircleOfRadius((unsigned int)r));
}

} // namespace

PointAppender::~PointAppender()
{
  while (m_Path.size() > m_MinSize && m_Path.back().X == m_Path.front().X &&
         m_Path.back().Y == m_Path.front().Y) {
    m_Path.pop_back();
  }
}

void zfill(ClipperLib::IntPoint &e1bot, ClipperLib::IntPoint &e1top, ClipperLib::IntPoint &e2bot,
           ClipperLib::IntPoint &e2top, ClipperLib::IntPoint &pt)
{
  pt.Z = std::min(std::min(e1bot.Z, e1top.Z), std::min(e2bot.Z, e2top.Z));
}

const ClipperLib::Path &getCircleOfRadius(unsigned int radius)
{
  std::lock_guard<std::mutex> lock(discCacheMutex());
  std::map<unsigned int, ClipperLib::Path> &cache = discCache();
  auto it = cache.find(radius);
  if (it != cache.end()) {
    return it->second;
  }
  ClipperLib::Path disc;
  buildDisc(radius, disc);
  return cache.emplace(radius, std::move(disc)).first->second;
}

void blowPath(const ClipperLib::Path &shape, const ClipperLib::Path &path, ClipperLib::Path &result)
{
  result.clear();
  if (shape.empty() || path.empty()) {
    return;
  }
  PointAppender out(result, 0);
  Convolver(shape, path, out).run();
}

void dilatePaths(const ClipperLib::Path &shape, const ClipperLib::Paths &polys, ClipperLib::Paths &result)
{
  ClipperLib::Paths outlines;
  outlines.reserve(polys.size());
  for (const ClipperLib::Path &p : polys) {
    if (!p.empty()) {
      outlines.emplace_back();
      blowPath(shape, p, outlines.back());
    }
  }
  result.clear();
  uniteWithIds(outlines, result);
}

void erodePaths(const ClipperLib::Path &shape, const ClipperLib::Paths &polys, ClipperLib::Paths &result)
{
  ClipperLib::Paths reversed = polys;
  ClipperLib::ReversePaths(reversed);
  ClipperLib::Paths outlines(reversed.size());
  for (size_t i = 0; i < reversed.size(); ++i) {
    blowPath(shape, reversed[i], outlines[i]);
  }
  ClipperLib::ReversePaths(outlines);
  result.clear();
  uniteWithIds(outlines, result);
}

void stable_path_opening(const ClipperLib::Paths &polys, double r, ClipperLib::Paths &result)
{
  withDiscOfDistance(r, polys, result, [&](const ClipperLib::Path &disc) {
    ClipperLib::Paths tmp;
    erodePaths(disc, polys, tmp);
    dilatePaths(disc, tmp, result);
  });
}

void stable_path_closing(const ClipperLib::Paths &polys, double r, ClipperLib::Paths &result)
{
  withDiscOfDistance(r, polys, result, [&](const ClipperLib::Path &disc) {
    ClipperLib::Paths tmp;
    dilatePaths(disc, polys, tmp);
    erodePaths(disc, tmp, result);
  });
}

void pathoffset_with_ids(const ClipperLib::Paths &polys, double d, ClipperLib::Paths &result)
{
  withDiscOfDistance(d, polys, result, [&](const ClipperLib::Path &disc) {
    if (d > 0) {
      dilatePaths(disc, polys, result);
    } else {
      erodePaths(disc, polys, result);
    }
  });
}

} // namespace PathTools
