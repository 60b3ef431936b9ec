/*
 * Grows support ribs from overhang points down through the slices and hands out each slice's ribs
 * clipped to a region. setMetrics must come before start, which reads the nozzle; step is then
 * called until it returns true. Its first call files the points by slice, and each later call
 * handles one slice, from the top down. A slice first takes over the ribs of the slice above, then
 * adds ribs for its own points. Ribs refer to their hosts and copies by raw pointers into the
 * lists of m_Walls, so those nodes must stay in place.
 */
#include "libfdm/RibSupportsFDM.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"
#include "libcore/Geom2D.h"
#include "libcore/PathTools.h"
#include "libfdm/PathStorage.h"
#include "libfdm/SupportsCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

typedef SupportsCommon::v2d v2d;
typedef LibOrn::Math::Tuple<int, 2> v2i;
using SupportsCommon::dot;
using SupportsCommon::insideRegion;
using SupportsCommon::norm;
using SupportsCommon::normalized;
using SupportsCommon::toV2d;
using SupportsCommon::toV2i;
using SupportsCommon::truncated;
typedef RibSupportsFDM::t_wall_nfo t_wall;

double lengthOf(const t_wall &w)
{
  return norm(toV2d(w.path[1]) - toV2d(w.path[0]));
}

// Moves p toward q by d (no move for a direction shorter than 1e-9).
v2d moveToward(const v2d &p, const v2d &q, double d)
{
  const v2d v = q - p;
  const double l = norm(v);
  return l > 1e-9 ? p + v * (d / l) : p;
}

// The nearest point of the tree, ignoring deleted ribs; with preferRibs a
// rib within 10 nozzles counts at half its distance.  False when nothing
// qualifies.
bool nearestRibOrSurface(const SegmentTree &tree, const v2i &p, bool preferRibs, double noz, v2d &at,
                         double &dist, t_wall **rib)
{
  void *data = nullptr;
  dist = std::numeric_limits<double>::max();
  std::function<double(void *, double)> weight;
  if (preferRibs) {
    // A rib 6 nozzles away counts as 3 and wins over a surface at 4; a rib at 11 nozzles counts in
    // full and loses to a surface at 10.
    weight = [noz](void *d, double dd) { return d != nullptr && dd <= 10.0 * noz ? 0.5 : 1.0; };
  }
  at = tree.closestPoint(
      p, dist, &data, [](void *d) { return d != nullptr && static_cast<t_wall *>(d)->deleted; }, weight);
  if (rib != nullptr) {
    *rib = static_cast<t_wall *>(data);
  }
  if (!(dist < std::numeric_limits<double>::max())) {
    return false;
  }
  // Measured afresh from the point found, so callers compare plain distances whatever weight the
  // search applied.
  dist = norm(at - v2d(double(p.x), double(p.y)));
  return true;
}

void insertRib(t_wall &w, SegmentTree &T, SegmentTree &T2)
{
  // The rib's address is stored as the segment's data, and a null in its place is read as a
  // surface. Path and address must be final before this call.
  T.insertSegment(toV2i(w.path[0]), toV2i(w.path[1]), &w);
  T2.insertSegment(toV2i(w.path[0]), toV2i(w.path[1]), &w);
}

// Z carries a mark, not a height. A rib marked 0 and 1 at its ends, cut by an outline marked 0,
// gets a cut point marked 1.
void zfillMax(ClipperLib::IntPoint &e1bot, ClipperLib::IntPoint &e1top, ClipperLib::IntPoint &e2bot,
              ClipperLib::IntPoint &e2top, ClipperLib::IntPoint &pt)
{
  pt.Z = std::max(std::max(e1bot.Z, e1top.Z), std::max(e2bot.Z, e2top.Z));
}

// Open ribs against a region (positive fill); points made by the clipping
// take the largest mark of the edges that cross there.
void clipRibs(const ClipperLib::Paths &ribs, const ClipperLib::Paths &region, ClipperLib::ClipType op,
              ClipperLib::Paths &out)
{
  ClipperLib::Clipper c;
  c.ZFillFunction(&zfillMax);
  c.AddPaths(ribs, ClipperLib::ptSubject, false);
  c.AddPaths(region, ClipperLib::ptClip, true);
  // Clipper returns open paths only through a PolyTree.
  ClipperLib::PolyTree tree;
  c.Execute(op, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
  ClipperLib::OpenPathsFromPolyTree(tree, out);
}

} // namespace

void RibSupportsFDM::setMetrics(const MetricsFDM *metrics)
{
  m_Parameters = ribSupportsParameters(*metrics);
}

void RibSupportsFDM::start(const t_Trees &trees, const t_SlicePaths &surfaces,
                           const std::vector<t_overhang_point> &points, const SlicingPlan *plan)
{
  LibOrn::System::Time::Timer timer("surfaces");
  // Only the pointer is kept: the plan has to outlive the calls of step.
  m_Plan = plan;
  const float noz = m_Parameters.nozzle;
  const uint32_t n = trees.size();
  m_DilatedSurfaces.allocate(n);
  m_Surfaces.allocate(n);
  m_SurfaceTrees.clear();
  m_SurfaceTrees.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    ClipperLib::Paths gathered;
    if (!trees[i].isNull()) {
      PathTools::gatherSurfaces(trees[i], gathered);
    }
    PathTools::pathoffset(gathered, noz, m_DilatedSurfaces[i], ClipperLib::jtMiter, 0.25);
    // A slice without a given surface falls back to its outline grown by one nozzle.
    m_Surfaces[i] = (i < surfaces.size() && !surfaces[i].empty()) ? surfaces[i] : m_DilatedSurfaces[i];
    Geom2D::addClosedPathsToSegmentTree(m_Surfaces[i], m_SurfaceTrees[i]);
  }
  m_Points.clear();
  for (const t_overhang_point &o : points) {
    orn_assert(o.required);
    m_Points.push_back(o);
  }
  m_Registered = false;
  m_CurrentSlice = -1;
}

bool RibSupportsFDM::step()
{
  if (!m_Registered) {
    m_Registered = true;
    const int n = m_Plan == nullptr ? 0 : std::min<int>(m_Plan->numSlices(), int(m_Surfaces.size()));
    m_Walls.clear();
    m_Walls.resize(size_t(n));
    m_AttachementPoints.assign(size_t(n), std::vector<t_attachement_point>());
    if (n == 0) {
      return true;
    }
    const double b0 = m_Plan->m_Slices.front().bottom;
    for (const t_overhang_point &p : m_Points) {
      if (p.slice < 0 || p.slice >= n) {
        continue;
      }
      // Points on a slice that starts at the height of the first one are dropped, as nothing lies
      // below to hold a rib.
      if (m_Plan->m_Slices[size_t(p.slice)].bottom >= b0 + 1.1920929e-7) {
        t_attachement_point a;
        a.x = p.pos.x;
        a.y = p.pos.y;
        a.slice = p.slice;
        m_AttachementPoints[size_t(p.slice)].push_back(a);
      }
    }
    m_CurrentSlice = n - 1;
    return false;
  }
  if (m_CurrentSlice < 0) {
    return true;
  }
  processSlice(m_CurrentSlice);
  --m_CurrentSlice;
  return m_CurrentSlice < 0;
}

float RibSupportsFDM::progress()
{
  if (m_Walls.empty()) {
    return 0.5f;
  }
  // With 10 slices and slice 4 next, this gives (1 - 0.4) * 0.5 + 0.5 = 0.8.
  return (1.0f - float(m_CurrentSlice) / float(m_Walls.size())) * 0.5f + 0.5f;
}

// Position of p along the rib as a fraction of its length from path[0]: 3 units along a rib of 12
// gives 0.25. p is not projected, so it should lie on the rib.
float RibSupportsFDM::computeSnapPos(const t_wall_nfo *w, const v2f &p)
{
  const double l = lengthOf(*w);
  if (l < 1e-6) {
    return 0.0f;
  }
  return float(norm(v2d(double(p.x), double(p.y)) - toV2d(w->path[0])) / l);
}

// Needs the final path and host of w, and a host already updated. A rib of length 5 on a host with
// anchor distance 12 gets 17; each host down the chain then learns the longest run of ribs hanging
// on it.
void RibSupportsFDM::updateDistances(t_wall_nfo &w)
{
  if (w.attached) {
    w.anchor_distance = float(lengthOf(w));
    return;
  }
  if (w.snapped_wall == nullptr) {
    return;
  }
  w.anchor_distance = float(lengthOf(w)) + w.snapped_wall->anchor_distance;
  t_wall_nfo *current = &w;
  // Ribs lean on ribs made before them, so the chain ends.
  while (current->snapped_wall != nullptr) {
    t_wall_nfo *next = current->snapped_wall;
    next->hanging_length =
        std::max(next->hanging_length, float(lengthOf(*current)) + current->hanging_length);
    current = next;
  }
}

// A chain counts as held as soon as one rib in it is attached to a surface.
bool RibSupportsFDM::isDetached(const t_wall_nfo &w)
{
  for (const t_wall_nfo *c = &w; c != nullptr; c = c->snapped_wall) {
    if (c->attached) {
      return false;
    }
  }
  return true;
}

const RibSupportsFDM::t_wall_nfo *RibSupportsFDM::root(const t_wall_nfo *w)
{
  while (!w->attached && w->snapped_wall != nullptr) {
    w = w->snapped_wall;
  }
  return w;
}

void RibSupportsFDM::processSlice(int s)
{
  const int n = int(m_Walls.size());
  // The top slice returns here, so the highest ribs start one slice below it.
  if (s >= n - 1 || s < 0) {
    return;
  }
  const t_slice_position &sp = m_Plan->m_Slices[size_t(s)];
  const float thick = float(sp.top - sp.bottom);
  const float noz = m_Parameters.nozzle;
  // T holds surfaces and ribs together, T2 ribs only, so that startRibs can weigh the nearest rib
  // against the nearest surface.
  SegmentTree T, T2;
  Geom2D::addClosedPathsToSegmentTree(m_Surfaces[uint32_t(s)], T);
  for (t_wall_nfo &w : m_Walls[size_t(s + 1)]) {
    carryDown(s, w, T, T2, noz, thick);
  }
  startRibs(s, T, T2);
}

// Makes the copy of w in slice s, shortened at its free end and with its other end fitted to what
// this slice offers. Hosts stand before the ribs leaning on them in the list, so a host's copy
// exists by the time it is looked up.
void RibSupportsFDM::carryDown(int s, t_wall_nfo &w, SegmentTree &T, SegmentTree &T2, float nozF, float thick)
{
  const double noz = double(nozF);
  const double xy = double(m_Parameters.xyMmPerInt);
  const v2d P0 = toV2d(w.path[0]), P1 = toV2d(w.path[1]);
  const double len = norm(P1 - P0);
  bool dead = len * xy < 0.001;
  if (!dead) {
    // With both ends within a nozzle of a surface or of ribs already carried down, the rib is no
    // longer needed.
    int near = 0;
    for (const v2d &p : {P0, P1}) {
      v2d at;
      double d;
      if (nearestRibOrSurface(T, toV2i(p), false, noz, at, d, nullptr) && d <= noz) {
        ++near;
      }
    }
    dead = near == 2;
  }
  for (const ClipperLib::IntPoint &p : w.path) {
    dead = dead || !PathTools::pointInPolygon(p, m_DilatedSurfaces[uint32_t(s)], false);
  }
  if (dead) {
    // The rib ends here but stays in its own slice, where getPaths still returns it.
    w.deleted = true;
    return;
  }
  std::list<t_wall_nfo> &list = m_Walls[size_t(s)];
  list.push_back(t_wall_nfo());
  auto uIt = std::prev(list.end());
  t_wall_nfo &u = *uIt;
  w.below = &u;
  u.above = &w;
  u.attached = w.attached;
  u.snapped = w.snapped;
  u.height = w.height + thick;
  // The host must be a rib of this slice, hence the copy below; it is null when the host itself
  // ended.
  u.snapped_wall = w.snapped_wall != nullptr ? w.snapped_wall->below : nullptr;
  if (u.snapped_wall != nullptr && u.snapped_wall->deleted) {
    u.snapped_wall = nullptr;
  }
  // sn is the index of the end that leans on something, fr that of the free end.
  const int sn = u.snapped, fr = 1 - sn;
  v2d ends[2] = {P0, P1};
  // The host has ended, so the rib looks for a new hold, favouring ribs.
  if (u.snapped_wall == nullptr && !u.attached) {
    v2d at;
    double d;
    t_wall_nfo *rib = nullptr;
    if (nearestRibOrSurface(T, toV2i(ends[sn]), true, noz, at, d, &rib)) {
      u.snapped_wall = rib;
      u.attached = rib == nullptr;
    }
  }
  const double a = (90.0 - double(m_Parameters.ribAngle)) * M_PI / 180.0;
  // The free end's retreat per slice. With thick 0.2, xyMmPerInt 0.001 and a nozzle of 600 units,
  // an angle of 45 gives 200 units, while 60 gives 346 and is cut to 300.
  const double m = std::min(0.5 * noz, (double(thick) / xy) / std::tan(a));
  const v2d snappedEnd = ends[sn];
  ends[fr] = moveToward(ends[fr], snappedEnd, std::min(len, m));
  if (u.attached) {
    v2d C = snappedEnd;
    t_wall_nfo *rib = nullptr;
    double dc = std::numeric_limits<double>::max();
    // Probes from a quarter of the rib's length down to 1/64, halving each time, until the point
    // found is within a nozzle of the old end. Probing inside the rib draws its hold toward the
    // free end.
    for (double f = 0.25; f >= 0.015625; f *= 0.5) {
      const v2d Q = toV2d(truncated(snappedEnd + (toV2d(w.path[size_t(fr)]) - snappedEnd) * f));
      double d;
      if (!nearestRibOrSurface(T, toV2i(Q), true, noz, C, d, &rib)) {
        break;
      }
      dc = norm(C - snappedEnd);
      if (dc <= noz) {
        break;
      }
    }
    if (dc == std::numeric_limits<double>::max()) {
      // Nothing to lean on in this slice: the end stays.
    } else if (dc > 3.0 * noz) {
      v2d at;
      double d;
      t_wall_nfo *hit = nullptr;
      if (nearestRibOrSurface(T, toV2i(snappedEnd), false, noz, at, d, &hit)) {
        // The hold would jump too far, so a connecting rib bridges the gap and u leans on it. It
        // goes in before u, which keeps hosts ahead of their ribs for the next slice.
        auto cIt = list.insert(uIt, t_wall_nfo());
        t_wall_nfo &c = *cIt;
        c.path = {truncated(snappedEnd), truncated(at)};
        c.snapped = 1;
        c.snapped_wall = hit;
        c.attached = hit == nullptr;
        updateDistances(c);
        insertRib(c, T, T2);
        u.snapped_wall = &c;
        u.attached = false;
      }
    } else {
      if (rib != nullptr) {
        u.snapped_wall = rib;
        u.attached = false;
      }
      ends[sn] = C;
    }
  } else if (u.snapped_wall != nullptr) {
    // Aiming from a tenth of the way along the rib lets its end slide along the host toward the
    // free end.
    const v2d Q = snappedEnd + (ends[fr] - snappedEnd) * 0.1;
    v2d at;
    double d;
    t_wall_nfo *rib = nullptr;
    if (nearestRibOrSurface(T, toV2i(Q), false, noz, at, d, &rib) && rib != nullptr) {
      u.snapped_wall = rib;
      ends[sn] = at;
    } else {
      const t_wall_nfo &host = *u.snapped_wall;
      ends[sn] = SegmentTree::closestPointOnSegment(toV2i(Q), toV2i(host.path[0]), toV2i(host.path[1]));
    }
  }
  u.path = {truncated(ends[0]), truncated(ends[1])};
  orn_assert(u.snapped > -1);
  updateDistances(u);
  insertRib(u, T, T2);
}

void RibSupportsFDM::startRibs(int s, SegmentTree &T, SegmentTree &T2)
{
  const std::vector<t_attachement_point> &points = m_AttachementPoints[size_t(s)];
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  // Each new rib can host later ones, so the order shapes the result. The fixed seed and the
  // hand-written shuffle repeat it on every platform, which std::shuffle does not promise.
  std::minstd_rand0 gen(42);
  for (size_t i = order.size(); i > 1; --i) {
    const size_t j = size_t(gen() % i);
    std::swap(order[i - 1], order[j]);
  }
  const SegmentTree &outline = m_SurfaceTrees[size_t(s)];
  const double noz = double(m_Parameters.nozzle);
  for (size_t idx : order) {
    const v2i A(points[idx].x, points[idx].y);
    v2d S, W;
    double d1, d2;
    const bool hasSurface = nearestRibOrSurface(outline, A, false, noz, S, d1, nullptr);
    t_wall_nfo *P = nullptr;
    const bool hasRib = nearestRibOrSurface(T2, A, false, noz, W, d2, &P) && P != nullptr;
    bool onRib = false;
    if (hasRib) {
      LibOrn::Math::Tuple<double, 2> hit;
      // A rib that can be reached only across the outline is no candidate.
      const bool crosses = outline.closestSegmentIntersection(A, toV2i(W), hit, nullptr, nullptr, nullptr);
      if (!crosses) {
        const v2d freeEnd = toV2d(P->path[size_t(1 - P->snapped)]);
        const double F = norm(W - freeEnd), H = double(P->hanging_length), R = double(P->anchor_distance);
        // With d1 = 6 and d2 = 10, a host with F + H = 12 wins although the surface is nearer, as
        // 12 > 10 and 2 * 6 > 10. With F + H = 3 the surface wins. For R = 20 the last test needs
        // d1 above 12.
        onRib = !hasSurface || (F + H > d2 && 2.0 * d1 > d2) || d1 > d2 + 0.1 * R;
      }
    }
    if (!onRib && !hasSurface) {
      continue;
    }
    std::list<t_wall_nfo> &list = m_Walls[size_t(s)];
    list.push_back(t_wall_nfo());
    t_wall_nfo &w = list.back();
    // The free end sits at the point and the held end is path[1], matching snapped = 1, which
    // carried copies keep.
    w.path = {ClipperLib::IntPoint(A.x, A.y, 0), truncated(onRib ? W : S)};
    w.snapped = 1;
    w.snapped_wall = onRib ? P : nullptr;
    w.attached = !onRib;
    updateDistances(w);
    insertRib(w, T, T2);
  }
}

void RibSupportsFDM::getPaths(int slice, float, float, ClipperLib::Paths &lines, ClipperLib::Paths &,
                              const ClipperLib::Paths &contours, const ClipperLib::Paths &surfaces)
{
  lines.clear();
  if (slice < 0 || size_t(slice) >= m_Walls.size()) {
    return;
  }
  const double noz = double(m_Parameters.nozzle);
  ClipperLib::Paths ribs;
  for (const t_wall_nfo &w : m_Walls[size_t(slice)]) {
    ClipperLib::Path p = w.path;
    p[0].Z = 0;
    // Marks the end held by a surface; clipping passes the mark on to cut points.
    p[1].Z = w.attached ? 1 : 0;
    ribs.push_back(p);
  }
  if (ribs.empty()) {
    return;
  }
  ClipperLib::Paths inContours;
  clipRibs(ribs, contours, ClipperLib::ctIntersection, inContours);
  clipRibs(inContours, surfaces, ClipperLib::ctDifference, lines);
  for (ClipperLib::Path &p : lines) {
    if (p.size() < 2) {
      continue;
    }
    for (int end = 0; end < 2; ++end) {
      ClipperLib::IntPoint &e = end == 0 ? p.front() : p.back();
      const ClipperLib::IntPoint &prev = end == 0 ? p[1] : p[p.size() - 2];
      if (e.Z != 1) {
        continue;
      }
      const v2d d = toV2d(e) - toV2d(prev);
      const double l = norm(d);
      if (l > 1e-9) {
        // Pushes a marked end half a nozzle further along its last segment, into the surface: from
        // (0,0) to (100,0) with a nozzle of 40, the end moves to (120,0).
        const v2d moved = toV2d(e) + d * (0.5 * noz / l);
        e.X = ClipperLib::cInt(moved.x);
        e.Y = ClipperLib::cInt(moved.y);
      }
    }
  }
}
