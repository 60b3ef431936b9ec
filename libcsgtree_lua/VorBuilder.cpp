#include "libcsgtree_lua/VorBuilder.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

using LibOrn::Math::cross;
using LibOrn::Math::dot;
using LibOrn::Math::length;

namespace {

const double c_OnPlane = 1e-9;

enum e_Side
{
  e_InPlane,
  e_Front,
  e_Behind,
  e_Straddles
};

// Keeps the part of the polygon behind the plane (dot(n, x) <= d), in
// order; says where the polygon was.
e_Side clipBehind(VorCell::t_Polygon &poly, const VorCell::t_Plane &plane)
{
  std::vector<double> dist(poly.size());
  bool front = false, behind = false;
  for (size_t i = 0; i < poly.size(); ++i) {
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
  VorCell::t_Polygon kept;
  for (size_t i = 0; i < poly.size(); ++i) {
    const size_t j = (i + 1) % poly.size();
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

void VorCell::addPlaneCCW(const t_Plane &plane, const t_Point &centre, double halfSize,
                          std::pair<int, int> sites)
{
  for (size_t f = 0; f < m_Faces.size();) {
    if (clipBehind(m_Faces[f].polygon, plane) == e_Front) {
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
      return;
    }
  }
  if (square.size() >= 3) {
    m_Faces.push_back(t_Face{square, plane, sites});
  }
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
  // Every face of a closed cell lies within a few box diagonals of the
  // midpoint of its sites.
  const double halfSize = 8.0 * length(hi - lo) + 1.0;
  m_Cells.resize(sites.size());
  std::vector<int> order(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    // Nearest sites first: they close the cell soonest, and once it is
    // closed no site beyond twice its radius can cut it.
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> dist(sites.size());
    for (size_t j = 0; j < sites.size(); ++j) {
      dist[j] = length(sites[j] - sites[i]);
    }
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });
    double radius = std::numeric_limits<double>::infinity();
    for (int j : order) {
      if (size_t(j) == i) {
        continue;
      }
      if (!(dist[j] > 0.0)) {
        throw LibOrn::Errors::Fatal("[voronoi3d] sites %d and %d are at the same position",
                                    int(std::min<size_t>(i, j)), int(std::max<size_t>(i, j)));
      }
      if (dist[j] > 2.0 * radius * (1.0 + 1e-9)) {
        break;
      }
      const t_Point n = (sites[j] - sites[i]) / dist[j];
      const t_Point mid = (sites[i] + sites[j]) * 0.5;
      m_Cells[i].addPlaneCCW(VorCell::t_Plane{n, dot(n, mid)}, mid, halfSize,
                             {std::min(int(i), j), std::max(int(i), j)});
      radius = m_Cells[i].closedRadius(sites[i]);
    }
    std::sort(m_Cells[i].m_Faces.begin(), m_Cells[i].m_Faces.end(),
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
