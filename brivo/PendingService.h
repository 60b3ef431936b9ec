#pragma once
// A service that is registered under its name but whose job is not part of
// this build yet: its job fails at once with "not available yet", so the
// interface and run_service report it like any failed job.

#include "libservices/ApplicationService.h"

class PendingService : public ApplicationService
{
public:
  PendingService(ServiceHost *application, const std::string &name, const std::string &shortName,
                 const std::string &group, const std::string &extension);

  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}

  // The bed the main window draws under the model until the real service
  // brings its printer's: 200 x 200 mm, centred (settings "bed_size_x_mm",
  // "bed_size_y_mm", "bed_circular", "bed_part_offset_x_mm",
  // "bed_part_offset_y_mm").
  float m_BedSizeX = 200.0f, m_BedSizeY = 200.0f;
  bool m_BedCircular = false;
  float m_PartOffsetX = 0.0f, m_PartOffsetY = 0.0f;
  float m_BedMin = 1.0f, m_BedMax = 10000.0f, m_OffsetMin = -5000.0f, m_OffsetMax = 5000.0f;
};

// The job of a PendingService: failed from the start, never steps.
class PendingServiceProcessor : public ApplicationServiceProcessor
{
public:
  PendingServiceProcessor(ApplicationService *service, const std::string &output);

  int numProcessingSteps() override { return 0; }
  int currentProcessingStep() override { return 0; }
  std::string currentProcessStepDescription() override { return std::string(); }
  double currentProcessStepProgress() override { return 0.0; }
  bool done() override { return false; }
  void save() override {}
  bool error() override { return true; }
  // "[<service>] '<title>' is not available yet in this build of Brivo"
  std::string errorString() override;

protected:
  void advance() override {}
};
