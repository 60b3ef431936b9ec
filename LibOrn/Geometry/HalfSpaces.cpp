#include "LibOrn/Geometry/HalfSpaces.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/ConvexHull.h"
#include "LibOrn/Math/Vector.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

using LibOrn::Math::Tuple;
typedef Tuple<double, 3> t_P3d;

namespace LibOrn {
namespace Geometry {

namespace {

// The interior point is found in (x, y, z, t): four unknowns.
const int c_MaxUnknowns = 4;

// a.x <= b.
struct t_Row
{
  double a[c_MaxUnknowns];
  double b;
};

bool holds(const t_Row &r, int dim, const double *x)
{
  double sum = 0.0, size = std::fabs(r.b);
  for (int k = 0; k < dim; ++k) {
    sum += r.a[k] * x[k];
    size += std::fabs(r.a[k] * x[k]);
  }
  return sum <= r.b + 1e-12 * size;
}

// Seidel's randomised linear programming: x maximises c.x subject to every
// row and lo <= x <= hi, in expected time O(dim! m) when the rows come in
// random order.  Where the current optimum breaks a row, the optimum of the
// rows so far lies on that row's plane, so it is solved again there with
// one unknown fewer.  `scale` is the size of the values, for the rounding
// bounds.  `work` holds the rows of the smaller problems, one list for
// each count of unknowns below dim, kept from call to call.  False when the
// rows leave nothing (beyond rounding).
bool maximise(int dim, const double *c, const t_Row *rows, size_t m, const double *lo, const double *hi,
              double scale, std::vector<t_Row> *work, double *x)
{
  const double slack = 1e-9 * scale;
  if (dim == 1) {
    double l = lo[0], h = hi[0];
    for (size_t i = 0; i < m; ++i) {
      const double a = rows[i].a[0], b = rows[i].b;
      if (std::fabs(a) <= 1e-12) {
        if (b < -slack) {
          return false;
        }
      } else if (a > 0.0) {
        h = std::min(h, b / a);
      } else {
        l = std::max(l, b / a);
      }
    }
    if (l > h) {
      if (l - h > slack) {
        return false;
      }
      x[0] = 0.5 * (l + h);
    } else {
      x[0] = c[0] > 0.0 ? h : c[0] < 0.0 ? l : 0.5 * (l + h);
    }
    return true;
  }
  for (int k = 0; k < dim; ++k) {
    x[k] = c[k] > 0.0 ? hi[k] : lo[k];
  }
  std::vector<t_Row> &sub = work[dim - 2];
  for (size_t i = 0; i < m; ++i) {
    const t_Row &r = rows[i];
    if (holds(r, dim, x)) {
      continue;
    }
    int j = 0;
    for (int k = 1; k < dim; ++k) {
      if (std::fabs(r.a[k]) > std::fabs(r.a[j])) {
        j = k;
      }
    }
    if (std::fabs(r.a[j]) <= 1e-12) {
      if (r.b < -slack) {
        return false;
      }
      continue;
    }
    // On the row's plane x_j = (b - sum of a_k x_k over k != j) / a_j:
    // every earlier row and the bounds of x_j become rows in the others.
    auto reduced = [&](const t_Row &q) {
      t_Row s{};
      const double f = q.a[j] / r.a[j];
      for (int k = 0, kk = 0; k < dim; ++k) {
        if (k != j) {
          s.a[kk++] = q.a[k] - f * r.a[k];
        }
      }
      s.b = q.b - f * r.b;
      return s;
    };
    sub.clear();
    t_Row upper{}, lower{};
    upper.a[j] = 1.0;
    upper.b = hi[j];
    lower.a[j] = -1.0;
    lower.b = -lo[j];
    sub.push_back(reduced(upper));
    sub.push_back(reduced(lower));
    for (size_t p = 0; p < i; ++p) {
      sub.push_back(reduced(rows[p]));
    }
    double sc[c_MaxUnknowns], slo[c_MaxUnknowns], shi[c_MaxUnknowns], y[c_MaxUnknowns];
    for (int k = 0, kk = 0; k < dim; ++k) {
      if (k != j) {
        sc[kk] = c[k] - c[j] * r.a[k] / r.a[j];
        slo[kk] = lo[k];
        shi[kk] = hi[k];
        ++kk;
      }
    }
    if (!maximise(dim - 1, sc, sub.data(), sub.size(), slo, shi, scale, work, y)) {
      return false;
    }
    double rest = r.b;
    for (int k = 0, kk = 0; k < dim; ++k) {
      if (k != j) {
        x[k] = y[kk++];
        rest -= r.a[k] * x[k];
      }
    }
    x[j] = rest / r.a[j];
  }
  return true;
}

// The centre of the largest ball inside every plane (its radius in
// `radius`), or false when the planes leave no room at all.
bool deepestPoint(const std::vector<Plane<3, double>> &planes, double scale, t_P3d &centre, double &radius)
{
  // n.x - d >= t for every plane: -n.x + t <= -d; t as large as it gets.
  std::vector<t_Row> rows(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    const Plane<3, double> &p = planes[i];
    rows[i] = t_Row{{-p.n.x, -p.n.y, -p.n.z, 1.0}, -p.d};
  }
  // A fixed seed: the same planes always give the same point (xorshift64,
  // seeded at no cost).
  uint64_t random = 0x9E3779B97F4A7C15ull;
  for (size_t i = rows.size(); i > 1; --i) {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    std::swap(rows[i - 1], rows[size_t(random % i)]);
  }
  // The box holds every point of the planes' region (they lie within
  // `scale`); t from well below any distance up to `scale`.
  const double c[c_MaxUnknowns] = {0.0, 0.0, 0.0, 1.0};
  const double lo[c_MaxUnknowns] = {-2.0 * scale, -2.0 * scale, -2.0 * scale, -8.0 * scale};
  const double hi[c_MaxUnknowns] = {2.0 * scale, 2.0 * scale, 2.0 * scale, scale};
  double x[c_MaxUnknowns];
  std::vector<t_Row> work[c_MaxUnknowns - 1];
  if (!maximise(c_MaxUnknowns, c, rows.data(), rows.size(), lo, hi, scale, work, x)) {
    throw Errors::Fatal("LibOrn::Geometry::intersectHalfSpaces - no solution for %zu planes", planes.size());
  }
  centre = t_P3d(x[0], x[1], x[2]);
  radius = x[3];
  return radius > 1e-12 * scale;
}

// Solves m y = r (3 x 3) by elimination with partial pivoting; false when m
// is singular within rounding.
bool solve3(double m[3][3], double r[3], double y[3])
{
  double size = 0.0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      size = std::max(size, std::fabs(m[row][col]));
    }
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 3; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) {
        pivot = row;
      }
    }
    if (std::fabs(m[pivot][col]) <= 1e-12 * size) {
      return false;
    }
    std::swap(m[col], m[pivot]);
    std::swap(r[col], r[pivot]);
    for (int row = col + 1; row < 3; ++row) {
      const double f = m[row][col] / m[col][col];
      for (int k = col; k < 3; ++k) {
        m[row][k] -= f * m[col][k];
      }
      r[row] -= f * r[col];
    }
  }
  for (int row = 2; row >= 0; --row) {
    double s = r[row];
    for (int k = row + 1; k < 3; ++k) {
      s -= m[row][k] * y[k];
    }
    y[row] = s / m[row][row];
  }
  return true;
}

// The point on the three planes of `ids`, or else the point nearest (least
// squares) to all of them; `fallback` when their normals do not span space.
// Solved in the planes' own coordinates, so that a corner on planes through
// the origin has exact zeros.
t_P3d cornerOf(const std::vector<Plane<3, double>> &planes, const std::vector<int> &ids,
               const t_P3d &fallback)
{
  double m[3][3] = {}, r[3] = {}, y[3];
  if (ids.size() == 3) {
    for (int a = 0; a < 3; ++a) {
      const Plane<3, double> &p = planes[size_t(ids[size_t(a)])];
      for (int b = 0; b < 3; ++b) {
        m[a][b] = p.n.data()[b];
      }
      r[a] = p.d;
    }
  } else {
    for (int id : ids) {
      const Plane<3, double> &p = planes[size_t(id)];
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          m[a][b] += p.n.data()[a] * p.n.data()[b];
        }
        r[a] += p.n.data()[a] * p.d;
      }
    }
  }
  if (!solve3(m, r, y)) {
    return fallback;
  }
  return t_P3d(y[0], y[1], y[2]);
}

// Frees Qhull's state however the run ends.
struct t_QhullRun
{
  qhT *qh;
  ~t_QhullRun()
  {
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
  }
};

// Turns a face to run counter-clockwise seen from the front of its plane.
void orient(std::vector<int> &face, const std::vector<t_HalfSpaceCorner> &corners, const t_P3d &normal)
{
  if (face.empty()) {
    return;
  }
  const t_P3d &first = corners[size_t(face[0])].position;
  t_P3d area(0.0);
  for (size_t k = 1; k + 1 < face.size(); ++k) {
    area +=
        Math::cross(corners[size_t(face[k])].position - first, corners[size_t(face[k + 1])].position - first);
  }
  if (Math::dot(area, normal) < 0.0) {
    std::reverse(face.begin(), face.end());
  }
}

} // namespace

bool intersectHalfSpaces(const std::vector<Plane<3, double>> &planes, t_HalfSpaceIntersection &result)
{
  result.corners.clear();
  result.faces.assign(planes.size(), std::vector<int>());
  result.radius = 0.0;
  if (planes.size() > size_t(INT_MAX) / 3) {
    throw Errors::Fatal("LibOrn::Geometry::intersectHalfSpaces - %zu planes are more than can be taken",
                        planes.size());
  }
  double scale = 1.0;
  for (const Plane<3, double> &p : planes) {
    scale = std::max(scale, std::fabs(p.d));
  }
  t_P3d centre;
  double radius;
  if (planes.size() < 4 || !deepestPoint(planes, scale, centre, radius)) {
    return false;
  }
  result.radius = radius;
  // About the centre, the region is where p.y <= 1 for the dual point
  // p = -n / (n.centre - d) of each plane: its corners are the facets of
  // the dual points' hull, its faces the hull's vertices.
  std::vector<coordT> coords(planes.size() * 3);
  for (size_t i = 0; i < planes.size(); ++i) {
    const double h = std::max(Math::dot(planes[i].n, centre) - planes[i].d, 0.5 * radius);
    for (int k = 0; k < 3; ++k) {
      coords[i * 3 + size_t(k)] = -planes[i].n.data()[k] / h;
    }
  }
  std::lock_guard<std::mutex> lock(g_QhullLock);
  std::unique_ptr<qhT> state(new qhT);
  qhT *qh = state.get();
  qh_zero(qh, stderr);
  t_QhullRun run{qh};
  // Facets are merged where dual points are coplanar within rounding: a
  // corner where four or more planes meet stays one corner.
  char options[] = "qhull";
  if (qh_new_qhull(qh, 3, int(planes.size()), coords.data(), False, options, nullptr, stderr) != 0) {
    throw Errors::Fatal("LibOrn::Geometry::intersectHalfSpaces - Qhull could not resolve %zu planes",
                        planes.size());
  }
  facetT *facet;
  vertexT *vertex;
  std::vector<int> cornerOfFacet(size_t(qh->facet_id), -1);
  FORALLfacets
  {
    t_HalfSpaceCorner corner;
    vertexT **vertexp;
    FOREACHvertex_(facet->vertices)
    {
      corner.planes.push_back(qh_pointid(qh, vertex->point));
    }
    std::sort(corner.planes.begin(), corner.planes.end());
    // The facet n.p + offset = 0 (n outward) holds the dual points of the
    // planes through the corner centre - n / offset.
    if (facet->offset > -1e-300) {
      throw Errors::Fatal("LibOrn::Geometry::intersectHalfSpaces - the planes leave the region open");
    }
    const t_P3d dual(facet->normal[0], facet->normal[1], facet->normal[2]);
    corner.position = cornerOf(planes, corner.planes, centre - dual / facet->offset);
    cornerOfFacet[facet->id] = int(result.corners.size());
    result.corners.push_back(corner);
  }
  qh_vertexneighbors(qh);
  FORALLvertices
  {
    const int id = qh_pointid(qh, vertex->point);
    qh_order_vertexneighbors(qh, vertex);
    std::vector<int> &face = result.faces[size_t(id)];
    facetT *neighbor, **neighborp;
    FOREACHneighbor_(vertex)
    {
      face.push_back(cornerOfFacet[neighbor->id]);
    }
    orient(face, result.corners, planes[size_t(id)].n);
  }
  return true;
}

namespace {

// A cell of a grid of corners: the level of their distance from the origin
// and the cell's place in the grid of that level.
struct t_Cell
{
  int level;
  int64_t x, y, z;
  bool operator==(const t_Cell &o) const { return level == o.level && x == o.x && y == o.y && z == o.z; }
};

struct t_CellHash
{
  size_t operator()(const t_Cell &c) const
  {
    return size_t(c.level) * 2654435761u ^ size_t(c.x) * 73856093u ^ size_t(c.y) * 19349663u ^
           size_t(c.z) * 83492791u;
  }
};

int rootOf(std::vector<int> &parent, int i)
{
  while (parent[size_t(i)] != i) {
    parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    i = parent[size_t(i)];
  }
  return i;
}

double farthest(const t_P3d &q)
{
  return std::max(1.0, std::max(std::fabs(q.x), std::max(std::fabs(q.y), std::fabs(q.z))));
}

// One pass of weldCorners; false when no two corners were close.
bool weldOnce(const std::vector<Plane<3, double>> &planes, const t_Weld &weld, t_HalfSpaceIntersection &p)
{
  const size_t n = p.corners.size();
  auto tolerance = [&weld](double farthest) {
    return std::min(weld.limit, std::max(weld.absolute, weld.relative * farthest));
  };
  std::vector<int> parent(n);
  std::vector<double> reach(n);
  for (size_t i = 0; i < n; ++i) {
    parent[i] = int(i);
    reach[i] = farthest(p.corners[i].position);
  }
  bool joined = false;
  auto join = [&](size_t i, size_t j) {
    const double t = tolerance(std::max(reach[i], reach[j]));
    if (Math::sqLength(p.corners[j].position - p.corners[i].position) < t * t) {
      parent[size_t(rootOf(parent, int(j)))] = rootOf(parent, int(i));
      joined = true;
    }
  };
  // Brushes of a few sides are made by the thousand: their corners are
  // compared pair by pair.
  if (n <= 64) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        join(i, j);
      }
    }
  } else {
    // A corner whose largest coordinate (at least 1) lies in [2^L, 2^(L+1))
    // goes to the grid of level L, whose cells are twice as large as the
    // tolerance of any corner there (the tolerance grows with the
    // coordinate).  Two corners to merge are in the same or neighbouring
    // cells of the grid of the higher of their levels, theirs or the next.
    // (Clamped, so that level + 2 cannot overflow even for a corner at
    // infinity, which the planes never give.)
    auto levelOf = [](const t_P3d &q) { return std::min(std::ilogb(farthest(q)), 1100); };
    auto sizeOf = [&](int level) { return 2.0 * tolerance(std::ldexp(1.0, level + 1)); };
    auto cellOf = [&](const t_P3d &q, int level) {
      const double size = sizeOf(level);
      return t_Cell{level, int64_t(std::floor(q.x / size)), int64_t(std::floor(q.y / size)),
                    int64_t(std::floor(q.z / size))};
    };
    // Each cell heads a chain of its corners through `next`.
    std::unordered_map<t_Cell, int, t_CellHash> head;
    std::vector<int> next(n, -1);
    head.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const t_P3d &q = p.corners[i].position;
      int &first = head.emplace(cellOf(q, levelOf(q)), -1).first->second;
      next[i] = first;
      first = int(i);
    }
    for (size_t i = 0; i < n; ++i) {
      const t_P3d &q = p.corners[i].position;
      const int own = levelOf(q);
      // The next level only for a corner within a tolerance of it.
      const int top =
          farthest(q) + tolerance(std::ldexp(1.0, own + 2)) >= std::ldexp(1.0, own + 1) ? own + 1 : own;
      for (int level = own; level <= top; ++level) {
        // A partner is nearer than half a cell: it lies in this cell or in
        // the neighbours on the sides the corner is nearer to.
        const double size = sizeOf(level);
        const t_Cell c = cellOf(q, level);
        const int sx = q.x / size - std::floor(q.x / size) < 0.5 ? -1 : 1;
        const int sy = q.y / size - std::floor(q.y / size) < 0.5 ? -1 : 1;
        const int sz = q.z / size - std::floor(q.z / size) < 0.5 ? -1 : 1;
        for (int k = 0; k < 8; ++k) {
          const t_Cell key{level, c.x + (k & 1 ? sx : 0), c.y + (k & 2 ? sy : 0), c.z + (k & 4 ? sz : 0)};
          const auto at = head.find(key);
          for (int j = at == head.end() ? -1 : at->second; j >= 0; j = next[size_t(j)]) {
            if (size_t(j) != i) {
              join(i, size_t(j));
            }
          }
        }
      }
    }
  }
  if (!joined) {
    return false;
  }
  // One corner per group, in the order of their first members, placed from
  // the planes of the whole group.
  std::vector<int> index(n, -1);
  std::vector<t_HalfSpaceCorner> merged;
  merged.reserve(n);
  std::vector<int> members(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int root = rootOf(parent, int(i));
    if (index[size_t(root)] < 0) {
      index[size_t(root)] = int(merged.size());
      merged.push_back(t_HalfSpaceCorner{t_P3d(0.0), {}});
    }
    t_HalfSpaceCorner &m = merged[size_t(index[size_t(root)])];
    m.position += p.corners[i].position;
    m.planes.insert(m.planes.end(), p.corners[i].planes.begin(), p.corners[i].planes.end());
    ++members[size_t(index[size_t(root)])];
    index[i] = index[size_t(root)];
  }
  for (size_t k = 0; k < merged.size(); ++k) {
    t_HalfSpaceCorner &m = merged[k];
    m.position /= double(members[k]);
    if (members[k] > 1) {
      std::sort(m.planes.begin(), m.planes.end());
      m.planes.erase(std::unique(m.planes.begin(), m.planes.end()), m.planes.end());
      m.position = cornerOf(planes, m.planes, m.position);
    }
  }
  for (std::vector<int> &face : p.faces) {
    size_t kept = 0;
    for (int c : face) {
      const int w = index[size_t(c)];
      if (kept == 0 || face[kept - 1] != w) {
        face[kept++] = w;
      }
    }
    while (kept > 1 && face[0] == face[kept - 1]) {
      --kept;
    }
    face.resize(kept < 3 ? 0 : kept);
  }
  p.corners.swap(merged);
  return true;
}

} // namespace

void weldCorners(const std::vector<Plane<3, double>> &planes, const t_Weld &weld, t_HalfSpaceIntersection &p)
{
  if (!(weld.limit > 0.0)) {
    return;
  }
  // A merged corner moves to its planes' point, which may bring it near a
  // corner it was not near before: a few more passes settle it.
  for (int pass = 0; pass < 8 && weldOnce(planes, weld, p); ++pass) {
  }
}

} // namespace Geometry
} // namespace LibOrn
