#pragma once
// The outlines the GPU slicer gives, for the benchmarks of the resin layers.

#include "clipper/clipper.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// The staircase outline of the pixels whose centres lie within r of (cx,
// cy), along the pixel corners as the GPU slicer gives it: up the right
// ends of the rows, down their left ends (counter-clockwise; clockwise with
// `hole`).
inline ClipperLib::Path staircaseDisc(double cx, double cy, double r, bool hole)
{
  std::vector<std::pair<int, int>> rows; // [left, right) of each row from y0
  const int y0 = int(std::ceil(cy - r - 0.5)), y1 = int(std::floor(cy + r - 0.5));
  for (int y = y0; y <= y1; ++y) {
    const double dy = double(y) + 0.5 - cy;
    const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
    rows.emplace_back(int(std::ceil(cx - half - 0.5)), int(std::floor(cx + half - 0.5)) + 1);
  }
  ClipperLib::Path ring;
  for (size_t i = 0; i < rows.size(); ++i) {
    ring.push_back(ClipperLib::IntPoint(rows[i].second, y0 + int(i), 0));
    ring.push_back(ClipperLib::IntPoint(rows[i].second, y0 + int(i) + 1, 0));
  }
  for (size_t i = rows.size(); i-- > 0;) {
    ring.push_back(ClipperLib::IntPoint(rows[i].first, y0 + int(i) + 1, 0));
    ring.push_back(ClipperLib::IntPoint(rows[i].first, y0 + int(i), 0));
  }
  if (hole) {
    ClipperLib::ReversePath(ring);
  }
  return ring;
}
