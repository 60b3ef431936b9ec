#pragma once
// The stages through which the host drives every infiller, its own
// patterns (Infiller) and the pattern objects of infiller plug-ins
// (IInfillerInterface) alike, in this order per brush: setNumSlices,
// setCoordSpaces and prepareInfill once; prepareInfillForSlice for every
// slice in which the brush has contours, before any of its surfaces is
// filled; terminateInfill when the job ends.  How a surface is filled is
// the derived interface's own operation.
//
// Binary interface: IInfillerInterface derives from this class alone, so
// these are the first operations of a plug-in object's virtual table, in
// this order, and the class holds no data.  Never reorder, insert or remove
// an operation, and never add a member.
//
// Contours are in the host's integer slice grid ("xy_mm_per_int" mm per
// unit, from the processing box's minimum corner); heights in mm.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

namespace BrivoInterface {

class IInfillerStages
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;

  virtual ~IInfillerStages() {}

  // Number of slices of the job's slicing plan.
  virtual void setNumSlices(int num) = 0;
  // Minimum corner and size (mm) of the processing box, the scene's tight
  // box and the box of the input contours (z from the first slice's bottom
  // to the last slice's top).
  virtual void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                              const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) = 0;
  // Once per brush (0..255), after the two calls above, before any slice.
  virtual void prepareInfill(int brush) = 0;
  // Once per brush when the job ends.
  virtual void terminateInfill(int brush) = 0;
  // box: x, y bounds of every input contour of the job (the same each
  // slice); z: bottom of the slice, thickness: its height (mm).
  virtual void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                     double thickness, int brush) = 0;
};

} // namespace BrivoInterface
