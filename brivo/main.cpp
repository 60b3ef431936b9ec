// Brivo: the slicer program.  All the work is in the application library.
#include "brivo/BrivoSlicerApplication.h"

#include "LibOrn/System/Deadline.h"

namespace {

// In service mode a bounded run (or job) ends at the latest this long after
// its bound, whatever call it is in: the checks in the calls end it sooner
// and cleanly, and the finalizers of a run that completed get as long.
const double c_DeadlineGraceSeconds = 1.0;

} // namespace

int main(int argc, char **argv)
{
  int status = 0;
  bool serviceMode = false;
  {
    BrivoSlicerApplication app;
    if (app.create(argc, argv, "", 1374, 1024)) {
      if (app.serviceMode()) {
        LibOrn::System::Deadline::watch(c_DeadlineGraceSeconds);
      }
      status = app.run();
    } else {
      status = app.exitStatus();
    }
    serviceMode = app.serviceMode();
    if (serviceMode) {
      // The shutdown keeps the settings records: the process ends next.
      EnumerableSettings::keepRecordsAtExit();
    }
  }
  if (serviceMode) {
    Application::endServiceProcess(status);
  }
  return status;
}
