/*
 * Connects the infiller to the host. Two C entry points create and destroy the plug-in object,
 * initialize() adopts the host's ImGui context, and addPluginSettings() registers four settings
 * for each brush. Each setting is bound by address to an element of a member deque and carries a
 * callback that asks isShown() whether to appear. isShown() compares the brush's infill type with
 * name(), so that string serves as a key as well as a label.
 */
#include "plugins/PluginBeadInfiller/PluginBeadInfiller.h"

#include "plugins/PluginBeadInfiller/VWCInfiller.h"

#include "BrivoInterface/EnumerableSettingsInterface.h"

#include "vorl/vorl.h"

#include <GL/glx.h>

#include <imgui.h>

#include <iostream>

bool PluginBeadInfiller::initialize(BrivoInterface::IPluginEnvironment &env)
{
  std::cerr << "VWC Infiller plugin initializing..." << std::endl;
  // ImGui keeps its current context in a global, and a separately linked module can have its own
  // copy of it, so the host's context is set before any drawing here.
  ImGui::SetCurrentContext(env.m_ImGuiContext);
  // A service-mode run may not have a context yet (it comes up with the
  // first GPU work); the loader's stubs then resolve on first use.
  if (glXGetCurrentContext() != nullptr) {
    vorlInit();
  }
  std::cerr << "VWC Infiller plugin initialized" << std::endl;
  return true;
}

std::string PluginBeadInfiller::name() const
{
  return "Variable-width contouring";
}

std::string PluginBeadInfiller::author() const
{
  return "The Brivo developers";
}

std::string PluginBeadInfiller::comment() const
{
  return "See article \"Variable-width contouring for additive manufacturing\"";
}

std::string PluginBeadInfiller::guid() const
{
  return "3F2B8E6A-1C4D-4E7B-9A05-6D8C2E1F4B73";
}

std::unique_ptr<BrivoInterface::IInfillerInterface> PluginBeadInfiller::createInfiller()
{
  return std::unique_ptr<BrivoInterface::IInfillerInterface>(new VWCInfiller());
}

// For brush 2 this reads "infill_type_2". A missing setting or an exception during the lookup
// counts as not shown.
bool PluginBeadInfiller::isShown(const BrivoInterface::EnumerableSettingsInterface &settings, int brush) const
{
  try {
    auto s = settings.getSettingByName("infill_type_" + std::to_string(brush));
    if (!s) {
      return false;
    }
    std::string type;
    s->getValue(type);
    return type == name();
  } catch (...) {
    return false;
  }
}

namespace {
// Grows and shrinks only at the back, which leaves references to the remaining deque elements
// valid; a vector could reallocate and break the registered pointers. Going from 2 to 3 brushes
// keeps the first two values and gives only the third the default.
template <class T> void resizeKeeping(std::deque<T> &d, size_t n, T value)
{
  while (d.size() > n) {
    d.pop_back();
  }
  while (d.size() < n) {
    d.push_back(value);
  }
}
} // namespace

bool PluginBeadInfiller::addPluginSettings(BrivoInterface::EnumerableSettingsInterface &settings)
{
  typedef BrivoInterface::EnumerableSettingsInterface S;
  // A negative count would turn into a huge size_t in the resizes below.
  const int n = std::max(0, settings.getNumberOfBrushes());
  resizeKeeping(m_MinWidths, size_t(n), 0.3f);
  resizeKeeping(m_MaxWidths, size_t(n), 0.8f);
  resizeKeeping(m_BeadCounts, size_t(n), 4);
  resizeKeeping(m_Replaces, size_t(n), false);
  S *registry = &settings;
  for (int i = 0; i < n; ++i) {
    const std::string b = std::to_string(i), group = "Brush_" + b;
    // The callback holds this object and the registry by pointer, so both must outlive it; the
    // brush number is copied.
    auto visible = [this, registry, i]() { return isShown(*registry, i); };
    // The first refused setting ends the registration with false; those accepted before it are not
    // withdrawn.
    if (!settings.addTypedSettingFromPlugin(
            S::e_Int, &m_BeadCounts[size_t(i)], &m_BeadCountLower, &m_BeadCountUpper, "vwc_num_beads_" + b,
            "Number of contours", group,
            "Specifies the number of beads used during contouring.Zero beads means as many as possible.", 912,
            visible, S::e_NoUnit, S::e_Flags(0))) {
      return false;
    }
    if (!settings.addTypedSettingFromPlugin(
            S::e_Float, &m_MinWidths[size_t(i)], &m_MinWidthLower, nullptr, "vwc_bead_min_width_mm_" + b,
            "Minimal perimeter width (mm)", group,
            "Specifies the minimal bead width in millimeters used during contouring.", 913, visible,
            S::e_Millimeters, S::e_Flags(0))) {
      return false;
    }
    if (!settings.addTypedSettingFromPlugin(
            S::e_Float, &m_MaxWidths[size_t(i)], &m_MaxWidthLower, nullptr, "vwc_bead_max_width_mm_" + b,
            "Maximal perimeter width (mm)", group,
            "Specifies the Maximal bead width in millimeters used during contouring.", 914, visible,
            S::e_Millimeters, S::e_Flags(0))) {
      return false;
    }
    if (!settings.addTypedSettingFromPlugin(
            S::e_Bool, &m_Replaces[size_t(i)], &m_ReplacesLower, &m_ReplacesUpper, "vwc_overtakes_brivo_" + b,
            "Produce perimeter and shells", group,
            "The VWC plugin overrides Brivo's perimeter and shells and produces its own.", 914, visible,
            S::e_NoUnit, S::e_Flags(0))) {
      return false;
    }
  }
  return true;
}

extern "C" BrivoInterface::IPlugin *createPlugin()
{
  return new PluginBeadInfiller();
}

extern "C" void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
