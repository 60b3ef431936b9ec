#pragma once
// The job of the SVG service: it checks and measures the scene, chooses a
// slicer (the exact polygon slicer for scenes of meshes, the GPU dexel
// slicer otherwise, as the service's `slicing_algorithm` says), slices the
// scene along a uniform plan, turns each layer into millimetre polygons
// (one layer per step) and writes the slice files (SVGSlicerFiles.h).
//
// States: 1 slicing (one slicer step per shell step), 2 converting (one
// layer per step), 4 saving (every file in one step), 0 idle.  The
// constructor never throws: a scene it cannot slice fails the job at once
// and nothing is written.  Everything runs on the thread that owns the
// OpenGL context.

#include "libmesher/SVGSlicerFiles.h"
#include "libservices/ServiceJob.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/Math/AAB.h"

#include <string>
#include <vector>

class SVGSlicer;

// Slices: the slicer's contours.  Processed: the millimetre polygons of
// every kept layer.
class SVGSlicerProcessor : public ServiceJob<Slicer::t_SliceContours, SVGSlicerFiles::t_Layers>
{
public:
  typedef SVGSlicerFiles::t_Layers t_Polygons;

  // `service` outlives the job and is read for every setting; `output` is
  // the folder that receives "<script>_slices_SVG" (empty: no file).
  SVGSlicerProcessor(SVGSlicer *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                     const std::string &output);
  ~SVGSlicerProcessor() override;

  std::optional<Slicer::t_SliceContours> stepSlicer() override;
  void prepareProcess(const Slicer::t_SliceContours &contours) override;
  // One layer per call; the polygons of every kept layer once all are done.
  std::optional<t_Polygons> stepProcess() override;
  // Takes the polygons and names the output folder.
  void prepareSave(t_Polygons &&polygons) override;
  // Every file in one call.
  bool stepSave() override;
  // Writes the stack's folder whole (SVGSlicerFiles::saveSliceStack); Fatal
  // naming the folder or a file that cannot be written.
  void save() override;

  // One layer conversion; true once every layer is converted.
  bool makeSVG();
  double MakeSVGProgress() const;
  double SaveProgress() const;

  const t_Polygons &slicePolygons() const { return m_SlicePolygons; }
  const LibOrn::Geometry::AAB<2, float> &svgBox() const { return m_SVGBox; }
  // True while (or once) the polygon slicer cuts the scene.
  bool usesPolygonSlicer() const { return m_UsesPolygonSlicer; }
  const std::string &folder() const { return m_Folder; }

private:
  // The sub-steps: the slicer's (counted as the dexel slicer's), contouring, saving.
  enum e_SubStep
  {
    e_SlicerSubSteps = 0,
    e_ContouringSubStep = 1,
    e_SavingSubStep = 2
  };

  void setUp(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene);
  // Starts the dexel slicer on the scene (the fallback of "Auto select" too).
  void startDexelSlicer();
  void releaseSlicer();

  SVGSlicer *m_SVGService;                         // not owned
  int m_MaxContourY = 0;                           // slicer units, >= 0
  int m_ProcessStage = 0;                          // 1 while converting layers
  LibOrn::Geometry::AAB<3, float> m_TightBox;      // mm
  LibOrn::Geometry::AAB<3, float> m_ProcessingBox; // mm
  LibOrn::Geometry::AAB<2, float> m_SVGBox;        // mm, every kept layer
  t_Polygons m_SlicePolygons;
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> m_Scene;
  LibOrn::Memory::Pointer::AutoPtr<Slicer> m_Slicer;
  LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> m_SlicingPlanner;
  Slicer::Step *m_SlicerStep = nullptr;
  bool m_UsesPolygonSlicer = false;
  Slicer::t_SliceContours m_Contours;
  int m_CurrentSlice = 0;
  int m_NumSlices = 0;
  int m_NumSaved = 0;
  std::string m_Name;   // SVGSlicer::stackName when the stack is saved
  std::string m_Folder; // "<output>/<m_Name>_slices_SVG"
};
