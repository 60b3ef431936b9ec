// Per-run set-up of the brushes' infillers and of the post-processing
// plug-ins, and the final assignment of extruders to tool-less paths.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>

using LibOrn::Memory::Pointer::AutoPtr;

// Sets up what a run needs before slices are processed and settles the tools of the finished
// layers. It builds sets of infillers, each holding a main and a fallback one for every brush, and
// puts them on a free list. A slice borrows a set through acquireSliceContext, which prepares it
// for that slice's height and box, and hands it back through releaseSliceContext; a mutex guards
// the list. Post-processing plug-ins are instantiated separately, in their execution order. Once
// the layers exist, assignExtruders gives paths without a tool that of a neighbouring path.
void ToolpathProcessor::setupInfillers(const std::set<int> &brushes, int numSlices,
                                       const t_Box3f &processingBox, const t_Box3f &tightBox,
                                       const SlicingPlan *plan, int sets)
{
  typedef Infiller::v3f v3f;
  const float xy = m_Metrics->xy_mm_per_int;
  const v3f procMin = processingBox.mins, procSize = processingBox.maxs - processingBox.mins;
  const v3f tightMin = tightBox.mins, tightSize = tightBox.maxs - tightBox.mins;
  const double z0 = plan->m_Slices.empty() ? 0.0 : plan->m_Slices.front().bottom;
  // The top is that of the last slice processed, so numSlices must not exceed the plan's slices; a
  // count of 0 falls back to the first slice.
  const double z1 = plan->m_Slices.empty() ? 0.0 : plan->m_Slices[size_t(std::max(0, numSlices - 1))].top;
  // Integer contour units are scaled to the metric space and shifted by the processing box: with
  // xy 0.05, a contour minimum of 200 and procMin.x 10, the box starts at 10 + 10 = 20.
  const v3f boxMin(procMin.x + xy * float(m_ContoursBox.mins.x), procMin.y + xy * float(m_ContoursBox.mins.y),
                   float(z0));
  const v3f boxSize(xy * float(m_ContoursBox.maxs.x - m_ContoursBox.mins.x),
                    xy * float(m_ContoursBox.maxs.y - m_ContoursBox.mins.y), float(z1 - z0));
  auto prepare = [&](const AutoPtr<Infiller> &inf, int b) {
    inf->setMetrics(m_Metrics);
    inf->setNumSlices(numSlices);
    inf->setCoordSpaces(procMin, procSize, tightMin, tightSize, boxMin, boxSize);
    inf->prepareInfill(b);
  };
  // The free list holds bare pointers into m_InfillerSets, so both are emptied together; a
  // leftover entry would point at a destroyed set.
  m_InfillerSets.clear();
  m_FreeInfillerSets.clear();
  for (int k = 0; k < std::max(1, sets); ++k) {
    m_InfillerSets.emplace_back(new t_InfillerSet());
    t_InfillerSet &set = *m_InfillerSets.back();
    for (int b : brushes) {
      AutoPtr<EnumerableSettings::t_setting_nfo> rec =
          m_Metrics->getSetting(ToolpathCommon::brushKey("infill_percentage_", b));
      orn_assert(!rec.isNull());
      // A percentage given per key and one given as a field exclude each other; the assertion
      // stops a setting that carries both.
      const bool isPerLayer = !rec->key_values.empty() || !rec->rare().key_ratios.empty();
      const bool isField = rec->hasField();
      orn_assert(!(isPerLayer && isField));
      const MetricsAM::t_BrushInfillParameters &p = m_Metrics->m_BrushInfillParameters[size_t(b)];

      AutoPtr<Infiller> infiller = m_InfillerFactory(p.infill_type, isField, plan);
      orn_assert(!infiller.isNull() && dynamic_cast<FDMInfiller *>(infiller.raw()) != nullptr);
      set.main[b] = infiller;
      prepare(infiller, b);

      AutoPtr<Infiller> fallback_infiller = m_InfillerFactory(p.infill_type_fallback, isField, plan);
      orn_assert(!fallback_infiller.isNull() &&
                 dynamic_cast<FDMInfiller *>(fallback_infiller.raw()) != nullptr);
      set.fallback[b] = fallback_infiller;
      prepare(fallback_infiller, b);
    }
    m_FreeInfillerSets.push_back(&set);
    // The first set decides for the run: if one of its infillers must stay on the main thread, no
    // further set is built. The set is already on the free list by then, so the single thread
    // still finds it.
    if (k == 0 && !fillsOnAnyThread(set)) {
      m_RunThreads = 1; // one set, filled on the main thread
      break;
    }
  }
}

bool ToolpathProcessor::fillsOnAnyThread(const t_InfillerSet &set)
{
  for (const auto *infillers : {&set.main, &set.fallback}) {
    for (const auto &e : *infillers) {
      if (!e.second->fillsOnAnyThread()) {
        return false;
      }
    }
  }
  return true;
}

ToolpathProcessor::t_SliceContext ToolpathProcessor::acquireSliceContext(const SlicingPlan *plan, int slice,
                                                                         const t_Box2i &box,
                                                                         const t_BrushPaths &contours)
{
  const t_slice_position &sp = plan->m_Slices[size_t(slice)];
  t_SliceContext sc;
  sc.slice = slice;
  sc.bottomZ = sp.bottom;
  sc.thickness = sp.top - sp.bottom;
  sc.centerZ = (sp.bottom + sp.top) * 0.5;
  // Resolved before a set is borrowed, so an exception here leaves nothing to give back.
  resolveBrushLayers(sc);
  {
    std::lock_guard<std::mutex> lock(m_InfillerSetsMutex);
    // One set per thread of the run, and a thread processes one slice at a
    // time.
    orn_assert(!m_FreeInfillerSets.empty());
    // The lock covers just the removal from the list; the set then belongs to this slice and is
    // prepared without it.
    sc.infillers = m_FreeInfillerSets.back();
    m_FreeInfillerSets.pop_back();
  }
  try {
    for (const auto &bp : contours) {
      const int b = bp.first;
      for (auto *map : {&sc.infillers->main, &sc.infillers->fallback}) {
        auto it = map->find(b);
        if (it != map->end()) {
          it->second->prepareInfillForSlice(slice, box, float(sc.bottomZ), sc.thickness, b);
        }
      }
    }
  } catch (...) {
    // Without this the set would be missing from the list for the rest of the run, and a later
    // slice could find it empty.
    releaseSliceContext(sc);
    throw;
  }
  return sc;
}

void ToolpathProcessor::releaseSliceContext(t_SliceContext &sc)
{
  // Clearing the pointer makes a second release of the same context harmless; otherwise the set
  // would be listed twice and lent to two slices at once.
  if (sc.infillers != nullptr) {
    std::lock_guard<std::mutex> lock(m_InfillerSetsMutex);
    m_FreeInfillerSets.push_back(sc.infillers);
    sc.infillers = nullptr;
  }
}

void ToolpathProcessor::setupPostProcessors()
{
  m_PostProcessors.clear();
  // (execution order, position): ascending, as the setting's label ("0
  // means first") promises; equal orders keep the plug-ins' order.
  std::vector<std::pair<int, size_t>> enabled;
  const auto &states = m_Metrics->m_PostProcessingPluginStates;
  for (size_t i = 0; i < m_Metrics->m_PostProcessingPlugins.size() && i < states.size(); ++i) {
    if (states[i].first && m_Metrics->m_PostProcessingPlugins[i] != nullptr) {
      enabled.push_back(std::make_pair(states[i].second, i));
    }
  }
  // Orders 2, 0, 2 for plug-ins A, B, C give B, A, C.
  std::stable_sort(
      enabled.begin(), enabled.end(),
      [](const std::pair<int, size_t> &a, const std::pair<int, size_t> &b) { return a.first < b.first; });
  for (const auto &e : enabled) {
    BrivoInterface::IPostProcessingPlugin *plugin = m_Metrics->m_PostProcessingPlugins[e.second];
    BrivoInterface::IPostProcessingInterface *instance =
        plugin->createPostProcessing(static_cast<EnumerableSettings *>(m_Metrics));
    if (instance != nullptr) {
      m_PostProcessors.emplace_back(plugin,
                                    std::unique_ptr<BrivoInterface::IPostProcessingInterface>(instance));
    }
  }
}

void ToolpathProcessor::assignExtruders()
{
  // The first tool found in the layers also serves the paths ahead of it; after that the latest
  // tool is carried on, across layers too. Tools -1, 2, -1, 1, -1 become 2, 2, 2, 1, 1, and if no
  // path has a tool, all get 0.
  int d = -1;
  for (const t_LayerPtr &l : m_Layers) {
    for (const t_PathPtr &p : l->m_Paths) {
      if (p->m_Tool >= 0) {
        d = p->m_Tool;
        break;
      }
    }
    if (d >= 0) {
      break;
    }
  }
  for (const t_LayerPtr &l : m_Layers) {
    for (const t_PathPtr &p : l->m_Paths) {
      if (p->m_Tool < 0) {
        p->m_Tool = std::max(d, 0);
      } else {
        d = p->m_Tool;
      }
    }
  }
}
