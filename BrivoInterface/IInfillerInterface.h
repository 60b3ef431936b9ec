#pragma once
// The pattern object of an infiller plug-in (IInfillerPlugin::createInfiller
// makes one per brush and role; the host owns it and deletes it through the
// virtual destructor).  The host drives it in the toolpath processor's
// order: setNumSlices, setCoordSpaces and prepareInfill once per brush,
// prepareInfillForSlice per slice, generateInfill per surface to fill,
// terminateInfill when the job ends.  The settings pointer is written
// before the first call.
//
// Binary interface: never reorder, insert or remove an operation or member.
// Contours and paths are in the host's integer slice grid ("xy_mm_per_int"
// mm per unit, from the processing box's minimum corner); heights in mm.

#include "BrivoInterface/IPath.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <clipper/clipper.hpp>

#include <memory>
#include <vector>

namespace BrivoInterface {

class EnumerableSettingsInterface;

class IInfillerInterface
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;

  virtual ~IInfillerInterface() {}

  virtual void setNumSlices(int num) = 0;
  // Minimum corner and size (mm) of the processing box, the scene's tight
  // box and the box of the input contours.
  virtual void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                              const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) = 0;
  virtual void prepareInfill(int brush) = 0;
  virtual void terminateInfill(int brush) = 0;
  virtual void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                     double thickness, int brush) = 0;
  // Fills `surface` with finished tool paths (tools 0..63), may ask that
  // they print in the given order (`keepOrder`) and may leave a part of the
  // surface to the brush's fallback infiller (`fallback`).  False: the host
  // fills the fallback region, or the whole surface, densely.
  virtual bool generateInfill(int slice, float z, double thickness, int brush,
                              const ClipperLib::Paths &surface, std::vector<std::unique_ptr<IPath>> &paths,
                              bool &keepOrder, ClipperLib::Paths &fallback) = 0;

  // The host's settings (not owned), set before any call.
  const EnumerableSettingsInterface *m_Settings = nullptr;
};

} // namespace BrivoInterface
