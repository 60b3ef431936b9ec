/*
 * Triangulates points with CGAL and copies the finite faces into plain cells. setVertices does all
 * the work in one call: it checks and deduplicates the points, inserts them, numbers the faces and
 * copies them. The triangulation itself is dropped at the end, so the accessors read m_Cells
 * alone.
 */
#include "libfdm/cavities/CavityDelaunay.h"

#include "LibOrn/Errors/Fatal.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <map>
#include <utility>

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel t_Kernel;
typedef CGAL::Triangulation_vertex_base_with_info_2<int, t_Kernel> t_VertexBase;
typedef CGAL::Triangulation_face_base_with_info_2<int, t_Kernel> t_FaceBase;
typedef CGAL::Triangulation_data_structure_2<t_VertexBase, t_FaceBase> t_Tds;
typedef CGAL::Delaunay_triangulation_2<t_Kernel, t_Tds> t_Delaunay;

} // namespace

CavityDelaunay::CavityDelaunay() = default;
CavityDelaunay::~CavityDelaunay() = default;

void CavityDelaunay::setVertices(const std::vector<v2d> &points)
{
  m_Cells.clear();
  std::vector<std::pair<t_Kernel::Point_2, int>> unique;
  std::map<std::pair<double, double>, int> seen;
  for (size_t i = 0; i < points.size(); ++i) {
    const v2d &p = points[i];
    // This check must come before the map, as a NaN breaks the ordering of its keys.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
      throw LibOrn::Errors::Fatal("point %d (%g, %g) is not finite", int(i), p[0], p[1]);
    }
    // Only the first of equal points gets in: for A, B, A the cells can name 0 and 1, never 2.
    if (seen.emplace(std::make_pair(p[0], p[1]), int(i)).second) {
      unique.emplace_back(t_Kernel::Point_2(p[0], p[1]), int(i));
    }
  }
  t_Delaunay tri;
  tri.insert(unique.begin(), unique.end());
  if (tri.dimension() < 2) {
    return;
  }
  int next = 0;
  // Numbering needs its own pass, because each cell then reads the numbers of its neighbours.
  for (auto f = tri.finite_faces_begin(); f != tri.finite_faces_end(); ++f) {
    f->info() = next++;
  }
  m_Cells.resize(size_t(next));
  for (auto f = tri.finite_faces_begin(); f != tri.finite_faces_end(); ++f) {
    t_Cell &c = m_Cells[size_t(f->info())];
    for (int l = 0; l < 3; ++l) {
      c.vertices[size_t(l)] = f->vertex(l)->info();
      const auto nb = f->neighbor(l);
      c.adjacent[size_t(l)] = tri.is_infinite(nb) ? -1 : nb->info();
    }
    const t_Kernel::Point_2 cc =
        CGAL::circumcenter(f->vertex(0)->point(), f->vertex(1)->point(), f->vertex(2)->point());
    c.centre = v2d(cc.x(), cc.y());
  }
}
