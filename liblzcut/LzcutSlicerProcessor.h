#pragma once
// The laser-cutting job: cuts the scene at `z_slicing_height_mm` above its
// bottom, keeps every brush's contours there, grows them by half the beam
// width and writes one closed G-code path per polygon, then shows the cut
// paths over the scene ("Contour preview") until the user closes it.
//
// Stages, one bounded piece per step of the shell: the GPU slicer's steps
// (state 1), the paths in one step (state 2), the preview and the file in
// one step (state 4).  The constructor does the set-up: it never throws,
// a scene it cannot cut fails the job at once ("Nothing to slice!").
// Everything runs on the thread that owns the OpenGL context.

#include "liblzcut/LaserGCode.h"
#include "liblzcut/LaserSlicePlan.h"
#include "libservices/ServiceJob.h"
#include "libslicer/CSGTreeDexelSlicer.h"

#include "LibOrn/GPUHelpers/SimpleMesh.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/Array.h"

#include <clipper/clipper.hpp>

#include <map>
#include <string>
#include <vector>

class LzcutSlicer;

// Slices: every brush's contours at the cut.  Processed: the laser paths.
class LzcutSlicerProcessor : public ServiceJob<Slicer::t_SliceContours, std::vector<s_laser_path>>
{
public:
  typedef ::s_laser_path s_laser_path;
  typedef ::SingleSliceSlicingPlan SingleSliceSlicingPlan;
  typedef ::SingleSliceSlicingPlanner SingleSliceSlicingPlanner;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  // `service` outlives the job and is read for every setting; `output` is
  // the G-code file (empty: nothing is written).
  LzcutSlicerProcessor(LzcutSlicer *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                       const std::string &output);
  ~LzcutSlicerProcessor() override;

  // The constructor has prepared the slicer.  One slicer step; the
  // contours of the slice once slicing is complete.
  std::optional<Slicer::t_SliceContours> stepSlicer() override;
  void prepareProcess(const Slicer::t_SliceContours &contours) override;
  // Every laser path, in one call, in cutting order (LaserCutOrder.h).
  std::optional<std::vector<s_laser_path>> stepProcess() override;
  void prepareSave(std::vector<s_laser_path> &&paths) override;
  // Preview and file, in one call.
  bool stepSave() override;
  // Writes the G-code (nothing for an empty output); Fatal naming the file
  // when it cannot be written.
  void save() override;
  // The "Contour preview" window over the view; false once "Close" is pressed.
  bool gui() override;

  // Rebuilds the preview bars from the laser paths.
  void updateToolPathDisplay();

  const std::vector<s_laser_path> &laserPaths() const { return m_LaserPaths; }
  const t_Box &tightBox() const { return m_TightBox; }
  bool hasPreview() const { return !m_PreviewMesh.isNull(); }
  // Vertices uploaded for the preview bars (0 without a preview).
  size_t previewVertexCount() const
  {
    return m_PreviewMesh.isNull() ? 0 : size_t(m_PreviewMesh->mesh().descriptor().numVertices);
  }
  // Cut height of the job (mm), NaN before the plan exists.
  float cutHeight() const;

private:
  void setUp(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene);

  LzcutSlicer *m_LzService; // not owned
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh> m_PreviewMesh;
  LibOrn::Memory::Pointer::AutoPtr<SingleSliceSlicingPlanner> m_SlicingPlanner;
  std::vector<s_laser_path> m_LaserPaths;
  t_Box m_ProcessingBox; // mm, the framing projection's box
  t_Box m_TightBox;      // mm, the scene's solid
  LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer> m_Slicer;
  Slicer::Step *m_SlicerStep = nullptr;
  // Minimum corner (mm) of the slicer's integer grid: where the paths'
  // frame sits in the scene.
  LibOrn::Math::Tuple<float, 2> m_GridOrigin;
  // One entry per slice of the plan: brush -> simplified contours.
  std::vector<std::map<int, ClipperLib::Paths>> m_Paths_per_brush_per_layer;
};
