#pragma once
// Polygon fixtures shared by the toolbox tests and benchmarks, in grid
// units of 0.001 mm (the printers' default "xy_mm_per_int").

#include <clipper/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace PolygonFixtures {

// Axis-aligned square with its minimum corner at (x, y), side s.
inline ClipperLib::Path square(ClipperLib::cInt x, ClipperLib::cInt y, ClipperLib::cInt s, bool ccw = true)
{
  ClipperLib::Path p{ClipperLib::IntPoint(x, y), ClipperLib::IntPoint(x + s, y),
                     ClipperLib::IntPoint(x + s, y + s), ClipperLib::IntPoint(x, y + s)};
  if (!ccw) {
    ClipperLib::ReversePath(p);
  }
  return p;
}

// Regular n-gon inscribed in the circle of centre (cx, cy) and radius r.
inline ClipperLib::Path circle(double cx, double cy, double r, int n, bool ccw = true)
{
  ClipperLib::Path p;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n * (ccw ? 1.0 : -1.0);
    p.push_back(ClipperLib::IntPoint(ClipperLib::cInt(std::lround(cx + r * std::cos(a))),
                                     ClipperLib::cInt(std::lround(cy + r * std::sin(a)))));
  }
  return p;
}

// The slice of a perforated plate: 80 x 80 mm minus a 10 x 10 grid of holes
// of radius 2.5 mm on an 8 mm pitch, each hole a holeVertices-gon.  The
// outer contour comes first, then the holes row by row.
inline ClipperLib::Paths perforatedPlate(int holeVertices)
{
  ClipperLib::Paths plate{square(0, 0, 80000)};
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      plate.push_back(circle(4000.0 + 8000.0 * i, 4000.0 + 8000.0 * j, 2500.0, holeVertices, false));
    }
  }
  return plate;
}

// A simple star-shaped polygon around (cx, cy): n vertices at increasing
// angles with radii drawn between rMin and rMax.
inline ClipperLib::Path randomStar(std::mt19937 &rng, double cx, double cy, double rMin, double rMax, int n)
{
  std::uniform_real_distribution<double> radius(rMin, rMax), jitter(0.0, 0.8);
  ClipperLib::Path p;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * (i + jitter(rng)) / n;
    const double r = radius(rng);
    p.push_back(
        ClipperLib::IntPoint(ClipperLib::cInt(cx + r * std::cos(a)), ClipperLib::cInt(cy + r * std::sin(a))));
  }
  return p;
}

// Distance from p to the closed polygon's boundary.
inline double distanceToContour(const ClipperLib::IntPoint &p, const ClipperLib::Path &poly)
{
  double best = INFINITY;
  for (size_t i = 0; i < poly.size(); ++i) {
    const ClipperLib::IntPoint &a = poly[i];
    const ClipperLib::IntPoint &b = poly[(i + 1) % poly.size()];
    const double abx = double(b.X - a.X), aby = double(b.Y - a.Y);
    const double len2 = abx * abx + aby * aby;
    double t = len2 > 0 ? ((p.X - a.X) * abx + (p.Y - a.Y) * aby) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, std::hypot(a.X + t * abx - p.X, a.Y + t * aby - p.Y));
  }
  return best;
}

} // namespace PolygonFixtures
