/*
 * Builds sparse supports under overhang points in stages and cuts the finished scaffold into
 * toolpath lines for one height range at a time. start() gathers the inputs and opens the cradles
 * stage; repeated step() calls run it to its end, then open the bridge search and pass on its
 * result. done() turns the graph into the segment lists that getPaths() and displayLists() read,
 * so it must come before them. The slicing plan is held by pointer and must stay alive until the
 * search has been opened.
 */
#include "libfdm/BridgeSupportsFDM.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"
#include "libcore/PathTools.h"
#include "libfdm/PathStorage.h"
#include "libslicer/SlicingPlan.h"
#include "libsupports/BridgingSearch.h"

#include <cmath>
#include <iostream>

using LibOrn::Memory::Pointer::AutoPtr;
namespace Console = LibOrn::CppHelpers::Console;

namespace {

typedef BridgeSupportsFDM::v3f v3f;

float length3(const v3f &a, const v3f &b)
{
  const v3f d = b - a;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

BridgeSupportsFDM::~BridgeSupportsFDM()
{
  if (m_CradlesStep != nullptr) {
    cradles_done(&m_CradlesStep);
  }
  if (m_BridgeStep != nullptr) {
    bridge_cancel(&m_BridgeStep);
  }
}

// The metrics must not be null. Call this before start(), which copies the scaffold numbers out of
// the record; getPaths() reads grid scale and nozzle from the record itself, so a later change
// would make the two disagree.
void BridgeSupportsFDM::setMetrics(const MetricsFDM *metrics)
{
  m_BridgeParameters = bridgeSupportsParameters(*metrics, m_BridgeParameters);
}

void BridgeSupportsFDM::setSettings(EnumerableSettings *settings)
{
  m_BridgeParameters = bridgeSupportsJobParameters(settings, m_BridgeParameters);
}

std::vector<std::vector<std::pair<BridgeSupportsFDM::v3f, BridgeSupportsFDM::v3f>>>
BridgeSupportsFDM::displayLists() const
{
  // The position tells the kind of segment, so the order is fixed; the two empty slots are filled
  // below with connectors (2) and tips (3).
  std::vector<std::vector<std::pair<v3f, v3f>>> lists{
      m_BridgeSegments, m_PillarSegments, {}, {}, m_DiagonalSegments};
  for (const auto &c : m_Connectors) {
    lists[2].emplace_back(c->supported, c->base);
  }
  for (const auto &t : m_TipSegments) {
    lists[3].push_back(t.first);
  }
  return lists;
}

void BridgeSupportsFDM::start(const t_Trees &trees, const t_SlicePaths &,
                              const std::vector<t_overhang_point> &points, const SlicingPlan *plan)
{
  // Open steps are closed before their inputs are replaced: the search was given raw pointers to
  // m_Parameters and m_Graph.
  if (m_CradlesStep != nullptr) {
    cradles_done(&m_CradlesStep);
  }
  if (m_BridgeStep != nullptr) {
    bridge_cancel(&m_BridgeStep);
  }
  m_Points = points;
  m_Cradles.clear();
  m_Connectors.clear();
  m_Surfaces.allocate(trees.size());
  // Entry j belongs to tree j; a null tree keeps its slot, so the indexes still match.
  for (uint32_t j = 0; j < trees.size(); ++j) {
    if (!trees[j].isNull()) {
      PathTools::gatherSurfaces(trees[j], m_Surfaces[j]);
    }
  }
  m_Parameters = AutoPtr<ScaffoldParameters>(new ScaffoldParametersFDM(m_BridgeParameters.scaffold));
  m_Graph = AutoPtr<ScaffoldGraph>(new ScaffoldGraph(m_Parameters));
  AutoPtr<CradleParameters> cp(new CradleParameters);
  cp->num_directions = m_Parameters->m_NumDirections;
  cp->scale = m_Parameters->m_Scale;
  cp->offset = m_Parameters->m_Offset;
  cp->max_length_mm = 30.0f;
  cp->max_gap_mm = 4.0f;
  cp->min_connector_height = m_BridgeParameters.minConnectorHeight;
  cp->max_connector_height = m_BridgeParameters.maxConnectorHeight;
  cp->nozzle_diameter = m_BridgeParameters.nozzleMm;
  m_SlicingPlan = plan;
  m_CradlesStep =
      cradles_start(cp, m_BridgeParameters.xyMmPerInt, plan, m_Surfaces, m_Points, m_Cradles, m_Connectors);
}

bool BridgeSupportsFDM::step()
{
  LibOrn::System::Time::Timer timer("BridgeSupportsFDM::step");
  // The search handle is tested first, because once it exists the cradles stage is over.
  if (m_BridgeStep != nullptr) {
    return bridge_step(m_BridgeStep);
  }
  if (m_CradlesStep == nullptr) {
    // Not started: nothing to hold.
    return true;
  }
  if (!cradles_step(m_CradlesStep)) {
    return false;
  }
  cradles_done(&m_CradlesStep);
  m_PointsAfterCradles = m_Points;
  m_Surfaces.erase();
  const SlicingPlan &plan = *m_SlicingPlan;
  // Heights count from the bottom of the first slice: a point on a slice with bottom 5.3 in a plan
  // starting at 0.3 gets z = 5.0. The plan needs at least one slice.
  const double z0 = plan.m_Slices.front().bottom;
  t_BridgeRequired required;
  for (const t_overhang_point &p : m_Points) {
    required.push_back(std::make_pair(
        v3f(float(p.pos.x), float(p.pos.y), float(plan.m_Slices[size_t(p.slice)].bottom - z0)), p.dir));
  }
  m_BridgeStep = bridge_start(m_Parameters.raw(), m_Graph.raw(), required, m_Cradles, t_BridgeCradles());
  // The search has only been opened here; its first iteration runs in the next call.
  return false;
}

void BridgeSupportsFDM::done()
{
  if (m_BridgeStep != nullptr) {
    bridge_done(&m_BridgeStep);
  }
  // Without a graph start() never ran, and there is no geometry to build.
  if (m_Graph.isNull()) {
    return;
  }
  m_Graph->buildGeometry(m_BridgeSegments, m_PillarSegments, m_TipSegments, m_DiagonalSegments, m_Anchors);
  double total = 0.0;
  for (const auto *list : {&m_PillarSegments, &m_BridgeSegments, &m_DiagonalSegments}) {
    for (const auto &s : *list) {
      total += double(length3(s.first, s.second));
    }
  }
  for (const auto &t : m_TipSegments) {
    total += double(length3(t.first.first, t.first.second));
  }
  std::cerr << Console::green << " bridge structure length: " << total << " mm" << Console::gray;
}

void BridgeSupportsFDM::getPaths(int, float zbottom, float ztop, ClipperLib::Paths &lines,
                                 ClipperLib::Paths &polygons, const ClipperLib::Paths &,
                                 const ClipperLib::Paths &)
{
  if (m_Parameters.isNull()) {
    lines.clear();
    return;
  }
  const ScaffoldParameters &P = *m_Parameters;
  const float mid = (zbottom + ztop) * 0.5f;
  const float s = m_BridgeParameters.xyMmPerInt;
  auto pt = [s](float x, float y) {
    return ClipperLib::IntPoint(ClipperLib::cInt(int32_t(x / s)), ClipperLib::cInt(int32_t(y / s)), 0);
  };
  ClipperLib::Paths out;
  auto line = [&](float x0, float y0, float x1, float y1) {
    out.push_back(ClipperLib::Path{pt(x0, y0), pt(x1, y1)});
  };
  const float c = P.m_PillarCrossLength / 2.0f;
  auto cross = [&](float x, float y) {
    line(x - c, y - c, x + c, y + c);
    line(x - c, y + c, x + c, y - c);
  };
  // A point at mid height on the segment from u down to l.
  auto at = [mid](const v3f &u, const v3f &l) {
    // Linear interpolation by height: with u.z = 10, l.z = 6 and mid = 9, t is 0.25, a quarter of
    // the way down. The two heights must differ.
    const float t = (mid - u.z) / (l.z - u.z);
    return LibOrn::Math::Tuple<float, 2>(u.x + t * (l.x - u.x), u.y + t * (l.y - u.y));
  };
  auto dash = [&](const LibOrn::Math::Tuple<float, 2> &q, const v2f &d) {
    // The dash is perpendicular to d and 3 mm long when d has unit length: d = (1, 0) gives a line
    // from q.y - 1.5 to q.y + 1.5.
    line(q.x + 1.5f * d.y, q.y - 1.5f * d.x, q.x - 1.5f * d.y, q.y + 1.5f * d.x);
  };
  for (const auto &p : m_PillarSegments) {
    if (zbottom <= p.first.z && ztop >= p.second.z) {
      cross(p.first.x, p.first.y);
    }
  }
  const float W = P.m_BridgeWidth;
  for (const auto &b : m_BridgeSegments) {
    const v3f &a = b.first, &e = b.second;
    // A bridge occupies the slices from a.z up through its thickness. With a.z = 10, thickness 0.5
    // and 0.2 mm slices, those with bottoms 10.0, 10.2 and 10.4 print it, and 10.6 does not.
    if (!(zbottom - P.m_BridgeThickness <= a.z && a.z < ztop)) {
      continue;
    }
    const float dx = a.x - e.x, dy = a.y - e.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A bridge without horizontal length has no normal; the zero vector avoids a division by zero.
    const v2f n = len > 1e-9f ? v2f(-dy / len, dx / len) : v2f(-0.0f, 0.0f);
    for (int k = -1; k <= 1; ++k) {
      const float o = float(k) * W / 2.0f;
      line(a.x + o * n.x, a.y + o * n.y, e.x + o * n.x, e.y + o * n.y);
    }
  }
  for (const auto &d : m_DiagonalSegments) {
    if (zbottom <= d.first.z && ztop >= d.second.z) {
      const LibOrn::Math::Tuple<float, 2> q = at(d.first, d.second);
      cross(q.x, q.y);
    }
  }
  ClipperLib::Paths R;
  for (const v3f &a : m_Anchors) {
    if (zbottom <= a.z && a.z <= ztop) {
      ClipperLib::Path oct;
      for (int i = 0; i < 8; ++i) {
        const float ang = float(i) * 2.0f * float(M_PI) * 0.125f;
        oct.push_back(ClipperLib::IntPoint(ClipperLib::cInt((a.x + 0.5f * std::cos(ang)) / s),
                                           ClipperLib::cInt((a.y + 0.5f * std::sin(ang)) / s), 0));
      }
      R.push_back(oct);
    }
  }
  if (!R.empty()) {
    const float nozzle = m_BridgeParameters.nozzleMm;
    const int rings = int(std::ceil(P.m_AnchorRadius / nozzle));
    // Each pass emits the current outlines and then grows them by one nozzle, so a radius of 3 mm
    // with a 0.4 mm nozzle gives 8 rings. R ends one step outside the last ring and serves as the
    // clip region below.
    for (int i = 0; i < rings; ++i) {
      polygons.insert(polygons.end(), R.begin(), R.end());
      ClipperLib::Paths grown;
      PathTools::pathoffset(R, nozzle / s, grown, ClipperLib::jtMiter, m_ArcTolerance);
      R.swap(grown);
    }
  }
  for (const auto &t : m_TipSegments) {
    const v3f &u = t.first.first, &l = t.first.second;
    if (zbottom <= u.z && ztop >= l.z) {
      dash(at(u, l), t.second);
    }
  }
  for (const AutoPtr<t_connector> &b : m_Connectors) {
    // at() divides by this height difference.
    orn_assert_func(b->supported[2] != b->base[2], "b->supported[2] != b->base[2]", __FILE__, __LINE__);
    if (zbottom <= b->supported.z && ztop >= b->base.z) {
      dash(at(b->supported, b->base), b->dir);
    }
  }
  if (R.empty()) {
    lines = out;
    return;
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(out, ClipperLib::ptSubject, false);
  clipper.AddPaths(R, ClipperLib::ptClip, true);
  // Clipper returns open paths only through a PolyTree. The difference removes the parts of the
  // lines that the anchor rings already cover.
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  lines.clear();
  ClipperLib::OpenPathsFromPolyTree(tree, lines);
}
