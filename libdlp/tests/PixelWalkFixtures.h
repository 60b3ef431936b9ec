#pragma once
// Walks along the edges of a grid's lit pixels, as the GPU slicer gives
// them: shared by the tests and the benchmark of the resin layers' rings.

#include "libslicer/Slicer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

// The walks around the lit pixels of a grid (lit[x][y]), along their edges
// with the pixels on the left, from the lowest corner in x then y and that
// point repeated at the end, as the GPU slicer gives them; with `random`,
// each from a point of its own, the end repeated or not.  Turning left
// first where pixels meet at a corner, as the slicer does, an outline
// touches itself where it closes round a pocket and a hole where it meets
// another hole; turning right first, an outline touches itself where two
// of its blobs meet.
inline std::vector<Slicer::s_contour> walksAround(const std::vector<std::vector<bool>> &lit, bool rightFirst,
                                                  int brush, std::mt19937 *random = nullptr)
{
  typedef LibOrn::Math::Tuple<int, 2> t_Point;
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1}; // +x, +y, -x, -y
  auto at = [&lit](int x, int y) {
    return x >= 0 && y >= 0 && size_t(x) < lit.size() && size_t(y) < lit[0].size() &&
           lit[size_t(x)][size_t(y)];
  };
  std::map<std::pair<int, int>, int> leaving; // the directions of the edges leaving each corner
  for (int x = 0; x < int(lit.size()); ++x) {
    for (int y = 0; y < int(lit[0].size()); ++y) {
      if (at(x, y)) {
        leaving[{x, y}] |= at(x, y - 1) ? 0 : 1;
        leaving[{x + 1, y}] |= at(x + 1, y) ? 0 : 2;
        leaving[{x + 1, y + 1}] |= at(x, y + 1) ? 0 : 4;
        leaving[{x, y + 1}] |= at(x - 1, y) ? 0 : 8;
      }
    }
  }
  std::vector<Slicer::s_contour> out;
  for (auto it = leaving.begin(); it != leaving.end(); it = leaving.begin()) {
    if (it->second == 0) {
      leaving.erase(it);
      continue;
    }
    Slicer::s_contour walk;
    walk.brush = brush;
    int x = it->first.first, y = it->first.second, d = 0;
    while ((it->second & (1 << d)) == 0) {
      ++d;
    }
    for (;;) {
      walk.points.push_back(t_Point(x, y));
      leaving[{x, y}] &= ~(1 << d);
      x += dx[d];
      y += dy[d];
      const int options = leaving[{x, y}];
      if (options == 0) {
        break;
      }
      const int turn = rightFirst ? 3 : 1;
      d = (options & (1 << (d + turn) % 4)) != 0 ? (d + turn) % 4
                                                 : ((options & (1 << d)) != 0 ? d : (d + 4 - turn) % 4);
    }
    if (random != nullptr) {
      std::rotate(walk.points.begin(), walk.points.begin() + int((*random)() % walk.points.size()),
                  walk.points.end());
    }
    if (random == nullptr || (*random)() % 2 == 0) {
      walk.points.push_back(walk.points.front());
    }
    out.push_back(walk);
  }
  return out;
}

// The walls of hexagonal cells `pitch` pixels apart, their points along y,
// a cell centred on the grid's corner and rows of cells on its lower edge
// (every other row shifted by half a cell), on a grid of w x h pixels: the
// pixels whose two nearest cell centres are less than `wall` apart in
// distance.
inline std::vector<std::vector<bool>> honeycombWalls(int w, int h, double pitch, double wall)
{
  std::vector<std::vector<bool>> lit(size_t(w), std::vector<bool>(size_t(h), false));
  const double row = pitch * std::sqrt(3.0) / 2.0;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      double first = 1e9, second = 1e9;
      const int j0 = int(std::floor((y + 0.5) / row));
      for (int j = j0 - 1; j <= j0 + 2; ++j) {
        const double shift = (j % 2 != 0) ? pitch / 2.0 : 0.0;
        const int i0 = int(std::floor((x + 0.5 - shift) / pitch));
        for (int i = i0 - 1; i <= i0 + 2; ++i) {
          const double d = std::hypot(x + 0.5 - shift - i * pitch, y + 0.5 - j * row);
          second = std::min(second, std::max(first, d));
          first = std::min(first, d);
        }
      }
      lit[size_t(x)][size_t(y)] = second - first < wall;
    }
  }
  return lit;
}
