#include "libfdm/SpiralLayers.h"

#include "libfdm/MetricsFDM.h"
#include "libcore/PathTools.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <deque>

bool SpiralLayers::canBeSpiralized(int slice, const ClipperLib::Paths &previous, const t_TreePtr &tree,
                                   ClipperLib::Paths &out) const
{
  if (!m_Metrics->auto_spiralize || m_Metrics->mixingWillBeUsed()) {
    return false;
  }
  bool found = false;
  int tool = -1;
  std::deque<t_TreePtr> queue(1, tree);
  while (!queue.empty()) {
    const t_TreePtr node = queue.front();
    queue.pop_front();
    for (const LibOrn::Memory::Pointer::AutoPtr<Path> &p : node->paths) {
      if ((p->m_PathType & e_Perimeter) != 0) {
        if (found) {
          return false;
        }
        tool = p->getTool();
        out = node->surface;
        found = true;
      } else if ((p->m_PathType & e_Travel) == 0) {
        return false;
      }
    }
    queue.insert(queue.end(), node->children.begin(), node->children.end());
  }
  if (!found || tool == -1) {
    return false;
  }
  if (m_Metrics->force_auto_spiralize) {
    return true;
  }
  const float w = m_Metrics->getNozzleDiameterFP_f(tool);
  ClipperLib::Paths d;
  PathTools::pathdifference(out, previous, d, ClipperLib::pftPositive);
  PathTools::pathopening(d, w, 0.0f, ClipperLib::jtMiter, 0.25);
  if (!d.empty()) {
    return false;
  }
  PathTools::pathdifference(previous, out, d, ClipperLib::pftPositive);
  PathTools::pathopening(d, w, 0.0f, ClipperLib::jtMiter, 0.25);
  return d.empty();
}

void SpiralLayers::begin(int numSlices)
{
  m_NumSlices = numSlices;
  m_Footprint.clear();
  m_Spiralized.clear();
}

void SpiralLayers::addSlice(int slice, const t_TreePtr &tree)
{
  if (slice == 0) {
    m_Spiralized.assign(size_t(m_NumSlices), false);
  }
  const ClipperLib::Paths previous = m_Footprint;
  const bool s = canBeSpiralized(slice, previous, tree, m_Footprint);
  m_Spiralized[size_t(slice)] = s;
  if (!s) {
    m_Footprint.clear();
    ToolpathCommon::layerFootprint(tree, m_Footprint, 0);
  }
}

bool SpiralLayers::isSpiral(int slice) const
{
  return slice >= 0 && size_t(slice) < m_Spiralized.size() && m_Spiralized[size_t(slice)];
}
