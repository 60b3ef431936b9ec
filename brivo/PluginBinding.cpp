/*
 * Hooks loaded plug-ins to the parts that use them, finding each one's kinds by dynamic_cast, so a
 * plug-in that implements several interfaces is bound once for each. Script modules go to the
 * host, while printing plug-ins are entered in the service's lists and settings in one pass per
 * kind. The settings made for post-processing steps keep pointers into the list of states, so that
 * list must not be resized once binding is done.
 */
#include "brivo/PluginBinding.h"

#include "brivo/ProgramPlugins.h"
#include "libservices/Localization.h"

#include "BrivoInterface/PluginKinds.h"

#include "libcsgtree_lua/ScriptHost.h"

#include <string>

void bindLuaPlugins(const t_PluginRegistry &plugins, ScriptHost &host)
{
  for (const auto &p : plugins) {
    if (auto *lua = dynamic_cast<ILuaPlugin *>(p.second)) {
      std::function<void(lua_State *)> module = lua->luaModule();
      if (module) {
        host.registerLuaModule(module);
      }
    }
  }
}

namespace {

// Appends a plug-in's name to the choices of a choice setting; a missing
// setting raises the invalid-pointer Fatal (a programming error of the
// filament settings).
void appendChoice(EnumerableSettings &settings, const std::string &key, const std::string &name)
{
  settings.appendChoice(key, name);
}

void bindPostProcessingPlugins(const t_PluginRegistry &plugins, const t_ServicePluginLists &lists)
{
  EnumerableSettings &settings = *lists.settings;
  for (const auto &p : plugins) {
    if (auto *post = dynamic_cast<BrivoInterface::IPostProcessingPlugin *>(p.second)) {
      lists.postProcessing->push_back(post);
      post->addPluginSettings(settings);
    }
  }
  // Sized once before any setting points into it.
  lists.postProcessingStates->resize(lists.postProcessing->size());
  // The key is built from the position in the list, not from the plug-in's name: the third entry
  // gets "post_processing_plugin_2" with ranks 504 and 505.
  for (size_t i = 0; i < lists.postProcessing->size(); ++i) {
    BrivoInterface::IPostProcessingPlugin *post = (*lists.postProcessing)[i];
    std::pair<bool, int> &state = (*lists.postProcessingStates)[i];
    state = std::make_pair(false, 0);
    const std::string key = "post_processing_plugin_" + std::to_string(i);
    const std::string name = post->name();
    settings.addSetting<bool>(&state.first, nullptr, nullptr, key,
                              StaticLocalization::getTranslation("Post-processing") + ": " + name,
                              "Processing", StaticLocalization::getTranslation(post->comment()),
                              int(500 + 2 * i), nullptr, EnumerableSettings::e_NoUnit,
                              EnumerableSettings::e_Flags(0));
    // Static because the setting is given its address as the lower limit; a plain local would be
    // gone once this function returns.
    static int s_MinOrder = 0;
    // The lambda below captures this pointer by value, so it reads the current state of the switch
    // each time it is called.
    const bool *enabled = &state.first;
    settings.addSetting<int>(
        &state.second, &s_MinOrder, nullptr, key + "_order",
        name + " (" + StaticLocalization::getTranslation("order") + ")", "Processing",
        StaticLocalization::getTranslation("Execution order (i.e., 0 means first)"), int(501 + 2 * i),
        [enabled]() { return *enabled; }, EnumerableSettings::e_NoUnit, EnumerableSettings::e_Flags(0));
    // Tells the plug-in which key its switch was registered under; its order setting has the same
    // key with "_order" added.
    post->m_SettingKey = key;
  }
}

} // namespace

// Of the lists, only pathPreviewers may be null; the settings and the other lists are dereferenced
// without a test when they are needed.
void bindFdmPlugins(const t_PluginRegistry &plugins, const t_ServicePluginLists &lists)
{
  bindPostProcessingPlugins(plugins, lists);
  EnumerableSettings &settings = *lists.settings;
  for (const auto &p : plugins) {
    if (auto *code = dynamic_cast<BrivoInterface::IMachineCodePlugin *>(p.second)) {
      lists.machineCode->push_back(code);
      appendChoice(settings, "output_machine_code", code->name());
      code->addPluginSettings(settings);
    }
  }
  for (const auto &p : plugins) {
    auto *previewer = dynamic_cast<BrivoInterface::IPathPreviewerPlugin *>(p.second);
    if (previewer != nullptr && lists.pathPreviewers != nullptr) {
      lists.pathPreviewers->push_back(previewer);
    }
  }
  for (const auto &p : plugins) {
    if (auto *infiller = dynamic_cast<BrivoInterface::IInfillerPlugin *>(p.second)) {
      lists.infillers->push_back(infiller);
      const std::string name = infiller->name();
      // Every one of the 256 choice settings must exist before this runs, since each infiller is
      // offered in all of them.
      for (int b = 0; b < 256; ++b) {
        appendChoice(settings, "infill_type_" + std::to_string(b), name);
      }
      infiller->addPluginSettings(settings);
    }
  }
}
