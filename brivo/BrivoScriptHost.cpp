#include "brivo/BrivoScriptHost.h"

#include "brivo/Application.h"

#include "libcsgtree_lua/Script.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>

BrivoScriptHost::BrivoScriptHost(Application *application) : ScriptHost(application), m_App(application)
{
  setDefaultColors();
  registerLuaModule(bindLuaModuleBox);
  if (application != nullptr && application->serviceMode()) {
    registerLuaModule(bindLuaModuleService);
  }
}

LibOrn::Math::Tuple<float, 3> BrivoScriptHost::defaultColor(int brush)
{
  // Hues a golden angle apart, so that neighbouring brushes differ clearly;
  // brush 0 is a warm orange.
  float h = std::fmod(0.08f + 0.618034f * float(brush), 1.0f) * 6.0f;
  const float s = 0.55f, v = 0.9f;
  int sector = int(h) % 6;
  float f = h - std::floor(h);
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
  case 0:
    return LibOrn::Math::Tuple<float, 3>(v, t, p);
  case 1:
    return LibOrn::Math::Tuple<float, 3>(q, v, p);
  case 2:
    return LibOrn::Math::Tuple<float, 3>(p, v, t);
  case 3:
    return LibOrn::Math::Tuple<float, 3>(p, q, v);
  case 4:
    return LibOrn::Math::Tuple<float, 3>(t, p, v);
  default:
    return LibOrn::Math::Tuple<float, 3>(v, p, q);
  }
}

void BrivoScriptHost::setDefaultColors()
{
  m_BrushColors.resize(c_NumBrushes);
  for (int i = 0; i < c_NumBrushes; ++i) {
    m_BrushColors[size_t(i)] = defaultColor(i);
  }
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
