#include "libcsgtree_lua/VorBuilder.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/System/WorkBound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <set>

using LibOrn::Math::cross;
using LibOrn::Math::dot;
using LibOrn::Math::length;

namespace {

const double c_OnPlane = 1e-9;

// Sites a closed cell still takes in turn before it takes only those whose
// planes reach it: the cell that first closes is large, and the regions
// where its planes' sites can lie hold many sites; a few dozen more of the
// nearest bring it close to its final form.
const size_t c_InTurnAfterClosing = 48;

enum e_Side
{
  e_InPlane,
  e_Front,
  e_Behind,
  e_Straddles
};

// Keeps the part of the polygon behind the plane (dot(n, x) <= d), in
// order; says where the polygon was.  A polygon has at most c_MaxVertices
// vertices; the clipped one is built in scratch storage and swapped in, so
// that the millions of cuts of a large diagram allocate nothing.
e_Side clipBehind(VorCell::t_Polygon &poly, const VorCell::t_Plane &plane)
{
  std::array<double, VorCell::c_MaxVertices> dist;
  const size_t m = poly.size();
  bool front = false, behind = false;
  for (size_t i = 0; i < m; ++i) {
    dist[i] = dot(plane.n, poly[i]) - plane.d;
    front = front || dist[i] > c_OnPlane;
    behind = behind || dist[i] < -c_OnPlane;
  }
  if (!front) {
    return behind ? e_Behind : e_InPlane;
  }
  if (!behind) {
    return e_Front;
  }
  thread_local VorCell::t_Polygon kept;
  kept.clear();
  for (size_t i = 0; i < m; ++i) {
    const size_t j = (i + 1) % m;
    if (dist[i] <= c_OnPlane) {
      kept.push_back(poly[i]);
    }
    if ((dist[i] < -c_OnPlane && dist[j] > c_OnPlane) || (dist[i] > c_OnPlane && dist[j] < -c_OnPlane)) {
      const double t = dist[i] / (dist[i] - dist[j]);
      kept.push_back(poly[i] + (poly[j] - poly[i]) * t);
    }
  }
  if (kept.size() > size_t(VorCell::c_MaxVertices)) {
    throw LibOrn::Errors::Fatal(
        "[voronoi3d] a cell face needs %zu vertices, more than the %d a face may have", kept.size(),
        VorCell::c_MaxVertices);
  }
  poly.swap(kept);
  return e_Straddles;
}

// Two unit vectors with t1 x t2 = n.
void frameOf(const VorCell::t_Point &n, VorCell::t_Point &t1, VorCell::t_Point &t2)
{
  const VorCell::t_Point a = std::fabs(n[0]) < 0.6 ? VorCell::t_Point(1, 0, 0) : VorCell::t_Point(0, 1, 0);
  t1 = LibOrn::Math::normalize(cross(a, n));
  t2 = cross(n, t1);
}

} // namespace

bool VorCell::addPlaneCCW(const t_Plane &plane, const t_Point &centre, double halfSize,
                          std::pair<int, int> sites)
{
  bool changed = false;
  for (size_t f = 0; f < m_Faces.size();) {
    const e_Side side = clipBehind(m_Faces[f].polygon, plane);
    changed = changed || side == e_Front || side == e_Straddles;
    if (side == e_Front) {
      m_Faces[f] = m_Faces.back();
      m_Faces.pop_back();
    } else {
      ++f;
    }
  }
  t_Point t1, t2;
  frameOf(plane.n, t1, t2);
  t_Polygon square{centre - (t1 + t2) * halfSize, centre + (t1 - t2) * halfSize,
                   centre + (t1 + t2) * halfSize, centre + (t2 - t1) * halfSize};
  for (const t_Face &face : m_Faces) {
    if (clipBehind(square, face.plane) == e_Front) {
      return changed;
    }
  }
  if (square.size() >= 3) {
    m_Faces.push_back(t_Face{square, plane, sites});
    return true;
  }
  return changed;
}

double VorCell::closedRadius(const t_Point &p) const
{
  t_Point area(0.0);
  double total = 0.0, radius = 0.0;
  for (const t_Face &face : m_Faces) {
    t_Point a(0.0);
    for (size_t i = 1; i + 1 < face.polygon.size(); ++i) {
      a = a + cross(face.polygon[i] - face.polygon[0], face.polygon[i + 1] - face.polygon[0]);
    }
    area = area + a;
    total += length(a);
    for (const t_Point &q : face.polygon) {
      radius = std::max(radius, length(q - p));
    }
  }
  if (m_Faces.size() < 4 || length(area) > 1e-9 * total) {
    return std::numeric_limits<double>::infinity();
  }
  return radius;
}

namespace {

typedef VorCell::t_Point t_Point;
// A site as the walks give it: its distance from the site whose cell is
// built, then its index.  The cell takes its planes in this order.
typedef std::pair<double, int> t_Key;

// The sites bucketed in a grid of cubes of about two sites each, for the
// walk in order of distance from one site and for the sites near a point.
class SiteGrid
{
public:
  SiteGrid(const std::vector<t_Point> &sites, const t_Point &lo, const t_Point &hi) : m_Lo(lo)
  {
    const t_Point extent = hi - lo;
    const double largest = std::max(extent[0], std::max(extent[1], extent[2]));
    m_Side = largest > 0.0 ? largest : 1.0;
    const size_t wanted = std::max<size_t>(1, sites.size() / 2);
    for (int step = 0; step < 200 && cellsFor(extent, m_Side) < wanted; ++step) {
      m_Side *= 0.8;
    }
    double far = 0.0;
    for (int a = 0; a < 3; ++a) {
      m_Dims[a] = dimFor(extent[a], m_Side);
      far = std::max(far, std::max(std::fabs(lo[a]), std::fabs(hi[a])));
    }
    // Rounding may file a site on a cell's wall in the cell beside it.
    m_Slack = 1e-9 * m_Side + 1e-14 * far;
    const size_t cells = size_t(m_Dims[0]) * size_t(m_Dims[1]) * size_t(m_Dims[2]);
    std::vector<size_t> cellOfSite(sites.size());
    m_Start.assign(cells + 1, 0);
    for (size_t i = 0; i < sites.size(); ++i) {
      cellOfSite[i] = index(cellOf(sites[i], 0), cellOf(sites[i], 1), cellOf(sites[i], 2));
      ++m_Start[cellOfSite[i] + 1];
    }
    std::partial_sum(m_Start.begin(), m_Start.end(), m_Start.begin());
    m_Sites.resize(sites.size());
    std::vector<size_t> fill(m_Start.begin(), m_Start.end() - 1);
    for (size_t i = 0; i < sites.size(); ++i) {
      m_Sites[fill[cellOfSite[i]]++] = int(i);
    }
  }

  int dim(int axis) const { return m_Dims[axis]; }
  int cellOf(const t_Point &p, int axis) const
  {
    const double c = std::floor((p[axis] - m_Lo[axis]) / m_Side);
    return c < 0.0 ? 0 : (c >= double(m_Dims[axis]) ? m_Dims[axis] - 1 : int(c));
  }
  // Where cell `c` along `axis` begins.
  double wall(int axis, int c) const { return m_Lo[axis] + double(c) * m_Side; }
  // How far a site may lie outside the cell it is filed in.
  double slack() const { return m_Slack; }
  const int *begin(int x, int y, int z) const { return m_Sites.data() + m_Start[index(x, y, z)]; }
  const int *end(int x, int y, int z) const { return m_Sites.data() + m_Start[index(x, y, z) + 1]; }

  // Calls visit(j) for every site j of the cells that the ball meets.
  template <class F> void forSitesNear(const t_Point &centre, double radius, F &&visit) const
  {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      if (centre[a] + radius < wall(a, 0) || centre[a] - radius > wall(a, m_Dims[a])) {
        return;
      }
      lo[a] = clampCell(a, std::floor((centre[a] - radius - m_Lo[a]) / m_Side));
      hi[a] = clampCell(a, std::floor((centre[a] + radius - m_Lo[a]) / m_Side));
    }
    visitBlock(centre, radius * radius, lo, hi, visit);
  }

private:
  static int dimFor(double extent, double side) { return std::max(1, int(std::ceil(extent / side))); }
  static size_t cellsFor(const t_Point &extent, double side)
  {
    return size_t(dimFor(extent[0], side)) * size_t(dimFor(extent[1], side)) *
           size_t(dimFor(extent[2], side));
  }
  int clampCell(int axis, double c) const
  {
    return c < 0.0 ? 0 : (c >= double(m_Dims[axis]) ? m_Dims[axis] - 1 : int(c));
  }
  size_t index(int x, int y, int z) const
  {
    return size_t(x) + size_t(m_Dims[0]) * (size_t(y) + size_t(m_Dims[1]) * size_t(z));
  }

  // The cells lo..hi (inclusive), halved until single cells, skipping the
  // blocks the ball misses: a ball far larger than the sites' box (the
  // vertex of a long cell) meets only a thin layer of cells.
  template <class F>
  void visitBlock(const t_Point &centre, double radius2, const int lo[3], const int hi[3], F &visit) const
  {
    double d2 = 0.0;
    int widest = 0;
    for (int a = 0; a < 3; ++a) {
      const double below = wall(a, lo[a]) - centre[a], above = centre[a] - wall(a, hi[a] + 1);
      const double gap = std::max(0.0, std::max(below, above));
      d2 += gap * gap;
      if (hi[a] - lo[a] > hi[widest] - lo[widest]) {
        widest = a;
      }
    }
    if (d2 > radius2) {
      return;
    }
    if (hi[widest] == lo[widest]) {
      for (const int *j = begin(lo[0], lo[1], lo[2]); j != end(lo[0], lo[1], lo[2]); ++j) {
        visit(*j);
      }
      return;
    }
    const int mid = (lo[widest] + hi[widest]) / 2;
    int cut[3] = {hi[0], hi[1], hi[2]};
    cut[widest] = mid;
    visitBlock(centre, radius2, lo, cut, visit);
    int rest[3] = {lo[0], lo[1], lo[2]};
    rest[widest] = mid + 1;
    visitBlock(centre, radius2, rest, hi, visit);
  }

  t_Point m_Lo;
  double m_Side;
  double m_Slack;
  int m_Dims[3];
  std::vector<size_t> m_Start; // per cell, where its sites begin in m_Sites; one more at the end
  std::vector<int> m_Sites;    // site indices, cell by cell, ascending within a cell
};

// Every site in order of (distance from one site, index), shell by shell of
// grid cells: a site is given once no site outside the shells can come
// before it.
class NearestFirst
{
public:
  NearestFirst(const SiteGrid &grid, const std::vector<t_Point> &sites, int from, std::vector<t_Key> &heap)
      : m_Grid(grid), m_Sites(sites), m_From(from), m_Heap(heap)
  {
    m_Heap.clear();
    for (int a = 0; a < 3; ++a) {
      m_Cell[a] = grid.cellOf(sites[size_t(from)], a);
    }
    addShell();
  }

  bool next(t_Key &key)
  {
    while (m_Heap.empty() || (!m_All && !(m_Heap.front().first < m_Unseen))) {
      if (m_All) {
        return false;
      }
      ++m_Shell;
      addShell();
    }
    std::pop_heap(m_Heap.begin(), m_Heap.end(), std::greater<t_Key>());
    key = m_Heap.back();
    m_Heap.pop_back();
    return true;
  }

private:
  void addCell(int x, int y, int z)
  {
    const t_Point &p = m_Sites[size_t(m_From)];
    for (const int *j = m_Grid.begin(x, y, z); j != m_Grid.end(x, y, z); ++j) {
      m_Heap.push_back(t_Key(length(m_Sites[size_t(*j)] - p), *j));
      std::push_heap(m_Heap.begin(), m_Heap.end(), std::greater<t_Key>());
    }
  }

  // The cells at m_Shell steps (the largest of the three) from the site's
  // cell, then the distance below which every site of the shells so far is
  // known.
  void addShell()
  {
    const int k = m_Shell;
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(0, m_Cell[a] - k);
      hi[a] = std::min(m_Grid.dim(a) - 1, m_Cell[a] + k);
    }
    for (int z = lo[2]; z <= hi[2]; ++z) {
      for (int y = lo[1]; y <= hi[1]; ++y) {
        const bool face = std::abs(z - m_Cell[2]) == k || std::abs(y - m_Cell[1]) == k;
        if (face) {
          for (int x = lo[0]; x <= hi[0]; ++x) {
            addCell(x, y, z);
          }
        } else {
          if (m_Cell[0] - k >= 0) {
            addCell(m_Cell[0] - k, y, z);
          }
          if (k > 0 && m_Cell[0] + k < m_Grid.dim(0)) {
            addCell(m_Cell[0] + k, y, z);
          }
        }
      }
    }
    const t_Point &p = m_Sites[size_t(m_From)];
    m_Unseen = std::numeric_limits<double>::infinity();
    m_All = true;
    for (int a = 0; a < 3; ++a) {
      if (m_Cell[a] - k > 0) {
        m_Unseen = std::min(m_Unseen, p[a] - m_Grid.wall(a, m_Cell[a] - k));
        m_All = false;
      }
      if (m_Cell[a] + k < m_Grid.dim(a) - 1) {
        m_Unseen = std::min(m_Unseen, m_Grid.wall(a, m_Cell[a] + k + 1) - p[a]);
        m_All = false;
      }
    }
    m_Unseen -= m_Grid.slack();
  }

  const SiteGrid &m_Grid;
  const std::vector<t_Point> &m_Sites;
  int m_From;
  std::vector<t_Key> &m_Heap; // a min-heap of the sites of the shells not given yet
  int m_Cell[3];
  int m_Shell = 0;
  double m_Unseen = 0.0; // every site outside the shells lies at least this far
  bool m_All = false;    // the shells cover the grid
};

} // namespace

VorBuilder::VorBuilder(const std::vector<t_Point> &sites)
{
  LibOrn::System::Time::Timer timer("VorBuilder");
  t_Point lo(std::numeric_limits<double>::max()), hi(-std::numeric_limits<double>::max());
  for (const t_Point &p : sites) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  m_Cells.resize(sites.size());
  if (sites.empty()) {
    return;
  }
  // Every face of a closed cell lies within a few box diagonals of the
  // midpoint of its sites.
  const double halfSize = 8.0 * length(hi - lo) + 1.0;
  // How far behind a site's plane every vertex of a closed cell must lie
  // for the plane to leave the cell alone: far beyond the tolerance of the
  // cuts and their rounding.
  const double margin = 1e-6 * (length(hi - lo) + 1.0);
  const SiteGrid grid(sites, lo, hi);
  std::vector<t_Key> heap, reaching;
  // Per site, the last cell that took it, and the last search of the sites
  // near a closed cell that found it.
  std::vector<int> taken(sites.size(), -1);
  std::vector<size_t> found(sites.size(), 0);
  size_t search = 0;
  for (size_t i = 0; i < sites.size(); ++i) {
    LibOrn::System::WorkBound::check();
    const t_Point &p = sites[i];
    VorCell &cell = m_Cells[i];
    // Planes in the order of their sites' keys, nearest first: they close
    // the cell soonest, and once it is closed no site beyond twice its
    // radius can cut it.
    double radius = std::numeric_limits<double>::infinity();
    t_Key last(-1.0, -1);
    size_t steps = 0;
    // Adds the plane of site j; false once the sites are too far to matter.
    const auto insert = [&](const t_Key &key) {
      const int j = key.second;
      taken[size_t(j)] = int(i);
      last = key;
      if (!(key.first > 0.0)) {
        throw LibOrn::Errors::Fatal("[voronoi3d] sites %d and %d are at the same position",
                                    int(std::min<size_t>(i, j)), int(std::max<size_t>(i, j)));
      }
      if (key.first > 2.0 * radius * (1.0 + 1e-9)) {
        return false;
      }
      const t_Point n = (sites[size_t(j)] - p) / key.first;
      const t_Point mid = (p + sites[size_t(j)]) * 0.5;
      if (cell.addPlaneCCW(VorCell::t_Plane{n, dot(n, mid)}, mid, halfSize,
                           {std::min(int(i), j), std::max(int(i), j)})) {
        radius = cell.closedRadius(p);
      }
      return true;
    };
    NearestFirst walk(grid, sites, int(i), heap);
    bool done = false;
    while (!done) {
      // While the cell is open, and for a few sites after it closed, every
      // site in turn.
      t_Key key;
      bool more = true;
      size_t afterClosing = 0;
      while ((std::isinf(radius) || afterClosing++ < c_InTurnAfterClosing) && (more = walk.next(key))) {
        if ((++steps & 4095) == 0) {
          LibOrn::System::WorkBound::check();
        }
        if (key.second != int(i) && taken[size_t(key.second)] != int(i) && last < key && !insert(key)) {
          more = false;
          break;
        }
      }
      if (!more) {
        break;
      }
      // Closed: only sites whose planes reach a vertex of the cell can cut
      // it now or later (a vertex of a cut cell is a weighted mean of the vertices
      // of the cell before the cut), and they are near those vertices.
      // The others would change nothing where they come in the order.
      reaching.clear();
      ++search;
      for (const VorCell::t_Face &face : cell.m_Faces) {
        for (const t_Point &v : face.polygon) {
          grid.forSitesNear(v, length(v - p) + 3.0 * margin + grid.slack(), [&](int j) {
            if (taken[size_t(j)] == int(i) || found[size_t(j)] == search) {
              return;
            }
            const double dist = length(sites[size_t(j)] - p);
            const t_Key key(dist, j);
            if (!(last < key) || !(dist > 0.0)) {
              return;
            }
            const t_Point n = (sites[size_t(j)] - p) / dist;
            if (dot(n, v) - dot(n, (p + sites[size_t(j)]) * 0.5) > -margin) {
              found[size_t(j)] = search;
              reaching.push_back(key);
            }
          });
        }
      }
      std::sort(reaching.begin(), reaching.end());
      done = true;
      for (const t_Key &key : reaching) {
        if (!insert(key)) {
          break;
        }
        if (std::isinf(radius)) {
          // Rounding opened the cell again: every later site in turn.
          done = false;
          break;
        }
      }
    }
    std::sort(cell.m_Faces.begin(), cell.m_Faces.end(),
              [](const VorCell::t_Face &a, const VorCell::t_Face &b) { return a.sites < b.sites; });
  }
}

void VorBuilder::getEdges(std::vector<t_Edge> &edges) const
{
  edges.clear();
  std::set<std::array<long long, 3>> seen;
  for (const VorCell &cell : m_Cells) {
    for (const VorCell::t_Face &face : cell.m_Faces) {
      const size_t m = face.polygon.size();
      for (size_t k = 0; k < m; ++k) {
        const t_Point &a = face.polygon[(k + m - 1) % m], &b = face.polygon[k];
        const t_Point mid = (a + b) * 500.0;
        const std::array<long long, 3> key{std::llround(mid[0]), std::llround(mid[1]), std::llround(mid[2])};
        if (seen.insert(key).second) {
          edges.push_back({b, a});
        }
      }
    }
  }
}

void VorBuilder::getFaces(std::vector<VorCell::t_Polygon> &faces) const
{
  std::set<std::pair<int, int>> seen;
  for (const VorCell &cell : m_Cells) {
    for (const VorCell::t_Face &face : cell.m_Faces) {
      if (seen.insert(face.sites).second) {
        faces.push_back(face.polygon);
      }
    }
  }
}

void VorBuilder::getCells(std::vector<std::vector<VorCell::t_Polygon>> &cells) const
{
  cells.resize(m_Cells.size());
  for (size_t i = 0; i < m_Cells.size(); ++i) {
    for (const VorCell::t_Face &face : m_Cells[i].m_Faces) {
      cells[i].push_back(face.polygon);
    }
  }
}
