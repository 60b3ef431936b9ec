// How whole layers are printed: the spiralize stage (SpiralLayers decides),
// the colour-mixing pass (MaterialMixing unless a hook replaces it), and the height offsets and slopes
// of curved slicing.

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
  if (m_Layers.empty() || field.width < 1 || field.height < 1 || field.values == nullptr ||
      !(field.cellSizeMM > 0.0)) {
    return;
  }
  const double Hb = double(processingBox.maxs.z - processingBox.mins.z);
  const double unit = Hb / 16777216.0;
  const double f = double(m_Stages.pipeline.xyMMPerInt) / field.cellSizeMM;
  auto value = [&field](int gx, int gy) {
    gx = std::max(0, std::min(field.width - 1, gx));
    gy = std::max(0, std::min(field.height - 1, gy));
    return double(field.values[size_t(gy) * size_t(field.width) + size_t(gx)]);
  };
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
