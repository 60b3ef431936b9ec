/*
 * Runs the cavity engine over the slices of a job and hands out its walls as paths with a printing
 * order. Regions arrive in grid units, are stored in micrometres and return to grid units in
 * getPaths. The engine has to exist and setNumSlices has to be called before regions are added;
 * processSlice then runs for steps 0, 1, 2 and so on, because the engine carries results from one
 * slice to the next. getPaths only reads what those steps have stored.
 */
#include "libfdm/cavities/CavityWrapper.h"

#include "libfdm/cavities/CavityVGraphMaker.h"
#include "libfdm/cavities/SuperCavityMaker.h"

#include "libcore/SegmentTree.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

using CavityPolygons::differencePaths;
using CavityPolygons::dilatePaths;
using CavityPolygons::erodePaths;
using CavityPolygons::PointAppender;
using CavityPolygons::samePoint;
using CavityPolygons::unionPaths;
using ClipperLib::IntPoint;
using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// At least one level must remain, because processSlice asks the engine for level numLevels - 1.
t_CavityParameters clamped(t_CavityParameters p)
{
  p.numLevels = std::max(1, std::min(p.numLevels, SuperCavityMaker::c_MaxLevels));
  return p;
}

t_CavityParameters jobParameters(int brush, double halfNozzleMm, double minErosionThicknessMm,
                                 double minTubularity, int numLevels, bool singleWall,
                                 CavityMaker::e_TearingMethod method)
{
  t_CavityParameters p;
  p.brush = brush;
  p.halfNozzleMm = halfNozzleMm;
  p.minErosionThicknessMm = minErosionThicknessMm;
  p.minTubularity = minTubularity;
  p.numLevels = numLevels;
  p.singleWall = singleWall;
  p.method = method;
  return clamped(p);
}

} // namespace

// No engine is made here: until setMetrics supplies the remaining parameters, addCavityRegion and
// processSlice throw.
CavityWrapper::CavityWrapper(int brush, double halfNozzleMm, double minErosionThicknessMm,
                             double minTubularity, int numLevels, bool singleWall,
                             CavityMaker::e_TearingMethod method)
    : Cavity(brush), m_Parameters(jobParameters(brush, halfNozzleMm, minErosionThicknessMm, minTubularity,
                                                numLevels, singleWall, method))
{
}

CavityWrapper::CavityWrapper(const t_CavityParameters &parameters)
    : Cavity(parameters.brush), m_Parameters(clamped(parameters))
{
  makeEngine();
}

CavityWrapper::~CavityWrapper() = default;

void CavityWrapper::setMetrics(const MetricsFDM *metrics)
{
  m_Parameters = cavityParameters(*metrics, m_Parameters);
  makeEngine();
}

// Rebuilds the engine from m_Parameters. The old one is released first, so if the construction
// throws, m_Maker is empty and the checks in the other methods refuse to go on.
void CavityWrapper::makeEngine()
{
  m_Maker.reset();
  // Micrometres per grid unit: 0.01 mm per unit gives 10. The next line halves the nozzle in the
  // same way, so 0.4 mm gives 200.
  m_Scale = double(m_Parameters.xyMmPerInt) * 1000.0;
  const double w = double(m_Parameters.nozzleDiameterMm) * 1000.0 * 0.5;
  m_Maker.reset(new SuperCavityMaker(w, 1000.0 * m_Parameters.minErosionThicknessMm,
                                     m_Parameters.minTubularity, m_Parameters.numLevels, w,
                                     m_Parameters.singleWall, m_Parameters.method));
  m_HalfWidth = m_Maker->m_HalfWidth;
}

// Empties all stores and sizes them for the current number of levels, so a change of that number
// requires another call. Walls are indexed by level and then slice, the other stores by slice
// alone. A negative count is taken as 0.
void CavityWrapper::setNumSlices(int num)
{
  m_NumSlices = std::max(0, num);
  const size_t n = size_t(m_NumSlices);
  m_SliceCavities.assign(size_t(m_Parameters.numLevels), std::vector<ClipperLib::Paths>(n));
  m_SliceWallsQueryPoints.assign(size_t(m_Parameters.numLevels),
                                 std::vector<std::vector<ClipperLib::Path>>(n));
  m_SliceRegions.assign(n, ClipperLib::Paths());
  m_SliceComplements.assign(n, ClipperLib::Paths());
  m_SliceBridgesA.assign(n, ClipperLib::Paths());
  m_SliceBridgesB.assign(n, ClipperLib::Paths());
  CavityVGraphMaker::initialize();
}

// Adds a region to the slice; repeated calls are united. The region is eroded and dilated by the
// half-width, so parts too narrow for the bead vanish: at 200, a strip 300 wide is lost and one
// 500 wide survives.
void CavityWrapper::addCavityRegion(int slice, const ClipperLib::Paths &region, const ClipperLib::Paths &keep)
{
  if (m_Scale <= 0.0 || !m_Maker) {
    throw LibOrn::Errors::Fatal("FATAL ERROR: the scaling factor of CavityWrapper was not set.");
  }
  if (slice < 0 || slice >= m_NumSlices) {
    throw LibOrn::Errors::Fatal("cavity: slice %d is outside the %d slices of the job", slice, m_NumSlices);
  }
  const auto scaled = [this](const ClipperLib::Paths &in) {
    ClipperLib::Paths out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      for (const IntPoint &p : in[i]) {
        out[i].emplace_back((long long)(double(p.X) * m_Scale), (long long)(double(p.Y) * m_Scale), 0);
      }
    }
    return out;
  };
  const ClipperLib::Path &circle = CavityMaker::getCircleOfRadius(m_HalfWidth);
  ClipperLib::Paths A = scaled(region), B, C = scaled(keep);
  erodePaths(circle, A, B);
  // Subtracting between erosion and dilation makes keep bound the centre line of the bead. The
  // dilated result can reach up to a half-width into it.
  differencePaths(B, C, A);
  dilatePaths(circle, A, B);
  ClipperLib::Paths &store = m_SliceRegions[size_t(slice)];
  if (store.empty()) {
    store.swap(B);
  } else {
    // The store is both an operand and the result, so a copy serves as the operand.
    unionPaths(ClipperLib::Paths(store), B, store);
  }
}

// Copies slice k out of the engine, as its previous slice or, for the lowest one, as its current
// slice. buildBridges works on the stored cavity, so the copy has to be made before the minima are
// visited.
void CavityWrapper::takeSliceResults(int k, bool previous)
{
  for (int i = 0; i < m_Parameters.numLevels; ++i) {
    m_SliceWallsQueryPoints[size_t(i)][size_t(k)] =
        previous ? m_Maker->getPreviousWallsQueryPoints(i) : m_Maker->getWallsQueryPoints(i);
    ClipperLib::Paths &cavity = m_SliceCavities[size_t(i)][size_t(k)];
    cavity = previous ? m_Maker->getPreviousCavity(i) : m_Maker->getCavity(i);
    for (LocalMinima &lm : m_Maker->getLocalMinima(i)) {
      m_Maker->buildBridges(lm, m_SliceBridgesA[size_t(k)], m_SliceBridgesB[size_t(k)], cavity);
    }
  }
}

// Works from the top slice down, with the engine one slice ahead of the results. With three
// slices, step 0 runs 2 and 1 and stores 2, step 1 runs 0 and stores 1, and step 2 runs nothing
// and stores 0. Steps taken out of order would store another slice's results.
void CavityWrapper::processSlice(int step)
{
  if (!m_Maker || step < 0 || step >= m_NumSlices) {
    throw LibOrn::Errors::Fatal(
        "cavity: step %d of %d slices run before the metrics were set or out of range", step, m_NumSlices);
  }
  std::vector<std::ofstream> noStreams;
  const int k = m_NumSlices - 1 - step;
  const int last = m_Parameters.numLevels - 1;
  if (k == m_NumSlices - 1) {
    (*m_Maker)(k, m_SliceRegions[size_t(k)], noStreams);
    m_SliceComplements[size_t(k)] = m_Maker->getComplement(last);
    for (int i = 0; i < m_Parameters.numLevels; ++i) {
      m_SliceWallsQueryPoints[size_t(i)][size_t(k)] = m_Maker->getWallsQueryPoints(i);
    }
  }
  if (k > 0) {
    (*m_Maker)(k - 1, m_SliceRegions[size_t(k - 1)], noStreams);
    m_SliceComplements[size_t(k - 1)] = m_Maker->getComplement(last);
  }
  takeSliceResults(k, k > 0);
}

// Converts micrometres to grid units, rounding to the nearest, and appends to what out already
// holds. With a scale of 10, 1234 becomes 123. A path that shrinks to a single grid point adds
// nothing.
void CavityWrapper::rescalePath(const ClipperLib::Path &in, ClipperLib::Path &out, bool close) const
{
  const size_t first = out.size();
  ClipperLib::Path scaled;
  {
    PointAppender append(scaled, 2);
    for (const IntPoint &p : in) {
      append(IntPoint((long long)std::round(double(p.X) / m_Scale),
                      (long long)std::round(double(p.Y) / m_Scale), 0));
    }
  }
  // One grid point is no path, closed or not.
  if (scaled.size() <= 1) {
    scaled.clear();
  } else if (close) {
    scaled.push_back(scaled.front());
  }
  out.resize(first);
  out.insert(out.end(), scaled.begin(), scaled.end());
}

// Whether the line is closed is read from its end points; cyclic is merely passed on. A line that
// collapses on the grid still yields a path, without points, so the indices of the paths keep
// matching those of the level.
AutoPtr<::Path> CavityWrapper::CLPathToPath(const ClipperLib::Path &path, bool cyclic) const
{
  const bool closed = !path.empty() && samePoint(path.front(), path.back());
  ClipperLib::Path grid;
  rescalePath(path, grid, closed);
  std::vector<LibOrn::Math::v2i> points, simplified;
  for (const IntPoint &p : grid) {
    points.emplace_back(int(p.X), int(p.Y));
  }
  if (points.size() >= 2) {
    LibOrn::Geometry::Contour::simplify(points, simplified, 3.0f);
  }
  return AutoPtr<::Path>(new ::Path(simplified, e_Infill, m_Parameters.tool, 0, cyclic, 1.0f, 1.0f));
}

// Shrinks the complement by more than it grows it back, which removes slivers and leaves a margin
// of one half-width. At 200, d is 180: erosion by 380 drops parts narrower than 760, and dilation
// by 180 restores the rest to 200 inside its old edge.
ClipperLib::Paths CavityWrapper::cleanComplement(const ClipperLib::Paths &complement) const
{
  const unsigned d = unsigned(0.9 * double(m_HalfWidth));
  ClipperLib::Paths eroded, out;
  erodePaths(CavityMaker::getCircleOfRadius(m_HalfWidth + d), complement, eroded);
  dilatePaths(CavityMaker::getCircleOfRadius(d), eroded, out);
  return out;
}

// Orders single walls by nearness: a wall is tied to the walls of lower levels found close to its
// query points. Paths are numbered through all levels, base + k being wall k of the current level.
void CavityWrapper::computeDependenciesBetweenCavitiesWalls(int slice, std::vector<AutoPtr<::Path>> &paths,
                                                            std::vector<PathDependency> &deps) const
{
  size_t N = 0;
  for (int i = 0; i < m_Parameters.numLevels; ++i) {
    N += m_SliceCavities[size_t(i)][size_t(slice)].size();
  }
  paths.resize(N);
  deps.resize(N);
  // Segment payloads point into this list: it never grows after here.
  std::vector<unsigned> ids(N);
  for (size_t i = 0; i < N; ++i) {
    ids[i] = unsigned(i);
  }
  SegmentTree tree;
  const double reach = 2.0 * double(m_HalfWidth);
  size_t base = 0;
  for (int i = 0; i < m_Parameters.numLevels; ++i) {
    const ClipperLib::Paths &level = m_SliceCavities[size_t(i)][size_t(slice)];
    for (size_t k = 0; k < level.size(); ++k) {
      paths[base + k] = CLPathToPath(level[k], false);
      deps[base + k] = PathDependency();
    }
    if (i > 0) {
      const std::vector<ClipperLib::Path> &queries = m_SliceWallsQueryPoints[size_t(i)][size_t(slice)];
      // Query entry k belongs to wall k. Closed walls stand at the end of the level without an
      // entry, so the shorter list sets the limit.
      for (size_t k = 0; k < queries.size() && k < level.size(); ++k) {
        const size_t l = base + k;
        // A set, because several query points may find the same wall; it must count once in
        // pending for each time it appears in a dependents list.
        std::set<unsigned> before;
        for (const IntPoint &q : queries[k]) {
          const SegmentTree::v2i p(int(std::round(double(q.X) / m_Scale)),
                                   int(std::round(double(q.Y) / m_Scale)));
          double dist = 1.7976931348623157e308;
          void *data = nullptr;
          tree.closestPoint(p, dist, &data, nullptr, nullptr);
          // The tree measures in grid units and reach is in micrometres. With half-width 200 and
          // scale 10, walls up to 40 units away count.
          if (data != nullptr && m_Scale * dist <= reach) {
            before.insert(*static_cast<const unsigned *>(data));
          }
        }
        for (unsigned m : before) {
          // The lower wall m waits for l, so higher levels come first. As l always has the larger
          // index, no cycle can arise.
          deps[l].dependents.push_back(m);
          ++deps[m].pending;
        }
      }
    }
    // A level enters the tree after its own queries, so walls of one level never depend on each
    // other.
    for (size_t k = 0; k < level.size(); ++k) {
      ClipperLib::Path grid;
      rescalePath(level[k], grid, false);
      const size_t n = grid.size();
      for (size_t j = 0; j < n && n >= 2; ++j) {
        const IntPoint &a = grid[(j + n - 1) % n], &b = grid[j];
        tree.insertSegment(SegmentTree::v2i(int(a.X), int(a.Y)), SegmentTree::v2i(int(b.X), int(b.Y)),
                           &ids[base + k]);
      }
    }
    base += level.size();
  }
}

void CavityWrapper::getPaths(int slice, double, std::vector<AutoPtr<::Path>> &paths,
                             std::vector<PathDependency> &deps, ClipperLib::Paths &bridgesA,
                             ClipperLib::Paths &bridgesB, ClipperLib::Paths &notCovered, MetricsFDM *)
{
  if (slice < 0 || slice >= m_NumSlices) {
    throw LibOrn::Errors::Fatal("cavity: slice %d is outside the %d slices of the job", slice, m_NumSlices);
  }
  paths.clear();
  deps.clear();
  if (m_Parameters.singleWall) {
    computeDependenciesBetweenCavitiesWalls(slice, paths, deps);
  } else {
    std::vector<size_t> counts(static_cast<size_t>(m_Parameters.numLevels));
    size_t N = 0;
    for (int i = 0; i < m_Parameters.numLevels; ++i) {
      counts[size_t(i)] = m_SliceCavities[size_t(i)][size_t(slice)].size();
      N += counts[size_t(i)];
    }
    paths.resize(N);
    deps.resize(N);
    size_t base = 0, previousBase = 0;
    for (int i = 0; i < m_Parameters.numLevels; ++i) {
      const ClipperLib::Paths &level = m_SliceCavities[size_t(i)][size_t(slice)];
      for (size_t k = 0; k < level.size(); ++k) {
        paths[base + k] = CLPathToPath(level[k], false);
        // Without single walls, each path waits for the whole next level and releases the whole
        // previous one. With 2 and 3 paths, paths 0 and 1 have pending 3, and paths 2, 3 and 4
        // each list 1 and 0 as dependents.
        deps[base + k].pending = i + 1 < m_Parameters.numLevels ? int(counts[size_t(i + 1)]) : 0;
        if (i > 0) {
          for (size_t m = counts[size_t(i - 1)]; m > 0; --m) {
            deps[base + k].dependents.push_back(unsigned(previousBase + m - 1));
          }
        }
      }
      previousBase = base;
      base += level.size();
    }
  }
  const auto addScaled = [this](const ClipperLib::Paths &in, ClipperLib::Paths &out) {
    out.clear();
    for (const ClipperLib::Path &p : in) {
      ClipperLib::Path grid;
      rescalePath(p, grid, false);
      // Lines that collapse to a point are dropped here, since nothing refers to these lists by
      // index.
      if (grid.size() >= 2) {
        out.push_back(grid);
      }
    }
  };
  addScaled(m_SliceBridgesA[size_t(slice)], bridgesA);
  addScaled(m_SliceBridgesB[size_t(slice)], bridgesB);
  addScaled(cleanComplement(m_SliceComplements[size_t(slice)]), notCovered);
}
