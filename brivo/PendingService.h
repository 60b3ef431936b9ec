#pragma once
// A service that is registered under its name but whose job is not part of
// this build yet: its job fails at once with "not available yet", so the
// interface and run_service report it like any failed job.

#include "brivo/ApplicationService.h"

class PendingService : public ApplicationService
{
public:
  PendingService(Application *application, const std::string &name, const std::string &shortName,
                 const std::string &group, const std::string &extension);

  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}
};

// The job of a PendingService: failed from the start, never steps.
class PendingServiceProcessor : public ApplicationServiceProcessor
{
public:
  PendingServiceProcessor(ApplicationService *service, const std::string &output);

  void prepareSlicer(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>) override {}
  std::optional<t_SlicedContours> stepSlicer() override { return std::nullopt; }
  void prepareProcess(const t_SlicedContours &) override {}
  std::any stepProcess() override { return std::any(); }
  void prepareSave(const std::any &) override {}
  void stepSave() override {}
  int numProcessingSteps() override { return 0; }
  int currentProcessingStep() override { return 0; }
  std::string currentProcessStepDescription() override { return std::string(); }
  double currentProcessStepProgress() override { return 0.0; }
  bool done() override { return false; }
  void save() override {}
  bool error() override { return true; }
  // "[<service>] '<title>' is not available yet in this build of Brivo"
  std::string errorString() override;
};
