// The sphere previewer plug-in: "Skeleton (Geometry shader)", the job's
// tracks as beads of their true size drawn through a geometry shader.  It
// carries no identifier, so the host loads it only with use_plugins on.

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonPreviewer.h"

#include "BrivoInterface/PluginEnvironments.h"
#include "BrivoInterface/PluginKinds.h"

#include "vorl/vorl.h"

#include <imgui.h>

namespace nubo {

class PluginSpherePreviewer : public BrivoInterface::IPathPreviewerPlugin
{
public:
  bool initialize(BrivoInterface::IPluginEnvironment &environment) override
  {
    IImGuiEnvironment *imgui = dynamic_cast<IImGuiEnvironment *>(&environment);
    if (imgui == nullptr) {
      return false;
    }
    ImGui::SetCurrentContext(imgui->IImGuiEnvironment::m_ImGuiContext);
    vorlInit();
    return true;
  }
  std::string name() const override { return "Skeleton (Geometry shader)"; }
  std::string author() const override { return "The Brivo developers"; }
  std::string comment() const override { return "Fast rendering of deposition tracks through skeleton structures"; }
  std::unique_ptr<BrivoInterface::IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset) override
  {
    return std::unique_ptr<BrivoInterface::IPathPreviewer>(
      new DirectSkeletonPreviewer(layers, supports, slicer, box, zOffset));
  }
};

} // namespace nubo

extern "C" {
__attribute__((visibility("default"))) BrivoInterface::IPlugin *createPlugin() { return new nubo::PluginSpherePreviewer(); }
__attribute__((visibility("default"))) void destroyPlugin(BrivoInterface::IPlugin *plugin) { delete plugin; }
}
