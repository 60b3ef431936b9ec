/*
 * Turns circles attached to medial-axis half-edges into tangent lines and sampled arcs. The
 * neighbour search picks the circles passed before and after a half-edge, and the tangent code
 * finds where a path leaves one circle and reaches the next. The arc sampler then refines the turn
 * on each circle until neighbouring samples are close enough, and the smooth-path sampler chains
 * arcs and tangents into closed polylines. The last method goes the other way: from samples that
 * carry an axis position it makes circles for the stretch along a collapsed axis.
 */
#include "plugins/PluginBeadInfiller/BoundaryCircles.h"

#include <iostream>
#include <list>

void BoundaryCircles::findBoundaryCirclesAdjacentToTTR(const MATedge &e, BoundaryCircle &prev,
                                                       BoundaryCircle &cur, BoundaryCircle &next,
                                                       double value, bool all) const
{
  auto right = [&](const MATedge *h) {
    const Disk &d = rightCircles.at(h);
    return BoundaryCircle(Right, d.center, d.radius - value);
  };
  auto left = [&](const MATedge *h) {
    const Disk &d = leftCircles.at(h);
    return BoundaryCircle(Left, d.center, d.radius + value);
  };
  // With neither circle present, right(&e) is chosen on purpose of its at() call, which throws
  // before any of the walks below begins.
  cur = rightCircles.count(&e) != 0 || leftCircles.count(&e) == 0 ? right(&e) : left(&e);
  EdgeIt h = e.prev(all);
  // The walk has no step limit. With `all` set it must end, because going round the face comes
  // back to e, which has a circle.
  while (!has(&*h)) {
    h = h->prev(all);
  }
  // A half-edge with both circles counts as passing the right one first and the left one second.
  // Seen from behind, its left circle is therefore the nearest; the forward search below prefers
  // the right one for the same reason.
  prev = leftCircles.count(&*h) != 0 ? left(&*h) : right(&*h);
  if (leftCircles.count(&e) != 0) {
    next = left(&e);
    return;
  }
  h = e.next(all);
  while (!has(&*h)) {
    h = h->next(all);
  }
  next = rightCircles.count(&*h) != 0 ? right(&*h) : left(&*h);
}

// ---- tangents ------------------------------------------------------------------------

bool BitangentComputer::touching(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p) const
{
  const V2 d = c2.center - c1.center;
  const double L2 = d.length2(), s = c1.radius + c2.radius;
  // Squares are compared, so tolerance is in squared length units. Radii 1 and 2 with centres 3
  // apart give 9 against 9, and p lands one third of the way from c1 to c2.
  if (!(s * s - tolerance <= L2 && L2 <= s * s + tolerance)) {
    return false;
  }
  const double L = std::sqrt(L2);
  // Coinciding centres would divide by zero; d is zero there, so p is simply the centre.
  p = L == 0 ? c1.center + d * c1.radius : c1.center + d * (c1.radius / L);
  return true;
}

namespace {
// Finds the unit normal k of the common tangent, whose component along the centre line is diff /
// L. An outer tangent uses the same k at both circles, an inner one the opposite k at c2. Example,
// outer and right side: radius 2 at (0,0) and radius 0 at (4,0) give e = 0.5, k = (0.5,-0.866), p1
// = (1,-1.732), p2 = (4,0).
bool tangent(const BoundaryCircle &c1, const BoundaryCircle &c2, double tol, bool outer, bool rightSide,
             V2 &p1, V2 &p2)
{
  const V2 d = c2.center - c1.center;
  const double L = d.length();
  const double diff = outer ? c1.radius - c2.radius : c1.radius + c2.radius;
  // No such tangent exists when one circle lies inside the other (outer) or the two overlap
  // (inner). On false, p1 and p2 are left unwritten.
  if (diff * diff >= L * L + tol || L == 0) {
    return false;
  }
  const V2 u = d / L;
  // The tolerance above lets e slightly exceed 1, so fabs keeps the square root real.
  const double e = diff / L, m = std::sqrt(std::fabs(1 - e * e));
  const V2 k = u * e + (rightSide ? V2(u.y, -u.x) : V2(-u.y, u.x)) * m;
  p1 = c1.center + k * c1.radius;
  p2 = outer ? c2.center + k * c2.radius : c2.center - k * c2.radius;
  return true;
}
} // namespace

bool BitangentComputer::rightRight(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const
{
  return tangent(c1, c2, tolerance, true, true, p1, p2);
}
bool BitangentComputer::leftLeft(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const
{
  return tangent(c1, c2, tolerance, true, false, p1, p2);
}
bool BitangentComputer::rightLeft(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const
{
  // A change of passage makes the path cross the centre line, hence an inner tangent; the side is
  // that of the first circle.
  return tangent(c1, c2, tolerance, false, true, p1, p2);
}
bool BitangentComputer::leftRight(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const
{
  return tangent(c1, c2, tolerance, false, false, p1, p2);
}

bool BitangentComputer::operator()(const BoundaryCircle &c1, const BoundaryCircle &c2, V2 &p1, V2 &p2) const
{
  V2 p;
  if (touching(c1, c2, p)) {
    // Set first, so that the contact point remains the answer if the same-passage tangent below
    // finds none.
    p1 = p2 = p;
    // For opposite passages the inner tangent shrinks to the contact point itself.
    if (c1.passage != c2.passage) {
      return true;
    }
    if (c1.passage == Right) {
      rightRight(c1, c2, p1, p2);
    } else {
      leftLeft(c1, c2, p1, p2);
    }
    return true;
  }
  bool ok = false;
  const char *bad = "";
  if (c1.passage == Right && c2.passage == Right) {
    ok = rightRight(c1, c2, p1, p2);
    bad = "Bad Right Right ";
  } else if (c1.passage == Right) {
    ok = rightLeft(c1, c2, p1, p2);
    bad = "Bad Right Left ";
  } else if (c2.passage == Right) {
    ok = leftRight(c1, c2, p1, p2);
    bad = "Bad Left Right ";
  } else {
    ok = leftLeft(c1, c2, p1, p2);
    bad = "Bad Left Left ";
  }
  if (!ok) {
    std::cerr << bad << c1 << c2 << std::endl;
  }
  return ok;
}

// ---- arcs and smooth paths ---------------------------------------------------------------

namespace Sampling {

void emitPrintSample(std::vector<Sample> &path, const Sample &s)
{
  if (!path.empty()) {
    const V2 &l = path.back().pos;
    if (l == s.pos ||
        (std::fabs(l.x - s.pos.x) < len_threshold / 10 && std::fabs(l.y - s.pos.y) < len_threshold / 10)) {
      return;
    }
  }
  path.push_back(s);
}

namespace {

// A direction from the circle's centre, of unit length, with the sample made for it.
struct ArcNode
{
  V2 v;
  Sample s;
};

// The shared refinement of both forms.  maxPasses < 0: no limit.
template <class MakeSample, class Emit>
void refineArc(const V2 &from, const V2 &to, bool clockwise, MakeSample make, Emit emit, int maxPasses)
{
  // A list keeps `cur` and the iterators around it valid while nodes are inserted and erased
  // beside them.
  std::list<ArcNode> nodes;
  const V2 a = from.normalized(), b = to.normalized();
  nodes.push_back(ArcNode{a, make(a)});
  nodes.push_back(ArcNode{b, make(b)});
  const double h = clockwise ? -1.0 : 1.0;
  auto cur = nodes.begin();
  // Only next->s is ever emitted, so the sample at `from` never appears; callers must already have
  // that point in their path. A pass is either one emission or one refinement, and both count
  // towards maxPasses.
  for (int pass = 0; std::next(cur) != nodes.end(); ++pass) {
    if (maxPasses >= 0 && pass >= maxPasses) {
      break; // the rest of the arc is dropped
    }
    auto next = std::next(cur);
    if (is_good_sample(cur->s, next->s)) {
      emit(next->s);
      cur = next;
      continue;
    }
    auto nn = std::next(next);
    // The node after next must be under 90 degrees ahead in the turning direction, or
    // interpolating along the chord could leave the arc. Then next gives way to two nodes near the
    // thirds: with cur at 0 and nn at 60 degrees they fall at about 19 and 41. Otherwise the gap
    // to next is halved.
    if (nn != nodes.end() && cur->v.dot(nn->v) > 0 && cur->v.cross(nn->v) * h > 0) {
      nodes.erase(next);
      const V2 v2 = (cur->v + (nn->v - cur->v) * 0.66666).normalized();
      const V2 v1 = (cur->v + (nn->v - cur->v) * 0.33333).normalized();
      // v2 goes in before nn and v1 before v2, which keeps the list in turning order.
      auto i2 = nodes.insert(nn, ArcNode{v2, make(v2)});
      nodes.insert(i2, ArcNode{v1, make(v1)});
    } else {
      const V2 v = splitArcInHalf(cur->v, next->v, clockwise).normalized();
      nodes.insert(next, ArcNode{v, make(v)});
    }
  }
}

Sample arcSample(const BoundaryCircle &c, const V2 &v, bool clockwise, double radius)
{
  Sample s;
  s.pos = c.center + v * c.radius;
  // The tangent in the direction of travel: v = (1,0) gives (0,-1) clockwise and (0,1)
  // counterclockwise.
  s.dir = clockwise ? V2(v.y, -v.x) : V2(-v.y, v.x);
  s.radius = radius;
  return s;
}

} // namespace

void sampleCircularArc(const V2 &from, const V2 &to, const BoundaryCircle &circle, std::vector<Sample> &emit,
                       bool clockwise, Projector &projector, double w)
{
  refineArc(
      from, to, clockwise, [&](const V2 &v) { return projector(arcSample(circle, v, clockwise, w)); },
      [&](const Sample &s) { emitPrintSample(emit, s); }, 300);
}

void sampleCircularArc(const V2 &from, const V2 &to, const BoundaryCircle &circle, std::vector<Sample> &emit,
                       bool clockwise)
{
  if (circle.radius <= 0) {
    Sample s;
    s.pos = circle.center;
    emit.push_back(s);
    return;
  }
  refineArc(
      from, to, clockwise, [&](const V2 &v) { return arcSample(circle, v, clockwise, 0.0); },
      [&](const Sample &s) { emit.push_back(s); }, -1);
}

void sampleSmoothPaths(const SmoothPaths &paths, std::vector<std::vector<Sample>> &out, double scale)
{
  out.clear();
  for (const SmoothPath &p : paths) {
    const size_t n = p.size();
    if (n == 0) {
      continue;
    }
    out.emplace_back();
    std::vector<Sample> &poly = out.back();
    if (n == 1) {
      // Equal start and end directions would describe no turn, so a lone circle is made of two
      // half turns. The second one emits the start point (0,1), which closes the polyline.
      sampleCircularArc(V2(0, 1), V2(0, -1), p[0], poly, false);
      sampleCircularArc(V2(0, -1), V2(0, 1), p[0], poly, false);
      continue;
    }
    BitangentComputer bt;
    bt.tolerance = scale * 0.0001;
    V2 P, Q;
    // Q is the point where the path arrives at the current circle. It is seeded with the tangent
    // from the last circle to the first, and each round hands its own arrival point B to the next.
    bt(p[n - 1], p[0], P, Q);
    for (size_t i = 0; i < n; ++i) {
      const BoundaryCircle &c = p[i];
      V2 A, B;
      bt(c, p[(i + 1) % n], A, B);
      if (c.radius >= 1e-5) {
        // A Right circle has its centre to the left of the path, so it is turned counterclockwise;
        // a Left one is turned clockwise.
        sampleCircularArc(Q - c.center, A - c.center, c, poly, c.passage != Right);
      }
      Sample s;
      s.pos = B;
      const double l = (B - A).length();
      s.dir = l > 0 ? (B - A) / l : V2(0, 0);
      poly.push_back(s);
      Q = B;
    }
  }
}

} // namespace Sampling

// ---- circles of a collapsed part ------------------------------------------------------------

void CollapsedAxis::computeBoundaryCircles(SmoothPath &path, std::vector<Sample>::const_iterator first,
                                           std::vector<Sample>::const_iterator last) const
{
  if (last - first < 3) {
    return;
  }
  auto prev = first;
  // Remembers which sample became a circle last, so that two moves in a row do not add their
  // shared sample twice.
  auto appended = last; // none yet
  auto append = [&](std::vector<Sample>::const_iterator s) {
    path.push_back(BoundaryCircle(Left, s->pos, s->radius));
    appended = s;
  };
  // prev starts at the first sample and cur at the third, so the first move examined spans two
  // steps.
  for (auto cur = first + 2; cur != last; ++cur) {
    const int a = cur->axis, i = cur->index, pa = prev->axis, pi = prev->index;
    bool bad = false;
    if (a >= int(subAxes.size()) || a < 0) {
      std::cerr << "Bad axis " << a << " instead of <" << subAxes.size() << std::endl;
      bad = true;
    } else if (i >= 0 && i >= int(subAxes[size_t(a)].points.size())) {
      std::cerr << "Bad pos " << i << " instead of <" << subAxes[size_t(a)].points.size() << std::endl;
      bad = true;
    }
    if (!bad && pa >= 0 && pa < int(subAxes.size())) {
      if (a == pa && pi >= 0 && pi < i) {
        const std::vector<V2> &P = subAxes[size_t(a)].points;
        bool rightTurn = false;
        // Looks at the axis points passed between the two positions. For (0,0), (1,0), (1,-1) the
        // cross product is -1, a right turn.
        for (int k = pi + 1; k <= i && k + 1 < int(P.size()); ++k) {
          if (k >= 1 && (P[size_t(k)] - P[size_t(k) - 1]).cross(P[size_t(k) + 1] - P[size_t(k)]) < 0) {
            rightTurn = true;
          }
        }
        // With a right turn the two samples themselves become circles. Without one, the axis
        // points passed are added with radius 0: from index 1 to 3 on a six-point axis, points 2
        // and 3.
        if (rightTurn) {
          if (appended != prev) {
            append(prev);
          }
          append(cur);
        } else {
          AxisPos p{pa, pi};
          while (!(p == AxisPos{a, i})) {
            if (!incr(p)) {
              break;
            }
            if (p.index >= 0 && p.index < int(P.size())) {
              path.push_back(BoundaryCircle(Left, P[size_t(p.index)], 0.0));
            }
          }
        }
      } else if ((a == pa && pi == -1 && pi < i) || (a > pa && (pi == -1 || i == -1))) {
        // Reached when the move starts from or ends at a sub-axis's disk, which index -1 denotes.
        if (subAxes[size_t(a)].disk != nullptr) {
          if (appended != prev) {
            append(prev);
          }
          append(cur);
        }
      }
    }
    prev = cur;
  }
}
