/*
 * Edits the medial axis where the shape is too narrow or tapers too fast for regular beads.
 * collapse() floods outwards from thin vertices and marks them Collapsed, splitting half-edges
 * where the flood has to stop. clipAndShaveCollapsedParts() then cuts the collapsed parts back,
 * from their Normal neighbours by clip() and from their free ends by shaveLeafs(), and marks what
 * is cut away Shaved. Both cuts get their stopping points from trimArcToTargetForCollapse(). The
 * component being worked on is passed through the member current, which must be set before
 * collapse() or shaveLeafs() runs. The two simplify functions remove vertices the axis can do
 * without.
 */
#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include <algorithm>
#include <deque>
#include <iostream>

namespace {
const double c_Eps = 0.0001;

// Called when the collapse reaches a Trimmed vertex w: the vertices its targets refer to stop
// counting as trim ends.
void clearTrimEnds(MATvert *w)
{
  for (Target &t : w->targets) {
    if (t.vertex != nullptr) {
      t.vertex->trimEnd = false;
    }
  }
}

// The flag is needed because a default-constructed list iterator may not be compared with those of
// a real list.
void pushOutEdges(MATvert *v, EdgeIt except, std::vector<EdgeIt> &stack, bool hasExcept)
{
  for (EdgeIt f = v->edges.begin(); f != v->edges.end(); ++f) {
    if (f->target->status != Collapsed && (!hasExcept || f != except)) {
      stack.push_back(f);
    }
  }
}
} // namespace

// Depth-first flood from every Normal vertex with a radius below T. Each stacked half-edge leaves
// a vertex the flood has reached, and the flood ends at radius T if onlyAtThreshold is set,
// otherwise further out at L or M below. Returns whether any vertex started a flood.
bool VariableWidthContouring::collapse(std::vector<Disk> &, bool onlyAtThreshold)
{
  std::vector<EdgeIt> stack;
  std::vector<MATvert *> newVertices;
  bool result = false;
  const double ratio = minRadius / maxRadius, T = 4 * minRadius;
  const std::vector<MATvert *> vertices(current->vertices.begin(), current->vertices.end());
  for (MATvert *v : vertices) {
    if (v->status != Normal || !(v->disk.radius < T)) {
      continue;
    }
    v->status = Collapsed;
    pushOutEdges(v, EdgeIt(), stack, false);
    while (!stack.empty()) {
      const EdgeIt e = stack.back();
      stack.pop_back();
      MATvert *u = e->source(), *w = e->target;
      if (w->status == Collapsed) {
        continue;
      }
      // This end of the half-edge is still at or below T, give or take c_Eps, so the flood goes
      // on. A crossing of T inside the half-edge gets its own vertex first, and with
      // onlyAtThreshold the flood stops there.
      if (u->disk.radius <= T - c_Eps || w->disk.radius < T + c_Eps) {
        if (w->status == Trimmed) {
          clearTrimEnds(w);
        }
        Disk disk;
        if (findPointAtDistance(*e, T, disk) > 0) {
          newVertices.push_back(graph->insert(nullptr, e, disk));
          if (onlyAtThreshold) {
            continue;
          }
        }
        // The end is read again from e rather than taken from w, as the insertion may have split
        // the half-edge.
        MATvert *far = e->target;
        far->status = Collapsed;
        pushOutEdges(far, e->twin, stack, true);
        continue;
      }
      if (onlyAtThreshold) {
        continue;
      }
      const double g = e->getRadiusGradientAtStart();
      double d1 = -1.0;
      Disk diskA, diskB;
      // The radius grows quickly here, so the flood may stop at L, before M. With radii 0.15 and
      // 0.4 the ratio is 0.375: a gradient of 0.4 gives L = (2.5 + 2) * 0.15 = 0.675, while a
      // gradient of 1 gives 0.45, already below T = 0.6, so the flood ends at u.
      if (g >= ratio) {
        double L = (1 / g + 2) * minRadius;
        if (e->kind == 0) {
          L *= 1.05;
        }
        if (u->disk.radius >= L) {
          // u becomes Normal again and bounds the collapsed part, but its other half-edges already
          // on the stack are still followed.
          u->status = Normal;
          continue;
        }
        d1 = findPointAtDistance(*e, L, diskA);
      }
      if (w->status == Trimmed) {
        clearTrimEnds(w);
      }
      const double M = 2 * maxRadius;
      if (u->disk.radius > M - c_Eps && w->disk.radius >= M + c_Eps) {
        u->status = Normal;
        continue;
      }
      const double d2 = findPointAtDistance(*e, M, diskB);
      // Of the two stopping points the one nearer to u wins. If neither lies on the half-edge, w
      // collapses as well and the flood moves on.
      if (d1 >= 0 && (d2 < 0 || d2 > d1)) {
        newVertices.push_back(graph->insert(nullptr, e, diskA));
      } else if (d2 < 0) {
        w->status = Collapsed;
        pushOutEdges(w, e->twin, stack, true);
      } else if (d2 == 0) {
        u->status = Normal;
      } else {
        newVertices.push_back(graph->insert(nullptr, e, diskB));
      }
    }
    result = true;
  }
  // The insertions above name no component, so the new vertices join the current one here.
  current->vertices.insert(newVertices.begin(), newVertices.end());
  return result;
}

bool VariableWidthContouring::shrinkMA_collapse(std::list<MATGraph::Component> &list,
                                                std::vector<Disk> &disks, bool onlyAtThreshold)
{
  bool any = false;
  for (MATGraph::Component &c : list) {
    current = &c;
    const bool collapsed = collapse(disks, onlyAtThreshold);
    if (collapsed && c.vertices.size() > 1) {
      c.offset = 2 * minRadius;
    }
    // The collapse has already run by this point, so the short-circuit cannot skip a component.
    any = any || collapsed;
  }
  return any;
}

void VariableWidthContouring::shrinkMA(std::list<MATGraph::Component> &list, std::vector<Disk> &disks,
                                       bool onlyAtThreshold)
{
  initializeTargets(false);
  for (MATGraph::Component &c : list) {
    current = &c;
    // Trimming comes first, so that the collapse meets Trimmed vertices and can clear their trim
    // ends. The second trimming works on what the collapse left, and the smaller of the two
    // offsets is kept.
    c.offset = trimLeafs(true);
    collapse(disks, onlyAtThreshold);
    c.offset = std::min(c.offset, trimLeafs(false));
    reduceRadii();
  }
}

// Finds the first point along e, seen from its source, whose distance from a target's center is D
// = 2 * targetRadius - radius. With equal radii that point lies on the target disk's own circle.
// The earliest hit among all targets wins, and on a tie the target listed first. Without a hit d
// stays the source's disk and the result is null. The result points into targets and is valid only
// as long as that vector is unchanged.
const Target *VariableWidthContouring::trimArcToTargetForCollapse(const MATedge &e,
                                                                  const std::vector<Target> &targets, Disk &d,
                                                                  bool &reached) const
{
  const MATvert *u = e.source(), *w = e.target;
  d = u->disk;
  reached = false;
  if (targets.empty()) {
    return nullptr;
  }
  const Target *winner = nullptr;
  double best = 0.0;
  auto offer = [&](const Target &t, int n, double r1, double r2, double lo, double hi) {
    Utils::smallestInInterval(lo, hi, n, r1, r2);
    if (n > 0 && (winner == nullptr || r1 < best)) {
      winner = &t;
      best = r1;
    }
  };
  // Two points: the axis is their perpendicular bisector, measured along nh from P's projection,
  // and beta is the target's distance from it. For P = (0, 0), Q = (2, 0), a target at (1, 0) with
  // D = 0.5 and a source at the same place, the roots are -0.5 and 0.5; only 0.5 lies ahead,
  // giving the center (1, -0.5).
  if (e.kind == 2) {
    const V2 P = e.site.p0, Q = e.twin->site.p0;
    const double h = (P - Q).length() * 0.5;
    const V2 uh = (Q - P) / (2 * h), nh(uh.y, -uh.x);
    const double lo = (u->disk.center - P).dot(nh), hi = (w->disk.center - P).dot(nh);
    const double Ru = distanceToBoundary(e, u->disk.center);
    for (const Target &t : targets) {
      const double D = 2 * t.targetRadius - t.radius;
      if (!(D > 0)) {
        continue;
      }
      const double beta = (t.center - P).dot(uh) - h;
      if (D * D - beta * beta > 0) {
        const double alpha = (t.center - P).dot(nh), sq = std::sqrt(D * D - beta * beta);
        offer(t, 2, alpha - sq, alpha + sq, lo, hi);
      }
    }
    if (winner != nullptr) {
      d.center = u->disk.center + nh * (best - lo);
      // Only the change in boundary distance is added, so a source radius that differs from its
      // true boundary distance keeps that difference.
      d.radius = u->disk.radius + (distanceToBoundary(e, d.center) - Ru);
    }
  } else if (e.kind == 0) {
    const double L = (w->disk.center - u->disk.center).length();
    const V2 uh = (w->disk.center - u->disk.center) / L;
    for (const Target &t : targets) {
      const double D = 2 * t.targetRadius - t.radius;
      if (!(D > 0)) {
        continue;
      }
      const V2 tc = t.center - u->disk.center;
      const double beta = uh.y * tc.x - uh.x * tc.y;
      if (D * D - beta * beta > 0) {
        const double alpha = tc.dot(uh), sq = std::sqrt(D * D - beta * beta);
        offer(t, 2, alpha - sq, alpha + sq, 0.0, L);
      }
    }
    if (winner != nullptr) {
      d.center = u->disk.center + uh * best;
      // Between two segments the radius varies linearly: with L = 4, end radii 1 and 2 and best =
      // 1 it is (1 * 2 + 3 * 1) / 4 = 1.25.
      d.radius = (best * w->disk.radius + (L - best) * u->disk.radius) / L;
    }
  } else {
    PointSegmentBisector b;
    graph->makePSBisector(e, b);
    const double p = b.dist, Ru = distanceToBoundary(e, u->disk.center);
    for (const Target &t : targets) {
      const double a = (t.center - b.focus).dot(b.dir), bb = (t.center - b.focus).dot(b.normal) + p;
      // Distance from the parabola point at s to the target's center, less D: negative inside the
      // circle to be reached, positive outside. Heights are measured from the segment's line,
      // where the focus lies at p.
      auto f = [&](double s) {
        return std::hypot(s - a, 0.5 * s * s / p + 0.5 * p - bb) - 2 * t.targetRadius + t.radius;
      };
      const double f0 = f(b.t0);
      if (f0 >= 0) {
        std::cerr << "BIZARRE value " << f0 << " at " << u->disk.center.x << "," << u->disk.center.y
                  << " MA disk=" << t.center.x << "," << t.center.y << ", rad=" << t.radius << std::endl;
        continue;
      }
      if (f(b.t1) < 0) {
        continue;
      }
      // Bisection keeps f negative at lo and not negative at hi, and stops once the bracket is at
      // most 0.00001 wide.
      double lo = b.t0, hi = b.t1, mid = 0.5 * (lo + hi);
      while (hi - lo > 0.00001) {
        (f(mid) < 0 ? lo : hi) = mid;
        mid = 0.5 * (lo + hi);
      }
      if (winner == nullptr || mid < best) {
        winner = &t;
        best = mid;
      }
    }
    if (winner != nullptr) {
      // The height above the segment's line is also the distance to the boundary: p = 2 and best =
      // 2 give y = 1 + 1 = 2, the same as the distance to the focus.
      const double y = 0.5 * best * best / p + 0.5 * p;
      d.center = b.focus + b.dir * best + b.normal * (y - p);
      d.radius = u->disk.radius + (y - Ru);
    }
  }
  reached = winner != nullptr;
  return winner;
}

// Walks breadth-first from e0 into the collapsed part. Vertices passed before the target is
// reached become Shaved; on each branch that reaches it, the vertex there stays Collapsed and
// takes the target as its only one, marking the cut.
void VariableWidthContouring::clip(EdgeIt e0, const Target &tt, std::vector<MATvert *> &newVertices)
{
  // Pending half-edges in the order they were found.
  std::deque<EdgeIt> pending;
  std::unordered_set<const MATedge *> queued;
  const std::vector<Target> targets{tt};
  EdgeIt e = e0;
  for (;;) {
    MATvert *w = e->target;
    Disk disk;
    bool reached = false;
    trimArcToTargetForCollapse(*e, targets, disk, reached);
    if (reached) {
      MATvert *n = nullptr;
      if ((w->disk.center - tt.center).length2() < 1e-8) {
        n = w;
      } else {
        n = graph->insert(nullptr, e, disk);
        newVertices.push_back(n);
      }
      n->status = Collapsed;
      n->targets = targets;
    } else {
      w->status = Shaved;
      for (EdgeIt f = w->edges.begin(); f != w->edges.end(); ++f) {
        // Only Collapsed neighbours are followed, and a half-edge is queued at most once, so
        // cycles in the axis cannot keep the walk going.
        if (f->target->status == Collapsed && f != e->twin && queued.insert(&*f).second) {
          pending.push_back(f);
        }
      }
    }
    if (pending.empty()) {
      return;
    }
    e = pending.front();
    pending.pop_front();
  }
}

// Shortens collapsed branches from their free ends. Work is taken from the back, so a continuation
// pushed there is followed before the remaining leafs.
void VariableWidthContouring::shaveLeafs(std::list<EdgeIt> &work)
{
  while (!work.empty()) {
    const EdgeIt e = work.back();
    work.pop_back();
    MATvert *s = e->source(), *w = e->target;
    if (s->targets.empty()) {
      std::cerr << "NO TARGET!" << std::endl;
      continue;
    }
    if (s->status != Collapsed) {
      vwcInconsistent("COLLAPSED OOPS");
    }
    if (MATGraph::statusDegree(s, Collapsed) == 0) {
      continue;
    }
    Disk disk;
    bool reached = false;
    const Target *t = trimArcToTargetForCollapse(*e, s->targets, disk, reached);
    if (reached) {
      if ((disk.center - w->disk.center).length2() < 1e-8) {
        w->status = Collapsed;
      } else {
        graph->insert(current, e, disk)->status = Collapsed;
      }
      // Must come before the targets are cleared, because t points into them.
      if (t->targetRadius == t->radius && t->vertex != nullptr) {
        t->vertex->trimEnd = true;
      }
      s->status = Shaved;
      s->targets.clear();
      continue;
    }
    if (degree(s, true) > 0) {
      s->status = Shaved;
    }
    if (w->status == Collapsed) {
      EdgeIt it;
      // A junction gathers the targets of its arriving branches and is passed only when one
      // Collapsed branch is left. With three branches the first arrival finds two left and waits;
      // the second finds one and continues with the targets of both.
      const int c = statusDegree(w, Collapsed, it);
      if (c > 0) {
        w->targets.insert(w->targets.end(), s->targets.begin(), s->targets.end());
        if (c == 1) {
          work.push_back(it);
        }
      } else {
        for (const Target &x : w->targets) {
          if (x.clipping) {
            w->status = Shaved;
            break;
          }
        }
      }
    }
    s->targets.clear();
  }
}

// Clipping runs first, over a copy of the vertex set, and its new vertices join the component
// before leafs are looked for.
void VariableWidthContouring::clipAndShaveCollapsedParts(std::list<MATGraph::Component> &list, bool clipOnly)
{
  initializeTargets(true);
  std::vector<MATvert *> newVertices;
  for (MATGraph::Component &c : list) {
    current = &c;
    const std::vector<MATvert *> vertices(c.vertices.begin(), c.vertices.end());
    for (MATvert *v : vertices) {
      if (v->status != Collapsed) {
        continue;
      }
      for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
        MATvert *w = e->target;
        if (w->status != Normal) {
          continue;
        }
        Target t;
        t.center = w->disk.center;
        // Equal radii make the clip point lie on the Normal neighbour's own circle.
        t.radius = t.targetRadius = w->disk.radius;
        t.clipping = true;
        t.clipSource = v;
        t.vertex = e->nextNormalOrTwin()->source();
        clip(e->twin, t, newVertices);
      }
    }
    c.vertices.insert(newVertices.begin(), newVertices.end());
    newVertices.clear();
    if (!clipOnly) {
      std::list<EdgeIt> work;
      for (MATvert *v : c.vertices) {
        if (v->status == Collapsed && !v->targets.empty() && !v->targets.front().clipping) {
          EdgeIt it;
          // Pushing at the front while shaveLeafs() takes from the back handles the leafs in
          // creation order.
          if (degree(v, it, true) == 1) {
            work.push_front(it);
          }
        }
      }
      shaveLeafs(work);
    }
  }
  // Only clipping targets survive this stage; the ones used for shaving are dropped.
  for (MATvert &v : graph->vertices) {
    if (v.targets.empty()) {
      continue;
    }
    if (v.targets.front().clipping) {
      if (v.targets.size() > 1) {
        std::cerr << "WEIRD THERE! vertex at " << v.disk.center.x << "," << v.disk.center.y << " has "
                  << v.targets.size() << " targets with one clipping, has normal-degree " << degree(&v, false)
                  << std::endl;
      }
    } else {
      v.targets.clear();
    }
  }
}

namespace {
// The same segment may be stored in either direction, so both orders match; a point is compared by
// p0 alone.
bool sameSite(const MATedge &a, const MATedge &b)
{
  if (a.siteIsPoint != b.siteIsPoint) {
    return false;
  }
  if (a.siteIsPoint) {
    return a.site.p0 == b.site.p0;
  }
  return (a.site.p0 == b.site.p0 && a.site.p1 == b.site.p1) ||
         (a.site.p0 == b.site.p1 && a.site.p1 == b.site.p0);
}
} // namespace

// Removes degree-2 vertices that merely subdivide one bisector, joining their two neighbours
// directly.
void VariableWidthContouring::simplifyMACombinatorics(std::list<MATGraph::Component> *list)
{
  for (auto vi = graph->vertices.begin(); vi != graph->vertices.end();) {
    MATvert *v = &*vi;
    auto nextVi = std::next(vi);
    EdgeIt it;
    if (degree(v, it, true) != 2) {
      vi = nextVi;
      continue;
    }
    const EdgeIt e1 = v->edges.begin(), e2 = std::next(e1);
    MATvert *a1 = e1->target, *a2 = e2->target;
    bool ok = a1 != a2 && a1 != v && a2 != v && a1->status == v->status && a2->status == v->status;
    if (ok && workingCircles != nullptr) {
      for (const MATedge *e : {&*e1, &*e2}) {
        ok = ok && workingCircles->leftCircles.count(e) == 0 && workingCircles->rightCircles.count(e) == 0;
      }
    }
    ok = ok && sameSite(*e1, *e2->twin) && sameSite(*e2, *e1->twin);
    for (const Target &t : v->targets) {
      ok = ok && !t.clipping;
    }
    // The radius must lie between those of the neighbours: 1, 1.2, 1.5 may lose its middle vertex,
    // while 1, 2, 1.5 would lose its widest disk.
    ok = ok && std::min(a1->disk.radius, a2->disk.radius) <= v->disk.radius &&
         v->disk.radius <= std::max(a1->disk.radius, a2->disk.radius);
    if (ok) {
      // The two half-edges arriving at v become each other's twins and keep their sites. This must
      // precede the erase, which destroys e1 and e2 along with v.
      const EdgeIt T1 = e1->twin, T2 = e2->twin;
      T1->twin = T2;
      T2->twin = T1;
      T1->target = a2;
      T2->target = a1;
      if (list != nullptr) {
        for (MATGraph::Component &c : *list) {
          // The set is ordered by the vertex's index, so v has to be alive while it is looked up.
          c.vertices.erase(v);
        }
      }
      graph->vertices.erase(vi);
    }
    vi = nextVi;
  }
}

// Drops a leaf whose disk fits inside its neighbour's disk enlarged by containmentRatio, provided
// the neighbour has degree 3 or more. With a ratio of 1.2, a neighbour of radius 1 and a leaf of
// radius 0.5 at distance 0.6, 1.2 > 1.1 and the leaf goes. A ratio of 1 or less turns this off.
bool VariableWidthContouring::simplifyMAGeometry(std::list<MATGraph::Component> *list, bool collapsedOnly)
{
  if (containmentRatio <= 1) {
    return false;
  }
  bool result = false;
  auto examine = [&](MATvert *v, std::unordered_set<MATvert *> &removal) {
    if (collapsedOnly && v->status != Collapsed) {
      return;
    }
    EdgeIt it;
    if (degree(v, it, true) != 1) {
      return;
    }
    if (collapsedOnly && statusDegree(v, Collapsed, it) != 1) {
      return;
    }
    MATvert *w = it->target;
    const int b = collapsedOnly ? MATGraph::statusDegree(w, Collapsed) : degree(w, true);
    if (b >= 3 &&
        containmentRatio * w->disk.radius > (v->disk.center - w->disk.center).length() + v->disk.radius) {
      removal.insert(v);
      result = true;
    }
  };
  if (list == nullptr) {
    std::unordered_set<MATvert *> removal;
    for (MATvert &v : graph->vertices) {
      examine(&v, removal);
    }
    graph->removeVertexSet(removal);
    return result;
  }
  for (MATGraph::Component &c : *list) {
    std::unordered_set<MATvert *> removal;
    for (MATvert *v : c.vertices) {
      examine(v, removal);
    }
    // Candidates are collected first, so the set is not changed while it is walked, and they leave
    // it before the graph removes them.
    for (MATvert *v : removal) {
      c.vertices.erase(v);
    }
    graph->removeVertexSet(removal);
  }
  return result;
}
