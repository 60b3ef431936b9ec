/*
 * Turns loose infill polylines into tool paths in two stages. addPaths indexes the pieces by the
 * exact coordinates of their end points and lets traverseGraph append one walk per start to
 * m_Walks, marking the pass in Z. output then reads those markers, after optional clipping, to
 * give each vertex its flow and height offset and to cut long stretches without material. Pieces
 * must therefore be added before output is called, and output leaves the walks unchanged.
 * appendGroupNodes runs both stages once per group.
 */
#include "libfdm/InfillPathPlanner.h"

#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/Path.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include "LibOrn/Errors/Assert.h"

#include <cfloat>
#include <cmath>

using ClipperLib::IntPoint;
using ClipperLib::Paths;

void CellularInfillPathPlanner::addPaths(const Paths &pieces)
{
  t_Graph graph;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) {
      continue;
    }
    const IntPoint &a = pieces[i].front();
    const IntPoint &b = pieces[i].back();
    // Keys must match exactly: ends one unit apart are not joined. The flag is false for a piece's
    // front and true for its back, and the ordered containers make the walks independent of
    // anything but the input.
    graph[t_Key(a.X, a.Y)].insert(std::make_pair(false, int(i)));
    graph[t_Key(b.X, b.Y)].insert(std::make_pair(true, int(i)));
  }
  if (graph.empty()) {
    return;
  }
  std::set<t_Key> visited;
  std::vector<bool> used(pieces.size(), false);
  // Visited end points only accumulate, so the smallest unvisited key never
  // moves backwards: one pass over the keys finds every start (also the end
  // points a walk cut by the depth bound left unvisited, which all sort
  // after the walk's start).
  for (auto it = graph.begin(); it != graph.end(); ++it) {
    if (visited.count(it->first) != 0) {
      continue;
    }
    m_Walks.emplace_back();
    int depth = 0;
    // Pieces (0,0)-(10,0) and (10,0)-(10,5) give one walk from (0,0): first piece out, second out,
    // second back, first back, 8 points in all, with each joint repeated.
    traverseGraph(it->first, pieces, graph, visited, used, m_Walks, depth);
  }
}

void CellularInfillPathPlanner::traverseGraph(const t_Key &node, const Paths &pieces, const t_Graph &graph,
                                              std::set<t_Key> &visited, std::vector<bool> &used, Paths &walks,
                                              int &depth)
{
  // Tested before the node is marked visited, so a node refused for depth can still become the
  // start of a later walk in addPaths.
  if (depth > c_MaxDepth) {
    return;
  }
  if (!visited.insert(node).second) {
    return;
  }
  auto found = graph.find(node);
  if (found == graph.end()) {
    return;
  }
  for (const auto &entry : found->second) {
    const bool isEnd = entry.first;
    const int i = entry.second;
    // The piece just walked is listed at its far node too and would be taken again without this. A
    // piece that closes a loop is still walked out and back, although its far node returns at
    // once.
    if (used[size_t(i)]) {
      continue;
    }
    used[size_t(i)] = true;
    const ClipperLib::Path &piece = pieces[size_t(i)];
    // Outward: from this end point to the piece's other end.
    if (!isEnd) {
      for (const IntPoint &p : piece) {
        walks.back().push_back(IntPoint(p.X, p.Y, 1));
      }
    } else {
      for (auto p = piece.rbegin(); p != piece.rend(); ++p) {
        walks.back().push_back(IntPoint(p->X, p->Y, 1));
      }
    }
    const IntPoint far = walks.back().back();
    ++depth;
    traverseGraph(t_Key(far.X, far.Y), pieces, graph, visited, used, walks, depth);
    --depth;
    // Back to this end point.
    if (!isEnd) {
      for (auto p = piece.rbegin(); p != piece.rend(); ++p) {
        walks.back().push_back(IntPoint(p->X, p->Y, -1));
      }
    } else {
      for (const IntPoint &p : piece) {
        walks.back().push_back(IntPoint(p.X, p.Y, -1));
      }
    }
  }
}

t_InfillPathParameters infillPathParameters(const MetricsFDM &settings, int brush)
{
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(&settings, brush);
  t_InfillPathParameters p;
  p.tool = b.infill_extruder;
  p.flowMultiplier = b.flow_multiplier;
  p.speedMultiplier = b.speed_multiplier;
  p.maxBacktrackMm = b.max_backtrack_len_mm;
  p.forceBacktrack = b.force_backtrack;
  p.twoPass = b.continuous_double_height;
  p.gridStepMm = settings.xy_mm_per_int;
  return p;
}

void CellularInfillPathPlanner::output(const MetricsFDM *metrics, int slice, double thickness,
                                       LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, int brush,
                                       const Paths &clip) const
{
  orn_assert(metrics != nullptr);
  output(infillPathParameters(*metrics, brush), slice, thickness, node, clip);
}

void CellularInfillPathPlanner::output(const t_InfillPathParameters &b, int slice, double thickness,
                                       LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                                       const Paths &clip) const
{
  ToolPathTree &tree = *node;
  Paths clipped;
  const Paths *walks = &m_Walks;
  if (!clip.empty()) {
    PathTools::clipLinesByRegion(m_Walks, clip, clipped);
    walks = &clipped;
  }
  const bool twoPass = b.twoPass;
  float lMax = b.maxBacktrackMm;
  // An unreachable limit disables cutting, which the assertion on twoPass below relies on.
  if ((slice == 0 && b.forceBacktrack) || twoPass) {
    lMax = FLT_MAX;
  }
  const double scale = b.gridStepMm;
  std::vector<Path::t_Vertex> outline;
  std::vector<float> flow;
  std::vector<double> zoff;
  auto emit = [&]() {
    // A single leftover point makes no path, but it is still cleared so that it cannot lead the
    // next one.
    if (outline.size() > 1) {
      LibOrn::Memory::Pointer::AutoPtr<Path> p(
          new Path(outline, e_Infill, b.tool, 0, false, b.flowMultiplier, b.speedMultiplier));
      p->m_Flow = flow;
      if (twoPass) {
        p->m_ZOffset = zoff;
      }
      tree.paths.push_back(p);
    }
    outline.clear();
    flow.clear();
    zoff.clear();
  };

  std::vector<double> runAhead;
  for (const ClipperLib::Path &w : *walks) {
    if (w.size() < 2) {
      continue;
    }
    // Length of the non-depositing run from each point: up to the next
    // return-pass point (or the walk's end).
    const size_t n = w.size();
    runAhead.assign(n, 0.0);
    // Runs from the last but one point down to 0. With a 0.001 mm step, x = 0 and 4000 outward,
    // then 4000 and 0 back, gives 4, 0, 0, 0 mm. A limit of 3 drops the first point and the path
    // starts at the second, with flows 0, 1, 1.
    for (size_t i = n - 1; i-- > 0;) {
      if (w[i].Z < 0) {
        runAhead[i] = 0.0;
      } else {
        const double dx = double(float(w[i + 1].X) - float(w[i].X));
        const double dy = double(float(w[i + 1].Y) - float(w[i].Y));
        runAhead[i] = std::sqrt(dx * dx + dy * dy) * scale + runAhead[i + 1];
      }
    }
    bool checked = false;
    for (size_t j = 0; j < n; ++j) {
      const IntPoint &pt = w[j];
      if (pt.Z > 0 && !checked) {
        if (runAhead[j] > lMax) {
          // A stretch without material longer than the limit: the path is
          // cut, and this point, still too far from the next deposit, is
          // dropped with the ones before it (the travel planner joins).
          orn_assert(!twoPass);
          emit();
          continue;
        }
        // The run ahead only shrinks towards the next deposit, so one passed test covers the rest
        // of the stretch; a return point ends it and clears the flag.
        checked = true;
      }
      outline.push_back(Path::t_Vertex(int(pt.X), int(pt.Y)));
      if (twoPass) {
        flow.push_back(0.5f);
        zoff.push_back(pt.Z < 0 ? -0.5 * thickness : 0.0);
      } else if (pt.Z < 0) {
        flow.push_back(1.0f);
        checked = false;
      } else {
        flow.push_back(0.0f);
      }
    }
    emit();
  }
}

void appendGroupNodes(const t_InfillPathParameters &parameters, int slice, double thickness,
                      LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, const Paths &surface,
                      const std::vector<Paths> &groups)
{
  for (const Paths &group : groups) {
    LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> child(new ToolPathTree());
    child->type = e_Infill;
    child->brush = node->brush;
    child->extruder = node->extruder;
    child->level = node->level;
    child->surface = surface;
    node->children.push_back(child);
    // A new planner for each group, because output emits all walks held and would repeat those of
    // earlier groups.
    CellularInfillPathPlanner planner;
    planner.addPaths(group);
    planner.output(parameters, slice, thickness, child, Paths());
  }
}
