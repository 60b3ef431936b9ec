// The tube previewer plug-in: "Skeleton (Mesh shader)", the job's tracks as
// tubes through NV mesh shaders.  initialize refuses a driver without
// GL_NV_mesh_shader or GL_KHR_shader_subgroup.  It carries no identifier,
// so the host loads it only with use_plugins on.

#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderPreviewer.h"

#include "BrivoInterface/PluginEnvironments.h"
#include "BrivoInterface/PluginKinds.h"

#include "vorl/vorl.h"

#include <imgui.h>

namespace nubo {

class PluginTubePreviewer : public BrivoInterface::IPathPreviewerPlugin
{
public:
  bool initialize(BrivoInterface::IPluginEnvironment &environment) override
  {
    static const char *const required[2] = {"GL_NV_mesh_shader", "GL_KHR_shader_subgroup"};
    IImGuiEnvironment *imgui = dynamic_cast<IImGuiEnvironment *>(&environment);
    if (imgui == nullptr) {
      return false;
    }
    ImGui::SetCurrentContext(imgui->IImGuiEnvironment::m_ImGuiContext);
    vorlInit();
    if (!vorlIsExtensionAvailable(required[0])) {
      return false;
    }
    return vorlIsExtensionAvailable(required[1]);
  }
  std::string name() const override { return "Skeleton (Mesh shader)"; }
  std::string author() const override { return "The Brivo developers"; }
  std::string comment() const override { return "Fast rendering of deposition tracks through skeleton structures"; }
  std::unique_ptr<BrivoInterface::IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset) override
  {
    return std::unique_ptr<BrivoInterface::IPathPreviewer>(
      new MeshShaderPreviewer(layers, supports, slicer, box, zOffset));
  }
};

} // namespace nubo

extern "C" {
__attribute__((visibility("default"))) BrivoInterface::IPlugin *createPlugin() { return new nubo::PluginTubePreviewer(); }
__attribute__((visibility("default"))) void destroyPlugin(BrivoInterface::IPlugin *plugin) { delete plugin; }
}
