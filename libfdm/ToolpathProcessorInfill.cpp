// Infill dispatch: sparse infill through the brush's infillers, gap fill,
// dense zig-zag fill, the fill of what remains around printed beads,
// covers (straight or concentric) and bridges.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <algorithm>
#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

t_InfillParameters infillParameters(const MetricsFDM &settings)
{
  t_InfillParameters p;
  auto fill = [&settings](const MetricsFDM::t_Brush &rec, t_InfillParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    o.infillExtruder = rec.infill_extruder;
    o.width = settings.getNozzleDiameterFP_f(rec.extruder);
    o.speedMultiplier = rec.speed_multiplier;
    o.coverFlowMultiplier = rec.cover_flow_multiplier;
    o.bridgingFlowMultiplier = rec.bridging_flow_multiplier;
    o.strictCoverOrdering = rec.enable_zigzag_cover_strict_ordering;
    o.strictCoverAngleDeg = rec.zigzag_cover_strict_ordering_angle;
    o.preserveStrictOrdering = rec.preserve_zigzag_strict_ordering;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.fitSinglePath = settings.enable_fit_single_path;
  p.genBridges = settings.gen_bridges;
  return p;
}

namespace {

// The brush must have an entry and it must be an FDMInfiller; both are asserted. The map keeps
// ownership, so the raw pointer must not outlive it.
FDMInfiller *fdmInfillerOf(const std::map<int, AutoPtr<Infiller>> &infillers, int brush)
{
  auto it = infillers.find(brush);
  orn_assert(it != infillers.end());
  FDMInfiller *infiller = dynamic_cast<FDMInfiller *>(it->second.raw());
  orn_assert(infiller != nullptr);
  return infiller;
}

// Negative flow and speed are clamped to zero here, so callers pass their products unchecked.
AutoPtr<Path> twoPointPath(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b, PathType type,
                           int tool, float flow, float speed)
{
  std::vector<Path::t_Vertex> outline{Path::t_Vertex(int(a.X), int(a.Y)), Path::t_Vertex(int(b.X), int(b.Y))};
  return AutoPtr<Path>(new Path(outline, type, tool, 0, false, std::max(0.0f, flow), std::max(0.0f, speed)));
}

} // namespace

// Tries the main infiller first, then the fallback infiller on any region left in
// node->fallback_surface, and finally dense filling. The outcome depends on both the returned flag
// and that region.
void ToolpathProcessor::infillSurface_sparse(const t_SliceContext &sc, t_TreePtr node, int brush)
{
  orn_assert(sc.infillers != nullptr);
  const int slice = sc.slice;
  FDMInfiller *infiller = fdmInfillerOf(sc.infillers->main, brush);
  const bool ok =
      infiller->infillSurfaceForFDM(slice, float(sc.bottomZ), sc.thickness, brush, node, node->surface);
  if (node->fallback_surface.empty()) {
    // With no region passed on, a failure of the main infiller means the node's own surface is
    // filled densely.
    if (!ok) {
      infillGap(sc, node, brush, true, false, false);
    }
    return;
  }
  FDMInfiller *fallback_infiller = fdmInfillerOf(sc.infillers->fallback, brush);
  ClipperLib::Paths R;
  // Moving the region out empties node->fallback_surface, so anything found there after the next
  // call was put there by the fallback infiller. The fallback infiller runs only if the main one
  // succeeded.
  R.swap(node->fallback_surface);
  if (ok && fallback_infiller->infillSurfaceForFDM(slice, float(sc.bottomZ), sc.thickness, brush, node, R)) {
    if (!node->fallback_surface.empty()) {
      // A fallback infiller that passes a region on again: nothing further
      // would fill it, so it is filled densely here rather than lost.
      infillGap(sc, node, brush, true, false, true);
      node->fallback_surface.clear();
    }
    return;
  }
  // The region goes back into the node because infillGap, told to use the fallback, reads it from
  // there.
  node->fallback_surface.swap(R);
  infillGap(sc, node, brush, true, false, true);
}

// Fills the node's surface, or its fallback surface. With single-path fitting on,
// processSkeletonFeatures goes first and only what it puts in R is filled densely.
void ToolpathProcessor::infillGap(const t_SliceContext &sc, t_TreePtr node, int brush, bool infill,
                                  bool cover, bool fallback)
{
  if (!m_Stages.infill.fitSinglePath) {
    infillSurface_dense(sc, node, brush, infill, cover, fallback);
    return;
  }
  ClipperLib::Paths R;
  processSkeletonFeatures(sc, brush, R, node, cover, fallback);
  if (R.empty()) {
    return;
  }
  ClipperLib::Paths &selected = fallback ? node->fallback_surface : node->surface;
  ClipperLib::Paths saved;
  // infillSurface_dense takes its region from the node, so the remainder stands in for the surface
  // during the call. The final swap must follow, or later users of the node would see only the
  // remainder.
  saved.swap(selected);
  selected = R;
  infillSurface_dense(sc, node, brush, infill, cover, fallback);
  selected.swap(saved);
}

// Lays parallel lines one nozzle width apart over the chosen surface and adds each long enough
// piece as its own two-point path.
void ToolpathProcessor::infillSurface_dense(const t_SliceContext &sc, t_TreePtr node, int brush, bool infill,
                                            bool cover, bool fallback)
{
  const int slice = sc.slice;
  const ClipperLib::Paths &S = fallback ? node->fallback_surface : node->surface;
  const t_InfillParameters::t_Brush &rec = m_Stages.infill.brushes.at(size_t(brush));
  const bool strict = cover && rec.strictCoverOrdering;
  // Set before the empty-surface return, so the node keeps its order even if no line is added
  // here.
  if (strict || rec.preserveStrictOrdering) {
    node->keep_order = true;
  }
  if (S.empty()) {
    return;
  }
  // Strict covers use the same angle on all slices; otherwise odd slices get +45 degrees and even
  // ones -45.
  const double theta =
      strict ? double(rec.strictCoverAngleDeg) * M_PI / 180.0 : (slice % 2 != 0 ? 1.0 : -1.0) * M_PI / 4.0;
  const float w = rec.width;
  ClipperLib::Paths lines, pieces;
  ToolpathCommon::hatchLines(PathTools::bbox_f(S), theta, double(w), false, lines);
  ToolpathCommon::clipLines(lines, S, ClipperLib::pftEvenOdd, pieces);
  if (strict) {
    // The normal of the hatch lines. Sorting by descending distance along it prints the lines in
    // one sweep: at angle 0 the normal is (0, 1), so a line at y = 300 precedes one at 200. Either
    // end of a piece serves as key, as both lie equally far along the normal but for rounding.
    const double nx = std::cos(theta + M_PI / 2.0), ny = std::sin(theta + M_PI / 2.0);
    std::sort(pieces.begin(), pieces.end(), [nx, ny](const ClipperLib::Path &a, const ClipperLib::Path &b) {
      return double(a.front().X) * nx + double(a.front().Y) * ny >
             double(b.front().X) * nx + double(b.front().Y) * ny;
    });
  }
  const float flow = float(sc.brush(brush).flow) * (cover ? rec.coverFlowMultiplier : 1.0f);
  const PathType kind = infill ? e_Infill : e_GapFill;
  // The cover bit is added to the fill kind rather than replacing it, so the path can be matched
  // by either.
  const PathType type = cover ? (e_Cover | kind) : kind;
  const int tool = cover ? rec.extruder : rec.infillExtruder;
  // Equals (w / 4) squared, to compare without a square root. For w = 400 it is 10000, so pieces
  // up to 100 units long are dropped.
  const double minSq = double(w) * double(w) * 0.0625;
  for (const ClipperLib::Path &p : pieces) {
    if (p.size() != 2 || ToolpathCommon::pieceSqLength(p) <= minSq) {
      continue;
    }
    node->paths.push_back(twoPointPath(p[0], p[1], type, tool, flow, rec.speedMultiplier));
  }
}

// Subtracts the printed beads, widened by halfWidth to each side, from the surface and fills what
// is left. Closed loops and open lines are passed apart because they are widened differently.
void ToolpathProcessor::infillRemainder(const t_SliceContext &sc, const ClipperLib::Paths &surface,
                                        float halfWidth, const ClipperLib::Paths &closed,
                                        const ClipperLib::Paths &open, t_TreePtr node, int brush, bool cover)
{
  ClipperLib::Paths covered, rest;
  PathTools::pathoffset_mitter(closed, open, halfWidth, covered, 2.0f);
  PathTools::pathdifference(surface, covered, rest, ClipperLib::pftPositive);
  std::vector<ClipperLib::Paths> surfaces;
  PathTools::getSurfaces(rest, surfaces);
  for (ClipperLib::Paths &s : surfaces) {
    t_TreePtr child = ToolpathCommon::newTreeNode(e_Infill, brush, node->extruder, -1);
    // The swap empties the entry in the local list, which is not used again. Each leftover surface
    // gets its own child node, so its paths stay grouped.
    child->surface.swap(s);
    node->children.push_back(child);
    // Passing false for infill marks the dense lines as gap fill.
    infillGap(sc, child, brush, false, cover, false);
  }
}

// Straight covers go through infillGap. Curved ones follow the guide outline inwards as rings,
// clipped to the cover's surface, and whatever the rings miss can be filled afterwards.
void ToolpathProcessor::infillCover(const t_SliceContext &sc, const ClipperLib::Paths &guide, t_TreePtr node,
                                    int brush)
{
  const t_BrushLayer &layer = sc.brush(brush);
  if (!layer.curvedCovers) {
    infillGap(sc, node, brush, true, true, false);
    return;
  }
  const t_InfillParameters::t_Brush &rec = m_Stages.infill.brushes.at(size_t(brush));
  const float w = rec.width;
  const float flow = float(layer.flow) * rec.coverFlowMultiplier;
  ClipperLib::Paths clip, I, printed;
  PathTools::pathoffset(node->surface, w / 4.0f, clip, ClipperLib::jtMiter, 0.25);
  PathTools::pathoffset(guide, -w, I, ClipperLib::jtMiter, 0.25);
  while (!I.empty()) {
    ClipperLib::Paths ring, pieces;
    PathTools::pathoffset(I, w / 2.0f, ring, ClipperLib::jtRound, m_ArcTolerance);
    ClipperLib::CleanPolygons(ring, 1.415);
    PathTools::pathclipping(ring, node->surface, clip, pieces);
    // The first ring that misses the surface ends the search; deeper rings are not tried.
    if (pieces.empty()) {
      break;
    }
    for (const ClipperLib::Path &piece : pieces) {
      // A piece that ends where it began is a whole ring. Its repeated last point is removed
      // because the cyclic flag already closes it.
      const bool cyclic =
          piece.size() > 1 && piece.front().X == piece.back().X && piece.front().Y == piece.back().Y;
      ClipperLib::Path p = piece;
      if (cyclic) {
        p.pop_back();
      }
      PathTools::storeInPaths(p, node->paths, cyclic, rec.extruder, e_Cover | e_Shell, std::max(0.0f, flow),
                              std::max(0.0f, rec.speedMultiplier), m_ArcTolerance);
    }
    // Kept in the clipped form, closing point included, so that the remainder step can treat the
    // pieces as open lines.
    printed.insert(printed.end(), pieces.begin(), pieces.end());
    ClipperLib::Paths next;
    PathTools::pathoffset(I, -w, next, ClipperLib::jtRound, m_ArcTolerance);
    I.swap(next);
  }
  if (layer.fillTinyGaps) {
    // 0.6 of the width is a little more than half a bead, so hairline gaps between neighbouring
    // rings are not filled: at w = 400 a line covers 240 units to each side.
    infillRemainder(sc, node->surface, 0.6f * w, ClipperLib::Paths(), printed, node, brush, true);
  }
}

// Lays bridge lines at the given angle, provided their ends rest on the anchors. On false no path
// has been added, so the caller can fill the node another way.
bool ToolpathProcessor::infillBridge(const t_SliceContext &sc, const ClipperLib::Paths &anchors,
                                     t_TreePtr node, int brush, float angle)
{
  if (!m_Stages.infill.genBridges) {
    return false;
  }
  orn_assert(!node->surface.empty());
  const t_InfillParameters::t_Brush &rec = m_Stages.infill.brushes.at(size_t(brush));
  const double w = double(rec.width);
  ClipperLib::Paths lines, pieces;
  ToolpathCommon::hatchLines(PathTools::bbox_f(node->surface), double(angle), w, false, lines);
  ToolpathCommon::clipLines(lines, node->surface, ClipperLib::pftEvenOdd, pieces);
  // Lines are collected here first and reach the node only after the last one has been checked,
  // which keeps a rejected bridge from leaving paths behind.
  std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> accepted;
  int misses = 0;
  for (const ClipperLib::Path &p : pieces) {
    // Only pieces longer than two nozzle widths are considered, 800 units for w = 400. Shorter
    // ones neither count as a miss nor reset the count.
    if (p.size() != 2 || ToolpathCommon::pieceSqLength(p) <= 4.0 * w * w) {
      continue;
    }
    const double dx = double(p[1].X - p[0].X), dy = double(p[1].Y - p[0].Y);
    const double len = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / len, uy = dy / len;
    // Both ends are pushed outwards by three quarters of a width, 300 units for w = 400, so that
    // they land on the material beside the gap. The length test above keeps len from being zero.
    const ClipperLib::IntPoint a(ClipperLib::cInt(double(p[0].X) - 0.75 * w * ux),
                                 ClipperLib::cInt(double(p[0].Y) - 0.75 * w * uy), 0);
    const ClipperLib::IntPoint b(ClipperLib::cInt(double(p[1].X) + 0.75 * w * ux),
                                 ClipperLib::cInt(double(p[1].Y) + 0.75 * w * uy), 0);
    // Both ends must be anchored to count as a hit. Up to four misses in a row are tolerated and
    // those lines are still printed; the fifth rejects the bridge, while a hit restarts the count.
    if (PathTools::pointInPolygon(a, anchors, false) && PathTools::pointInPolygon(b, anchors, false)) {
      misses = 0;
    } else if (++misses > 4) {
      return false;
    }
    accepted.push_back(std::make_pair(a, b));
  }
  const float flow = float(sc.brush(brush).flow) * rec.bridgingFlowMultiplier;
  for (const auto &ab : accepted) {
    node->paths.push_back(
        twoPointPath(ab.first, ab.second, e_Bridge, rec.extruder, flow, rec.speedMultiplier));
  }
  return true;
}
