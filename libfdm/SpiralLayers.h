#pragma once
// Spiral mode: which slices print as one continuous spiral.  A slice can
// when its tree holds a single perimeter (travels aside) whose region
// differs from the footprint of the slice below by less than a nozzle
// width either way.  The footprint carried from slice to slice is the
// state of one run: begin() clears it, then addSlice() takes the slices
// from the bottom up.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Nozzles.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <functional>
#include <vector>

class MetricsFDM;

// What spiral mode reads.  The defaults are the settings' own.
struct t_SpiralParameters
{
  bool autoSpiralize = true;       // auto_spiralize: slices may print as spirals
  bool forceAutoSpiralize = false; // force_auto_spiralize: without comparing with the slice below
  bool mixing = false;             // colour mixing runs (no spiral then)
  t_Nozzles nozzles;               // the width a footprint may differ by
};

// The record of the settings.
t_SpiralParameters spiralParameters(const MetricsFDM &settings);

class SpiralLayers
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;

  explicit SpiralLayers(const t_SpiralParameters &params = t_SpiralParameters()) : m_Params(params) {}

  // Forgets the slices of the previous run.
  void begin(int numSlices);
  // Decides slice `slice` (0 first, then each next one) from its tree.
  void addSlice(int slice, const t_TreePtr &tree);
  // False for a slice not decided yet.
  bool isSpiral(int slice) const;

  // Whether the slice's tree can be printed as a spiral over `previous`
  // (the footprint below); out receives the perimeter's region when there
  // is a single perimeter.  Off without autoSpiralize or with mixing;
  // forceAutoSpiralize skips the comparison with the slice below.
  bool canBeSpiralized(int slice, const ClipperLib::Paths &previous, const t_TreePtr &tree,
                       ClipperLib::Paths &out) const;

private:
  // The same, asking for the footprint below only when it is compared.
  bool canBeSpiralized(int slice, const std::function<const ClipperLib::Paths &()> &previous,
                       const t_TreePtr &tree, ClipperLib::Paths &out) const;

  t_SpiralParameters m_Params;
  int m_NumSlices = 0;
  // The footprint of the last slice added: its perimeter's region when it
  // is spiral, else the footprint of its tree, worked out only when the
  // next slice compares with it (most slices never do).
  ClipperLib::Paths m_Footprint;
  t_TreePtr m_FootprintTree;
  std::vector<bool> m_Spiralized; // allocated by the first slice
};
