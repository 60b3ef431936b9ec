/*
 * Keeps the settings and binding modules for script runs and ties each open Lua state to the
 * script and the host that own it. The ties live in LuaStateOwner, one index for Script and one
 * for ScriptHost, which addActiveScript fills together and removeActiveScript clears together.
 * Bindings ask ActiveScripts, which also resolves a coroutine to its main state. A state has to be
 * registered before a binding can call running on it.
 */
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree_lua/LuaBindRoot.h"
#include "libcsgtree_lua/LuaTweaks.h"
#include "libcsgtree_lua/Script.h"

#include "libcore/LuaStateOwner.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"

#include <luabind/get_main_thread.hpp>

#include <algorithm>
#include <unistd.h>

Script *ActiveScripts::find(lua_State *L)
{
  if (L == nullptr) {
    return nullptr;
  }
  if (Script *script = LuaStateOwner<Script>::find(L)) {
    return script;
  }
  // Bindings and hooks called from a coroutine get the coroutine's state;
  // the script owns the main state.
  lua_State *main = nullptr;
  try {
    main = luabind::get_main_thread(L);
  } catch (const std::exception &) {
    return nullptr; // a state luabind was never opened on
  }
  // The main state is looked up only when it differs from L, since L itself was already tried
  // above.
  return main != nullptr && main != L ? LuaStateOwner<Script>::find(main) : nullptr;
}

Script &ActiveScripts::running(lua_State *L)
{
  Script *script = find(L);
  if (script == nullptr) {
    throw LibOrn::Errors::Fatal("[script] no running script for this Lua state");
  }
  return *script;
}

void ScriptHostApplication::storeFieldSetting(const std::string &name, int, int, int, int,
                                              const std::vector<uint8_t> &, const float[3], const float[3])
{
  throw LibOrn::Errors::Fatal("[lua_set_setting_value_field] unknown setting '%s'", name.c_str());
}

ScriptHost::ScriptHost(ScriptHostApplication *application)
    : m_Application(application), m_AllowIoOs(false), m_MaxInstructions(c_DefaultMaxInstructions),
      m_MaxLuaMemory(defaultMaxLuaMemory()), m_MaxRunSeconds(c_DefaultMaxRunSeconds)
{
  m_Libraries = {"brivo-stdlib_64.luac", "brivo-deprecated_64.luac", "brivo-stdlib_32.luac",
                 "brivo-deprecated_32.luac"};
  m_Modules.push_back(bindLuaModuleBasics);
  m_Modules.push_back(bindLuaModuleUI);
}

ScriptHost::~ScriptHost()
{
  // Bindings must never reach a destroyed host's scripts.
  for (lua_State *L : LuaStateOwner<ScriptHost>::statesOf(this)) {
    removeActiveScript(L);
  }
}

void ScriptHost::addActiveScript(lua_State *L, Script *script)
{
  LuaStateOwner<Script>::set(L, script);
  LuaStateOwner<ScriptHost>::set(L, this);
}

void ScriptHost::removeActiveScript(lua_State *L)
{
  // The host entry decides: the script entry goes only when this host still held L, so removing a
  // state that another host has since registered leaves that host's script in place.
  if (LuaStateOwner<ScriptHost>::clear(L, this)) {
    LuaStateOwner<Script>::clear(L);
  }
}

size_t ScriptHost::defaultMaxLuaMemory()
{
  const size_t c_Cap = size_t(2) << 30;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return size_t(1) << 30;
  }
  // Both factors are widened first so that the product cannot overflow a 32-bit long. A machine
  // with 4 GiB gets 1 GiB; one with 16 GiB would get 4 GiB and is held to 2.
  const uint64_t physical = uint64_t(pages) * uint64_t(pageSize);
  return size_t(std::min<uint64_t>(physical / 4, c_Cap));
}

std::string ScriptHost::getLibraryPath() const
{
  if (!m_LibraryPath.empty()) {
    return m_LibraryPath;
  }
  std::string exe = LibOrn::System::Application::executablePath();
  for (char &c : exe) {
    if (c == '\\') {
      c = '/';
    }
  }
  return exe + "../brivo-libs/";
}

void ScriptHost::setLibraryPath(const std::string &path)
{
  m_LibraryPath = path;
  if (!m_LibraryPath.empty() && m_LibraryPath.back() != '/') {
    m_LibraryPath += '/';
  }
}

void ScriptHost::registerLuaModule(const t_LuaModule &module)
{
  m_Modules.push_back(module);
}

std::string ScriptHost::explainLuaError(const std::string & /*file*/, const std::string &error) const
{
  return error;
}
