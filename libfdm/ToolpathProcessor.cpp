// The toolpath processor's pipeline: start, the stage machine of step,
// progress, timings, done, and the precondition checks.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Memory::Pointer::AutoPtr;

namespace {

const char *const c_StageTexts[17] = {"ironing",
                                      "thin features",
                                      "covers",
                                      "support surfaces",
                                      "covers",
                                      "toolpaths",
                                      "cavity",
                                      "inner support surfaces",
                                      "external supports",
                                      "internal supports",
                                      "shield",
                                      "brim",
                                      "spiralize",
                                      "ordering",
                                      "raft",
                                      "finalizing",
                                      "done"};

long long nowMS() { return LibOrn::System::Time::milliseconds(); }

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

void ToolpathProcessor::offsetBrushContours(t_SliceArray &slices, const SlicingPlan *plan)
{
  const float xy = m_Metrics->xy_mm_per_int;
  for (int i = 0; i < int(slices.size()); ++i) {
    for (auto &bp : slices[i]) {
      const int b = bp.first;
      const std::string key = ToolpathCommon::brushKey("contour_offset_mm_", b);
      AutoPtr<EnumerableSettings::t_setting_nfo> rec = m_Metrics->getSetting(key);
      orn_assert(!rec.isNull());
      const bool perLayer = !rec->key_values.empty() || !rec->key_ratios.empty();
      if (ToolpathCommon::brushRecord(m_Metrics, b).contour_offset_mm == 0.0f && !perLayer) {
        continue;
      }
      const t_slice_position &sp = plan->m_Slices[size_t(i)];
      const double d = EnumerableSettings::valueAtHeight((sp.bottom + sp.top) * 0.5, rec) / double(xy);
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
        throw LibOrn::Errors::Fatal("[ToolpathProcessor] slice %d holds contours of brush %d, outside 0..%d", i,
                                    bp.first, MetricsFDM::c_NumBrushes - 1);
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
  offsetBrushContours(slices, plan);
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
  setupInfillers(brushes, n, processingBox, tightBox, plan);
  setupPostProcessors();
  m_WorldOrigin = origin;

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
  st->stageStart = nowMS();
  return st;
}

bool ToolpathProcessor::step(Step *st)
{
  if (st->stage >= 16) {
    return true;
  }
  try {
    if (st->num_slices == 0) {
      st->stage = 16;
    } else {
      stepStage(st);
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    m_Error = true;
    m_ErrorMessage = e.message();
    st->stage = 16;
    throw;
  }
  return st->stage >= 16;
}

void ToolpathProcessor::stepStage(Step *st)
{
  const int n = st->num_slices;
  // Ends a per-slice stage after its last slice.
  auto advance = [st, n](int next) {
    if (++st->layer >= n) {
      st->layer = 0;
      st->stage = next;
      return true;
    }
    return false;
  };
  switch (st->stage) {
  case 0:
    computeIroningSurfaces(st->plan, st->layer, *st->slices, st->ironingSurfaces[size_t(st->layer)]);
    if (advance(1)) {
      st->stageStart = nowMS();
    }
    break;
  case 1:
    if (!m_Metrics->process_thin_features) {
      st->stage = 2;
      st->stageStart = nowMS();
      break;
    }
    processThinFeatures(st->layer, (*st->slices)[st->layer]);
    if (advance(2)) {
      st->timings[0] = int(nowMS() - st->stageStart);
      st->stageStart = nowMS();
    }
    break;
  case 2:
    computeCovers(st->plan, st->layer, *st->slices, st->covers[size_t(st->layer)]);
    if (advance(3)) {
      st->timings[1] = int(nowMS() - st->stageStart);
    }
    break;
  case 3: {
    const long long t = nowMS();
    computeSupportSurfaces(*st->slices, st->supportSurfaces);
    st->timings[2] = int(nowMS() - t);
    st->stage = 4;
    break;
  }
  case 4: {
    const long long t = nowMS();
    if (m_Metrics->travel_avoid_top_covers) {
      computeTopCovers(*st->slices, st->topCovers);
    }
    st->timings[3] = int(nowMS() - t);
    st->stage = 5;
    st->stageStart = nowMS();
    break;
  }
  case 5:
    stageToolpaths(st);
    if (advance(6)) {
      st->timings[4] = int(nowMS() - st->stageStart);
    }
    break;
  case 6:
    stageCavity(st);
    break;
  case 7: {
    const bool ext = !m_ExternalSupports.isNull() && m_ExternalSupports->inside();
    const bool in = !ext && !m_InternalSupports.isNull() && m_InternalSupports->inside();
    if (ext || in) {
      computeTrueSurfaces(st->trees, st->trueSurfaces);
    }
    st->stage = 8;
    break;
  }
  case 8:
    stageSupports(st, m_ExternalSupports);
    break;
  case 9:
    stageSupports(st, m_InternalSupports);
    break;
  case 10: {
    const long long t = nowMS();
    if (m_Metrics->gen_shield) {
      generateShield(st->plan, st->trees, st->shieldFootprint);
    }
    st->timings[5] = int(nowMS() - t);
    st->stage = 11;
    break;
  }
  case 11:
    if (m_Metrics->add_brim) {
      stageBrim(st);
    }
    st->stage = 12;
    break;
  case 12:
    stageSpiralize(st);
    if (advance(13)) {
      st->layer = n - 1;
      st->stageStart = nowMS();
    }
    break;
  case 13:
    stageOrdering(st);
    if (--st->layer < 0) {
      st->timings[6] = int(nowMS() - st->stageStart);
      st->layer = n;
      st->stage = 14;
    }
    break;
  case 14:
    orn_assert(m_Metrics->raft_extruder > -1);
    if (m_Metrics->add_raft) {
      stageRaft(st);
    }
    st->stage = 15;
    break;
  case 15:
    stageFinalizing(st);
    st->stage = 16;
    break;
  default:
    st->stage = 16;
    break;
  }
}

void ToolpathProcessor::stageToolpaths(Step *st)
{
  const int i = st->layer;
  const t_slice_position &sp = st->plan->m_Slices[size_t(i)];
  m_SliceBottomZ = sp.bottom;
  m_SliceThickness = sp.top - sp.bottom;
  m_SliceCenterZ = (sp.bottom + sp.top) * 0.5;
  t_BrushPaths &contours = (*st->slices)[i];
  for (const auto &bp : contours) {
    const int b = bp.first;
    for (auto *map : {&m_InfillersPerBrush, &m_FallbackInfillersPerBrush}) {
      auto it = map->find(b);
      if (it != map->end()) {
        it->second->prepareInfillForSlice(i, st->box, float(m_SliceBottomZ), m_SliceThickness, b);
      }
    }
    m_NumShellsPerBrush[b] = float(ToolpathCommon::brushAtHeight(m_Metrics, "num_shells_", b, m_SliceCenterZ));
  }
  st->trees[i] = processSlice(i, contours, st->covers[size_t(i)], st->ironingSurfaces[size_t(i)],
                              st->supportSurfaces[i]);
}

void ToolpathProcessor::stageOrdering(Step *st)
{
  const int i = st->layer;
  const bool spiral = st->spiralized.empty() ? false : bool(st->spiralized[size_t(i)]);
  std::vector<v2i> zippers;
  determinePerimeterZippers(i, spiral, st->origin, st->plan->m_Slices[size_t(i)].bottom, st->trees[i], st->zippers,
                            st->supportSurfaces[i], zippers);
  st->zippers.swap(zippers);
  CurrentPos next;
  t_LayerPtr layer = orderToolPaths(st->plan, i, spiral, st->box, st->extruders, st->trees[i],
                                    st->topCovers[size_t(i)], st->position, next, st->travelFlag,
                                    st->delayedTravels);
  st->position = next;
  if (m_Metrics->skip_end_travel && m_Layers.empty() && !layer->m_Paths.empty() &&
      layer->m_Paths.front()->isTravel()) {
    layer->removePath(0);
  }
  if (!layer->m_Paths.empty()) {
    m_Layers.push_back(layer);
  }
}

void ToolpathProcessor::stageFinalizing(Step *st)
{
  std::reverse(m_Layers.begin(), m_Layers.end());
  for (t_LayerPtr &l : m_Layers) {
    l->reversePaths();
  }
  assignExtruders();
  if (m_Metrics->mixingWillBeUsed()) {
    colourMixingPass(st);
  }
  if (m_Metrics->curved_slicing) {
    if (m_CurvedHeightField == nullptr) {
      throw LibOrn::Errors::Fatal("[ToolpathProcessor] curved slicing needs the height field of a curved slicing "
                                  "plan, and the run has none");
    }
    curvedSlicingPass(*m_CurvedHeightField, st->processingBox);
  }
}

void ToolpathProcessor::done(Step **st)
{
  if (*st != nullptr) {
    static const char *const c_Labels[7] = {"[thin features   ] ", "[covers          ] ", "[support surfaces] ",
                                            "[top covers      ] ", "[shield          ] ", "[toolpaths       ] ",
                                            "[ordering        ] "};
    static const int c_Order[7] = {0, 1, 2, 3, 5, 4, 6};
    for (int k = 0; k < 7; ++k) {
      std::cout << c_Labels[k] << (*st)->timings[c_Order[k]] << " msec." << std::endl;
    }
  }
  for (auto *map : {&m_InfillersPerBrush, &m_FallbackInfillersPerBrush}) {
    for (auto &bi : *map) {
      bi.second->terminateInfill(bi.first);
    }
    map->clear();
  }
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
  if (st->stage < 0 || st->stage > 16) {
    return "";
  }
  return c_StageTexts[st->stage];
}

float ToolpathProcessor::currentProcessStepProgress(Step *st) const
{
  const float n = float(std::max(1, st->num_slices));
  switch (st->stage) {
  case 6:
    return float(st->layer) / (2.0f * n);
  case 8:
    return m_ExternalSupports.isNull() ? float(st->layer) / n : m_ExternalSupports->progress();
  case 9:
    return m_InternalSupports.isNull() ? float(st->layer) / n : m_InternalSupports->progress();
  case 13:
    return 1.0f - float(st->layer) / n;
  default:
    return float(st->layer) / n;
  }
}

std::string ToolpathProcessor::applyPreconditions(MetricsFDM *m)
{
  if (m->enable_min_layer_time) {
    if (m->min_layer_time_method == 1 && !m->gen_shield) {
      std::cerr << yellow
                << "[warning] auto-enabling shield and overriding parameters for minimum layer time" << gray
                << std::endl;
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
