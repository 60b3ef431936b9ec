// Single-path fill of narrow regions: the parts of a region too narrow for
// zig-zag lines get one path along their middle, with a flow scaled to the
// local width, found by casting short rays across them between facing
// walls.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Geometry/Contour.h"
#include "libcore/PathTools.h"
#include "libcore/SegmentTree.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <cmath>
#include <cstdint>

using LibOrn::Memory::Pointer::AutoPtr;

t_SinglePathParameters singlePathParameters(const MetricsFDM &settings)
{
  t_SinglePathParameters p;
  auto fill = [](const MetricsFDM::t_Brush &rec, t_SinglePathParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    o.speedMultiplier = rec.speed_multiplier;
    o.filterDiameterMM = rec.cover_filter_diameter_mm;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.nozzles = nozzlesOf(settings);
  p.xyMMPerInt = settings.xy_mm_per_int;
  return p;
}

namespace {

// Edge ids travel as segment payloads, offset by one so that no payload is
// null.
void *edgePayload(int64_t id)
{
  return reinterpret_cast<void *>(intptr_t(id + 1));
}
int64_t edgeId(void *payload)
{
  return int64_t(reinterpret_cast<intptr_t>(payload)) - 1;
}

// One middle line under construction: its points, the sum and the maximum
// of the width ratios of its samples.
struct t_Trace
{
  std::vector<ToolpathProcessor::v2i> points;
  float flow = 0.0f;
  float flowMax = 0.0f;
};

} // namespace

void ToolpathProcessor::processSkeletonFeatures(const t_SliceContext &sc, int brush, ClipperLib::Paths &out,
                                                t_TreePtr node, bool cover, bool fallback)
{
  const ClipperLib::Paths &R = fallback ? node->fallback_surface : node->surface;
  const t_SinglePathParameters &params = m_Stages.singlePath;
  const t_SinglePathParameters::t_Brush &rec = params.brushes.at(size_t(brush));
  const double w = double(params.nozzles.widthOf(node->extruder));
  const int64_t minArea = int64_t(0.25 * w * w);

  // 1. The narrow set.
  ClipperLib::Paths opened = R, narrow;
  PathTools::pathopening(opened, float(2.0 * w), float(2.2 * w), ClipperLib::jtMiter, 0.25);
  PathTools::pathdifference(R, opened, narrow, ClipperLib::pftPositive);
  ClipperLib::CleanPolygons(narrow, 1.415);
  // 2. Too small to bother.
  if (std::llabs(PathTools::area(narrow)) < minArea) {
    out = R;
    return;
  }
  // 3. Cover slivers below the filter width are dropped.
  ClipperLib::Paths covered;
  if (cover) {
    const float f = rec.filterDiameterMM / params.xyMMPerInt;
    ClipperLib::Paths before = narrow;
    PathTools::pathopening(narrow, f, f, ClipperLib::jtMiter, 0.25);
    PathTools::pathdifference(before, narrow, covered, ClipperLib::pftPositive);
  }
  if (!narrow.empty()) {
    const t_BrushLayer &layer = sc.brush(brush);
    const float F = float(layer.flow);
    const float Fs = float(layer.shellFlow);
    std::vector<t_MiddleLine> lines;
    traceMiddleLines(narrow, w, lines);
    for (const t_MiddleLine &ml : lines) {
      // A bead narrower than a fifth of the nozzle is not printed: its flow
      // is too small to be fed evenly and the speed law would race it across.
      // Its band stays out of the dense fill all the same.
      if (ml.mean > 0.2f) {
        const PathType type = ml.loop ? (e_Cover | e_Shell) : (cover ? (e_GapFill | e_Cover) : e_GapFill);
        const float flow = ml.loop ? Fs * F * ml.mean : F * ml.mean;
        node->paths.push_back(
            AutoPtr<Path>(new Path(ml.points, type, rec.extruder, 0, ml.loop, std::max(0.0f, flow),
                                   std::max(0.0f, rec.speedMultiplier))));
      }
      ClipperLib::Paths polyline, band;
      PathTools::to_clipper(ml.points, polyline);
      PathTools::paththicken(polyline, float(double(ml.mean) * w / 2.0), band);
      covered.insert(covered.end(), band.begin(), band.end());
    }
  }
  // 8. What remains for dense fill.
  PathTools::pathdifference(R, covered, out, ClipperLib::pftPositive);
  PathTools::pathopening(out, float(w / 4.0), 0.0f, ClipperLib::jtMiter, 0.25);
}

void ToolpathProcessor::traceMiddleLines(const ClipperLib::Paths &narrow, double w,
                                         std::vector<t_MiddleLine> &lines) const
{
  lines.clear();
  const int64_t minArea = int64_t(0.25 * w * w);
  const int s = std::max(1, int(std::floor(w + 0.5)) / 2);
  const double rayLength = 2.25 * w;
  // Every edge, with its running id.
  SegmentTree tree;
  int64_t id = 0;
  for (const ClipperLib::Path &c : narrow) {
    for (size_t j = 0; j < c.size(); ++j) {
      const ClipperLib::IntPoint &p = c[j], &q = c[(j + 1) % c.size()];
      tree.insertSegment(v2i(int(p.X), int(p.Y)), v2i(int(q.X), int(q.Y)), edgePayload(id++));
    }
  }
  std::vector<v2d> seg_nrms;
  int64_t k = 0;
  for (const ClipperLib::Path &c : narrow) {
    std::vector<t_Trace> traces(1);
    // Samples along every edge, rays across to the facing wall; each pair of
    // facing walls is measured once, from the later edge.
    for (size_t j = 0; j < c.size(); ++j, ++k) {
      const ClipperLib::IntPoint &P = c[j], &Q = c[(j + 1) % c.size()];
      const double dx = double(Q.X - P.X), dy = double(Q.Y - P.Y);
      const double len = std::sqrt(dx * dx + dy * dy);
      const v2d nrm = len > 1e-9 ? v2d(-dy / len, dx / len) : v2d(0.0, 0.0);
      seg_nrms.push_back(nrm);
      const int m = int(std::ceil(len / double(s)));
      void *self = edgePayload(k);
      for (int t = 0; t < m; ++t) {
        const double sx = double(P.X) + dx * double(t) / double(m);
        const double sy = double(P.Y) + dy * double(t) / double(m);
        const v2i a(int(std::lround(sx)), int(std::lround(sy)));
        const v2i b(int(std::lround(sx + rayLength * nrm.x)), int(std::lround(sy + rayLength * nrm.y)));
        v2d H;
        void *data = nullptr;
        bool valid = tree.closestSegmentIntersection(a, b, H, &data, &self, nullptr);
        if (valid) {
          const int64_t h = edgeId(data);
          valid = h < k;
          if (valid) {
            orn_assert(h < int64_t(seg_nrms.size()));
            valid = std::fabs(nrm.x * seg_nrms[size_t(h)].x + nrm.y * seg_nrms[size_t(h)].y) > 0.7;
          }
        }
        if (!valid) {
          if (!traces.back().points.empty()) {
            traces.emplace_back();
          }
          continue;
        }
        traces.back().points.push_back(v2i(int((sx + H.x) * 0.5), int((sy + H.y) * 0.5)));
        const float r = float(std::sqrt((sx - H.x) * (sx - H.x) + (sy - H.y) * (sy - H.y)) / w);
        traces.back().flow += r;
        traces.back().flowMax = std::max(traces.back().flowMax, r);
      }
    }
    for (const t_Trace &tr : traces) {
      if (tr.points.size() < 2) {
        continue;
      }
      t_MiddleLine ml;
      LibOrn::Geometry::Contour::simplify(tr.points, ml.points, float(m_ArcTolerance));
      ml.mean = tr.flow / float(tr.points.size());
      ml.max = tr.flowMax;
      const double ex = double(ml.points.back().x - ml.points.front().x);
      const double ey = double(ml.points.back().y - ml.points.front().y);
      ml.loop = ex * ex + ey * ey < 4.0 * w * w;
      if (ml.loop) {
        if (std::llabs(PathTools::area(ml.points)) <= minArea) {
          continue;
        }
        ml.points.push_back(ml.points.front());
      }
      lines.push_back(ml);
    }
  }
}
