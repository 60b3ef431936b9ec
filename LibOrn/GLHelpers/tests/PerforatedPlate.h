#pragma once
// The slice of a perforated plate, shared by the triangulation tests and
// benchmark: an 80 mm square outline (counter-clockwise) with a 10 x 10
// grid of holes of radius 2.5 mm at an 8 mm pitch (clockwise polygons of
// `segments` sides), in integer micrometres.

#include "LibOrn/Math/Tuple.h"

#include <cmath>
#include <vector>

namespace PerforatedPlate {

typedef std::vector<std::vector<LibOrn::Math::Tuple<int, 2>>> t_Contours;

inline t_Contours slice(int segments)
{
  const int mm = 1000;
  t_Contours c;
  c.push_back({{0, 0}, {80 * mm, 0}, {80 * mm, 80 * mm}, {0, 80 * mm}});
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double cx = (4.0 + 8.0 * i) * mm, cy = (4.0 + 8.0 * j) * mm, r = 2.5 * mm;
      std::vector<LibOrn::Math::Tuple<int, 2>> hole;
      for (int k = 0; k < segments; ++k) {
        const double a = -2.0 * M_PI * k / segments; // clockwise
        hole.push_back(LibOrn::Math::Tuple<int, 2>(int(std::lround(cx + r * std::cos(a))),
                                                   int(std::lround(cy + r * std::sin(a)))));
      }
      c.push_back(hole);
    }
  }
  return c;
}

// Twice the signed area of a contour (counter-clockwise positive), exact
// in 64 bits for these coordinates.
inline long long doubleArea(const std::vector<LibOrn::Math::Tuple<int, 2>> &p)
{
  long long a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto &u = p[i], &v = p[(i + 1) % p.size()];
    a += (long long)u.x * v.y - (long long)v.x * u.y;
  }
  return a;
}

} // namespace PerforatedPlate
