#pragma once
// The script host: the one object through which the application configures
// every script run (library files, binding modules, io/os permission, control
// string, limits) and records which Script owns each Lua state it opened, so
// that every Lua binding finds the script it is called from.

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
  // Stores a 3D field into the field setting `name` of the selected
  // service: sx x sy x sz texels of `channels` bytes each (x fastest, then
  // y, then z) spanning the box boxMin..boxMax (mm).  Raises Fatal
  // "[lua_set_setting_value_field] unknown setting '<name>'" when there is
  // no such setting (always, without an application that holds settings)
  // and "[lua_set_setting_value_field] setting '<name>' cannot be a field
  // (?)" when the setting holds no 3D field.
  virtual void storeFieldSetting(const std::string &name, int sx, int sy, int sz, int channels,
                                 const std::vector<uint8_t> &texels, const float boxMin[3],
                                 const float boxMax[3]);
};

// The script that owns a Lua state, as every Lua binding asks for it: the
// owner each host recorded for its open states (ScriptHost::addActiveScript,
// in the process-wide LuaStateOwner index), so a second host never hides the
// scripts of the first one.
class ActiveScripts
{
public:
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

  // Records that script owns the open state L and that this host opened it
  // (an earlier entry of L, of any host, is replaced).
  void addActiveScript(lua_State *L, Script *script);
  // Forgets L (no effect for a state the host does not hold).
  void removeActiveScript(lua_State *L);

  // A quarter of the machine's physical memory, at most 2 GiB (1 GiB when
  // the memory size cannot be read): the default of m_MaxLuaMemory.
  static size_t defaultMaxLuaMemory();
  // About a minute or two of plain Lua: the default of m_MaxInstructions.
  static const uint64_t c_DefaultMaxInstructions = 10000000000ull;
  // Five minutes, far beyond any real model script: the default of
  // m_MaxRunSeconds.
  static constexpr double c_DefaultMaxRunSeconds = 300.0;

  bool serviceMode() const { return m_Application != nullptr && m_Application->serviceMode(); }

  // The text a script's Lua error is reported with: the host may say more
  // about errors that come from its own names (a function that exists only
  // in another mode).  `file` is the script's file as the run knows it.
  // Unchanged by default.
  virtual std::string explainLuaError(const std::string &file, const std::string &error) const;

  ScriptHostApplication *m_Application; // not owned
  bool m_AllowIoOs;                     // opens the Lua io and os libraries (and package)
  std::string m_ControlString;          // the Lua global control_string of every run
  // Library file names, in loading order.  Names that differ only in the
  // word size ("_64" or "_32" before the extension) are builds of one
  // library: each one present is loaded, and the library is reported
  // missing only when none of them is.
  std::vector<std::string> m_Libraries;
  std::vector<t_LuaModule> m_Modules; // in registration order

  // Bounds of every run, read when the run starts.  A run past one of them
  // fails with a script error and the program goes on.
  // Lua instructions (counted in steps of LuaBudget::c_HookStep), default
  // c_DefaultMaxInstructions; 0 means no limit.
  uint64_t m_MaxInstructions;
  // Bytes of live Lua objects; past it allocations fail, which Lua reports as
  // a "not enough memory" script error.  Default defaultMaxLuaMemory(); 0
  // means no limit.
  size_t m_MaxLuaMemory;
  // Seconds of wall time of one run, the script's own work: the service jobs
  // it waits for do not count (Script::PausedRunClock) unless
  // m_MaxRunSecondsCoversWaits, the long C functions it calls (pattern
  // matching, meshing) do.  The error names the script file and line.
  // Default c_DefaultMaxRunSeconds (the application reads a per-user
  // choice); 0, negative or NaN: no limit.
  double m_MaxRunSeconds;
  // The bound is the whole run's: the work the run waits for (a service job
  // it starts) counts too, and is stopped at the bound with the run.
  bool m_MaxRunSecondsCoversWaits = false;
  // The setting the user gave the bound with ("service_time_limit_s"), which
  // the error of a run stopped at it names; empty: the error names none.
  std::string m_MaxRunSecondsName;

private:
  std::string m_LibraryPath; // empty: beside the executable
};
