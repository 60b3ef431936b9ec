#pragma once
// The interface of the internal cavity generator that the toolpath
// processor drives: slice processing hands it the interior region of its
// brush instead of filling it; the cavity stage asks it for its walls (with
// their ordering constraints), its support lines and the region it leaves
// to sparse infill.
//
// Coordinates are slice grid units; heights in mm.  addCavityRegion is
// called while slices are processed side by side: calls for different
// slices may overlap (those for one slice come one after the other).  The
// other calls come from the pipeline's thread.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"
#include "libfdm/PathDependency.h"

#include <clipper/clipper.hpp>

#include <vector>

class MetricsFDM;

class Cavity
{
public:
  // brush: the brush that the cavity hollows, 0..255.
  explicit Cavity(int brush) : m_Brush(brush) {}
  virtual ~Cavity() {}

  int brush() const { return m_Brush; }

  virtual void setMetrics(const MetricsFDM *metrics) = 0;
  virtual void setNumSlices(int num) = 0;
  // Adds `region` minus `covers` to the cavity region of the slice.
  virtual void addCavityRegion(int slice, const ClipperLib::Paths &region,
                               const ClipperLib::Paths &covers) = 0;
  // Called for every slice before any getPaths.
  virtual void processSlice(int slice) = 0;
  // The walls of a slice with one dependency per wall path (same order),
  // two sets of lines to print as open paths, and the region left to sparse
  // infill.  height: mm above the first slice's bottom.
  virtual void getPaths(int slice, double height, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                        std::vector<PathDependency> &deps, ClipperLib::Paths &linesA,
                        ClipperLib::Paths &linesB, ClipperLib::Paths &infill, MetricsFDM *metrics) = 0;

protected:
  int m_Brush;
};
