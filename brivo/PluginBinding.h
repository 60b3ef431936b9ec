#pragma once
// Binds loaded plug-ins to the slicer, once, at start-up (after the loader
// and before the main loop): Lua plug-ins become modules of every script
// run, and the plug-ins that extend filament printing (post-processing steps,
// machine-code writers, infillers) are recorded in the filament settings with
// the settings that select and order them.  Plug-ins stay owned by the
// loader; the lists only refer to them.  Renderer plug-ins are bound by the
// 3D view, rasterizable ones by the default renderer, previewers by the
// filament job.

#include "libservices/ApplicationService.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class ScriptHost;
namespace BrivoInterface {
class IPlugin;
class IInfillerPlugin;
class IPathPreviewerPlugin;
class IMachineCodePlugin;
class IPostProcessingPlugin;
} // namespace BrivoInterface

// The loader's registry: plug-ins by name (DynamicLinker::plugins()).
typedef std::map<std::string, BrivoInterface::IPlugin *> t_PluginRegistry;

// Registers the module of every Lua plug-in (name order) with the host; an
// empty module function adds nothing.
void bindLuaPlugins(const t_PluginRegistry &plugins, ScriptHost &host);

// In name order: post-processing plug-ins (appended, their settings added,
// then per plug-in i the switch "post_processing_plugin_<i>" (rank 500 + 2 i)
// and its order "post_processing_plugin_<i>_order" (rank 501 + 2 i, shown
// while the switch is on), both off / 0 at first, in the group "Processing");
// machine-code plug-ins (name appended to the choices of
// "output_machine_code"); infiller plug-ins (name appended to the choices of
// "infill_type_0" .. "infill_type_255"); previewer plug-ins (appended to
// the service's previewers, after those already there, when the lists have
// them).  Each plug-in's addPluginSettings is called with the settings (its
// result ignored).  A missing choice setting while a plug-in of its kind is
// present raises the invalid-pointer Fatal.
void bindFdmPlugins(const t_PluginRegistry &plugins, const t_ServicePluginLists &lists);
