// Travel planning: the obstacles of a slice, the router that leads travels
// around perimeters, the retraction rule and delayed travels.

#include "libfdm/TravelPlanner.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Geometry/Contour.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

using LibOrn::Memory::Pointer::AutoPtr;

bool intersect_all_but_inner(void *segmentRef)
{
  return static_cast<const TravelPlanner::TravelData::t_SegmentRef *>(segmentRef)->set != 1;
}

const t_RetractParameters::t_Slice &t_RetractParameters::at(int slice) const
{
  orn_assert(slice > -1 && slice < int(slices.size()));
  return slices[size_t(slice)];
}

bool shouldRetract(const t_RetractParameters &m, int slice,
                   const std::vector<LibOrn::Math::Tuple<int, 2>> &pts, bool crossed, const CurrentPos &from,
                   LibOrn::Math::Tuple<int, 2> to, PathType type)
{
  const t_RetractParameters::t_Slice &here = m.at(slice);
  const double L = here.maxLengthWithoutRetractMM;
  const double xy = double(m.xyMMPerInt);
  const double len = PathTools::lengthOfPath(pts);
  if (crossed) {
    if ((from.type & e_Bridge) != 0 && (type & e_Bridge) != 0) {
      return false;
    }
    return len >= double(m.noRetractBelowLengthMM) / xy;
  }
  if (from.slice != slice && (from.type & e_Perimeter) != 0) {
    return true;
  }
  if ((from.type & e_Support) != 0 && (type & e_Support) != 0) {
    if (len > L / xy) {
      return here.supportRetract;
    }
    return false;
  }
  return len > L / xy;
}

t_TravelParameters travelParameters(const MetricsFDM &settings, const SlicingPlan &plan,
                                    float maxNozzleDiameter, int routerExpansionLimit)
{
  t_TravelParameters p;
  p.maxNozzleDiameter = maxNozzleDiameter;
  p.routerExpansionLimit = routerExpansionLimit;
  p.travelStraight = settings.travel_straight;
  p.enableZLift = settings.enable_z_lift;
  t_RetractParameters &r = p.retract;
  r.xyMMPerInt = settings.xy_mm_per_int;
  r.noRetractBelowLengthMM = settings.travel_no_retract_below_length;
  const EnumerableSettings::t_setting_nfo *maxLength =
      settings.findSetting("travel_max_length_without_retract");
  const EnumerableSettings::t_setting_nfo *support = settings.findSetting("support_retract");
  orn_assert(maxLength != nullptr);
  orn_assert(support != nullptr);
  r.slices.resize(plan.m_Slices.size());
  for (size_t i = 0; i < plan.m_Slices.size(); ++i) {
    const double z = (plan.m_Slices[i].bottom + plan.m_Slices[i].top) * 0.5;
    r.slices[i].maxLengthWithoutRetractMM = EnumerableSettings::valueAtHeight(z, *maxLength);
    r.slices[i].supportRetract = EnumerableSettings::valueAtHeight(z, *support) != 0.0;
  }
  return p;
}

void TravelPlanner::buildTravelData(const t_TreePtr &tree, const ClipperLib::Paths &topCovers,
                                    TravelData &td) const
{
  const float w = m_Params.maxNozzleDiameter;
  for (ClipperLib::Paths &c : td.contours) {
    c.clear();
  }
  // Set 0 keeps every vertex of the perimeters (only exactly collinear ones
  // go): simplified by a quarter nozzle, an outline lets travels clip the
  // printed perimeter between its kept vertices without the router noticing.
  // The offsets that travels walk along are made from outlines simplified
  // by a quarter nozzle, which keeps them a quarter nozzle or more off the
  // perimeters and leaves the router few vertices to walk.
  std::vector<v2i> ring, simple;
  ClipperLib::Paths coarse;
  for (const t_TreePtr &group : tree->children) {
    for (const t_TreePtr &node : group->children) {
      for (const t_PathPtr &p : node->paths) {
        if ((p->m_PathType & e_Perimeter) == 0) {
          continue;
        }
        ring = p->outline();
        if (ring.size() > 1 && ring.front() == ring.back()) {
          ring.pop_back();
        }
        LibOrn::Geometry::Contour::simplifyDP(ring, simple, 0.0f);
        td.contours[0].emplace_back();
        for (const v2i &v : simple) {
          td.contours[0].back().push_back(ClipperLib::IntPoint(v.x, v.y, 0));
        }
        LibOrn::Geometry::Contour::simplifyDP(ring, simple, 0.25f * w);
        coarse.emplace_back();
        for (const v2i &v : simple) {
          coarse.back().push_back(ClipperLib::IntPoint(v.x, v.y, 0));
        }
      }
    }
  }
  PathTools::pathoffset(coarse, -0.75f * w, td.contours[1], ClipperLib::jtMiter, 0.25);
  PathTools::pathoffset(coarse, 2.0f * w, td.contours[2], ClipperLib::jtMiter, 0.25);
  td.contours[3] = topCovers;
  size_t count = 0;
  for (const ClipperLib::Paths &set : td.contours) {
    for (const ClipperLib::Path &p : set) {
      count += p.size();
    }
  }
  td.segments.assign(count, TravelData::t_SegmentRef());
  td.tree = SegmentTree();
  td.tree.reserveSegments(count);
  size_t k = 0;
  for (int s = 0; s < 4; ++s) {
    const ClipperLib::Paths &set = td.contours[s];
    td.firstSegment[s].assign(set.size(), 0);
    for (int j = 0; j < int(set.size()); ++j) {
      const ClipperLib::Path &p = set[size_t(j)];
      td.firstSegment[s][size_t(j)] = k;
      for (int i = 0; i < int(p.size()); ++i, ++k) {
        TravelData::t_SegmentRef &ref = td.segments[k];
        ref.set = s;
        ref.path = j;
        ref.vertex = i;
        const ClipperLib::IntPoint &a = p[size_t(i)], &b = p[size_t(i + 1) % p.size()];
        td.tree.insertSegment(v2i(int(a.X), int(a.Y)), v2i(int(b.X), int(b.Y)), &ref);
      }
    }
  }
}

namespace {

typedef LibOrn::Math::Tuple<int, 2> t_RoutePoint;
typedef LibOrn::Math::Tuple<double, 2> v2d;

// A node of the travel search: a polygon vertex of the obstacles, reached
// either at the vertex itself (walking along the polygon) or at a point of
// the edge that starts there (where a ray met it).
struct t_RouteNode
{
  int set = -1, path = -1, vertex = -1;
  bool atVertex = false;
};

uint64_t routeKey(const t_RouteNode &n)
{
  return (uint64_t(uint32_t(n.set) & 3u) << 62) | (uint64_t(n.atVertex ? 1 : 0) << 61) |
         (uint64_t(uint32_t(n.path) & 0x1FFFFFFFu) << 32) | uint64_t(uint32_t(n.vertex));
}

const uint64_t c_RouteStart = ~uint64_t(0);
const uint64_t c_RouteGoal = ~uint64_t(0) - 1;

// A state of the search: a node at a position.  Keying by position too
// keeps every recorded step a move that was actually checked (two rays
// meeting one edge at two points are two states).
struct t_RouteState
{
  uint64_t node = 0;
  t_RoutePoint pos;
  bool operator==(const t_RouteState &o) const { return node == o.node && pos == o.pos; }
};

struct t_RouteStateHash
{
  size_t operator()(const t_RouteState &s) const
  {
    uint64_t h = s.node * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(uint32_t(s.pos.x)) << 32 | uint64_t(uint32_t(s.pos.y))) + 0x632BE59BD9B4E019ull +
         (h << 6) + (h >> 2);
    return size_t(h);
  }
};

struct t_RouteEntry
{
  double priority; // cost + straight distance to the goal
  double cost;
  t_RouteState state;
  t_RouteNode node;
  bool operator<(const t_RouteEntry &o) const { return priority > o.priority; }
};

t_RoutePoint roundPoint(double x, double y)
{
  return t_RoutePoint(int(std::round(x)), int(std::round(y)));
}

double routeDistance(double ax, double ay, double bx, double by)
{
  return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// True when some perimeter loop has one of a and b strictly inside and the
// other strictly outside: then every route between them crosses it.
bool separatedByPerimeters(const ClipperLib::Paths &loops, const t_RoutePoint &a, const t_RoutePoint &b)
{
  const ClipperLib::IntPoint pa(a.x, a.y, 0), pb(b.x, b.y, 0);
  for (const ClipperLib::Path &loop : loops) {
    if (loop.size() < 3) {
      continue;
    }
    const int ia = ClipperLib::PointInPolygon(pa, loop), ib = ClipperLib::PointInPolygon(pb, loop);
    if (ia != -1 && ib != -1 && ia != ib) {
      return true;
    }
  }
  return false;
}

// A penalty no route along the contours reaches: crossing a perimeter that
// does not separate the travel's ends is the router's last resort.
const double c_UnneededCrossingPenalty = 1.0e12;

// A point one tenth of a nozzle (or of the distance, when shorter) from p
// towards `to`, rounded as the router rounds: rays start there to leave p's
// own edge.
t_RoutePoint stepTowards(const t_RoutePoint &p, const t_RoutePoint &to, double w)
{
  const double dx = double(to.x) - double(p.x), dy = double(to.y) - double(p.y);
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0)) {
    return p;
  }
  const double s = 0.1 * std::min(w, len);
  return t_RoutePoint(int(std::roundf(float(double(p.x) + s * dx / len))),
                      int(std::roundf(float(double(p.y) + s * dy / len))));
}

t_RouteNode nodeOfHit(void *data)
{
  const auto *ref = static_cast<const TravelPlanner::TravelData::t_SegmentRef *>(data);
  t_RouteNode n;
  n.set = ref->set;
  n.path = ref->path;
  n.vertex = ref->vertex;
  n.atVertex = false;
  return n;
}

// The search of one travel: nodes are polygon vertices of the obstacles,
// reached by rays towards the goal or by walking along a polygon.  Walking
// costs its length, a ray its length (100 times over an avoided area) plus
// the crossing penalty when it meets a perimeter.  A* with the straight
// distance to the goal, which no step undercuts.
class TravelRouter
{
public:
  typedef TravelPlanner::TravelData t_Data;

  TravelRouter(const t_Data &td, t_RoutePoint from, t_RoutePoint to, double w, double penalty)
      : m_Data(td), m_From(from), m_To(to), m_W(w), m_Penalty(penalty)
  {
  }

  // Seeds with the first hit of the ray from the start towards the goal and
  // of the ray away from it, then searches; true (with the polyline in
  // `out`, and whether it meets a perimeter on the way) when the goal was
  // reached within `limit` expansions.
  bool route(void *firstHitData, const v2d &firstHit, int limit, std::vector<t_RoutePoint> &out,
             bool &crosses)
  {
    const t_RouteState start{c_RouteStart, m_From};
    const t_RouteNode e = nodeOfHit(firstHitData);
    offer(e, t_RouteState{routeKey(e), roundPoint(firstHit.x, firstHit.y)},
          hopCost(m_From, m_From, firstHit, e.set), start);
    const double dx = double(m_To.x) - double(m_From.x), dy = double(m_To.y) - double(m_From.y);
    const double len = std::sqrt(dx * dx + dy * dy);
    const t_RoutePoint Q0 =
        len > 0.0 ? t_RoutePoint(int(std::roundf(float(double(m_From.x) - 0.1 * m_W * dx / len))),
                                 int(std::roundf(float(double(m_From.y) - 0.1 * m_W * dy / len))))
                  : m_From;
    const t_RoutePoint Q1(Q0.x + (m_From.x - m_To.x), Q0.y + (m_From.y - m_To.y));
    v2d h;
    void *d = nullptr;
    if (m_Data.tree.closestSegmentIntersection(Q0, Q1, h, &d, nullptr, nullptr)) {
      const t_RouteNode b = nodeOfHit(d);
      offer(b, t_RouteState{routeKey(b), roundPoint(h.x, h.y)}, hopCost(m_From, m_From, h, b.set), start);
    }
    for (int expansions = 0; !m_Queue.empty() && expansions < limit;) {
      const t_RouteEntry cur = m_Queue.top();
      m_Queue.pop();
      const auto bit = m_Best.find(cur.state);
      orn_assert(bit != m_Best.end());
      if (cur.cost > bit->second) {
        continue;
      }
      if (cur.state.node == c_RouteGoal) {
        crosses = polyline(cur.state, out);
        return true;
      }
      ++expansions;
      expand(cur);
    }
    return false;
  }

private:
  double heuristic(const t_RoutePoint &p) const { return routeDistance(p.x, p.y, m_To.x, m_To.y); }

  // Midpoints are truncated to the grid before the test.
  bool inAvoided(double x, double y) const
  {
    const ClipperLib::Paths &avoided = m_Data.contours[3];
    return !avoided.empty() &&
           PathTools::pointInPolygon(ClipperLib::IntPoint(ClipperLib::cInt(x), ClipperLib::cInt(y), 0),
                                     avoided, false);
  }

  // A ray hop from p to h on an edge of `set`; the midpoint tested for the
  // avoided area is the one between m (the ray's start) and h.
  double hopCost(const t_RoutePoint &p, const t_RoutePoint &m, const v2d &h, int set) const
  {
    const double f = inAvoided(0.5 * (m.x + h.x), 0.5 * (m.y + h.y)) ? 100.0 : 1.0;
    return routeDistance(p.x, p.y, h.x, h.y) * f + (set == 0 ? m_Penalty : 0.0);
  }

  void offer(const t_RouteNode &n, const t_RouteState &st, double cost, const t_RouteState &from)
  {
    const auto it = m_Best.find(st);
    if (it != m_Best.end() && !(it->second > cost)) {
      return;
    }
    m_Best[st] = cost;
    m_Pred[st] = from;
    m_Queue.push(t_RouteEntry{cost + (st.node == c_RouteGoal ? 0.0 : heuristic(st.pos)), cost, st, n});
  }

  void expand(const t_RouteEntry &cur)
  {
    const t_RouteNode &n = cur.node;
    const ClipperLib::Path &poly = m_Data.contours[n.set][size_t(n.path)];
    const int m = int(poly.size());
    const t_RoutePoint p = cur.state.pos;
    // Towards the goal: the ray leaves from the node's position itself,
    // ignoring the node's own edge, so that the step it records is the very
    // segment that was checked.
    {
      void *own = const_cast<t_Data::t_SegmentRef *>(
          &m_Data.segments[m_Data.firstSegment[size_t(n.set)][size_t(n.path)] + size_t(n.vertex)]);
      v2d h;
      void *d = nullptr;
      const bool hit = !(p == m_To) && m_Data.tree.closestSegmentIntersection(p, m_To, h, &d, &own, nullptr);
      if (!hit || (std::fabs(h.x - m_To.x) <= 2.0 && std::fabs(h.y - m_To.y) <= 2.0)) {
        offer(t_RouteNode(), t_RouteState{c_RouteGoal, m_To}, cur.cost + heuristic(p), cur.state);
      } else {
        const t_RouteNode e = nodeOfHit(d);
        const t_RouteState next{routeKey(e), roundPoint(h.x, h.y)};
        const double c = cur.cost + hopCost(p, p, h, e.set);
        if (next.node != cur.state.node && !(next.pos == p) && c > cur.cost) {
          offer(e, next, c, cur.state);
        }
      }
    }
    // Along the polygon: back to the vertex behind (the edge's own start
    // when the node was reached on the edge), and on to the next vertex.
    for (int dir = 0; dir < 2 && m > 0; ++dir) {
      t_RouteNode v = n;
      v.atVertex = true;
      v.vertex = dir == 0 ? (n.atVertex ? (n.vertex - 1 + m) % m : n.vertex) : (n.vertex + 1) % m;
      const ClipperLib::IntPoint &vp = poly[size_t(v.vertex)];
      const t_RouteState next{routeKey(v), t_RoutePoint(int(vp.X), int(vp.Y))};
      if (next.node == cur.state.node || next.pos == p) {
        continue;
      }
      const double c = cur.cost + routeDistance(p.x, p.y, next.pos.x, next.pos.y);
      if (c > cur.cost) {
        offer(v, next, c, cur.state);
      }
    }
  }

  // The start, the positions of the states leading to the goal, the goal;
  // true when one of those states lies on a perimeter (set 0): the route
  // meets a printed wall there.
  bool polyline(const t_RouteState &goal, std::vector<t_RoutePoint> &out) const
  {
    std::vector<t_RoutePoint> chain;
    bool onPerimeter = false;
    t_RouteState k = goal;
    for (size_t guard = 0; guard <= m_Pred.size(); ++guard) {
      const t_RouteState &p = m_Pred.at(k);
      orn_assert(!(p == k));
      if (p.node == c_RouteStart) {
        break;
      }
      onPerimeter = onPerimeter || (p.node >> 62) == 0;
      chain.push_back(p.pos);
      k = p;
    }
    out.clear();
    out.push_back(m_From);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!(*it == out.back())) {
        out.push_back(*it);
      }
    }
    if (!(m_To == out.back()) || out.size() == 1) {
      out.push_back(m_To);
    }
    return onPerimeter;
  }

  const t_Data &m_Data;
  const t_RoutePoint m_From, m_To;
  const double m_W, m_Penalty;
  std::unordered_map<t_RouteState, double, t_RouteStateHash> m_Best;
  std::unordered_map<t_RouteState, t_RouteState, t_RouteStateHash> m_Pred;
  std::priority_queue<t_RouteEntry> m_Queue;
};

} // namespace

bool TravelPlanner::travelPath_core(int slice, v2i F, v2i T, const TravelData &td,
                                    std::vector<v2i> &out) const
{
  const double w = double(m_Params.maxNozzleDiameter);
  auto straight = [&out, &F, &T]() {
    out.clear();
    out.push_back(F);
    out.push_back(T);
  };
  const v2i P = stepTowards(F, T, w);
  v2d h1;
  void *d1 = nullptr;
  const bool hit1 = td.tree.closestSegmentIntersection(P, T, h1, &d1, nullptr, intersect_all_but_inner);
  if (m_Params.travelStraight) {
    straight();
    return hit1;
  }
  if (!hit1 && !PathTools::pointInPolygon(ClipperLib::IntPoint(T.x, T.y, 0), td.contours[3], false)) {
    straight();
    return false;
  }
  v2d h2;
  void *d2 = nullptr;
  if (!td.tree.closestSegmentIntersection(P, T, h2, &d2, nullptr, nullptr)) {
    straight();
    return false;
  }
  // Crossing onto a perimeter costs 25 nozzle widths when the perimeters
  // separate the ends (the crossing cannot be avoided, only kept few);
  // otherwise a route along the contours always wins.
  const double D = separatedByPerimeters(td.contours[0], F, T) ? 25.0 * w : c_UnneededCrossingPenalty;
  TravelRouter router(td, F, T, w, D);
  bool crossesPerimeter = true;
  if (!router.route(d2, h2, m_Params.routerExpansionLimit, out, crossesPerimeter)) {
    straight();
    return true;
  }
  return crossesPerimeter;
}

TravelPlanner::t_PathPtr TravelPlanner::travelPath(int slice, const CurrentPos &from, const v2i &to,
                                                   PathType type, int tool, const t_RetractRule &rule,
                                                   const TravelData &td) const
{
  std::vector<v2i> pts;
  const bool crossed = travelPath_core(slice, from.pos, to, td, pts);
  const bool r = rule(m_Params.retract, slice, pts, crossed, from, to, type);
  const PathType t =
      !r ? (e_Travel | e_NoRetract) : (m_Params.enableZLift ? (e_Travel | e_SwapTravel) : e_Travel);
  return t_PathPtr(new Path(pts, t, tool, -1, false));
}

TravelPlanner::t_PathPtr TravelPlanner::travelPath_delayed(int slice, const CurrentPos &from, const v2i &to,
                                                           PathType type, int tool, const t_RetractRule &rule,
                                                           std::vector<t_travel_call> &calls, int index) const
{
  t_travel_call c;
  c.slice = slice;
  c.from = from;
  c.to = to;
  c.type = type;
  c.tool = tool;
  c.rule = rule;
  c.index = index;
  calls.push_back(c);
  return t_PathPtr();
}

void TravelPlanner::processTravels(const t_LayerPtr &layer, const TravelData &td,
                                   std::vector<t_travel_call> &calls) const
{
  for (const t_travel_call &c : calls) {
    layer->replacePath(c.index, travelPath(c.slice, c.from, c.to, c.type, c.tool, c.rule, td));
  }
  calls.clear();
}
