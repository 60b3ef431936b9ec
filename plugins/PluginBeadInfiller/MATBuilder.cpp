/*
 * Builds the medial-axis graph from a Voronoi diagram of the contour sides. Marking spreads inside
 * and outside colours over the diagram, and the graph vertices are then made from those not
 * coloured outside, so marking has to come first. A second pass adds the half-edges and pairs the
 * twins, which needs all vertices to exist, and the apex split comes last because it follows
 * twins. The real-valued form rounds and simplifies its input, then hands over to the integer one.
 */
#include "plugins/PluginBeadInfiller/MATBuilder.h"

#include <boost/polygon/voronoi.hpp>

#include <cstdint>
#include <deque>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

// 32 bits wide because that is the integer input Boost's default Voronoi builder takes.
struct VPoint
{
  int32_t x, y;
};

struct Segment
{
  VPoint p0, p1;
};

} // namespace

namespace boost {
namespace polygon {
// These specialisations let Boost.Polygon read the two structs above directly. They must be
// declared before construct_voronoi is instantiated.
template <> struct geometry_concept<VPoint>
{
  typedef point_concept type;
};
template <> struct point_traits<VPoint>
{
  typedef int32_t coordinate_type;
  static coordinate_type get(const VPoint &p, orientation_2d o) { return o == HORIZONTAL ? p.x : p.y; }
};
template <> struct geometry_concept<Segment>
{
  typedef segment_concept type;
};
template <> struct segment_traits<Segment>
{
  typedef int32_t coordinate_type;
  typedef VPoint point_type;
  static point_type get(const Segment &s, direction_1d d) { return d.to_int() ? s.p1 : s.p0; }
};
} // namespace polygon
} // namespace boost

namespace {

typedef boost::polygon::voronoi_diagram<double> VD;
// Boost creates vertices with colour 0, so they all start as c_Unmarked without a pass to reset
// them.
const VD::vertex_type::color_type c_Unmarked = 0, c_Inside = 2, c_Outside = 3;

bool fits32(ClipperLib::cInt v)
{
  return v >= ClipperLib::cInt(std::numeric_limits<int32_t>::min()) &&
         v <= ClipperLib::cInt(std::numeric_limits<int32_t>::max());
}

VD::vertex_type::color_type other(VD::vertex_type::color_type m)
{
  return m == c_Inside ? c_Outside : c_Inside;
}

const Segment &segmentOf(const std::vector<Segment> &segs, const VD::cell_type *c)
{
  // Only segments are given to the builder, so the source index is directly an index into segs.
  return segs[c->source_index()];
}

// The site of a cell, in graph units.
Site siteOf(const std::vector<Segment> &segs, const VD::cell_type *c, double scale, bool &isPoint)
{
  const Segment &s = segmentOf(segs, c);
  Site site;
  isPoint = c->contains_point();
  if (isPoint) {
    // A point cell still names a segment as its source; the category tells which end of it is
    // meant.
    const VPoint &p = c->source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT ? s.p1 : s.p0;
    site.p0 = V2(scale * p.x, scale * p.y);
  } else {
    site.p0 = V2(scale * s.p0.x, scale * s.p0.y);
    site.p1 = V2(scale * s.p1.x, scale * s.p1.y);
  }
  return site;
}

[[noreturn]] void inconsistent(const char *message, const char *text)
{
  std::cerr << text;
  std::cerr.flush();
  throw VWCInconsistency{message};
}

// Inside/outside marks of the diagram vertices; false when no vertex has an
// edge to infinity.
bool markVertices(const VD &vd, const std::vector<Segment> &segs)
{
  const VD::vertex_type *start = nullptr;
  for (const VD::vertex_type &v : vd.vertices()) {
    const VD::edge_type *e = v.incident_edge();
    do {
      if (e->vertex0() == nullptr || e->vertex1() == nullptr) {
        start = &v;
        // Infinity counts as outside. A primary edge joins vertices of the same side and a
        // secondary edge switches sides, the rule the walk below also applies.
        v.color(e->is_primary() ? c_Outside : c_Inside);
        break;
      }
      e = e->rot_next();
    } while (e != v.incident_edge());
    if (start != nullptr) {
      break;
    }
  }
  if (start == nullptr) {
    return false;
  }
  std::deque<const VD::vertex_type *> stack{start};
  while (!stack.empty()) {
    const VD::vertex_type *c = stack.back();
    stack.pop_back();
    int secondary = 0;
    bool corner = false;
    const VD::edge_type *e = c->incident_edge();
    do {
      secondary += e->is_secondary();
      const Segment &s = segmentOf(segs, e->cell());
      // Exact comparison: the vertex counts as a corner only if it sits precisely on an end of a
      // segment generating one of its cells.
      corner = corner || (c->x() == double(s.p0.x) && c->y() == double(s.p0.y)) ||
               (c->x() == double(s.p1.x) && c->y() == double(s.p1.y));
      e = e->rot_next();
    } while (e != c->incident_edge());
    // The ordinary case: each uncoloured neighbour gets its colour from c through the edge between
    // them. Colouring before pushing puts a vertex on the stack only once.
    if (secondary > 0 || !corner) {
      e = c->incident_edge();
      do {
        const VD::vertex_type *w = e->vertex1();
        if (w == c) {
          inconsistent("SELF-LOOP ERROR", "SELF-LOOP ERROR");
        }
        if (w != nullptr && w->color() == c_Unmarked) {
          w->color(e->is_primary() ? c->color() : other(c->color()));
          stack.push_back(w);
        }
        e = e->rot_next();
      } while (e != c->incident_edge());
      continue;
    }
    // A corner with primary edges only, where the sides alternate on the way round. The corner
    // itself is coloured inside, so it stays in the graph.
    c->color(c_Inside);
    const VD::edge_type *from = nullptr;
    e = c->incident_edge();
    do {
      if (e->vertex1() != nullptr && e->vertex1()->color() != c_Unmarked) {
        from = e;
        break;
      }
      e = e->rot_next();
    } while (e != c->incident_edge());
    if (from == nullptr) {
      continue; // nothing around the corner to start the alternation from
    }
    // Starts from a neighbour that already has a colour. If that one is outside, the following
    // edges lead inside, outside, inside and so on.
    VD::vertex_type::color_type expected = other(from->vertex1()->color());
    for (e = from->rot_next(); e != from; e = e->rot_next()) {
      const VD::vertex_type *w = e->vertex1();
      if (w != nullptr && w->color() == c_Unmarked) {
        w->color(expected);
        stack.push_back(w);
      }
      // Flips for each edge, including those to infinity or to a coloured neighbour; skipping one
      // would shift the alternation.
      expected = other(expected);
    }
  }
  return true;
}

} // namespace

MATBuildResult buildMATGraphWithBOOST(MATGraph &graph,
                                      const std::vector<std::vector<ClipperLib::IntPoint>> &contours,
                                      double scale)
{
  std::vector<Segment> segs;
  for (const auto &c : contours) {
    if (c.size() < 3) {
      continue;
    }
    for (const ClipperLib::IntPoint &p : c) {
      // Checked before the narrowing casts below and before the graph is touched, so a refusal
      // leaves it unchanged.
      if (!fits32(p.X) || !fits32(p.Y)) {
        return MATBuildResult::CoordinatesTooLarge;
      }
    }
    for (size_t i = 0; i < c.size(); ++i) {
      // Index 0 pairs with the last point, which closes the contour: four distinct points give
      // four sides, the first running from point 3 to point 0.
      const ClipperLib::IntPoint &a = c[i == 0 ? c.size() - 1 : i - 1], &b = c[i];
      if (a.X == b.X && a.Y == b.Y) {
        continue; // a repeated point is no side
      }
      segs.push_back(Segment{VPoint{int32_t(a.X), int32_t(a.Y)}, VPoint{int32_t(b.X), int32_t(b.Y)}});
    }
  }
  if (segs.empty()) {
    return MATBuildResult::NoContour;
  }
  VD vd;
  boost::polygon::construct_voronoi(segs.begin(), segs.end(), &vd);
  if (!markVertices(vd, segs)) {
    return MATBuildResult::NoInfiniteEdge;
  }
  // The stored pointers stay valid while vertices are added, since the graph keeps its vertices in
  // a list.
  std::unordered_map<const VD::vertex_type *, MATvert *> made;
  for (const VD::vertex_type &v : vd.vertices()) {
    if (v.color() == c_Outside) {
      continue;
    }
    graph.vertices.emplace_back();
    MATvert &m = graph.vertices.back();
    m.disk.center = V2(scale * v.x(), scale * v.y());
    bool found = false;
    const VD::edge_type *e = v.incident_edge();
    do {
      const VD::cell_type *cell = e->cell();
      // A Voronoi vertex is equally far from all its generating sites, so one is enough for the
      // radius. A point site is preferred because its distance is direct; without one, the
      // distance to a segment's line is used.
      if (cell->contains_point()) {
        bool isPoint = false;
        m.disk.radius = (m.disk.center - siteOf(segs, cell, scale, isPoint).p0).length();
        found = true;
        break;
      }
      e = e->rot_next();
    } while (e != v.incident_edge());
    if (!found) {
      const Segment &s = segmentOf(segs, v.incident_edge()->cell());
      const V2 a(scale * s.p0.x, scale * s.p0.y), b(scale * s.p1.x, scale * s.p1.y);
      m.disk.radius = Utils::distanceToLine(m.disk.center, a, b - a);
    }
    made[&v] = &m;
  }
  // Half-edges that already have a twin. It keeps two parallel edges between the same vertices
  // from claiming the same partner.
  std::unordered_set<const MATedge *> paired;
  for (const VD::vertex_type &v : vd.vertices()) {
    auto mv = made.find(&v);
    if (mv == made.end()) {
      continue;
    }
    const VD::edge_type *e = v.incident_edge();
    do {
      auto mw = e->vertex1() == nullptr ? made.end() : made.find(e->vertex1());
      if (e->is_primary() && mw != made.end()) {
        MATvert *V = mv->second, *W = mw->second;
        MATedge h;
        h.target = W;
        // The half-edge holds the site across from its own cell, so it and its twin together hold
        // both generators.
        h.site = siteOf(segs, e->twin()->cell(), scale, h.siteIsPoint);
        const bool p1 = e->cell()->contains_point(), p2 = e->twin()->cell()->contains_point();
        // 2 for two points and 0 for two segments, both straight; 1 for a point and a segment,
        // whose bisector is a parabola.
        h.kind = p1 && p2 ? 2 : (!p1 && !p2 ? 0 : 1);
        // rot_next goes counterclockwise, so appending gives the edge list the angular order that
        // ccw and cw depend on.
        V->edges.push_back(h);
        const EdgeIt nh = std::prev(V->edges.end());
        // An empty list means W's turn has not come; the link is made when it does. A filled list
        // must already hold the partner.
        if (!W->edges.empty()) {
          bool found = false;
          for (EdgeIt f = W->edges.begin(); f != W->edges.end(); ++f) {
            if (f->target == V && paired.count(&*f) == 0) {
              f->twin = nh;
              nh->twin = f;
              paired.insert(&*f);
              paired.insert(&*nh);
              found = true;
              break;
            }
          }
          if (!found) {
            inconsistent("TWIN NOT FOUND !", "TWIN NOT FOUND !\n");
          }
        }
      }
      e = e->rot_next();
    } while (e != v.incident_edge());
  }
  graph.splitApexes();
  return MATBuildResult::Built;
}

MATBuildResult buildMATGraphWithBOOST(MATGraph &graph, const std::vector<std::vector<V2>> &contours,
                                      double scale)
{
  ClipperLib::Paths ints;
  for (const auto &c : contours) {
    if (c.size() < 3) {
      continue;
    }
    ClipperLib::Path p;
    for (const V2 &q : c) {
      const double x = std::round(scale * q.x), y = std::round(scale * q.y);
      // Written as negated comparisons so that NaN is refused too. At scale 1000 an input of
      // 3000000 becomes 3e9, above 2147483647, and is refused.
      if (!(std::fabs(x) <= double(std::numeric_limits<int32_t>::max())) ||
          !(std::fabs(y) <= double(std::numeric_limits<int32_t>::max()))) {
        return MATBuildResult::CoordinatesTooLarge;
      }
      p.push_back(ClipperLib::IntPoint(ClipperLib::cInt(x), ClipperLib::cInt(y), 0));
    }
    ints.push_back(p);
  }
  // Boost needs segments that meet only at their ends, so crossings within and between contours
  // are resolved here.
  ClipperLib::SimplifyPolygons(ints, ClipperLib::pftEvenOdd);
  return buildMATGraphWithBOOST(graph, ints, 1.0 / scale);
}
