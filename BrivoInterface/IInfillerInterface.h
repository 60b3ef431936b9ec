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

#include "BrivoInterface/IInfillerStages.h"
#include "BrivoInterface/IPath.h"

#include <clipper/clipper.hpp>

#include <memory>
#include <vector>

namespace BrivoInterface {

class EnumerableSettingsInterface;

// The stages (the virtual destructor first, then setNumSlices ...
// prepareInfillForSlice) come from IInfillerStages and keep their places
// at the start of the virtual table; generateInfill follows them.
class IInfillerInterface : public IInfillerStages
{
public:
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

// The object holds its table pointer and the settings pointer only.
static_assert(sizeof(IInfillerInterface) == 2 * sizeof(void *),
              "the plug-in infiller's binary layout changed");

} // namespace BrivoInterface
