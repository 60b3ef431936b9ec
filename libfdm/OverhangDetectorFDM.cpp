/*
 * Finds the points of each slice's toolpaths that lie outside the slightly shrunk surfaces, thins
 * them out, and measures how far below each one the next surface is. Vertices and long edges are
 * sampled slice by slice, the samples are sorted by height, close ones are dropped, required flags
 * are cleared by the interdiction field, and the free distances come last. The later steps rely on
 * the height order, and the distances on the required flags. Positions are in grid units and
 * heights in mm, with m_MmPerInt converting between them.
 */
#include "libfdm/OverhangDetectorFDM.h"

#include "libcore/PathTools.h"
#include "libfdm/SupportsCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<float, 2> v2f;

// Subtracts in double, so coordinates far apart cannot overflow int.
double gridDistance(const v2i &a, const v2i &b)
{
  return SupportsCommon::norm(SupportsCommon::v2d(double(b.x) - double(a.x), double(b.y) - double(a.y)));
}

// Visits a node's own paths before its children's. f is copied at each level, so it has to keep
// its results behind references; tree must not be null, which run checks for the root.
template <class F> void forEachTreePath(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree, F f)
{
  for (const auto &p : tree->paths) {
    f(*p);
  }
  for (const auto &c : tree->children) {
    forEachTreePath(c, f);
  }
}

} // namespace

OverhangDetectorFDM::OverhangDetectorFDM(float mmPerInt, v2f worldCorner,
                                         const t_OverhangDetectorParameters &parameters)
    : m_MmPerInt(mmPerInt), m_WorldCorner(worldCorner), m_Parameters(parameters)
{
}

// Appends to points without clearing it, and leaves it untouched when nothing is found. The
// interdiction and the free distances are applied to the whole list, entries from before the call
// included, so those must not be higher than the new ones.
void OverhangDetectorFDM::run(t_Trees trees, const t_SlicePaths &surfaces, const SlicingPlan *plan,
                              std::vector<t_overhang_point> &points, bool inside)
{
  // Set before any detection, since detectOverhangPoints and subdivide read the member and not the
  // parameter.
  m_MaxBridgeLenMm = m_Parameters.maxBridgeLenMm;
  const int n = int(trees.size());
  if (n == 0) {
    return;
  }
  const float noz = m_Parameters.nozzle;
  std::vector<t_overhang_point> found;
  for (int k = 0; k < n; ++k) {
    // With inside set, slice k is tested against the entry of slice k - 1, and slice 0 against its
    // own.
    const ClipperLib::Paths &C = !inside ? surfaces[uint32_t(k)] : surfaces[uint32_t(std::max(0, k - 1))];
    ClipperLib::Paths S;
    PathTools::pathoffset(C, -0.5f * noz, S, ClipperLib::jtMiter, 0.25);
    if (!trees[uint32_t(k)].isNull()) {
      detectOverhangPoints(k, trees[uint32_t(k)], C, S, inside, found);
    }
  }
  if (found.empty()) {
    return;
  }
  std::sort(found.begin(), found.end(), lowerFirst);
  filterClosebyPoints(plan, found, points);
  // Has to come before the free distances, which treat required points differently.
  applyInterdiction(plan, points);
  if (!inside) {
    determineFreeDistances(trees, surfaces, plan, points);
  } else {
    for (t_overhang_point &p : points) {
      p.free_distance = FLT_MAX;
    }
  }
}

// Looks each point up in a voxel field laid over interdictionBoxMm and clears its required flag
// where the value is high; the point itself stays in the list. The box needs a positive size along
// each axis, as the lookup divides by it.
void OverhangDetectorFDM::applyInterdiction(const SlicingPlan *plan,
                                            std::vector<t_overhang_point> &points) const
{
  const t_OverhangDetectorParameters::t_Field &f = m_Parameters.interdiction;
  if (f.size() == 0) {
    return;
  }
  const auto &box = m_Parameters.interdictionBoxMm;
  const int dims[3] = {int(f.xsize()), int(f.ysize()), int(f.zsize())};
  for (t_overhang_point &p : points) {
    const t_slice_position &sp = plan->m_Slices[size_t(p.slice)];
    // The height looked up is the middle of the slice, while the other steps here compare slice
    // bottoms.
    const float pos[3] = {float(p.pos.x) * m_MmPerInt + m_WorldCorner.x,
                          float(p.pos.y) * m_MmPerInt + m_WorldCorner.y, float((sp.bottom + sp.top) * 0.5)};
    int idx[3];
    for (int a = 0; a < 3; ++a) {
      const float t = (pos[a] - box.mins[a]) * float(dims[a]) / (box.maxs[a] - box.mins[a]);
      // The clamp gives positions outside the box the nearest border voxel. With 50 voxels over 0
      // to 100 mm, 30 mm falls into voxel 15, and 100 mm gives 50, which becomes 49.
      idx[a] = std::max(0, std::min(int(t), dims[a] - 1));
    }
    const size_t voxel =
        (size_t(idx[2]) * size_t(dims[1]) + size_t(idx[1])) * size_t(dims[0]) + size_t(idx[0]);
    // A stored value of 192 passes (0.753), 191 does not (0.749).
    if (float(f[uint32_t(voxel)].x) / 255.0f > 0.75f) {
      p.required = 0;
    }
  }
}

// Takes samples in two rounds: first the vertices outside core, then points spread along edges
// longer than the bridge length, which the vertices alone would miss. The vertices' required flags
// come from detectRequiredPoints, those of edge points from a direct test against support.
void OverhangDetectorFDM::detectOverhangPoints(int slice,
                                               const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree,
                                               const ClipperLib::Paths &support,
                                               const ClipperLib::Paths &core, bool inside,
                                               std::vector<t_overhang_point> &out) const
{
  const bool infills = m_Parameters.infills;
  const double maxlen = double(m_MaxBridgeLenMm) / double(m_MmPerInt);
  const SupportsCommon::t_Region C(support), S(core);
  forEachTreePath(tree, [&](const Path &path) {
    const uint32_t type = path.getPathType();
    if (!inside && !infills && (type & e_Infill) != 0 && (type & e_Cover) == 0) {
      return;
    }
    const std::vector<v2i> &P = path.outline();
    const bool closed = path.isCyclic();
    const int n = int(P.size());
    // Too few vertices for a direction: nothing this path could say.
    if ((closed && n < 3) || (!closed && n < 2)) {
      return;
    }
    // Slice 0 keeps these defaults, so none of its vertices is reported.
    std::vector<bool> supported(size_t(n), true), inner(size_t(n), true), required(size_t(n), false);
    if (slice != 0) {
      for (int i = 0; i < n; ++i) {
        supported[size_t(i)] = C.contains(SupportsCommon::toIntPoint(P[size_t(i)]));
        inner[size_t(i)] = S.contains(SupportsCommon::toIntPoint(P[size_t(i)]));
      }
    }
    detectRequiredPoints(closed, P, supported, required);
    for (int i = 0; i < n; ++i) {
      if (inner[size_t(i)]) {
        continue;
      }
      v2i D;
      if (closed) {
        // Neighbours wrap over n - 1 vertices, which fits an outline whose last vertex repeats its
        // first: with n = 5, vertices 0 and 4 both get P[1] - P[3].
        const int K = n - 1;
        D = P[size_t((i + 1) % K)] - P[size_t((i + K - 1) % K)];
      } else if (i == 0) {
        D = P[1] - P[0];
      } else if (i == n - 1) {
        D = P[size_t(n - 1)] - P[size_t(n - 2)];
      } else {
        D = P[size_t(i + 1)] - P[size_t(i - 1)];
      }
      t_overhang_point o;
      o.pos = P[size_t(i)];
      o.slice = slice;
      const SupportsCommon::v2d u = SupportsCommon::normalized(SupportsCommon::v2d(double(D.x), double(D.y)));
      o.dir = v2f(float(u.x), float(u.y));
      o.free_distance = FLT_MAX;
      o.required = required[size_t(i)] ? 1 : 0;
      out.push_back(o);
    }
    // The edge sampling divides by maxlen and steps by it, so a zero length would never end the
    // loop.
    if (slice == 0 || !(maxlen > 0.0)) {
      return;
    }
    const int edges = closed ? n : n - 1;
    for (int i = 0; i < edges; ++i) {
      const v2i &a = P[size_t(i)];
      const v2i &b = P[size_t((i + 1) % n)];
      const double L = gridDistance(a, b);
      if (!(L > maxlen)) {
        continue;
      }
      const double W = std::floor(L / maxlen);
      // Half the remainder is left at either end: L = 25 with maxlen = 10 gives W = 2 and samples
      // at 2.5, 12.5 and 22.5.
      for (double X = 0.5 * (L - W * maxlen); X < L; X += maxlen) {
        const v2i Q(int(double(a.x) + (X / L) * (double(b.x) - double(a.x))),
                    int(double(a.y) + (X / L) * (double(b.y) - double(a.y))));
        if (S.contains(SupportsCommon::toIntPoint(Q))) {
          continue;
        }
        t_overhang_point o;
        o.pos = Q;
        o.slice = slice;
        o.dir = L > 1e-9 ? v2f(float((double(b.x) - double(a.x)) / L), float((double(b.y) - double(a.y)) / L))
                         : v2f(0.0f, 0.0f);
        o.free_distance = FLT_MAX;
        o.required = C.contains(SupportsCommon::toIntPoint(Q)) ? 0 : 1;
        out.push_back(o);
      }
    }
  });
}

// Picks the vertices that need support so that the stretches between supported ones can be
// bridged. A picked vertex is marked in supported as well, and so serves as an anchor for the
// stretches beside it.
void OverhangDetectorFDM::detectRequiredPoints(bool closed, const std::vector<v2i> &P,
                                               std::vector<bool> &supported,
                                               std::vector<bool> &required) const
{
  const int n = int(P.size());
  if (n == 0) {
    return;
  }
  int end = n;
  if (!closed) {
    // An open path's end has no anchor on its far side, so an unsupported end is required at once.
    for (int i : {0, n - 1}) {
      if (!supported[size_t(i)]) {
        supported[size_t(i)] = true;
        required[size_t(i)] = true;
      }
    }
    end = n - 1;
  } else if (std::find(supported.begin(), supported.end(), true) == supported.end()) {
    // With no supported vertex on the loop, vertex 0 becomes the anchor; without one the search
    // for next below would not end.
    supported[0] = true;
    required[0] = true;
  }
  int l = 0;
  while (l < end) {
    if (supported[size_t(l % n)] && !supported[size_t((l + 1) % n)]) {
      // next may run past n on a closed path. With n = 6 and only vertices 2, 3 and 4 supported, l
      // = 4 gives next = 8, which is vertex 2 again.
      int next = l + 1;
      while (!supported[size_t(next % n)]) {
        ++next;
      }
      subdivide(closed, P, supported, required, l, next);
      l = next;
    } else {
      ++l;
    }
  }
}

// Splits the unsupported run between the anchors left and right until each piece is short and
// straight enough. The indices are unwrapped, hence the % n. The cut lies strictly between them,
// so both halves shrink and the recursion ends.
void OverhangDetectorFDM::subdivide(bool closed, const std::vector<v2i> &P, std::vector<bool> &supported,
                                    std::vector<bool> &required, int left, int right) const
{
  if (right - left < 2) {
    return;
  }
  const int n = int(P.size());
  const v2i &a = P[size_t(left % n)];
  const v2i &b = P[size_t(right % n)];
  // The middle vertex is the cut when the chord is too long or has no length, as when a loop hangs
  // on a single anchor and left and right are the same vertex.
  int cut = (left + right) / 2;
  if (!(a == b) && !(gridDistance(a, b) > double(m_MaxBridgeLenMm) / double(m_MmPerInt))) {
    // Starting below zero lets the first vertex set cut even at distance 0.
    float best = -1.0f;
    for (int j = left + 1; j < right; ++j) {
      const v2i &q = P[size_t(j % n)];
      const float d = SupportsCommon::pointSegmentDistance(
          v2f(float(q.x), float(q.y)), v2f(float(a.x), float(a.y)), v2f(float(b.x), float(b.y)));
      if (d > best) {
        best = d;
        cut = j;
      }
    }
    if (!(best > m_DeviationMm / m_MmPerInt)) {
      return;
    }
  }
  required[size_t(cut % n)] = true;
  supported[size_t(cut % n)] = true;
  subdivide(closed, P, supported, required, left, cut);
  subdivide(closed, P, supported, required, cut, right);
}

// Keeps a point only if no point kept in this call is closer than the spacing. As the input runs
// upwards, the lower of two close points is the one that stays.
void OverhangDetectorFDM::filterClosebyPoints(const SlicingPlan *plan,
                                              const std::vector<t_overhang_point> &in,
                                              std::vector<t_overhang_point> &out) const
{
  if (in.empty()) {
    return;
  }
  const float spacing = m_Parameters.spacingMinMm;
  const int window = int(std::ceil(spacing / m_MmPerInt));
  const size_t first = out.size();
  out.push_back(in.front());
  size_t s = first;
  auto mm = [&](const t_overhang_point &p) {
    return LibOrn::Math::Tuple<double, 3>(double(p.pos.x) * double(m_MmPerInt),
                                          double(p.pos.y) * double(m_MmPerInt),
                                          plan->m_Slices[size_t(p.slice)].bottom);
  };
  // Kept points lower than the spacing below p are farther than the
  // spacing: the search starts above them (the list is ordered by height).
  size_t near = first;
  for (size_t i = 1; i < in.size(); ++i) {
    const t_overhang_point &p = in[i];
    while (s + 1 < out.size() && p.slice > out[s].slice + window) {
      ++s;
    }
    const double pz = plan->m_Slices[size_t(p.slice)].bottom;
    near = std::max(near, s);
    // Heights in the input never fall, so near only moves forward; its bound keeps it on a kept
    // point.
    while (near + 1 < out.size() && plan->m_Slices[size_t(out[near].slice)].bottom < pz - double(spacing)) {
      ++near;
    }
    const auto pm = mm(p);
    bool drop = false;
    for (size_t k = near; k < out.size() && !drop; ++k) {
      const auto d = mm(out[k]) - pm;
      const double dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // The first test drops coincident points even with a spacing of zero.
      drop = dist < 1e-6 || dist < double(spacing);
    }
    if (!drop) {
      out.push_back(p);
    }
  }
}

// Walks the slices downwards, so the first surface found under a point is the nearest one. c is
// the last point still in play; the early exits need points ordered from low to high.
void OverhangDetectorFDM::determineFreeDistances(const t_Trees &trees, const t_SlicePaths &surfaces,
                                                 const SlicingPlan *plan,
                                                 std::vector<t_overhang_point> &points) const
{
  const float noz = m_Parameters.nozzle;
  const float nozMm = noz * m_MmPerInt;
  const float ovl = 1.0f - m_Parameters.overlapFraction;
  for (t_overhang_point &p : points) {
    p.free_distance = FLT_MAX;
  }
  if (points.empty()) {
    return;
  }
  const float z0 = float(plan->m_Slices.front().bottom);
  int c = int(points.size()) - 1;
  for (int i = int(trees.size()) - 1; i >= 1; --i) {
    const float zi = float(plan->m_Slices[size_t(i)].bottom);
    // A point farther than the largest tolerance from the slice's box is
    // outside its surfaces: the inside test is skipped for it.
    const auto sbox = PathTools::bbox(surfaces[uint32_t(i)]);
    const SupportsCommon::t_Region region(surfaces[uint32_t(i)]);
    for (int k = c; k >= 0; --k) {
      t_overhang_point &p = points[size_t(k)];
      const float zp = float(plan->m_Slices[size_t(p.slice)].bottom);
      // The remaining points are no higher than this one, so they lie below the slice too.
      if (zi > zp) {
        break;
      }
      // Both heights come from the same kind of conversion, so a point's own slice compares
      // exactly equal and is passed over.
      if (zp == zi) {
        continue;
      }
      const float dz = zp - zi;
      if (dz > 100.0f) {
        p.free_distance = std::min(zi - z0, 100.0f);
        // This point and those after it are even farther above the slices still to come.
        c = k - 1;
        continue;
      }
      // A distance above 100 still holds the initial FLT_MAX; a smaller one was set by a higher
      // slice and must stand.
      if (p.free_distance > 100.0f) {
        // The tolerance grows with the gap up to one nozzle width: with overlapFraction 0.5 and a
        // 0.4 mm nozzle, a gap of 0.2 mm allows 0.2 mm, and from 0.4 mm on it stays at 0.4 mm.
        const float tol = std::min(noz, 2.0f * ovl * dz / m_MmPerInt);
        const double reach = double(std::max(tol, 0.0f)) + 1.0;
        if (sbox.isEmpty() || double(p.pos.x) < double(sbox.mins.x) - reach ||
            double(p.pos.x) > double(sbox.maxs.x) + reach || double(p.pos.y) < double(sbox.mins.y) - reach ||
            double(p.pos.y) > double(sbox.maxs.y) + reach) {
          continue;
        }
        // A point that is not required ignores surfaces within one nozzle diameter below it, and a
        // lower slice may still set its distance.
        if (region.contains(ClipperLib::IntPoint(p.pos.x, p.pos.y, 0), tol) &&
            (p.required != 0 || dz > nozMm)) {
          p.free_distance = dz;
        }
      }
    }
  }
}
