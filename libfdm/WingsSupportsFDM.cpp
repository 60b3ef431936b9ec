// Wing supports: start (shield, dilated surfaces, cradle search), the
// seeding of the first walls and connectors, and the paths of a slice.  The
// propagation of the walls is WingsSupportsFDMPropagation.cpp.

#include "libfdm/WingsSupportsFDM.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/Geom2D.h"
#include "libcore/PathTools.h"
#include "libfdm/PathStorage.h"
#include "libfdm/SupportsCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// Tolerance in mm for deciding that a slice bottom lies on the bottom of the first slice, where a
// wall has no room left to grow down.
const float c_WingSliceEpsilon = 1.1920929e-7f;

// Offsets closed polygons with round corners; d is in grid units, positive to grow and negative to
// shrink. generateShield() uses both signs, getPaths() only growth.
void wingOffsetRound(const ClipperLib::Paths &in, double d, double arcTolerance, ClipperLib::Paths &out)
{
  ClipperLib::ClipperOffset co(2.0, arcTolerance);
  co.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  co.Execute(out, d);
}

} // namespace

WingsSupportsFDM::~WingsSupportsFDM()
{
  // Destruction can come in the middle of the cradle search, whose state is held here by a raw
  // pointer.
  if (m_CradlesStep != nullptr) {
    cradles_done(&m_CradlesStep);
  }
}

void WingsSupportsFDM::setMetrics(const MetricsFDM *metrics)
{
  m_Parameters = wingsSupportsParameters(*metrics, m_Parameters);
}

void WingsSupportsFDM::setSettings(EnumerableSettings *settings)
{
  m_Parameters = wingsSupportsJobParameters(settings, m_Parameters);
}

void WingsSupportsFDM::start(const t_Trees &trees, const t_SlicePaths &,
                             const std::vector<t_overhang_point> &points, const SlicingPlan *plan)
{
  // Only a placeholder: seed() sets the top slice once the number of walls' slices is known.
  m_CurrentSlice = 0;
  m_SlicingPlan = plan;
  m_Seeded = false;
  m_Started = true;
  m_Trees = trees;
  m_Prepared = 0;
  m_PreviousShield.clear();
  m_Shield.allocate(trees.size());
  m_Surfaces.allocate(trees.size());
  m_SurfaceTrees.clear();
  m_SurfaceTrees.resize(trees.size());
  m_Points.clear();
  for (const t_overhang_point &o : points) {
    // Only points marked as required may be passed in.
    orn_assert(o.required);
    m_Points.push_back(o);
  }
  const float xy = m_Parameters.xyMmPerInt;
  m_CradleParameters = AutoPtr<CradleParameters>(new CradleParameters);
  CradleParameters &params = *m_CradleParameters;
  params.num_directions = 4;
  // Scales grid x, y to mm and leaves z as it is, already in mm. The nozzle is converted below in
  // the same way: 400 units * 0.001 = 0.4 mm.
  params.scale = v3f(xy, xy, 1.0f);
  params.offset = v3f(0.0f, 0.0f, 0.0f);
  params.max_length_mm = 30.0f;
  params.max_gap_mm = 4.0f;
  params.min_connector_height = m_Parameters.minConnectorHeight;
  params.max_connector_height = m_Parameters.maxConnectorHeight;
  params.nozzle_diameter = m_Parameters.nozzle * xy;
  // A restart can find an earlier search still running. It has to end here, because step()
  // overwrites the pointer when it begins the next search.
  if (m_CradlesStep != nullptr) {
    cradles_done(&m_CradlesStep);
  }
  m_Cradles.clear();
  m_Connectors.clear();
  m_DroppedConnectors.clear();
}

// Grows the print of slice i by one nozzle width and indexes the outline. seed() tests wall
// directions against this index and connectorBars() trims its bars with it, so both keep that
// clearance from the print. A null tree counts as an empty slice.
void WingsSupportsFDM::dilateSurfaces(uint32_t i)
{
  const float N = m_Parameters.nozzle;
  ClipperLib::Paths gathered;
  if (!m_Trees[i].isNull()) {
    PathTools::gatherSurfaces(m_Trees[i], gathered);
  }
  PathTools::pathoffset(gathered, N, m_Surfaces[i], ClipperLib::jtMiter, 0.25);
  Geom2D::addClosedPathsToSegmentTree(m_Surfaces[i], m_SurfaceTrees[i]);
}

// The shield is the print grown by ten nozzle widths, united with the shield of the slice below
// after shrinking it. Above a part that ends, the shield therefore narrows slice by slice instead
// of vanishing. Slice 0 has no shield below and uses its print alone.
void WingsSupportsFDM::generateShield(uint32_t i)
{
  const float xy = m_Parameters.xyMmPerInt;
  const float N = m_Parameters.nozzle;
  const float Nmm = N * xy;
  const double A = 90.0 - double(m_Parameters.wingAngle);
  ClipperLib::Paths gathered, S, P;
  if (!m_Trees[i].isNull()) {
    PathTools::gatherSurfaces(m_Trees[i], gathered);
  }
  wingOffsetRound(gathered, double(10.0f * Nmm / xy), m_ArcTolerance, S);
  ClipperLib::CleanPolygons(S, m_ArcTolerance);
  PathTools::pathclosing(S, 4.0f * N, ClipperLib::jtRound, m_ArcTolerance);
  // Trees beyond the last slice of the plan reuse that slice's thickness.
  const t_slice_position &sp =
      m_SlicingPlan->m_Slices[size_t(std::min<int>(int(i), m_SlicingPlan->numSlices() - 1))];
  const double t = sp.top - sp.bottom;
  // The shrink follows the wing slope, thickness / tan(A), capped at half a nozzle. With a 45
  // degree angle and N = 400, a 0.1 mm slice gives min(200, 100) = 100 units; a 0.3 mm slice is
  // capped at 200.
  const double e = std::min(0.5 * double(N), t / (double(xy) * std::tan(A * M_PI / 180.0)));
  wingOffsetRound(m_PreviousShield, -e, m_ArcTolerance, P);
  PathTools::pathunion(P, S, m_Shield[i]);
  ClipperLib::CleanPolygons(m_Shield[i], m_ArcTolerance);
  m_PreviousShield = m_Shield[i];
}

// Returns true when no work is left and false after each unit of work, so the caller repeats it
// until true. Further calls after the end keep returning true.
bool WingsSupportsFDM::step()
{
  if (!m_Started) {
    // Not started: nothing to hold.
    return true;
  }
  if (m_Prepared < m_Trees.size()) {
    generateShield(m_Prepared);
    dilateSurfaces(m_Prepared);
    // The last prepared slice also frees the trees and opens the cradle search. m_Prepared keeps
    // its count, so the preparation branch is not entered again.
    if (++m_Prepared == m_Trees.size()) {
      m_Trees.erase();
      m_PreviousShield.clear();
      m_CradlesStep = cradles_start(m_CradleParameters, m_Parameters.xyMmPerInt, m_SlicingPlan, m_Surfaces,
                                    m_Points, m_Cradles, m_Connectors);
    }
    return false;
  }
  if (m_CradlesStep != nullptr) {
    if (!cradles_step(m_CradlesStep)) {
      return false;
    }
    cradles_done(&m_CradlesStep);
    m_PointsAfterCradles = m_Points;
    // Seeding has to wait for the search to finish, since it reads the cradles, their connectors
    // and the points left over.
    seed();
    return false;
  }
  if (!m_Seeded) {
    // No slices to prepare: nothing to hold.
    return true;
  }
  if (m_CurrentSlice < 0) {
    return true;
  }
  // Slice s continues the walls of slice s + 1, so the order must be downwards. After slice 0 the
  // counter becomes -1, which ends the work.
  processSlice(m_CurrentSlice);
  --m_CurrentSlice;
  return false;
}

// Preparation reports 0, the cradle search fills the first half and the propagation the second: at
// slice 50 of 100 the result is 0.5 + 0.5 * (1 - 0.5) = 0.75.
float WingsSupportsFDM::progress()
{
  if (m_Prepared < m_Trees.size()) {
    return 0.0f;
  }
  if (m_CradlesStep != nullptr) {
    return 0.5f * cradles_progress(m_CradlesStep);
  }
  if (m_Walls.empty()) {
    return 0.5f;
  }
  return 0.5f + 0.5f * (1.0f - float(m_CurrentSlice) / float(m_Walls.size()));
}

// Turns the leftover points and the cradles into first walls, one list per slice. Wall records
// point at each other, which works because std::list never moves its elements when it grows.
void WingsSupportsFDM::seed()
{
  const SlicingPlan &plan = *m_SlicingPlan;
  const int n = plan.numSlices();
  m_Walls.clear();
  m_Walls.resize(size_t(n));
  m_Seeded = true;
  const float xy = m_Parameters.xyMmPerInt;
  const double z0 = plan.m_Slices.front().bottom;
  const float W0 = m_Parameters.wingMinWidth / xy;
  const float Cmin = m_Parameters.minConnectorHeight;
  const float Cmax = m_Parameters.seedMaxConnectorHeight;
  auto mid = [&plan](int k) {
    return (plan.m_Slices[size_t(k)].bottom + plan.m_Slices[size_t(k)].top) * 0.5;
  };
  auto bottom = [&plan](int k) { return plan.m_Slices[size_t(k)].bottom; };
  // Finds the nearest lower slice whose middle is at least h mm below the middle of slice k, or
  // slice 0 when none is that low. With 0.2 mm slices, k = 20 and h = 1.9 give 10: nine slices
  // make 1.8 mm, ten make 2.0 mm.
  auto sliceBelow = [&](int k, double h) {
    if (h <= 0.0) {
      return k;
    }
    for (int j = k - 1; j >= 0; --j) {
      if (mid(j) <= mid(k) - h) {
        return j;
      }
    }
    return 0;
  };
  auto newSeed = [&](int slice, const ClipperLib::IntPoint &a,
                     const ClipperLib::IntPoint &b) -> t_wall_nfo & {
    t_wall_nfo w;
    w.path = {a, b};
    w.width = W0;
    m_Walls[size_t(slice)].push_back(w);
    return m_Walls[size_t(slice)].back();
  };
  // Connector ends are in mm, with z counted from z0. The returned index is what walls store, so
  // connectors must not be erased or reordered; unwanted ones are listed in m_DroppedConnectors
  // instead.
  auto connector = [&](const t_overhang_point &p, int j) {
    AutoPtr<t_connector> c(new t_connector);
    c->supported = v3f(float(p.pos.x) * xy, float(p.pos.y) * xy, float(bottom(p.slice) - z0));
    c->base = v3f(float(p.pos.x) * xy, float(p.pos.y) * xy, float(bottom(j) - z0));
    c->dir = p.dir;
    m_Connectors.push_back(c);
    return int(m_Connectors.size()) - 1;
  };
  for (const t_overhang_point &p : m_Points) {
    const float f = p.free_distance;
    // Room below the point picks its support. With limits of 2 and 8 mm, 1.5 mm of room gets
    // nothing, 5 mm gets a connector down to the print and 9 mm gets a wall.
    if (f < Cmax) {
      if (f > Cmin) {
        connector(p, sliceBelow(p.slice, double(f)));
      }
      continue;
    }
    const int j = sliceBelow(p.slice, double(Cmin));
    // A wall that would start on the first slice is not made, and the point gets no connector
    // either.
    if (bottom(j) < z0 + double(c_WingSliceEpsilon)) {
      continue;
    }
    // Turns a line centred on the point in steps of 22.5 degrees and takes the first direction
    // that meets no dilated outline. If all 16 are blocked, the point gets neither wall nor
    // connector.
    for (int k = 0; k < 16; ++k) {
      const float a = float(k) * 6.2831855f / 16.0f;
      const float dx = std::cos(a) * W0 / 2.0f, dy = std::sin(a) * W0 / 2.0f;
      const v2i A(int(float(p.pos.x) - dx), int(float(p.pos.y) - dy));
      const v2i B(int(float(p.pos.x) + dx), int(float(p.pos.y) + dy));
      LibOrn::Math::Tuple<double, 2> hit;
      if (m_SurfaceTrees[size_t(j)].closestSegmentIntersection(A, B, hit, nullptr, nullptr, nullptr)) {
        continue;
      }
      t_wall_nfo &w = newSeed(j, SupportsCommon::toIntPoint(A), SupportsCommon::toIntPoint(B));
      w.connectors.push_back(connector(p, j));
      break;
    }
  }
  for (size_t c = 0; c < m_Cradles.size(); ++c) {
    orn_assert(m_Cradles[c].first[2] == m_Cradles[c].second[2]);
    const double z = double(m_Cradles[c].first.z);
    // Cradle heights count from z0, while the plan is asked with absolute heights; the clamp keeps
    // the index within the plan.
    const int i = std::max(0, std::min(n - 1, plan.getSliceRange(z + z0, z + z0).first));
    if (!(bottom(i) - z0 > double(c_WingSliceEpsilon))) {
      continue;
    }
    t_wall_nfo &w = newSeed(i,
                            ClipperLib::IntPoint(ClipperLib::cInt(m_Cradles[c].first.x),
                                                 ClipperLib::cInt(m_Cradles[c].first.y), 0),
                            ClipperLib::IntPoint(ClipperLib::cInt(m_Cradles[c].second.x),
                                                 ClipperLib::cInt(m_Cradles[c].second.y), 0));
    // Hangs the connectors of this cradle on its wall, matching them by cradle index.
    for (size_t k = 0; k < m_Connectors.size(); ++k) {
      if (m_Connectors[k]->cradle == int(c)) {
        w.connectors.push_back(int(k));
      }
    }
  }
  m_CurrentSlice = n - 1;
}

// Cuts each connector at the middle height of the slice into a short bar, perpendicular to its
// dir. zbottom and ztop are compared with connector heights, so they must be in mm above z0 as
// well.
void WingsSupportsFDM::connectorBars(int d, float zbottom, float ztop, ClipperLib::Paths &bars) const
{
  const float xy = m_Parameters.xyMmPerInt;
  const float zmid = (zbottom + ztop) * 0.5f;
  const SegmentTree &tree = m_SurfaceTrees[size_t(d)];
  for (size_t i = 0; i < m_Connectors.size(); ++i) {
    if (m_DroppedConnectors.count(int(i)) != 0) {
      continue;
    }
    const t_connector &c = *m_Connectors[i];
    // Skips connectors that do not reach this slice. Equal end heights must be excluded too, as
    // they would divide by zero below.
    if (c.supported.z == c.base.z || !(zbottom <= c.supported.z) || !(ztop >= c.base.z)) {
      continue;
    }
    const float t = (zmid - c.supported.z) / (c.base.z - c.supported.z);
    const v2f q((1.0f - t) * c.supported.x + t * c.base.x, (1.0f - t) * c.supported.y + t * c.base.y);
    // Half length of the bar in mm, shrinking from 1.5 at the point to about 0.5 at the base. For
    // ends at 10 and 8 mm and a middle height of 9 mm, t = 0.5 and the bar is 2 * 0.75 = 1.5 mm
    // long.
    const float h = 1.5f * std::max(1.0f - t, 0.33f);
    const v2i A(int((q.x + h * c.dir.y) / xy), int((q.y - h * c.dir.x) / xy));
    const v2i B(int((q.x - h * c.dir.y) / xy), int((q.y + h * c.dir.x) / xy));
    const v2i C(int(q.x / xy), int(q.y / xy));
    v2i ends[2] = {A, B};
    // Each half is traced from the centre outwards, so it stops at the first outline it meets.
    for (v2i &e : ends) {
      LibOrn::Math::Tuple<double, 2> hit;
      if (tree.closestSegmentIntersection(C, e, hit, nullptr, nullptr, nullptr)) {
        e = v2i(int(hit.x), int(hit.y));
      }
    }
    bars.push_back(
        ClipperLib::Path{SupportsCommon::toIntPoint(ends[0]), SupportsCommon::toIntPoint(ends[1])});
  }
}

// Builds the triangle of one wall: its base runs along the wall and its apex stands to the left of
// end 0 to end 1. Rib clamps must be determined first, because an unset clamp is FLT_MAX and would
// throw the apex far away.
void WingsSupportsFDM::wallContribution(const t_wall_nfo &w, float N, float Rw, float Wm,
                                        ClipperLib::Paths &out) const
{
  typedef LibOrn::Math::Tuple<double, 2> v2d;
  const v2d a(double(w.path[0].X), double(w.path[0].Y)), b(double(w.path[1].X), double(w.path[1].Y));
  const double l = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  v2d u(0.0, 0.0), nrm(-0.0, 0.0);
  // A wall without length keeps zero directions, so its triangle collapses to a point.
  if (l > 1e-9) {
    u = v2d((b.x - a.x) / l, (b.y - a.y) / l);
    nrm = v2d(-u.y, u.x);
  }
  const v2d m((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
  const double r = double(w.depth) / double(Rw);
  double c, g;
  // The apex offset c ramps from 0 at the top of the chain to the full clamp at depth Rw, while g
  // falls from 1 to 0. A depth of 2.5 mm with Rw = 5 gives half the clamp and g = 0.5.
  if (r < 0.0) {
    c = 0.0;
    g = 1.0;
  } else if (r > 1.0) {
    c = double(w.clamp);
    g = 0.0;
  } else {
    c = r * double(w.clamp);
    g = 1.0 - r;
  }
  // K is the solidity of the wall: 1 at the top of the chain or at least Wm above its landing,
  // smaller near the landing. With g = 0.5, a height of 1 mm and Wm = 5, K = max(0.5, 0.2) = 0.5.
  const double K = std::max(g, std::clamp(double(w.height) / double(Wm), 0.0, 1.0));
  const double L = std::max(3.0 * double(N), l);
  auto pt = [](const v2d &p) {
    return ClipperLib::IntPoint(ClipperLib::cInt(p.x), ClipperLib::cInt(p.y), 0);
  };
  const v2d P1 = m - u * (L / 2.0), P2 = m + u * (L / 2.0), P3 = m + nrm * (double(N) + c);
  const ClipperLib::Path tri{pt(P1), pt(P2), pt(P3)};
  // Near a landing, a reduced triangle turned by 180 degrees about the centroid is cut out, which
  // lessens the contact with the print. The cut grows as K falls, up to a factor of 0.95. Half a
  // turn keeps the counterclockwise winding that the positive fill rule needs, and the rest may be
  // several pieces.
  if (K < 1.0 && w.bottom != nullptr) {
    const double s = std::min(1.0 - K, 0.95);
    const v2d G = (P1 + P2 + P3) * (1.0 / 3.0);
    const v2d S[3] = {m - u * (s * L / 2.0), m + u * (s * L / 2.0), m + nrm * (double(N) + s * c)};
    ClipperLib::Path mirrored;
    for (const v2d &v : S) {
      mirrored.push_back(pt(G * 2.0 - v));
    }
    ClipperLib::Paths diff;
    PathTools::pathdifference(ClipperLib::Paths{tri}, ClipperLib::Paths{mirrored}, diff,
                              ClipperLib::pftPositive);
    out.insert(out.end(), diff.begin(), diff.end());
  } else {
    out.push_back(tri);
  }
}

void WingsSupportsFDM::getPaths(int d, float zbottom, float ztop, ClipperLib::Paths &lines,
                                ClipperLib::Paths &polygons, const ClipperLib::Paths &,
                                const ClipperLib::Paths &)
{
  lines.clear();
  polygons.clear();
  // Also covers calls before start(), when there are no surface trees; both outputs are then
  // empty.
  if (d < 0 || size_t(d) >= m_SurfaceTrees.size()) {
    return;
  }
  const float xy = m_Parameters.xyMmPerInt;
  const float N = m_Parameters.nozzle;
  const float Nmm = N * xy;
  const float Rw = m_Parameters.wingRibWidth;
  const float Wm = m_Parameters.wingMinWidth;
  ClipperLib::Paths bars;
  connectorBars(d, zbottom, ztop, bars);
  ClipperLib::Paths parts;
  if (size_t(d) < m_Walls.size()) {
    for (const t_wall_nfo &w : m_Walls[size_t(d)]) {
      wallContribution(w, N, Rw, Wm, parts);
    }
  }
  PathTools::pathunion(parts, ClipperLib::Paths(), polygons);
  PathTools::pathclosing(polygons, N, ClipperLib::jtRound, m_ArcTolerance);
  if (d == 0) {
    ClipperLib::Paths foot;
    ClipperLib::ClipperOffset co(2.0, 0.25);
    // Bars are two-point lines and need the open end type; the wall outlines are closed.
    co.AddPaths(bars, ClipperLib::jtRound, ClipperLib::etOpenRound);
    co.AddPaths(polygons, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    co.Execute(foot, double(N) / 2.0);
    ClipperLib::CleanPolygons(foot, m_ArcTolerance);
    const float radius = m_Parameters.anchorDiameter / 2.0f;
    // With a 2 mm anchor diameter and a 0.4 mm nozzle, ceil(1 / 0.4) = 3 rings. They lie 200, 600
    // and 1000 units outside the structure, since the foot starts half a nozzle out and grows by
    // one nozzle after each ring. The rings are appended as separate outlines; a union would merge
    // them into one area.
    const int rings = int(std::ceil(radius / Nmm));
    for (int r = 0; r < rings; ++r) {
      polygons.insert(polygons.end(), foot.begin(), foot.end());
      ClipperLib::Paths grown;
      wingOffsetRound(foot, double(N), m_ArcTolerance, grown);
      foot.swap(grown);
    }
  }
  lines = bars;
}
