/*
 * Measures and splits quadratic Bezier arcs, solves quadratics, projects points onto lines and
 * builds bead samples midway between a boundary and a disk or segment. Length by subdivision,
 * splitting at a given length and dicing into samples all go through the same split at a
 * parameter. is_good_sample and diceQuadratic read the mutable global len_threshold, so changing
 * it alters how finely later curves are sampled.
 */
#include "plugins/PluginBeadInfiller/VWCGeometry.h"

#include <cfloat>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <stack>

const Vec2<float> vec2_zero(0.0f, 0.0f);
const Vec3 vec3_zero{0.0f, 0.0f, 0.0f};
const Vec3 unit_x{1.0f, 0.0f, 0.0f};
const Vec3 unit_y{0.0f, 1.0f, 0.0f};
const Vec3 unit_z{0.0f, 0.0f, 1.0f};

namespace {
const double c_GoodDirCos = 0.99862953475; // about 3 degrees
}

std::ostream &operator<<(std::ostream &o, const BoundaryCircle &c)
{
  o << (c.passage == Right ? "To the right of " : "To the left of ") << "(c: " << c.center.x << ","
    << c.center.y << ", r: " << c.radius << ", " << c.constraints.size() << " constraint(s))";
  return o;
}

// The speed along the arc is 2|B + tA|, and its integral over t from 0 to 1 has this closed form.
// When A is nearly zero, p1 is the midpoint of the chord and the speed is constant, so the chord
// is the length and the division by la2 is avoided.
double QuadraticArc::analyticLength() const
{
  const V2 A = p0 - p1 * 2.0 + p2, B = p1 - p0, C = p2 - p1;
  const double la = A.length();
  if (la < 1e-6) {
    return (p2 - p0).length();
  }
  const double lb = B.length(), lc = C.length(), ab = A.dot(B), ac = A.dot(C), la2 = la * la;
  return (lc * ac - ab * lb) / la2 +
         ((lb * lb - ab * ab / la2) / la) * (std::log(la * lc + ac) - std::log(la * lb + ab));
}

// Orders points counter-clockwise around center, starting at refDir: with refDir (1,0), (0,1)
// precedes (-1,0), which precedes (0,-1). The dot products are not normalised, so they rank angles
// only among points equally far from center.
bool RadialCompare::operator()(const V2 &a, const V2 &b) const
{
  const V2 u = a - center, v = b - center;
  const double ca = refDir.cross(u), cb = refDir.cross(v), da = refDir.dot(u), db = refDir.dot(v);
  if (ca > 0) {
    return cb < 0 ? true : db < da;
  }
  if (ca < 0) {
    return cb >= 0 ? false : da < db;
  }
  if (cb < 0) {
    return true;
  }
  if (cb > 0) {
    return da > 0;
  }
  return da > 0 && db < 0;
}

namespace Utils {

const std::function<bool(double)> is_finite = [](double x) { return std::fabs(x) <= DBL_MAX; };

void quadraticBezierSplitAtT(const QuadraticArc &arc, double t, QuadraticArc &left, QuadraticArc &right)
{
  // The copy lets left or right be the same object as arc.
  const QuadraticArc a = arc;
  const V2 L1 = a.p0 * (1 - t) + a.p1 * t, R1 = a.p1 * (1 - t) + a.p2 * t, M = L1 * (1 - t) + R1 * t;
  left = QuadraticArc{a.p0, L1, M};
  right = QuadraticArc{M, R1, a.p2};
}

double quadraticBezierNumLength(const QuadraticArc &arc)
{
  std::stack<QuadraticArc> pending;
  QuadraticArc cur = arc;
  double sum = 0.0;
  int count = 0;
  for (;;) {
    const V2 B = cur.p1 - cur.p0, C = cur.p2 - cur.p1;
    // A piece counts as straight when its legs turn by less than about 0.01 radian; its chord then
    // stands for its length.
    if (B.dot(C) > 0 && B.length() * C.length() > 100.0 * std::fabs(B.cross(C))) {
      sum += (cur.p2 - cur.p0).length();
      ++count;
      if (pending.empty()) {
        break;
      }
      cur = pending.top();
      pending.pop();
    } else {
      QuadraticArc l, r;
      quadraticBezierSplitAtT(cur, 0.5, l, r);
      pending.push(l);
      cur = r;
    }
  }
  std::cerr << "(" << count << ")";
  return sum;
}

void quadraticBezierSplitAtArcLength(const QuadraticArc &arc, double s, QuadraticArc &left,
                                     QuadraticArc &right)
{
  // Bisection on t, as the left part grows with t. On an evenly parametrised straight arc of
  // length 4 with s = 1, t = 0.5 gives 2 and lowers hi, then t = 0.25 gives 1 and ends the search.
  double lo = 0.0, hi = 1.0, L = 0.0;
  // Bounded: a target past the arc's length would never meet the tolerance.
  for (int pass = 0; std::fabs(L - s) > 0.0005 && pass < 64; ++pass) {
    const double t = 0.5 * (lo + hi);
    quadraticBezierSplitAtT(arc, t, left, right);
    L = left.analyticLength();
    (L > s ? hi : lo) = t;
  }
}

void solveQuadratic(double a, double b, double c, int &n, double &r1, double &r2)
{
  n = 0;
  if (std::fabs(a) < 1e-6) {
    if (std::fabs(b) >= 1e-6) {
      r1 = -c / b;
      n = 1;
    }
    return;
  }
  const double h = b / 2, D = h * h - a * c;
  if (D < -1e-12) {
    return;
  }
  if (D > 0 && std::sqrt(D) >= 1e-6) {
    // Adding terms of equal sign in q avoids cancellation, and the other root follows from the
    // product c/a. For x^2 - 3x + 2, h = -1.5 and D = 0.25, so q = 2 and the roots 2 and 1 are
    // swapped into ascending order.
    const double q = h >= 0 ? -(h + std::sqrt(D)) : -(h - std::sqrt(D));
    r1 = q / a;
    r2 = c / q;
    if (r1 > r2) {
      std::swap(r1, r2);
    }
    n = 2;
    return;
  }
  r1 = -h / a;
  n = 1;
}

// Expects r1 <= r2 when n is 2, as solveQuadratic leaves them. The chosen root ends up in r1:
// roots 1 and 2 with the interval [1.5, 3] give n = 1 and r1 = 2.
void smallestInInterval(double lo, double hi, int &n, double &r1, double &r2)
{
  if (n == 0) {
    return;
  }
  if (lo <= r1 && r1 <= hi) {
    n = 1;
    return;
  }
  if (n == 2 && lo <= r2 && r2 <= hi) {
    r1 = r2;
    n = 1;
    return;
  }
  n = 0;
}

V2 rescaled(const V2 &d)
{
  int e = 0;
  std::frexp(std::fabs(d.x) >= std::fabs(d.y) ? d.x : d.y, &e);
  return V2(std::ldexp(d.x, -e), std::ldexp(d.y, -e));
}

V2 project(const V2 &p, const V2 &a, V2 b)
{
  // Scaling by a power of two keeps the direction exact and d.dot(d) between 0.25 and 2, however
  // long or short b - a is. The points a and b must differ; the result may lie beyond either of
  // them.
  const V2 d = rescaled(b - a);
  return a + d * ((p - a).dot(d) / d.dot(d));
}

double distanceToLine(const V2 &p, const V2 &a, const V2 &d)
{
  return std::fabs((p - a).dot(V2(-d.y, d.x))) / d.length();
}

void test()
{
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(0.0, 10.0);
  for (int i = 0; i < 100; ++i) {
    QuadraticArc a{V2(u(gen), u(gen)), V2(u(gen), u(gen)), V2(u(gen), u(gen))};
    const double n = quadraticBezierNumLength(a);
    std::cerr << n << " " << a.analyticLength() << std::endl;
  }
}

} // namespace Utils

namespace Sampling {

double len_threshold = 0.005;

bool is_good_sample(const Sample &a, const Sample &b)
{
  if ((a.pos - b.pos).length() <= len_threshold) {
    return true;
  }
  const bool radii =
      a.radius <= 0 || b.radius <= 0 || std::max(a.radius, b.radius) / std::min(a.radius, b.radius) < 1.1;
  return radii && a.dir.dot(b.dir) > c_GoodDirCos;
}

// Steps s back by w to its right, to q, then finds the centre P of the circle that touches q and
// the disk: |P - C| = R + lambda. From the origin heading (1,0), with w = 0 and a disk of radius 1
// at (0,4), lambda is 15 / 10 = 1.5 and P is (0,1.5).
Sample moveTowardBisectorWithDisk(const Sample &s, double w, const Disk &disk, bool *degenerate)
{
  const V2 n = s.dir, t(n.y, -n.x), C = disk.center;
  const double R = disk.radius;
  const V2 q = s.pos + t * w, D = C - q;
  const double den = R - t.dot(D);
  const double lambda = (D.length2() - R * R) / (2 * den);
  Sample r;
  if (degenerate != nullptr) {
    if (w >= lambda + 1e-6 || std::fabs(den) < 1e-6) {
      *degenerate = true;
      return r;
    }
    *degenerate = false;
  }
  const V2 P = q - t * lambda;
  const V2 e = (P - C).normalized();
  V2 m(-e.y, e.x);
  if (n.dot(m) < 0) {
    m = V2(e.y, -e.x);
  }
  r.pos = P;
  r.dir = (n + m).normalized();
  r.radius = lambda;
  return r;
}

Sample moveTowardBisectorWithSegment(const Sample &s, const V2 &a, const V2 &b, bool &degenerate)
{
  const double len = (b - a).length();
  const V2 u = (b - a) / len, k(u.y, -u.x), n = s.dir, p = s.pos;
  const double d0 = (p - a).dot(k);
  Sample r;
  if (d0 < 0) {
    degenerate = true;
    return r;
  }
  // Moving left by lambda changes the distance to the line from d0 to d0 - lambda * u.dot(n);
  // setting that equal to lambda gives this denominator. If P falls beyond an end of the segment,
  // that end takes over as a disk of radius 0.
  const double den = 1 + u.dot(n);
  double lambda = 0.0;
  bool bad = false;
  if (!(den > 0) || den < 1e-6 || d0 / den < -1e-6) {
    bad = true;
  } else {
    lambda = d0 / den;
  }
  degenerate = false;
  const V2 P = p + V2(-n.y, n.x) * lambda;
  const double c = (P - a).dot(u);
  if (c < 0) {
    return moveTowardBisectorWithDisk(s, 0.0, Disk{a, 0.0}, &degenerate);
  }
  if (c > len) {
    return moveTowardBisectorWithDisk(s, 0.0, Disk{b, 0.0}, &degenerate);
  }
  if (bad) {
    degenerate = true;
    return r;
  }
  r.pos = P;
  r.dir = (u + n).normalized();
  r.radius = lambda;
  return r;
}

// Returns an unnormalised direction inside the sweep from u to v. For (1,0) and (0,1) it is
// (0.5,0.5) counter-clockwise and (-0.5,-0.5) clockwise; for opposite vectors the mean vanishes,
// so a perpendicular is used.
V2 splitArcInHalf(const V2 &u, const V2 &v, bool clockwise)
{
  V2 m = (u + v) * 0.5;
  if (m.length() > 0.001) {
    const double c = u.cross(v);
    if ((clockwise && c > 0) || (!clockwise && c < 0)) {
      m = -m;
    }
    return m;
  }
  return clockwise ? V2(u.y - v.y, v.x - u.x) : V2(v.y - u.y, u.x - v.x);
}

} // namespace Sampling

void diceQuadratic(const V2 &site, const QuadraticArc &arc, std::vector<Sample> &out)
{
  static std::vector<QuadraticArc> pending; // empty between calls
  QuadraticArc cur = arc;
  for (;;) {
    const double chord = (cur.p2 - cur.p0).length();
    const V2 a = cur.p1 - cur.p0, b = cur.p2 - cur.p1;
    const double la = a.length(), lb = b.length();
    bool flat = chord <= Sampling::len_threshold;
    if (!flat && la > 0 && lb > 0) {
      flat = (a / la).dot(b / lb) >= c_GoodDirCos;
    }
    if (!flat && (la == 0 || lb == 0)) {
      flat = true; // a degenerate control polygon is a straight piece
    }
    if (flat) {
      Sample s;
      s.pos = cur.p2;
      s.radius = (cur.p2 - site).length();
      out.push_back(s);
      if (pending.empty()) {
        break;
      }
      cur = pending.back();
      pending.pop_back();
    } else {
      QuadraticArc l, r;
      Utils::quadraticBezierSplitAtT(cur, 0.5, l, r);
      // The right half waits while the left is diced, so samples come out in order from p0 to p2.
      // The point p0 itself is not emitted.
      pending.push_back(r);
      cur = l;
    }
  }
}
