#pragma once
// The filament side of the infillers: the adaptor interface through which
// the toolpath processor fills a surface, the hook through which a
// filament job chooses the infiller of each brush, and the built-in
// infiller the processor uses until a job installs the patterns' factory.
//
// Every filament infiller is an Infiller (libinfiller) that is also an
// FDMInfiller; the processor holds infillers as AutoPtr<Infiller> and
// reaches the filament side with a dynamic cast.  Call order, per brush,
// main infiller then fallback: setMetrics, setNumSlices, setCoordSpaces,
// prepareInfill once; then, for every slice where the brush has contours,
// prepareInfillForSlice; then infillSurfaceForFDM per surface;
// terminateInfill when the run ends.  Coordinates are slice grid units
// (xy_mm_per_int mm); heights in mm.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ToolPathTree.h"
#include "libinfiller/InfillSetting.h"
#include "libinfiller/Infiller.h"

#include <clipper/clipper.hpp>

#include <functional>
#include <vector>

class SlicingPlan;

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
// is also an FDMInfiller.  A filament job installs the factory of the
// patterns (fdmInfillerFactory); until then the processor uses
// builtinInfillerFactory.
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
  // Reads the brush's settings into the record (below), afresh.
  void prepareInfill(int brush) override
  {
    m_Parameters.brush = -1;
    parametersOf(brush);
  }
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  // One group of two-point lines; false only when the settings are not
  // filament settings.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &groups) override;
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

  // What the lines read of a brush's settings, once per run.
  struct t_Parameters
  {
    int brush = -1;          // the brush read; -1 before
    t_InfillSetting density; // "infill_percentage_<b>", percent
    t_InfillSetting flow;    // "flow_multiplier_<b>"
    int infillExtruder = 0;  // "infill_extruder_<b>", 0..63
    float nozzle = 0.0f;     // the infill extruder's nozzle, grid units
    float speedMultiplier = 1.0f;
  };
  // The record of `brush`, read from the settings the first time it is
  // asked for (prepareInfill, or a fill of a brush not prepared); null when
  // the settings are not filament settings.
  const t_Parameters *parametersOf(int brush);

private:
  int m_NumSlices = 0;
  t_Parameters m_Parameters;
};
