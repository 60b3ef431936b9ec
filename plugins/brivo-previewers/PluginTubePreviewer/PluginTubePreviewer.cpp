// The tube previewer plug-in: "Skeleton (Mesh shader)", the job's tracks as
// tubes through NV mesh shaders.  initialize refuses a driver without
// GL_NV_mesh_shader or GL_KHR_shader_subgroup.  It carries no identifier,
// so the host loads it only with use_plugins on.

#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderPreviewer.h"

#include "plugins/brivo-previewers/libpreviewer/PreviewerPlugin.h"

namespace nubo {

class PluginTubePreviewer : public PreviewerPlugin<MeshShaderPreviewer>
{
public:
  bool initialize(BrivoInterface::IPluginEnvironment &environment) override
  {
    static const char *const required[2] = {"GL_NV_mesh_shader", "GL_KHR_shader_subgroup"};
    if (!attachToHost(environment) || !vorlIsExtensionAvailable(required[0])) {
      return false;
    }
    return vorlIsExtensionAvailable(required[1]);
  }
  std::string name() const override { return "Skeleton (Mesh shader)"; }
};

} // namespace nubo

extern "C" {
__attribute__((visibility("default"))) BrivoInterface::IPlugin *createPlugin()
{
  return new nubo::PluginTubePreviewer();
}
__attribute__((visibility("default"))) void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
}
