#include "brivo/PendingService.h"

PendingService::PendingService(Application *application, const std::string &name, const std::string &shortName,
                               const std::string &group, const std::string &extension)
    : ApplicationService(application)
{
  m_ServiceName = name;
  m_ShortName = shortName;
  m_Description = shortName + " (not available yet in this build)";
  m_Group = group;
  m_FileExtension = extension;
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
PendingService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, std::string output)
{
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(new PendingServiceProcessor(this, output));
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
