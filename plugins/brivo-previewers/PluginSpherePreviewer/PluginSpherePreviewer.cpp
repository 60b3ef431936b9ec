// The sphere previewer plug-in: "Skeleton (Geometry shader)", the job's
// tracks as beads of their true size drawn through a geometry shader.  It
// carries no identifier, so the host loads it only with use_plugins on.

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonPreviewer.h"

#include "plugins/brivo-previewers/libpreviewer/PreviewerPlugin.h"

namespace nubo {

class PluginSpherePreviewer : public PreviewerPlugin<DirectSkeletonPreviewer>
{
public:
  bool initialize(BrivoInterface::IPluginEnvironment &environment) override
  {
    return attachToHost(environment);
  }
  std::string name() const override { return "Skeleton (Geometry shader)"; }
};

} // namespace nubo

extern "C" {
__attribute__((visibility("default"))) BrivoInterface::IPlugin *createPlugin()
{
  return new nubo::PluginSpherePreviewer();
}
__attribute__((visibility("default"))) void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
}
