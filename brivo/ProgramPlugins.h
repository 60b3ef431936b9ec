#pragma once
// The plug-in kinds that belong to the program's side of the interface:
// they hand the program objects of its own libraries (Lua modules, scene
// renderers), so a plug-in of these kinds is built with the program's
// headers.  Binary interface as for PluginKinds.h: each kind appends its
// operations after IPlugin's ten.  ProcessorPlugins.h holds the kinds for
// the CSG processors.

#include "BrivoInterface/IPlugin.h"

#include "LibOrn/Memory/DHAutoPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

struct lua_State;
class CSGTree;
class DynamicLinker;
class SceneRenderer;

// Creates a scene renderer for the plug-in loader and a scene root.
typedef std::function<std::unique_ptr<SceneRenderer>(const DynamicLinker &,
                                                     LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>)>
    t_SceneRendererFactory;

// Adds Lua names to every script run (after the program's own modules).
class ILuaPlugin : public BrivoInterface::IPlugin
{
public:
  // The function registering the names; empty: none.
  virtual std::function<void(lua_State *)> luaModule() = 0;
};

// Offers a scene renderer to the 3D view's renderer list.
class IRendererPlugin : public BrivoInterface::IPlugin
{
public:
  // (renderer name, creator); a name equal to a built-in renderer's replaces
  // that entry.
  virtual std::pair<std::string, t_SceneRendererFactory> rendererFactory() = 0;
};
