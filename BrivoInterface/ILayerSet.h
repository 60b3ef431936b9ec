#pragma once
// A job's whole list of layers as a machine-code plug-in sees it, with the
// conversions of integer slice points into millimetres.
//
// Compiled into the program and into every plug-in; the declaration order of
// the virtual operations is part of the plug-in binary interface (never
// reorder, insert or remove one).

#include "BrivoInterface/ILayer.h"
#include "LibOrn/Math/Tuple.h"

#include <clipper/clipper.hpp>

namespace BrivoInterface {

class ILayerSet
{
public:
  virtual ~ILayerSet() {}

  virtual int getNumLayers() const = 0;
  // Layer i (0 <= i < getNumLayers(), not checked).
  virtual ILayer *getLayer(int i) = 0;
  virtual const ILayer *getLayer(int i) const = 0;
  // The point on the printer bed, mm (Z ignored).
  virtual LibOrn::Math::Tuple<float, 2> xyBuildSpace(ClipperLib::IntPoint p) const = 0;
  // The point in world space, mm (Z ignored).
  virtual LibOrn::Math::Tuple<float, 2> xyWorldSpace(ClipperLib::IntPoint p) const = 0;
};

} // namespace BrivoInterface
