#pragma once
// Spiral mode: which slices print as one continuous spiral.  A slice can
// when its tree holds a single perimeter (travels aside) whose region
// differs from the footprint of the slice below by less than a nozzle
// width either way.  The footprint carried from slice to slice is the
// state of one run: begin() clears it, then addSlice() takes the slices
// from the bottom up.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <functional>
#include <vector>

class MetricsFDM;

class SpiralLayers
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;

  // metrics must outlive the object.
  explicit SpiralLayers(const MetricsFDM *metrics) : m_Metrics(metrics) {}

  // Forgets the slices of the previous run.
  void begin(int numSlices);
  // Decides slice `slice` (0 first, then each next one) from its tree.
  void addSlice(int slice, const t_TreePtr &tree);
  // False for a slice not decided yet.
  bool isSpiral(int slice) const;

  // Whether the slice's tree can be printed as a spiral over `previous`
  // (the footprint below); out receives the perimeter's region when there
  // is a single perimeter.  Off with auto_spiralize off or mixing on;
  // force_auto_spiralize skips the comparison with the slice below.
  bool canBeSpiralized(int slice, const ClipperLib::Paths &previous, const t_TreePtr &tree,
                       ClipperLib::Paths &out) const;

private:
  // The same, asking for the footprint below only when it is compared.
  bool canBeSpiralized(int slice, const std::function<const ClipperLib::Paths &()> &previous,
                       const t_TreePtr &tree, ClipperLib::Paths &out) const;

  const MetricsFDM *m_Metrics;
  int m_NumSlices = 0;
  // The footprint of the last slice added: its perimeter's region when it
  // is spiral, else the footprint of its tree, worked out only when the
  // next slice compares with it (most slices never do).
  ClipperLib::Paths m_Footprint;
  t_TreePtr m_FootprintTree;
  std::vector<bool> m_Spiralized; // allocated by the first slice
};
