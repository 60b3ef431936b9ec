/*
 * Gives a service its neutral defaults and drives a running job stage by stage. Each call of
 * step() does work for at most one stage, chosen by m_State: the contours from slicing go to
 * prepareProcess, the result of processing goes to prepareSave, and saving only runs stepSave.
 */
#include "brivo/ApplicationService.h"

int ApplicationServiceProcessor::s_InstanceCounter = 0;

ApplicationService::ApplicationService(Application *application) : m_Application(application) {}

ApplicationService::~ApplicationService() {}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
ApplicationService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, std::string)
{
  // A null processor: the base service starts no job.
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>();
}

void ApplicationService::customGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel)
{
  run = false;
  showAdvanced = false;
  hideAdvanced = false;
  advancedLabel = "Advanced";
}

ApplicationServiceProcessor::ApplicationServiceProcessor(ApplicationService *service, const std::string &output)
    : m_Service(service), m_OutputPath(output)
{
  ++s_InstanceCounter;
}

ApplicationServiceProcessor::~ApplicationServiceProcessor() { --s_InstanceCounter; }

void ApplicationServiceProcessor::step()
{
  try {
    switch (m_State) {
    case e_Slicing: {
      // An empty result prepares nothing, so while m_State stays the same the next step() calls
      // the same stage again.
      std::optional<t_SlicedContours> r = stepSlicer();
      if (r.has_value()) {
        prepareProcess(*r);
      }
      break;
    }
    case e_Processing: {
      std::any a = stepProcess();
      if (a.has_value()) {
        prepareSave(a);
      }
      break;
    }
    case e_Saving:
      stepSave();
      break;
    default:
      break;
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    // Only Fatal is caught here; other exception types leave step() directly.
    manageFatalError(e);
  }
}

void ApplicationServiceProcessor::manageFatalError(const LibOrn::Errors::Fatal &error) { throw error; }
