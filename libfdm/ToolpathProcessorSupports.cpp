// The cavity stage (the internal cavity generator over all slices) and the
// external and internal support stages (overhang points, the structure's
// own steps, then its paths slice by slice).

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <tuple>

using LibOrn::Memory::Pointer::AutoPtr;
namespace Console = LibOrn::CppHelpers::Console;

namespace {

// Runs the cavity and support stages as resumable steps: a call does one piece of work and returns
// false until the stage is finished, then returns true. A stage whose structure is null finishes
// at once. stageCavity keeps its place in st->layer, while stageSupports uses st->supportStarted
// to tell its first call from the later ones. Both refresh m_SupportStages before their own work
// and hang their results as new nodes in st->trees. The helpers decide which overhang points reach
// a structure and whether a stored list still matches the slices.
typedef AutoPtr<ToolPathTree> t_Node;

double boxHeight(const ToolpathProcessor::t_Box3f &box)
{
  return double(box.maxs.z) - double(box.mins.z);
}

// Appends to out without clearing or uniting it, so the contours of touching brushes stay separate
// polygons.
void allBrushContours(const ToolpathProcessor::t_BrushPaths &slice, ClipperLib::Paths &out)
{
  for (const auto &bp : slice) {
    out.insert(out.end(), bp.second.begin(), bp.second.end());
  }
}

// The points a structure must hold: those marked required, each place
// (x, y, slice) once, in list order.  An edited list may hold one point
// twice, which the structures cannot take.
std::vector<t_overhang_point> enabledPoints(const std::vector<t_overhang_point> &points)
{
  std::vector<t_overhang_point> out;
  std::set<std::tuple<int, int, int>> seen;
  for (const t_overhang_point &p : points) {
    // The required test comes first, so a point that is switched off does not enter the set and
    // cannot hide a required one at the same place later in the list.
    if (p.required != 0 && seen.insert(std::make_tuple(p.pos.x, p.pos.y, p.slice)).second) {
      out.push_back(p);
    }
  }
  return out;
}

// Whether a stored point list was made for this job: the same slices, grid
// step and corner, and every point on one of the slices.  A list edited for
// another job would hand the structure slices it does not have.
bool pointsFitTheJob(const EnumerableSettings::t_setting_nfo &rec, const SlicingPlan &plan, float xy,
                     const LibOrn::Math::Tuple<float, 2> &corner)
{
  // The tolerance is relative for large values and absolute below 1: against 200 it is 0.0002,
  // against 0.3 it is 0.000001. Values that went through float therefore need not match bit for
  // bit.
  const auto close = [](double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
  };
  // The slice counts are compared first because the loop below indexes both lists with the plan's
  // count.
  if (rec.rare().overhang_points_slices.size() != plan.m_Slices.size() ||
      !close(rec.rare().overhang_points_xy_mm_per_int, xy) ||
      !close(rec.rare().overhang_points_world_corner_mm.x, corner.x) ||
      !close(rec.rare().overhang_points_world_corner_mm.y, corner.y)) {
    return false;
  }
  for (size_t i = 0; i < plan.m_Slices.size(); ++i) {
    if (!close(rec.rare().overhang_points_slices[i].bottom, plan.m_Slices[i].bottom) ||
        !close(rec.rare().overhang_points_slices[i].top, plan.m_Slices[i].top)) {
      return false;
    }
  }
  for (const t_overhang_point &p : rec.rare().overhang_points) {
    if (p.slice < 0 || p.slice >= plan.numSlices()) {
      return false;
    }
  }
  return true;
}

} // namespace

// st->layer runs over two passes. With 3 slices, calls at layer 0 to 2 generate the cavity, calls
// at 3 to 5 fetch the paths of slices 0 to 2, and the call at 6 ends the stage. No paths are
// fetched until each slice has been processed.
bool ToolpathProcessor::stageCavity(Step *st)
{
  const int n = st->num_slices;
  if (m_Cavity.isNull()) {
    return true;
  }
  if (st->layer == 0) {
    m_SupportStages = supportStagesParameters(*m_Metrics, m_SupportExtruder, m_Cavity->brush());
    Console::progressTextInit(unsigned(2 * n));
  }
  if (st->layer < n) {
    Console::progressTextUpdate(unsigned(st->layer));
    m_Cavity->processSlice(st->layer);
    ++st->layer;
    return false;
  }
  if (st->layer < 2 * n) {
    Console::progressTextUpdate(unsigned(st->layer));
    const int i = st->layer - n;
    orn_assert(i >= 0);
    const t_slice_position &sp = st->plan->m_Slices[size_t(i)];
    std::vector<t_PathPtr> P;
    std::vector<PathDependency> D;
    ClipperLib::Paths A, B, C;
    // The height passed is the middle of the slice measured from the bottom of the first one: a
    // slice from 0.4 to 0.6 over a first bottom of 0.1 gives 0.4.
    m_Cavity->getPaths(i, (sp.bottom + sp.top) * 0.5 - st->plan->m_Slices.front().bottom, P, D, A, B, C,
                       m_Metrics);
    const int cb = m_Cavity->brush();
    const int e = m_SupportStages.cavityExtruder;
    // The cavity joins the first child that already prints with its extruder; if there is none,
    // its nodes go directly under the slice's root.
    t_Node target = st->trees[i];
    for (const t_Node &c : st->trees[i]->children) {
      if (c->extruder == e) {
        target = c;
        break;
      }
    }
    t_Node walls = ToolpathCommon::newTreeNode(e_Infill, cb, e, 1);
    walls->paths = P;
    walls->deps = D;
    target->children.push_back(walls);
    // The line sets A and B are left out as soon as either support structure is an inside one; the
    // walls and the surface C are emitted regardless.
    const bool insideSupports = (!m_ExternalSupports.isNull() && m_ExternalSupports->inside()) ||
                                (!m_InternalSupports.isNull() && m_InternalSupports->inside());
    if (!insideSupports) {
      for (const ClipperLib::Paths *set : {&A, &B}) {
        if (set->empty()) {
          continue;
        }
        t_Node lines = ToolpathCommon::newTreeNode(e_Infill, cb, e, -1);
        for (const ClipperLib::Path &poly : *set) {
          if (poly.empty()) {
            continue;
          }
          std::vector<Path::t_Vertex> pts;
          PathTools::from_clipper(poly, pts);
          // The cavity brush's own extruder prints its lines.
          lines->paths.push_back(t_PathPtr(new Path(pts, e_Infill, e, 0, false, 1.0f, 0.333f)));
        }
        target->children.push_back(lines);
      }
    }
    if (!C.empty()) {
      t_Node infill = ToolpathCommon::newTreeNode(e_Infill, cb, e, 1);
      infill->surface = C;
      target->children.push_back(infill);
      const HeldSliceContext held(*this, st->plan, i, st->box, (*st->slices)[i]);
      infillSurface_sparse(held.context(), infill, cb);
    }
    ++st->layer;
    return false;
  }
  orn_assert(st->layer == st->num_slices * 2);
  Console::progressTextEnd();
  // The cursor goes back to zero so that whatever uses this Step next starts from the first slice.
  st->layer = 0;
  return true;
}

// The first call finds the points and starts S, each later call advances S by one step, and the
// call in which step() reports completion also extracts the paths of all slices. One body serves
// both kinds of structure; S->inside() selects the surfaces, the source of the points and whether
// the result is trimmed.
bool ToolpathProcessor::stageSupports(Step *st, const AutoPtr<SupportStructure> &S)
{
  if (S.isNull()) {
    return true;
  }
  if (!st->supportStarted) {
    st->supportStarted = true;
    m_SupportStages =
        supportStagesParameters(*m_Metrics, m_SupportExtruder, m_Cavity.isNull() ? -1 : m_Cavity->brush());
    const float xy = m_SupportStages.xyMmPerInt;
    std::vector<t_overhang_point> points;
    const bool inside = S->inside();
    if (!inside) {
      AutoPtr<EnumerableSettings::t_setting_nfo> ovpts = m_Metrics->getSetting("overhang_points");
      orn_assert(!ovpts.isNull());
      LibOrn::System::Time::Timer timer("detect_overhangs");
      // An empty list does not count as edited, even with the flag set, so it is generated again.
      const bool edited = !ovpts->rare().overhang_points.empty() && ovpts->rare().overhang_points_edited;
      const bool fits = edited && pointsFitTheJob(*ovpts, *st->plan, xy, st->origin);
      if (fits) {
        std::cerr << "using provided overhang points" << std::endl;
      } else {
        if (edited) {
          std::cerr << "the edited overhang points were made for other slices: ";
        }
        std::cerr << "regenerating overhang points" << std::endl;
        // The corner, slices and grid step are stored next to the new points because
        // pointsFitTheJob compares exactly these on a later run. Changing one without the others
        // would make a good list look foreign, or a foreign one look good.
        ovpts->editRare().overhang_points.clear();
        ovpts->editRare().overhang_points_edited = false;
        ovpts->editRare().overhang_points_world_corner_mm = st->origin;
        ovpts->editRare().overhang_points_slices = st->plan->m_Slices;
        ovpts->editRare().overhang_points_xy_mm_per_int = xy;
        if (m_OverhangDetector) {
          const t_Trees trees = st->trees;
          m_OverhangDetector(xy, st->origin, overhangDetectorParameters(*m_Metrics), trees,
                             st->supportSurfaces, st->plan, ovpts->editRare().overhang_points, false);
        }
      }
      // The filtering works on a copy, so the setting keeps its disabled points and duplicates.
      points = enabledPoints(ovpts->rare().overhang_points);
      dropCurvedPointsOnTheBed(*st->plan, boxHeight(st->processingBox), points);
    } else {
      LibOrn::System::Time::Timer timer("detect_overhangs");
      std::cerr << "regenerating overhang points (internal support)" << std::endl;
      // Points for an inside structure stay in this local list; the overhang_points setting is not
      // touched.
      std::vector<t_overhang_point> fresh;
      if (m_OverhangDetector) {
        const t_Trees trees = st->trees;
        m_OverhangDetector(xy, st->origin, overhangDetectorParameters(*m_Metrics), trees, st->trueSurfaces,
                           st->plan, fresh, true);
      }
      points = enabledPoints(fresh);
    }
    S->start(st->trees, inside ? st->trueSurfaces : st->supportSurfaces, points, st->plan);
    return false;
  }
  if (!S->step()) {
    return false;
  }
  S->done();
  const bool inside = S->inside();
  const double bottom0 = st->plan->m_Slices.front().bottom;
  const t_SupportStagesParameters &P = m_SupportStages;
  const float flow = P.flowMultiplier;
  const float w = P.supportNozzle;
  ClipperLib::Paths belowBed;
  for (int k = 0; k < st->num_slices; ++k) {
    const t_slice_position &sp = st->plan->m_Slices[size_t(k)];
    ClipperLib::Paths contours, L, G;
    allBrushContours((*st->slices)[k], contours);
    // Heights are relative to the bottom of the first slice, as in the cavity stage. An inside
    // structure is given the true surfaces as its last argument, an outside one the brush contours
    // again.
    S->getPaths(k, float(sp.bottom - bottom0), float(sp.top - bottom0), L, G, contours,
                inside ? st->trueSurfaces[k] : contours);
    if (!inside) {
      const double eraser = double(P.eraserDistanceMm);
      // Clearance between model and support in grid units. Half a line width is added because L
      // holds centre lines. With 0.5 mm, 0.001 mm per unit and w = 400 it is 500 + 200 = 700; a
      // negative setting selects 1.5 line widths, here 600.
      const double r = eraser >= 0.0 ? eraser / double(P.xyMmPerInt) + 0.5 * double(w) : 1.5 * double(w);
      ClipperLib::Paths grown, kept;
      PathTools::pathoffset(contours, float(r), grown, ClipperLib::jtMiter, 0.25);
      // L holds open lines, which Clipper returns only through a PolyTree, so they are cut
      // separately from the closed polygons in G.
      ClipperLib::PolyTree tree;
      PathTools::pathdifference(L, grown, tree, false, true);
      ClipperLib::OpenPathsFromPolyTree(tree, L);
      PathTools::pathdifference(G, grown, kept, ClipperLib::pftPositive);
      G.swap(kept);
      // Under curved layers the structure stands on the bed, not under it.
      curvedBelowBed(*st->plan, k, boxHeight(st->processingBox), belowBed);
      if (!belowBed.empty()) {
        ClipperLib::PolyTree open;
        PathTools::pathdifference(L, belowBed, open, false, true);
        ClipperLib::OpenPathsFromPolyTree(open, L);
        PathTools::pathdifference(G, belowBed, kept, ClipperLib::pftPositive);
        G.swap(kept);
      }
    }
    // Slices without support get no node at all.
    if (L.empty() && G.empty()) {
      continue;
    }
    t_Node node = ToolpathCommon::newTreeNode(e_Support, -1, m_SupportExtruder, 1);
    // On the first slice, and on all slices with a shield, the node also carries the area its
    // lines cover. Offsetting by w / 2 to both sides turns each line into a band of width w, which
    // is united with G.
    if (k == 0 || P.shield) {
      ClipperLib::Paths thick;
      ClipperLib::ClipperOffset co(2.0, m_ArcTolerance);
      co.AddPaths(L, ClipperLib::jtRound, ClipperLib::etOpenRound);
      co.Execute(thick, double(w) / 2.0);
      ClipperLib::CleanPolygons(thick, m_ArcTolerance);
      PathTools::pathunion(G, thick, node->surface);
    }
    // The two calls differ in the flag after the target list: false for the open lines of L, true
    // for the closed loops of G. A negative flow is raised to zero.
    PathTools::storeInPaths(L, node->paths, false, m_SupportExtruder, e_Support, std::max(0.0f, flow), 1.0f,
                            m_ArcTolerance);
    PathTools::storeInPaths(G, node->paths, true, m_SupportExtruder, e_Support, std::max(0.0f, flow), 1.0f,
                            m_ArcTolerance);
    st->trees[k]->children.push_back(node);
  }
  // The flag is shared by whichever structure is passed in. If it stayed set, the next one would
  // be stepped without its points or its start() call.
  st->supportStarted = false;
  return true;
}
