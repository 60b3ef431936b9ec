/*
 * Offers four meshing methods as one service. makeMesher() turns a method index into a new mesher;
 * the constructor builds one of each for the labels and ties the settings to the service's own
 * fields. start() hands the scene to a job, which calls newMesher() for a mesher of its own and
 * chosenKind() to tell voxel methods from slice methods.
 */
#include "libmesher/MeshExportService.h"

#include "libcsg/CSGTreeDexelDualContouring.h"
#include "libcsg/CSGTreeDexelMarchingCube.h"
#include "libmesher/MeshFromSliceMesher.h"
#include "libmesher/RibbonFromSliceMesher.h"
#include "libservices/ServiceRegistry.h"

#include "LibOrn/Errors/Assert.h"

#include <locale>
#include <sstream>
#include <string>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The methods in choice order.
MeshExportService::Mesher makeMesher(int index)
{
  MeshExportService::Mesher m;
  switch (index) {
  case 0:
    m.kind = 1;
    m.dexelMesher = AutoPtr<CSGTreeDexelMesher>(new CSGTreeDexelMarchingCube());
    break;
  case 1:
    m.kind = 1;
    m.dexelMesher = AutoPtr<CSGTreeDexelMesher>(new CSGTreeDexelDualContouring());
    break;
  case 2:
    m.kind = 2;
    m.sliceMesher = AutoPtr<FromSliceMesher>(new RibbonFromSliceMesher());
    break;
  // Takes index 3 and whatever else is passed, so an index out of range gives a watertight slice
  // mesher, not an empty Mesher.
  default:
    m.kind = 2;
    m.sliceMesher = AutoPtr<FromSliceMesher>(new MeshFromSliceMesher());
    break;
  }
  return m;
}

// Must match the cases of makeMesher(): at 5, with no new case, index 4 would fall to the default
// and list the last method twice.
const int c_NumMethods = 4;

// Says which voxel the dexel methods use unless told otherwise, and what it
// is good for.
std::string defaultDescription()
{
  std::ostringstream s;
  // The classic locale keeps the decimal point in "0.25" even where the global locale would write
  // a comma.
  s.imbue(std::locale::classic());
  s << "Produces a mesh [.stl]. Marching cubes and dual contouring sample the scene at "
    << MeshExportService::s_DefaultVoxelSizeMM
    << " mm voxels by default (voxel_size_mm), which keeps volumes within 1 % down to details of a few "
       "millimetres.";
  return s.str();
}

} // namespace

namespace {

const ServiceRegistration s_MeshExportServiceRegistration("MeshExportService", 5, [](ServiceHost *host) {
  return ServiceRegistry::t_ServicePtr(new MeshExportService(host));
});

} // namespace

MeshExportService::MeshExportService(ServiceHost *application) : ApplicationService(application)
{
  m_ServiceName = "MeshExportService";
  m_ShortName = "Export to mesh";
  m_Description = defaultDescription();
  m_Group = "Exporters";
  m_FileExtension = "stl";
  // The labels below are gathered in this same order, so a position in the label list is also an
  // index into m_Meshers.
  for (int i = 0; i < c_NumMethods; ++i) {
    m_Meshers.push_back(makeMesher(i));
  }
  m_MeshingMethod = 0;
  for (const Mesher &m : m_Meshers) {
    // Just one of the two pointers is set, so kind has to be tested before either is followed.
    m_MeshingMethodLabels.push_back(m.kind == 1 ? m.dexelMesher->m_Label : m.sliceMesher->m_Label);
  }
  const std::string group = "Settings";
  // Both conditions look up the method when they are called, so they follow a later change of
  // m_MeshingMethod.
  auto dexel = [this]() { return chosenKind() == 1; };
  auto sliced = [this]() { return chosenKind() == 2; };
  addSelectSetting(&m_MeshingMethod, "meshing_method", m_MeshingMethodLabels, "Meshing method to use", group,
                   "Meshing method to use", nullptr, this, 0, std::function<bool()>(), e_NoUnit, e_Flags(0));
  addSetting<float>(&m_VoxelSizeMM, &m_VoxelSizeMinMM, &m_VoxelSizeMaxMM, "voxel_size_mm", "Voxel size (mm)",
                    group, "Square size of voxel in real space.", 1, dexel, e_NoUnit, e_Size);
  addSetting<float>(&m_SliceThicknessMM, &m_SliceThicknessMinMM, &m_SliceThicknessMaxMM, "slice_thickness_mm",
                    "Slice thickness (mm)", group, "Slice thickness in the Z direction.", 2, sliced, e_NoUnit,
                    e_Size);
  addSetting<bool>(&m_UnionTopsBottoms, "union_tops_bottoms", "Union slice tops/bottoms", group,
                   "Check to union the tops/bottoms of subsequent slices.", 3, sliced, e_NoUnit, e_Flags(0));
  addSetting<float>(&m_PixelSizeMM, &m_PixelSizeMinMM, &m_PixelSizeMaxMM, "pixel_size_mm",
                    "Discretization step in xy (mm)", group, "Discretization step in the XY direction.", 4,
                    sliced, e_NoUnit, e_Size);
  addSetting<float>(&m_TileSizeMM, &m_TileSizeMinMM, &m_TileSizeMaxMM, "tile_size_mm",
                    "Processing tile size (mm)", group,
                    "Size of a tile during processing, decrease to reduce memory consumption.", 5, sliced,
                    e_NoUnit, e_Size);
}

MeshExportService::~MeshExportService() {}

AutoPtr<ApplicationServiceProcessor>
MeshExportService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output)
{
  // The job keeps a plain pointer to this service and reads the voxel size through it at each
  // dexel step, so the service must outlive the job.
  return AutoPtr<ApplicationServiceProcessor>(new MeshExportServiceProcessor(this, scene, output));
}

MeshExportService::Mesher MeshExportService::newMesher(int index) const
{
  return makeMesher(index);
}

int MeshExportService::chosenKind() const
{
  // The initial -1 gives 0, for which both the voxel and the slice conditions of the constructor
  // are false.
  if (m_MeshingMethod < 0 || m_MeshingMethod >= int(m_Meshers.size())) {
    return 0;
  }
  return m_Meshers[size_t(m_MeshingMethod)].kind;
}
