/*
 * Walks the half-edges of a component and emits the samples of its beads, together with the
 * boundary circles that describe them. samplePrintPath starts the traces and picks a projector for
 * every segment, sampleEdge produces the boundary points of one half-edge, and the projector moves
 * them to the middle of the bead. Two circle tables take part: the one passed in gives the
 * boundary being sampled, and workingCircles gives the circles recorded in beadPaths and the disks
 * opposite trimmed branches. A set of visited half-edges keeps any of them from being sampled
 * twice.
 */
#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include <iostream>
#include <list>
#include <stdexcept>

namespace {

// The first half-edge from `start` on (stepping with `step`) that has a
// circle in either table.
template <class Step> EdgeIt firstWithCircle(const BoundaryCircles &c, EdgeIt start, Step step)
{
  EdgeIt h = start;
  // The step limit turns a ring without circles into std::out_of_range instead of an endless walk;
  // generateInfill answers that by giving the region to the fallback.
  for (int n = 0; n < 1000000; ++n) {
    if (c.has(&*h)) {
      return h;
    }
    h = step(h);
  }
  throw std::out_of_range("no boundary circle around the face");
}

// The search includes E itself. A half-edge with both circles is passed Right first and Left
// second, so the Left one is the last before the tangent; circleAfter prefers Right for the same
// reason.
BoundaryCircle circleBefore(const BoundaryCircles &c, EdgeIt E, double w)
{
  const EdgeIt h = firstWithCircle(c, E, [](EdgeIt x) { return x->prev(true); });
  auto l = c.leftCircles.find(&*h);
  if (l != c.leftCircles.end()) {
    // The offset w shifts the boundary to the left of travel. A Left circle is rounded clockwise
    // with its centre on the right, so it grows; a Right one shrinks. With w = 0.2, a Left radius
    // of 0.5 becomes 0.7 and a Right radius of 1 becomes 0.8.
    return BoundaryCircle(Left, l->second.center, l->second.radius + w);
  }
  const Disk &r = c.rightCircles.at(&*h);
  return BoundaryCircle(Right, r.center, r.radius - w);
}

BoundaryCircle circleAfter(const BoundaryCircles &c, EdgeIt E, double w)
{
  const EdgeIt h = firstWithCircle(c, E->next(true), [](EdgeIt x) { return x->next(true); });
  auto r = c.rightCircles.find(&*h);
  if (r != c.rightCircles.end()) {
    return BoundaryCircle(Right, r->second.center, r->second.radius - w);
  }
  const Disk &l = c.leftCircles.at(&*h);
  return BoundaryCircle(Left, l.center, l.radius + w);
}

// The direction of the tangent from P to Q, or, for touching circles, the
// tangent of c at P in its sense of turn.
V2 tangentDirection(const V2 &P, const V2 &Q, const BoundaryCircle &c)
{
  if (P != Q) {
    return (Q - P).normalized();
  }
  const V2 rho = (P - c.center).normalized();
  return c.passage == Right ? V2(-rho.y, rho.x) : V2(rho.y, -rho.x);
}

// Bounds the refinement of one straight piece; sampling of the piece stops there even if
// neighbouring images still differ too much.
const int c_MaxLinePasses = 300;

} // namespace

// Emits up to two parts: the arc of a Right circle attached to E, then the stretch facing the site
// of E. That stretch is an arc for a point site and otherwise a straight piece between the
// projections of the source and target centres onto the common tangent.
void sampleEdge(BoundaryCircles *circles, bool all, EdgeIt E, std::vector<Sample> &emit,
                Sampling::Projector &projector, bool plain, double w, double minRadius)
{
  BitangentComputer bt;
  bt.tolerance = 0.0001 * minRadius;
  if (circles->rightCircles.count(&*E) != 0 && !E->source()->trimEnd) {
    BoundaryCircle prev, cur, next;
    circles->findBoundaryCirclesAdjacentToTTR(*E, prev, cur, next, w, all);
    V2 A1, A2, B1, B2;
    bt(prev, cur, A1, A2);
    bt(cur, next, B1, B2);
    Sampling::sampleCircularArc(A2 - cur.center, B1 - cur.center, cur, emit, false, projector, w);
  }
  const BoundaryCircle cA = circleBefore(*circles, E, w), cB = circleAfter(*circles, E, w);
  const V2 O = E->source()->disk.center, Tc = E->target->disk.center;
  if (E->siteIsPoint) {
    Sampling::sampleCircularArc(O - cA.center, Tc - cA.center, cA, emit, true, projector, w);
    return;
  }
  if (Tc == O) {
    return;
  }
  V2 P, Q;
  bt(cA, cB, P, Q);
  const V2 d = tangentDirection(P, Q, cB);
  const V2 Tp = P + d * (Tc - P).dot(d);
  // Without a projector that bends the line, its end point is enough.
  if (plain) {
    Sample s;
    s.pos = Tp;
    s.dir = d;
    s.radius = w;
    Sampling::emitPrintSample(emit, s);
    return;
  }
  struct Node
  {
    V2 at;
    Sample image;
  };
  auto node = [&](const V2 &at) {
    Sample s;
    s.pos = at;
    s.dir = d;
    return Node{at, projector(s)};
  };
  const V2 Op = P + d * (O - P).dot(d);
  // The nodes lie on the straight boundary, but the test compares their projected images, which
  // may curve. The image of the first node is compared and never emitted.
  std::list<Node> nodes{node(Op), node((Op + Tp) * 0.5), node(Tp)};
  auto cur = nodes.begin();
  for (int pass = 0; std::next(cur) != nodes.end() && pass < c_MaxLinePasses; ++pass) {
    auto next = std::next(cur);
    if (Sampling::is_good_sample(cur->image, next->image)) {
      Sampling::emitPrintSample(emit, next->image);
      cur = next;
    } else if (std::next(next) == nodes.end()) {
      // The last node is never erased, so the end of the piece stays in the list; the gap before
      // it is halved instead.
      nodes.insert(next, node((cur->at + next->at) * 0.5));
    } else {
      // Replaces next by points at one and two thirds of the gap. With cur at 0 and next at 0.5,
      // the new nodes are 1/6 and 1/3, and the node at 0.5 disappears.
      const V2 a = cur->at, b = next->at;
      auto after = nodes.erase(next);
      auto two = nodes.insert(after, node(a + (b - a) * (2.0 / 3.0)));
      nodes.insert(two, node(a + (b - a) * (1.0 / 3.0)));
    }
  }
}

// Finds where the boundary of E begins, following the same cases as sampleEdge but without offset
// or projection. The radius stays 0; trace uses the result to orient a collapsed axis before
// sampling it.
Sample getFirstSample(BoundaryCircles *circles, EdgeIt E, double minRadius)
{
  BitangentComputer bt;
  bt.tolerance = 0.0001 * minRadius;
  const V2 O = E->source()->disk.center;
  Sample r;
  if (circles->rightCircles.count(&*E) != 0 && !E->source()->trimEnd) {
    BoundaryCircle prev, cur, next;
    circles->findBoundaryCirclesAdjacentToTTR(*E, prev, cur, next, 0.0, true);
    V2 A1, A2;
    bt(prev, cur, A1, A2);
    const V2 rho = (A2 - cur.center).normalized();
    r.pos = A2;
    r.dir = V2(-rho.y, rho.x);
    return r;
  }
  const BoundaryCircle c1 = circleBefore(*circles, E, 0.0), c2 = circleAfter(*circles, E, 0.0);
  if (E->siteIsPoint) {
    const V2 rho = (O - c1.center).normalized();
    r.pos = c1.center + rho * c1.radius;
    r.dir = V2(rho.y, -rho.x);
    return r;
  }
  V2 P, Q;
  bt(c1, c2, P, Q);
  const V2 d = tangentDirection(P, Q, c2);
  r.pos = P + d * (O - P).dot(d);
  r.dir = d;
  return r;
}

void VariableWidthContouring::samplePrintPath(MATGraph::Component &comp, BoundaryCircles *circles,
                                              std::vector<std::vector<Sample>> &out)
{
  const double w0 = comp.offset / 2;
  std::unordered_set<const MATedge *> visited;
  // One axis object is refilled for successive segments and onAxis refers to it, so it may be
  // cleared only after the edges of a segment have been sampled.
  CollapsedAxis axis;
  Sampling::Projector identity = [](const Sample &s) { return s; };
  Sampling::Projector onAxis = [&axis](const Sample &s) { return axis(s); };

  auto isolated = [&](MATvert *v) {
    // The bead fills the ring between inner and outer. A Normal vertex of radius 1 with offset 0.4
    // gets a circle of radius 1.2 and half-width 0.2; a Collapsed one of radius 0.3 is filled to
    // its centre by a circle of radius 0.15 and half-width 0.15.
    double inner = v->disk.radius, outer = v->disk.radius;
    if (v->status == Normal) {
      outer += comp.offset;
    } else if (v->status == Collapsed) {
      inner = 0.0;
    }
    out.emplace_back();
    comp.beadPaths.emplace_back();
    const BoundaryCircle c(Right, v->disk.center, (inner + outer) / 2);
    if (c.radius == 0) {
      std::cerr << "ERROR: we should not have an outer boundary circle of radius 0! at " << c.center.x << ","
                << c.center.y << std::endl;
      return;
    }
    const double w = (outer - inner) / 2;
    // Two half turns, since a single arc with equal start and end directions could not tell a full
    // turn from none.
    Sampling::sampleCircularArc(V2(1, 0), V2(-1, 0), c, out.back(), false, identity, w);
    Sampling::sampleCircularArc(V2(-1, 0), V2(1, 0), c, out.back(), false, identity, w);
  };

  auto appendCircles = [&](const MATedge *E) {
    SmoothPath &path = comp.beadPaths.back();
    auto r = workingCircles->rightCircles.find(E);
    if (r != workingCircles->rightCircles.end()) {
      const BoundaryCircle c(Right, r->second.center, r->second.radius);
      if (path.empty() || !path.back().sameAs(c)) {
        path.push_back(c);
      }
    }
    auto l = workingCircles->leftCircles.find(E);
    if (l != workingCircles->leftCircles.end()) {
      path.push_back(BoundaryCircle(Left, l->second.center, l->second.radius));
    }
  };

  // Follows one closed bead segment by segment until it meets a visited half-edge. Mode 0 keeps
  // the boundary shifted by w0, mode 1 moves samples midway to a single disk, and mode 2 moves
  // them onto a collapsed axis.
  auto trace = [&](EdgeIt K) {
    bool first = true;
    for (;;) {
      if (visited.count(&*K) != 0) {
        break;
      }
      MATvert *S = K->source(), *T = K->target;
      EdgeIt U = K->next(true);
      Sampling::Projector projector = identity;
      double w = w0;
      int mode = 0;
      if (S->status == Normal) {
        if (T->status == Trimmed) {
          U = ccw(K);
          // Looks around S for a half-edge leading to a Normal vertex; its circle in the working
          // table is the disk that faces the trimmed branch.
          EdgeIt R = U;
          for (EdgeIt c = ccw(K); c != K; c = ccw(c)) {
            if (c->target->status == Normal) {
              R = c;
              break;
            }
          }
          const auto &rc = workingCircles->rightCircles;
          const auto &lc = workingCircles->leftCircles;
          BoundaryCircle circle;
          if (rc.count(&*R) != 0 || lc.count(&*R) == 0) {
            const Disk &d = rc.at(&*R);
            circle = BoundaryCircle(Right, d.center, d.radius);
          } else {
            const Disk &d = lc.at(&*R);
            circle = BoundaryCircle(Left, d.center, d.radius);
          }
          const Disk disk{circle.center, circle.radius};
          const double ww = w0;
          // sampleEdge has already shifted the sample by w0, and passing the same amount here
          // takes it back to the unshifted boundary before the bisector is sought.
          projector = [disk, ww](const Sample &s) {
            return Sampling::moveTowardBisectorWithDisk(s, ww, disk, nullptr);
          };
          mode = 1;
        } else if (T->status == Collapsed || T->status == Shaved) {
          axis.clear();
          gatherCollapsedSegment(K->nextNotTrimmed(), U, axis);
          if (!axis.subAxes.empty() && axis.subAxes[0].disk == nullptr) {
            axis.subAxes[0].disk = S;
          }
          projector = onAxis;
          // No shift here, because the projector starts from the boundary itself.
          w = 0.0;
          mode = 2;
        }
      } else if (S->status == Collapsed) {
        if (MATGraph::statusDegree(S, Collapsed) == 0) {
          // A lone collapsed vertex acts as a disk of radius 0, so beads run midway between the
          // boundary and its centre: at a distance of 0.3 the sample radius is 0.15.
          const Disk disk{S->disk.center, 0.0};
          projector = [disk](const Sample &s) {
            return Sampling::moveTowardBisectorWithDisk(s, 0.0, disk, nullptr);
          };
          w = 0.0;
          mode = 1;
        } else {
          if (!S->targets.empty() || T->status != Collapsed) {
            break;
          }
          axis.clear();
          gatherCollapsedSegment(K, U, axis);
          projector = onAxis;
          // Projecting the first sample and reordering must come before any edge is sampled, as
          // the later projections use the order set here.
          axis(getFirstSample(circles, K, minRadius));
          axis.reorder();
          w = 0.0;
          mode = 2;
        }
      } else {
        std::cerr << "ERROR: startVertex should never be Shaved or Trimmed, but it is "
                  << statusName(S->status) << std::endl;
        graph->print();
        throw VWCInconsistency{"ERROR: startVertex should never be Shaved or Trimmed"};
      }
      // A segment runs on through shaved and trimmed vertices (they leave
      // the graph at the end of the step): around a collapsed vertex whose
      // neighbours were all shaved, the bead goes once around it.
      for (EdgeIt K0 = U; U->source()->status == Shaved || U->source()->status == Trimmed;) {
        U = U->next(true);
        // Stops after a full turn when no other vertex ends the segment.
        if (U == K || U == K0) {
          break;
        }
      }
      // Later segments continue the same ring, so a list and its circle path are opened for the
      // first one alone.
      if (first) {
        out.emplace_back();
        comp.beadPaths.emplace_back();
      }
      // An index rather than an iterator, because the list grows while the edges are sampled. It
      // marks where the samples of this segment start for computeBoundaryCircles.
      const size_t noted = out.back().size();
      bool ended = false;
      size_t sampled = 0;
      // From K up to U, not U itself; a segment that ends where it started
      // (a closed collapsed loop) goes once around.
      EdgeIt E = K;
      do {
        if (visited.count(&*E) != 0) {
          ended = true;
          break;
        }
        appendCircles(&*E);
        sampleEdge(circles, true, E, out.back(), projector, mode == 0, w, minRadius);
        visited.insert(&*E);
        ++sampled;
        if (mode == 2) {
          axis.jump();
        }
        E = E->next(true);
      } while (E != U);
      if (mode == 2) {
        SmoothPath &path = comp.beadPaths.back();
        if (S->status == Normal && MATGraph::statusDegree(S, Normal) > 0) {
          const BoundaryCircle c(Right, S->disk.center, S->disk.radius);
          if (path.empty() || !path.back().sameAs(c)) {
            path.push_back(c);
          }
        }
        const std::vector<Sample> &poly = out.back();
        axis.computeBoundaryCircles(path, poly.begin() + long(noted), poly.end());
        axis.clear();
      }
      if (ended || sampled == 0) {
        break;
      }
      K = U;
      first = false;
    }
    if (!comp.beadPaths.empty()) {
      SmoothPath &p = comp.beadPaths.back();
      // The path is cyclic, so a last circle equal to the first would count twice.
      if (p.size() >= 2 && p.back().sameAs(p.front())) {
        p.pop_back();
      }
    }
  };

  const std::vector<MATvert *> vertices(comp.vertices.begin(), comp.vertices.end());
  for (MATvert *v : vertices) {
    if (degree(v, true) == 0) {
      isolated(v);
    } else if (v->status == Normal) {
      for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
        if (visited.count(&*e) == 0) {
          trace(e);
        }
      }
    }
  }
  // Runs second, so that collapsed parts reached from a Normal vertex are already visited; what
  // remains are loops made of collapsed vertices.
  for (MATvert *v : vertices) {
    if (v->status == Collapsed && degree(v, true) > 0) {
      for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
        if (visited.count(&*e) == 0) {
          trace(e);
        }
      }
    }
  }
  // Drops an end sample that falls back on the start, within 0.001 per coordinate at a threshold
  // of 0.01. fillRegion closes the ring itself by repeating the first point.
  const double near = Sampling::len_threshold / 10;
  for (std::vector<Sample> &poly : out) {
    if (poly.size() >= 2 && std::fabs(poly.back().pos.x - poly.front().pos.x) < near &&
        std::fabs(poly.back().pos.y - poly.front().pos.y) < near) {
      poly.pop_back();
    }
  }
}
