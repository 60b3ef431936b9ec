// The program's part of the previewer base (BrivoInterface/IPathPreviewer.h):
// what it reads of the filament service and of the 3D view, and the two
// conversions to world space.

#include "BrivoInterface/IPathPreviewer.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/Layer.h"
#include "libfdm/SupportStructure.h"

#include "LibOrn/Errors/Fatal.h"

namespace BrivoInterface {

namespace {

// The slicer, refused when missing: everything a previewer shows depends on it.
FilamentSlicer *requireSlicer(FilamentSlicer *slicer)
{
  if (slicer == nullptr || slicer->m_Application == nullptr || !slicer->m_Application->hasView()) {
    throw LibOrn::Errors::Fatal(
        "Invalid pointer !, IPathPreviewer: a previewer needs the filament service's 3D view");
  }
  return slicer;
}

} // namespace

IPathPreviewer::IPathPreviewer(const std::vector<t_LayerPtr> &layers,
                               LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports,
                               FilamentSlicer *slicer, const LibOrn::Geometry::AAB<3, float> &box,
                               float zOffset)
    : m_Layers(layers), m_SupportStructure(supports), m_Slicer(requireSlicer(slicer)), m_Box(box),
      m_ZOffset(zOffset)
{
  m_SupportExtruder = slicer->support_extruder;
  m_ButtonSize = slicer->m_Application->viewButtonSize();
  m_RatioColors = slicer->m_Application->mixingRatioColors();
}

IPathPreviewer::~IPathPreviewer() {}

LibOrn::Math::Tuple<float, 3> IPathPreviewer::toWorldSpace(const LibOrn::Math::Tuple<int, 2> &p, float z,
                                                           float h) const
{
  const float s = m_Slicer->xy_mm_per_int;
  return LibOrn::Math::Tuple<float, 3>(m_Box.mins[0] + s * float(p[0]), m_Box.mins[1] + s * float(p[1]),
                                       z - h / 2.0f);
}

LibOrn::Math::Tuple<float, 3> IPathPreviewer::toWorldSpace(const LibOrn::Math::Tuple<float, 3> &p) const
{
  return LibOrn::Math::Tuple<float, 3>(m_Box.mins[0] + p[0], m_Box.mins[1] + p[1], m_ZOffset + p[2]);
}

} // namespace BrivoInterface
