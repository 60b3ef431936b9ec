#pragma once
// FromSliceMesher: the base of the meshers that rebuild a triangle mesh from
// a stack of slice contours (ribbons, watertight slice prisms).  It bounds
// the scene on the GPU, lays a uniform slicing plan over it and runs the
// GPU dexel slicer one increment per step(); the subclass builds the mesh
// from the contours in makeMesh(), one bounded piece per call.
//
// Protocol (driven by the mesh export job): start(), m_Step = 1, step()
// until true, hand the slicer's contours to makeMesh() with m_Step = 2 until
// it returns true, take m_Mesh, reset().  Main thread only (GPU).

#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeTypes.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>

class FromSliceMesher
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;
  typedef Slicer::t_SliceContours t_Slices;

  // Meshing phases of the subclass (progress computation).
  int m_NumPhases = 1;
  std::string m_Name;
  std::string m_Label;
  std::string m_Description;
  // The scene's tight box, mm, written by start().
  LibOrn::Geometry::AAB<3, float> m_Box;
  // Size in x and y of one integer contour unit, mm.
  float m_PixelSizeMM = 0.0f;
  // Position (mm) of contour point (0, 0): the slicer's grid origin, set by
  // start().
  LibOrn::Math::Tuple<float, 2> m_ContourOrigin;
  LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer> m_Slicer;
  // Run state of the slicer; meaningful while m_Slicer is set.
  Slicer::Step *m_SlicerStep = nullptr;
  LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> m_Planner;
  // The finished mesh, scene coordinates (mm).
  t_MeshPtr m_Mesh;
  // 0 idle, 1 slicing, 2 and above the subclass's phases.
  int m_Step = 0;

  virtual ~FromSliceMesher();
  // Prepares a slicing run of tree: pixel size (xy, mm, > 0), processing
  // tile side (mm; 0 or less for one tile), slice thickness (mm, > 0).
  // Replaces the buffer, planner and slicer of any previous run.  Fatal
  // from the dexel buffer or the slicer (an empty solid, a grid too fine)
  // propagates.  Does not change m_Step.
  virtual void start(t_CSGTreeHandle tree, float pixelSizeMM, float tileSizeMM, float sliceThicknessMM);
  // One slicer increment; true once every slice of the plan is sliced.
  virtual bool step();
  // One meshing increment over the contours of every slice (one entry per
  // slice of the plan); true when m_Mesh is complete.  A step the subclass
  // does not know throws Fatal "Unknown step when making mesh".
  virtual bool makeMesh(const t_Slices &slices) = 0;
  // 0 .. 1.
  virtual float makeMeshProgress() = 0;
  // Ends the run, releases the slicer, buffer, planner and mesh; m_Step 0.
  virtual void reset();

  // The position (mm) in x and y of integer contour point (X, Y) of the
  // current run: m_ContourOrigin plus X and Y pixels.
  LibOrn::Math::Tuple<float, 2> contourPointMM(double X, double Y) const;
  // Bottom and top (mm) of slice k of the plan.
  double sliceBottom(int k) const;
  double sliceTop(int k) const;

protected:
  FromSliceMesher(const char *name, const char *label, const char *description, int numPhases);
};
