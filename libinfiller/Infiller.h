#pragma once
// The root of every infill pattern, whatever the process that prints it.
//
// An infiller turns the interior surface of one brush in one slice into
// groups of open polylines.  The stages through which a job drives it
// (setNumSlices, setCoordSpaces, prepareInfill, prepareInfillForSlice,
// terminateInfill) are those of BrivoInterface::IInfillerStages, which the
// pattern objects of infiller plug-ins share; setMetrics comes first.  A
// process reaches the patterns through an adaptor of its own that is also
// an Infiller (the filament one in libfdm, the resin one in libdlp) and
// that, in prepareInfill, hands the pattern the record of the settings it
// reads: the patterns never read the settings themselves.
//
// Coordinates are slice grid units (xy_mm_per_int mm); heights in mm.
// The filament processor makes one pair of infillers per brush for each
// slice it processes at once, each slice on its own thread: an infiller
// serves one slice at a time (from its prepareInfillForSlice to its fills),
// sees the slices in no particular order and only some of them, and must
// fill a slice alike whichever slices it saw before; set-up and
// terminateInfill run on the thread that drives the processor.

#include "BrivoInterface/IInfillerStages.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <clipper/clipper.hpp>

#include <vector>

class MetricsAM;

class Infiller : public BrivoInterface::IInfillerStages
{
public:
  // Stores the settings (not owned; must outlive the infiller).  Adaptors
  // read the records of their patterns from them in prepareInfill.
  virtual void setMetrics(const MetricsAM *metrics) { m_Metrics = metrics; }
  // The settings given to setMetrics (null before).
  const MetricsAM *metrics() const { return m_Metrics; }
  // Appends groups of open polylines filling `surface`; false when the
  // pattern cannot fill it.
  virtual bool generateInfill(int slice, float z, double thickness, int brush,
                              const ClipperLib::Paths &surface, std::vector<ClipperLib::Paths> &groups) = 0;

  // Whether slices may be filled on worker threads, each set of infillers
  // on a thread of its own.  Only infillers known to share nothing between
  // sets say so: not those drawing with the GL context, which lives on the
  // main thread, nor plug-ins, whose code may not expect it.
  virtual bool fillsOnAnyThread() const { return false; }

  // The density test shared by the process adaptors: false when the
  // brush's "infill_percentage_<brush>" holds a 3D field; else its value (at
  // height z when it has per-height values) > 95.  The setting must be
  // declared (assertion) and setMetrics must have been called.
  bool isDensityInfillDense(float z, int brush) const;

protected:
  const MetricsAM *m_Metrics = nullptr;
};
