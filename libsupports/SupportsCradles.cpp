/*
 * Groups overhang points over short horizontal cradles and ties each point to its cradle with a
 * connector. cradles_start splits the points into a queue and a rest; each cradles_step call then
 * takes the lowest waiting point, searches the directions for the run that holds the most points,
 * and places one cradle at most. Call it until it returns true, and then cradles_done, which
 * replaces the required list with the rest; points still queued at that moment would not be handed
 * back. The lists and the plan given to cradles_start are borrowed and must outlive the state.
 */
#include "libsupports/SupportsCradles.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "libcore/Geom2D.h"
#include "libcore/SegmentTree.h"
#include "libslicer/SlicingPlan.h"
#include "libsupports/SupportsGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <set>
#include <tuple>

using LibOrn::Memory::Pointer::AutoPtr;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Tuple<int, 2> v2i;

// The state carried between calls. A point waits in queue until a step either gives it to a cradle
// or moves it to rest.
struct CradlesStep
{
  std::vector<t_overhang_point> *required = nullptr;
  std::vector<t_cradle> *cradles = nullptr;
  std::vector<AutoPtr<t_connector>> *connectors = nullptr;
  // One tree of contour segments per slice, indexed by slice number.
  std::vector<SegmentTree> trees;
  AutoPtr<CradleParameters> params;
  float mmPerInt = 1.0f;
  const SlicingPlan *plan = nullptr;
  std::vector<t_overhang_point> queue;
  std::vector<t_overhang_point> rest;
  size_t given = 0;
  int numConnectors = 0;

  // Does not check the index, so slice must be a valid one of the plan.
  double centre(int slice) const
  {
    const t_slice_position &s = plan->m_Slices[size_t(slice)];
    return (s.bottom + s.top) * 0.5;
  }
  // The slice of the cradle level under a point of slice s.
  int cradleSlice(int s) const
  {
    // Walks down to the nearest slice whose centre is at least h lower. With slices of 0.2 mm and
    // h = 0.5, slice 10 has its centre at 2.1, the limit is 1.6, and slice 7 at 1.5 is taken. If
    // no slice is low enough the lowest one serves, and without a minimum height the point's own
    // slice does.
    const float h = params->min_connector_height;
    if (!(h > 0.0f)) {
      return s;
    }
    const double limit = centre(s) - double(h);
    for (int j = s - 1; j >= 0; --j) {
      if (centre(j) <= limit) {
        return j;
      }
    }
    return 0;
  }
};

namespace {

float projection(const t_overhang_point &p, float vx, float vy)
{
  return float(p.pos.x) * vx + float(p.pos.y) * vy;
}

struct DirOrder
{
  float vx, vy;
  bool operator()(const t_overhang_point &a, const t_overhang_point &b) const
  {
    return projection(a, vx, vy) < projection(b, vx, vy);
  }
};

// Position and slice together identify a point; cradles_start asserts that no two points share
// them, and cradles_step relies on this when it removes points from the queue.
bool samePoint(const t_overhang_point &a, const t_overhang_point &b)
{
  return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.slice == b.slice;
}

} // namespace

CradlesStep *cradles_start(AutoPtr<CradleParameters> params, float mmPerInt, const SlicingPlan *plan,
                           const LibOrn::Memory::Array::Array<ClipperLib::Paths> &contours,
                           std::vector<t_overhang_point> &required, std::vector<t_cradle> &cradles,
                           std::vector<AutoPtr<t_connector>> &connectors)
{
  CradlesStep *st = new CradlesStep;
  st->required = &required;
  st->cradles = &cradles;
  st->connectors = &connectors;
  st->params = params;
  st->mmPerInt = mmPerInt;
  st->plan = plan;
  st->trees.resize(contours.size());
  for (uint32_t i = 0; i < contours.size(); ++i) {
    Geom2D::addClosedPathsToSegmentTree(contours[i], st->trees[i]);
  }
  std::set<std::tuple<int, int, int>> seen;
  // Heights are measured from the bottom of the first slice, so the plan must hold at least one.
  const double z0 = plan->m_Slices.front().bottom;
  for (const t_overhang_point &p : required) {
    orn_assert(seen.insert(std::make_tuple(p.pos.x, p.pos.y, p.slice)).second);
    // The room is the height from the point down to its own cradle level. A point with 3 mm free
    // that needs 5 mm goes straight to the rest. The sum is written as in the filter of
    // cradles_step, so the point that sets a band's level passes there.
    const float room = float(st->centre(p.slice) - z0) - float(st->centre(st->cradleSlice(p.slice)) - z0);
    if (room > p.free_distance) {
      st->rest.push_back(p);
    } else {
      st->queue.push_back(p);
    }
  }
  st->given = required.size();
  return st;
}

// Finds the segment in direction k * 180 / n degrees that spans the points lengthwise and runs
// midway between the outermost ones sideways. The range must not be empty, or the bounds keep
// their starting values. x and y stay in input units, and z is passed through.
void computeCradleExtremities(int k, int n, float mmPerInt, float nozzle,
                              std::vector<t_overhang_point>::const_iterator first,
                              std::vector<t_overhang_point>::const_iterator last, float z, v3f &A, v3f &B)
{
  const float a = float(k) * float(M_PI) / float(n);
  const float ux = std::cos(a), uy = std::sin(a), vx = -std::sin(a), vy = std::cos(a);
  float lo = FLT_MAX, hi = -FLT_MAX, vlo = FLT_MAX, vhi = -FLT_MAX;
  for (auto it = first; it != last; ++it) {
    const float pu = projection(*it, ux, uy), pv = projection(*it, vx, vy);
    lo = std::min(lo, pu);
    hi = std::max(hi, pu);
    vlo = std::min(vlo, pv);
    vhi = std::max(vhi, pv);
  }
  const float m = vlo + vhi;
  // A spread below 2 mm is too short for a cradle, so it grows by three nozzle widths at both
  // ends. With a 0.4 mm nozzle a single point gets a cradle 2.4 mm long.
  if (hi - lo < 2.0f / mmPerInt) {
    lo -= 3.0f * nozzle / mmPerInt;
    hi += 3.0f * nozzle / mmPerInt;
  }
  A = v3f(0.5f * m * vx + lo * ux, 0.5f * m * vy + lo * uy, z);
  B = v3f(0.5f * m * vx + hi * ux, 0.5f * m * vy + hi * uy, z);
}

bool cradles_step(CradlesStep *st)
{
  std::vector<t_overhang_point> &Q = st->queue;
  if (Q.empty()) {
    return true;
  }
  const CradleParameters &P = *st->params;
  const float mpi = st->mmPerInt;
  // The lowest point leads, and it sets one cradle level for the whole band. The sort is needed on
  // every call because removing points disturbs the order.
  std::sort(Q.begin(), Q.end(),
            [](const t_overhang_point &a, const t_overhang_point &b) { return a.slice < b.slice; });
  const int s0 = Q.front().slice;
  const double c0 = st->centre(s0);
  const double z0 = st->plan->m_Slices.front().bottom;
  const int cradleSlice = st->cradleSlice(s0);
  const float zrel = float(st->centre(cradleSlice) - z0);
  // The band covers the connector heights between minimum and maximum, but at least 1 mm, so that
  // equal limits still leave a usable band.
  const double h = std::max(double(P.max_connector_height) - double(P.min_connector_height), 1.0);
  const int n = st->plan->numSlices();
  int e = n - 1;
  for (int j = s0 + 1; j < n; ++j) {
    if (st->centre(j) >= c0 + h) {
      e = j;
      break;
    }
  }
  std::vector<t_overhang_point> band;
  // The leading point is added without the slice test: in the topmost slice e equals s0, and the
  // test would refuse it.
  band.push_back(Q.front());
  for (size_t i = 1; i < Q.size(); ++i) {
    if (Q[i].slice < e) {
      band.push_back(Q[i]);
    }
  }
  // Points higher in the band need more free room to reach the common level. Those without it are
  // left out of this cradle but stay in the queue, where they may later lead a band of their own.
  band.erase(std::remove_if(band.begin(), band.end(),
                            [&](const t_overhang_point &p) {
                              return p.free_distance < float(st->centre(p.slice) - z0) - zrel;
                            }),
             band.end());
  std::vector<t_overhang_point> best;
  float bestCost = FLT_MAX;
  int bestDir = -1;
  const SegmentTree &tree = st->trees[size_t(cradleSlice)];
  for (int k = 0; k < P.num_directions; ++k) {
    const float a = float(k) * float(M_PI) / float(P.num_directions);
    const DirOrder alongU{std::cos(a), std::sin(a)}, alongV{-std::sin(a), std::cos(a)};
    std::sort(band.begin(), band.end(), alongV);
    for (size_t i = 0; i < band.size(); ++i) {
      const float vi = projection(band[i], alongV.vx, alongV.vy);
      std::vector<t_overhang_point> slab;
      for (size_t j = i; j < band.size(); ++j) {
        // The cradle runs along the middle of the slab, so a point lies less than
        // min_connector_height to the side of it. With 2 mm the slab is under 4 mm wide.
        if (projection(band[j], alongV.vx, alongV.vy) - vi < 2.0f * P.min_connector_height / mpi) {
          slab.push_back(band[j]);
        }
      }
      std::sort(slab.begin(), slab.end(), alongU);
      for (size_t j = 0; j < slab.size(); ++j) {
        const float uj = projection(slab[j], alongU.vx, alongU.vy);
        // Extends the run while it stays under the longest cradle and no gap is too wide.
        // Positions 0, 5, 9 and 20 with a largest gap of 6 give the run 0, 5, 9; later values of j
        // start new runs.
        size_t end = j + 1;
        while (end < slab.size()) {
          const float u = projection(slab[end], alongU.vx, alongU.vy);
          const float prev = projection(slab[end - 1], alongU.vx, alongU.vy);
          if (!(u - uj < P.max_length_mm / mpi) || u - prev > P.max_gap_mm / mpi) {
            break;
          }
          ++end;
        }
        v3f A, B;
        computeCradleExtremities(k, P.num_directions, mpi, P.nozzle_diameter, slab.begin() + long(j),
                                 slab.begin() + long(end), zrel, A, B);
        const size_t count = end - j;
        // A cradle for two or more points may not cross a contour of its slice. A single point
        // skips the test, since it never becomes a cradle and goes to the rest below.
        if (count >= 2) {
          LibOrn::Math::Tuple<double, 2> hit;
          if (tree.closestSegmentIntersection(v2i(int(A.x), int(A.y)), v2i(int(B.x), int(B.y)), hit, nullptr,
                                              nullptr, nullptr)) {
            continue;
          }
        }
        float cost = 0.0f;
        if (!(A == B)) {
          for (size_t g = j; g < end; ++g) {
            cost += SupportsCommon::pointSegmentDistance(
                v3f(float(slab[g].pos.x), float(slab[g].pos.y), float(slab[g].slice)), A, B);
          }
        }
        // More points win, and among equal counts the lower cost. On a full tie the candidate
        // found first stays, which favours the lower direction index.
        if (count > best.size() || (count == best.size() && cost < bestCost)) {
          best.assign(slab.begin() + long(j), slab.begin() + long(end));
          bestCost = cost;
          bestDir = k;
        }
      }
    }
  }
  for (const t_overhang_point &g : best) {
    for (size_t i = 0; i < Q.size(); ++i) {
      if (samePoint(Q[i], g)) {
        // The last entry fills the hole, which is cheap but loses the order. Single points are
        // removed here too, so the queue shrinks with every call and the steps come to an end.
        Q[i] = Q.back();
        Q.pop_back();
        break;
      }
    }
  }
  if (best.size() < 2) {
    st->rest.insert(st->rest.end(), best.begin(), best.end());
    if (best.empty()) {
      // Only a band emptied by the free-room filter gets here; the queue has
      // not shrunk, so the first waiting point goes to the rest.
      std::cerr << LibOrn::CppHelpers::Console::yellow << "[warning] could not find any cradle" << std::endl
                << "[warning] num points in queue: " << Q.size() << LibOrn::CppHelpers::Console::gray
                << std::endl;
      st->rest.push_back(Q.front());
      Q.erase(Q.begin());
    }
    return false;
  }
  v3f A, B;
  // The same points and direction as in the search give the same ends again.
  computeCradleExtremities(bestDir, P.num_directions, mpi, P.nozzle_diameter, best.begin(), best.end(), zrel,
                           A, B);
  // Taken before the push, so it is the index of the new cradle, to which the connectors refer.
  const int index = int(st->cradles->size());
  st->cradles->push_back(std::make_pair(A, B));
  auto toMm = [&P](const v3f &q) {
    return v3f(q.x * P.scale.x + P.offset.x, q.y * P.scale.y + P.offset.y, q.z * P.scale.z + P.offset.z);
  };
  const v3f Am = toMm(A), Bm = toMm(B);
  for (const t_overhang_point &g : best) {
    const v3f Pm = toMm(v3f(float(g.pos.x), float(g.pos.y), float(st->centre(g.slice) - z0)));
    const v3f ab = Bm - Am;
    const float l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    v3f F = Am;
    if (!(l2 < 1e-9f)) {
      const v3f ap = Pm - Am;
      // Projects the point onto the cradle and clamps to its ends. On a cradle from x = 0 to 10 a
      // point at x = 4 gives t = 0.4; one at x = 14 gives 1.4, held at 1.
      const float t = std::clamp((ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2, 0.0f, 1.0f);
      F = Am + ab * t;
    }
    // A point at the height of the cradle needs no connector, although it still counts as
    // supported and has left the queue.
    if (F.z != Pm.z) {
      AutoPtr<t_connector> c(new t_connector);
      c->supported = Pm;
      c->base = F;
      c->dir = g.dir;
      c->cradle = index;
      st->connectors->push_back(c);
      ++st->numConnectors;
    }
  }
  // Even when the queue has just run empty, it is the next call that reports the end.
  return false;
}

float cradles_progress(const CradlesStep *st)
{
  if (st->given == 0) {
    return 1.0f;
  }
  // Points sent to the rest at the start count as done: with 10 given and 4 queued the result is
  // 0.6.
  return 1.0f - float(st->queue.size()) / float(st->given);
}

void cradles_done(CradlesStep **st)
{
  (*st)->required->swap((*st)->rest);
  // After the swap the former required list sits in the state and is freed with it, while cradles
  // and connectors stay with the caller.
  delete *st;
  *st = nullptr;
}
