/*
 * Builds axis-parallel rectangles as Clipper paths, counter-clockwise when x0 < x1 and y0 < y1,
 * and measures segments.
 */
#pragma once
// Small geometry helpers of the infiller tests (grid units).

#include <gtest/gtest.h>

#include <clipper/clipper.hpp>

#include <cmath>

namespace InfillerTest {

inline ClipperLib::Path rectangle(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1,
                                  ClipperLib::cInt y1)
{
  // The first corner is not repeated at the end; Clipper treats polygons as closed.
  return {ClipperLib::IntPoint(x0, y0), ClipperLib::IntPoint(x1, y0), ClipperLib::IntPoint(x1, y1),
          ClipperLib::IntPoint(x0, y1)};
}

inline double segmentLength(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b)
{
  return std::hypot(double(b.X - a.X), double(b.Y - a.Y));
}

} // namespace InfillerTest
