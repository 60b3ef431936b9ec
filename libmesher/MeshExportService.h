#pragma once
// The "Export to mesh" service ("MeshExportService"): the scene as a triangle
// mesh file (binary STL for ".stl") by one of four methods, two that mesh
// the whole scene from its dexels (marching cubes, dual contouring) and two
// that rebuild a mesh from slice contours (ribbons, watertight slices).
//
// Settings (group "Settings"): meshing_method (choice), voxel_size_mm (dexel
// methods), slice_thickness_mm, union_tops_bottoms, pixel_size_mm and
// tile_size_mm (slice methods).  The default voxel of 0.25 mm keeps the
// volume of both dexel methods within 1 % on a lattice of merged balls of
// radius 2 mm (at 0.5 mm marching cubes lost 2.5 %, at 0.3 mm 1.5 %); the
// service's description says so.
//
// Each job meshes with its own mesher, made for it, so jobs never disturb
// one another; the service keeps one instance of each mesher for their
// names, labels and descriptions.  The file is written under a temporary
// name and renamed once complete.  Main thread only (GPU).

#include "libcsg/CSGTreeDexelMesher.h"
#include "libmesher/FromSliceMesher.h"

#include "libservices/ServiceJob.h"

#include "libslicer/Slicer.h"

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>
#include <vector>

class MeshExportService : public ApplicationService
{
public:
  // One meshing method: kind 1 meshes the scene from dexels, kind 2 from
  // slice contours; the pointer of the other kind is empty.
  struct Mesher
  {
    int kind = 0;
    LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelMesher> dexelMesher;
    LibOrn::Memory::Pointer::AutoPtr<FromSliceMesher> sliceMesher;
  };

  std::vector<Mesher> m_Meshers;
  // Index of the chosen method in m_Meshers (-1 until they exist).
  int m_MeshingMethod = -1;
  std::vector<std::string> m_MeshingMethodLabels;
  // The default of voxel_size_mm, named in the service's description.
  static constexpr float s_DefaultVoxelSizeMM = 0.25f;
  float m_VoxelSizeMM = s_DefaultVoxelSizeMM, m_VoxelSizeMinMM = 0.01f, m_VoxelSizeMaxMM = 10.0f;
  float m_PixelSizeMM = 0.05f, m_PixelSizeMinMM = 0.001f, m_PixelSizeMaxMM = 10.0f;
  float m_TileSizeMM = 30.0f, m_TileSizeMinMM = 10.0f, m_TileSizeMaxMM = 1000.0f;
  float m_SliceThicknessMM = 0.2f, m_SliceThicknessMinMM = 0.001f, m_SliceThicknessMaxMM = 10.0f;
  bool m_UnionTopsBottoms = true;

  explicit MeshExportService(ServiceHost *application);
  ~MeshExportService() override;

  // A job writing the mesh of scene to output (its extension picks the
  // format).  A scene that bounds nothing, or whose script failed, gives a
  // job that has failed already (error() true, nothing to step).  Errors of
  // the slicing set-up (an empty solid) propagate to the caller as Fatal.
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}

  // A new mesher of the same method as m_Meshers[index] (0 .. size - 1).
  Mesher newMesher(int index) const;
  // The kind of the chosen method (0 when none is chosen).
  int chosenKind() const;
};

// Slices: the slice method's contours (the dexel methods do not slice).
// Processed: the mesh.
class MeshExportServiceProcessor
    : public ServiceJob<Slicer::t_SliceContours, LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>>
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

  MeshExportService *m_Service;
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> m_Tree;
  // The job's own mesher; kind 0 when the job failed at creation.
  MeshExportService::Mesher m_Mesher;
  t_MeshPtr m_Mesh;
  Slicer::t_SliceContours m_Slices;

  MeshExportServiceProcessor(MeshExportService *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                             const std::string &output);
  ~MeshExportServiceProcessor() override;

  std::optional<Slicer::t_SliceContours> stepSlicer() override;
  void prepareProcess(const Slicer::t_SliceContours &contours) override;
  std::optional<t_MeshPtr> stepProcess() override;
  void prepareSave(t_MeshPtr &&mesh) override;
  // The file, in one call.
  bool stepSave() override;
  // Writes m_Mesh to the output path: a temporary file beside it
  // ("<path>.part.<ext>"), renamed when complete; on failure the temporary
  // file is removed, nothing exists under the output name that was not
  // there, and the writer's Fatal propagates.
  void save() override;

private:
  // The progress list of the job's kind of mesher: the slicer's steps
  // (slice methods only), meshing, saving.
  void setUpSubSteps();
  // Where meshing stands in that list (saving follows it).
  int meshingSubStep() const;
};
