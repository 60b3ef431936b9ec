#include "libcsg/FacetCrossings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace FacetCrossings {

namespace {

typedef LibOrn::Math::Tuple<double, 3> t_D;

t_D toDouble(const t_Point &p)
{
  return t_D(p.x, p.y, p.z);
}

double dot(const t_D &a, const t_D &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

t_D cross(const t_D &a, const t_D &b)
{
  return t_D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A facet thickened by the tolerance: the slab around its plane cut by the
// three planes through its edges, each pushed out by the tolerance.  The
// points within the tolerance of the facet all lie inside.
struct t_Prism
{
  t_D normal[5];
  double limit[5];
};

bool prismOf(const t_D (&p)[3], double tolerance, t_Prism &prism)
{
  t_D n = cross(p[1] - p[0], p[2] - p[0]);
  const double length = std::sqrt(dot(n, n));
  if (!(length > 0.0)) {
    return false;
  }
  n = n / length;
  prism.normal[0] = n;
  prism.limit[0] = dot(n, p[0]) + tolerance;
  prism.normal[1] = n * -1.0;
  prism.limit[1] = -dot(n, p[0]) + tolerance;
  for (int k = 0; k < 3; ++k) {
    const t_D &a = p[k], &b = p[(k + 1) % 3];
    t_D out = cross(b - a, n); // the third corner lies on its negative side
    out = out / std::sqrt(dot(out, out));
    prism.normal[2 + k] = out;
    prism.limit[2 + k] = dot(out, a) + tolerance;
  }
  return true;
}

// Whether some point of the segment from p to q lies inside the prism:
// the segment clipped by each of its five half-spaces keeps a piece.
bool segmentEntersPrism(const t_D &p, const t_D &q, const t_Prism &prism)
{
  const t_D d = q - p;
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 5; ++k) {
    const double start = dot(prism.normal[k], p) - prism.limit[k];
    const double rate = dot(prism.normal[k], d);
    if (rate == 0.0) {
      if (start > 0.0) {
        return false;
      }
      continue;
    }
    const double t = -start / rate;
    if (rate > 0.0) {
      t1 = std::min(t1, t);
    } else {
      t0 = std::max(t0, t);
    }
    if (t0 > t1) {
      return false;
    }
  }
  return true;
}

struct t_Mesh
{
  const std::vector<t_Point> &points;
  const std::vector<t_Facet> &facets;
  std::vector<t_Prism> prisms;
  std::vector<char> flat; // zero area: never compared

  t_D corner(unsigned f, int k) const { return toDouble(points[facets[f][k]]); }
};

// Whether facets f and g meet away from what they share.
bool facetsMeet(const t_Mesh &mesh, unsigned f, unsigned g)
{
  const t_Facet &a = mesh.facets[f], &b = mesh.facets[g];
  int shared = 0, aAt = 0, bAt = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (a[i] == b[j]) {
        ++shared;
        aAt = i;
        bAt = j;
      }
    }
  }
  if (shared >= 2) {
    return false;
  }
  if (shared == 1) {
    // Near the common corner the facets touch by construction; away from it
    // they meet only where the edge opposite that corner of one reaches the
    // other.
    return segmentEntersPrism(mesh.corner(f, (aAt + 1) % 3), mesh.corner(f, (aAt + 2) % 3), mesh.prisms[g]) ||
           segmentEntersPrism(mesh.corner(g, (bAt + 1) % 3), mesh.corner(g, (bAt + 2) % 3), mesh.prisms[f]);
  }
  // Two facets closer than the tolerance have a corner or an edge point of
  // one within the tolerance of the other.
  for (int k = 0; k < 3; ++k) {
    if (segmentEntersPrism(mesh.corner(f, k), mesh.corner(f, (k + 1) % 3), mesh.prisms[g]) ||
        segmentEntersPrism(mesh.corner(g, k), mesh.corner(g, (k + 1) % 3), mesh.prisms[f])) {
      return true;
    }
  }
  return false;
}

// Cells of the grid: 21 bits per axis, packed.
const int64_t c_CellMask = (int64_t(1) << 21) - 1;

uint64_t cellKey(int64_t x, int64_t y, int64_t z)
{
  return (uint64_t(x & c_CellMask) << 42) | (uint64_t(y & c_CellMask) << 21) | uint64_t(z & c_CellMask);
}

} // namespace

std::vector<char> crossingFacets(const std::vector<t_Point> &points, const std::vector<t_Facet> &facets,
                                 const std::vector<char> &suspects, double tolerance, double cellSize)
{
  std::vector<char> flagged(facets.size(), 0);
  if (facets.empty()) {
    return flagged;
  }
  t_Mesh mesh{points, facets, std::vector<t_Prism>(facets.size()), std::vector<char>(facets.size(), 0)};
  std::vector<t_D> lo(facets.size()), hi(facets.size());
  t_D origin(1e300, 1e300, 1e300);
  for (unsigned f = 0; f < facets.size(); ++f) {
    t_D p[3] = {mesh.corner(f, 0), mesh.corner(f, 1), mesh.corner(f, 2)};
    mesh.flat[f] = prismOf(p, tolerance, mesh.prisms[f]) ? 0 : 1;
    for (int a = 0; a < 3; ++a) {
      lo[f][a] = std::min(p[0][a], std::min(p[1][a], p[2][a])) - tolerance;
      hi[f][a] = std::max(p[0][a], std::max(p[1][a], p[2][a])) + tolerance;
      origin[a] = std::min(origin[a], lo[f][a]);
    }
  }
  const double size = cellSize > 0.0 ? cellSize : 1.0;
  auto cellOf = [&](double v, int a) { return int64_t(std::floor((v - origin[a]) / size)); };
  // (cell, facet) for every cell that a facet's box covers, grouped by cell.
  std::vector<std::pair<uint64_t, unsigned>> entries;
  entries.reserve(facets.size() * 4);
  for (unsigned f = 0; f < facets.size(); ++f) {
    if (mesh.flat[f]) {
      continue;
    }
    for (int64_t x = cellOf(lo[f].x, 0); x <= cellOf(hi[f].x, 0); ++x) {
      for (int64_t y = cellOf(lo[f].y, 1); y <= cellOf(hi[f].y, 1); ++y) {
        for (int64_t z = cellOf(lo[f].z, 2); z <= cellOf(hi[f].z, 2); ++z) {
          entries.push_back(std::make_pair(cellKey(x, y, z), f));
        }
      }
    }
  }
  std::sort(entries.begin(), entries.end());
  auto suspect = [&suspects](unsigned f) { return suspects.empty() || suspects[f] != 0; };
  for (size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
    const uint64_t key = entries[begin].first;
    while (end < entries.size() && entries[end].first == key) {
      ++end;
    }
    for (size_t i = begin; i < end; ++i) {
      for (size_t j = i + 1; j < end; ++j) {
        const unsigned f = entries[i].second, g = entries[j].second;
        if (!suspect(f) && !suspect(g)) {
          continue;
        }
        bool overlap = true;
        int64_t first[3];
        for (int a = 0; a < 3; ++a) {
          overlap = overlap && lo[f][a] <= hi[g][a] && lo[g][a] <= hi[f][a];
          first[a] = cellOf(std::max(lo[f][a], lo[g][a]), a);
        }
        // Each pair is weighed once, in the first cell both boxes cover.
        if (overlap && cellKey(first[0], first[1], first[2]) == key && facetsMeet(mesh, f, g)) {
          flagged[f] = flagged[g] = 1;
        }
      }
    }
  }
  return flagged;
}

} // namespace FacetCrossings
