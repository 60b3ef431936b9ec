#pragma once
// A printed layer as plug-ins see it: its heights, its spiral flag, one
// layer attribute ("is_spiral") and its paths in printing order.
//
// Compiled into the program and into every plug-in; the declaration order of
// the virtual operations is part of the plug-in binary interface (never
// reorder, insert or remove one).  Heights are millimetres.  Paths handed in
// through addPath, insertPath and replacePath are copied by the host: the
// plug-in keeps its own object.

#include "BrivoInterface/IPath.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <string>
#include <vector>

namespace BrivoInterface {

class ILayer
{
public:
  virtual ~ILayer() {}

  // Top of the layer above the bottom of the first slice (the build plate), mm.
  virtual double zTopBuildSpace() const = 0;
  // Top of the layer in world space, mm.
  virtual double zTopWorldSpace() const = 0;
  // Thickness of the layer, mm.
  virtual double thickness() const = 0;
  virtual int getNumPaths() const = 0;
  // Path pidx (0 <= pidx < getNumPaths()), owned by the layer.
  virtual const IPath *getPath(int pidx) const = 0;
  // True when the layer is printed as one continuous spiral.
  virtual bool isSpiral() const = 0;
  // The spiral flag, writable.
  virtual bool &isSpiral() = 0;
  // Clears names, then lists the layer attributes.
  virtual void getLayerAttributes(std::vector<std::string> &names) const = 0;
  // Index of a layer attribute, -1 when absent.
  virtual int getLayerAttributeIndex(const std::string &name) const = 0;
  virtual void getLayerAttributeValue(int idx, double &value) const = 0;
  // Appends a copy of the path.
  virtual void addPath(LibOrn::Memory::Pointer::AutoPtr<IPath> path) = 0;
  // Inserts a copy of the path before position i (0 <= i <= getNumPaths()).
  virtual void insertPath(int i, LibOrn::Memory::Pointer::AutoPtr<IPath> path) = 0;
  // Puts a copy of the path at position i (0 <= i < getNumPaths()).
  virtual void replacePath(int i, LibOrn::Memory::Pointer::AutoPtr<IPath> path) = 0;
  // Removes the path at position i (0 <= i < getNumPaths()).
  virtual void removePath(int i) = 0;
};

} // namespace BrivoInterface
