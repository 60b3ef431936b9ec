#pragma once
// The slicer of one triangle mesh, already in world coordinates.
//
// Each triangle is cut by the middle plane of each slice it may cross; one
// oriented segment per crossing triangle, from its descending crossed edge
// to its ascending one, is stitched to the next triangle's through the mesh
// edge they share.  Edges are identified by their end positions, bit for
// bit, not by vertex indices.  A vertex lying on a plane counts as above it.
// Meshes as files bring them are repaired on the way (SectionStitcher.h):
// facets facing the wrong way, repeated shells, and open contours where
// facets are missing, closed by joining near ends and then by the shortest
// bridges.
//
// Output: every slice of the plan has an entry; each contour has brush 0,
// points ((int)roundf(x / u), (int)roundf(y / u)) with u = m_MMPerInt, and
// is closed implicitly (its first point is not repeated).  An outward-facing
// closed mesh (triangles counter-clockwise seen from outside) gives
// counter-clockwise contours around material and clockwise ones around
// holes, seen from above; `flip` reverses every contour, for mirrored
// meshes.
//
// Three stages, one step() each: "intersecting slices", "stitching
// slices", "swapping slice".  A defective mesh (a triangle crossed an odd
// number of times, a coordinate that is not finite) prints a diagnostic on
// standard error and throws Fatal(c_ErrorMessage); a mesh so open that some
// slice's contours cannot be closed soundly throws Fatal(openMeshMessage())
// naming those slices.  Either ends the run.  Repairs are summed up in one
// line of m_Warnings.

#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// A mesh edge: its two end positions, each named by its group of vertices
// at equal positions (TriangleMesh::equalPositionGroups, so that the copies
// of a vertex an unwelded mesh holds name one point), the smaller first.
typedef std::pair<uint32_t, uint32_t> t_MeshEdgeId;

// The cut of one crossing triangle in one slice.
struct t_SectionSegment
{
  LibOrn::Math::Tuple<float, 2> from, to; // mm
  t_MeshEdgeId fromEdge, toEdge;          // the descending and the ascending crossed edge
};

class TriangleMeshPolygonSlicer_Step : public Slicer::Step
{
public:
  int phase = 0; // 0 intersecting, 1 stitching, 2 reversing, 4 complete
  // Per slice: one segment per crossing triangle.
  std::vector<std::vector<t_SectionSegment>> segments_per_slice;
  const SlicingPlan *plan = nullptr;
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh;
};

class TriangleMeshPolygonSlicer : public Slicer
{
public:
  static const char *const c_ErrorMessage;
  // The error of a mesh whose contours cannot be closed in the given slices
  // of plan, named by describeLayers().
  static std::string openMeshMessage(const SlicingPlan &plan, const std::vector<int> &slices);

  TriangleMeshPolygonSlicer() {}
  ~TriangleMeshPolygonSlicer() override {}

  bool step(Slicer::Step *s) override;
  void done(Slicer::Step **s) override;
  static int staticNumProcessingSteps() { return 3; }
  int numProcessingSteps() override { return staticNumProcessingSteps(); }
  int currentProcessingStep(Slicer::Step *s) override;
  std::string currentProcessStepDescription(Slicer::Step *s) override;
  // phase / 3.
  float currentProcessStepProgress(Slicer::Step *s) override;
  float *fpMMPerInt() override { return &m_MMPerInt; }

  // start, step until done, done in one call.
  virtual void run(const SlicingPlan *plan,
                   LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> &mesh, bool flip);
  // A new run over mesh (shared) along plan (borrowed; it must outlive the
  // run); no work yet.  m_MMPerInt is read when stitching: a value that is
  // not a positive number then throws Fatal.
  virtual Slicer::Step *start(const SlicingPlan *plan,
                              LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> &mesh, bool flip);

  float m_MMPerInt = 0.001f; // mm per integer unit
  bool m_Flip = false;
  // Threads the slices are cut and stitched on (LibOrn::System::Parallel);
  // the contours are the same whatever the number.
  int m_Threads = 1;
  // Off: one point per crossing triangle, as above.  On: points that lie
  // within a tenth of the unit of the segment between their neighbours
  // (where a flat wall's facets meet, as on the diagonal of a quad cut in
  // two) are left out before rounding, so that a flat wall cuts to the
  // same points at every height.  The CSG slicer turns it on.
  bool m_DropStraightPoints = false;

private:
  // Segments below which a mesh is cut on one thread: a task walks all the
  // triangles, which only pays for itself on larger meshes.
  static const uint64_t c_SegmentsPerTask = 50000;

  void intersect(TriangleMeshPolygonSlicer_Step &st);
  void stitch(TriangleMeshPolygonSlicer_Step &st);
};

// (min(a, b), max(a, b)) of the position numbers of an edge's two ends.
t_MeshEdgeId edgeId(uint32_t a, uint32_t b);
