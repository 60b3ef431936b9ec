#include "brivo/BrivoScriptHost.h"

#include "brivo/Application.h"

#include "libcellular/LuaCellular.h"
#include "libcsgtree_lua/Script.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/DistanceField.h"
#include "LibOrn/UIHelpers/StyleManager.h"


BrivoScriptHost::BrivoScriptHost(Application *application) : ScriptHost(application), m_App(application)
{
  setDefaultColors();
  registerLuaModule(bindLuaModuleCellular);
  registerLuaModule(bindLuaModuleBox);
  if (application != nullptr && application->serviceMode()) {
    registerLuaModule(bindLuaModuleService);
  }
}

LibOrn::Math::Tuple<float, 3> BrivoScriptHost::defaultColor(int brush)
{
  return ServiceHost::defaultBrushColor(brush);
}

void BrivoScriptHost::setDefaultColors()
{
  m_BrushColors.resize(c_NumBrushes);
  LibOrn::UIHelpers::StyleManager &themes = LibOrn::UIHelpers::StyleManager::get();
  for (int i = 0; i < c_NumBrushes; ++i) {
    m_BrushColors[size_t(i)] = defaultColor(i);
    // A theme may recolour any brush (but not to pure black, which means
    // "no colour given").
    ImVec4 c = themes.getColor("brushes", std::to_string(i));
    if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f) {
      m_BrushColors[size_t(i)] = LibOrn::Math::Tuple<float, 3>(c.x, c.y, c.z);
    }
  }
}

std::string BrivoScriptHost::explainLuaError(const std::string &file, const std::string &error) const
{
  if (serviceMode()) {
    return error;
  }
  for (const std::string &name : serviceFunctionNames()) {
    const std::string call = "attempt to call global '" + name + "' (a nil value)";
    const size_t at = error.find(call);
    if (at != std::string::npos) {
      return error.substr(0, at) + name + " is a service-mode function: run the script with Brivo -s " + file +
             error.substr(at + call.size());
    }
  }
  return error;
}

BrivoScriptHost &scriptHost(lua_State *L)
{
  Script &script = ActiveScripts::running(L);
  auto *host = dynamic_cast<BrivoScriptHost *>(script.host().raw());
  if (host == nullptr || host->application() == nullptr) {
    throw LibOrn::Errors::Fatal("[script] this function needs the Brivo application");
  }
  return *host;
}

Application &scriptApplication(lua_State *L) { return *scriptHost(L).application(); }
