#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree_lua/LuaBindRoot.h"
#include "libcsgtree_lua/LuaTweaks.h"
#include "libcsgtree_lua/Script.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"

#include <luabind/get_main_thread.hpp>

std::map<lua_State *, Script *> *ActiveScripts::s_ActiveScripts = nullptr;

Script *ActiveScripts::find(lua_State *L)
{
  if (s_ActiveScripts == nullptr || L == nullptr) {
    return nullptr;
  }
  auto it = s_ActiveScripts->find(L);
  if (it != s_ActiveScripts->end()) {
    return it->second;
  }
  // Bindings and hooks called from a coroutine get the coroutine's state;
  // the script owns the main state.
  lua_State *main = nullptr;
  try {
    main = luabind::get_main_thread(L);
  } catch (const std::exception &) {
    return nullptr; // a state luabind was never opened on
  }
  if (main != nullptr && main != L) {
    it = s_ActiveScripts->find(main);
    if (it != s_ActiveScripts->end()) {
      return it->second;
    }
  }
  return nullptr;
}

Script &ActiveScripts::running(lua_State *L)
{
  Script *script = find(L);
  if (script == nullptr) {
    throw LibOrn::Errors::Fatal("[script] no running script for this Lua state");
  }
  return *script;
}

ScriptHost::ScriptHost(ScriptHostApplication *application)
    : m_Application(application), m_AllowIoOs(false), m_MaxInstructions(0), m_MaxLuaMemory(0)
{
  m_Libraries = {"brivo-stdlib_64.luac", "brivo-deprecated_64.luac", "brivo-stdlib_32.luac",
                 "brivo-deprecated_32.luac"};
  m_Modules.push_back(bindLuaModuleBasics);
  m_Modules.push_back(bindLuaModuleUI);
  ActiveScripts::s_ActiveScripts = &m_ActiveScripts;
}

ScriptHost::~ScriptHost()
{
  // Bindings must never reach a destroyed host's map.
  if (ActiveScripts::s_ActiveScripts == &m_ActiveScripts) {
    ActiveScripts::s_ActiveScripts = nullptr;
  }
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
