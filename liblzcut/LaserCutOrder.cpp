#include "liblzcut/LaserCutOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct t_CutShape
{
  double x0 = std::numeric_limits<double>::max(), y0 = std::numeric_limits<double>::max();
  double x1 = -std::numeric_limits<double>::max(), y1 = -std::numeric_limits<double>::max();
  double area = 0; // unsigned
};

t_CutShape cutShapeOf(const s_laser_path &p)
{
  t_CutShape s;
  double twice = 0;
  for (size_t i = 0; i < p.points.size(); ++i) {
    const auto &a = p.points[i];
    const auto &b = p.points[(i + 1) % p.points.size()];
    s.x0 = std::min(s.x0, double(a.x));
    s.y0 = std::min(s.y0, double(a.y));
    s.x1 = std::max(s.x1, double(a.x));
    s.y1 = std::max(s.y1, double(a.y));
    twice += double(a.x) * double(b.y) - double(b.x) * double(a.y);
  }
  s.area = 0.5 * std::fabs(twice);
  return s;
}

// Even-odd rule: orientation and the repeated closing point do not matter.
bool insidePath(const s_laser_path &p, double x, double y)
{
  bool in = false;
  const size_t n = p.points.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p.points[i].x, yi = p.points[i].y;
    const double xj = p.points[j].x, yj = p.points[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
      in = !in;
    }
  }
  return in;
}

bool nestedIn(const s_laser_path &inner, const t_CutShape &si, const s_laser_path &outer,
              const t_CutShape &so)
{
  // Boxes that do not meet rule most pairs out at once; containment of the
  // box would be too strict for contours that cross.
  if (!(si.area < so.area) || si.x1 < so.x0 || si.y1 < so.y0 || si.x0 > so.x1 || si.y0 > so.y1) {
    return false;
  }
  // The closing copy of the first point is not counted twice.
  const size_t n = inner.points.size() > 1 ? inner.points.size() - 1 : inner.points.size();
  size_t in = 0, out = 0;
  for (size_t k = 0; k < n && 2 * in <= n && 2 * out < n; ++k) {
    ++(insidePath(outer, inner.points[k].x, inner.points[k].y) ? in : out);
  }
  return 2 * in > n;
}

} // namespace

void orderLaserCuts(std::vector<s_laser_path> &paths)
{
  const size_t n = paths.size();
  std::vector<t_CutShape> shapes(n);
  double headX = std::numeric_limits<double>::max(), headY = std::numeric_limits<double>::max();
  for (size_t i = 0; i < n; ++i) {
    shapes[i] = cutShapeOf(paths[i]);
    headX = std::min(headX, shapes[i].x0);
    headY = std::min(headY, shapes[i].y0);
  }
  // holders[j]: the contours j lies inside; inside[i]: how many of the
  // contours inside i are still to be cut.  Containment needs a strictly
  // smaller area, so it has no cycle and some contour is always free.
  std::vector<std::vector<size_t>> holders(n);
  std::vector<size_t> inside(n, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (i != j && !paths[j].points.empty() && nestedIn(paths[j], shapes[j], paths[i], shapes[i])) {
        holders[j].push_back(i);
        ++inside[i];
      }
    }
  }
  std::vector<s_laser_path> ordered;
  ordered.reserve(n);
  std::vector<bool> cut(n, false);
  for (size_t step = 0; step < n; ++step) {
    size_t best = n;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n; ++k) {
      if (cut[k] || inside[k] != 0) {
        continue;
      }
      const double d = paths[k].points.empty() ? -1.0
                                               : std::hypot(double(paths[k].points[0].x) - headX,
                                                            double(paths[k].points[0].y) - headY);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    cut[best] = true;
    for (size_t h : holders[best]) {
      --inside[h];
    }
    if (!paths[best].points.empty()) {
      headX = paths[best].points[0].x;
      headY = paths[best].points[0].y;
    }
    ordered.push_back(std::move(paths[best]));
  }
  paths = std::move(ordered);
}
