/*
 * Searches each slice's toolpath tree for a lone perimeter and, unless forced, compares its region
 * with the footprint below. begin() has to run before slice 0, because addSlice() sizes the result
 * table from the count stored there. Slices then come in ascending order, since each decision
 * replaces the footprint that the next one is compared with. That footprint is held either as a
 * finished region or as a tree still to be converted, never as both.
 */
#include "libfdm/SpiralLayers.h"

#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <deque>

t_SpiralParameters spiralParameters(const MetricsFDM &settings)
{
  t_SpiralParameters p;
  p.autoSpiralize = settings.auto_spiralize;
  p.forceAutoSpiralize = settings.force_auto_spiralize;
  p.mixing = settings.mixingWillBeUsed();
  p.nozzles = nozzlesOf(settings);
  return p;
}

bool SpiralLayers::canBeSpiralized(int slice, const ClipperLib::Paths &previous, const t_TreePtr &tree,
                                   ClipperLib::Paths &out) const
{
  return canBeSpiralized(
      slice, [&previous]() -> const ClipperLib::Paths & { return previous; }, tree, out);
}

bool SpiralLayers::canBeSpiralized(int slice, const std::function<const ClipperLib::Paths &()> &below,
                                   const t_TreePtr &tree, ClipperLib::Paths &out) const
{
  if (!m_Params.autoSpiralize || m_Params.mixing) {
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
        // A second perimeter anywhere in the tree ends the search; out then still holds the first
        // one's region.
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
  // This comes before the forced case, so a tree with nothing but travels is never a spiral, even
  // when forced.
  if (!found || tool == -1) {
    return false;
  }
  if (m_Params.forceAutoSpiralize) {
    return true;
  }
  const float w = m_Params.nozzles.widthOf(tool);
  const ClipperLib::Paths &previous = below();
  ClipperLib::Paths d;
  PathTools::pathdifference(out, previous, d, ClipperLib::pftPositive);
  PathTools::pathopening(d, w, 0.0f, ClipperLib::jtMiter, 0.25);
  if (!d.empty()) {
    return false;
  }
  // The first difference only sees growth. A 10 mm square centred on a 20 mm one leaves it empty,
  // while this one yields a ring 5 mm wide that the opening keeps.
  PathTools::pathdifference(previous, out, d, ClipperLib::pftPositive);
  PathTools::pathopening(d, w, 0.0f, ClipperLib::jtMiter, 0.25);
  return d.empty();
}

void SpiralLayers::begin(int numSlices)
{
  m_NumSlices = numSlices;
  m_Footprint.clear();
  m_FootprintTree = t_TreePtr();
  m_Spiralized.clear();
}

void SpiralLayers::addSlice(int slice, const t_TreePtr &tree)
{
  if (slice == 0) {
    m_Spiralized.assign(size_t(m_NumSlices), false);
  }
  // Converts the stored tree at most once: the pointer is dropped afterwards and later calls
  // return the finished region.
  auto below = [this]() -> const ClipperLib::Paths & {
    if (!m_FootprintTree.isNull()) {
      m_Footprint.clear();
      ToolpathCommon::layerFootprint(m_FootprintTree, m_Footprint, 0);
      m_FootprintTree = t_TreePtr();
    }
    return m_Footprint;
  };
  // A separate region is needed because m_Footprint is still read as the slice below while out is
  // being written.
  ClipperLib::Paths region;
  const bool s = canBeSpiralized(slice, below, tree, region);
  m_Spiralized[size_t(slice)] = s;
  if (s) {
    m_Footprint.swap(region);
    m_FootprintTree = t_TreePtr();
  } else {
    m_Footprint.clear();
    m_FootprintTree = tree;
  }
}

bool SpiralLayers::isSpiral(int slice) const
{
  return slice >= 0 && size_t(slice) < m_Spiralized.size() && m_Spiralized[size_t(slice)];
}
