/*
 * Hollows one slice per call: operator() grows the proto cavity of the slice above, adds the area
 * around newly laid seeds and cuts both to the region. What remains of the region becomes the
 * complement, and the hollowed part is shaped for double or single walls. The members are also the
 * memory between calls, so slices must come in order from the top down, and within a call the old
 * tree, contours and tears must be read before they are replaced.
 */
#include "libfdm/cavities/CavityMaker.h"

#include "libfdm/cavities/CavitySkeletonGraph.h"
#include "libfdm/cavities/CavityVGraphMaker.h"
#include "libfdm/cavities/SuperCavityMaker.h"

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

using namespace CavityPolygons;
using ClipperLib::PolyTree;

CavityMaker::CavityMaker(const SuperCavityMaker &owner, bool singleWall, e_TearingMethod method)
    : m_TearingMethod(method), m_Width(owner.m_Width), m_HalfWidth(owner.m_HalfWidth),
      m_ErodeRadius(owner.m_ErodeRadius), m_DilateRadius(owner.m_DilateRadius),
      m_GrowthStep(owner.m_GrowthStep), m_MinTubularity(owner.m_MinTubularity),
      m_MinErosionThickness(owner.m_MinErosionThickness), m_SingleWall(singleWall)
{
}

CavityMaker::CavityMaker(const CavityMaker &o)
    : m_TearingMethod(o.m_TearingMethod), m_Width(o.m_Width), m_HalfWidth(o.m_HalfWidth),
      m_ErodeRadius(o.m_ErodeRadius), m_DilateRadius(o.m_DilateRadius), m_GrowthStep(o.m_GrowthStep),
      m_MinTubularity(o.m_MinTubularity), m_MinErosionThickness(o.m_MinErosionThickness),
      m_SingleWall(o.m_SingleWall)
{
}

const Path &CavityMaker::getCircleOfRadius(unsigned r)
{
  // Map nodes never move: a circle handed out stays where it is while
  // other radii are added, so two circles may be held at once.
  static std::mutex s_Lock;
  static std::map<unsigned, Path> s_Circles;
  // The lock covers both the search and the building, so no other thread can be handed a circle
  // that is still being filled.
  std::lock_guard<std::mutex> lock(s_Lock);
  const auto found = s_Circles.find(r);
  if (found != s_Circles.end()) {
    return found->second;
  }
  Path &circle = s_Circles[r];
  makeCirclePath(r, circle, 16);
  return circle;
}

bool CavityMaker::pathintersects(const Paths &a, const Paths &b, long long &area)
{
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  area = std::llabs(PathTools::area(out));
  return !out.empty();
}

// Only the top level of the tree is read. Holes and the outlines inside them are left out, so each
// contour stands for a filled shape.
void CavityMaker::extractOuterCavitiesContours(const PolyTree &tree, Paths &out)
{
  out.clear();
  for (const ClipperLib::PolyNode *c : tree.Childs) {
    if (!c->IsHole() && !c->Contour.empty()) {
      out.push_back(c->Contour);
    }
  }
}

int CavityMaker::nbPointsInSlice(const Paths &paths)
{
  size_t n = 0;
  for (const Path &p : paths) {
    n += p.size();
  }
  return int(n);
}

namespace {

// The medial-axis graph as a skeleton graph, coordinates truncated, each
// vertex's edges sorted counter-clockwise (the walk around a part follows
// that order).
std::unique_ptr<SimpleClipperGraph> copyGraph(const CavityVGraphMaker::Graph &g)
{
  std::unique_ptr<SimpleClipperGraph> out(new SimpleClipperGraph());
  for (const CavityVGraphMaker::vec2 &p : g.m_Points) {
    out->addVertex(IntPoint((long long)p[0], (long long)p[1], 0));
  }
  for (size_t i = 0; i < g.m_Neighbors.size(); ++i) {
    std::vector<CavityVGraphMaker::Neighbor> list = g.m_Neighbors[i];
    const CavityVGraphMaker::vec2 &o = g.m_Points[i];
    // The angles come from the points before truncation, so rounding to integers cannot change the
    // order around a vertex.
    std::stable_sort(list.begin(), list.end(),
                     [&g, &o](const CavityVGraphMaker::Neighbor &a, const CavityVGraphMaker::Neighbor &b) {
                       const CavityVGraphMaker::vec2 &pa = g.m_Points[size_t(a.index)],
                                                     &pb = g.m_Points[size_t(b.index)];
                       return std::atan2(pa[1] - o[1], pa[0] - o[0]) < std::atan2(pb[1] - o[1], pb[0] - o[0]);
                     });
    for (const CavityVGraphMaker::Neighbor &n : list) {
      out->addNeighbor(unsigned(i), unsigned(n.index),
                       IntPoint((long long)n.closest[0], (long long)n.closest[1], 0));
    }
  }
  return out;
}

// Islands (holes, so clockwise) for which `keep` of the island as an outer
// outline is false move to their record's contours.
void keepIslands(std::vector<LocalMinima> &minima, const std::function<bool(const Paths &)> &keep)
{
  for (LocalMinima &lm : minima) {
    Paths kept;
    for (const Path &island : lm.islands) {
      Paths outline(1, island);
      std::reverse(outline[0].begin(), outline[0].end());
      (keep(outline) ? kept : lm.contours).push_back(island);
    }
    lm.islands.swap(kept);
  }
}

} // namespace

void CavityMaker::skeletalSeeds(int slice, const Paths &region)
{
  Paths simplified;
  ClipperLib::SimplifyPolygons(region, simplified, ClipperLib::pftEvenOdd);
  ClipperLib::CleanPolygons(simplified, 1.415);
  // Cleaning empties a path that collapses to fewer than three vertices; such paths are removed
  // before the medial axis is built.
  simplified.erase(
      std::remove_if(simplified.begin(), simplified.end(), [](const Path &p) { return p.empty(); }),
      simplified.end());
  try {
    std::unique_ptr<CavityVGraphMaker::Graph> graph =
        CavityVGraphMaker::extractMedialAxis(simplified, float(3 * m_Width), slice);
    std::unique_ptr<SimpleClipperGraph> g = copyGraph(*graph);
    g->compute_grassfire_transform(m_Skeleton, m_MinErosionThickness, m_MinTubularity);
  } catch (const LibOrn::Errors::Fatal &e) {
    LibOrn::Errors::rethrowIfBoundStop(e); // the job's stop: nothing is broken
    const std::string what = e.message();
    // A message that already starts with the prefix passes unchanged. Others get the prefix and
    // the slice number, so the prefix is not doubled.
    if (what.compare(0, 7, "cavity:") == 0) {
      throw;
    }
    throw LibOrn::Errors::Fatal("cavity: slice %d: the medial axis is broken: %s", slice, what.c_str());
  }
}

// Lays crosses on the surfaces of the region and lets them follow the tears of the slice above.
// m_Tears stays the old list until the swap at the end, because best points into it.
void CavityMaker::crossSeeds(int level, const Paths &region, const Paths &grown)
{
  const long long c_MinArea = 25000000; // 25 mm^2, in square micrometres
  const float c_ArmLength = 163840.0f;
  const double a = double(m_GrowthStep);
  std::vector<t_tear> tears;
  std::vector<Paths> surfaces;
  PathTools::getSurfaces(region, surfaces);
  for (const Paths &S : surfaces) {
    // On level 0 a smaller surface gets no cross, but it is still hollowed where the grown cavity
    // reaches it.
    if (level == 0 && std::llabs(PathTools::area(S)) < c_MinArea) {
      continue;
    }
    long long overlap = 0;
    // Touching the grown cavity is not enough to continue it: an overlap of 4 x 6 mm, 24 mm^2,
    // still counts as a new start.
    const bool continuing = pathintersects(S, grown, overlap) && overlap > c_MinArea;
    const t_tear *best = nullptr;
    long long bestArea = 0;
    for (const t_tear &t : m_Tears) {
      long long A = 0;
      if (pathintersects(t.surface, S, A) && A > bestArea) {
        best = &t;
        bestArea = A;
      }
    }
    LibOrn::Math::v2d C, U, V;
    PathTools::pathPCA(S, C, U, V);
    for (const Path &P : S) {
      double minU = 1.7976931348623157e308, maxU = -1.7976931348623157e308, minV = minU, maxV = maxU;
      for (const IntPoint &p : P) {
        const double x = double(p.X) - C[0], y = double(p.Y) - C[1];
        const double u = x * U[0] + y * U[1], v = x * V[0] + y * V[1];
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
      }
      if (maxU - minU < maxV - minV) {
        std::swap(U, V);
      }
      LibOrn::Math::v2d centre = C;
      if (continuing) {
        // With no old tear to follow, no cross is laid and the grown cavity alone carries on.
        if (best == nullptr) {
          continue;
        }
        // A continued cross keeps its old direction, so its arms do not turn when the principal
        // axes of the surface do.
        U = LibOrn::Math::v2d(best->dx, best->dy);
        V = LibOrn::Math::v2d(-best->dy, best->dx);
        const LibOrn::Math::v2d d(C[0] - best->cx, C[1] - best->cy);
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        centre = LibOrn::Math::v2d(best->cx, best->cy);
        if (len > 1e-10) {
          // The centre moves toward C by at most the growth step. With a = 100, an old centre at
          // (0, 0) and C at (300, 400), len is 500, step is 0.2 and the new centre is (60, 80).
          const double step = std::min(len, a) / len;
          centre = LibOrn::Math::v2d(best->cx + d[0] * step, best->cy + d[1] * step);
        }
      }
      const double L = double(c_ArmLength);
      const auto corner = [&centre](const LibOrn::Math::v2d &X, double x, const LibOrn::Math::v2d &Y,
                                    double y) {
        return IntPoint((long long)(centre[0] + x * X[0] + y * Y[0]),
                        (long long)(centre[1] + x * X[1] + y * Y[1]), 0);
      };
      // Each arm reaches 163.84 mm to both sides of the centre and is twice the growth step wide;
      // the clip then cuts it to S.
      const Paths rects = {
          {corner(U, L, V, a), corner(U, L, V, -a), corner(U, -L, V, -a), corner(U, -L, V, a)},
          {corner(V, L, U, a), corner(V, L, U, -a), corner(V, -L, U, -a), corner(V, -L, U, a)}};
      ClipperLib::Clipper clip;
      clip.AddPaths(S, ClipperLib::ptSubject, true);
      clip.AddPaths(rects, ClipperLib::ptClip, true);
      Paths tearRegion;
      clip.Execute(ClipperLib::ctIntersection, tearRegion, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      if (!tearRegion.empty()) {
        m_Skeleton.insert(m_Skeleton.end(), tearRegion.begin(), tearRegion.end());
        // S is stored whole rather than the clipped cross, since the next slice finds its tear by
        // surface overlap.
        tears.push_back(t_tear{centre[0], centre[1], U[0], U[1], S});
      }
    }
  }
  m_Tears.swap(tears);
}

void CavityMaker::operator()(int slice, int level, const Paths &region)
{
  Paths grown;
  // This has to come first, since m_ProtoCavity is cleared and refilled further down.
  dilatePaths(getCircleOfRadius(m_GrowthStep), m_ProtoCavity, grown);
  m_Skeleton.clear();
  if (m_TearingMethod == Skeletal) {
    if (!region.empty()) {
      skeletalSeeds(slice, region);
    }
  } else {
    crossSeeds(level, region, grown);
  }
  Paths seedZone, zone, rest;
  // Without seeds this zone is empty and only the grown cavity goes on.
  dilatePaths(getCircleOfRadius(m_SingleWall ? m_HalfWidth : m_Width), m_Skeleton, seedZone);
  unionPaths(seedZone, grown, zone);
  m_ProtoCavity.clear();
  intersectAndDifferencePaths(region, zone, m_ProtoCavity, rest);
  m_Complement.clear();
  for (const Path &p : rest) {
    m_Complement.emplace_back();
    PointAppender append(m_Complement.back(), 0);
    for (const IntPoint &q : p) {
      append(q);
    }
  }
  // Islands of the slice above that lay over a cavity two slices above are
  // not over void only: they stay local minima only when they touch none.
  extractCandidateLocalMinima(m_CavityTree, m_LocalMinima);
  keepIslands(m_LocalMinima, [this](const Paths &island) {
    Paths inter;
    intersectPaths(island, m_OuterCavitiesContours, inter);
    return !inter.empty();
  });
  // m_CavityTree still describes the slice above here, while the contours the filter just used
  // came from one slice higher. Refreshing them any earlier would make the filter compare islands
  // with their own slice.
  extractOuterCavitiesContours(m_CavityTree, m_OuterCavitiesContours);
  if (m_ProtoCavity.empty()) {
    m_CavityTree.Clear();
    m_Cavity.clear();
    // Nothing of the slice above may be read as this slice's walls.
    m_WallTree.Clear();
    m_WallsQueryPoints.clear();
    m_StickyLoops.clear();
    // With no cavity on this slice no island can lie over one, so all of them become contours,
    // just as the last filter would decide.
    for (LocalMinima &lm : m_LocalMinima) {
      lm.contours.insert(lm.contours.end(), lm.islands.begin(), lm.islands.end());
      lm.islands.clear();
    }
    return;
  }
  if (m_SingleWall) {
    makeSingleWallCavity(region);
  } else {
    makeDoubleWallCavity();
  }
  m_Cavity.clear();
  ClipperLib::ClosedPathsFromPolyTree(m_CavityTree, m_Cavity);
  // An island stays a local minimum only when it lies wholly over the new cavity.
  keepIslands(m_LocalMinima, [this](const Paths &island) {
    Paths diff;
    differencePaths(island, m_Cavity, diff);
    return diff.empty();
  });
  // This stays behind the filter, which needs m_Cavity as closed outlines.
  if (m_SingleWall) {
    computeStickySingleWallCavities();
  }
}

// Eroding first removes parts narrower than twice the erode radius, then the rest is widened
// again. With radii of 300 and 200, a strip 500 wide vanishes and one 1000 wide ends up 800 wide.
void CavityMaker::makeDoubleWallCavity()
{
  Paths scratch;
  erodePaths(getCircleOfRadius(m_ErodeRadius), m_ProtoCavity, scratch);
  m_CavityTree.Clear();
  dilatePaths(getCircleOfRadius(m_DilateRadius), scratch, m_CavityTree);
}

// Opening by m_DilateRadius drops thin parts, then closing by half fills narrow gaps. With
// m_HalfWidth = 200, half is 100 and inset 280, so a gap of 150 closes and one of 250 stays. A and
// B take turns as source and target; B ends up with the shape.
void CavityMaker::makeSingleWallCavity(const Paths &region)
{
  const unsigned half = unsigned(0.5 * m_HalfWidth), inset = unsigned(1.4 * m_HalfWidth);
  Paths A, B;
  erodePaths(getCircleOfRadius(m_DilateRadius), m_ProtoCavity, A);
  dilatePaths(getCircleOfRadius(m_DilateRadius), A, B);
  dilatePaths(getCircleOfRadius(half), B, A);
  erodePaths(getCircleOfRadius(half), A, B);
  m_CavityTree.Clear();
  // Closing can fill a gap that lies outside the region, so the shape is cut back to it.
  intersectPaths(region, B, m_CavityTree);
  erodePaths(getCircleOfRadius(inset), region, A);
  m_StickyLoops.clear();
  intersectPaths(A, B, m_StickyLoops);
  // B is clipped as open lines next. Without the first point repeated at the end, each loop would
  // lose its closing edge.
  for (Path &p : B) {
    if (!p.empty()) {
      p.push_back(p.front());
    }
  }
  m_WallTree.Clear();
  intersectClosedAndOpenPaths(A, B, m_WallTree);
}
