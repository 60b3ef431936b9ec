/*
 * Implements the half-edge graph of the medial axis and the collapsed axis that samples are
 * projected on. Navigation, edits and output all rest on two rules: twins point at each other,
 * since a half-edge finds its source through its twin, and each vertex keeps its edges in angular
 * order. Edits relink twins before anything is freed. The collapsed axis keeps a current position,
 * where a projection starts searching, and a reached position, the furthest one found; jump()
 * makes the second the first.
 */
#include "plugins/PluginBeadInfiller/MATGraph.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <string>

const char *statusName(MatStatus s)
{
  switch (s) {
  case Normal:
    return "Normal";
  case Trimmed:
    return "Trimmed";
  case Collapsed:
    return "Collapsed";
  case Shaved:
    return "Shaved";
  }
  return "";
}

namespace {
// Shared by all graphs in the process, so a rank is not reused between them. Relaxed order is
// enough because only uniqueness matters, not the order of other memory accesses.
std::atomic<uint64_t> s_NextVertexIndex{0};
std::atomic<uint64_t> s_NextEdgeIndex{0};
} // namespace

uint64_t nextEdgeIndex()
{
  return s_NextEdgeIndex.fetch_add(1, std::memory_order_relaxed);
}

MATvert::MATvert() : index(s_NextVertexIndex.fetch_add(1, std::memory_order_relaxed)) {}

// ---- navigation ------------------------------------------------------------

MATvert *MATedge::source() const
{
  // Needs the twin to be set, so a half-edge under construction cannot be asked for its source,
  // nor passed to ccw or cw.
  return twin->target;
}

// Treats the source's edge list as a ring: the last half-edge is followed by the first, and a lone
// one by itself.
EdgeIt ccw(EdgeIt e)
{
  std::list<MATedge> &l = e->source()->edges;
  ++e;
  return e == l.end() ? l.begin() : e;
}

EdgeIt cw(EdgeIt e)
{
  std::list<MATedge> &l = e->source()->edges;
  if (e == l.begin()) {
    e = l.end();
  }
  return --e;
}

EdgeIt MATedge::next(bool all) const
{
  // Turning round the target from the twin gives the half-edge that continues along the same face.
  // At a dead end the ring holds only the twin, so the path turns back.
  EdgeIt c = ccw(twin);
  if (all) {
    return c;
  }
  while (c != twin) {
    if (c->target->status == Normal) {
      return c;
    }
    c = ccw(c);
  }
  return twin;
}

EdgeIt MATedge::nextNotTrimmed() const
{
  EdgeIt c = ccw(twin);
  while (c != twin) {
    if (c->target->status != Trimmed) {
      return c;
    }
    c = ccw(c);
  }
  return twin;
}

EdgeIt MATedge::nextNormalOrNextAny() const
{
  // Differs from next(false) in two ways: the twin is itself a candidate, tested last, and with no
  // Normal target the direct neighbour is returned rather than the twin.
  const EdgeIt start = ccw(twin);
  EdgeIt c = start;
  do {
    if (c->target->status == Normal) {
      return c;
    }
    c = ccw(c);
  } while (c != start);
  return start;
}

EdgeIt MATedge::prev(bool all) const
{
  const EdgeIt me = self();
  // The mirror of next: with edges e, f, g around the source, e.prev(true) is g's twin, and
  // next(true) of that twin is e again. The status test is on the vertex the returned half-edge
  // comes from.
  EdgeIt c = cw(me);
  while (c != me) {
    if (all || c->target->status == Normal) {
      return c->twin;
    }
    c = cw(c);
  }
  return twin;
}

V2 MATedge::getGeneratorLocation() const
{
  if (siteIsPoint) {
    return site.p0;
  }
  // The segment's nearest location is taken where the source's centre projects on it.
  return Utils::project(source()->disk.center, site.p0, site.p1);
}

double MATedge::getRadiusGradientAtStart() const
{
  const V2 s = source()->disk.center;
  const V2 g1 = getGeneratorLocation();
  const V2 g2 = ccw(self())->getGeneratorLocation();
  const V2 u = (g2 - s).normalized(), v = (s - g1).normalized();
  // This is the sine of half the angle between v and u. Generators on opposite sides give v = u
  // and 0, a constant radius; g1 = (0,-1) and g2 = (1,0) seen from the origin give 0.707, made
  // negative by the sign test below.
  const double m = (1 - v.dot(u)) * 0.5;
  // Rounding can push m just below zero, which would make the root NaN.
  const double o = m > 0 ? std::sqrt(m) : 0.0;
  return v.y * u.x - u.y * v.x < 0 ? o : -o;
}

// ---- degrees -----------------------------------------------------------------

int MATGraph::degree(const MATvert *v, bool all)
{
  int n = 0;
  for (const MATedge &e : v->edges) {
    n += all || e.target->status == Normal;
  }
  return n;
}

int MATGraph::degree(MATvert *v, EdgeIt &it, bool all)
{
  int n = 0;
  EdgeIt found = v->edges.end();
  for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
    if (all || e->target->status == Normal) {
      ++n;
      found = e;
    }
  }
  // `it` is usable only when exactly one half-edge qualifies; for none or several it is end(), so
  // callers must look at the count first.
  it = n == 1 ? found : v->edges.end();
  return n;
}

int MATGraph::statusDegree(const MATvert *v, MatStatus s)
{
  int n = 0;
  for (const MATedge &e : v->edges) {
    n += e.target->status == s;
  }
  return n;
}

int MATGraph::statusDegree(MATvert *v, MatStatus s, EdgeIt &it)
{
  int n = 0;
  EdgeIt found = v->edges.end();
  for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
    if (e->target->status == s) {
      ++n;
      found = e;
    }
  }
  // Same contract as the degree overload: end() unless the match is unique.
  it = n == 1 ? found : v->edges.end();
  return n;
}

bool MATGraph::is_endpoint_of_segment(const Site &a, const Site &b)
{
  // Only a.p0 is compared, so a has to be the point site and b the segment.
  return a.p0 == b.p0 || a.p0 == b.p1;
}

// ---- geometry ------------------------------------------------------------------

void MATGraph::makePSBisector(const MATedge &e, PointSegmentBisector &out) const
{
  // Works from either half-edge of the pair, but exactly one of the two sites must be a point.
  const Site &ps = e.siteIsPoint ? e.site : e.twin->site;
  const Site &ss = e.siteIsPoint ? e.twin->site : e.site;
  const V2 F = ps.p0, S = ss.p0, T = ss.p1;
  V2 w = Utils::rescaled(T - S);
  out.focus = F;
  out.dist = Utils::distanceToLine(F, S, w);
  // A focus on the segment's line leaves no parabola, and dist is a divisor when the arc is built.
  if (out.dist == 0.0) {
    std::cerr << "\nBAD QUADRATIC BEZIER ARC\n"
              << "P: " << F << "\nS--: " << S << "\n--T: " << T << "\nsegVec: " << w << std::endl;
    throw VWCInconsistency{"BAD QUADRATIC BEZIER ARC"};
  }
  const double lw = w.length();
  // Positions of the edge's ends along the segment's direction, measured from the focus.
  out.t0 = w.dot(e.source()->disk.center - F) / lw;
  out.t1 = w.dot(e.target->disk.center - F) / lw;
  // Reverses the direction so that t0 <= t1 holds: 3 and -1 become -3 and 1.
  if (out.t0 > out.t1) {
    out.t0 = -out.t0;
    out.t1 = -out.t1;
    w = -w;
  }
  out.dir = w / lw;
  out.focusOnLeft = -out.dir.y * (F.x - S.x) + out.dir.x * (F.y - S.y) > 0;
  // Points from the segment's line towards the focus, whichever way dir runs.
  out.normal = out.focusOnLeft ? V2(-out.dir.y, out.dir.x) : V2(out.dir.y, -out.dir.x);
}

void MATGraph::buildBezierQuadraticOfArc(const MATedge &e, QuadraticArc &arc) const
{
  arc.p0 = e.source()->disk.center;
  arc.p2 = e.target->disk.center;
  const V2 mid = (arc.p0 + arc.p2) * 0.5;
  // A straight bisector is given the midpoint as its control point, so callers can treat it like a
  // curve.
  if (e.kind == 2 || (!e.siteIsPoint && !e.twin->siteIsPoint)) {
    arc.p1 = mid;
    return;
  }
  PointSegmentBisector b;
  makePSBisector(e, b);
  const double dt = b.t0 - b.t1;
  // Places the control point where the end tangents meet. Focus (0,1) over the line y = 0 with
  // ends (-1,1) and (1,1) has dt = -2 and dist = 1, so the midpoint (0,1) moves down by 1 to
  // (0,0).
  arc.p1 = mid - b.normal * (dt * dt / (4 * b.dist));
}

// ---- edits -----------------------------------------------------------------------

MATvert *MATGraph::insert(Component *comp, EdgeIt e, const Disk &d)
{
  // Both ends are read before any relinking, since e and t change their targets below.
  const EdgeIt t = e->twin;
  MATvert *A = t->target, *B = e->target;
  vertices.emplace_back();
  MATvert *N = &vertices.back();
  N->disk = d;
  // The new half-edges inherit the sites of the direction they continue. e and t keep their places
  // in the lists of A and B, so the angular order there is unchanged.
  N->edges.push_back(MATedge{B, e->site, e->siteIsPoint, t, e->kind});
  const EdgeIt nb = std::prev(N->edges.end());
  N->edges.push_back(MATedge{A, t->site, t->siteIsPoint, e, t->kind});
  const EdgeIt na = std::prev(N->edges.end());
  t->twin = nb;
  e->twin = na;
  e->target = N;
  t->target = N;
  if (comp != nullptr) {
    comp->vertices.insert(N);
  }
  return N;
}

void MATGraph::splitApexes()
{
  // Splits are gathered first because insert appends to the list of vertices being walked. The
  // stored iterators survive, as list insertion does not move elements.
  std::vector<std::pair<EdgeIt, Disk>> splits;
  for (MATvert &v : vertices) {
    for (EdgeIt e = v.edges.begin(); e != v.edges.end(); ++e) {
      // Takes each pair once, from the end with the lower rank. Between two segments the edge has
      // no apex to split at.
      if (e->target->index < v.index || e->kind == 0) {
        continue;
      }
      V2 P, Qp, d;
      if (e->kind == 2) {
        P = e->site.p0;
        const V2 Q = e->twin->site.p0;
        // The bisector of two points runs at right angles to the line joining them.
        d = V2(-(Q.y - P.y), Q.x - P.x);
        Qp = Q;
      } else {
        const Site &ps = e->siteIsPoint ? e->site : e->twin->site;
        const Site &ss = e->siteIsPoint ? e->twin->site : e->site;
        P = ps.p0;
        d = ss.p1 - ss.p0;
        Qp = ss.p0;
      }
      d = Utils::rescaled(d);
      const double a = (e->target->disk.center - P).dot(d), b = (v.disk.center - P).dot(d);
      // Opposite signs mean the ends lie on either side of the narrowest place. For P = (0,0), Q =
      // (0,2) and ends (-1,1) and (3,1), the edge is split at (0,1) with radius 1.
      if (a * b < 0) {
        const V2 dh = d.normalized();
        Disk apex;
        if (e->kind == 2) {
          apex.center = (P + Qp) * 0.5;
        } else {
          const Site &ss = e->siteIsPoint ? e->twin->site : e->site;
          apex.center = (P + Utils::project(P, ss.p0, ss.p1)) * 0.5;
        }
        apex.radius = std::fabs(dh.cross(P - Qp)) * 0.5;
        splits.emplace_back(e, apex);
      }
    }
  }
  for (auto &s : splits) {
    insert(nullptr, s.first, s.second);
  }
}

void MATGraph::unlinkVertex(std::list<MATvert>::iterator v)
{
  for (MATedge &e : v->edges) {
    // The twins must leave the neighbours' lists before the vertex is freed, or they would point
    // at a dead vertex. A loop's twin sits in the very list being walked, so it is left to go with
    // the vertex.
    if (e.target != &*v) {
      e.target->edges.erase(e.twin);
    }
  }
  vertices.erase(v);
}

void MATGraph::removeDestroyed()
{
  for (auto v = vertices.begin(); v != vertices.end();) {
    // Fetched beforehand, because unlinkVertex erases v.
    auto n = std::next(v);
    if (v->status != Normal) {
      unlinkVertex(v);
    }
    v = n;
  }
}

// The set is taken by value since it is used up as vertices are found, which also ends the walk
// early once it is empty.
void MATGraph::removeVertexSet(std::unordered_set<MATvert *> set)
{
  for (auto v = vertices.begin(); v != vertices.end() && !set.empty();) {
    auto n = std::next(v);
    if (set.erase(&*v) > 0) {
      unlinkVertex(v);
    }
    v = n;
  }
}

// ---- components and output -------------------------------------------------------

void MATGraph::computeConnectedComponents(std::list<Component> &out)
{
  out.clear();
  std::unordered_set<MATvert *> visited;
  for (MATvert &v0 : vertices) {
    if (visited.count(&v0) != 0) {
      continue;
    }
    out.emplace_back();
    Component &c = out.back();
    c.vertices.insert(&v0);
    std::vector<MATvert *> stack{&v0};
    while (!stack.empty()) {
      MATvert *v = stack.back();
      stack.pop_back();
      for (MATedge &e : v->edges) {
        // The component's own set serves as the visited test. Edges are followed whatever the
        // status of their target, and an isolated vertex forms a component alone.
        if (c.vertices.insert(e.target).second) {
          stack.push_back(e.target);
        }
      }
    }
    visited.insert(c.vertices.begin(), c.vertices.end());
  }
}

bool MATGraph::componentHasCollapsedPart(const VertexSet &set) const
{
  std::unordered_set<const MATvert *> visited;
  for (MATvert *m : set) {
    if (visited.count(m) != 0) {
      continue;
    }
    if (m->status == Collapsed) {
      return true;
    }
    std::vector<const MATvert *> stack{m};
    visited.insert(m);
    while (!stack.empty()) {
      const MATvert *v = stack.back();
      stack.pop_back();
      // The search is not confined to `set`: it also answers true for a collapsed vertex that is
      // merely connected to one of its members.
      for (const MATedge &e : v->edges) {
        if (e.target->status == Collapsed) {
          return true;
        }
        if (visited.insert(e.target).second) {
          stack.push_back(e.target);
        }
      }
    }
  }
  return false;
}

namespace {
Sample vertexSample(const MATvert &v)
{
  Sample s;
  s.pos = v.disk.center;
  s.radius = v.disk.radius;
  return s;
}
} // namespace

void MATGraph::linearApproxOfMedialAxis(std::vector<std::vector<Sample>> &out, bool collapsedOnly) const
{
  out.clear();
  std::unordered_set<const MATedge *> visited;
  if (collapsedOnly) {
    for (const MATvert &v : vertices) {
      if (v.status != Collapsed) {
        for (const MATedge &e : v.edges) {
          // Marking each half-edge that touches a vertex of another status leaves only those with
          // both ends collapsed to be drawn.
          visited.insert(&e);
          visited.insert(&*e.twin);
        }
      }
    }
  }
  for (const MATvert &v : vertices) {
    if (collapsedOnly && v.status != Collapsed) {
      continue;
    }
    const int d = collapsedOnly ? statusDegree(&v, Collapsed) : degree(&v, true);
    if (d == 0) {
      // An isolated vertex still gives a polyline, made of two equal samples.
      out.push_back({vertexSample(v), vertexSample(v)});
    }
    for (auto h = v.edges.begin(); h != v.edges.end(); ++h) {
      if (visited.count(&*h) != 0) {
        continue;
      }
      // Each undrawn half-edge starts a new polyline, extended until its end has no undrawn
      // half-edge left. At a fork the chain follows one branch, and the others start polylines of
      // their own or join later chains.
      out.push_back({vertexSample(v)});
      const MATedge *e = &*h;
      while (e != nullptr) {
        visited.insert(e);
        // Marking the twin as well keeps the edge from being drawn again in the other direction.
        visited.insert(&*e->twin);
        if (e->kind == 1) {
          QuadraticArc arc;
          buildBezierQuadraticOfArc(*e, arc);
          const V2 site = e->siteIsPoint ? e->site.p0 : e->twin->site.p0;
          diceQuadratic(site, arc, out.back());
        } else {
          out.back().push_back(vertexSample(*e->target));
        }
        const MATedge *n = nullptr;
        for (const MATedge &f : e->target->edges) {
          if (visited.count(&f) == 0) {
            n = &f;
            break;
          }
        }
        e = n;
      }
    }
  }
}

namespace {
// Plain base 26 with A as zero: 0 is A, 25 is Z and 26 is BA, not AA.
std::string base26(size_t k)
{
  std::string s;
  do {
    s.insert(s.begin(), char('A' + k % 26));
    k /= 26;
  } while (k > 0);
  return s;
}
} // namespace

void MATGraph::print() const
{
  std::vector<const MATvert *> order;
  for (const MATvert &v : vertices) {
    order.push_back(&v);
  }
  // Sorted by position, so the names do not depend on the order in which vertices were created.
  std::stable_sort(order.begin(), order.end(), [](const MATvert *a, const MATvert *b) {
    return a->disk.center.x < b->disk.center.x ||
           (a->disk.center.x == b->disk.center.x && a->disk.center.y < b->disk.center.y);
  });
  std::map<const MATvert *, std::string> names;
  for (size_t k = 0; k < order.size(); ++k) {
    names[order[k]] = base26(k);
  }
  for (const MATvert *v : order) {
    std::cerr << names[v] << " : " << v->disk.center.x << "," << v->disk.center.y << ", "
              << statusName(v->status) << "\n";
    for (const MATedge &e : v->edges) {
      std::cerr << (e.kind == 1 ? "\t~~> " : "\t--> ") << names[e.target] << "(" << e.target->disk.center.x
                << "," << e.target->disk.center.y << ")\n";
    }
  }
  std::cerr.flush();
}

// ---- collapsed axis ----------------------------------------------------------------

void CollapsedAxis::clear()
{
  subAxes.clear();
  curAxis = 0;
  // Index -1 stands for the sub-axis's disk, which comes before its segment 0.
  curIndex = -1;
  reachedAxis = 0;
  reachedIndex = -1;
}

void CollapsedAxis::addSubAxis(MATvert *v)
{
  subAxes.emplace_back();
  subAxes.back().disk = v;
}

void CollapsedAxis::addPoint(const V2 &p)
{
  // Needs an earlier addSubAxis, since back() of an empty vector is undefined.
  subAxes.back().points.push_back(p);
}

void CollapsedAxis::jump()
{
  if (!subAxes.empty()) {
    curAxis = reachedAxis;
    curIndex = reachedIndex;
  }
}

bool CollapsedAxis::incr(AxisPos &p) const
{
  ++p.index;
  // Valid positions are -1 and the index of each segment's first point. Three points give -1, 0, 1
  // and then -1 on the next sub-axis; at the very end the index stops on the last point and the
  // result is false.
  if (p.index != int(subAxes[size_t(p.axis)].points.size()) - 1) {
    return true;
  }
  if (p.axis + 1 < int(subAxes.size())) {
    ++p.axis;
    p.index = -1;
    return true;
  }
  p.index = int(subAxes[size_t(p.axis)].points.size()) - 1;
  return false;
}

Sample CollapsedAxis::operator()(const Sample &s)
{
  Sample result;
  if (curAxis >= int(subAxes.size())) {
    return result;
  }
  bool have = false;
  AxisPos best;
  auto offer = [&](const Sample &c, bool degenerate, int axis, int index) {
    if (degenerate) {
      return;
    }
    // The candidate with the smallest radius wins, and the earlier one on a tie. Radii 5, 3, 4 on
    // segments 0, 1, 2 choose segment 1.
    if (!have || c.radius < result.radius) {
      have = true;
      result = c;
      best = AxisPos{axis, index};
      const AxisPos reached{reachedAxis, reachedIndex};
      // The reached position only moves forward, and curAxis and curIndex stay as they are until
      // jump().
      if (reached < best) {
        reachedAxis = best.axis;
        reachedIndex = best.index;
      }
    }
  };
  for (int a = curAxis; a < int(subAxes.size()); ++a) {
    const SubAxis &sa = subAxes[size_t(a)];
    const bool first = a == curAxis;
    // The search starts at the current position and never looks behind it, so the current
    // sub-axis's disk counts only while the index is still -1.
    if (sa.disk != nullptr && (!first || curIndex == -1)) {
      bool deg = false;
      const Sample c = Sampling::moveTowardBisectorWithDisk(s, 0.0, sa.disk->disk, &deg);
      offer(c, deg, a, -1);
    }
    for (int i = first ? std::max(curIndex, 0) : 0; i + 1 < int(sa.points.size()); ++i) {
      bool deg = false;
      const Sample c =
          Sampling::moveTowardBisectorWithSegment(s, sa.points[size_t(i)], sa.points[size_t(i) + 1], deg);
      offer(c, deg, a, i);
    }
  }
  // Without a usable candidate the default sample is returned at axis 0, index -1.
  result.axis = have ? best.axis : 0;
  result.index = have ? best.index : -1;
  return result;
}

void CollapsedAxis::reorder()
{
  if (subAxes.empty()) {
    return;
  }
  std::vector<V2> &p = subAxes[0].points;
  if (p.size() < 2) {
    return;
  }
  if (reachedIndex <= 0) {
    // Repeats the second point, so that a closed run A B C A becomes A B C A B and its joint is
    // followed by a full segment.
    p.push_back(p[1]);
    return;
  }
  // Drops the closing point before rotating, or it would end up doubled in the middle. With
  // reached index 1, A B C A becomes B C A and then, with two points repeated, B C A B C.
  p.pop_back();
  std::rotate(p.begin(), p.begin() + std::min<size_t>(size_t(reachedIndex), p.size() - 1), p.end());
  p.push_back(p[0]);
  p.push_back(p[1]);
  // The rotation renumbers the points, so earlier positions no longer apply.
  curAxis = reachedAxis = 0;
  curIndex = reachedIndex = -1;
}

void CollapsedAxis::print() const
{
  std::cerr << "{ AXIS }" << std::endl;
  for (const SubAxis &sa : subAxes) {
    // A sub-axis may have no disk; a projection then considers only its segments.
    if (sa.disk != nullptr) {
      std::cerr << "Disk(" << sa.disk->disk.center.x << "," << sa.disk->disk.center.y << ", "
                << sa.disk->disk.radius << "), ";
    } else {
      std::cerr << "No clipping disk, ";
    }
    std::cerr << sa.points.size() << " points: (";
    for (size_t i = 0; i < sa.points.size(); ++i) {
      std::cerr << i << ":" << sa.points[i].x << "," << sa.points[i].y << ") (";
    }
  }
  std::cerr << "END)" << std::endl;
}
