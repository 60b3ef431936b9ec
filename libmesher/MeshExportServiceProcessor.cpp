// The job of the mesh export service: slicing (slice methods only),
// meshing in small steps, then writing the file.

#include "libmesher/MeshExportService.h"

#include "libmesher/MeshFromSliceMesher.h"
#include "libmesher/PositionMesh.h"

#include "libservices/Localization.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libslicer/CSGTreeDexelSlicer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

MeshExportServiceProcessor::MeshExportServiceProcessor(MeshExportService *service,
                                                       LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                                       const std::string &output)
  : ApplicationServiceProcessor(service, output), m_Service(service),
    m_ErrorString(StaticLocalization::getTranslation("No error"))
{
  const CSGTree::t_BBox box = CSGTreeVisitor::bbox(scene);
  if (!(box.mins.x < box.maxs.x && box.mins.y < box.maxs.y && box.mins.z < box.maxs.z)) {
    fail(StaticLocalization::getTranslation("Nothing to export!"));
    return;
  }
  if (scene->hasErrors()) {
    fail(StaticLocalization::getTranslation("Nothing to export!") + " (" +
         StaticLocalization::getTranslation("script contains error(s)") + ")");
    return;
  }
  orn_assert(m_Service->m_MeshingMethod >= 0 && m_Service->m_MeshingMethod < (int)m_Service->m_Meshers.size());
  // A mesher of the job's own: a job that outlives the next one must not
  // reset that job's mesher when it goes.
  MeshExportService::Mesher mesher = m_Service->newMesher(m_Service->m_MeshingMethod);
  if (mesher.kind == 1) {
    m_Tree = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(CSGTreeVisitor::clone(scene));
    mesher.dexelMesher->m_Step = 1;
    m_Mesher = mesher;
    m_State = e_Processing;
    return;
  }
  m_Tree = scene;
  if (MeshFromSliceMesher *m = dynamic_cast<MeshFromSliceMesher *>(mesher.sliceMesher.raw())) {
    m->m_UnionCaps = m_Service->m_UnionTopsBottoms;
  }
  mesher.sliceMesher->start(scene, m_Service->m_PixelSizeMM, m_Service->m_TileSizeMM, m_Service->m_SliceThicknessMM);
  mesher.sliceMesher->m_Step = 1;
  m_Mesher = mesher;
  m_State = e_Slicing;
}

MeshExportServiceProcessor::~MeshExportServiceProcessor()
{
  if (m_Mesher.kind == 1) {
    m_Mesher.dexelMesher->reset();
  } else if (m_Mesher.kind == 2) {
    m_Mesher.sliceMesher->reset();
  }
}

void MeshExportServiceProcessor::fail(const std::string &message)
{
  m_Error = true;
  m_ErrorString = message;
  std::cerr << red << m_ErrorString << gray << std::endl;
}

std::optional<ApplicationServiceProcessor::t_SlicedContours> MeshExportServiceProcessor::stepSlicer()
{
  if (m_Mesher.kind != 2) {
    throw std::runtime_error("[Mesh Export Service step slicer] DexelMesher does not return contours");
  }
  if (!m_Mesher.sliceMesher->step()) {
    return std::nullopt;
  }
  const Slicer &slicer = *m_Mesher.sliceMesher->m_Slicer;
  return t_SlicedContours(std::any(slicer.m_Contours), std::any(*m_Mesher.sliceMesher->m_Slicer->fpMMPerInt()));
}

void MeshExportServiceProcessor::prepareProcess(const t_SlicedContours &contours)
{
  m_Slices = std::any_cast<const Slicer::t_SliceContours &>(contours.first);
  m_State = e_Processing;
  m_Mesher.sliceMesher->m_Step = 2;
}

std::any MeshExportServiceProcessor::stepProcess()
{
  if (m_Mesher.kind == 2) {
    if (m_Mesher.sliceMesher->makeMesh(m_Slices)) {
      return std::any(t_MeshPtr(m_Mesher.sliceMesher->m_Mesh));
    }
    return std::any();
  }
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> output;
  if (!m_Mesher.dexelMesher->run(m_Tree, m_Service->m_VoxelSizeMM, output)) {
    return std::any();
  }
  t_MeshPtr mesh = m_Mesher.dexelMesher->makeMesh(output);
  // The mesh leaf places the sampled cube in the scene: the file gets the
  // scene's coordinates.
  if (!mesh.isNull()) {
    applyPlacement(*mesh, output->m_Transform);
  }
  return std::any(mesh);
}

void MeshExportServiceProcessor::prepareSave(const std::any &processed)
{
  m_Mesh = std::any_cast<t_MeshPtr>(processed);
  m_State = e_Saving;
}

void MeshExportServiceProcessor::stepSave()
{
  save();
  m_Done = true;
  m_State = e_Idle;
}

void MeshExportServiceProcessor::manageFatalError(const LibOrn::Errors::Fatal &error) { fail(error.message()); }

int MeshExportServiceProcessor::currentProcessingStep()
{
  if (m_Mesher.kind == 2) {
    switch (m_State) {
    case e_Slicing:
      return m_Mesher.sliceMesher->m_SlicerStep == nullptr
                 ? 0
                 : m_Mesher.sliceMesher->m_Slicer->currentProcessingStep(m_Mesher.sliceMesher->m_SlicerStep);
    case e_Processing:
      return 1;
    case e_Saving:
      return 2;
    default:
      return 0;
    }
  }
  return m_Mesher.kind == 1 && m_State == e_Saving ? 1 : 0;
}

std::string MeshExportServiceProcessor::currentProcessStepDescription()
{
  if (m_Mesher.kind == 0) {
    return std::string();
  }
  switch (m_State) {
  case e_Slicing:
    return m_Mesher.kind == 2 && m_Mesher.sliceMesher->m_SlicerStep != nullptr
               ? m_Mesher.sliceMesher->m_Slicer->currentProcessStepDescription(m_Mesher.sliceMesher->m_SlicerStep)
               : std::string();
  case e_Processing:
    return "meshing";
  case e_Saving:
    return "saving";
  default:
    return std::string();
  }
}

double MeshExportServiceProcessor::currentProcessStepProgress()
{
  if (m_Mesher.kind == 1) {
    return m_Mesher.dexelMesher->progress();
  }
  if (m_Mesher.kind == 2) {
    if (m_State == e_Slicing) {
      return m_Mesher.sliceMesher->m_SlicerStep == nullptr
                 ? 0.0
                 : m_Mesher.sliceMesher->m_Slicer->currentProcessStepProgress(m_Mesher.sliceMesher->m_SlicerStep);
    }
    return m_Mesher.sliceMesher->makeMeshProgress();
  }
  return 0.0;
}

void MeshExportServiceProcessor::save()
{
  if (m_Mesh.isNull()) {
    throw LibOrn::Errors::Fatal("[MeshExportService] no mesh to write to '%s'", m_OutputPath.c_str());
  }
  const size_t slash = m_OutputPath.find_last_of('/');
  const size_t dot = m_OutputPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    // No extension, no format: the writer says so, before any file exists.
    LibOrn::Mesh::saveTriangleMesh(m_OutputPath.c_str(), m_Mesh.raw());
    throw LibOrn::Errors::Fatal("[MeshExportService] '%s' has no extension naming a mesh format",
                                m_OutputPath.c_str());
  }
  const std::string partial = m_OutputPath + ".part" + m_OutputPath.substr(dot);
  try {
    LibOrn::Mesh::saveTriangleMesh(partial.c_str(), m_Mesh.raw());
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
  if (std::rename(partial.c_str(), m_OutputPath.c_str()) != 0) {
    std::remove(partial.c_str());
    throw LibOrn::Errors::Fatal("[MeshExportService] cannot rename '%s' to '%s'", partial.c_str(),
                                m_OutputPath.c_str());
  }
  m_Mesh = t_MeshPtr();
}
