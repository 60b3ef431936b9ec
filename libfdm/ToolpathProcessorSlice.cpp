// Slice processing: the contours of one slice become its toolpath tree of
// groups, perimeters, shells, gaps, bridges, covers, infill and ironing.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <cmath>
#include <deque>

using LibOrn::Memory::Pointer::AutoPtr;
using ToolpathCommon::newTreeNode;

t_SliceParameters sliceParameters(const MetricsFDM &settings)
{
  t_SliceParameters p;
  auto fill = [&settings](const MetricsFDM::t_Brush &rec, t_SliceParameters::t_Brush &o) {
    o.extruder = rec.extruder;
    o.infillExtruder = rec.infill_extruder;
    o.width = settings.getNozzleDiameterFP_f(rec.extruder);
    o.speedMultiplier = rec.speed_multiplier;
    o.isSupport = rec.is_support;
    o.printedFirst = rec.printed_first;
    o.coverThicknessMM = rec.cover_thickness_mm;
    o.enableIroning = rec.enable_ironing;
    o.ironingType = rec.ironing_type;
    o.ironingPasses = rec.ironing_nb_passes;
  };
  ToolpathCommon::fillBrushes(settings, p.brushes, fill);
  p.fitSinglePath = settings.enable_fit_single_path;
  return p;
}

namespace {

// The records of a brush's per-layer settings.
struct t_BrushLayerSettings
{
  typedef const EnumerableSettings::t_setting_nfo *t_Rec;
  t_Rec printPerimeter, flow, shellFlow, fillTinyGaps, curvedCovers, numShells, contourOffset;
  bool offsetContours; // a stored offset, or one per layer
  double xy;           // mm per grid unit

  t_BrushLayerSettings(const MetricsFDM &settings, int b)
  {
    auto rec = [&settings, b](const char *prefix) {
      t_Rec r = settings.findSetting(ToolpathCommon::brushKey(prefix, b));
      orn_assert(r != nullptr);
      return r;
    };
    printPerimeter = rec("print_perimeter_");
    flow = rec("flow_multiplier_");
    shellFlow = rec("shell_flow_multiplier_");
    fillTinyGaps = rec("fill_tiny_gaps_");
    curvedCovers = rec("enable_curved_covers_");
    numShells = rec("num_shells_");
    contourOffset = rec("contour_offset_mm_");
    const bool perLayer = !contourOffset->key_values.empty() || !contourOffset->rare().key_ratios.empty();
    offsetContours = ToolpathCommon::brushRecord(&settings, b).contour_offset_mm != 0.0f || perLayer;
    xy = double(settings.xy_mm_per_int);
  }

  t_BrushLayer at(double z) const
  {
    t_BrushLayer v;
    v.printPerimeter = EnumerableSettings::valueAtHeight(z, *printPerimeter);
    v.flow = EnumerableSettings::valueAtHeight(z, *flow);
    v.shellFlow = EnumerableSettings::valueAtHeight(z, *shellFlow);
    v.fillTinyGaps = EnumerableSettings::valueAtHeight(z, *fillTinyGaps) != 0.0;
    v.curvedCovers = std::lround(EnumerableSettings::valueAtHeight(z, *curvedCovers)) > 0;
    v.numShells = float(EnumerableSettings::valueAtHeight(z, *numShells));
    v.offsetContours = offsetContours;
    v.contourOffset = offsetContours ? EnumerableSettings::valueAtHeight(z, *contourOffset) / xy : 0.0;
    return v;
  }
};

} // namespace

t_BrushLayer brushLayerAt(const MetricsFDM &settings, int brush, double z)
{
  return t_BrushLayerSettings(settings, brush).at(z);
}

std::vector<std::map<int, t_BrushLayer>> brushLayerTable(const MetricsFDM &settings, const SlicingPlan &plan,
                                                         const std::set<int> &brushes)
{
  std::vector<std::map<int, t_BrushLayer>> table(plan.m_Slices.size());
  for (int b : brushes) {
    const t_BrushLayerSettings rec(settings, b);
    for (size_t i = 0; i < plan.m_Slices.size(); ++i) {
      const t_slice_position &sp = plan.m_Slices[i];
      table[i][b] = rec.at((sp.bottom + sp.top) * 0.5);
    }
  }
  return table;
}

const t_BrushLayer &ToolpathProcessor::t_SliceContext::brush(int b) const
{
  const auto it = brushes.find(b);
  orn_assert(it != brushes.end());
  return it->second;
}

void ToolpathProcessor::resolveBrushLayers(t_SliceContext &sc) const
{
  if (sc.slice >= 0 && size_t(sc.slice) < m_BrushLayers.size()) {
    sc.brushes = m_BrushLayers[size_t(sc.slice)];
  }
}

namespace {

typedef AutoPtr<ToolPathTree> t_Node;

// Group keys: the extruder, plus 64 for supports, plus 128 for brushes
// printed first.
const int c_SupportKey = 64;
const int c_PrintedFirstKey = 128;

int groupKeyOffset(const t_SliceParameters::t_Brush &rec)
{
  return rec.isSupport ? c_SupportKey : (rec.printedFirst ? c_PrintedFirstKey : 0);
}

// The group of `key`, made (and appended to the root) when missing.
t_Node groupOf(std::map<int, t_Node> &groups, const t_Node &root, int key, int brush, int extruder)
{
  auto it = groups.find(key);
  if (it != groups.end()) {
    return it->second;
  }
  const bool ordinary = key < c_SupportKey;
  const PathType type = (key >= c_SupportKey && key < c_PrintedFirstKey) ? e_Support : PathType(0);
  t_Node g = newTreeNode(type, brush, extruder, ordinary ? -1 : 1);
  groups[key] = g;
  root->children.push_back(g);
  return g;
}

// The per-brush values slice processing reads, for one brush and slice.
struct t_BrushValues
{
  int brush;
  const t_SliceParameters::t_Brush *rec;
  float w;                         // nozzle width of the brush's extruder, grid units
  double pp;                       // print_perimeter at height
  double flow;                     // flow_multiplier at height
  double shellFlow;                // shell_flow_multiplier at height
  bool tinyGaps;                   // fill_tiny_gaps at height
  float shells;                    // the shell count S
  const ClipperLib::Paths *covers; // the brush's cover region; null without an entry
};

// What the processing of one slice shares between its brushes.
struct t_SliceState
{
  ToolpathProcessor &tp;
  const ToolpathProcessor::t_SliceContext &sc;
  const ClipperLib::Paths &supportSurfaces;
  t_Node root;
  std::map<int, t_Node> groups;
};

// The outcome of the loops of one node: done when the node ended in a gap
// or a split (its inside belongs to other nodes); otherwise the region of
// the last loop laid (G) and its level (L).
struct t_Loops
{
  bool done = false;
  ClipperLib::Paths G;
  int L = 0;
};

// The loops of node N, level after level, while they fit and the shell
// count asks for them (section 3 of slice processing).  Continuation nodes
// of a split go to `queue`; `ids` numbers the contours of new surfaces.
t_Loops layLoops(t_SliceState &ss, const t_BrushValues &bv, const t_Node &N, std::deque<t_Node> &queue,
                 int &ids)
{
  ToolpathProcessor &tp = ss.tp;
  const int b = bv.brush;
  const float w = bv.w;
  const ClipperLib::Paths &B = N->surface;
  ClipperLib::Paths A = B, R;
  size_t c = A.size();
  double d = 0.0;
  t_Loops out;
  int &L = out.L;
  L = N->level;
  for (;;) {
    // 3.1 The region at offset d.
    if (std::fabs(d) > 0.0) {
      PathTools::pathoffset_with_ids(B, -d, R);
      if (R.size() != c) {
        ClipperLib::Paths tmp;
        PathTools::pathoffset_with_ids(R, -double(w) / 10.0, tmp);
        PathTools::pathoffset_with_ids(tmp, double(w) / 10.0, R);
      }
    } else {
      R = A;
    }
    // 3.2 Nothing more fits: the rest is a gap.
    if (R.empty()) {
      ClipperLib::Paths rest = A;
      PathTools::pathopening(rest, 0.01f * w, 0.0f, ClipperLib::jtMiter, 0.25);
      if (!rest.empty()) {
        t_Node gap = newTreeNode(e_Infill, b, N->extruder, L + 1);
        gap->surface = rest;
        N->children.push_back(gap);
        tp.infillGap(ss.sc, gap, b, false, false, false);
      }
      out.done = true;
      return out;
    }
    // 3.3 The region split: each piece continues in a node of its own.
    if (R.size() > c) {
      orn_assert(d > 0.0);
      if (bv.tinyGaps) {
        tp.infillRemainder(ss.sc, A, 1.2f * w, R, ClipperLib::Paths(), N, b, false);
      }
      ClipperLib::Paths p1, p2;
      ClipperLib::PolyTree pieces;
      {
        ClipperLib::ClipperOffset o(2.0, 0.25);
        o.AddPaths(B, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        o.Execute(p1, -d);
      }
      {
        ClipperLib::ClipperOffset o(2.0, 0.25);
        o.AddPaths(p1, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        o.Execute(p2, -double(w) / 10.0);
      }
      {
        ClipperLib::ClipperOffset o(2.0, 0.25);
        o.AddPaths(p2, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        o.Execute(pieces, double(w) / 10.0);
      }
      std::vector<ClipperLib::Paths> parts;
      PathTools::getSurfaces(&pieces, parts);
      for (ClipperLib::Paths &part : parts) {
        t_Node cont = newTreeNode(e_Shell, b, N->extruder, L);
        cont->surface = part;
        ids = PathTools::set_paths_ids(cont->surface, ids);
        N->children.push_back(cont);
        queue.push_back(cont);
      }
      out.done = true;
      return out;
    }
    // 3.4 Lay the loop of level L.
    if (L != 0) {
      ClipperLib::Paths X;
      PathTools::pathoffset_with_ids(R, double(w) / 2.0, X);
      PathTools::storeInPaths(X, N->paths, true, bv.rec->extruder, bv.rec->isSupport ? e_Support : e_Shell,
                              std::max(0.0f, float(bv.flow * bv.shellFlow)),
                              std::max(0.0f, bv.rec->speedMultiplier), tp.m_ArcTolerance);
      out.G = X;
      if (bv.tinyGaps) {
        tp.infillRemainder(ss.sc, A, 1.2f * w, R, ClipperLib::Paths(), N, b, false);
      }
    } else {
      orn_assert(N->type == e_Perimeter);
      orn_assert(!N->visible.empty());
      orn_assert(N->extruder == bv.rec->extruder);
      if (bv.pp > 0.5) {
        for (size_t i = 0; i < R.size(); ++i) {
          const PathType t =
              bv.rec->isSupport
                  ? e_Support
                  : (i < N->visible.size() && N->visible[i] ? e_Perimeter | e_OuterPerimeter : e_Perimeter);
          PathTools::storeInPaths(R[i], N->paths, true, bv.rec->extruder, t, std::max(0.0f, float(bv.flow)),
                                  std::max(0.0f, bv.rec->speedMultiplier), tp.m_ArcTolerance);
        }
      }
      out.G = R;
    }
    // 3.5 Enough loops.
    if (float(L) >= bv.shells) {
      return out;
    }
    // 3.6 From the perimeter's centre line to its inner edge.
    if (L == 0 && bv.pp > 0.5) {
      d += double(w) / 2.0;
      PathTools::pathoffset_with_ids(B, -d, R);
    }
    // 3.7 Next level.
    A = R;
    ++L;
    d += double(w);
    c = A.size();
  }
}

// What lies inside the last loop of node N (section 4 of slice
// processing): bridges, covers, and sparse infill or the cavity.
void fillInside(t_SliceState &ss, const t_BrushValues &bv, const t_Node &N, const t_Loops &loops)
{
  ToolpathProcessor &tp = ss.tp;
  const int b = bv.brush, L = loops.L;
  const float w = bv.w;
  ClipperLib::Paths I;
  if (bv.pp <= 0.5 && bv.shells <= 0.0f) {
    I = loops.G;
  } else {
    PathTools::pathoffset(loops.G, -w / 2.0f, I, ClipperLib::jtMiter, 0.25);
  }
  if (ss.sc.slice > 0 && bv.rec->coverThicknessMM > 0.0f) {
    ClipperLib::PolyTree T;
    PathTools::pathdifference(I, ss.supportSurfaces, T, true, true);
    std::vector<ClipperLib::Paths> regions;
    std::vector<float> angles;
    tp.detectBridges(ss.sc.slice, T, regions, angles);
    for (size_t k = 0; k < regions.size(); ++k) {
      t_Node bridge = newTreeNode(e_Bridge, b, N->extruder, L + 1);
      bridge->surface = regions[k];
      N->children.push_back(bridge);
      if (tp.infillBridge(ss.sc, ss.supportSurfaces, bridge, b, angles[k])) {
        ClipperLib::Paths rest;
        PathTools::pathdifference(I, regions[k], rest, ClipperLib::pftPositive);
        I.swap(rest);
      }
    }
  }
  if (bv.covers == nullptr) {
    return;
  }
  ClipperLib::Paths C, D;
  PathTools::pathintersection(I, *bv.covers, C);
  D = C;
  PathTools::pathopening(D, 0.01f * w, 0.0f, ClipperLib::jtMiter, 0.25);
  if (!D.empty()) {
    t_Node cover = newTreeNode(e_Cover | e_Infill, b, N->extruder, L + 1);
    cover->surface = D;
    N->children.push_back(cover);
    tp.infillCover(ss.sc, I, cover, b);
  }
  t_Node K = N;
  if (bv.rec->infillExtruder != bv.rec->extruder) {
    t_Node F = newTreeNode(e_Infill, b, bv.rec->infillExtruder, L);
    F->surface = I;
    const auto R = ss.groups.find(bv.rec->infillExtruder + groupKeyOffset(*bv.rec));
    orn_assert(R != ss.groups.end());
    orn_assert(R->second->extruder == F->extruder);
    R->second->children.push_back(F);
    K = F;
  }
  if (!tp.m_Cavity.isNull() && tp.m_Cavity->brush() == b) {
    tp.m_Cavity->addCavityRegion(ss.sc.slice, loops.G, *bv.covers);
    return;
  }
  ClipperLib::Paths sparse, opened;
  PathTools::pathdifference(I, C, sparse, ClipperLib::pftPositive);
  PathTools::stable_path_opening(sparse, 0.1 * double(w), opened);
  if (!opened.empty()) {
    t_Node infill = newTreeNode(e_Infill, b, K->extruder, L + 1);
    infill->surface = opened;
    K->children.push_back(infill);
    tp.infillSurface_sparse(ss.sc, infill, b);
  }
}

} // namespace

ToolpathProcessor::t_TreePtr ToolpathProcessor::processSlice(const t_SliceContext &sc, t_BrushPaths &contours,
                                                             t_BrushPaths &covers, t_BrushPaths &ironing,
                                                             const ClipperLib::Paths &supportSurfaces)
{
  const int slice = sc.slice;
  t_SliceState ss{*this, sc, supportSurfaces, newTreeNode(PathType(0), -1, -1, -1), {}};

  const t_SliceParameters &params = m_Stages.slice;
  // 1. Root and groups, in the order brushes first need them.
  for (const auto &bp : contours) {
    const t_SliceParameters::t_Brush &rec = params.brushes.at(size_t(bp.first));
    const int off = groupKeyOffset(rec);
    if (off != 0) {
      groupOf(ss.groups, ss.root, rec.extruder + off, bp.first, rec.extruder);
      // Its infill on another extruder hangs under a group of the same role.
      if (rec.infillExtruder != rec.extruder) {
        groupOf(ss.groups, ss.root, rec.infillExtruder + off, bp.first, rec.infillExtruder);
      }
    } else {
      groupOf(ss.groups, ss.root, rec.extruder, bp.first, rec.extruder);
      groupOf(ss.groups, ss.root, rec.infillExtruder, bp.first, rec.infillExtruder);
    }
  }

  // 2. Perimeter nodes, then the loops and the inside of every node.
  for (const auto &bp : contours) {
    const int b = bp.first;
    const t_BrushLayer &layer = sc.brush(b);
    t_BrushValues bv;
    bv.brush = b;
    bv.rec = &params.brushes.at(size_t(b));
    bv.w = bv.rec->width;
    bv.pp = layer.printPerimeter;
    bv.flow = layer.flow;
    bv.shellFlow = layer.shellFlow;
    bv.tinyGaps = layer.fillTinyGaps;
    bv.shells = layer.numShells;
    const auto coversOfBrush = covers.find(b);
    bv.covers = coversOfBrush != covers.end() ? &coversOfBrush->second : nullptr;

    // Walls too thin for a perimeter loop print as single lines of their own.
    ClipperLib::Paths body = bp.second;
    t_Node thin;
    if (bv.pp > 0.5 && params.fitSinglePath && !bv.rec->isSupport) {
      thin = newTreeNode(e_Perimeter, b, bv.rec->extruder, 0);
      processThinWalls(sc, b, body, thin);
    }
    ClipperLib::ClipperOffset co(2.0, m_ArcTolerance);
    co.AddPaths(body, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::PolyTree tree;
    co.Execute(tree, bv.pp > 0.5 ? -double(bv.w) / 2.0 : 0.0);
    std::vector<ClipperLib::Paths> surfaces;
    std::vector<std::vector<int>> depths;
    PathTools::getSurfaces(&tree, surfaces, depths, 0);

    int ids = 0;
    std::deque<t_Node> queue;
    const auto R = ss.groups.find(bv.rec->extruder + groupKeyOffset(*bv.rec));
    orn_assert(R != ss.groups.end());
    const t_Node group = R->second;
    if (!thin.isNull() && !thin->paths.empty()) {
      group->children.push_back(thin);
    }
    for (size_t k = 0; k < surfaces.size(); ++k) {
      t_Node n = newTreeNode(e_Perimeter, b, bv.rec->extruder, 0);
      n->surface = surfaces[k];
      ids = PathTools::set_paths_ids(n->surface, ids);
      for (int d : depths[k]) {
        n->visible.push_back(d >= 1);
      }
      orn_assert(group->extruder == n->extruder);
      group->children.push_back(n);
      queue.push_back(n);
    }
    while (!queue.empty()) {
      const t_Node N = queue.front();
      queue.pop_front();
      const t_Loops loops = layLoops(ss, bv, N, queue, ids);
      if (!loops.done) {
        fillInside(ss, bv, N, loops);
      }
    }
  }

  // 5. Ironing nodes, under the ordinary group of the brush's extruder.
  for (const auto &bp : ironing) {
    const int b = bp.first;
    const t_SliceParameters::t_Brush &rec = params.brushes.at(size_t(b));
    // Support brushes are never ironed.
    if (!rec.enableIroning || bp.second.empty() || rec.isSupport) {
      continue;
    }
    t_Node node = newTreeNode(e_Ironing | e_NoRetract, b, rec.extruder, 0);
    node->surface = bp.second;
    node->keep_order = true;
    t_Node group = groupOf(ss.groups, ss.root, rec.extruder, b, rec.extruder);
    orn_assert(group->extruder == node->extruder);
    group->children.push_back(node);
    if (rec.ironingType != 0) {
      ironingSurface(slice, node, b, bp.second);
    } else {
      for (int s = slice + rec.ironingPasses - 1; s >= slice; --s) {
        ironingSurface(s, node, b, bp.second);
      }
    }
  }
  return ss.root;
}
