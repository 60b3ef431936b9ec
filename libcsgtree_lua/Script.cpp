#include "libcsgtree_lua/Script.h"

#include "libcsgtree_lua/LuaBindRoot.h"
#include "libcsgtree_lua/LuaEquations.h"
#include "libcsgtree_lua/LuaFinalizers.h"
#include "libcsgtree_lua/ScriptConsole.h"

#include "libcsgtree/engine.h"

#include "libcore/LuaSource.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/Deadline.h"
#include "LibOrn/System/PlaceSearch.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

int panicHandler(lua_State *L)
{
  // Only reached for errors outside any protected call, which the runtime
  // avoids; the message is the last thing we can give.
  const char *msg = lua_tostring(L, -1);
  std::cerr << "[script] unprotected Lua error: " << (msg ? msg : "?") << std::endl;
  return 0;
}

std::string luaErrorText(lua_State *L)
{
  if (lua_gettop(L) == 0) {
    return "(no error message)";
  }
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    return LibOrn::CppHelpers::shownText(std::string(s, len)); // error("a\0b") keeps its end
  }
  // Tables, nil, userdata given to error(): say what it was.
  return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

// The library that a library file is a build of: its name without the
// word size ("brivo-stdlib_64.luac" and "brivo-stdlib_32.luac" are both
// "brivo-stdlib.luac").
std::string libraryOf(const std::string &file)
{
  const size_t dot = file.rfind('.');
  const size_t mark = dot == std::string::npos || dot == 0 ? std::string::npos : file.rfind('_', dot - 1);
  if (mark == std::string::npos) {
    return file;
  }
  const std::string bits = file.substr(mark + 1, dot - mark - 1);
  return bits == "32" || bits == "64" ? file.substr(0, mark) + file.substr(dot) : file;
}

// The paths of the library files in `folder` that exist.  A library only
// needs one of its builds, so a missing build is no news: a library is
// reported missing, once, only when none of its builds is there.
std::set<std::string> presentLibraries(const std::string &folder, const std::vector<std::string> &files)
{
  std::vector<std::pair<std::string, std::vector<std::string>>> builds; // per library, in loading order
  for (const std::string &f : files) {
    const std::string library = libraryOf(f);
    auto it = std::find_if(builds.begin(), builds.end(), [&](const auto &b) { return b.first == library; });
    if (it == builds.end()) {
      it = builds.insert(builds.end(), std::make_pair(library, std::vector<std::string>()));
    }
    it->second.push_back(folder + f);
  }
  std::set<std::string> present;
  for (const auto &b : builds) {
    const std::vector<std::string> &paths = b.second;
    auto missed = [&paths] {
      std::cerr << "Did NOT find library " << paths[0];
      for (size_t i = 1; i < paths.size(); ++i) {
        std::cerr << (i == 1 ? " (nor " : ", ") << paths[i].substr(paths[i].find_last_of('/') + 1);
      }
      std::cerr << (paths.size() > 1 ? ")" : "") << std::endl;
    };
    for (const std::string &p : LibOrn::System::placesHolding(paths, fileExists, missed)) {
      present.insert(p);
    }
  }
  return present;
}

std::string realFolder(const std::string &file)
{
  char *resolved = realpath(file.c_str(), nullptr);
  std::string full;
  if (resolved != nullptr) {
    full = resolved;
    free(resolved);
  } else {
    std::cerr << Console::yellow << "[script] cannot resolve the path of '" << file << "'; using it as given"
              << Console::gray << std::endl;
    full = file;
  }
  return extractFolder(full) + "/";
}

// Preparation of a fresh state runs inside lua_cpcall so that a memory error
// in the middle of the bindings is reported instead of ending the program.
struct t_Prepare
{
  Script *script;
  const ScriptHost *host;
  std::string error;
};

int prepareState(lua_State *L)
{
  t_Prepare *prep = static_cast<t_Prepare *>(lua_touserdata(L, 1));
  bool failed = false;
  try {
    bindToScript(L, prep->script->path(), prep->host->m_AllowIoOs);
    for (const ScriptHost::t_LuaModule &module : prep->host->m_Modules) {
      module(L);
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    prep->error = e.message();
    failed = true;
  } catch (const std::exception &e) {
    prep->error = e.what();
    failed = true;
  }
  if (failed) {
    lua_pushstring(L, prep->error.c_str());
    return lua_error(L);
  }
  return 0;
}

struct t_Globals
{
  const std::string *file;
  const std::string *control;
};

int setRunGlobals(lua_State *L)
{
  t_Globals *g = static_cast<t_Globals *>(lua_touserdata(L, 1));
  lua_pushnil(L);
  lua_setglobal(L, "enable_variable_cache");
  lua_pushlstring(L, g->file->data(), g->file->size());
  lua_setglobal(L, "script_file");
  lua_pushlstring(L, g->control->data(), g->control->size());
  lua_setglobal(L, "control_string");
  return 0;
}

struct t_PathChange
{
  const std::string *path;
  bool confined; // the code files follow the folder
};

int setPathGlobal(lua_State *L)
{
  const t_PathChange *change = static_cast<const t_PathChange *>(lua_touserdata(L, 1));
  lua_pushlstring(L, change->path->data(), change->path->size());
  lua_setglobal(L, "Path");
  if (change->confined) {
    confineLuaFiles(L, *change->path);
  }
  return 0;
}

struct t_Finish
{
  bool keepState;
};

int finishRun(lua_State *L)
{
  t_Finish *finish = static_cast<t_Finish *>(lua_touserdata(L, 1));
  lua_pushstring(L, "enable_variable_cache");
  lua_rawget(L, LUA_GLOBALSINDEX);
  finish->keepState = lua_isboolean(L, -1) && lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

int collectGarbage(lua_State *L)
{
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

bool s_VersionWritten = false;

// Room above the memory bound while a state closes: the finalizers of the
// runtime's own objects must run even when the script filled its budget.
const size_t c_ClosingMemoryReserve = size_t(16) << 20;

// The count hook while a state closes (the script is no longer in the index
// of running scripts): the bounds alone.
void closingHook(lua_State *L, lua_Debug * /*ar*/)
{
  LuaBudget *budget = LuaBudget::of(L);
  if (budget == nullptr || budget->check() == LuaBudget::e_Running) {
    return;
  }
  LuaBudget::stopEveryInstruction(L);
  lua_pushliteral(L, "[script] finalizer stopped at a bound of the run");
  lua_error(L);
}

} // namespace

Script::Script(const std::string &file, const ScriptHostPtr &host)
{
  init(file, realFolder(file), host);
}

Script::Script(const std::string &file, const std::string &path, const ScriptHostPtr &host)
{
  init(file, path, host);
}

Script::Script(const Script &other, bool withRoot)
{
  init(other.m_File, other.m_Path, other.m_Host);
  m_Source = other.m_Source;
  m_Dependencies = other.m_Dependencies;
  if (withRoot && !other.m_Root.isNull()) {
    m_Root = t_CSGTreeHandle(other.m_Root->clone());
  }
}

void Script::init(const std::string &file, const std::string &path, const ScriptHostPtr &host)
{
  m_Tweaks.reset(new TweakSet());
  m_CurrentLine = -1;
  m_Path = path;
  m_Host = host;
  m_File = file;
  m_HasErrors = false;
  m_Lua = nullptr;
  m_ErrorLine = -1;
  m_EnableVariableCache = false;
  m_CancelRequested.store(false);
}

Script::~Script()
{
  closeLua();
}

void Script::closeLua()
{
  if (m_Lua == nullptr) {
    return;
  }
  if (!m_Host.isNull()) {
    m_Host->removeActiveScript(m_Lua);
  }
  // Finalizers are the script's code: they run under the bounds of a run,
  // in what was left of the last run's time (and a short grace), with some
  // room above the memory bound, so that one that loops or allocates
  // without end is stopped and the close completes.
  if (!m_Host.isNull()) {
    m_Budget->setMaxInstructions(m_Host->m_MaxInstructions);
    const size_t bound = m_Host->m_MaxLuaMemory;
    m_Budget->setMaxMemory(bound == 0 ? 0 : std::max(bound, m_Budget->used()) + c_ClosingMemoryReserve);
  }
  m_Budget->startRun();
  m_Budget->setMaxSeconds(m_FinalizerSeconds);
  lua_sethook(m_Lua, closingHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
  takeStoppedFinalizers(m_Budget.get()); // the run's own were reported with it
  lua_close(m_Lua);
  // The state's expression nodes and equations live outside it.
  resetEquations(m_Lua);
  const t_StoppedFinalizers stopped = takeStoppedFinalizers(m_Budget.get());
  if (stopped.count > 0 || m_Budget->refusedMemory() || m_Budget->tripped()) {
    std::cerr << Console::yellow << "[script] " << finalizerStopText(stopped, m_Budget->stopReason(), true)
              << Console::gray << std::endl;
  }
  m_Lua = nullptr;
  m_Budget.reset();
}

std::string Script::finalizerStopText(const t_StoppedFinalizers &stopped, LuaBudget::e_Stop reason,
                                      bool closing) const
{
  std::string text = stopped.count > 1 ? std::to_string(stopped.count) + " finalizers" : "a finalizer";
  text += " of '" + m_File + "'";
  if (!stopped.source.empty()) {
    text += std::string(stopped.count > 1 ? " (the first, " : " (") + "the function of line " +
            std::to_string(stopped.line) + (stopped.source == m_File ? "" : " of '" + stopped.source + "'") +
            ")";
  }
  text += closing ? " stopped while its Lua state closed" : " stopped after the script had ended";
  if (reason == LuaBudget::e_Instructions) {
    text += ": past the instruction limit of the run";
  } else if (reason == LuaBudget::e_Running && m_Budget != nullptr && m_Budget->refusedMemory()) {
    text += ": past the memory bound of the run";
  } else if (reason == LuaBudget::e_Time) {
    // Lua's number format, as the run's own stop has it.
    const double limit = m_Host->m_MaxRunSeconds;
    char seconds[128];
    snprintf(seconds, sizeof(seconds), ": past the run's time limit of " LUA_NUMBER_FMT " s",
             lua_Number(limit));
    text += seconds;
    if (!m_Host->m_MaxRunSecondsName.empty()) {
      text += " (" + m_Host->m_MaxRunSecondsName + ")";
    }
    snprintf(seconds, sizeof(seconds), " and the " LUA_NUMBER_FMT " s its finalizers may take beyond it",
             lua_Number(std::min(c_FinalizerGraceSeconds, limit)));
    text += seconds;
  } else {
    text += ": at a bound of the run";
  }
  return text;
}

double Script::finalizerSeconds() const
{
  const double limit = m_Budget == nullptr ? 0.0 : m_Budget->maxSeconds();
  if (!(limit > 0.0)) {
    return 0.0;
  }
  // Never 0, which would mean no bound at all.
  return std::max(1e-3, limit + std::min(c_FinalizerGraceSeconds, limit) - m_Budget->elapsedSeconds());
}

Script::PausedRunClock::PausedRunClock(Script &script)
    : m_Script(script), m_Budget(nullptr), m_RunBound(nullptr),
      m_PausedAt(LibOrn::System::WorkBound::t_Clock::now())
{
  if (!script.m_Host.isNull() && script.m_Host->m_MaxRunSecondsCoversWaits) {
    return;
  }
  m_Budget = script.m_Budget.get();
  m_RunBound = script.m_RunBound;
  m_Lifted.emplace(LibOrn::System::WorkBound::e_Lifted);
  if (m_Budget != nullptr) {
    m_Budget->pauseClock();
  }
  LibOrn::System::Deadline::suspend(LibOrn::System::Deadline::e_Run);
}

Script::PausedRunClock::~PausedRunClock()
{
  // The state may have been closed (and its budget freed) meanwhile.
  if (m_Budget != nullptr && m_Script.m_Budget.get() == m_Budget) {
    m_Budget->resumeClock();
  }
  // m_Lifted is still in force: the run's bound is the innermost one below it.
  if (m_RunBound != nullptr && m_Script.m_RunBound == m_RunBound) {
    m_RunBound->postpone(LibOrn::System::WorkBound::t_Clock::now() - m_PausedAt);
  }
  if (m_Lifted) {
    LibOrn::System::Deadline::resume(LibOrn::System::Deadline::e_Run);
  }
}

bool Script::logLine(std::wstring line, size_t bytes)
{
  if (m_OutputFull) {
    return false;
  }
  if (bytes > c_MaxOutputLogBytes - m_OutputBytes) {
    m_OutputFull = true;
    m_Output.push_back(L"[print] the output log is full (" + std::to_wstring(c_MaxOutputLogBytes) +
                       L" bytes); later lines go to the console only");
    return false;
  }
  m_OutputBytes += bytes;
  m_Output.push_back(std::move(line));
  return true;
}

void Script::setPath(const std::string &path)
{
  m_Path = path;
  if (m_Lua != nullptr) {
    t_PathChange change{&m_Path, !m_Host->m_AllowIoOs};
    lua_cpcall(m_Lua, setPathGlobal, &change);
  }
}

void Script::clearVariableCache()
{
  closeLua();
}

bool Script::openLua()
{
  m_Budget.reset(new LuaBudget(m_Host->m_MaxLuaMemory, m_Host->m_MaxInstructions, m_Host->m_MaxRunSeconds));
  m_Lua = m_Budget->newState();
  if (m_Lua == nullptr) {
    m_Budget.reset();
    reportFatal("[script] cannot create a Lua state (out of memory)");
    return false;
  }
  lua_atpanic(m_Lua, panicHandler);
  m_Host->addActiveScript(m_Lua, this);
  t_Prepare prep{this, m_Host.operator->(), std::string()};
  if (lua_cpcall(m_Lua, prepareState, &prep) != 0) {
    std::string text = luaErrorText(m_Lua);
    lua_pop(m_Lua, 1);
    reportFatal(("[script] cannot prepare the Lua state: " + text).c_str());
    return false;
  }
  return true;
}

bool Script::runLibraries()
{
  const std::string folder = m_Host->getLibraryPath();
  const std::set<std::string> present = presentLibraries(folder, m_Host->m_Libraries);
  for (const std::string &name : m_Host->m_Libraries) {
    const std::string lib = folder + name;
    if (present.count(lib) == 0) {
      continue;
    }
    std::cerr << "Found library " << lib << std::endl;
    int top = lua_gettop(m_Lua);
    int status = luaL_loadfile(m_Lua, lib.c_str());
    if (status == 0) {
      status = lua_pcall(m_Lua, 0, LUA_MULTRET, 0);
    }
    if (status != 0) {
      std::string text = luaErrorText(m_Lua);
      // A run stopped (at a bound, or cancelled) while a library loads is
      // no fault of the library: the run reports the stop, once.
      const bool stop = stopped();
      if (!stop) {
        // A broken library must not pass silently: the names it should have
        // defined are missing and the user script would fail obscurely.
        std::cerr << Console::yellow << "[script] error in library " << lib << ": " << text << Console::gray
                  << std::endl;
        appendOutput(*this, "[script] error in library " + lib + ": " + text);
      }
      if (status == LUA_ERRMEM || stop) {
        lua_settop(m_Lua, top);
        m_Error = text;
        return false;
      }
    }
    lua_settop(m_Lua, top);
  }
  return true;
}

bool Script::runUserScript()
{
  // Bytecode is not verified by Lua 5.1: a crafted chunk corrupts memory.
  int status = m_Source ? loadLuaSourceText(m_Lua, *m_Source, m_File, "script")
                        : loadLuaSourceFile(m_Lua, m_File, "script");
  if (status == 0) {
    status = lua_pcall(m_Lua, 0, LUA_MULTRET, 0);
  }
  // A C function called last (a long GPU pass) may have run past a bound
  // with no instruction after it to stop the run.
  if (status == 0 && stopped()) {
    const std::string text = stopError(m_Budget->stopReason());
    lua_pushlstring(m_Lua, text.data(), text.size());
    status = LUA_ERRRUN;
  }
  if (status != 0) {
    reportLuaError();
    return false;
  }
  lua_settop(m_Lua, 0);
  return true;
}

void Script::reportLuaError()
{
  m_ErrorLine = m_CurrentLine;
  m_Error = m_Host->explainLuaError(m_File, luaErrorText(m_Lua));
  lua_settop(m_Lua, 0);
  std::cerr << Console::red;
  if (m_CurrentLine > 0 && m_Error.find("[dofile]") == std::string::npos) {
    std::cerr << m_File << ", line " << m_ErrorLine << ":\n";
  } else {
    m_Error = rewriteLuaPosition(m_Error);
  }
  std::cerr << Console::yellow << m_Error << Console::gray;
  std::cerr.flush();
  reportedFailure();
  m_Emitted.clear();
  m_HasErrors = true;
}

void Script::reportedFailure()
{
  // What follows (freeing what the run made) may outlast the run's bound:
  // its deadline then ends the run without a word more.
  LibOrn::System::Deadline::failed(LibOrn::System::Deadline::e_Run);
}

void Script::reportFatal(const char *message)
{
  m_Error = message;
  m_ErrorLine = -1;
  std::cerr << Console::yellow << m_Error << std::endl << Console::gray;
  reportedFailure();
  m_Emitted.clear();
  m_HasErrors = true;
}

namespace {

Script *s_CurrentScript = nullptr;

// Sets a pointer for the lifetime of the object, then clears it.
template <class T> class PointerInForce
{
public:
  PointerInForce(T *&pointer, T *value) : m_Pointer(pointer) { m_Pointer = value; }
  ~PointerInForce() { m_Pointer = nullptr; }
  PointerInForce(const PointerInForce &) = delete;
  PointerInForce &operator=(const PointerInForce &) = delete;

private:
  T *&m_Pointer;
};

// Makes a script the current one for the lifetime of the object.
class CurrentScript
{
public:
  explicit CurrentScript(Script *script) : m_Previous(s_CurrentScript) { s_CurrentScript = script; }
  ~CurrentScript() { s_CurrentScript = m_Previous; }
  CurrentScript(const CurrentScript &) = delete;
  CurrentScript &operator=(const CurrentScript &) = delete;

private:
  Script *m_Previous;
};

} // namespace

Script *Script::current()
{
  return s_CurrentScript;
}

bool Script::execute()
{
  const CurrentScript running(this);
  bool failed = true;
  try {
    failed = runOnce();
    m_FinalizerSeconds = finalizerSeconds();
  } catch (const std::bad_alloc &) {
    // It may have passed through Lua's own frames: the state cannot be
    // trusted any more.
    m_FinalizerSeconds = finalizerSeconds();
    closeLua();
    reportFatal(("[script] out of memory running '" + m_File + "'").c_str());
  } catch (const std::exception &e) {
    m_FinalizerSeconds = finalizerSeconds();
    closeLua();
    reportFatal(("[script] '" + m_File + "': " + e.what()).c_str());
  }
  if (failed) {
    reportedFailure();
  }
  return failed;
}

bool Script::runOnce()
{
  // 1. Reset.
  m_Emitted.clear();
  m_Root = t_CSGTreeHandle(new CSGTree());
  m_HasErrors = false;
  m_Error.clear();
  m_CurrentLine = -1;
  m_ErrorLine = -1;
  m_Dependencies.clear();
  if (!m_Source) {
    m_Dependencies[m_File] = fileTimestamp(m_File);
  }
  m_CreationLines.clear();
  m_CreationAncestors.clear();
  m_Tweaks->clear();
  m_Output.clear();
  m_OutputBytes = 0;
  m_OutputFull = false;
  m_CancelRequested.store(false);
  m_LibraryPrefix = "@" + m_Host->getLibraryPath();
  // The deadline of an earlier run may still hold the former one.
  m_StopPrefix = std::make_shared<t_StopPrefix>();

  // 2.-4. The Lua state: kept, or fresh and prepared.
  if (m_Lua != nullptr && !m_EnableVariableCache) {
    closeLua();
  }
  if (m_Lua == nullptr) {
    if (!openLua()) {
      return true;
    }
  } else {
    m_Host->addActiveScript(m_Lua, this);
  }
  // The host's bounds of this run (a kept state takes the current ones).
  m_Budget->setMaxMemory(m_Host->m_MaxLuaMemory);
  m_Budget->setMaxInstructions(m_Host->m_MaxInstructions);
  m_Budget->setMaxSeconds(m_Host->m_MaxRunSeconds);
  m_Budget->startRun();
  // A stopped runaway run left the hook firing on every instruction.
  installLineHook(m_Lua, c_HookInstructionStep);
  armRunDeadline();

  // 5. Version line, once per process.
  if (!s_VersionWritten) {
    std::string version = std::string("Brivo version ") + LibOrn::System::buildDate() + " " +
                          LibOrn::System::buildTime() + "\n";
    logLine(m_Converter.fromBytes(version), version.size());
    s_VersionWritten = true;
  }

  // 6. Globals of the run.
  t_Globals globals{&m_File, &m_Host->m_ControlString};
  if (lua_cpcall(m_Lua, setRunGlobals, &globals) != 0) {
    std::string text = luaErrorText(m_Lua);
    lua_settop(m_Lua, 0);
    reportFatal(("[script] cannot set the globals of the run: " + text).c_str());
    return true;
  }

  // 7.-8. Library files, then the user's script.  The C++ work they call
  // checks the run's time bound between its chunks (a Lua hook cannot run
  // inside it) and fails with the error the hook gives.
  LibOrn::System::WorkBound runBound(LibOrn::System::WorkBound::t_Clock::now(), m_Budget->maxSeconds(),
                                     [this](double) { return timeLimitError(); });
  const PointerInForce<LibOrn::System::WorkBound> inForce(m_RunBound, &runBound);
  try {
    if (!runLibraries()) {
      reportFatal(m_Error.c_str());
      return true;
    }
    if (!runUserScript()) {
      return true;
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    reportFatal(e.message());
    return true;
  }

  // 9. Emptiness.
  if (m_Emitted.empty()) {
    m_HasErrors = true;
    m_Error = "No emitted primitive! Scene is empty.";
    m_ErrorLine = -1;
    std::cerr << Console::red << m_Error << std::endl << Console::gray;
    reportedFailure();
    return true;
  }
  // The script's work is done: what follows (finalizers, the scene root)
  // cannot undo it.  Unless it was done past the run's bound, which a last
  // call without checks of its own may have passed by the time it returned:
  // such a run fails as any other stopped at its bound.
  if (!LibOrn::System::Deadline::completed()) {
    const std::string text = timeLimitError();
    lua_pushlstring(m_Lua, text.data(), text.size());
    reportLuaError();
    return true;
  }

  // 10.-11. Variable cache and a full collection, protected: a script can
  // give _G an erroring __index or a userdata an erroring __gc.  The
  // finalizers that the collection runs have what is left of the run's
  // time and a short grace; one stopped at a bound there does not undo a
  // run whose script ended (its output is written), and is named.
  const double limit = m_Budget->maxSeconds();
  if (limit > 0.0) {
    m_Budget->setMaxSeconds(limit + std::min(c_FinalizerGraceSeconds, limit));
  }
  takeStoppedFinalizers(m_Lua);
  t_Finish finish{false};
  const int finished = lua_cpcall(m_Lua, finishRun, &finish);
  const LuaBudget::e_Stop reason = m_Budget->stopReason();
  t_StoppedFinalizers stopped = takeStoppedFinalizers(m_Lua);
  const std::string text = finished != 0 ? luaErrorText(m_Lua) : std::string();
  lua_settop(m_Lua, 0);
  if (finished != 0 && stopped.count > 0) {
    // The collection ended at the stopped one; past the bound the others
    // are not called, and are counted with it.
    lua_cpcall(m_Lua, collectGarbage, nullptr);
    lua_settop(m_Lua, 0);
    stopped.count += takeStoppedFinalizers(m_Lua).count;
  }
  m_Budget->setMaxSeconds(limit);
  if (finished != 0) {
    if (stopped.count == 0) {
      reportFatal(("[script] error after the run: " + text).c_str());
      return true;
    }
    const std::string warning = "[script] " + finalizerStopText(stopped, reason, false);
    std::cerr << Console::yellow << warning << Console::gray << std::endl;
    appendOutput(*this, warning);
  }
  m_EnableVariableCache = finish.keepState;

  // 12. Scene root.
  m_Root = buildRoot();
  return false;
}

t_CSGTreeHandle Script::buildRoot() const
{
  std::vector<t_CSGTreeHandle> brushes;
  for (const auto &entry : m_Emitted) {
    brushes.push_back(csgtree_wrap_in_brush(csgtree_array_union(entry.second), entry.first));
  }
  return csgtree_array_union(brushes);
}

t_CSGTreeHandle Script::duplicateRoot() const
{
  return buildRoot();
}

namespace {
// A file that could be opened for reading, asked without opening it: the
// script file or a dependency replaced by a FIFO would hold every change
// check until a writer comes.
bool readable(const std::string &path)
{
  return LibOrn::System::File::kindOf(path.c_str()) == LibOrn::System::File::e_RegularFile &&
         fileExists(path);
}
} // namespace

int32_t Script::fileTimestamp(const std::string &path)
{
  struct stat st;
  if (!readable(path) || stat(path.c_str(), &st) != 0) {
    return 0;
  }
  return static_cast<int32_t>(st.st_mtime);
}

bool Script::changed()
{
  if (m_Dependencies.empty()) {
    // A text in memory that read no file: nothing can change once it ran.
    return !m_Source || m_Root.isNull();
  }
  bool result = false;
  for (auto &dep : m_Dependencies) {
    if (!readable(dep.first)) {
      continue;
    }
    int32_t stamp = fileTimestamp(dep.first);
    if (stamp != dep.second) {
      dep.second = stamp;
      std::cerr << "[script] detected change in " << dep.first << std::endl;
      m_Tweaks->m_Tweaks.clear();
      result = true;
    }
  }
  return result;
}

bool Script::fileChanged(const std::string &path, int32_t &stamp)
{
  if (!readable(path)) {
    return false;
  }
  int32_t now = fileTimestamp(path);
  if (now == stamp) {
    return false;
  }
  stamp = now;
  std::cerr << "[script] detected change in " << path << std::endl;
  return true;
}

void Script::addDependency(const std::string &path)
{
  if (!fileExists(path)) {
    return;
  }
  if (m_Dependencies.find(path) == m_Dependencies.end()) {
    m_Dependencies[path] = fileTimestamp(path);
  }
}

Script::t_CacheEntry &Script::getCachedFile(const std::string &path)
{
  auto it = m_FileCache.find(path);
  if (it != m_FileCache.end()) {
    if (fileChanged(path, it->second.timestamp)) {
      it->second.tree = nullptr;
    }
    return it->second;
  }
  t_CacheEntry &entry = m_FileCache[path];
  entry.fileName = path;
  entry.timestamp = fileTimestamp(path);
  return entry;
}

void Script::setPrimitiveCreationLine(const t_CSGTreeHandle &node)
{
  setPrimitiveCreationLine(node, m_CurrentLine);
}

void Script::setPrimitiveCreationLine(const t_CSGTreeHandle &node, int32_t line)
{
  if (node.isNull()) {
    return;
  }
  m_CreationLines.emplace(node->uniqueID(), line); // the first line wins
}

int32_t Script::getPrimitiveCreationLine(const t_CSGTreeHandle &node) const
{
  if (node.isNull()) {
    return -1;
  }
  auto it = m_CreationLines.find(node->uniqueID());
  return it == m_CreationLines.end() ? -1 : it->second;
}

void Script::setPrimitiveCreationAncestor(const t_CSGTreeHandle &node, const t_CSGTreeHandle &ancestor)
{
  if (node.isNull()) {
    return;
  }
  m_CreationAncestors[node->uniqueID()].push_back(ancestor);
}

void Script::getPrimitiveCreationAncestors(const t_CSGTreeHandle &node,
                                           std::vector<t_CSGTreeHandle> &ancestors) const
{
  if (node.isNull()) {
    return;
  }
  auto it = m_CreationAncestors.find(node->uniqueID());
  if (it != m_CreationAncestors.end()) {
    ancestors.insert(ancestors.end(), it->second.begin(), it->second.end());
  }
}

void Script::reportNodeError(const t_CSGTreeHandle &node, const std::string &text)
{
  m_HasErrors = true;
  m_ErrorLine = getPrimitiveCreationLine(node);
  m_Error = text;
  std::cerr << Console::yellow << text << Console::gray;
  std::cerr.flush();
}

bool Script::stopped() const
{
  return cancelRequested() || (m_Budget != nullptr && m_Budget->stopReason() != LuaBudget::e_Running);
}

void Script::onInstructionStep(lua_State *L)
{
  const LuaBudget::e_Stop reason = m_Budget == nullptr ? LuaBudget::e_Running : m_Budget->check();
  if (reason == LuaBudget::e_Running && !cancelRequested()) {
    return;
  }
  // From now on every instruction raises, so a script cannot swallow the
  // stop with pcall and go on looping.
  LuaBudget::stopEveryInstruction(L);
  // lua_error, not luaL_error: from inside a C function (the pattern
  // matcher's checkpoint) luaL_error would put the caller's position in
  // front, and the run reports the line itself.  The text is gone before
  // lua_error (a longjmp in Lua 5.1, which runs no destructor).
  {
    const std::string text = stopError(reason);
    lua_pushlstring(L, text.data(), text.size());
  }
  lua_error(L);
}

std::string Script::stopError(LuaBudget::e_Stop reason) const
{
  if (cancelRequested()) {
    return "[script] run cancelled";
  }
  if (reason == LuaBudget::e_Instructions) {
    return "[script] runaway script stopped after " + std::to_string(m_Budget->instructions()) +
           " Lua instructions";
  }
  return timeLimitError();
}

namespace {

// The error of a run stopped at its time limit of `limit` s, given by
// `setting` (empty: none named), at `line` of `file`.
std::string timeLimitText(double limit, const std::string &setting, const std::string &file, int32_t line)
{
  // Lua's number format (LUA_NUMBER_FMT), as the hook's text has it.
  char seconds[64];
  snprintf(seconds, sizeof(seconds), LUA_NUMBER_FMT, lua_Number(limit));
  // No line yet: the library files were running.
  const std::string where =
      line > 0 ? ", line " + std::to_string(line) : std::string(", before its first line");
  return std::string("[script] run stopped at its time limit of ") + seconds + " s (" +
         (setting.empty() ? std::string() : setting + "; ") + file + where + ")";
}

// The text `prefix` holds now.
std::string stopPrefixText(Script::t_StopPrefix &prefix)
{
  const std::lock_guard<std::mutex> lock(prefix.mutex);
  return prefix.text;
}

} // namespace

std::string Script::timeLimitError() const
{
  return stopPrefixText(*m_StopPrefix) +
         timeLimitText(m_Budget->maxSeconds(), m_Host->m_MaxRunSecondsName, m_File, m_CurrentLine);
}

Script::StopPrefix::StopPrefix(Script &script, const std::string &text) : m_Prefix(script.m_StopPrefix)
{
  const std::lock_guard<std::mutex> lock(m_Prefix->mutex);
  m_Prefix->text = text;
}

Script::StopPrefix::~StopPrefix()
{
  if (!m_Kept) {
    const std::lock_guard<std::mutex> lock(m_Prefix->mutex);
    m_Prefix->text.clear();
  }
}

void Script::armRunDeadline()
{
  namespace Deadline = LibOrn::System::Deadline;
  if (!Deadline::watching()) {
    return;
  }
  m_DeadlineLine = std::make_shared<std::atomic<int32_t>>(m_CurrentLine);
  // Copies: the message is written on the watchdog's thread, while the run
  // goes on (or after the script is gone).
  const double limit = m_Budget->maxSeconds();
  const std::string setting = m_Host->m_MaxRunSecondsName;
  const std::string file = m_File;
  const std::shared_ptr<const std::atomic<int32_t>> line = m_DeadlineLine;
  const std::shared_ptr<t_StopPrefix> prefix = m_StopPrefix;
  Deadline::arm(Deadline::e_Run, Deadline::t_Clock::now(), limit,
                [limit, setting, file, line, prefix](double) {
                  std::ostringstream text;
                  text << Console::red << stopPrefixText(*prefix)
                       << timeLimitText(limit, setting, file, line->load(std::memory_order_relaxed))
                       << Console::gray << "\n";
                  return text.str();
                });
}
