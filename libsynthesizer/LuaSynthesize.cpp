/*
 * Makes the synthesis callable from Lua. The bound function finds the running script through the
 * Lua state, leaves checks, synthesis and field storage to synthesizeForScript, and wraps the
 * resulting volume as a shape for the script. Bad arguments end in a Fatal exception.
 */
#include "libsynthesizer/LuaSynthesize.h"

#include "libsynthesizer/SynthesizeShape.h"

#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"

extern "C" {
#include <lua.h>
}
#include <luabind/luabind.hpp>

namespace {

const int c_FineLevels = 8;
const int c_ColourLevels = 6;

lua_Shape lua_synthesize(lua_State *L, lua_Shape *shape, const std::string &exemplar, float thickness,
                         const std::string &setting)
{
  LibOrn::System::Time::Timer timer("[synthesize] total");
  Script &script = ActiveScripts::running(L);
  const t_SynthesisResult result =
      synthesizeForScript(script, shape, exemplar, thickness, setting, c_FineLevels, c_ColourLevels);
  return makeShape(L, result.volume);
}

} // namespace

t_SynthesisResult synthesizeForScript(Script &script, const lua_Shape *shape, const std::string &exemplar,
                                      float thickness, const std::string &setting, int fineLevels,
                                      int colourLevels)
{
  // The pointer is tested first because the node is read through it.
  if (shape == nullptr || shape->m_Node.isNull()) {
    throw LibOrn::Errors::Fatal("[synthesize] nil shape");
  }
  if (!LibOrn::System::File::exists(exemplar.c_str())) {
    throw LibOrn::Errors::Fatal("[synthesize] file '%s' does not exist", exemplar.c_str());
  }
  t_SynthesisResult result =
      synthesizeShape(*shape->m_Node.raw(), exemplar, thickness, fineLevels, colourLevels);
  if (!setting.empty()) {
    // The host is needed only for storing: with an empty setting name a script without host or
    // application still gets its volume. A missing host and a missing application give the same
    // error.
    ScriptHostApplication *app = script.host().isNull() ? nullptr : script.host()->m_Application;
    if (app == nullptr) {
      throw LibOrn::Errors::Fatal("[lua_set_setting_value_field] unknown setting '%s'", setting.c_str());
    }
    const float mn[3] = {result.box.mins.x, result.box.mins.y, result.box.mins.z};
    const float mx[3] = {result.box.maxs.x, result.box.maxs.y, result.box.maxs.z};
    app->storeFieldSetting(setting, result.fieldSize[0], result.fieldSize[1], result.fieldSize[2], 3,
                           result.colours, mn, mx);
  }
  return result;
}

void bindLuaModuleSynthesis(lua_State *L)
{
  using namespace luabind;
  // luabind supplies the lua_State itself, so a script passes the four remaining arguments; none
  // has a default.
  module(L)[def("synthesize", &lua_synthesize)];
}
