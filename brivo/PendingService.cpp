/*
 * Stands in for a service that has no job to run yet: the constructor records its names, group and
 * file extension and registers the printer bed settings, and start hands out a job that reports an
 * error. The job builds its message from the service's names when asked, so it reaches back into
 * the service that started it.
 */
#include "brivo/PendingService.h"

PendingService::PendingService(ServiceHost *application, const std::string &name,
                               const std::string &shortName, const std::string &group,
                               const std::string &extension)
    : ApplicationService(application)
{
  m_ServiceName = name;
  m_ShortName = shortName;
  m_Description = shortName + " (not available yet in this build)";
  m_Group = group;
  m_FileExtension = extension;
  // Settings are registered by member address along with their limits: both sizes share 1 to 10000
  // mm, both offsets -5000 to 5000 mm.
  addSetting<float>(&m_BedSizeX, &m_BedMin, &m_BedMax, "bed_size_x_mm", "Bed size X (mm)", "Printer", "", 0,
                    nullptr, e_Millimeters, e_Flags(0));
  addSetting<float>(&m_BedSizeY, &m_BedMin, &m_BedMax, "bed_size_y_mm", "Bed size Y (mm)", "Printer", "", 1,
                    nullptr, e_Millimeters, e_Flags(0));
  addSetting<bool>(&m_BedCircular, "bed_circular", "Circular bed", "Printer", "", 2, nullptr, e_NoUnit,
                   e_Flags(0));
  addSetting<float>(&m_PartOffsetX, &m_OffsetMin, &m_OffsetMax, "bed_part_offset_x_mm", "Part offset X (mm)",
                    "Printer", "", 3, nullptr, e_Millimeters, e_Flags(0));
  addSetting<float>(&m_PartOffsetY, &m_OffsetMin, &m_OffsetMax, "bed_part_offset_y_mm", "Part offset Y (mm)",
                    "Printer", "", 4, nullptr, e_Millimeters, e_Flags(0));
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
PendingService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, std::string output)
{
  // The scene goes unused; the job keeps a plain pointer to this service, which must still exist
  // when errorString runs.
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(
      new PendingServiceProcessor(this, output));
}

PendingServiceProcessor::PendingServiceProcessor(ApplicationService *service, const std::string &output)
    : ApplicationServiceProcessor(service, output)
{
}

std::string PendingServiceProcessor::errorString()
{
  return "[" + m_Service->getServiceName() + "] '" + m_Service->getShortName() +
         "' is not available yet in this build of Brivo";
}
