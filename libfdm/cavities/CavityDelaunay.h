#pragma once
// A 2D Delaunay triangulation of points, as the medial-axis builder of the
// cavities reads it: finite cells numbered 0..n-1, each with its three
// point indices, the cell across each local edge l (the edge joining the
// cell's vertices (l + 1) mod 3 and (l + 2) mod 3) or "infinite" for a
// convex-hull edge, and its circumcentre.  Points that coincide are
// triangulated once, under the smallest index of the group.  The library
// behind it stays inside the .cpp.

#include "LibOrn/Math/Tuple.h"

#include <array>
#include <memory>
#include <vector>

class CavityDelaunay
{
public:
  typedef LibOrn::Math::Tuple<double, 2> v2d;

  CavityDelaunay();
  ~CavityDelaunay();
  CavityDelaunay(const CavityDelaunay &) = delete;
  CavityDelaunay &operator=(const CavityDelaunay &) = delete;

  // Replaces the triangulation by that of `points` (finite coordinates;
  // a NaN or infinite one throws LibOrn::Errors::Fatal).  Fewer than three
  // points, or all on one line, give no cell.
  void setVertices(const std::vector<v2d> &points);

  int numFiniteCells() const { return int(m_Cells.size()); }
  // Point index of local vertex lv (0..2) of finite cell c.
  int cellVertex(int c, int lv) const { return m_Cells[size_t(c)].vertices[size_t(lv)]; }
  // The finite cell across local edge l of cell c, -1 when that side is
  // outside the convex hull.
  int cellAdjacent(int c, int l) const { return m_Cells[size_t(c)].adjacent[size_t(l)]; }
  bool isInfinite(int cell) const { return cell < 0; }
  v2d circumcentre(int c) const { return m_Cells[size_t(c)].centre; }

private:
  struct t_Cell
  {
    std::array<int, 3> vertices;
    std::array<int, 3> adjacent;
    v2d centre;
  };
  std::vector<t_Cell> m_Cells;
};
