#pragma once
// Facets of a triangle mesh that meet other facets away from the corners
// and edges they share: a mesh with such pairs is self-intersecting, and
// printers' slicers mend or refuse it.  Dual contouring looks for them after
// placing its vertices and pulls the vertices of such facets back until no
// pair is left.
//
// Near misses count as meetings: two facets closer than the tolerance are
// reported, so that the rounding of positions written later (scaling,
// translation, single precision) cannot turn a reported near miss into a
// crossing.

#include "LibOrn/Math/Tuple.h"

#include <vector>

namespace FacetCrossings {

typedef LibOrn::Math::Tuple<float, 3> t_Point;
typedef LibOrn::Math::Tuple<unsigned int, 3> t_Facet;

// Flags (1) every facet that comes within `tolerance` of another facet,
// looking only at pairs in which at least one facet is flagged in `suspects`
// (one flag per facet; an empty vector suspects every facet).  Facets that
// share an edge are never compared; facets that share one corner meet when
// the edge opposite that corner in one comes within the tolerance of the
// other.  Facets of zero area are skipped.  Positions and tolerance are in
// any one unit; the facets' indices must lie within `points`.  The work is
// near linear in the number of facets: a uniform grid of cells of
// `cellSize` (about the length of the longest facet edge) sorts them.
std::vector<char> crossingFacets(const std::vector<t_Point> &points, const std::vector<t_Facet> &facets,
                                 const std::vector<char> &suspects, double tolerance, double cellSize);

} // namespace FacetCrossings
