/*
 * Trims the medial axis from its leaves inward and works out how far the remaining radii can be
 * reduced. shrinkMA_trim sets up targets and a first offset per component, shrinkMA_cheeks may
 * lower that offset, and shrinkMA_globalOffset subtracts it, so they build on each other in that
 * order. trimLeafs and reduceRadii act on the component in current, which must be set before they
 * are called. The geometric helpers solve for points on three edge kinds: straight, parabolic, and
 * the bisector of two points.
 */
#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include <algorithm>
#include <iostream>
#include <limits>

// Does not return: the message goes to stderr and then travels in the exception.
void vwcInconsistent(const std::string &message)
{
  std::cerr << message << std::endl;
  throw VWCInconsistency{message};
}

// Meant for p on the edge, where both sites are equally far; that is why a point site on either
// side can answer for both. With two segments the distance is to the infinite line, not to the
// segment's ends.
double VariableWidthContouring::distanceToBoundary(const MATedge &e, const V2 &p) const
{
  if (e.siteIsPoint) {
    return (e.site.p0 - p).length();
  }
  if (e.twin->siteIsPoint) {
    return (e.twin->site.p0 - p).length();
  }
  return Utils::distanceToLine(p, e.site.p0, e.site.p1 - e.site.p0);
}

// Finds where the radius along e equals R and returns -1 unless R lies strictly between the end
// radii, with a relative tolerance of 1e-6. With radii 2 and 5, R = 3 is found a third of the way
// along a straight edge, while R = 2 gives -1. For curved edges the result is measured along the
// tangent from the lower end, which need not be the source.
double VariableWidthContouring::findPointAtDistance(const MATedge &e, double R, Disk &d) const
{
  const MATvert *a = e.source(), *b = e.target;
  const double ra = a->disk.radius, rb = b->disk.radius;
  if ((R <= 1.000001 * ra && R <= 1.000001 * rb) || (R >= ra / 1.000001 && R >= rb / 1.000001)) {
    return -1.0;
  }
  V2 X;
  double result = 0.0;
  if (e.kind == 0) {
    const double t = (R - ra) / (rb - ra);
    X = a->disk.center + (b->disk.center - a->disk.center) * t;
    result = (X - a->disk.center).length();
  } else if (e.kind == 1) {
    const Site &ps = e.siteIsPoint ? e.site : e.twin->site;
    const Site &ss = e.siteIsPoint ? e.twin->site : e.site;
    const V2 F = ps.p0, S = ss.p0;
    const V2 Th = Utils::rescaled(ss.p1 - ss.p0).normalized();
    V2 N(-Th.y, Th.x);
    // N must point from the focus to the line so that p comes out positive.
    if ((F - S).dot(N) > 0) {
      N = V2(Th.y, -Th.x);
    }
    const double p = (S - F).dot(N);
    // Stored radii may already be reduced, and delta is the amount missing. A source 5 from the
    // focus with radius 3 has delta 2, so looking for R = 4 means looking for distance 6.
    const double delta = (a->disk.center - F).length() - ra;
    const double y = R + delta;
    // Solves y = p/2 + s²/(2p) for s; p = 2 and y = 5 give s = 4. The max absorbs rounding just
    // below the apex.
    double s = std::sqrt(std::max(0.0, (2 * y - p) * p));
    const double ta = (a->disk.center - F).dot(Th), tb = (b->disk.center - F).dot(Th);
    const double lo = std::min(ta, tb), hi = std::max(ta, tb);
    // The curve is symmetric, so s and -s have the same radius; the mirrored one is taken when s
    // is outside the edge.
    if (s <= lo || s >= hi) {
      s = -s;
    }
    X = F + Th * s + N * (p - y);
    result = s - lo;
  } else {
    const V2 P = e.site.p0, Q = e.twin->site.p0;
    const V2 qp = Utils::rescaled(Q - P);
    const double scaleBack = (Q - P).length() / qp.length();
    const double h2 = qp.length2() / 4 * scaleBack * scaleBack;
    const double delta = (a->disk.center - P).length() - ra;
    const double y2 = (R + delta) * (R + delta);
    // No point of the bisector is closer to P than half the gap between P and Q. A smaller request
    // is logged, and s then becomes 0, the midpoint.
    if (y2 <= h2 - 1e-6) {
      std::cerr << "requiredRadius^2=" << y2 << ", a_mid_length_2=" << h2 << ", currentOffset=" << delta
                << "\n"
                << "s1=" << P << ", s2=" << Q << "\n"
                << ", a=" << a->disk.center << ", a_R=" << ra << "\n"
                << ", b=" << b->disk.center << ", b_R=" << rb << ", dist=" << R << ", (dist-a_R)=" << R - ra
                << std::endl;
    }
    double s = y2 - h2 > 0 ? std::sqrt(y2 - h2) : 0.0;
    const V2 Th = V2(-(Q - P).y, (Q - P).x) / (Q - P).length();
    const double ta = (a->disk.center - P).dot(Th), tb = (b->disk.center - P).dot(Th);
    const double lo = std::min(ta, tb), hi = std::max(ta, tb);
    if (s <= lo || s >= hi) {
      s = -s;
    }
    X = (P + Q) * 0.5 + Th * s;
    result = s - lo;
  }
  d.center = X;
  d.radius = R;
  return result;
}

// Replaces the targets of the whole graph. With collapsedLeaves only Collapsed leaves get one;
// otherwise leaves do, and so do branching vertices with a recorded right circle towards a Normal
// neighbour. Status is not checked in that second mode, but trimLeafs starts only from Normal
// vertices.
void VariableWidthContouring::initializeTargets(bool collapsedLeaves)
{
  for (MATvert &v : graph->vertices) {
    v.targets.clear();
    const int n = degree(&v, collapsedLeaves);
    bool gets = false;
    if (collapsedLeaves) {
      if (n == 1 && v.status == Collapsed) {
        v.trimEnd = false;
        gets = true;
      }
    } else if (n == 1) {
      gets = true;
    } else if (n > 1 && workingCircles != nullptr) {
      for (const MATedge &e : v.edges) {
        if (e.target->status == Normal && workingCircles->rightCircles.count(&e) != 0) {
          gets = true;
          break;
        }
      }
    }
    if (gets) {
      Target t;
      t.center = v.disk.center;
      t.radius = v.disk.radius;
      // The cap makes targetRadius smaller than radius for large disks: radius 5 with maxRadius 2
      // aims for 2.
      t.targetRadius = std::min(v.disk.radius, maxRadius);
      t.vertex = &v;
      v.targets.push_back(t);
    }
  }
}

// Looks along e from its source for the first point X where |X - center| + radius - r(X) = 2 *
// targetRadius - 2 * minRadius for some target, r(X) being the disk radius at X. That is where the
// width computed in trimLeafs has dropped to 2 * minRadius. A null result is ambiguous, so callers
// must check reached.
MATvert *VariableWidthContouring::trimArcToTarget(const MATedge &e, const std::vector<Target> &targets,
                                                  Disk &d, bool &reached) const
{
  const MATvert *a = e.source(), *b = e.target;
  d = a->disk;
  reached = false;
  if (targets.empty()) {
    return nullptr;
  }
  const Target *winner = nullptr;
  double best = 0.0;
  // Per kind: the frame of the edge.
  V2 P, Q, uh, nh;
  double h = 0.0, Ra = 0.0, delta = 0.0, lo = 0.0, hi = 0.0, L = 0.0, m = 0.0;
  PointSegmentBisector bis;
  if (e.kind == 2) {
    P = e.site.p0;
    Q = e.twin->site.p0;
    h = (P - Q).length() * 0.5;
    uh = (Q - P) / (2 * h);
    nh = V2(uh.y, -uh.x);
    Ra = distanceToBoundary(e, a->disk.center);
    delta = Ra - a->disk.radius;
    lo = (a->disk.center - P).dot(nh);
    hi = (b->disk.center - P).dot(nh);
  } else if (e.kind == 1) {
    graph->makePSBisector(e, bis);
    Ra = distanceToBoundary(e, a->disk.center);
    delta = Ra - a->disk.radius;
    lo = bis.t0;
    hi = bis.t1;
  } else {
    L = (b->disk.center - a->disk.center).length();
    uh = (b->disk.center - a->disk.center) / L;
    V2 d1 = e.site.p1 - e.site.p0, d2 = e.twin->site.p1 - e.twin->site.p0;
    const V2 ab = b->disk.center - a->disk.center;
    // Both sides are turned to run from source to target, so the angle between them is the opening
    // angle of the edge.
    if (d1.dot(ab) < 0) {
      d1 = -d1;
    }
    if (d2.dot(ab) < 0) {
      d2 = -d2;
    }
    const double c = d1.dot(d2) / (d1.length() * d2.length());
    // The half-angle sine is the radius gained per unit of length: sides 60 degrees apart give c =
    // 0.5 and m = 0.5. The sign below turns negative when the edge narrows.
    m = (1 - c) * 0.5 > 0 ? std::sqrt((1 - c) * 0.5) : 0.0;
    if (d1.cross(d2) < 0) {
      m = -m;
    }
    lo = 0.0;
    hi = L;
  }
  for (const Target &t : targets) {
    int n = 0;
    double r1 = 0.0, r2 = 0.0;
    if (e.kind == 2) {
      const double alpha = (t.center - P).dot(nh), beta = (t.center - P).dot(uh) - h;
      // k is the constant part of the wanted distance. With targetRadius 2, minRadius 0.5, radius
      // 2 and delta 0, k is 1, so X must lie one unit further from the target centre than its own
      // disk radius.
      const double k = 2 * t.targetRadius - 2 * minRadius - t.radius - delta;
      const double D = alpha * alpha + beta * beta - h * h - k * k;
      Utils::solveQuadratic(alpha * alpha - k * k, -alpha * D, D * D * 0.25 - h * h * k * k, n, r1, r2);
      double roots[2] = {r1, r2};
      int kept = 0;
      for (int i = 0; i < n; ++i) {
        const double s = roots[i];
        const double lhs = (s - alpha) * (s - alpha) + beta * beta, rhs = std::sqrt(s * s + h * h) + k;
        // Removing the square root squared the equation, which can add roots that do not solve it;
        // each root is therefore tested against the form with the square root.
        if (std::fabs(lhs - rhs * rhs) <= 0.0001) {
          roots[kept++] = s;
        }
      }
      n = kept;
      r1 = roots[0];
      r2 = roots[1];
    } else if (e.kind == 1) {
      const double p = bis.dist;
      const double alpha = (t.center - bis.focus).dot(bis.dir),
                   beta = (t.center - bis.focus).dot(bis.normal) + p;
      const double k = 2 * t.targetRadius - 2 * minRadius - t.radius - delta;
      Utils::solveQuadratic(1 - (beta + k) / p, -2 * alpha,
                            alpha * alpha + beta * beta - k * k - p * k - p * beta, n, r1, r2);
    } else {
      const V2 tc = t.center - a->disk.center;
      const double alpha = tc.dot(uh), beta = uh.y * tc.x - uh.x * tc.y;
      const double kp = 2 * t.targetRadius - 2 * minRadius - t.radius + a->disk.radius;
      Utils::solveQuadratic(1 - m * m, -2 * (alpha + m * kp), alpha * alpha + beta * beta - kp * kp, n, r1,
                            r2);
    }
    Utils::smallestInInterval(lo, hi, n, r1, r2);
    // The smallest parameter is met first when coming from the source, so that target wins; a tie
    // keeps the earlier target.
    if (n > 0 && (winner == nullptr || r1 < best)) {
      winner = &t;
      best = r1;
    }
  }
  if (winner == nullptr) {
    return nullptr;
  }
  reached = true;
  const double s = best;
  if (e.kind == 2) {
    d.center = a->disk.center + nh * (s - lo);
    d.radius = a->disk.radius + (distanceToBoundary(e, d.center) - Ra);
  } else if (e.kind == 1) {
    const double p = bis.dist, y = 0.5 * p + 0.5 * s * s / p;
    d.center = bis.focus + bis.dir * s + bis.normal * (y - p);
    d.radius = a->disk.radius + (y - Ra);
  } else {
    d.center = a->disk.center + uh * s;
    d.radius = a->disk.radius + m * s;
  }
  // Only a target whose radius fits within maxRadius reports its vertex. For a larger one the
  // caller gets null with reached set and moves the targets to the new end.
  return winner->radius <= maxRadius ? winner->vertex : nullptr;
}

// Works inward from the leaves: an edge is either cut at the point trimArcToTarget finds or given
// up whole, with the targets passed to the neighbour. Returns the smallest width the targets
// allow, at most 2 * maxRadius.
double VariableWidthContouring::trimLeafs(bool trimmed)
{
  if (current->vertices.empty()) {
    return 2 * maxRadius;
  }
  std::vector<MATvert *> work;
  for (MATvert *v : current->vertices) {
    if (v->status == Normal && !v->targets.empty() && degree(v, false) == 1) {
      work.push_back(v);
    }
  }
  double width = 2 * maxRadius;
  const MatStatus mark = trimmed ? Trimmed : Collapsed;
  while (!work.empty()) {
    MATvert *v = work.back();
    work.pop_back();
    if (v->targets.empty()) {
      continue;
    }
    EdgeIt it;
    const int n = degree(v, it, false);
    if (n > 1) {
      vwcInconsistent("ERROR: having a leaf with degree " + std::to_string(n) + " > 1. BUG.");
    }
    // The last vertex of a fully consumed branch has no neighbour to pass to, so it keeps its
    // status and targets, and the final loop still counts them.
    if (n == 0) {
      continue;
    }
    Disk d;
    bool reached = false;
    MATvert *ws = trimArcToTarget(*it, v->targets, d, reached);
    if (reached) {
      MATvert *N = graph->insert(current, it, d);
      if (ws != nullptr) {
        ws->trimEnd = true;
        width = 2 * minRadius;
      } else {
        std::swap(v->targets, N->targets);
      }
      v->status = mark;
    } else {
      MATvert *w = it->target;
      // A junction collects the targets of each arm that was used up and is queued only once a
      // single arm is left, so its own trimming respects all of them.
      w->targets.insert(w->targets.end(), v->targets.begin(), v->targets.end());
      v->targets.clear();
      v->status = mark;
      if (w->status == Normal && degree(w, false) == 1) {
        work.push_back(w);
      }
    }
  }
  for (MATvert *v : current->vertices) {
    for (const Target &t : v->targets) {
      // With targetRadius 2, distance 1, target radius 2 and vertex radius 2.5, the width is 4 -
      // (1 + 2 - 2.5) = 3.5.
      width = std::min(width, 2 * t.targetRadius -
                                  ((v->disk.center - t.center).length() + t.radius - v->disk.radius));
    }
  }
  return width;
}

// Lowers the offset until Normal vertices keep at least W after subtraction, though never below W
// itself. With W = 1, offset 3 and a radius of 3.5, the offset falls to 2.5 and the radius ends at
// 1. The final offset must be stored because turn adds it back.
void VariableWidthContouring::reduceRadii()
{
  const double W = 2 * minRadius;
  double O = std::max(current->offset, W);
  for (MATvert *v : current->vertices) {
    if (v->status == Normal && v->disk.radius - O < W) {
      O = std::max(W, v->disk.radius - W);
    }
  }
  current->offset = O;
  for (MATvert *v : current->vertices) {
    v->targets.clear();
    if (v->status == Normal) {
      v->disk.radius -= O;
      // Comparing with 1.99 instead of 2 leaves room for rounding where the radius lands exactly
      // on W.
      if (v->disk.radius < 1.99 * minRadius) {
        std::cerr << "SHOULD NEVER HAPPEN" << std::endl;
        v->disk.radius = 0.0;
      }
    }
  }
}

void VariableWidthContouring::shrinkMA_trim(std::list<MATGraph::Component> &list)
{
  initializeTargets(false);
  for (MATGraph::Component &c : list) {
    current = &c;
    c.offset = trimLeafs(true);
  }
}

// Uses the targets left by the earlier trimming and marks what it removes Collapsed rather than
// Trimmed. The min needs an offset already set by shrinkMA_trim.
void VariableWidthContouring::shrinkMA_cheeks(std::list<MATGraph::Component> &list)
{
  for (MATGraph::Component &c : list) {
    current = &c;
    c.offset = std::min(c.offset, trimLeafs(false));
  }
}

void VariableWidthContouring::shrinkMA_globalOffset(std::list<MATGraph::Component> &list)
{
  for (MATGraph::Component &c : list) {
    current = &c;
    reduceRadii();
  }
}

// Peels leaves until none is left, so trees disappear completely and cycles stay. Vertices that
// had no neighbour from the start are never queued.
void VariableWidthContouring::removeAllBranches()
{
  std::vector<MATvert *> work;
  for (MATvert &v : graph->vertices) {
    if (degree(&v, false) == 1) {
      work.push_back(&v);
    }
  }
  while (!work.empty()) {
    MATvert *v = work.back();
    work.pop_back();
    EdgeIt it;
    const int n = degree(v, it, false);
    if (n > 1) {
      vwcInconsistent("ERROR: having a leaf with degree " + std::to_string(n) + " > 1. BUG.");
    }
    // The status must change before the neighbour's degree is taken, or the neighbour would still
    // count this vertex and not be seen as a new leaf.
    v->status = Trimmed;
    if (n == 1) {
      MATvert *w = it->target;
      if (w->status == Normal && degree(w, false) == 1) {
        work.push_back(w);
      }
    }
  }
  graph->removeDestroyed();
}

// Returns a function that moves a sample onto the axis of e and gives it the axis direction there.
// The lambdas capture their geometry by value, so they do not depend on e afterwards.
std::function<Sample(const Sample &)> VariableWidthContouring::makeProjectorOnMA(const MATedge &e) const
{
  if (e.kind == 2) {
    const V2 P = e.site.p0, Q = e.twin->site.p0, M = (P + Q) * 0.5, u = (Q - P).normalized();
    return [=](const Sample &s) {
      const V2 ns(-s.dir.y, s.dir.x);
      // Intersects the sample's normal with the bisector line; the two must not be parallel, or
      // the divisor is zero.
      const double t = (M - s.pos).dot(u) / (u.y * s.dir.x - u.x * s.dir.y);
      Sample r;
      r.pos = s.pos + ns * t;
      r.dir = V2(-u.y, u.x);
      if (r.dir.dot(s.dir) <= 0) {
        r.dir = -r.dir;
      }
      return r;
    };
  }
  if (e.kind == 0) {
    const V2 a = e.source()->disk.center, b = e.target->disk.center;
    const V2 n = V2(-(b - a).y, (b - a).x) / (b - a).length();
    return [=](const Sample &s) {
      const V2 ns(-s.dir.y, s.dir.x);
      const double t = (a - s.pos).dot(n) / (n.y * s.dir.x - n.x * s.dir.y);
      Sample r;
      r.pos = s.pos + ns * t;
      r.dir = (b - a).normalized();
      return r;
    };
  }
  PointSegmentBisector b;
  graph->makePSBisector(e, b);
  const bool onPoint = e.siteIsPoint;
  return [=](const Sample &s) {
    const double p = b.dist;
    auto at = [&](double x) {
      Sample r;
      // Point of the parabola at tangent coordinate x, relative to the focus: p = 2 and x = 4 give
      // a normal offset of 3.
      r.pos = b.focus + b.dir * x + b.normal * ((x * x - p * p) / (2 * p));
      r.dir = (b.dir + b.normal * (x / p)).normalized();
      return r;
    };
    if (onPoint) {
      return at((s.pos - b.focus).dot(b.dir));
    }
    const double ap = (s.pos - b.focus).dot(b.dir), bp = (s.pos - b.focus).dot(b.normal);
    int n = 0;
    double r1 = 0.0, r2 = 0.0;
    // Intersects the line through focus and sample with the parabola. The roots multiply to -p²,
    // so they have opposite signs, and the one on the sample's side is chosen.
    Utils::solveQuadratic(ap, -2 * bp * p, -ap * p * p, n, r1, r2);
    if (n == 2) {
      return at(ap * r2 > 0 ? r2 : r1);
    }
    // A single root means the sample is straight above or below the focus, where the answer is the
    // apex, halfway to the line.
    if (n == 1) {
      Sample r;
      r.pos = b.focus - b.normal * (p / 2);
      r.dir = b.dir;
      return r;
    }
    std::cerr << "OOOPS";
    throw VWCInconsistency{"OOOPS"};
  };
}

// The list must not be empty, which filterSmallFeatures checks beforehand. Squared distances are
// enough for comparing, and a tie keeps the earlier vertex.
MATvert *closest(const V2 &p, const std::vector<MATvert *> &list)
{
  MATvert *best = list.front();
  double bd = (best->disk.center - p).length2();
  for (MATvert *v : list) {
    const double d = (v->disk.center - p).length2();
    if (d < bd) {
      bd = d;
      best = v;
    }
  }
  return best;
}
