#pragma once
// Three-dimensional Voronoi cells: one convex cell per site, clipped by the
// bisector plane of every other site.  Computed in double precision.
//
// Each face runs counter-clockwise seen from outside its cell.  A cell whose
// planes do not close it (a site on the hull of the set) keeps the faces it
// has, ending where the starting squares end: the square of a bisector is
// centred on the midpoint of its two sites and reaches far beyond the
// sites' box, so no face of a bounded cell is cut short.

#include "LibOrn/Math/Tuple.h"

#include <utility>
#include <vector>

class VorCell
{
public:
  typedef LibOrn::Math::Tuple<double, 3> t_Point;
  // Vertices of one face; at most c_MaxVertices of them.
  typedef std::vector<t_Point> t_Polygon;

  static const int c_MaxVertices = 48;

  struct t_Plane
  {
    t_Point n; // unit, from the cell's site towards the other site
    double d;  // the plane is dot(n, x) = d; the cell is on dot(n, x) <= d
  };

  struct t_Face
  {
    t_Polygon polygon;
    t_Plane plane;
    std::pair<int, int> sites; // lower index first
  };

  // Clips the cell by one bisector plane; centre is a point of the plane and
  // halfSize the half side of its starting square.  True when a face was
  // cut, removed or added.  Fatal "[voronoi3d] ..." when a face would need
  // more than c_MaxVertices vertices.
  bool addPlaneCCW(const t_Plane &plane, const t_Point &centre, double halfSize, std::pair<int, int> sites);
  // The greatest distance from p to a vertex; infinity while the faces do
  // not close the cell.
  double closedRadius(const t_Point &p) const;

  std::vector<t_Face> m_Faces;
};

class VorBuilder
{
public:
  typedef VorCell::t_Point t_Point;
  typedef std::pair<t_Point, t_Point> t_Edge;

  // Builds every cell.  Fatal "[voronoi3d] sites N and M are at the same
  // position" for repeated sites.  The bound of the work in force
  // (LibOrn::System::WorkBound) is checked between the cells and within a
  // cell that takes many sites.  The cost grows near n log n for sites
  // spread through a volume: a cell takes its nearest sites first and then
  // only those whose planes can reach it; a cell that stays open (a site on
  // the sites' hull) takes every site.
  explicit VorBuilder(const std::vector<t_Point> &sites);

  // Every distinct polygon side once (keyed by its midpoint in thousandths).
  void getEdges(std::vector<t_Edge> &edges) const;
  // Every face shared by two cells once, as the lower-numbered cell has it.
  void getFaces(std::vector<VorCell::t_Polygon> &faces) const;
  // One list of face polygons per site.
  void getCells(std::vector<std::vector<VorCell::t_Polygon>> &cells) const;

private:
  std::vector<VorCell> m_Cells;
};
