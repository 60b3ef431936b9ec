#pragma once
// A service's job run to its end in the test's process, as run_service
// steps it: until it fails, is done, or stops stepping.

#include "libservices/ApplicationService.h"

inline LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
runServiceJob(ApplicationService &service, const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene,
              const std::string &output)
{
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> job = service.start(scene, output);
  while (!job.isNull() && !job->error() && !job->done() &&
         job->state() != ApplicationServiceProcessor::e_Idle) {
    job->step();
  }
  return job;
}
