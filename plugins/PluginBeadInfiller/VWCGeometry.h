#pragma once
// The geometric vocabulary of the variable-width contouring infiller:
// vectors, disks, bead samples, boundary circles and smooth paths, quadratic
// arcs with their lengths and splits, the numeric routines (Utils) and the
// primitives from which bead samples are made (Sampling).  Lengths are
// doubles in the unit of the medial-axis graph (millimetres in the driver).

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

template <class T> struct Vec2
{
  T x = T(0), y = T(0);
  Vec2() = default;
  Vec2(T x_, T y_) : x(x_), y(y_) {}
  Vec2 operator+(const Vec2 &o) const { return Vec2(x + o.x, y + o.y); }
  Vec2 operator-(const Vec2 &o) const { return Vec2(x - o.x, y - o.y); }
  Vec2 operator-() const { return Vec2(-x, -y); }
  Vec2 operator*(T s) const { return Vec2(x * s, y * s); }
  Vec2 operator/(T s) const { return Vec2(x / s, y / s); }
  Vec2 &operator+=(const Vec2 &o)
  {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2 &operator-=(const Vec2 &o)
  {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  bool operator==(const Vec2 &o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2 &o) const { return !(*this == o); }
  T dot(const Vec2 &o) const { return x * o.x + y * o.y; }
  // Scalar cross product x*o.y - y*o.x.
  T cross(const Vec2 &o) const { return x * o.y - y * o.x; }
  T length() const { return std::hypot(x, y); }
  T length2() const { return x * x + y * y; }
  Vec2 normalized() const
  {
    T l = length();
    return Vec2(x / l, y / l);
  }
};
template <class T> Vec2<T> operator*(T s, const Vec2<T> &v)
{
  return v * s;
}
template <class T> std::ostream &operator<<(std::ostream &o, const Vec2<T> &v)
{
  return o << v.x << "," << v.y;
}

typedef Vec2<double> V2;

struct Vec3
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

extern const Vec2<float> vec2_zero;
extern const Vec3 vec3_zero, unit_x, unit_y, unit_z;

struct BBox
{
  V2 min, max;
  V2 center() const { return (min + max) * 0.5; }
  V2 size() const { return max - min; }
  double diagonal() const { return size().length(); }
};

struct QuadraticArc
{
  V2 p0, p1, p2;
  double analyticLength() const;
};

struct Disk
{
  V2 center;
  double radius = 0.0;
};

struct Sample
{
  V2 pos;
  V2 dir;
  double radius = 0.0;
  int axis = 0;
  int index = -1;
};

enum Passage : int
{
  Left = 0,
  Right = 1
};

struct BoundaryCircle
{
  Passage passage = Right;
  V2 center;
  double radius = 0.0;
  std::vector<V2> constraints;
  BoundaryCircle() = default;
  BoundaryCircle(Passage p, const V2 &c, double r) : passage(p), center(c), radius(r) {}
  BoundaryCircle(Passage p, const V2 &c, int r) : passage(p), center(c), radius(double(r)) {}
  bool sameAs(const BoundaryCircle &o) const
  {
    return passage == o.passage && center == o.center && radius == o.radius;
  }
};
std::ostream &operator<<(std::ostream &o, const BoundaryCircle &c);

typedef std::vector<BoundaryCircle> SmoothPath;
typedef std::vector<SmoothPath> SmoothPaths;

struct RadialCompare
{
  V2 center, refDir;
  bool operator()(const V2 &a, const V2 &b) const;
};

namespace Utils {
extern const std::function<bool(double)> is_finite;
void quadraticBezierSplitAtT(const QuadraticArc &arc, double t, QuadraticArc &left, QuadraticArc &right);
double quadraticBezierNumLength(const QuadraticArc &arc);
void quadraticBezierSplitAtArcLength(const QuadraticArc &arc, double s, QuadraticArc &left,
                                     QuadraticArc &right);
void solveQuadratic(double a, double b, double c, int &n, double &r1, double &r2);
void smallestInInterval(double lo, double hi, int &n, double &r1, double &r2);
// d rescaled by a power of two so that its larger component lies in [0.5, 1).
V2 rescaled(const V2 &d);
V2 project(const V2 &p, const V2 &a, V2 b);
double distanceToLine(const V2 &p, const V2 &a, const V2 &d);
void test();
} // namespace Utils

namespace Sampling {
extern double len_threshold;
bool is_good_sample(const Sample &a, const Sample &b);
Sample moveTowardBisectorWithDisk(const Sample &s, double w, const Disk &disk, bool *degenerate);
Sample moveTowardBisectorWithSegment(const Sample &s, const V2 &a, const V2 &b, bool &degenerate);
V2 splitArcInHalf(const V2 &u, const V2 &v, bool clockwise);
} // namespace Sampling

void diceQuadratic(const V2 &site, const QuadraticArc &arc, std::vector<Sample> &out);

// An internal inconsistency of the medial-axis stages: the region being
// processed cannot be finished.  The message has already been written.
struct VWCInconsistency
{
  std::string what;
};
