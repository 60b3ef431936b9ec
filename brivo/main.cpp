// Brivo: the slicer program.  All the work is in the application library.
#include "brivo/BrivoSlicerApplication.h"

int main(int argc, char **argv)
{
  int status = 0;
  {
    BrivoSlicerApplication app;
    if (app.create(argc, argv, "", 1374, 1024)) {
      status = app.run();
    } else {
      status = app.exitStatus();
    }
  }
  return status;
}
