// Regions derived from the contours of all slices before slice processing
// (covers, top covers, support surfaces), and from the trees after it (true
// surfaces, layer footprints).

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Parallel.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The contours of brush b in slice i of the array, empty when it has none.
const ClipperLib::Paths &brushContoursIn(const ToolpathProcessor::t_SliceArray &contours, int i, int b)
{
  // One shared empty set lets the function return a reference even when the brush is absent,
  // without a copy or a new map entry.
  static const ClipperLib::Paths c_None;
  const auto it = contours[i].find(b);
  return it == contours[i].end() ? c_None : it->second;
}

// Every brush's contours of slice i, appended in brush order.
void allContoursOf(const ToolpathProcessor::t_SliceArray &contours, int i, ClipperLib::Paths &out)
{
  for (const auto &bp : contours[i]) {
    out.insert(out.end(), bp.second.begin(), bp.second.end());
  }
}

} // namespace

// Collects the settings of the cover and support-surface stages. Cover thicknesses stay in
// millimetres, while supportWidth is used as an offset in grid units.
t_CoverParameters coverParameters(const MetricsFDM &settings, int supportExtruder)
{
  t_CoverParameters p;
  auto fill = [](const MetricsFDM::t_Brush &rec, t_CoverParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    o.printPerimeter = rec.print_perimeter;
    o.differentTopBottom = rec.enable_different_top_bottom_covers;
    o.thicknessMM = rec.cover_thickness_mm;
    o.topThicknessMM = rec.cover_thickness_top_mm;
    o.bottomThicknessMM = rec.cover_thickness_bottom_mm;
    o.filterDiameterMM = rec.cover_filter_diameter_mm;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.nozzles = nozzlesOf(settings);
  p.xyMMPerInt = settings.xy_mm_per_int;
  AutoPtr<EnumerableSettings::t_setting_nfo> rec = settings.getSetting("support_overhang_overlap_fraction");
  orn_assert(!rec.isNull());
  // The overlap fraction is read at height 0 and then used for the whole print, so a value that
  // varies with height has no effect above that.
  p.supportOverlapFraction = EnumerableSettings::valueAtHeight(0.0, rec);
  p.supportWidth = settings.getNozzleDiameterFP_f(supportExtruder);
  return p;
}

// A cover is the part of a contour that lacks the same brush either one top thickness above or one
// bottom thickness below. Other slices are looked up, so all contours must be complete. Only
// brushes present in this slice get an entry.
void ToolpathProcessor::computeCovers(const SlicingPlan *plan, int slice, const t_SliceArray &contours,
                                      t_BrushPaths &covers)
{
  const t_CoverParameters &params = m_Stages.covers;
  const int n = int(contours.size());
  const t_slice_position &sp = plan->m_Slices[size_t(slice)];
  for (const auto &bp : contours[slice]) {
    const int b = bp.first;
    const t_CoverParameters::t_Brush &rec = params.brushes.at(size_t(b));
    double top, bottom;
    if (rec.differentTopBottom) {
      top = rec.topThicknessMM;
      bottom = rec.bottomThicknessMM;
      // Both thicknesses must be zero to skip the brush. If only the bottom is zero, a slice from
      // 1.0 to 1.2 probes at 1.08, which is still inside itself, so the lower side adds no cover.
      if (top == 0.0 && bottom == 0.0) {
        covers[b].clear();
        continue;
      }
    } else {
      top = bottom = rec.thicknessMM;
      if (top == 0.0) {
        covers[b].clear();
        continue;
      }
    }
    // The probes start from the middle of the slice, with a tenth of its thickness as slack. For a
    // slice from 1.0 to 1.2 and a top of 0.6, upper is 1.1 + 0.6 + 0.02 = 1.72.
    const double c = (sp.bottom + sp.top) * 0.5, m = 0.1 * (sp.top - sp.bottom);
    const double lower = c - bottom - m, upper = c + top + m;
    const std::pair<int, int> range = plan->getSliceRange(lower, upper);
    // Either set stays empty when its probe leaves the plan. The intersection is then empty too,
    // and the whole contour becomes cover near the top and bottom of the print.
    ClipperLib::Paths U, D;
    if (range.second < n && range.second >= 0 && upper < plan->m_Slices.back().top) {
      U = brushContoursIn(contours, range.second, b);
    }
    if (range.first >= 0 && range.first < n && lower > plan->m_Slices.front().bottom) {
      D = brushContoursIn(contours, range.first, b);
    }
    // Shrinking the neighbours by one nozzle width shrinks what counts as covered, so the cover
    // reaches that much further in beneath the neighbour's perimeter.
    if (rec.printPerimeter) {
      const float w = params.nozzles.widthOf(rec.extruder);
      ClipperLib::Paths tmp;
      PathTools::pathoffset(U, -w, tmp, ClipperLib::jtMiter, 0.25);
      U.swap(tmp);
      PathTools::pathoffset(D, -w, tmp, ClipperLib::jtMiter, 0.25);
      D.swap(tmp);
    }
    ClipperLib::Paths inner;
    PathTools::pathintersection(U, D, inner);
    ClipperLib::Paths &out = covers[b];
    out.clear();
    if (rec.filterDiameterMM > 0.0f) {
      ClipperLib::Paths diff;
      PathTools::pathdifference(bp.second, inner, diff, ClipperLib::pftPositive);
      std::vector<ClipperLib::Paths> surfaces;
      PathTools::getSurfaces(diff, surfaces);
      const float f = rec.filterDiameterMM / params.xyMMPerInt;
      for (const ClipperLib::Paths &s : surfaces) {
        // The opening is only a test, made on a copy: a surface that vanishes under it is dropped,
        // and one that survives is kept in its original shape with its narrow parts.
        ClipperLib::Paths opened = s;
        PathTools::pathopening(opened, f, 0.0f, ClipperLib::jtMiter, 0.25);
        if (!opened.empty()) {
          // Inserting at the front puts surfaces found later ahead of earlier ones.
          out.insert(out.begin(), s.begin(), s.end());
        }
      }
    } else {
      PathTools::pathdifference(bp.second, inner, out, ClipperLib::pftPositive);
    }
  }
}

void ToolpathProcessor::computeTopCovers(const t_SliceArray &contours, std::vector<ClipperLib::Paths> &out)
{
  const t_CoverParameters &params = m_Stages.covers;
  const int n = int(contours.size());
  // Finds the widest nozzle among the extruders of the brushes in use. Extruder 0 is the starting
  // value, so the result is never narrower than its nozzle, even if no brush uses it.
  int E = 0;
  for (int i = 0; i < n; ++i) {
    for (const auto &bp : contours[i]) {
      const int e = params.brushes.at(size_t(bp.first)).extruder;
      if (params.nozzles.mmOf(e) > params.nozzles.mmOf(E)) {
        E = e;
      }
    }
  }
  const float w = params.nozzles.widthOf(E);
  out.assign(size_t(n), ClipperLib::Paths());
  // The list has its full size before the threads start, and each task writes only its own entry,
  // so no locking is needed.
  LibOrn::System::Parallel::forEach(n, runThreads(), [&contours, &out, n, w](int i) {
    ClipperLib::Paths here, above;
    allContoursOf(contours, i, here);
    // The last slice has nothing above it, so its whole contour is top cover.
    if (i + 1 < n) {
      allContoursOf(contours, i + 1, above);
    }
    // Brushes are pooled on both sides, so an area covered by a different brush is not a top.
    PathTools::pathdifference(here, above, out[size_t(i)], ClipperLib::pftPositive);
    PathTools::pathopening(out[size_t(i)], w, w, ClipperLib::jtMiter, 0.25);
  });
}

void ToolpathProcessor::computeSupportSurfaces(const t_SliceArray &contours, t_SlicePaths &out)
{
  const double f = m_Stages.covers.supportOverlapFraction;
  // The growth applied to the surfaces, as a fraction of the support width. An overlap of 0.2
  // gives 0.3, or 120 units for a width of 400; above 0.5 it turns negative and the surfaces
  // shrink.
  const double g = 0.5 - f;
  const float s = m_Stages.covers.supportWidth;
  const int n = int(contours.size());
  if (int(out.size()) != n) {
    out.allocate(uint32_t(n));
  }
  const double arc = m_ArcTolerance;
  // The surfaces of slice i wide enough for a support line to stand on.
  auto standing = [&contours, s, arc](int i, ClipperLib::Paths &Q) {
    ClipperLib::Paths all;
    allContoursOf(contours, i, all);
    std::vector<ClipperLib::Paths> surfaces;
    PathTools::getSurfaces(all, surfaces);
    for (const ClipperLib::Paths &surf : surfaces) {
      ClipperLib::Paths shrunk;
      // Insetting by half the support width leaves something only where a full line fits. The
      // inset is a probe; the unshrunk surface is what gets added.
      PathTools::pathoffset(surf, -s / 2.0f, shrunk, ClipperLib::jtRound, arc);
      ClipperLib::CleanPolygons(shrunk, arc);
      for (const ClipperLib::Path &p : shrunk) {
        // Cleaning can leave degenerate paths, which do not count. One real polygon is enough, and
        // the break keeps the surface from being added twice.
        if (p.size() > 2) {
          Q.insert(Q.end(), surf.begin(), surf.end());
          break;
        }
      }
    }
  };
  LibOrn::System::Parallel::forEach(n, runThreads(), [&standing, &out, g, s](int i) {
    ClipperLib::Paths Q;
    // Slice i receives the surfaces of the slice beneath it, and slice 0 has none, so its entry
    // comes out empty.
    if (i > 0) {
      standing(i - 1, Q);
    }
    PathTools::pathoffset(Q, float(g * double(s)), out[i], ClipperLib::jtMiter, 0.25);
  });
}

// Appends the area swept by the paths of the node and, by recursion, of its whole subtree.
// Overlaps are left in place for the caller to merge.
void ToolpathProcessor::computeTrueSurface(const t_TreePtr &node, ClipperLib::Paths &out)
{
  const float s = m_Stages.covers.supportWidth;
  for (const t_PathPtr &p : node->paths) {
    ClipperLib::Paths line, swept;
    PathTools::to_clipper(p->outline(), line);
    ClipperLib::ClipperOffset co(2.0, 0.25);
    co.AddPaths(line, ClipperLib::jtSquare, ClipperLib::etOpenSquare);
    // The offset applies to either side of the line, so a support width of 400 sweeps 404 units
    // each way, and the square ends extend the line as well.
    co.Execute(swept, 1.01 * double(s));
    out.insert(out.end(), swept.begin(), swept.end());
  }
  for (const t_TreePtr &c : node->children) {
    computeTrueSurface(c, out);
  }
}

void ToolpathProcessor::computeTrueSurfaces(const t_Trees &trees, t_SlicePaths &out)
{
  if (out.size() != trees.size()) {
    out.allocate(trees.size());
  }
  LibOrn::System::Parallel::forEach(int(trees.size()), runThreads(), [this, &trees, &out](int i) {
    ClipperLib::Paths all;
    // A null tree leaves this empty, and the union then gives the slice an empty surface.
    if (!trees[i].isNull()) {
      computeTrueSurface(trees[i], all);
    }
    PathTools::pathunion(all, ClipperLib::Paths(), out[i]);
  });
}

void ToolpathProcessor::computeLayerFootprint(const t_TreePtr &root, ClipperLib::Paths &out,
                                              uint32_t excludedTypes)
{
  ToolpathCommon::layerFootprint(root, out, excludedTypes);
}
