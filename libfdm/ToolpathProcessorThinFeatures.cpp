// Thin features: the parts of a slice that an opening by about one nozzle
// width would lose are measured (rays across them between facing walls)
// and grown towards the target width, so that later stages print them.

#include "libfdm/ToolpathProcessor.h"

#include "libcore/PathTools.h"
#include "libcore/SegmentTree.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Widens the narrow parts of each brush's contours in place: the contours are split into surfaces,
// the thin parts of each are grown, and the union with the original replaces it. The edges of the
// thin parts are numbered consecutively, and that number links the segment tree's payloads, the
// normals and the sampling loop, so all of them must walk the paths in the same order. A payload
// is the number plus one, which keeps edge 0 from becoming a null pointer.
void *thinEdgePayload(int64_t id)
{
  return reinterpret_cast<void *>(intptr_t(id + 1));
}
int64_t thinEdgeId(void *payload)
{
  return int64_t(reinterpret_cast<intptr_t>(payload)) - 1;
}

// The longer side of the box. An empty box has no usable corners and counts as 0, hence as small.
int boxExtent(const LibOrn::Geometry::AAB<2, int> &box)
{
  if (box.isEmpty()) {
    return 0;
  }
  return std::max(box.maxs.x - box.mins.x, box.maxs.y - box.mins.y);
}

} // namespace

t_ThinParameters thinParameters(const MetricsFDM &settings)
{
  t_ThinParameters p;
  auto fill = [&settings](const MetricsFDM::t_Brush &rec, t_ThinParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    // The width is used as a distance in grid units, since processThinFeatures_surface adds
    // multiples of it to coordinates.
    o.width = settings.getNozzleDiameterFP_f(rec.extruder);
    o.speedMultiplier = rec.speed_multiplier;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.thickeningRatio = settings.thickening_ratio;
  return p;
}

void ToolpathProcessor::processThinFeatures(int slice, t_BrushPaths &contours)
{
  for (auto &bp : contours) {
    std::vector<ClipperLib::Paths> surfaces;
    PathTools::getSurfaces(bp.second, surfaces);
    // The grown parts of all surfaces are collected first and united once with the untouched
    // contours, so this step adds area and takes none away.
    ClipperLib::Paths grown, merged;
    for (const ClipperLib::Paths &s : surfaces) {
      processThinFeatures_surface(s, grown, bp.first);
    }
    PathTools::pathunion(bp.second, grown, merged);
    bp.second.swap(merged);
  }
}

void ToolpathProcessor::processThinFeatures_surface(const ClipperLib::Paths &surface, ClipperLib::Paths &out,
                                                    int brush)
{
  const t_ThinParameters &params = m_Stages.thin;
  const double w = double(params.brushes.at(size_t(brush)).width);
  // 2 mm in grid units, for example 2000 at 0.001 mm per unit.
  const double smallLimit = 2.0 / double(params.xyMMPerInt);
  // Sample spacing, a quarter of the rounded width: 400 gives 100. The lower bound of 1 matters
  // for tiny widths, where the integer division yields 0 and the spacing is later a divisor.
  const int s = std::max(1, int(std::floor(w + 0.5)) / 4);
  const double rayLength = 1.25 * w;
  const double target = double(params.thickeningRatio) * w;

  // 1-3. The thin parts, kept by size.
  const bool small = smallLimit > double(boxExtent(PathTools::bbox(surface)));
  ClipperLib::Paths opened = surface;
  // Shrinking by 0.85 w loses whatever is narrower than 1.7 w, 680 for w = 400. Growing back by
  // more than was taken, 425 against 340, keeps the edges of the surviving parts out of the
  // difference.
  PathTools::pathopening(opened, float(0.85 * w), float(1.0625 * w), ClipperLib::jtMiter, 0.25);
  ClipperLib::PolyTree thinTree;
  PathTools::pathdifference(surface, opened, thinTree, true, true);
  std::vector<ClipperLib::Paths> parts;
  PathTools::getSurfaces(&thinTree, parts);
  ClipperLib::Paths thin;
  for (const ClipperLib::Paths &p : parts) {
    // On a large surface, thin parts under 2 mm are dropped as remnants; on a small surface they
    // are all kept, since they may be the whole of it.
    if (small || double(boxExtent(PathTools::bbox(p))) >= smallLimit) {
      thin.insert(thin.end(), p.begin(), p.end());
    }
  }
  if (thin.empty()) {
    return;
  }
  // 4. The edges and their normals.
  SegmentTree tree;
  std::vector<v2d> nrms;
  int64_t id = 0;
  for (const ClipperLib::Path &c : thin) {
    for (size_t j = 0; j < c.size(); ++j) {
      const ClipperLib::IntPoint &p = c[j], &q = c[(j + 1) % c.size()];
      // The id advances for zero-length edges too, and each edge also pushes one normal, so ids
      // stay valid indices into nrms.
      tree.insertSegment(v2i(int(p.X), int(p.Y)), v2i(int(q.X), int(q.Y)), thinEdgePayload(id++));
      const double dx = double(q.X - p.X), dy = double(q.Y - p.Y), len = std::sqrt(dx * dx + dy * dy);
      // The edge direction turned left: an edge along +x gets (0, 1). That is the inner side of a
      // counterclockwise outline and the solid side of a clockwise hole.
      nrms.push_back(len > 1e-9 ? v2d(-dy / len, dx / len) : v2d(0.0, 0.0));
    }
  }
  // 5. Samples: the local width across each edge, towards the target.
  std::vector<std::vector<double>> sums(thin.size()), offsets(thin.size());
  std::vector<std::vector<int>> counts(thin.size());
  int64_t e = 0;
  for (size_t ci = 0; ci < thin.size(); ++ci) {
    const ClipperLib::Path &c = thin[ci];
    sums[ci].assign(c.size(), 0.0);
    counts[ci].assign(c.size(), 0);
    for (size_t j = 0; j < c.size(); ++j, ++e) {
      const size_t j1 = (j + 1) % c.size();
      const double dx = double(c[j1].X - c[j].X), dy = double(c[j1].Y - c[j].Y);
      const double len = std::sqrt(dx * dx + dy * dy);
      const double ux = len > 1e-9 ? dx / len : 0.0, uy = len > 1e-9 ? dy / len : 0.0;
      // Samples sit in the middle of whole steps: a length of 250 with spacing 100 gives two, at
      // 50 and 150. An edge shorter than one step gets none, and its vertices rely on their other
      // edge.
      const int k = int(std::floor(len / double(s)));
      void *self = thinEdgePayload(e);
      const v2d &n = nrms[size_t(e)];
      for (int t = 0; t < k; ++t) {
        const double sx = double(c[j].X) + ux * double(s) * (double(t) + 0.5);
        const double sy = double(c[j].Y) + uy * double(s) * (double(t) + 0.5);
        const v2i a(int(std::lround(sx)), int(std::lround(sy)));
        const v2i b(int(std::lround(sx + rayLength * n.x)), int(std::lround(sy + rayLength * n.y)));
        v2d H;
        void *data = nullptr;
        // The edge itself is excluded, as the ray starts on it. A ray that meets nothing within
        // 1.25 w counts as a sample with no growth, which lowers the mean at both vertices.
        if (!tree.closestSegmentIntersection(a, b, H, &data, &self, nullptr)) {
          ++counts[ci][j];
          ++counts[ci][j1];
          continue;
        }
        const v2d &m = nrms[size_t(thinEdgeId(data))];
        // Only walls within about 45 degrees of parallel measure a width. A hit on a steeper edge,
        // such as the end of a strip, is ignored and not counted, so it does not pull the mean
        // down.
        if (std::fabs(n.x * m.x + n.y * m.y) <= 0.7) {
          continue;
        }
        const double d = std::sqrt((sx - H.x) * (sx - H.x) + (sy - H.y) * (sy - H.y));
        // Only parts narrower than the target grow: a wall already wider
        // keeps its width.
        const double v = std::max(0.0, target - d);
        // Each sample goes to both ends of its edge, so a vertex averages over the two edges that
        // meet there.
        sums[ci][j] += v;
        sums[ci][j1] += v;
        ++counts[ci][j];
        ++counts[ci][j1];
      }
    }
  }
  // 6-8. Per-vertex offsets, or their mean on a small surface.
  double total = 0.0;
  int counted = 0;
  for (size_t ci = 0; ci < thin.size(); ++ci) {
    offsets[ci].assign(thin[ci].size(), 0.0);
    for (size_t j = 0; j < thin[ci].size(); ++j) {
      // Vertices without samples keep offset 0 and stay out of the overall mean. Samples of 150
      // and 0 at one vertex give an offset of 75.
      if (counts[ci][j] > 0) {
        offsets[ci][j] = sums[ci][j] / double(counts[ci][j]);
        total += offsets[ci][j];
        ++counted;
      }
    }
  }
  ClipperLib::Paths grown;
  // A small surface grows evenly by the mean offset, which keeps its shape. If nothing was
  // counted, the other branch runs with offsets that are all zero.
  if (counted > 0 && small) {
    PathTools::pathoffset(thin, float(total / double(counted)), grown, ClipperLib::jtMiter, 0.25);
  } else {
    PathTools::pathoffset_variable(thin, offsets, grown);
  }
  out.insert(out.end(), grown.begin(), grown.end());
}
