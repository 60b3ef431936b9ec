// How whole layers are printed: the spiralize stage (SpiralLayers decides),
// the colour-mixing pass (MaterialMixing unless a hook replaces it), the height offsets and slopes
// of curved slicing, and where curved layers leave supports and the shield.

#include "libfdm/ToolpathProcessor.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MaterialMixing.h"
#include "libfdm/MetricsFDM.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

using LibOrn::Memory::Pointer::AutoPtr;

void ToolpathProcessor::stageSpiralize(Step *st, int slice)
{
  m_Spiral.addSlice(slice, st->trees[slice]);
}

void ToolpathProcessor::colourMixingPass(Step *st)
{
  // Its record is made here, once per run: the field it copies is only
  // needed now.
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  t_MixingParameters params;
  if (!mixingParameters(*m_Metrics, v3f(st->origin.x, st->origin.y, float(st->plan->m_Slices.front().bottom)),
                        params)) {
    return;
  }
  // The slice contours of each layer, by brush: mixing reads the colour of
  // a point outside them at the nearest perimeter.  Raft layers have none.
  std::vector<t_BrushPaths> contours(m_Layers.size());
  for (size_t l = 0; l < m_Layers.size(); ++l) {
    const int slice = m_Layers[l]->m_SliceId;
    if (slice >= 0 && slice < int(st->slices->size())) {
      contours[l] = (*st->slices)[slice];
    }
  }
  if (m_ColourMixing) {
    m_ColourMixing(params, m_Layers, contours);
    return;
  }
  MaterialMixing mixing(params);
  mixing.run(m_Layers, contours);
}

void ToolpathProcessor::curvedSlicingPass(const t_CurvedHeightField &field, const t_Box3f &processingBox)
{
  if (m_Layers.empty() || !field.usable()) {
    return;
  }
  const double Hb = double(processingBox.maxs.z - processingBox.mins.z);
  const double unit = Hb / 16777216.0;
  const double f = double(m_Stages.pipeline.xyMMPerInt) / field.cellSizeMM;
  auto value = [&field](int gx, int gy) { return double(field.at(gx, gy)); };
  const double t = unit / field.cellSizeMM / 2.0;
  const int lastLayer = m_Layers.back()->m_SliceId;
  for (const t_LayerPtr &layer : m_Layers) {
    const std::vector<t_PathPtr> paths = layer->m_Paths;
    for (size_t i = 0; i < paths.size(); ++i) {
      const t_PathPtr &p = paths[i];
      if (printsFlat(*layer, *p)) {
        // Explicit zeros: the writer's approach move then goes to the
        // layer's own height instead of staying at the last bent one.
        if (p->m_ZOffset.empty()) {
          p->m_ZOffset.assign(p->outline().size(), 0.0);
        }
        continue;
      }
      const bool closing = i + 1 == paths.size() && p->isTravel() && layer->m_SliceId == lastLayer;
      p->resample(double(m_Stages.pipeline.nozzles.widthOf(std::max(0, p->getTool()))));
      const size_t n = p->outline().size();
      if (p->m_ZOffset.empty()) {
        p->m_ZOffset.assign(n, 0.0);
      }
      if (p->m_Flow.empty()) {
        p->m_Flow.assign(n, 1.0f);
      }
      if (p->m_Slope.empty()) {
        p->m_Slope.assign(n, 0.0);
      }
      double running = 0.0;
      for (size_t k = 0; k < n; ++k) {
        const Path::t_Vertex &v = p->outline()[k];
        const int gx = std::max(0, std::min(field.width - 1, int(double(v.x) * f)));
        const int gy = std::max(0, std::min(field.height - 1, int(double(v.y) * f)));
        const double o = -value(gx, gy) * unit;
        if (closing) {
          running = std::max(running, o);
          p->m_ZOffset[k] += running;
        } else {
          p->m_ZOffset[k] += o;
        }
        const double a = t * (value(gx + 1, gy) - value(gx - 1, gy));
        const double b = t * (value(gx, gy + 1) - value(gx, gy - 1));
        const double L = std::sqrt(a * a + b * b + 1.0);
        p->m_Slope[k] = L > 1e-9 ? std::acos(1.0 / L) : 0.0;
      }
    }
  }
}

bool ToolpathProcessor::printsFlat(const Layer &layer, const Path &path)
{
  // Raft layers lie under the part, and the adhesion aids and the tower are
  // drawn around it rather than sliced with it: none follows the field.
  return layer.m_SliceId < 0 || (path.getPathType() & (e_Brim | e_Raft | e_Shield | e_Tower)) != 0;
}

void ToolpathProcessor::settleCurvedLayersOnBed()
{
  // The field only ever lowers paths, and by how much depends on where the
  // part is deepest below its top; the writer takes its zero from the first
  // layer as in planar prints, so the lowest bent extrusion is brought to
  // the first part layer's height, where the flat paths of that layer lie.
  const auto first =
      std::find_if(m_Layers.begin(), m_Layers.end(), [](const t_LayerPtr &l) { return l->m_SliceId >= 0; });
  if (first == m_Layers.end()) {
    return;
  }
  const double floorZ = (*first)->zTopBuildSpace();
  double lowest = DBL_MAX;
  for (const t_LayerPtr &layer : m_Layers) {
    for (const t_PathPtr &p : layer->m_Paths) {
      if (p->isTravel() || printsFlat(*layer, *p) || p->m_ZOffset.empty()) {
        continue;
      }
      const double z = layer->zTopBuildSpace() + *std::min_element(p->m_ZOffset.begin(), p->m_ZOffset.end());
      lowest = std::min(lowest, z);
    }
  }
  if (lowest == DBL_MAX) {
    return;
  }
  const double lift = floorZ - lowest;
  for (const t_LayerPtr &layer : m_Layers) {
    // Travels cross places where the field reaches deeper than anything
    // printed there; they never go below the bed's first layer.
    const double floorOffset = floorZ - layer->zTopBuildSpace();
    for (const t_PathPtr &p : layer->m_Paths) {
      if (printsFlat(*layer, *p)) {
        continue;
      }
      for (double &o : p->m_ZOffset) {
        o += lift;
        if (p->isTravel()) {
          o = std::max(o, floorOffset);
        }
      }
    }
  }
}

namespace {

// The run's field when curved slicing has one to read, else null.
const t_CurvedHeightField *usableField(bool curved, const t_CurvedHeightField *field)
{
  return curved && field != nullptr && field->usable() ? field : nullptr;
}

} // namespace

double ToolpathProcessor::curvedLiftMM(v2i p, double Hb) const
{
  const t_CurvedHeightField *field = usableField(m_Stages.pipeline.curvedSlicing, m_CurvedHeightField);
  if (field == nullptr) {
    return 0.0;
  }
  const double f = double(m_Stages.pipeline.xyMMPerInt) / field->cellSizeMM;
  return double(field->at(int(double(p.x) * f), int(double(p.y) * f))) * Hb / 16777216.0;
}

void ToolpathProcessor::curvedBelowBed(const SlicingPlan &plan, int slice, double Hb,
                                       ClipperLib::Paths &out) const
{
  out.clear();
  const t_CurvedHeightField *field = usableField(m_Stages.pipeline.curvedSlicing, m_CurvedHeightField);
  if (field == nullptr || !(Hb > 0.0) || slice < 0 || slice >= plan.numSlices()) {
    return;
  }
  const t_slice_position &sp = plan.m_Slices[size_t(slice)];
  // The value at which the lifted bed reaches the slice's middle, where the
  // slicer starts to find the part.
  const double level = ((sp.bottom + sp.top) * 0.5 - plan.m_Slices.front().bottom) / Hb * 16777216.0;
  const double cell = field->cellSizeMM / double(m_Stages.pipeline.xyMMPerInt);
  // Points beyond the grid read its border cells (as the curved pass does):
  // the border runs reach on by the grid's own size, past any support.
  const double beyond = double(std::max(field->width, field->height)) * cell;
  auto edge = [cell, beyond](int i, int n) {
    const double at = i <= 0 ? -beyond : (i >= n ? double(n) * cell + beyond : double(i) * cell);
    return ClipperLib::cInt(std::llround(at));
  };
  auto ex = [&](int i) { return edge(i, field->width); };
  auto ey = [&](int j) { return edge(j, field->height); };
  ClipperLib::Paths runs;
  for (int j = 0; j < field->height; ++j) {
    for (int i = 0; i < field->width;) {
      if (!(double(field->at(i, j)) > level)) {
        ++i;
        continue;
      }
      const int start = i;
      while (i<field->width &&double(field->at(i, j))> level) {
        ++i;
      }
      runs.push_back({ClipperLib::IntPoint(ex(start), ey(j)), ClipperLib::IntPoint(ex(i), ey(j)),
                      ClipperLib::IntPoint(ex(i), ey(j + 1)), ClipperLib::IntPoint(ex(start), ey(j + 1))});
    }
  }
  if (!runs.empty()) {
    // One cell wider: a kept point on the region's edge reads the cell
    // beyond it, which may lie far deeper where the field is steep.
    ClipperLib::Paths merged;
    PathTools::pathunion(runs, ClipperLib::Paths(), merged);
    PathTools::pathoffset(merged, float(cell), out, ClipperLib::jtMiter, 0.25);
  }
}

void ToolpathProcessor::dropCurvedPointsOnTheBed(const SlicingPlan &plan, double Hb,
                                                 std::vector<t_overhang_point> &points) const
{
  if (usableField(m_Stages.pipeline.curvedSlicing, m_CurvedHeightField) == nullptr) {
    return;
  }
  const double bottom = plan.m_Slices.front().bottom;
  points.erase(std::remove_if(points.begin(), points.end(),
                              [&](const t_overhang_point &p) {
                                if (p.slice < 0 || p.slice >= plan.numSlices()) {
                                  return false;
                                }
                                const t_slice_position &sp = plan.m_Slices[size_t(p.slice)];
                                return (sp.bottom + sp.top) * 0.5 - bottom - curvedLiftMM(p.pos, Hb) <
                                       sp.top - sp.bottom;
                              }),
               points.end());
}

void ToolpathProcessor::trimShieldAbovePrint(t_Trees &trees, int partSlices)
{
  int last = -1;
  for (int i = 0; i < int(trees.size()); ++i) {
    const t_TreePtr &root = trees[i];
    if (!root.isNull() && std::any_of(root->children.begin(), root->children.end(),
                                      [](const t_TreePtr &c) { return !isEmpty(c); })) {
      last = i;
    }
  }
  last = std::min(last, partSlices - 1);
  for (int i = std::max(0, last + 1); i < int(trees.size()); ++i) {
    t_TreePtr &root = trees[i];
    if (root.isNull()) {
      continue;
    }
    std::vector<t_PathPtr> &paths = root->paths;
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const t_PathPtr &p) { return (p->getPathType() & e_Shield) != 0; }),
                paths.end());
  }
}
