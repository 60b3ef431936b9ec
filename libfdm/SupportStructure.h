#pragma once
// The interface of the support generators that the toolpath processor
// drives (bridges with cradles, wings, ribs live in the supports library):
// set up, started on the per-slice toolpath trees, stepped until finished,
// then asked for the support paths of every slice.
//
// Coordinates are slice grid units (xy_mm_per_int mm from the processing
// box's minimum corner); heights in mm above the first slice's bottom.
// Everything runs on the pipeline's thread.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/OverhangPoint.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <vector>

class EnumerableSettings;
class MetricsFDM;
class SlicingPlan;

class SupportStructure
{
public:
  typedef LibOrn::Memory::Array::Array<LibOrn::Memory::Pointer::AutoPtr<ToolPathTree>> t_Trees;
  typedef LibOrn::Memory::Array::Array<ClipperLib::Paths> t_SlicePaths;

  virtual ~SupportStructure() {}
  virtual void setMetrics(const MetricsFDM *metrics) = 0;
  virtual void setNumSlices(int num) = 0;
  // Minimum corner (x, y) of the processing box, mm.
  virtual void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &origin) = 0;
  // Arc tolerance of round offsets, grid units.
  virtual void setArcTolerance(double tolerance) = 0;
  // The settings registry the structure reads (set by its owner, never by
  // the processor).
  virtual void setSettings(EnumerableSettings *settings) = 0;
  // Starts the structure on the trees of all slices, one region per slice
  // that the structure may rest on, and the points to support.
  virtual void start(const t_Trees &trees, const t_SlicePaths &supported,
                     const std::vector<t_overhang_point> &points, const SlicingPlan *plan) = 0;
  // One bounded piece of work; true when the structure is finished.
  virtual bool step() = 0;
  virtual void done() = 0;
  // 0 .. 1.
  virtual float progress() = 0;
  // True for a structure that stands inside the part.
  virtual bool inside() = 0;
  // The support paths of one slice (bottom and top in mm above the first
  // slice's bottom): open lines and closed polygons, given the slice's
  // contours and the surfaces the supports may rest on there.
  virtual void getPaths(int slice, float bottom, float top, ClipperLib::Paths &lines,
                        ClipperLib::Paths &polygons, const ClipperLib::Paths &contours,
                        const ClipperLib::Paths &supported) = 0;
};
