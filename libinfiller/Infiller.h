#pragma once
// The infiller interface: an infiller turns the interior surface of one
// brush in one slice (integer polygons) into fill paths.
//
// `Infiller` knows nothing of the printing process; `FDMInfiller` connects
// one to the filament tool-path generator.  A filament infiller is one
// object answering both (an `<Infiller>_fdm` adaptor deriving from both, the
// pattern deriving from `Infiller` virtually, so the object holds a single
// `Infiller` part); the generator holds it as `AutoPtr<Infiller>` and
// reaches the adaptor with `dynamic_cast<FDMInfiller *>`.
//
// Call order, per job and brush: setMetrics, setNumSlices, setCoordSpaces,
// prepareInfill(brush); then for each slice where the brush has contours,
// prepareInfillForSlice once, then infillSurfaceForFDM (or generateInfill)
// per surface; terminateInfill(brush) at the end.  Main thread only.
//
// Units: paths are ClipperLib::Paths in integer slice units (xy_mm_per_int
// mm each) from the minimum corner of the job's processing box; the third
// coordinate is 0 in what infillers produce.  Heights and boxes are mm.

#include "libfdm/ToolPathTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <clipper/clipper.hpp>

#include <vector>

class MetricsAM;

class Infiller
{
public:
  typedef LibOrn::Math::Tuple<float, 3> t_Vec3;

  virtual ~Infiller() {}

  // The printer settings the infiller reads (not owned; must outlive it).
  virtual void setMetrics(const MetricsAM *metrics) { m_Metrics = metrics; }
  // Number of slices of the job's plan.
  virtual void setNumSlices(int count) = 0;
  // The processing box (integer coordinates count from its x, y), the
  // tight box of the scene and the infill box (the contours' extent), each
  // as minimum corner and size in mm.
  virtual void setCoordSpaces(t_Vec3 processingOrigin, t_Vec3 processingExtent, t_Vec3 tightOrigin,
                              t_Vec3 tightExtent, t_Vec3 infillOrigin, t_Vec3 infillExtent) = 0;
  // Once per brush (0..255), before any slice.
  virtual void prepareInfill(int brush) = 0;
  // Once per brush when the job ends.
  virtual void terminateInfill(int brush) = 0;
  // Once per slice in which the brush has contours, before its surfaces are
  // filled: box = integer box of all contours of the job, z = bottom of the
  // slice (mm), thickness = its height (mm).
  virtual void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z, double thickness,
                                     int brush) = 0;
  // Fills `surface` (closed polygons, at least one) of a slice whose bottom
  // is z mm: appends groups of open polylines to `groups`.  False when the
  // pattern cannot fill this surface (the caller then fills it itself).
  virtual bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                              std::vector<ClipperLib::Paths> &groups) = 0;

protected:
  const MetricsAM *m_Metrics = nullptr;
};

class FDMInfiller
{
public:
  // Fills `surface` of `brush` in a slice (bottom z mm, thickness mm) into
  // `node` (its paths, or new child nodes).  False when nothing was added
  // and the generator must fill the surface itself (a dense surface, or a
  // pattern that cannot fill it).  A null node throws the pointer check's
  // Fatal.
  virtual bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                   LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                                   const ClipperLib::Paths &surface) = 0;

  // The Infiller part of the same object.
  Infiller *infiller() const { return m_Infiller; }

protected:
  explicit FDMInfiller(Infiller *self) : m_Infiller(self) {}
  // Never destroyed through this interface: objects die through Infiller.
  ~FDMInfiller() {}

  Infiller *m_Infiller;
};

// True when the density of `brush` (setting "infill_percentage_<brush>")
// counts as dense at height z (mm): above 95 % (strictly).  A density given
// as a painted 3D field is never dense; per-height values are read at z.
// The setting must exist (assertion otherwise).
bool isDensityInfillDense(const MetricsAM &metrics, float z, int brush);
