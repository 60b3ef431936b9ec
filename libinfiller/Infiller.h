#pragma once
// The infiller interface that the toolpath processor drives, and the hook
// through which a filament job chooses the infiller of each brush.
//
// Every infill pattern derives from Infiller (process-neutral) and, to be
// usable by the filament toolpath processor, also from FDMInfiller; the
// processor holds infillers as AutoPtr<Infiller> and reaches the FDM side
// with a dynamic cast.  Call order, per brush, main infiller then fallback:
// setMetrics, setNumSlices, setCoordSpaces, prepareInfill once; then, for
// every slice where the brush has contours, prepareInfillForSlice; then
// infillSurfaceForFDM per surface; terminateInfill when the run ends.
//
// Coordinates are slice grid units (xy_mm_per_int mm); heights in mm.
// The processor makes one pair of infillers per brush for each slice it
// processes at once, each slice on its own thread: an infiller serves one
// slice at a time (from its prepareInfillForSlice to its fills), sees the
// slices in no particular order and only some of them, and must fill a
// slice alike whichever slices it saw before; set-up and terminateInfill
// run on the thread that drives the processor.  Infillers read the
// settings without taking AutoPtr references (findSetting).

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <functional>
#include <vector>

class MetricsAM;
class SlicingPlan;

class Infiller
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;

  virtual ~Infiller() {}
  // Stores the settings (not owned; must outlive the infiller).
  virtual void setMetrics(const MetricsAM *metrics) { m_Metrics = metrics; }
  // The settings given to setMetrics (null before); adaptors of other
  // processes read their own settings through it.
  const MetricsAM *metrics() const { return m_Metrics; }
  // Number of slices of the run's plan.
  virtual void setNumSlices(int num) = 0;
  // Minimum corner and size (mm) of the processing box, the tight box of the
  // scene and the box of the input contours (z from the first slice's bottom
  // to the last slice's top).
  virtual void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                              const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) = 0;
  virtual void prepareInfill(int brush) = 0;
  virtual void terminateInfill(int brush) = 0;
  // box: x, y bounds of every input contour of the run (the same each slice);
  // z: bottom of the slice, thickness: its height (mm).
  virtual void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                     double thickness, int brush) = 0;
  // Appends groups of open polylines filling `surface`; false when the
  // pattern cannot fill it.
  virtual bool generateInfill(int slice, float z, double thickness, int brush,
                              const ClipperLib::Paths &surface, std::vector<ClipperLib::Paths> &groups) = 0;

  // Whether slices may be filled on worker threads, each set of infillers
  // on a thread of its own.  Only infillers known to share nothing between
  // sets say so: not those drawing with the GL context, which lives on the
  // main thread, nor plug-ins, whose code may not expect it.
  virtual bool fillsOnAnyThread() const { return false; }

  // The density test shared by the FDM adaptors: false when the brush's
  // "infill_percentage_<brush>" holds a 3D field; else its value (at height
  // z when it has per-height values) > 95.  The setting must be declared
  // (assertion) and setMetrics must have been called.
  bool isDensityInfillDense(float z, int brush) const;

protected:
  const MetricsAM *m_Metrics = nullptr;
};

class FDMInfiller
{
public:
  // Appends the infill paths of `surface` (the node's surface) to `node`
  // (or to new children of it) and returns true; returns false, adding
  // nothing, to leave the surface to the processor's dense fill.  May store
  // in node->fallback_surface a region left to the brush's fallback infiller.
  virtual bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                   LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                                   const ClipperLib::Paths &surface) = 0;

protected:
  // Always destroyed through Infiller.
  ~FDMInfiller() {}
};

// Makes the infiller of an "infill_type_" value for a run: (type, whether
// the brush's density is a 3D field, the run's plan) -> a new infiller that
// is also an FDMInfiller.  The infiller subsystem installs the factory of
// its patterns; until then the processor uses builtinInfillerFactory.
typedef std::function<LibOrn::Memory::Pointer::AutoPtr<Infiller>(int, bool, const SlicingPlan *)>
    t_InfillerFactory;

// The built-in factory: a SimpleLinesInfiller for every type.
LibOrn::Memory::Pointer::AutoPtr<Infiller> builtinInfillerFactory(int infillType, bool densityIsField,
                                                                  const SlicingPlan *plan);

// The minimal sparse infill of the filament road: straight lines at +45
// degrees on odd slices and -45 degrees on even ones, spaced by the nozzle
// width of the brush's infill extruder times 100 / the brush's infill
// percentage (at the slice's bottom height), clipped to the surface.  Declines dense surfaces
// (isDensityInfillDense) so that the processor fills them solid; a percentage of 0 (or below 0.01) lays
// nothing and still reports the surface as filled.  Lines: type e_Infill,
// tool "infill_extruder_<b>", flow "flow_multiplier_<b>" at the slice's
// middle height, speed "speed_multiplier_<b>", index 0.
class SimpleLinesInfiller : public Infiller, public FDMInfiller
{
public:
  bool fillsOnAnyThread() const override { return true; }
  void setNumSlices(int num) override { m_NumSlices = num; }
  void setCoordSpaces(const v3f &, const v3f &, const v3f &, const v3f &, const v3f &, const v3f &) override
  {
  }
  void prepareInfill(int) override {}
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  // One group of two-point lines; false only when the settings are not
  // filament settings.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &groups) override;
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  int m_NumSlices = 0;
};
