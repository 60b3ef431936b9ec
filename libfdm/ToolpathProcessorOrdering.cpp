// Layer assembly: the order of a slice's extruder runs, the moves of an
// extruder change (fixed park position, prime tower), post-processing of
// each run, and the paths with their link moves and travels.

#include "libfdm/OpenPathOrder.h"
#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::green;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Memory::Pointer::AutoPtr;

// Turns a slice's tree of paths into one printable layer. orderLayer groups the root's children
// into runs by extruder, has placeChangeMoves add the moves for an extruder change, and orders
// each run from where the previous one ended. A run is either laid into the layer at once by
// addToLayerAndTravel or kept as a pending record that assembleRuns lays in later. A CurrentPos
// passes from step to step, so the sequence of calls decides where each move starts. Longer
// travels between paths are merely queued while the layer is built; processTravels must run after
// it is complete, which orderToolPaths sees to.
t_LayerOrderParameters layerOrderParameters(const MetricsFDM &settings, float maxNozzleDiameter)
{
  t_LayerOrderParameters p;
  p.paths = pathOrderParameters(settings);
  p.simplify = simplifyLimits(settings, maxNozzleDiameter);
  ToolpathCommon::fillBrushes(settings, p.printedFirst,
                              [](const MetricsFDM::t_Brush &rec, char &o) { o = rec.printed_first ? 1 : 0; });
  p.alternateBrushes = settings.alternate_brushes;
  p.genTower = settings.gen_tower;
  p.skipEndTravel = settings.skip_end_travel;
  return p;
}

// Adds the optional trip to the park position, then the optional visit to the tower, and returns
// where the nozzle ends up; with neither, that is the unchanged start. All paths added here carry
// the old extruder, cur.extruder; the new one, childExtruder, matters just for the width of the
// brim.
CurrentPos ToolpathProcessor::placeChangeMoves(int slice, const t_LayerPtr &layer, const CurrentPos &from,
                                               const TravelData &td, const ClipperLib::Paths &towerOutline,
                                               int childExtruder, const std::set<int> &extruders, t_Box2i box,
                                               bool &towerStarted, int &towerUses, bool &brimMade)
{
  const t_LayerOrderParameters &m = m_Stages.ordering;
  const t_ShieldTowerParameters &tower = m_ShieldTower.parameters();
  CurrentPos cur = from;
  // Reads the layer's last path, so it may be called only after a path was added.
  auto lastState = [&layer, slice]() {
    const t_PathPtr &last = layer->m_Paths.back();
    return posAndTangentAt(slice, last, int(last->outline().size()) - 1, true);
  };
  bool fixedTravel = false;
  if (tower.towerAtLocation) {
    const v2i P = bed2part(box, tower.towerLocationMM);
    std::vector<v2i> pts;
    travelPath_core(slice, cur.pos, P, td, pts);
    orn_assert(pts.back() == P);
    layer->addPath(t_PathPtr(new Path(pts, e_Travel | e_SwapTravel, cur.extruder, -1, false)));
    cur = lastState();
    fixedTravel = true;
  }
  // An empty outline is also how orderLayer signals a slice that gets no tower although the
  // setting is on.
  if (!m.genTower || towerOutline.empty()) {
    return cur;
  }
  if (!towerStarted) {
    std::cerr << green << "starting tower at layer " << slice << gray << std::endl;
    towerStarted = true;
  }
  const v2i to(int(towerOutline.front().front().X), int(towerOutline.front().front().Y));
  std::vector<v2i> pts;
  travelPath_core(slice, cur.pos, to, td, pts);
  orn_assert(pts.back() == to);
  // One travel per change carries e_SwapTravel: the trip to the park position if there was one,
  // otherwise this one.
  layer->addPath(
      t_PathPtr(new Path(pts, fixedTravel ? e_Travel : (e_Travel | e_SwapTravel), cur.extruder, -1, false)));
  ClipperLib::Paths T;
  // towerUses is the number of earlier visits in this layer; it starts at 0 and is raised after
  // the paths are stored.
  computeTowerPaths(slice, towerOutline, towerUses, extruders, T);
  const float r = m_ShieldTower.towerSpeed(slice, T);
  std::vector<t_PathPtr> paths;
  PathTools::storeInPaths(T, paths, false, cur.extruder, e_Tower, 1.0f, r, m_ArcTolerance);
  if (slice == 0 && !brimMade) {
    // Loop k is offset by k widths of the new extruder's nozzle: a width of 8 and three contours
    // give offsets of 8, 16 and 24. The brim is added on the first visit of slice 0 alone.
    for (int k = 1; k <= tower.towerBrimNumContours; ++k) {
      ClipperLib::Paths loop;
      PathTools::pathoffset(towerOutline, float(k) * tower.nozzles.widthOf(childExtruder), loop,
                            ClipperLib::jtMiter, 0.25);
      PathTools::storeInPaths(loop, paths, true, cur.extruder, e_Tower, 1.0f, 1.0f, m_ArcTolerance);
    }
    brimMade = true;
  }
  for (const t_PathPtr &p : paths) {
    layer->addPath(p);
  }
  ++towerUses;
  return lastState();
}

ToolpathProcessor::t_LayerPtr
ToolpathProcessor::orderToolPaths(const SlicingPlan *plan, int slice, bool spiral, t_Box2i box,
                                  const std::set<int> &extruders, t_TreePtr tree,
                                  const ClipperLib::Paths &topCovers, const CurrentPos &from, CurrentPos &out,
                                  bool &towerStarted, std::vector<t_travel_call> &delayed)
{
  TravelData td;
  buildTravelData(tree, topCovers, td);
  t_LayerPtr layer =
      orderLayer(plan, slice, spiral, box, extruders, tree, td, from, out, towerStarted, delayed);
  // Comes after orderLayer because each queued travel was recorded with its index in the layer.
  processTravels(layer, td, delayed);
  return layer;
}

// With a pending list and no post-processors, the runs after the last extruder change are still in
// that list on return. The caller then has to pass them to assembleRuns before the travels are
// processed; out already tells where the slice will end.
ToolpathProcessor::t_LayerPtr
ToolpathProcessor::orderLayer(const SlicingPlan *plan, int slice, bool spiral, t_Box2i box,
                              const std::set<int> &extruders, t_TreePtr tree, const TravelData &td,
                              const CurrentPos &from, CurrentPos &out, bool &towerStarted,
                              std::vector<t_travel_call> &delayed, t_PendingRuns *pending)
{
  const t_LayerOrderParameters &m = m_Stages.ordering;
  const float w = m_MaxNozzleDiameter;
  CurrentPos cur = from;
  const t_slice_position &sp = plan->m_Slices[size_t(slice)];
  t_LayerPtr layer(new Layer(slice, plan->m_Slices.front().bottom, sp.bottom, sp.top));
  layer->m_Spiral = spiral;
  // A slice a curved plan raised above the part's box prints parts bent
  // down below it: a flat tower there would stand over nothing.
  const bool tower = m.genTower && slice < m_Stages.pipeline.partSlices;
  ClipperLib::Paths towerOutline;
  if (tower) {
    computeTowerOutline(extruders, box, towerOutline);
  }

  // Runs: (extruder, position among the root's children).
  std::vector<std::pair<int, int>> runs;
  std::map<int, std::vector<int>> printedFirst;
  std::set<int> layer_unique_extruders;
  for (size_t i = 0; i < tree->children.size(); ++i) {
    const t_TreePtr &C = tree->children[i];
    orn_assert(C->extruder > -1);
    if (isEmpty(C)) {
      continue;
    }
    const int b = C->brush;
    // A brush is skipped when its parity equals the slice's: slice 4 prints brushes 1 and 3, slice
    // 5 prints 0 and 2. Children without a brush (-1) are not affected.
    if (b != -1 && m.alternateBrushes && ((slice ^ b) % 2) == 0) {
      continue;
    }
    if (b != -1 && m.printedFirst.at(size_t(b)) != 0) {
      printedFirst[C->extruder].push_back(int(i));
    } else {
      runs.push_back(std::make_pair(C->extruder, int(i)));
      layer_unique_extruders.insert(C->extruder);
    }
  }
  // Odd slices run the extruders backwards, so a slice can begin with the extruder the previous
  // one ended on: with extruders 0 and 1 the sequence is 0, 1, then 1, 0, which saves a change
  // between the slices.
  std::sort(runs.begin(), runs.end());
  if (slice % 2 != 0) {
    std::reverse(runs.begin(), runs.end());
  }
  bool handledAny = false;
  int handled = 0;
  // Going from the back keeps the indices still to be visited valid, since insertions happen
  // behind k. Sorting has put equal extruders side by side, so remembering the last one handled is
  // enough to treat each once.
  for (int k = int(runs.size()) - 1; k >= 0; --k) {
    const int e = runs[size_t(k)].first;
    if (handledAny && e == handled) {
      continue;
    }
    handledAny = true;
    handled = e;
    auto it = printedFirst.find(e);
    if (it != printedFirst.end()) {
      for (int c : it->second) {
        runs.insert(runs.begin() + k + 1, std::make_pair(e, c));
      }
      printedFirst.erase(it);
    }
  }
  // What is left belongs to extruders without an ordinary run in this slice; it goes to the end,
  // in ascending order of extruder.
  for (const auto &pf : printedFirst) {
    for (int c : pf.second) {
      runs.push_back(std::make_pair(pf.first, c));
    }
  }

  // A squared length: a nozzle diameter of 8 gives 2048, a distance of about 5.7 diameters.
  CurrentPos::small_sq_distance_threshold = uint64_t(32.0 * double(w) * double(w));
  int swaps = 0, towerUses = 0;
  bool brimMade = false;
  // Runs are left pending only where nothing else writes into the layer in
  // between: what is pending is laid in before a change of extruder.
  const bool leavePending = pending != nullptr && m_PostProcessors.empty();
  // Orders a run into a pending record, from the nozzle's place to where
  // the run leaves it, and returns that place.
  auto leaveRun = [&](auto order) {
    t_PendingRun run;
    run.from = cur;
    t_IPathList unused;
    run.to = order(unused, &run);
    // Copied before the record is moved into the list, as run must not be relied on afterwards.
    const CurrentPos to = run.to;
    pending->push_back(std::move(run));
    return to;
  };
  auto flush = [&]() {
    if (leavePending && !pending->empty()) {
      assembleRuns(plan, layer, spiral, td, *pending, delayed);
    }
  };
  for (size_t e = 0; e < runs.size(); ++e) {
    const t_TreePtr &C = tree->children[size_t(runs[e].second)];
    orn_assert(C->extruder == runs[e].first);
    // An extruder of -1 means none is in use yet, so the very first run needs no change moves.
    if (C->extruder != cur.extruder && cur.extruder != -1) {
      ++swaps;
      flush();
      cur = placeChangeMoves(slice, layer, cur, td, towerOutline, C->extruder, extruders, box, towerStarted,
                             towerUses, brimMade);
    } else if (tower && e == 0 &&
               (extruders.size() == 1 || (towerStarted && layer_unique_extruders.size() == 1))) {
      // No change is needed here, but the tower must still grow by a layer, or it would be too low
      // at the next change. Testing for the first run limits this to one visit per layer.
      flush();
      cur = placeChangeMoves(slice, layer, cur, td, towerOutline, C->extruder, extruders, box, towerStarted,
                             towerUses, brimMade);
    }
    if (leavePending) {
      cur = leaveRun([&](t_IPathList &unused, t_PendingRun *run) {
        return orderToolPaths_recurse(layer, spiral, td, C, cur, unused, run);
      });
      continue;
    }
    t_IPathList ordered;
    orderToolPaths_recurse(layer, spiral, td, C, cur, ordered);
    // For runs of extruders 0, 0, 1 this is false, true, true.
    const bool lastOfExtruder = e + 1 == runs.size() || runs[e + 1].first != runs[e].first;
    // Each plug-in works on the list the one before it left. A failure just prints a warning, and
    // the paths are laid in as they then stand.
    for (auto &pp : m_PostProcessors) {
      const bool ok = pp.second->postProcess(int(e), layer->m_SliceId, layer->isSpiral(), lastOfExtruder,
                                             &cur, float(layer->zTopWorldSpace() - layer->thickness()),
                                             layer->thickness(), ordered);
      if (!ok) {
        std::cerr << yellow << "[warning]: plugin '" << pp.first->name() << "' failed to post-process layer "
                  << layer->m_SliceId << " on extruder " << e << gray << std::endl;
      }
    }
    cur = addToLayerAndTravel(plan, layer, cur, ordered, spiral, td, delayed);
    // A run may end on a path of its brush's infill extruder (gap fill laid
    // under a perimeter): the next run's change moves start from there.
  }
  // The root's own paths come last, after all its children, and are not shown to the
  // post-processors.
  if (leavePending) {
    cur = leaveRun([&](t_IPathList &unused, t_PendingRun *run) {
      return orderToolPaths_AddPaths(layer, spiral, td, tree, cur, unused, run);
    });
  } else {
    t_IPathList ordered;
    orderToolPaths_AddPaths(layer, spiral, td, tree, cur, ordered);
    cur = addToLayerAndTravel(plan, layer, cur, ordered, spiral, td, delayed);
  }
  out = cur;
  if (tower) {
    // A layer with several extruders must have visited the tower at least once, and a layer with
    // one extruder exactly once as soon as the tower has been started.
    orn_assert(!(layer_unique_extruders.size() > 1 && towerUses == 0));
    orn_assert(!(layer_unique_extruders.size() == 1 && towerUses != 1 && towerStarted));
    orn_assert(!(layer_unique_extruders.size() == 1 && towerUses != 0 && !towerStarted));
  }
  orn_assert(!(layer_unique_extruders.size() > 1 && swaps == 0));
  return layer;
}

// Finishes the open groups of each pending run, then lays the runs into the layer in list order
// and empties the list, so that no run is laid in twice.
void ToolpathProcessor::assembleRuns(const SlicingPlan *plan, const t_LayerPtr &layer, bool spiral,
                                     const TravelData &td, t_PendingRuns &runs,
                                     std::vector<t_travel_call> &delayed)
{
  for (t_PendingRun &run : runs) {
    for (const t_OpenGroup &g : run.groups) {
      orn_assert(g.first + g.count <= run.paths.size());
      const auto first = run.paths.begin() + std::ptrdiff_t(g.first);
      // The pass works on a copy that is written back over the same range, so it has to keep the
      // number of paths; extra ones would overwrite what follows the group.
      std::vector<t_PathPtr> group(first, first + std::ptrdiff_t(g.count));
      improveOpenOrderSecondPass(group, g.start);
      std::copy(group.begin(), group.end(), first);
    }
    t_IPathList ordered;
    ordered.reserve(run.paths.size());
    // addToLayerAndTravel takes the list type the post-processors work on, so the paths are copied
    // into it.
    for (const t_PathPtr &p : run.paths) {
      ordered.push_back(std::make_shared<Path>(*p));
    }
    // Later runs and change moves were planned from run.to; a different end here would leave a gap
    // between the nozzle and their start.
    const CurrentPos end = addToLayerAndTravel(plan, layer, run.from, ordered, spiral, td, delayed);
    // The second passes keep where each group ends: the run ends where the
    // ordering said.
    orn_assert(end.pos == run.to.pos && end.extruder == run.to.extruder);
  }
  runs.clear();
}

// Joins each path to the previous one by a short link or a queued travel and returns the final
// position; an empty list returns from unchanged.
CurrentPos ToolpathProcessor::addToLayerAndTravel(const SlicingPlan *plan, const t_LayerPtr &layer,
                                                  const CurrentPos &from, const t_IPathList &ordered,
                                                  bool spiral, const TravelData &td,
                                                  std::vector<t_travel_call> &delayed)
{
  const int slice = layer->m_SliceId;
  const uint64_t linkLimit = uint64_t(4.0 * double(m_MaxNozzleDiameter));
  // Links carry the tool of the path they lead to or close.
  auto link = [&layer](const v2i &a, const v2i &b, PathType type, int tool) {
    layer->addPath(t_PathPtr(new Path(std::vector<v2i>{a, b}, type, tool, -1, false)));
  };
  CurrentPos ret = from;
  for (const std::shared_ptr<BrivoInterface::IPath> &ip : ordered) {
    t_PathPtr p(new Path(*ip));
    const v2i start = determinePathStart(p, spiral, td);
    // Widened to 64 bits because the square of a difference above 46340 no longer fits into 32.
    const int64_t dx = int64_t(start.x) - ret.pos.x, dy = int64_t(start.y) - ret.pos.y;
    if (uint64_t(dx * dx + dy * dy) < linkLimit) {
      // Within the slice a short link never retracts. Arriving from another slice, it leaves
      // retraction open if the last path was a perimeter.
      const PathType type = ret.slice == slice
                                ? (e_Travel | e_NoRetract)
                                : ((ret.type & e_Perimeter) != 0 ? e_Travel : (e_Travel | e_NoRetract));
      link(ret.pos, start, type, p->getTool());
    } else {
      // Read before the path is added, so it is the index the new travel will occupy and under
      // which it is queued.
      const int idx = layer->getNumPaths();
      layer->addPath(travelPath_delayed(slice, ret, start, PathType(p->m_PathType), p->getTool(),
                                        shouldRetract, delayed, idx));
      orn_assert(idx < layer->getNumPaths());
    }
    // The chosen start can differ from the outline's first point; this link bridges the two.
    if (!(start == p->outline().front())) {
      link(start, p->outline().front(), e_Travel | e_NoRetract, p->getTool());
    }
    layer->addPath(p);
    ret = posAndTangentAt(slice, p, int(p->outline().size()) - 1, true);
    // A perimeter is closed with a priming move from its last point back to the start. The
    // position is moved there too, otherwise the next travel would begin at the wrong end of that
    // move.
    if ((p->m_PathType & e_Perimeter) != 0) {
      link(p->outline().back(), start, e_Travel | e_Prime, p->getTool());
      ret.pos = start;
    }
  }
  return ret;
}
