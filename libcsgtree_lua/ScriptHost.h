#pragma once
// The script host: the one object through which the application configures
// every script run (library files, binding modules, io/os permission, control
// string, limits) and the map that tells every Lua binding which Script owns
// the Lua state it is called from.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct lua_State;
class Script;

// What the runtime needs of the application.  The application implements it;
// tests use a headless double (or none: a null application means "not in
// service mode").
class ScriptHostApplication
{
public:
  virtual ~ScriptHostApplication() = default;
  // True when the program runs a script without its window loop and the
  // script's service calls produce output files.
  virtual bool serviceMode() const = 0;
};

// Process-wide access to the map of the host constructed last.  Every Lua
// binding finds its running script through it.
class ActiveScripts
{
public:
  // Null until a host exists, and again after that host is destroyed.
  static std::map<lua_State *, Script *> *s_ActiveScripts;

  // The script that owns L (or the main state L is a coroutine of); null when
  // none does.
  static Script *find(lua_State *L);
  // As find, but raises Fatal "[script] no running script for this Lua state"
  // instead of answering null: bindings call this.
  static Script &running(lua_State *L);
};

class ScriptHost
{
public:
  typedef std::function<void(lua_State *)> t_LuaModule;

  explicit ScriptHost(ScriptHostApplication *application);
  virtual ~ScriptHost();

  ScriptHost(const ScriptHost &) = delete;
  ScriptHost &operator=(const ScriptHost &) = delete;

  // Folder of the Lua library files, ending with "/": the override set with
  // setLibraryPath when there is one, else "<executable folder>/../brivo-libs/"
  // (not normalised; every "\\" of the executable folder becomes "/").
  std::string getLibraryPath() const;
  // Points the runtime at another library folder (tests, installs elsewhere).
  // A path without a trailing "/" gets one; the empty path restores the
  // folder beside the executable.
  void setLibraryPath(const std::string &path);

  // Appends a copy of the module; only Lua states created afterwards get it.
  void registerLuaModule(const t_LuaModule &module);

  bool serviceMode() const { return m_Application != nullptr && m_Application->serviceMode(); }

  ScriptHostApplication *m_Application; // not owned
  bool m_AllowIoOs;                     // opens the Lua io and os libraries (and package)
  std::string m_ControlString;          // the Lua global control_string of every run
  std::vector<std::string> m_Libraries; // library file names, in loading order
  std::map<lua_State *, Script *> m_ActiveScripts;
  std::vector<t_LuaModule> m_Modules; // in registration order

  // A run that executes more Lua instructions than this is stopped with a
  // script error; 0 means no limit.  Counted in steps of c_HookInstructionStep.
  uint64_t m_MaxInstructions;
  // Bytes a Lua state may allocate before its allocations fail, which Lua
  // reports as a "not enough memory" script error; 0 means no limit.
  size_t m_MaxLuaMemory;

private:
  std::string m_LibraryPath; // empty: beside the executable
};
