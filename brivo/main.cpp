// Brivo: the slicer program.  All the work is in the application library.
#include "brivo/BrivoSlicerApplication.h"

int main(int argc, char **argv)
{
  int status = 0;
  bool serviceMode = false;
  {
    BrivoSlicerApplication app;
    if (app.create(argc, argv, "", 1374, 1024)) {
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
