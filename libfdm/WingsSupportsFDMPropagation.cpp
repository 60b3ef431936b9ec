// Wing supports: how the walls grow down one slice.  Each end of a wall is
// pushed away from the print and kept near the shield, moving at most by a
// slope-limited step; the wall's length is driven toward a width that grows
// with depth; an end that comes near a wall already placed is pinned on it
// so that wings merge; a wall that lands on the print or becomes too short
// ends its chain, whose rib clamps are then fixed.

#include "libfdm/WingsSupportsFDM.h"

#include "libcore/Geom2D.h"
#include "libcore/PathTools.h"
#include "libfdm/SupportsCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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

// Nearest point of the tree; false when the tree holds nothing.
bool nearestInTree(const SegmentTree &tree, const v2i &p, v2d &at, double &dist, void **data)
{
  // The distance starts at the largest double; if it is still there after the search, the tree
  // held nothing and the point must not be used.
  dist = std::numeric_limits<double>::max();
  at = tree.closestPoint(p, dist, data, nullptr, nullptr);
  return dist < std::numeric_limits<double>::max();
}

v2i midpoint(const WingsSupportsFDM::t_wall_nfo &w)
{
  return v2i(int((w.path[0].X + w.path[1].X) / 2), int((w.path[0].Y + w.path[1].Y) / 2));
}

} // namespace

// Position of p along the wall as a fraction of its length. On a wall from (0, 0) to (100, 0), p =
// (25, 0) gives 0.25. Only the distance to path[0] counts, so p has to lie on the wall.
float WingsSupportsFDM::computeSnapPos(const t_wall_nfo *w, const v2f &p)
{
  const v2d a = toV2d(w->path[0]), b = toV2d(w->path[1]);
  const double l = norm(b - a);
  if (l < 1e-6) {
    return 0.0f;
  }
  return float(norm(v2d(double(p.x), double(p.y)) - a) / l);
}

// Slices must come from the top down, as slice s reads the walls that the call for s + 1 left. The
// top slice has nothing above it and keeps its walls as they are.
void WingsSupportsFDM::processSlice(int s)
{
  const int n = int(m_Walls.size());
  if (s >= n - 1 || s < 0) {
    return;
  }
  // T1 holds the shield outline and the walls continued on this slice, T2 those walls alone. Seeds
  // go into neither, so no wall is pinned on a seed of its own slice.
  SegmentTree T1, T2;
  Geom2D::addClosedPathsToSegmentTree(m_Shield[uint32_t(s)], T1);
  // Phase 1: seeds farther from the shield first; a seed across the print
  // disappears with its connectors.
  std::vector<std::pair<double, t_wall_nfo>> seeds;
  for (t_wall_nfo &w : m_Walls[size_t(s)]) {
    v2d at;
    double dist;
    nearestInTree(T1, midpoint(w), at, dist, nullptr);
    seeds.push_back(std::make_pair(dist, w));
  }
  std::sort(seeds.begin(), seeds.end(),
            [](const std::pair<double, t_wall_nfo> &a, const std::pair<double, t_wall_nfo> &b) {
              return a.first > b.first;
            });
  m_Walls[size_t(s)].clear();
  for (auto &sw : seeds) {
    t_wall_nfo &w = sw.second;
    LibOrn::Math::Tuple<double, 2> hit;
    if (w.seed && m_SurfaceTrees[size_t(s)].closestSegmentIntersection(toV2i(w.path[0]), toV2i(w.path[1]),
                                                                       hit, nullptr, nullptr, nullptr)) {
      m_DroppedConnectors.insert(w.connectors.begin(), w.connectors.end());
      continue;
    }
    m_Walls[size_t(s)].push_back(w);
  }
  // Phase 2: continue the walls of the slice above.
  const SupportsCommon::t_Region surf(m_Surfaces[uint32_t(s)]), shield(m_Shield[uint32_t(s)]);
  // List order matters: a host was placed before the walls pinned on it, so its below is already
  // settled when their turn comes.
  for (t_wall_nfo &u : m_Walls[size_t(s + 1)]) {
    continueWall(s, u, T1, T2, surf, shield);
  }
}

void WingsSupportsFDM::continueWall(int s, t_wall_nfo &u, SegmentTree &T1, SegmentTree &T2,
                                    const SupportsCommon::t_Region &surf,
                                    const SupportsCommon::t_Region &shield)
{
  const float xy = m_Parameters.xyMmPerInt;
  const double N = double(m_Parameters.nozzle);
  const double Nmm = N * double(xy);
  const t_slice_position &sp = m_SlicingPlan->m_Slices[size_t(s)];
  const double t = sp.top - sp.bottom;
  const double A = 90.0 - double(m_Parameters.wingAngle);
  // Horizontal reach within one slice, at most half a nozzle. With 0.2 mm slices and a wing angle
  // of 60 degrees, A is 30 and the slope allows 0.2 / tan 30 = 0.35 mm; a 0.4 mm nozzle cuts this
  // to 0.2 mm.
  const double step = std::min(0.5 * N, t / (double(xy) * std::tan(A * M_PI / 180.0)));
  const double Wmin = double(m_Parameters.wingMinWidth) / double(xy);
  const SegmentTree &outline = m_SurfaceTrees[size_t(s)];
  const ClipperLib::IntPoint ends[2] = {u.path[0], u.path[1]};
  bool inSurf[2], inShield[2];
  for (int k = 0; k < 2; ++k) {
    inSurf[k] = surf.contains(ends[k]);
    inShield[k] = shield.contains(ends[k]);
  }
  const v2d a = toV2d(ends[0]), b = toV2d(ends[1]);
  const double Lu = norm(b - a);
  // About one sample per millimetre; the minimum of two keeps samples - 1 from being zero.
  const int samples = std::max(2, int(std::ceil(Lu * double(xy))));
  std::vector<ClipperLib::IntPoint> q(static_cast<size_t>(samples));
  std::vector<bool> qShield(q.size()), qSurf(q.size());
  for (int i = 0; i < samples; ++i) {
    const v2d p = a + (b - a) * (double(i) / double(samples - 1));
    q[size_t(i)] =
        ClipperLib::IntPoint(ClipperLib::cInt(std::round(p.x)), ClipperLib::cInt(std::round(p.y)), 0);
    qShield[size_t(i)] = shield.contains(q[size_t(i)]);
    qSurf[size_t(i)] = surf.contains(q[size_t(i)]);
  }
  // What each end adds per counted pair: the push away from the print (E)
  // and toward the shield's boundary (F).
  v2d fEnd[2], eEnd[2];
  for (int k = 0; k < 2; ++k) {
    fEnd[k] = eEnd[k] = v2d(0.0, 0.0);
    v2d at, c;
    double dist, dc;
    void *data = nullptr;
    const bool nearContinuation = nearestInTree(T1, toV2i(ends[k]), at, dist, &data) && data != nullptr &&
                                  static_cast<t_wall_nfo *>(data)->depth < u.depth;
    if (nearestInTree(outline, toV2i(ends[k]), c, dc, nullptr)) {
      const v2d away = toV2d(ends[k]) - c;
      if (!nearContinuation) {
        fEnd[k] = away * (inShield[k] ? 1.0 : -1.0);
      }
      // An end inside the print is driven out through the nearest outline point, an end outside is
      // driven further off.
      eEnd[k] = away * (inSurf[k] ? -1.0 : 1.0);
    }
  }
  v2d E[2] = {v2d(0.0, 0.0), v2d(0.0, 0.0)}, F[2] = {v2d(0.0, 0.0), v2d(0.0, 0.0)};
  int cross = 0, inside = 0;
  // The sums act as weights. With 9 counted pairs, 3 of them crossing the outline, F is nine times
  // and E three times the end's own vector.
  for (int i = 0; i + 1 < samples; ++i) {
    if (!qShield[size_t(i)] && !qShield[size_t(i + 1)]) {
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      F[k] = F[k] + fEnd[k];
    }
    LibOrn::Math::Tuple<double, 2> hit;
    if (outline.closestSegmentIntersection(toV2i(q[size_t(i)]), toV2i(q[size_t(i + 1)]), hit, nullptr,
                                           nullptr, nullptr)) {
      for (int k = 0; k < 2; ++k) {
        E[k] = E[k] + eEnd[k];
      }
      ++cross;
    }
    if (qSurf[size_t(i)] || qSurf[size_t(i + 1)]) {
      ++inside;
    }
  }
  // Where the wall crosses the print, leaving the print goes first. For an end inside both print
  // and shield the two pushes are opposite, and the shield push is dropped.
  if (cross > 0) {
    for (int k = 0; k < 2; ++k) {
      if (dot(F[k], E[k]) < 0.0) {
        F[k] = v2d(0.0, 0.0);
      }
    }
  }
  v2d D[2];
  for (int k = 0; k < 2; ++k) {
    D[k] = u.flipped ? normalized(E[k]) * -1.0 : normalized(E[k] + F[k]);
  }
  // Three pairs need at least four samples, so only a wall longer than 3 mm can flip here. With 10
  // samples, 3 to 6 pairs in the print flip the wall and 7 or more end its chain.
  if (inside > 2) {
    u.flipped = true;
    if (inside > (2 * samples) / 3) {
      endChain(s, u, true);
      return;
    }
  }
  // Past this test Lu is at least one nozzle and step at most half of one, so Lu - 2 * step in the
  // length control does not go negative.
  if (Lu * double(xy) < Nmm) {
    endChain(s, u, u.flipped);
    return;
  }
  m_Walls[size_t(s)].push_back(t_wall_nfo());
  // The address of w is kept in u.below, in both trees and by later guests as their host, so the
  // container must not move its walls when more are appended.
  t_wall_nfo &w = m_Walls[size_t(s)].back();
  w.above = &u;
  u.below = &w;
  w.depth = u.depth + float(t);
  w.flipped = u.flipped;
  w.seed = false;
  const bool hostContinues = u.pinned_end >= 0 && u.host != nullptr && u.host->below != nullptr;
  v2d target[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    v2d at;
    double dist;
    if (u.pinned_end == k && hostContinues) {
      // A merged host ended on a host of its own, and its below is the wall under that one, so its
      // own position counts from here. With u at 0.3 on H and H at 0.8 on G, u goes on at 0.8 on
      // the wall below G.
      if (u.host->merged) {
        u.host_param = u.host->host_param;
        u.flipped = u.host->flipped;
      }
      const t_wall_nfo *hb = u.host->below;
      const double p = double(u.host_param);
      target[k] = toV2d(hb->path[0]) * (1.0 - p) + toV2d(hb->path[1]) * p;
      w.pinned_end = k;
      w.host = u.host->below;
      w.host_param = u.host_param;
    } else if (u.flipped) {
      if (nearestInTree(outline, toV2i(ends[k]), at, dist, nullptr)) {
        target[k] = at;
      }
    } else if (u.pinned_end == -1 || !hostContinues) {
      // A wall whose host ended without continuation goes on with both
      // ends free.
      if (nearestInTree(T1, toV2i(ends[k]), at, dist, nullptr)) {
        target[k] = at;
        // The nearest thing in T1 may be the shield, so T2 is asked for a wall within one nozzle.
        // If both ends find one, the second end's pin replaces the first's.
        if (dist < N) {
          v2d c;
          double dc;
          void *data = nullptr;
          if (nearestInTree(T2, toV2i(ends[k]), c, dc, &data) && dc < N && data != nullptr) {
            target[k] = c;
            w.pinned_end = k;
            w.host = static_cast<t_wall_nfo *>(data);
            w.host_param = computeSnapPos(w.host, v2f(float(c.x), float(c.y)));
          }
        }
      }
    }
  }
  // Moving the ends.
  v2d moved[2];
  for (int k = 0; k < 2; ++k) {
    const v2d old = k == 0 ? a : b;
    v2d v = target[k] - old;
    // The free end of a pinned wall heads for the pin, so the wall shrinks from slice to slice
    // until its chain ends on the host.
    if (w.pinned_end >= 0 && k != w.pinned_end) {
      v = target[w.pinned_end] - old;
    } else if (D[k].x != 0.0 || D[k].y != 0.0) {
      // This vector is at least one step long, so an end with a push moves a full step along D,
      // while an end without one stops at its target.
      v = D[k] * (std::max(0.0, dot(v, D[k])) + step);
    }
    if (k == w.pinned_end) {
      moved[k] = target[k];
    } else {
      moved[k] = old + normalized(v) * std::min(norm(v), step);
    }
    moved[k] = v2d(std::trunc(moved[k].x), std::trunc(moved[k].y));
  }
  // Length control.
  w.width = float(Wmin * (1.0 + 2.0 * std::min(std::max(0.01 * double(u.depth), 0.0), 1.0)));
  // The width reaches twice Wmin at a depth of 50 mm and stays at three times from 100 mm on. A
  // pinned or flipped wall has no minimum and is free to shrink.
  const double Wt = (w.pinned_end < 0 && !u.flipped) ? double(w.width) : 0.0;
  const double L = norm(moved[1] - moved[0]);
  if (L > Lu - 2.0 * step || Wt > L) {
    // With Lu = 1000, step = 50 and Wt = 600, a length of 980 is cut to 900, 850 stays, and 500 is
    // stretched to 600.
    const double len = std::max(Wt, std::min(Lu - 2.0 * step, L));
    const v2d dir = normalized(moved[1] - moved[0]);
    const v2d m = (moved[0] + moved[1]) * 0.5;
    if (w.pinned_end == 0) {
      moved[1] = m + dir * (len / 2.0);
    } else if (w.pinned_end == 1) {
      moved[0] = m - dir * (len / 2.0);
    } else {
      moved[0] = m - dir * (len / 2.0);
      moved[1] = m + dir * (len / 2.0);
    }
  }
  w.path = {truncated(moved[0]), truncated(moved[1])};
  w.clamp = FLT_MAX;
  // No later call can end a chain that reaches the lowest slice, so its clamps are fixed here.
  if (s == 0) {
    determineRibClamps(0, &w);
  }
  T1.insertSegment(toV2i(w.path[0]), toV2i(w.path[1]), &w);
  T2.insertSegment(toV2i(w.path[0]), toV2i(w.path[1]), &w);
}

// u is the last wall of its chain and lies on slice s + 1. Heights count up from 0 at u and must
// be written before the clamps, which depend on them.
void WingsSupportsFDM::endChain(int s, t_wall_nfo &u, bool withBottom)
{
  if (u.pinned_end >= 0 && u.host != nullptr) {
    // The link to the host's continuation lets walls that are pinned on u find where to go on.
    u.below = u.host->below;
    u.merged = true;
  }
  float h = 0.0f;
  int slice = s + 1;
  for (t_wall_nfo *w = &u; w != nullptr; w = w->above) {
    w->height = h;
    if (withBottom) {
      w->bottom = &u;
    }
    const t_slice_position &sp =
        m_SlicingPlan->m_Slices[size_t(std::min(slice - 1, int(m_Walls.size()) - 1))];
    h += float(sp.top - sp.bottom);
    ++slice;
  }
  determineRibClamps(s, &u);
}

// Walks up the chain and carries the clamp c along. If the probe first meets the print at c =
// 1280, the tries from R = 2000 are 2000, 1600 and 1280; with N = 400 the walls above get 1480,
// 1680, 1880 and 2000, unless the outline cuts them shorter.
void WingsSupportsFDM::determineRibClamps(int d, t_wall_nfo *first)
{
  const float xy = m_Parameters.xyMmPerInt;
  const double N = double(m_Parameters.nozzle);
  const double R = double(m_Parameters.wingRibWidth) / double(xy);
  const double Hmin = double(m_Parameters.wingMinWidth);
  double c = R;
  for (t_wall_nfo *w = first; w != nullptr && d < int(m_Walls.size()); w = w->above, ++d) {
    const v2d p0 = toV2d(w->path[0]), p1 = toV2d(w->path[1]);
    const double l = norm(p1 - p0);
    const v2d nrm = l > 1e-9 ? v2d(-(p1.y - p0.y) / l, (p1.x - p0.x) / l) : v2d(0.0, 0.0);
    const v2d m = (p0 + p1) * 0.5;
    if (w == first && d > 0) {
      while (c > 0.001) {
        if (insideRegion(truncated(m + nrm * (c + 2.0 * N)), m_Surfaces[uint32_t(d)])) {
          break;
        }
        c *= 0.8;
      }
    } else if (double(w->height) > Hmin) {
      const v2i from(int(m.x), int(m.y));
      const v2i to = toV2i(truncated(m + nrm * c));
      LibOrn::Math::Tuple<double, 2> hit;
      // A hit lowers c for this wall and also for those above, since c regains only half a nozzle
      // per wall.
      if (m_SurfaceTrees[size_t(d)].closestSegmentIntersection(from, to, hit, nullptr, nullptr, nullptr)) {
        c = std::min(c, norm(hit - m));
      }
    }
    w->clamp = float(c);
    c = std::min(c + N / 2.0, R);
  }
}
