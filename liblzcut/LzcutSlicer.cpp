/*
 * Registers the laser service and ties its settings to its jobs. Construction adds the tile size
 * to the settings the MetricsLzcut base has already declared, then loads the user's values.
 * start() stores the settings and hands scene and output to a new processor, which keeps a pointer
 * to this service and reads the settings through it.
 */
#include "liblzcut/LzcutSlicer.h"

#include "liblzcut/LzcutSlicerProcessor.h"
#include "libservices/ServiceRegistry.h"

namespace {

// Registered as "LaserCutSlicer"; the service names itself "LzcutSlicer".
const ServiceRegistration s_LzcutSlicerRegistration("LaserCutSlicer", 4, [](ServiceHost *host) {
  return ServiceRegistry::t_ServicePtr(new LzcutSlicer(host));
});

} // namespace

LzcutSlicer::LzcutSlicer(ServiceHost *application) : ApplicationService(application)
{
  m_ServiceName = "LzcutSlicer";
  m_ShortName = "Contouring for laser cutting";
  m_Description = "Produces instructions for a laser cutter [.gcode]";
  m_Group = "Laser cutters";
  m_FileExtension = "gcode";
  addSetting<float>(&tile_size_mm, &m_TileMin, &m_TileMax, "tile_size_mm", "Processing tile size (mm)",
                    "Processing", "Size of a tile during processing, decrease to reduce memory consumption.",
                    0, nullptr, e_NoUnit, e_Size);
  // Comes after addSetting, so that tile_size_mm is already registered when the file's values
  // arrive.
  loadUserSettings();
}

LzcutSlicer::~LzcutSlicer() {}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> LzcutSlicer::start(DHAutoPtr<CSGTree> scene,
                                                                                 std::string output)
{
  // Saved before the job is built, so the settings are stored even when the job refuses the scene.
  saveApplicationSettings();
  return AutoPtr<ApplicationServiceProcessor>(new LzcutSlicerProcessor(this, scene, output));
}

void LzcutSlicer::saveApplicationSettings()
{
  saveCustomSettings("", "");
}

std::map<std::string, int> LzcutSlicer::groupsFromScene(const DHAutoPtr<CSGTree> &scene)
{
  return brushGroupsFromScene(scene);
}

void LzcutSlicer::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                                 std::vector<std::string> &groups)
{
  sortedGroupsFromScene(scene, groups);
}
