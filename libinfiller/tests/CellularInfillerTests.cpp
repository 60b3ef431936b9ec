// The CPU steps of the cellular infills: tracing a label image into grid
// polylines and clipping them to the surface.

#include "InfillerTestHelpers.h"

#include "libinfiller/CellularInfiller.h"

#include "libcore/PathTools.h"

using namespace InfillerTest;
using ClipperLib::Paths;

namespace {

CellularInfiller::t_Labels labelsOf(int w, int h, const std::function<int(int, int)> &label)
{
  CellularInfiller::t_Labels l;
  l.allocate(uint32_t(w), uint32_t(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      l.at(x, y) = label(x, y);
    }
  }
  return l;
}

TEST(CellularTrace, OneColourGivesNoPaths)
{
  EXPECT_TRUE(
      CellularInfiller::traceLabels(labelsOf(8, 8, [](int, int) { return 7; }), 0.1f, 0, 0, 0, 0, 0.001f)
          .empty());
}

// Two halves: one border at x = 4 cells, in grid units of the world frame.
TEST(CellularTrace, BorderLandsOnTheGrid)
{
  const Paths p = CellularInfiller::traceLabels(labelsOf(8, 6, [](int x, int) { return x < 4 ? 1 : 2; }),
                                                0.1f, 5.0f, 2.0f, 1.0f, 1.0f, 0.001f);
  ASSERT_EQ(p.size(), 1u);
  for (const ClipperLib::IntPoint &q : p[0]) {
    EXPECT_EQ(q.X, 4400); // (4 x 0.1 + 5 - 1) / 0.001
    EXPECT_GE(q.Y, 1000);
    EXPECT_LE(q.Y, 1600);
  }
}

// Even-odd: the hole of a surface stays free of paths.
TEST(CellularTrace, HolesStayFree)
{
  Paths surface = {rectangle(0, 0, 10000, 10000), rectangle(3000, 3000, 7000, 7000)};
  ClipperLib::ReversePath(surface[1]);
  Paths lines;
  for (int x = 500; x < 10000; x += 1000) {
    lines.push_back({ClipperLib::IntPoint(x, -100), ClipperLib::IntPoint(x, 10100)});
  }
  const Paths clipped = CellularInfiller::clipToSurface(lines, surface, 0.08f, 0.001f);
  ASSERT_FALSE(clipped.empty());
  for (const ClipperLib::Path &piece : clipped) {
    for (size_t i = 1; i < piece.size(); ++i) {
      const ClipperLib::IntPoint mid((piece[i - 1].X + piece[i].X) / 2, (piece[i - 1].Y + piece[i].Y) / 2);
      EXPECT_FALSE(mid.X > 3000 && mid.X < 7000 && mid.Y > 3000 && mid.Y < 7000) << mid.X << ", " << mid.Y;
    }
  }
}

} // namespace
