// The toolpath processor's pipeline: start, the stage table and the
// stepping through it, progress, timings, done, and the precondition checks.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"
#include "LibOrn/System/Time.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathSimplify.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/CurvedSlicing.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Memory::Pointer::AutoPtr;

namespace {

long long nowMS()
{
  return LibOrn::System::Time::milliseconds();
}

// The structure's own progress once it exists; else the slice counter.
float supportProgress(const AutoPtr<SupportStructure> &s, const ToolpathProcessor::Step &st)
{
  return s.isNull() ? float(st.layer) / float(std::max(1, st.num_slices)) : s->progress();
}

// Lets go of the regions of the nodes below the perimeter nodes (shells
// left after a split, covers, gaps, infill): they were the slice's working
// regions.  The later stages read the regions of the groups and of their
// perimeter nodes only (footprints of brims, rafts and supports, shields,
// spirals).
void releaseInnerSurfaces(const ToolpathProcessor::t_TreePtr &node, int depth)
{
  if (depth > 2) {
    ClipperLib::Paths().swap(node->surface);
    ClipperLib::Paths().swap(node->fallback_surface);
  }
  for (const ToolpathProcessor::t_TreePtr &child : node->children) {
    releaseInnerSurfaces(child, depth + 1);
  }
}

} // namespace

bool isEmpty(const AutoPtr<ToolPathTree> &node)
{
  if (!node->paths.empty()) {
    return false;
  }
  for (const AutoPtr<ToolPathTree> &c : node->children) {
    if (!isEmpty(c)) {
      return false;
    }
  }
  return true;
}

void debugPrintTree(const AutoPtr<ToolPathTree> &node, int depth)
{
  if (node.isNull()) {
    return;
  }
  const std::string dashes(size_t(std::max(0, depth)), '-');
  std::cerr << dashes << "node type: " << uint32_t(node->type) << "\n";
  std::cerr << dashes << "num paths: " << node->paths.size() << "\n";
  std::cerr << dashes << "num children: " << node->children.size() << "\n";
  for (size_t j = 0; j < node->children.size(); ++j) {
    std::cerr << dashes << "child[" << j << "]\n";
    debugPrintTree(node->children[j], depth + 1);
  }
}

ToolpathProcessor::ToolpathProcessor(MetricsFDM *metrics, AutoPtr<SupportStructure> externalSupports,
                                     AutoPtr<SupportStructure> internalSupports, AutoPtr<Cavity> cavity)
    : m_Metrics(metrics), m_ExternalSupports(externalSupports), m_InternalSupports(internalSupports),
      m_Cavity(cavity), m_InfillerFactory(builtinInfillerFactory)
{
}

ToolpathProcessor::~ToolpathProcessor() {}

t_PipelineParameters pipelineParameters(const MetricsFDM &settings)
{
  t_PipelineParameters p;
  p.thinFeatures = settings.process_thin_features;
  p.avoidTopCovers = settings.travel_avoid_top_covers;
  p.genShield = settings.gen_shield;
  p.genTower = settings.gen_tower;
  p.addBrim = settings.add_brim;
  p.autoSpiralize = settings.auto_spiralize;
  p.addRaft = settings.add_raft;
  p.raftExtruder = settings.raft_extruder;
  p.mixing = settings.mixingWillBeUsed();
  p.curvedSlicing = settings.curved_slicing;
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.nozzles = nozzlesOf(settings);
  return p;
}

namespace {

// The plan's slices less those a curved plan raised above the part's box.
int slicesOverThePart(const SlicingPlan &plan)
{
  const CurvedSlicingPlan *curved = dynamic_cast<const CurvedSlicingPlan *>(&plan);
  const int raised = curved != nullptr ? std::max(0, std::min(curved->m_RaisedSlices, plan.numSlices())) : 0;
  return plan.numSlices() - raised;
}

} // namespace

t_StageParameters stageParameters(const MetricsFDM &settings, int supportExtruder, float maxNozzleDiameter)
{
  t_StageParameters p;
  p.pipeline = pipelineParameters(settings);
  p.slice = sliceParameters(settings);
  p.covers = coverParameters(settings, supportExtruder);
  p.bridgesIroning = bridgeIroningParameters(settings);
  p.thin = thinParameters(settings);
  p.singlePath = singlePathParameters(settings);
  p.infill = infillParameters(settings);
  p.ordering = layerOrderParameters(settings, maxNozzleDiameter);
  return p;
}

void ToolpathProcessor::setupPasses(const SlicingPlan &plan, const std::set<int> &brushes)
{
  m_BrushLayers = brushLayerTable(*m_Metrics, plan, brushes);
  m_Stages = stageParameters(*m_Metrics, m_SupportExtruder, m_MaxNozzleDiameter);
  m_Stages.pipeline.partSlices = slicesOverThePart(plan);
  m_ShieldTower =
      ShieldTowerBuilder(shieldTowerParameters(*m_Metrics, plan, m_ArcTolerance, m_MaxNozzleDiameter));
  m_BrimRaft = BrimRaftBuilder(brimRaftParameters(*m_Metrics, m_ArcTolerance));
  m_Spiral = SpiralLayers(spiralParameters(*m_Metrics));
  m_Travel = TravelPlanner(travelParameters(*m_Metrics, plan, m_MaxNozzleDiameter, m_RouterExpansionLimit));
  m_Seams = SeamPlacer(seamParameters(*m_Metrics));
}

void ToolpathProcessor::offsetBrushContours(t_SliceArray &slices)
{
  for (int i = 0; i < int(slices.size()); ++i) {
    for (auto &bp : slices[i]) {
      const t_BrushLayer &values = m_BrushLayers[size_t(i)].at(bp.first);
      if (!values.offsetContours) {
        continue;
      }
      const double d = values.contourOffset;
      ClipperLib::ClipperOffset co(2.0, 0.25);
      co.AddPaths(bp.second, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths out;
      co.Execute(out, d);
      ClipperLib::CleanPolygons(out, 1.415);
      bp.second.swap(out);
    }
  }
}

ToolpathProcessor::Step *ToolpathProcessor::start(t_SliceArray &slices, const t_Box3f &processingBox,
                                                  const t_Box3f &tightBox, const SlicingPlan *plan)
{
  m_Layers.clear();
  const int n = int(slices.size());
  if (n > plan->numSlices()) {
    throw LibOrn::Errors::Fatal("[ToolpathProcessor] %d slices of contours for a plan of %d slices", n,
                                plan->numSlices());
  }
  std::set<int> brushes, extruders;
  m_ContoursBox = t_Box2i();
  for (int i = 0; i < n; ++i) {
    for (const auto &bp : slices[i]) {
      if (bp.first < 0 || bp.first >= MetricsFDM::c_NumBrushes) {
        throw LibOrn::Errors::Fatal("[ToolpathProcessor] slice %d holds contours of brush %d, outside 0..%d",
                                    i, bp.first, MetricsFDM::c_NumBrushes - 1);
      }
      brushes.insert(bp.first);
      const MetricsFDM::t_Brush &rec = ToolpathCommon::brushRecord(m_Metrics, bp.first);
      extruders.insert(rec.extruder);
      extruders.insert(rec.infill_extruder);
      for (const ClipperLib::Path &p : bp.second) {
        for (const ClipperLib::IntPoint &q : p) {
          m_ContoursBox.addPoint(v2i(int(q.X), int(q.Y)));
        }
      }
    }
  }
  m_ArcTolerance = std::max(1.414, double(m_Metrics->xy_max_deviation_mm) / double(m_Metrics->xy_mm_per_int));
  m_MaxNozzleDiameter = 0.0f;
  for (int e : extruders) {
    m_MaxNozzleDiameter = std::max(m_MaxNozzleDiameter, m_Metrics->getNozzleDiameterFP_f(e));
  }
  const v2f origin(processingBox.mins.x, processingBox.mins.y);
  if (!m_Cavity.isNull()) {
    m_Cavity->setMetrics(m_Metrics);
    m_Cavity->setNumSlices(n);
  }
  for (const AutoPtr<SupportStructure> &s : {m_ExternalSupports, m_InternalSupports}) {
    if (!s.isNull()) {
      s->setMetrics(m_Metrics);
      s->setNumSlices(n);
      s->setWorldSpace(origin);
      s->setArcTolerance(m_ArcTolerance);
    }
  }
  // A cavity collects each slice's region into a store of that slice's own,
  // so slices may hand theirs in side by side.
  m_RunThreads = m_Threads > 0 ? m_Threads : LibOrn::System::Parallel::defaultThreads();
  setupInfillers(brushes, n, processingBox, tightBox, plan, m_RunThreads);
  setupPostProcessors();
  // The settings as the run reads them, once everything that is handed the
  // settings object has been set up.
  setupPasses(*plan, brushes);
  offsetBrushContours(slices);
  m_WorldOrigin = origin;
  m_Spiral.begin(n);
  m_Seams.begin();

  Step *st = new Step();
  st->plan = plan;
  st->slices = &slices;
  st->num_slices = n;
  st->covers.resize(size_t(n));
  st->ironingSurfaces.resize(size_t(n));
  st->supportSurfaces.allocate(uint32_t(n));
  st->trueSurfaces.allocate(uint32_t(n));
  st->topCovers.resize(size_t(n));
  st->trees.allocate(uint32_t(n));
  st->box = m_ContoursBox;
  st->extruders = extruders;
  st->origin = origin;
  st->tightBox = tightBox;
  st->processingBox = processingBox;
  return st;
}

const std::vector<t_ToolpathStage> &ToolpathProcessor::stageTable()
{
  typedef t_ToolpathStage S;
  typedef ToolpathProcessor TP;
  typedef Step St;
  // The timing lines of done() name these stages; the support stages keep
  // their clock in the support structures.
  static const std::vector<S> s_Table = {
      {"ironing", "ironing", S::e_EachSlice,
       [](TP &tp, St &st, int i) {
         tp.computeIroningSurfaces(st.plan, i, *st.slices, st.ironingSurfaces[size_t(i)]);
       },
       nullptr, nullptr, nullptr},
      {"thin features", "thin features", S::e_EachSlice,
       [](TP &tp, St &st, int i) { tp.processThinFeatures(i, (*st.slices)[i]); }, nullptr,
       [](const TP &tp) { return tp.m_Stages.pipeline.thinFeatures; }, nullptr},
      {"covers", "covers", S::e_EachSlice,
       [](TP &tp, St &st, int i) { tp.computeCovers(st.plan, i, *st.slices, st.covers[size_t(i)]); }, nullptr,
       nullptr, nullptr},
      {"support surfaces", "support surfaces", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.computeSupportSurfaces(*st.slices, st.supportSurfaces);
         return true;
       },
       nullptr, nullptr},
      {"top covers", "covers", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.computeTopCovers(*st.slices, st.topCovers);
         return true;
       },
       [](const TP &tp) { return tp.m_Stages.pipeline.avoidTopCovers; }, nullptr},
      {"toolpaths", "toolpaths", S::e_EachSlice, [](TP &tp, St &st, int i) { tp.stageToolpaths(&st, i); },
       nullptr, nullptr, nullptr},
      {"cavity", "cavity", S::e_WholeRun, nullptr, [](TP &tp, St &st) { return tp.stageCavity(&st); },
       nullptr,
       // Two passes over the slices.
       [](const TP &, const St &st) { return float(st.layer) / (2.0f * float(std::max(1, st.num_slices))); }},
      {"inner support surfaces", "inner support surfaces", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.computeTrueSurfaces(st.trees, st.trueSurfaces);
         return true;
       },
       [](const TP &tp) {
         const bool ext = !tp.m_ExternalSupports.isNull() && tp.m_ExternalSupports->inside();
         return ext || (!tp.m_InternalSupports.isNull() && tp.m_InternalSupports->inside());
       },
       nullptr},
      {"external supports", "external supports", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) { return tp.stageSupports(&st, tp.m_ExternalSupports); }, nullptr,
       [](const TP &tp, const St &st) { return supportProgress(tp.m_ExternalSupports, st); }},
      {"internal supports", "internal supports", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) { return tp.stageSupports(&st, tp.m_InternalSupports); }, nullptr,
       [](const TP &tp, const St &st) { return supportProgress(tp.m_InternalSupports, st); }},
      {"shield", "shield", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.generateShield(st.plan, st.trees, st.shieldFootprint);
         if (tp.m_Stages.pipeline.curvedSlicing) {
           trimShieldAbovePrint(st.trees, tp.m_Stages.pipeline.partSlices);
         }
         return true;
       },
       [](const TP &tp) { return tp.m_Stages.pipeline.genShield; }, nullptr},
      {"brim", "brim", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.stageBrim(&st);
         return true;
       },
       [](const TP &tp) { return tp.m_Stages.pipeline.addBrim; }, nullptr},
      // Without automatic spiralizing no slice is spiral: the footprints it
      // compares are not needed.
      {"spiralize", "spiralize", S::e_SlicesUpwards, [](TP &tp, St &st, int i) { tp.stageSpiralize(&st, i); },
       nullptr, [](const TP &tp) { return tp.m_Stages.pipeline.autoSpiralize; }, nullptr},
      {"ordering", "ordering", S::e_SlicesDownwards, nullptr, nullptr, nullptr,
       [](const TP &, const St &st) { return 1.0f - float(st.layer) / float(std::max(1, st.num_slices)); },
       [](TP &tp, St &st, int top, int count) { tp.stageOrderingBatch(&st, top, count); }},
      {"raft", "raft", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         orn_assert(tp.m_Stages.pipeline.raftExtruder > -1);
         if (tp.m_Stages.pipeline.addRaft) {
           tp.stageRaft(&st);
         }
         return true;
       },
       nullptr, nullptr},
      {"finalizing", "finalizing", S::e_WholeRun, nullptr,
       [](TP &tp, St &st) {
         tp.stageFinalizing(&st);
         return true;
       },
       nullptr, nullptr},
  };
  return s_Table;
}

int ToolpathProcessor::Step::timing(const std::string &stageName) const
{
  const auto it = timings.find(stageName);
  return it == timings.end() ? 0 : it->second;
}

int ToolpathProcessor::numProcessingSteps(Step *) const
{
  return int(stageTable().size());
}

bool ToolpathProcessor::step(Step *st)
{
  const int end = int(stageTable().size());
  if (st->stage >= end) {
    return true;
  }
  try {
    if (st->num_slices == 0) {
      st->stage = end;
    } else {
      stepStage(st);
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    m_Error = true;
    m_ErrorMessage = e.message();
    st->stage = end;
    throw;
  }
  return st->stage >= end;
}

void ToolpathProcessor::stepStage(Step *st)
{
  const t_ToolpathStage &stage = stageTable()[size_t(st->stage)];
  if (stage.condition != nullptr && !stage.condition(*this)) {
    finishStage(st, true);
    return;
  }
  if (st->stageStart < 0) {
    st->stageStart = nowMS();
  }
  if (!stage.perSlice()) {
    if (stage.runWork(*this, *st)) {
      finishStage(st, false);
    }
    return;
  }
  const bool down = stage.scope == t_ToolpathStage::e_SlicesDownwards;
  const int left = down ? st->layer + 1 : st->num_slices - st->layer;
  // A few slices per thread and step: enough to even out slices of unequal
  // cost, few enough for the progress to move.
  const int batch = m_RunThreads > 1 ? 4 * m_RunThreads : 1;
  int count = 1;
  if (stage.batchWork != nullptr) {
    count = std::min(left, batch);
    stage.batchWork(*this, *st, st->layer, count);
  } else if (stage.scope == t_ToolpathStage::e_EachSlice) {
    count = std::min(left, batch);
    const int first = st->layer;
    LibOrn::System::Parallel::forEach(
        count, m_RunThreads, [this, st, &stage, first](int k) { stage.sliceWork(*this, *st, first + k); });
  } else {
    stage.sliceWork(*this, *st, st->layer);
  }
  st->layer += down ? -count : count;
  if (down ? st->layer < 0 : st->layer >= st->num_slices) {
    finishStage(st, false);
  }
}

void ToolpathProcessor::finishStage(Step *st, bool skipped)
{
  const std::vector<t_ToolpathStage> &table = stageTable();
  const t_ToolpathStage &stage = table[size_t(st->stage)];
  if (!skipped) {
    st->timings[stage.name] = int(nowMS() - st->stageStart);
  }
  st->stageStart = -1;
  ++st->stage;
  // An upward stage hands over at slice 0, a downward one with every slice
  // done (which the whole-run stages after the ordering report as their
  // progress); a whole-run stage leaves the counter as it found it.
  if (stage.perSlice()) {
    st->layer = stage.scope == t_ToolpathStage::e_SlicesDownwards ? st->num_slices : 0;
  }
  if (st->stage < int(table.size()) && table[size_t(st->stage)].scope == t_ToolpathStage::e_SlicesDownwards) {
    st->layer = st->num_slices - 1;
  }
}

void ToolpathProcessor::stageToolpaths(Step *st, int i)
{
  t_BrushPaths &contours = (*st->slices)[i];
  const HeldSliceContext held(*this, st->plan, i, st->box, contours);
  st->trees[i] = processSlice(held.context(), contours, st->covers[size_t(i)], st->ironingSurfaces[size_t(i)],
                              st->supportSurfaces[i]);
  // Only this slice's processing reads its covers and ironing surfaces:
  // they make room for the trees of the slices still to come.
  t_BrushPaths().swap(st->covers[size_t(i)]);
  t_BrushPaths().swap(st->ironingSurfaces[size_t(i)]);
  if (!st->trees[i].isNull()) {
    releaseInnerSurfaces(st->trees[i], 0);
  }
}

void ToolpathProcessor::stageOrderingBatch(Step *st, int top, int count)
{
  struct t_Ordered
  {
    bool spiral = false;
    TravelData td;
    t_LayerPtr layer;
    std::vector<t_travel_call> delayed;
    t_PendingRuns pending;
  };
  std::vector<t_Ordered> batch(static_cast<size_t>(count));
  // Paths are simplified before the seams, which are then placed on
  // vertices that are printed; idle passes at the ends of infill paths are
  // left to the travels.
  const t_SimplifyLimits &limits = m_Stages.ordering.simplify;
  std::vector<SeamPlacer::t_Supported> supported(static_cast<size_t>(count));
  const bool seamField = m_Seams.seamFieldPainted();
  for (int k = 0; k < count; ++k) {
    batch[size_t(k)].spiral = m_Spiral.isSpiral(top - k);
  }
  LibOrn::System::Parallel::forEach(count, m_RunThreads, [&, st, top](int k) {
    const int i = top - k;
    trimTreeIdleEnds(st->trees[i]);
    simplifyTreePaths(st->trees[i], limits);
    supported[size_t(k)] =
        m_Seams.supportedVertices(batch[size_t(k)].spiral || seamField, st->trees[i], st->supportSurfaces[i]);
  });
  // Each slice's seams follow those of the slice above; the obstacles are
  // built from the perimeters as the seams leave them.
  for (int k = 0; k < count; ++k) {
    const int i = top - k;
    m_Seams.placeSeams(i, batch[size_t(k)].spiral, st->origin, st->plan->m_Slices[size_t(i)].bottom,
                       st->trees[i], supported[size_t(k)]);
  }
  LibOrn::System::Parallel::forEach(count, m_RunThreads, [this, st, top, &batch](int k) {
    buildTravelData(st->trees[top - k], st->topCovers[size_t(top - k)], batch[size_t(k)].td);
  });
  // Each layer starts where the one printed after it (ordered before it)
  // left the nozzle.
  for (int k = 0; k < count; ++k) {
    const int i = top - k;
    t_Ordered &o = batch[size_t(k)];
    CurrentPos next;
    o.layer = orderLayer(st->plan, i, o.spiral, st->box, st->extruders, st->trees[i], o.td, st->position,
                         next, st->travelFlag, o.delayed, &o.pending);
    st->position = next;
  }
  // What the ordering left pending, then the travels it put off, layer by
  // layer side by side.
  // A slice's tree and surfaces are not read once its layer is ordered,
  // except by the raft, which looks at the lowest slices' footprints: they
  // go with the travel data, so that the layers of the whole print never
  // sit in memory twice over.
  const bool keepTrees = m_Stages.pipeline.addRaft;
  LibOrn::System::Parallel::forEach(count, m_RunThreads, [this, st, top, &batch, keepTrees](int k) {
    t_Ordered &o = batch[size_t(k)];
    assembleRuns(st->plan, o.layer, o.spiral, o.td, o.pending, o.delayed);
    processTravels(o.layer, o.td, o.delayed);
    o.td = TravelData();
    if (!keepTrees) {
      const size_t i = size_t(top - k);
      st->trees[uint32_t(i)] = nullptr;
      ClipperLib::Paths().swap(st->topCovers[i]);
      ClipperLib::Paths().swap(st->supportSurfaces[i]);
    }
  });
  for (t_Ordered &o : batch) {
    const t_LayerPtr &layer = o.layer;
    if (m_Stages.ordering.skipEndTravel && m_Layers.empty() && !layer->m_Paths.empty() &&
        layer->m_Paths.front()->isTravel()) {
      layer->removePath(0);
    }
    if (!layer->m_Paths.empty()) {
      m_Layers.push_back(layer);
    }
  }
}

namespace {

// The prime tower's footprint when the run prints one (and, with
// besidePartOnly, only where no shield stands between it and the part),
// else empty.
ClipperLib::Paths towerFootprint(const ToolpathProcessor &tp, const ToolpathProcessor::Step &st,
                                 bool besidePartOnly)
{
  ClipperLib::Paths T;
  if (tp.m_Stages.pipeline.genTower && !(besidePartOnly && tp.m_Stages.pipeline.genShield)) {
    tp.computeTowerFootprint(st.extruders, st.box, T);
  }
  return T;
}

} // namespace

void ToolpathProcessor::stageBrim(Step *st)
{
  // The shield's loops clip the brim, so it rings the part alone: the tower
  // keeps the brim loops of its own.
  m_BrimRaft.addBrim(st->trees, st->num_slices, towerFootprint(*this, *st, true), st->shieldFootprint);
}

void ToolpathProcessor::stageRaft(Step *st)
{
  // The tower stands on the raft whether a shield surrounds the part or not:
  // its first layer is printed at the part's first height.
  m_BrimRaft.addRaftLayers(st->plan, st->trees, st->num_slices, towerFootprint(*this, *st, false), m_Layers);
}

void ToolpathProcessor::stageFinalizing(Step *st)
{
  std::reverse(m_Layers.begin(), m_Layers.end());
  for (t_LayerPtr &l : m_Layers) {
    l->reversePaths();
  }
  assignExtruders();
  if (m_Stages.pipeline.mixing) {
    colourMixingPass(st);
  }
  if (m_Stages.pipeline.curvedSlicing) {
    if (m_CurvedHeightField == nullptr) {
      throw LibOrn::Errors::Fatal(
          "[ToolpathProcessor] curved slicing needs the height field of a curved slicing "
          "plan, and the run has none");
    }
    curvedSlicingPass(*m_CurvedHeightField, st->processingBox);
    settleCurvedLayersOnBed();
  }
}

void ToolpathProcessor::done(Step **st)
{
  if (*st != nullptr) {
    // The order users are used to, not the pipeline's.
    static const char *const c_Reported[] = {"thin features", "covers",    "support surfaces", "top covers",
                                             "shield",        "toolpaths", "ordering"};
    for (const char *name : c_Reported) {
      std::string label = std::string("[") + name;
      label.resize(17, ' ');
      std::cout << label << "] " << (*st)->timing(name) << " msec." << std::endl;
    }
  }
  for (const std::unique_ptr<t_InfillerSet> &set : m_InfillerSets) {
    for (auto *map : {&set->main, &set->fallback}) {
      for (auto &bi : *map) {
        bi.second->terminateInfill(bi.first);
      }
    }
  }
  m_InfillerSets.clear();
  m_FreeInfillerSets.clear();
  delete *st;
  *st = nullptr;
}

void ToolpathProcessor::run(t_SliceArray &slices, const t_Box3f &processingBox, const t_Box3f &tightBox,
                            const SlicingPlan *plan)
{
  LibOrn::System::Time::Timer timer("complete production");
  Step *st = start(slices, processingBox, tightBox, plan);
  int shown = -1;
  try {
    bool finished = false;
    while (!finished) {
      if (st->stage != shown) {
        shown = st->stage;
        std::cout << "[toolpaths] " << currentProcessStepDescription(st) << std::endl;
      }
      finished = step(st);
    }
  } catch (...) {
    done(&st);
    throw;
  }
  done(&st);
}

std::string ToolpathProcessor::currentProcessStepDescription(Step *st) const
{
  const std::vector<t_ToolpathStage> &table = stageTable();
  if (st->stage < 0 || st->stage > int(table.size())) {
    return "";
  }
  return st->stage == int(table.size()) ? "done" : table[size_t(st->stage)].description;
}

float ToolpathProcessor::currentProcessStepProgress(Step *st) const
{
  const std::vector<t_ToolpathStage> &table = stageTable();
  if (st->stage >= 0 && st->stage < int(table.size()) && table[size_t(st->stage)].progress != nullptr) {
    return table[size_t(st->stage)].progress(*this, *st);
  }
  return float(st->layer) / float(std::max(1, st->num_slices));
}

std::string ToolpathProcessor::applyPreconditions(MetricsFDM *m)
{
  if (m->enable_min_layer_time) {
    if (m->min_layer_time_method == 1 && !m->gen_shield) {
      std::cerr << yellow << "[warning] auto-enabling shield and overriding parameters for minimum layer time"
                << gray << std::endl;
      m->gen_shield = true;
      m->shield_distance_to_part_mm = 2.0f;
      m->shield_num_contours = 1;
      m->shield_brim_num_contours = 3;
    } else if (m->min_layer_time_method == 0 && !m->gen_tower) {
      std::cerr << yellow << "[warning] auto-enabling tower and overriding parameters for minimum layer time"
                << gray << std::endl;
      m->gen_tower = true;
    }
  }
  return "";
}

std::string ToolpathProcessor::checkPreconditions(const MetricsFDM *m)
{
  if (!m->mixingWillBeUsed()) {
    return "";
  }
  if (m->enable_min_layer_time) {
    return "Cannot use minimum printing time per layer with color mixing ('enable_min_layer_time' parameter)";
  }
  if (!m->gen_shield) {
    return "Shield creation must be enabled when using color mixing ('gen_shield' parameter)";
  }
  if (m->gen_tower) {
    return "Cannot use a tower with color mixing ('gen_tower' parameter)";
  }
  return "";
}
