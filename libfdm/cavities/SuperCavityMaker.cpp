/*
 * Runs each slice through a chain of nested cavity levels and turns solid islands over void into
 * bridge lines. A call first saves what the levels hold from the call before, then gives level 0
 * the region and each later level the complement its predecessor has just left. Calls therefore
 * have to follow the slice order from the top down. For bridges, a line pattern is laid across the
 * island in 36 directions and clipped to the void, and the direction with the shortest spans wins.
 */
#include "libfdm/cavities/SuperCavityMaker.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace CavityPolygons;

// The half width is cut to whole micrometres before the other radii are derived: 200 gives a bead
// of 400, a dilate radius of 180 and an erode radius of 380. These are set before the body hands
// this engine to the levels.
SuperCavityMaker::SuperCavityMaker(double growthStep, double minErosionThickness, double minTubularity,
                                   int numLevels, double halfWidth, bool singleWall,
                                   CavityMaker::e_TearingMethod method)
    : m_HalfWidthValue(halfWidth), m_HalfWidth(unsigned(halfWidth)), m_Width(2 * unsigned(halfWidth)),
      m_DilateRadius(unsigned(0.9 * double(unsigned(halfWidth)))),
      m_ErodeRadius(unsigned(1.9 * double(unsigned(halfWidth)))), m_GrowthStep(unsigned(growthStep)),
      m_NumLevels(std::max(0, std::min(numLevels, c_MaxLevels))), m_MinTubularity(minTubularity),
      m_MinErosionThickness(minErosionThickness), m_SingleWall(singleWall)
{
  m_PreviousCavities.resize(size_t(m_NumLevels));
  m_PreviousWallsQueryPoints.resize(size_t(m_NumLevels));
  std::cout << "Lower bound on Erosion Thickness: " << minErosionThickness
            << "um (used for medial-axis filtering).\n";
  std::cout << "Lower bound on  Shape Tubularity: " << minTubularity
            << " (used for medial-axis filtering).\n";
  m_Levels.reserve(size_t(m_NumLevels));
  for (int i = 0; i < m_NumLevels; ++i) {
    m_Levels.emplace_back(*this, singleWall, method);
  }
}

void SuperCavityMaker::operator()(int slice, const Paths &region, std::vector<std::ofstream> &debugStreams)
{
  // Has to precede the levels' run, which replaces their results: after the call for slice 4,
  // these arrays hold slice 5.
  for (int i = 0; i < m_NumLevels; ++i) {
    m_PreviousCavities[size_t(i)] = m_Levels[size_t(i)].m_Cavity;
    m_PreviousWallsQueryPoints[size_t(i)] = m_Levels[size_t(i)].m_WallsQueryPoints;
  }
  if (m_NumLevels == 0) {
    return;
  }
  Paths eroded;
  // With a wall per level, half a bead is taken off the region for level 0 only; deeper levels
  // start from a complement.
  if (!m_SingleWall) {
    erodePaths(CavityMaker::getCircleOfRadius(m_HalfWidth), region, eroded);
  }
  m_Levels[0](slice, 0, m_SingleWall ? region : eroded);
  for (int j = 1; j < m_NumLevels; ++j) {
    if (!debugStreams.empty()) {
      writePathsToStream(debugStreams[size_t(j - 1)], getComplement(j - 1));
    }
    m_Levels[size_t(j)](slice, j, getComplement(j - 1));
  }
  if (!debugStreams.empty()) {
    writePathsToStream(debugStreams[size_t(m_NumLevels - 1)], getComplement(m_NumLevels - 1));
  }
}

void SuperCavityMaker::buildBridges(LocalMinima &minima, Paths &bridgesA, Paths &bridgesB,
                                    Paths &cavity) const
{
  for (const Path &island : minima.islands) {
    // A path counts as the island's when its first point is any of the island's points, so the two
    // may start at different vertices. A path that only passes through such a point is not
    // matched.
    const auto starts = std::find_if(cavity.begin(), cavity.end(), [&island](const Path &p) {
      return !p.empty() && std::any_of(island.begin(), island.end(),
                                       [&p](const IntPoint &q) { return samePoint(q, p.front()); });
    });
    if (starts == cavity.end()) {
      std::cerr << "\nwanted to remove a hole which can't be found.";
      continue;
    }
    cavity.erase(starts);
    buildBridgePrintPaths(Path(island), minima.contours, bridgesA, bridgesB);
  }
}

namespace {

struct t_Extents
{
  double minD, maxD, minN, maxN;
};

// Vertices of the 72-point circle lie 5 degrees apart, so k + 18 is a quarter turn on from k.
// Rounded vertices are not exactly 1000 long, hence the division by their own length.
void directions(int k, double d[2], double n[2])
{
  Path circle;
  makeCirclePath(1000, circle, 72);
  const IntPoint &a = circle[size_t(k)], &b = circle[size_t(k + 18)];
  const double la = std::hypot(double(a.X), double(a.Y)), lb = std::hypot(double(b.X), double(b.Y));
  d[0] = double(a.X) / la;
  d[1] = double(a.Y) / la;
  n[0] = double(b.X) / lb;
  n[1] = double(b.Y) / lb;
}

t_Extents extents(const Path &island, const double d[2], const double n[2])
{
  t_Extents e{1.7976931348623157e308, -1.7976931348623157e308, 1.7976931348623157e308,
              -1.7976931348623157e308};
  for (const IntPoint &p : island) {
    const double pd = double(p.X) * d[0] + double(p.Y) * d[1], pn = double(p.X) * n[0] + double(p.Y) * n[1];
    e.minD = std::min(e.minD, pd);
    e.maxD = std::max(e.maxD, pd);
    e.minN = std::min(e.minN, pn);
    e.maxN = std::max(e.maxN, pn);
  }
  return e;
}

// The pieces of `lines` inside `contours` that run across the island's
// extent along n.
Paths clipLines(const Paths &lines, const Paths &contours, const double n[2], const t_Extents &e)
{
  ClipperLib::Clipper c;
  c.AddPaths(lines, ClipperLib::ptSubject, false);
  c.AddPaths(contours, ClipperLib::ptClip, true);
  // Clipper hands back clipped open paths only through a PolyTree.
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
  Paths pieces, kept;
  ClipperLib::OpenPathsFromPolyTree(tree, pieces);
  for (const Path &p : pieces) {
    if (p.size() != 2 || samePoint(p[0], p[1])) {
      continue;
    }
    const double a = double(p[0].X) * n[0] + double(p[0].Y) * n[1],
                 b = double(p[1].X) * n[0] + double(p[1].Y) * n[1];
    // A mere touch does not count: a piece from 0 to 1000 against an extent from 1000 to 5000
    // gives 0 and is dropped.
    if (std::min(std::max(a, b), e.maxN) - std::max(std::min(a, b), e.minN) > 0.0) {
      kept.push_back(p);
    }
  }
  return kept;
}

} // namespace

void SuperCavityMaker::layBridgeLines(const Path &island, int k, Paths &pass0, Paths &pass1) const
{
  double d[2], n[2];
  directions(k, d, n);
  const t_Extents e = extents(island, d, n);
  const double s = double(m_Width);
  // An island from 1000 to 1300 with s = 400 gives count 2 and off 750; steps of 200 put pass 0 at
  // 750, 1150 and 1550, pass 1 at 950 and 1350. Without the + 1, an island of no extent would get
  // no line in pass 1.
  const int count = int(std::ceil((e.maxD - e.minD) / s)) + 1;
  const double start = (e.minD + e.maxD - double(count - 1) * s) / 2.0;
  const double mid = (e.minN + e.maxN) / 2.0, off = start - s / 2.0;
  const double bx = n[0] * mid + d[0] * off, by = n[1] * mid + d[1] * off;
  const double h = 1000.0 * m_HalfWidthValue;
  const double w = double(m_Width / 2);
  pass0.clear();
  pass1.clear();
  for (int i = 0; i <= 2 * count; ++i) {
    const double cx = bx + d[0] * (double(i) * w), cy = by + d[1] * (double(i) * w);
    const Path line{IntPoint((long long)std::round(cx + n[0] * h), (long long)std::round(cy + n[1] * h), 0),
                    IntPoint((long long)std::round(cx - n[0] * h), (long long)std::round(cy - n[1] * h), 0)};
    (i % 2 == 0 ? pass0 : pass1).push_back(line);
  }
}

void SuperCavityMaker::buildBridgePrintPaths(const Path &island, const Paths &contours, Paths &bridgesA,
                                             Paths &bridgesB) const
{
  double best = 1.7976931348623157e308;
  Paths best0, best1;
  for (int k = 0; k < 36; ++k) {
    double d[2], n[2];
    directions(k, d, n);
    const t_Extents e = extents(island, d, n);
    Paths lines0, lines1;
    layBridgeLines(island, k, lines0, lines1);
    Paths pieces0 = clipLines(lines0, contours, n, e), pieces1 = clipLines(lines1, contours, n, e);
    // Adds up the longest span of each pass; the strict comparison below keeps the lowest k on a
    // tie.
    const double score = lengthOfLongestOpenPaths(pieces0) + lengthOfLongestOpenPaths(pieces1);
    if (score < best) {
      best = score;
      best0.swap(pieces0);
      best1.swap(pieces1);
    }
  }
  bridgesA.insert(bridgesA.end(), best0.begin(), best0.end());
  bridgesB.insert(bridgesB.end(), best1.begin(), best1.end());
}

void SuperCavityMaker::addInnerOffset(Paths &paths, int count) const
{
  Paths added, current = paths, next;
  for (int i = 0; i < count; ++i) {
    // Each round erodes the previous round's result, so a bead of 400 gives depths of 400, 800 and
    // so on, appended after the untouched originals.
    erodePaths(CavityMaker::getCircleOfRadius(m_Width), current, next);
    added.insert(added.end(), next.begin(), next.end());
    current.swap(next);
  }
  paths.insert(paths.end(), added.begin(), added.end());
}

void writePathsToStream(std::ofstream &out, const Paths &paths)
{
  out << paths.size() << std::endl;
  for (const Path &p : paths) {
    out << p.size() << std::endl;
    for (const IntPoint &q : p) {
      out << (long long)q.X << " " << (long long)q.Y << std::endl;
    }
  }
}
