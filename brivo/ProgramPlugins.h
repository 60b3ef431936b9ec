#pragma once
// The plug-in kinds that belong to the program's side of the interface:
// they hand the program objects of its own libraries (Lua modules, scene
// renderers, rasterizable primitives), so a plug-in of these kinds is built
// with the program's headers.  Binary interface as for PluginKinds.h: each
// kind appends its operations after IPlugin's ten.

#include "brivo/View.h"

#include "BrivoInterface/IPlugin.h"

#include "libcsg_context/RasterizablePrimitiveFactory.h"

#include <functional>
#include <string>
#include <typeindex>
#include <utility>

struct lua_State;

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
  virtual std::pair<std::string, View::t_RendererFactory> rendererFactory() = 0;
};

// Resources for a CSG processor class.
class IProcessorRessourcesPlugin : public virtual BrivoInterface::IPlugin
{
public:
  // The processor class the resources are for.
  virtual std::type_index processorType() = 0;
};

// Rasterizable primitives for new kinds of CSG leaves.
class IRasterizablePlugin : public virtual IProcessorRessourcesPlugin
{
public:
  // Creators keyed by the leaf's type.
  virtual t_RasterizablePrimitiveCreators rasterizableFactory() = 0;
};
