#pragma once
// What the two previewer plug-ins' entry classes share: the texts, the
// previewer they make, and the binding to the host at initialize (the
// host's ImGui context made current, the plug-in's own extension loader
// started).  The previewers carry no identifier.

#include "BrivoInterface/PluginEnvironments.h"
#include "BrivoInterface/PluginKinds.h"

#include "vorl/vorl.h"

#include <GL/glx.h>
#include <imgui.h>

#include <memory>

namespace nubo {

// False, touching neither ImGui nor OpenGL, for an environment without the
// host's ImGui context.
inline bool attachToHost(BrivoInterface::IPluginEnvironment &environment)
{
  IImGuiEnvironment *imgui = dynamic_cast<IImGuiEnvironment *>(&environment);
  if (imgui == nullptr) {
    return false;
  }
  ImGui::SetCurrentContext(imgui->IImGuiEnvironment::m_ImGuiContext);
  // A service-mode run may not have a context yet (it comes up with the
  // first GPU work); the loader's stubs then resolve on first use.
  if (glXGetCurrentContext() != nullptr) {
    vorlInit();
  }
  return true;
}

template <class T_Previewer> class PreviewerPlugin : public BrivoInterface::IPathPreviewerPlugin
{
public:
  std::string author() const override { return "The Brivo developers"; }
  std::string comment() const override
  {
    return "Fast rendering of deposition tracks through skeleton structures";
  }
  std::unique_ptr<BrivoInterface::IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset) override
  {
    return std::unique_ptr<BrivoInterface::IPathPreviewer>(
        new T_Previewer(layers, supports, slicer, box, zOffset));
  }
};

} // namespace nubo
