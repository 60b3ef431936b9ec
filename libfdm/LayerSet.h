#pragma once
// The read-only view of a job's layer list handed to a machine-code plug-in,
// with the conversions of integer slice points into millimetres.

#include "BrivoInterface/ILayerSet.h"
#include "libfdm/Layer.h"

#include <vector>

class LayerSet : public BrivoInterface::ILayerSet
{
public:
  // layers: not owned, must outlive the set.  originX/Y: centre of the
  // print's footprint minus the part offset on the bed (mm); bedSizeX/Y: the
  // bed (mm); mmPerInt: millimetres per grid unit (> 0); gridOrigin: world
  // xy (mm) of grid point (0, 0), where the job placed its grid.
  LayerSet(std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> *layers, float originX, float originY,
           float bedSizeX, float bedSizeY, float mmPerInt,
           LibOrn::Math::Tuple<float, 2> gridOrigin = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f));
  ~LayerSet() override;

  int getNumLayers() const override { return int(m_Layers->size()); }
  // Layer i, 0 <= i < getNumLayers() (not checked).
  BrivoInterface::ILayer *getLayer(int i) override { return (*m_Layers)[size_t(i)].raw(); }
  const BrivoInterface::ILayer *getLayer(int i) const override { return (*m_Layers)[size_t(i)].raw(); }
  // (X * mmPerInt - originX + bedSizeX / 2, Y * mmPerInt - originY + bedSizeY / 2):
  // the footprint's centre lands at the bed's centre moved by the part offset.
  LibOrn::Math::Tuple<float, 2> xyBuildSpace(ClipperLib::IntPoint p) const override;
  // (X * mmPerInt, Y * mmPerInt) + gridOrigin.
  LibOrn::Math::Tuple<float, 2> xyWorldSpace(ClipperLib::IntPoint p) const override;

  std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> *m_Layers;
  float m_OriginX;
  float m_OriginY;
  float m_BedSizeX;
  float m_BedSizeY;
  float m_MMPerInt;
  LibOrn::Math::Tuple<float, 2> m_GridOrigin;
};
