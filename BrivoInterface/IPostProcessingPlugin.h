#pragma once
// Post-processing plug-ins as the filament toolpath processor sees them:
// a loaded plug-in makes one instance per job, and the instance may change
// every extruder run of every layer before the layer takes its paths.
//
// Compiled into the program and into every plug-in; the declaration order of
// the virtual operations is part of the plug-in binary interface (never
// reorder, insert or remove one).  The host owns the instances it asks for
// and deletes them through their virtual destructor.

#include "BrivoInterface/EnumerableSettingsInterface.h"
#include "BrivoInterface/IPath.h"
#include "BrivoInterface/IPlugin.h"

#include <memory>
#include <string>
#include <vector>

// The host's nozzle state (libfdm/CurrentPos.h); plug-ins only pass it on.
struct CurrentPos;

namespace BrivoInterface {

class IPostProcessingInterface
{
public:
  virtual ~IPostProcessingInterface() {}
  // One extruder run of one layer, in the processor's computation order
  // (backwards in time): run index in the layer, slice index, the layer's
  // spiral flag (writable), whether this run is the last of its extruder in
  // the layer, the nozzle state before the run, the layer's bottom height in
  // world space (mm) and thickness (mm), and the run's ordered paths, which
  // the plug-in may change in place.  False when it failed (the processor
  // warns and goes on with what the list then holds).
  virtual bool postProcess(int run, int slice, bool &spiral, bool lastOfExtruder, const CurrentPos *position,
                           float zBottom, double thickness, std::vector<std::shared_ptr<IPath>> &paths) = 0;
};

// The plug-in kind: IPlugin's operations (with defaults) and the instance
// factory.  Its name() is used in the settings and in warnings.
class IPostProcessingPlugin : public IPluginDefaults
{
public:
  // The key of the plug-in's enable setting ("post_processing_plugin_<i>"),
  // written by the host when it binds the plug-in.
  std::string m_SettingKey;

  // A new instance for one job, reading the given settings (not owned);
  // the caller owns the result.  Null when the plug-in cannot work with them.
  virtual IPostProcessingInterface *createPostProcessing(EnumerableSettingsInterface *settings) = 0;
};

} // namespace BrivoInterface
