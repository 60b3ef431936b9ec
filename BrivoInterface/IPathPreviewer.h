#pragma once
// The base of every tool-path previewer of a filament job: the host's own
// and those that previewer plug-ins create (IPathPreviewerPlugin).  It holds
// what every previewer needs of the job and converts the job's two
// coordinate spaces to world space (mm).
//
// The job calls, each frame, on the previewer the user chose:
//   createViewport(origin, size)        the current GL viewport, pixels
//   renderPreview(P, V, held, clipDrag) draw (a mouse button is held in the
//                                       3D view / the clipping plane slider
//                                       is dragged)
//   gui()                               its controls, inside the job window
//   renderToolTips(pixel)               only while the mouse is over the
//                                       viewport and no interface window;
//                                       pixels from the viewport's lower
//                                       left corner
// so createViewport must stay cheap while the size does not change.  Main
// thread only (the OpenGL context).
//
// Binary interface shared with plug-ins: never reorder, insert or remove a
// virtual operation or a data member.  The constructor and toWorldSpace are
// defined by the program (the filament service), which knows the slicer.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <vector>

class Layer;
class SupportStructure;
class FilamentSlicer;

namespace BrivoInterface {

class IPathPreviewer
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

  // layers: the job's layers, bottom first, borrowed (the job keeps the
  // vector alive and unchanged while the previewer lives); supports: the
  // job's support generator, shared, may be empty; slicer: the filament
  // service, not owned; box: the job's box, borrowed, its minimum corner is
  // the world position of the grid origin and of build space; zOffset:
  // world z (mm) of build-space height 0.  Reads the slicer's
  // support_extruder, and the button size and the mixing-ratio colours of
  // the 3D view; Fatal (invalid pointer) without a slicer, host or view.
  IPathPreviewer(const std::vector<t_LayerPtr> &layers,
                 LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                 const LibOrn::Geometry::AAB<3, float> &box, float zOffset);
  virtual ~IPathPreviewer();
  IPathPreviewer(const IPathPreviewer &) = delete;
  IPathPreviewer &operator=(const IPathPreviewer &) = delete;

  virtual void createViewport(const LibOrn::Math::Tuple<int, 2> &origin,
                              const LibOrn::Math::Tuple<int, 2> &size) = 0;
  virtual void gui() = 0;
  virtual void renderPreview(const t_Matrix &projection, const t_Matrix &view, bool pointerHeld,
                             bool clippingDrag) = 0;
  virtual void renderToolTips(const LibOrn::Math::Tuple<int, 2> &pixel) = 0;

  // The centre of the bead cross-section at grid vertex p (grid units of
  // xy_mm_per_int mm, read at each call) whose top is at world height z
  // with bead height h (mm): (box.min.xy + s p, z - h / 2).
  LibOrn::Math::Tuple<float, 3> toWorldSpace(const LibOrn::Math::Tuple<int, 2> &p, float z, float h) const;
  // A build-space point (mm, the support structure's geometry) in world
  // space: (box.min.xy + p.xy, zOffset + p.z).
  LibOrn::Math::Tuple<float, 3> toWorldSpace(const LibOrn::Math::Tuple<float, 3> &p) const;

protected:
  const std::vector<t_LayerPtr> &m_Layers;
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_SupportStructure;
  int m_SupportExtruder = 0;
  FilamentSlicer *m_Slicer = nullptr;   // not owned
  float m_ButtonSize = 0.0f;            // side of the square arrow buttons, pixels
  const float *m_RatioColors = nullptr; // five RGB colours of the view, not owned
  const LibOrn::Geometry::AAB<3, float> &m_Box;
  float m_ZOffset = 0.0f;
};

} // namespace BrivoInterface
