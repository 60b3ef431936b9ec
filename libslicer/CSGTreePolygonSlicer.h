#pragma once
// The exact CPU slicer of CSG scenes made only of meshes and tessellated
// cones and spheres.
//
// Each primitive's mesh, placed in the world, is cut along every slice of
// the plan (TriangleMeshPolygonSlicer); the scene's booleans are then
// evaluated per brush with Clipper (CSGTreePolygonSlicer_CSGScene.h); where
// brushes overlap the lower brush number keeps the area; hair-line gaps
// narrower than about 0.02 mm are closed.
//
// Output: integer units of u = *fpMMPerInt() (set it before the run; 0.001
// after construction), relative to the origin given to start(): world (x,
// y) mm becomes (round(x / u) - ox, round(y / u) - oy) with ox, oy =
// floor(origin / u), the frame of the dexel slicer when u is its pixel size
// and the origin its tight box's corner.  Outer contours run counter-
// clockwise, holes clockwise; points are not repeated at the end.  The
// cut contours are simplified before the gaps close (Douglas-Peucker at
// half a unit: no dropped point lies further from the result).  Output
// slice 0 is the first plan slice that holds any area (leading empty slices
// are dropped, later empty ones kept); within a slice, contours come brush by
// brush in ascending number.  m_Warnings collects the mesh slicers' lines
// (repairs of open meshes), cleared by start().
//
// Stages: "slicing primitives" (one mesh-slicer stage per step on one
// thread, a batch of primitives side by side per step on several) and
// "performing CSG" (a batch of slices per step, evaluated side by side on
// LibOrn::System::Parallel's threads; the output, the same whatever their
// number, is emitted in the step that finishes the last slice).  Errors: a defective mesh throws the mesh
// slicer's Fatal (TriangleMeshPolygonSlicer::c_ErrorMessage, or the open
// mesh message naming the layers that cannot be closed), after which
// services may fall back to the dexel slicer; a result without any area throws
// Fatal "All slices are empty after applying CSG operators".

#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"
#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/Tuple.h"

#include <map>
#include <memory>
#include <vector>

class CSGTreePolygonSlicer_Step : public Slicer::Step
{
public:
  ~CSGTreePolygonSlicer_Step() override;

  int phase = 0;            // 0 scene not built, 1 slicing primitives, 2 CSG, 3 emitting
  int primitive = 0;        // registered primitive being sliced (phase 1)
  int slice = 0;            // next plan slice to evaluate (phase 2)
  int first_non_empty = -1; // first plan slice with area, -1 until found
  const SlicingPlan *plan = nullptr;
  t_CSGTreeHandle tree;
  std::shared_ptr<CSGTreePolygonSlicer_CSGScene> scene;
  std::vector<LibOrn::Math::Matrix4x4<float>> transforms;
  // Per primitive: its mesh object is also another primitive's.  Such a
  // mesh is never handed to the mesh slicers itself: they run side by side,
  // and a reference count is not shared safely between threads.
  std::vector<char> mesh_shared;
  std::vector<std::unique_ptr<TriangleMeshPolygonSlicer>> mesh_slicers;
  Slicer::Step *mesh_step = nullptr; // step of the mesh slicer at work
  // Contours of each plan slice, ready for m_Contours (phase 2 fills them).
  std::vector<std::vector<Slicer::s_contour>> slice_contours;
  LibOrn::Math::Tuple<float, 3> origin; // mm; z unused
};

class CSGTreePolygonSlicer : public Slicer
{
public:
  CSGTreePolygonSlicer() {}
  ~CSGTreePolygonSlicer() override {}

  // The number of mesh-like primitives below the root (>= 0) when every
  // primitive there is a mesh, a tessellated cone or sphere, or an empty
  // node; -1 otherwise (an implicit, a volume, ...).
  int isApplicable(t_CSGTreeHandle tree) const;
  // A new run over tree (shared) along plan (borrowed; it must outlive the
  // run); origin in mm.  No work yet.
  Slicer::Step *start(const SlicingPlan *plan, t_CSGTreeHandle &tree, LibOrn::Math::Tuple<float, 3> origin);
  void run(const SlicingPlan *plan, t_CSGTreeHandle &tree, LibOrn::Math::Tuple<float, 3> origin);

  bool step(Slicer::Step *s) override;
  void done(Slicer::Step **s) override;
  static int staticNumProcessingSteps() { return 2; }
  int numProcessingSteps() override { return staticNumProcessingSteps(); }
  // 1 while the CSG is evaluated, 0 otherwise.
  int currentProcessingStep(Slicer::Step *s) override;
  // "slicing primitives", "performing CSG", or "".
  std::string currentProcessStepDescription(Slicer::Step *s) override;
  // (primitive + its mesh slicer's progress) / primitives while slicing;
  // slice / slices during the CSG; 0 otherwise.
  float currentProcessStepProgress(Slicer::Step *s) override;
  float *fpMMPerInt() override { return &m_MMPerInt; }

  // Width below which gaps and slits close, mm (the emission offsets by
  // this much outward and back).
  static constexpr float c_GapClosingMM = 0.01f;

  float m_MMPerInt = 0.001f;
  // Threads for the primitives and the slices; 0: LibOrn::System::
  // Parallel::defaultThreads().  On one thread each primitive's mesh slicer
  // advances a stage per step; on several, a step slices a batch of
  // primitives through.  The contours are the same either way.
  int m_Threads = 0;

private:
  int threads() const;
  void buildScene(CSGTreePolygonSlicer_Step &st);
  void slicePrimitiveStep(CSGTreePolygonSlicer_Step &st);
  // Evaluates the next slices, a batch of them side by side.
  void evaluateSlices(CSGTreePolygonSlicer_Step &st);
  void emit(CSGTreePolygonSlicer_Step &st);
};
