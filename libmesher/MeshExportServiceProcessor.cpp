// The job of the mesh export service: slicing (slice methods only),
// meshing in small steps, then writing the file.

#include "libmesher/MeshExportService.h"

#include "libcsg/PositionMesh.h"
#include "libmesher/MeshFromSliceMesher.h"

#include "libservices/JobSize.h"
#include "libservices/Localization.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/EmptyScene.h"
#include "libslicer/CSGTreeDexelSlicer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

MeshExportServiceProcessor::MeshExportServiceProcessor(MeshExportService *service,
                                                       LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                                       const std::string &output)
    : ServiceJob(service, output), m_Service(service)
{
  m_ErrorString = StaticLocalization::getTranslation("No error");
  // A name that ends in a folder ('.', a trailing '/') is never a mesh file:
  // refused before any work.  Others are judged when the mesh is saved.
  if (!m_OutputPath.empty() && LibOrn::System::File::endsInFolderName(m_OutputPath)) {
    fail("[MeshExportService] cannot write '" + m_OutputPath +
         "': " + LibOrn::Mesh::whyNoMeshWriterFor(m_OutputPath));
    return;
  }
  const CSGTree::t_BBox box = CSGTreeVisitor::bbox(scene);
  if (!(box.mins.x < box.maxs.x && box.mins.y < box.maxs.y && box.mins.z < box.maxs.z)) {
    fail(withEmptySceneCause(StaticLocalization::getTranslation("Nothing to export!"), scene));
    return;
  }
  if (scene->hasErrors()) {
    fail(StaticLocalization::getTranslation("Nothing to export!") + " (" +
         StaticLocalization::getTranslation("script contains error(s)") + ")");
    return;
  }
  orn_assert(m_Service->m_MeshingMethod >= 0 &&
             m_Service->m_MeshingMethod < (int)m_Service->m_Meshers.size());
  // The scene's box may count what a difference cuts away: the bounds are
  // generous enough for that.
  JobSize size(m_Service->getServiceName());
  const double w = double(box.maxs.x) - double(box.mins.x), d = double(box.maxs.y) - double(box.mins.y),
               h = double(box.maxs.z) - double(box.mins.z);
  if (m_Service->chosenKind() == 1) {
    size.voxels("voxel_size_mm", m_Service->m_VoxelSizeMM, w, d, h);
  } else {
    size.layers("slice_thickness_mm", m_Service->m_SliceThicknessMM, h)
        .pixelsPerLayer("pixel_size_mm", m_Service->m_PixelSizeMM, w, d);
  }
  if (size.refused()) {
    fail(size.why());
    return;
  }
  // A mesher of the job's own: a job that outlives the next one must not
  // reset that job's mesher when it goes.
  MeshExportService::Mesher mesher = m_Service->newMesher(m_Service->m_MeshingMethod);
  if (mesher.kind == 1) {
    m_Tree = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(CSGTreeVisitor::clone(scene));
    mesher.dexelMesher->m_Step = 1;
    m_Mesher = mesher;
    m_State = e_Processing;
    setUpSubSteps();
    return;
  }
  m_Tree = scene;
  if (MeshFromSliceMesher *m = dynamic_cast<MeshFromSliceMesher *>(mesher.sliceMesher.raw())) {
    m->m_UnionCaps = m_Service->m_UnionTopsBottoms;
  }
  mesher.sliceMesher->start(scene, m_Service->m_PixelSizeMM, m_Service->m_TileSizeMM,
                            m_Service->m_SliceThicknessMM);
  mesher.sliceMesher->m_Step = 1;
  m_Mesher = mesher;
  m_State = e_Slicing;
  setUpSubSteps();
}

MeshExportServiceProcessor::~MeshExportServiceProcessor()
{
  if (m_Mesher.kind == 1) {
    m_Mesher.dexelMesher->reset();
  } else if (m_Mesher.kind == 2) {
    m_Mesher.sliceMesher->reset();
  }
}

void MeshExportServiceProcessor::setUpSubSteps()
{
  std::vector<t_SubStep> steps;
  if (m_Mesher.kind == 2) {
    FromSliceMesher &m = *m_Mesher.sliceMesher;
    steps.push_back(engineSubSteps(m.m_Slicer->numProcessingSteps(), m.m_Slicer, m.m_SlicerStep, 0.0));
    steps.push_back(t_SubStep{"meshing", [&m]() { return m.makeMeshProgress(); }});
    steps.push_back(t_SubStep{"saving", [&m]() { return m.makeMeshProgress(); }});
  } else {
    CSGTreeDexelMesher &m = *m_Mesher.dexelMesher;
    steps.push_back(t_SubStep{"meshing", [&m]() { return m.progress(); }});
    steps.push_back(t_SubStep{"saving", [&m]() { return m.progress(); }});
  }
  setSubSteps(std::move(steps));
  runSubStep(m_State == e_Slicing ? 0 : meshingSubStep());
}

int MeshExportServiceProcessor::meshingSubStep() const
{
  return m_Mesher.kind == 2 ? 1 : 0;
}

std::optional<Slicer::t_SliceContours> MeshExportServiceProcessor::stepSlicer()
{
  if (m_Mesher.kind != 2) {
    throw std::runtime_error("[Mesh Export Service step slicer] DexelMesher does not return contours");
  }
  if (!m_Mesher.sliceMesher->step()) {
    return std::nullopt;
  }
  return m_Mesher.sliceMesher->m_Slicer->m_Contours;
}

void MeshExportServiceProcessor::prepareProcess(const Slicer::t_SliceContours &contours)
{
  m_Slices = contours;
  m_State = e_Processing;
  runSubStep(meshingSubStep());
  m_Mesher.sliceMesher->m_Step = 2;
}

std::optional<MeshExportServiceProcessor::t_MeshPtr> MeshExportServiceProcessor::stepProcess()
{
  if (m_Mesher.kind == 2) {
    if (m_Mesher.sliceMesher->makeMesh(m_Slices)) {
      return t_MeshPtr(m_Mesher.sliceMesher->m_Mesh);
    }
    return std::nullopt;
  }
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> output;
  if (!m_Mesher.dexelMesher->run(m_Tree, m_Service->m_VoxelSizeMM, output)) {
    return std::nullopt;
  }
  if (output.isNull() || dynamic_cast<CSGTree_mesh *>(output.raw()) == nullptr) {
    // The voxels held no surface: say why instead of the mesher's own words.
    std::ostringstream why;
    why << "[MeshExportService] the meshing gave no surface: there is nothing to mesh (a part thinner than "
           "about a voxel of "
        << m_Service->m_VoxelSizeMM << " mm?)";
    fail(why.str());
    return std::nullopt;
  }
  t_MeshPtr mesh = m_Mesher.dexelMesher->makeMesh(output);
  // The mesh leaf places the sampled cube in the scene: the file gets the
  // scene's coordinates.
  if (!mesh.isNull()) {
    applyPlacement(*mesh, output->m_Transform);
  }
  return mesh;
}

void MeshExportServiceProcessor::prepareSave(t_MeshPtr &&mesh)
{
  m_Mesh = std::move(mesh);
  m_State = e_Saving;
  runSubStep(meshingSubStep() + 1); // saving
}

bool MeshExportServiceProcessor::stepSave()
{
  save();
  return true;
}

void MeshExportServiceProcessor::save()
{
  if (m_Mesh.isNull()) {
    throw LibOrn::Errors::Fatal("[MeshExportService] no mesh to write to '%s'", m_OutputPath.c_str());
  }
  // The output may have been chosen after the job started.
  const std::string noWriter = LibOrn::Mesh::whyNoMeshWriterFor(m_OutputPath);
  if (!noWriter.empty()) {
    throw LibOrn::Errors::Fatal("[MeshExportService] cannot write '%s': %s", m_OutputPath.c_str(),
                                noWriter.c_str());
  }
  const size_t dot = m_OutputPath.find_last_of('.');
  LibOrn::System::File::OutputFolders folders;
  folders.makeAbove(m_OutputPath);
  const std::string why = LibOrn::System::File::whyNotReplaceableByFile(m_OutputPath);
  if (!why.empty()) {
    throw LibOrn::Errors::Fatal("[MeshExportService] cannot write '%s': %s", m_OutputPath.c_str(),
                                why.c_str());
  }
  // A name of its own (jobs writing one output at once each have theirs),
  // ending in the extension that chooses the format.
  const std::string partial = LibOrn::System::File::createTemporaryFile(
      m_OutputPath + ".part-", m_OutputPath.substr(dot), m_OutputPath, "MeshExportService");
  try {
    LibOrn::Mesh::saveTriangleMesh(partial.c_str(), m_Mesh.raw());
  } catch (...) {
    LibOrn::System::File::removeTemporary(partial);
    throw;
  }
  if (LibOrn::System::File::renameTemporary(partial, m_OutputPath) != 0) {
    LibOrn::System::File::removeTemporary(partial);
    throw LibOrn::Errors::Fatal("[MeshExportService] cannot rename '%s' to '%s'", partial.c_str(),
                                m_OutputPath.c_str());
  }
  folders.landed();
  m_Mesh = t_MeshPtr();
}
