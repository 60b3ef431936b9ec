// Bridge detection (unsupported regions and their line directions), the
// ironing surfaces of a slice and the ironing passes.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

using LibOrn::Memory::Pointer::AutoPtr;

// Gathers what the bridge and ironing stages need from the settings into one plain record, so that
// those stages read m_Stages.bridgesIroning instead of the settings. Lengths with MM in their name
// stay in millimetres. The nozzle width is used directly as an offset in grid units, so the two
// kinds must not be mixed without xyMMPerInt.
t_BridgeIroningParameters bridgeIroningParameters(const MetricsFDM &settings)
{
  t_BridgeIroningParameters p;
  auto fill = [&settings](const MetricsFDM::t_Brush &rec, t_BridgeIroningParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    o.width = settings.getNozzleDiameterFP_f(rec.extruder);
    o.enableIroning = rec.enable_ironing;
    o.ironingType = rec.ironing_type;
    o.ironingOnlyTop = rec.ironing_only_top;
    o.ironingThicknessMM = rec.ironing_thickness_mm;
    o.lineSpacingMM = rec.ironing_line_spacing_mm;
    o.ironingFlow = rec.ironing_flow;
    o.zOffsetMM = rec.ironing_z_offset_mm;
    o.speedMMs = rec.ironing_speed_mm_per_sec;
    o.differentTopBottom = rec.enable_different_top_bottom_covers;
    o.coverThicknessMM = rec.cover_thickness_mm;
    o.topThicknessMM = rec.cover_thickness_top_mm;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.printSpeedMMs = settings.print_speed_mm_per_sec;
  const EnumerableSettings::t_setting_nfo *mixing = settings.findSetting("micro_mixing_field");
  // The null test has to come first, since the later terms dereference the setting. The box must
  // have a positive extent in x, y and z: one with mins.z equal to maxs.z counts as no field.
  p.mixingField = mixing != nullptr && mixing->hasField() &&
                  mixing->rare().field_box_mm.mins.x < mixing->rare().field_box_mm.maxs.x &&
                  mixing->rare().field_box_mm.mins.y < mixing->rare().field_box_mm.maxs.y &&
                  mixing->rare().field_box_mm.mins.z < mixing->rare().field_box_mm.maxs.z;
  return p;
}

// Appends to both lists without clearing them, so regions[i] and angles[i] belong together only if
// the lists come in with equal lengths. Angles are in radians.
void ToolpathProcessor::detectBridges(int slice, const ClipperLib::PolyTree &area,
                                      std::vector<ClipperLib::Paths> &regions, std::vector<float> &angles)
{
  std::vector<ClipperLib::Paths> surfaces;
  PathTools::getSurfaces(&area, surfaces);
  const int64_t threshold = int64_t(25.0 / double(m_Stages.bridgesIroning.xyMMPerInt));
  for (const ClipperLib::Paths &s : surfaces) {
    // The absolute value keeps the orientation of the outline from deciding. A surface exactly at
    // the threshold is dropped too.
    if (std::llabs(PathTools::area(s)) <= threshold) {
      continue;
    }
    PathTools::v2d center, a, b;
    PathTools::pathPCA(s, center, a, b);
    // The minima start at the largest float and the maxima at its negative, so the first projected
    // point sets all four.
    float minA = std::numeric_limits<float>::max(), maxA = -minA, minB = minA, maxB = -minA;
    for (const ClipperLib::Path &p : s) {
      for (const ClipperLib::IntPoint &q : p) {
        const double rx = double(q.X) - center.x, ry = double(q.Y) - center.y;
        const float pa = float(rx * a.x + ry * a.y), pb = float(rx * b.x + ry * b.y);
        minA = std::min(minA, pa);
        maxA = std::max(maxA, pa);
        minB = std::min(minB, pb);
        maxB = std::max(maxB, pb);
      }
    }
    // Lines run along the axis with the larger extent. A surface reaching 40 along b and 10 along
    // a takes b, and on a tie a wins.
    const PathTools::v2d &dir = (maxB - minB) > (maxA - minA) ? b : a;
    regions.push_back(s);
    angles.push_back(float(std::atan2(dir.y, dir.x)));
  }
}

// What gets ironed is the brush's contour minus the part that neighbouring slices of the same
// brush cover. Contours of other slices are read here, so the whole array must be filled before
// the first call.
void ToolpathProcessor::computeIroningSurfaces(const SlicingPlan *plan, int slice,
                                               const t_SliceArray &contours, t_BrushPaths &ironing)
{
  const t_BridgeIroningParameters &params = m_Stages.bridgesIroning;
  const int n = int(contours.size());
  const t_slice_position &sp = plan->m_Slices[size_t(slice)];
  const bool mixingField = params.mixingField;
  // Gives a pointer into the contour array, or null where the brush is absent from that slice. The
  // lookup uses find, so it adds no entry.
  auto contoursIn = [&contours](int i, int b) -> const ClipperLib::Paths * {
    const auto it = contours[i].find(b);
    return it == contours[i].end() ? nullptr : &it->second;
  };
  for (const auto &bp : contours[slice]) {
    const int b = bp.first;
    const t_BridgeIroningParameters::t_Brush &rec = params.brushes.at(size_t(b));
    ClipperLib::Paths &out = ironing[b];
    // Clearing before the test below leaves a skipped brush with an empty entry instead of
    // surfaces from an earlier call.
    out.clear();
    if (!rec.enableIroning || (rec.differentTopBottom && rec.topThicknessMM == 0.0f) || mixingField) {
      continue;
    }
    // R is how far to look up and down from the middle of the slice: the slice's own thickness
    // when only tops are ironed, otherwise the thinner of cover and ironing thickness.
    const double R = rec.ironingOnlyTop ? sp.top - sp.bottom
                                        : double(std::min(rec.coverThicknessMM, rec.ironingThicknessMM));
    // The extra tenth of a slice moves the probe off slice borders. For a slice from 1.0 to 1.2
    // with R = 0.2, c is 1.1 and m is 0.02, so upper is 1.32, well inside a next slice from 1.2 to
    // 1.4.
    const double c = (sp.bottom + sp.top) * 0.5, m = 0.1 * (sp.top - sp.bottom);
    const double lower = std::max(plan->m_Slices.front().bottom, c - R - m);
    const double upper = std::min(plan->m_Slices.back().top, c + R + m);
    const std::pair<int, int> range = plan->getSliceRange(lower, upper);
    ClipperLib::Paths covered;
    // At the top of the plan upper is clamped to the last slice's top, the strict comparison fails
    // and U stays null. Nothing then counts as covering from above.
    const ClipperLib::Paths *U = (range.second >= 0 && range.second < n && upper < plan->m_Slices.back().top)
                                     ? contoursIn(range.second, b)
                                     : nullptr;
    if (rec.ironingOnlyTop) {
      if (U != nullptr) {
        covered = *U;
      }
    } else {
      const ClipperLib::Paths *D =
          (range.first >= 0 && range.first < n && lower > plan->m_Slices.front().bottom)
              ? contoursIn(range.first, b)
              : nullptr;
      // A spot is covered only if the brush is present both above and below it. A null on either
      // side becomes an empty set, which makes the intersection empty and leaves the whole contour
      // to be ironed.
      PathTools::pathintersection(U != nullptr ? *U : ClipperLib::Paths(),
                                  D != nullptr ? *D : ClipperLib::Paths(), covered);
    }
    PathTools::pathdifference(bp.second, covered, out, ClipperLib::pftPositive);
  }
}

// Appends the ironing passes for the given surfaces to the node: clipped parallel lines for type
// 0, concentric rings for any other type. The surfaces come from the caller; node->surface is not
// read.
void ToolpathProcessor::ironingSurface(int slice, t_TreePtr node, int brush,
                                       const ClipperLib::Paths &surfaces)
{
  if (surfaces.empty()) {
    return;
  }
  const t_BridgeIroningParameters &params = m_Stages.bridgesIroning;
  const t_BridgeIroningParameters::t_Brush &rec = params.brushes.at(size_t(brush));
  const float xy = params.xyMMPerInt;
  // Line spacing in grid units: 0.1 mm at 0.001 mm per unit is 100.
  const double q = double(rec.lineSpacingMM) / double(xy);
  const float w = rec.width;
  // Paths carry speed as a factor of the print speed, so 15 mm/s against 60 mm/s gives 0.25.
  const float speed = std::max(0.0f, rec.speedMMs / params.printSpeedMMs);
  const float flow = std::max(0.0f, rec.ironingFlow);
  auto emit = [&](const ClipperLib::Path &pts, bool cyclic) {
    std::vector<Path::t_Vertex> outline;
    PathTools::from_clipper(pts, outline);
    // A cyclic outline repeats its first vertex at the end. This must precede the z offsets, which
    // need one entry per vertex: a triangle has four of each.
    if (cyclic) {
      outline.push_back(outline.front());
    }
    t_PathPtr p(new Path(outline, PathType(node->type), rec.extruder, 0, cyclic, flow, speed));
    p->m_ZOffset.assign(outline.size(), double(rec.zOffsetMM));
    node->paths.push_back(p);
  };
  if (rec.ironingType == 0) {
    // Even slices are hatched at -45 degrees and odd ones at +45, so passes on successive slices
    // cross.
    const double angle = (slice % 2 == 0 ? -1.0 : 1.0) * M_PI / 4.0;
    ClipperLib::Paths lines, clip, pieces;
    ToolpathCommon::hatchLines(PathTools::bbox_f(surfaces), angle, q, true, lines);
    PathTools::pathoffset(surfaces, -w, clip, ClipperLib::jtRound, m_ArcTolerance);
    ToolpathCommon::clipLines(lines, clip, ClipperLib::pftNonZero, pieces);
    for (const ClipperLib::Path &piece : pieces) {
      // Pieces shorter than one nozzle width are dropped. The size test comes first because the
      // length is taken from the first and last points alone.
      if (piece.size() == 2 && std::sqrt(ToolpathCommon::pieceSqLength(piece)) >= double(w)) {
        emit(piece, false);
      }
    }
    return;
  }
  ClipperLib::Paths I, J;
  PathTools::pathoffset(surfaces, -float(q), I, ClipperLib::jtRound, m_ArcTolerance);
  while (!I.empty()) {
    PathTools::pathoffset(I, -float(q), J, ClipperLib::jtRound, m_ArcTolerance);
    if (!J.empty()) {
      ClipperLib::CleanPolygons(J, m_ArcTolerance);
      for (const ClipperLib::Path &ring : J) {
        // Cleaning can reduce a ring to almost no points, and emit needs at least one to close the
        // outline.
        if (ring.size() >= 2) {
          emit(ring, true);
        }
      }
    }
    I.swap(J);
  }
}
