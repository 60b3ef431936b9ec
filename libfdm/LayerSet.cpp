/*
 * Converts integer slice points to millimetres, either centred on the bed or placed in the world,
 * over a layer list it only borrows.
 */
#include "libfdm/LayerSet.h"

LayerSet::LayerSet(std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> *layers, float originX, float originY,
                   float bedSizeX, float bedSizeY, float mmPerInt, LibOrn::Math::Tuple<float, 2> gridOrigin)
    : m_Layers(layers), m_OriginX(originX), m_OriginY(originY), m_BedSizeX(bedSizeX), m_BedSizeY(bedSizeY),
      m_MMPerInt(mmPerInt), m_GridOrigin(gridOrigin)
{
}

LayerSet::~LayerSet() {}

LibOrn::Math::Tuple<float, 2> LayerSet::xyBuildSpace(ClipperLib::IntPoint p) const
{
  // With 0.001 mm per unit, X = 50000, origin 40 and a 200 mm bed, x is 50 - 40 + 100 = 110 mm.
  return LibOrn::Math::Tuple<float, 2>(float(p.X) * m_MMPerInt - m_OriginX + m_BedSizeX * 0.5f,
                                       float(p.Y) * m_MMPerInt - m_OriginY + m_BedSizeY * 0.5f);
}

LibOrn::Math::Tuple<float, 2> LayerSet::xyWorldSpace(ClipperLib::IntPoint p) const
{
  return LibOrn::Math::Tuple<float, 2>(float(p.X) * m_MMPerInt + m_GridOrigin[0],
                                       float(p.Y) * m_MMPerInt + m_GridOrigin[1]);
}
