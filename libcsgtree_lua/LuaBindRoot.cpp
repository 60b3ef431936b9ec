#include "libcsgtree_lua/LuaBindRoot.h"

#include "libcsgtree_lua/LuaBindings.h"
#include "libcsgtree_lua/LuaContours.h"
#include "libcsgtree_lua/LuaEquations.h"
#include "libcsgtree_lua/LuaFinalizers.h"
#include "libcsgtree_lua/LuaImplicit.h"
#include "libcsgtree_lua/LuaTex3d.h"
#include "libcsgtree_lua/LuaText.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcore/LuaBudget.h"
#include "libcore/LuaPatterns.h"
#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <luabind/exception_handler.hpp>
#include <luabind/luabind.hpp>

#include <new>

namespace {

void openLibrary(lua_State *L, lua_CFunction open, const char *name)
{
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

} // namespace

void lua_translate_Fatal(lua_State *L, const LibOrn::Errors::Fatal &e)
{
  lua_pushstring(L, e.message());
}

namespace {

// Other exceptions leaving a binding (luabind's failed casts, the standard
// library's) reach the script with their bare message.
void translateStdException(lua_State *L, const std::exception &e)
{
  // luabind::error means the Lua error message is already on the stack.
  if (dynamic_cast<const luabind::error *>(&e) != nullptr) {
    return;
  }
  lua_pushstring(L, e.what());
}

// The machine's memory, not the script's budget, ran out in a binding.
void translateOutOfMemory(lua_State *L, const std::bad_alloc &)
{
  lua_pushliteral(L, "[script] out of memory");
}

} // namespace

void line_counting_hook(lua_State *L, lua_Debug *ar)
{
  Script *script = ActiveScripts::find(L);
  if (script == nullptr) {
    return;
  }
  if (ar->event == LUA_HOOKCOUNT) {
    script->onInstructionStep(L);
    return;
  }
  if (ar->event == LUA_HOOKLINE) {
    script->onLine(L);
  }
  if (ar->event == LUA_HOOKLINE && ar->currentline != 0) {
    // Lines inside the library files are not the user's: keep the line of
    // the user's call, as for precompiled libraries without line information.
    if (lua_getinfo(L, "S", ar) != 0 && script->isLibrarySource(ar->source)) {
      return;
    }
    script->setCurrentLine(ar->currentline);
  }
}

void installLineHook(lua_State *L, int count)
{
  lua_sethook(L, line_counting_hook, LUA_MASKLINE | LUA_MASKCOUNT, count);
}

void bindToScript(lua_State *L, const std::string &path, bool allowIoOs)
{
  luabind::open(L);
  openLibrary(L, luaopen_base, "");
  // Model scripts are outside input: code they load must be source text,
  // and their finalizers run under the bounds of the run.
  installSourceOnlyLoaders(L);
  installBoundedXpcall(L);
  installBoundedCoroutines(L);
  installBoundedFinalizers(L);
  openLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  if (allowIoOs) {
    openLibrary(L, luaopen_os, LUA_OSLIBNAME);
    openLibrary(L, luaopen_io, LUA_IOLIBNAME);
  }
  openLibrary(L, luaopen_table, LUA_TABLIBNAME);
  if (allowIoOs) {
    openLibrary(L, luaopen_package, LUA_LOADLIBNAME);
  }
  openLibrary(L, luaopen_string, LUA_STRLIBNAME);
  installBoundedStringFunctions(L);
  // luabind keeps one process-wide list of handlers; registering once is
  // enough, and registering per state would only grow that list.
  static bool s_Registered = false;
  if (!s_Registered) {
    luabind::register_exception_handler<LibOrn::Errors::Fatal>(&lua_translate_Fatal);
    luabind::register_exception_handler<std::exception>(&translateStdException);
    // Registered last, so tried first.
    luabind::register_exception_handler<std::bad_alloc>(&translateOutOfMemory);
    s_Registered = true;
  }

  installLineHook(L, Script::c_HookInstructionStep);

  lua_pushlstring(L, path.data(), path.size());
  lua_setglobal(L, "Path");
  // Without io/os a script reaches no file of the user through its code
  // loaders; with them it could read any file anyway.
  confineLuaFiles(L, allowIoOs ? std::string() : path);

  LuaText::registerBindings(L, path);
}

void bindLuaModuleBasics(lua_State *L)
{
  registerVectorClasses(L);
  registerShapeClass(L);
  registerContourClasses(L);
  registerEquationClasses(L);
  registerTex3dClasses(L);
  registerImplicitFunctions(L);
  registerVolumeFunctions(L);
  registerVoid(L);
  registerBasicsFunctions(L);
}
